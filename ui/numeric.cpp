// The numeric entry: a spin box over a double that also serves the integer,
// unsigned and hexadecimal fields (every 32-bit value is exact in a double).
//
// What the user types is bounded to the field's range before any callback
// sees it: the value changes, the lost focus and the commit all carry a value
// inside the range. A value the program sets (one read from a device) is shown
// as it is, even outside the range, and the field marks it. Escape gives back
// what the field showed before the user typed, and nothing is committed.
//
// A field marked unknown ("?") hides a number that the device did not give:
// it steps nowhere, and only a value typed into it leaves it. A field set to
// refuse values outside its range (the laser currents) bounds nothing: such
// an entry gives back what the field showed and is reported, not committed.
// So is a typed text that is no number (an emptied field), and a number with
// more decimals than the field shows, which would be written unseen.
// The wheel never changes a value: turned over a field to scroll, it would
// write to the device.
#include <QAbstractSpinBox>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QToolTip>
#include <QWheelEvent>

#include <climits>
#include <cmath>

#include "ui/testing.h"
#include "ui/ui_p.h"

namespace zk40ui {

static QString g_outOfRangeText = QStringLiteral("Outside the range");
static QString g_unknownText = QStringLiteral("Value unknown");

static const QColor kOutOfRangeFrame(0xE0, 0x80, 0x00);
static const QColor kUnknownFrame(0xC0, 0x00, 0x00);

class NumericBox : public QAbstractSpinBox {
public:
    NumericBox(int panel, int control, int type, QWidget *parent)
        : QAbstractSpinBox(parent), panel_(panel), control_(control), type_(type)
    {
        if (type == VAL_UNSIGNED_INTEGER) {
            min_ = 0;
            max_ = 4294967295.0;
        } else if (type == VAL_INTEGER) {
            min_ = INT_MIN;
            max_ = INT_MAX;
        }
        setFocusPolicy(Qt::StrongFocus);
        setKeyboardTracking(true);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) { typed(text); });
        show_();
    }

    double value() const { return value_; }

    // A value from the program: shown as it is, marked when outside the range.
    void setValue(double v)
    {
        if (isInteger() || hex_)
            v = std::round(v);
        value_ = v;
        entered_ = v != 0;
        taken();
    }
    void setRange(double lo, double hi)
    {
        if (lo > hi)
            std::swap(lo, hi);
        min_ = lo;
        max_ = hi;
        update();
    }
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    void setStep(double s) { step_ = s > 0 ? s : 1; }
    void setPrecision(int p) { precision_ = std::clamp(p, 0, 15); show_(); }
    int shownDigits() const { return isInteger() || hex_ ? 0 : precision_; }
    void setHex(bool hex, bool marker)
    {
        hex_ = hex;
        hexMarker_ = hex && marker;
        show_();
    }
    void setUnit(const QString &unit)
    {
        unit_ = unit;
        update();
    }
    const QString &unit() const { return unit_; }
    // A password field starts empty and takes exactly what is typed: 0 shows
    // as nothing, and an emptied field reads 0.
    void setPassword(bool on)
    {
        password_ = on;
        lineEdit()->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
        show_();
    }
    void setIndicator(bool on)
    {
        setReadOnly(on);
        setButtonSymbols(on || lineEdit()->echoMode() == QLineEdit::Password ? NoButtons : UpDownArrows);
        setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
    }
    void setRefuseOutside(bool on) { refuseOutside_ = on; }
    void setUnknown(bool on)
    {
        if (on == unknown_)
            return;
        unknown_ = on;
        shownUnknown_ = on;
        dirty_ = false;
        show_();
        update();
    }
    bool unknown() const { return unknown_; }
    // The shown text again (a new decimal separator), unless the user is typing.
    void reshow()
    {
        if (dirty_)
            return;
        show_();
        update();
    }
    // Outside the range as far as the field shows it: a value that its shown
    // digits put on a bound is not marked.
    bool outOfRange() const
    {
        return !unknown_ && (value_ < min_ - slack() || value_ > max_ + slack());
    }

    // The range as the field shows it: "0,0 … 40,0 mA" in German.
    QString rangeText() const
    {
        return format(min_) + " … " + format(max_) + (unit_.isEmpty() ? QString() : " " + unit_);
    }

    // The value as the field shows it, with its unit. A password field that
    // shows nothing reads "0" when 0 was entered, and "" when it is empty.
    QString valueText() const
    {
        if (unknown_)
            return QStringLiteral("?");
        if (password_ && value_ == 0)
            return entered_ ? QStringLiteral("0") : QString();
        const QString v = format(value_);
        return unit_.isEmpty() ? v : v + " " + unit_;
    }

    // The tooltip a hover shows: the field's own, and what its mark means.
    QString fullToolTip() const
    {
        QString mark;
        if (unknown_)
            mark = g_unknownText;
        else if (outOfRange())
            mark = g_outOfRangeText + " " + rangeText();
        if (mark.isEmpty())
            return toolTip();
        return toolTip().isEmpty() ? mark : toolTip() + "\n" + mark;
    }

    void stepBy(int steps) override
    {
        if (isReadOnly() || unknown_)
            return;
        const double before = value_;
        value_ = clamp(value_ + steps * step_);
        taken();
        if (value_ != before)
            emitCtrlEvent(panel_, control_, EVENT_VAL_CHANGED);
        emitCtrlEvent(panel_, control_, EVENT_COMMIT);
    }

    QValidator::State validate(QString &input, int &) const override
    {
        QString t = input.trimmed();
        if (t.isEmpty() || t == "-" || t == "+" || (hex_ && t.compare("0x", Qt::CaseInsensitive) == 0))
            return QValidator::Intermediate;
        bool ok = false;
        parse(t, &ok);
        if (ok)
            return QValidator::Acceptable;
        if (!hex_ && !isInteger()) {
            // Partial numbers such as "1e" or "2." while typing.
            static const QRegularExpression partial("^[+-]?[0-9]*[.,]?[0-9]*([eE][+-]?[0-9]*)?$");
            if (partial.match(t).hasMatch())
                return QValidator::Intermediate;
        }
        return QValidator::Invalid;
    }

protected:
    StepEnabled stepEnabled() const override
    {
        if (isReadOnly() || unknown_)
            return StepNone;
        StepEnabled e = StepNone;
        if (value_ < max_)
            e |= StepUpEnabled;
        if (value_ > min_)
            e |= StepDownEnabled;
        return e;
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !isReadOnly()) {
            const Taken outcome = takeTyped();
            refused(outcome);
            commit(outcome);
            event->ignore();   // on to the panel, whose default button Enter also presses
            return;
        }
        if (key == Qt::Key_Escape) {
            restore();
            event->ignore();   // on to the panel: a dialog's cancel button
            return;
        }
        QAbstractSpinBox::keyPressEvent(event);
    }

    // Focus events come from here, not from a watcher in front of the field,
    // so that a value typed before leaving is bounded before they are sent.
    void focusInEvent(QFocusEvent *event) override
    {
        QAbstractSpinBox::focusInEvent(event);
        emitCtrlEvent(panel_, control_, EVENT_GOT_FOCUS);
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        const Taken outcome = dirty_ && !isReadOnly() ? takeTyped() : NOTHING_TYPED;
        refused(outcome);   // before the lost focus, whose handler may write the field
        QAbstractSpinBox::focusOutEvent(event);
        show_();
        emitCtrlEvent(panel_, control_, EVENT_LOST_FOCUS);
        commit(outcome);
    }

    // On to the parent, which may scroll; the value stays.
    void wheelEvent(QWheelEvent *event) override
    {
        event->ignore();
    }

    void paintEvent(QPaintEvent *event) override
    {
        QAbstractSpinBox::paintEvent(event);
        if (!unknown_ && !outOfRange())
            return;
        QPainter p(this);
        QPen pen(unknown_ ? kUnknownFrame : kOutOfRangeFrame, 2);
        if (unknown_)
            pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && (unknown_ || outOfRange())) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), fullToolTip(), this);
            return true;
        }
        return QAbstractSpinBox::event(event);
    }

private:
    bool isInteger() const { return type_ == VAL_INTEGER || type_ == VAL_UNSIGNED_INTEGER; }
    // Half a shown digit: a value this close to a bound shows as the bound.
    double slack() const { return isInteger() || hex_ ? 0.0 : 0.5 * std::pow(10.0, -precision_); }

    double clamp(double v) const
    {
        if (std::isnan(v))
            v = min_ > 0 ? min_ : 0;
        v = std::clamp(v, min_, max_);
        if (isInteger() || hex_)
            v = std::round(v);
        return v;
    }

    double parse(QString t, bool *ok) const
    {
        t = t.trimmed();
        if (password_ && t.isEmpty()) {
            *ok = true;
            return 0;
        }
        if (hex_) {
            if (t.startsWith("0x", Qt::CaseInsensitive))
                t = t.mid(2);
            if (t.size() > 8) {
                *ok = false;
                return 0;
            }
            return double(t.toUInt(ok, 16));
        }
        if (isInteger()) {
            qlonglong v = t.toLongLong(ok);
            return double(v);
        }
        t.replace(',', '.');
        double v = t.toDouble(ok);
        if (*ok && !std::isfinite(v))
            *ok = false;
        return v;
    }

    // A keystroke: the value follows the text, bounded; the text stays as typed.
    void typed(const QString &text)
    {
        bool ok = false;
        double v = parse(text, &ok);
        dirty_ = true;
        if (!ok)
            return;
        v = clamp(v);
        unknown_ = false;
        if (v != value_) {
            value_ = v;
            emitCtrlEvent(panel_, control_, EVENT_VAL_CHANGED);
        }
    }

    enum Taken { TAKEN, LIMITED, REFUSED, NOT_A_NUMBER, TOO_MANY_DIGITS, NOTHING_TYPED };

    // A decimal that the field cannot show would be written unseen (or cut
    // on the wire): such an entry is not taken.
    bool moreDigitsThanShown(double v) const
    {
        if (isInteger() || hex_ || password_)
            return false;
        const double scale = std::pow(10.0, precision_);
        return std::fabs(v * scale - std::round(v * scale)) > 1e-6 * std::max(1.0, std::fabs(v * scale)) + 1e-9;
    }

    // Takes over what the user typed, bounded to the range (LIMITED when the
    // typed number lay outside it). A text that is no number gives back what
    // the field showed, and nothing is committed.
    Taken takeTyped()
    {
        bool ok = false;
        const double v = parse(lineEdit()->text(), &ok);
        if (!ok) {
            const bool typed = dirty_;
            restore();
            return typed ? NOT_A_NUMBER : NOTHING_TYPED;
        }
        if (dirty_ && moreDigitsThanShown(v)) {
            restore();
            return TOO_MANY_DIGITS;
        }
        // A refusing field takes what shows as its bound (a maximum of 20.05
        // shows as 20.1, and 20.1 typed writes 20.05), and nothing beyond.
        if (refuseOutside_ && (v < min_ - slack() || v > max_ + slack())) {
            restore();
            return REFUSED;
        }
        const bool limited = !refuseOutside_ && (v < min_ || v > max_);
        value_ = clamp(v);
        entered_ = !lineEdit()->text().trimmed().isEmpty();
        taken();
        return limited ? LIMITED : TAKEN;
    }

    void refused(Taken taken)
    {
        if (taken == REFUSED)
            emitCtrlEvent(panel_, control_, EVENT_VAL_REFUSED, VAL_REFUSED_OUTSIDE);
        else if (taken == NOT_A_NUMBER)
            emitCtrlEvent(panel_, control_, EVENT_VAL_REFUSED, VAL_REFUSED_NO_NUMBER);
        else if (taken == TOO_MANY_DIGITS)
            emitCtrlEvent(panel_, control_, EVENT_VAL_REFUSED, VAL_REFUSED_DIGITS, precision_);
    }

    void commit(Taken taken)
    {
        if (taken == TAKEN || taken == LIMITED)
            emitCtrlEvent(panel_, control_, EVENT_COMMIT, taken == LIMITED ? VAL_COMMIT_LIMITED : 0);
    }

    // The value shown is now the one to come back to on Escape.
    void taken()
    {
        dirty_ = false;
        unknown_ = false;
        shown_ = value_;
        shownUnknown_ = false;
        show_();
        update();
    }

    void restore()
    {
        if (!dirty_)
            return;
        const double typedValue = value_;
        value_ = shown_;
        unknown_ = shownUnknown_;
        dirty_ = false;
        show_();
        update();
        if (value_ != typedValue)
            emitCtrlEvent(panel_, control_, EVENT_VAL_CHANGED);
    }

    QString format(double v) const
    {
        if (password_ && v == 0)
            return QString();
        if (hex_) {
            const QString digits = QString::number(quint32(v), 16).toUpper();
            return hexMarker_ ? "0x" + digits.rightJustified(2, '0') : digits;
        }
        if (isInteger())
            return QString::number(qlonglong(v));
        return shownNumber(v, precision_);
    }

    void show_()
    {
        const QString text = unknown_ ? QStringLiteral("?") : format(value_);
        if (lineEdit()->text() != text)
            lineEdit()->setText(text);
    }

    int panel_, control_, type_;
    double value_ = 0, min_ = -1e300, max_ = 1e300, step_ = 1;
    double shown_ = 0;           // what Escape gives back
    bool shownUnknown_ = false;
    int precision_ = 3;
    bool hex_ = false, hexMarker_ = false;
    bool entered_ = false;       // a password field: something was entered
    bool password_ = false;
    bool dirty_ = false;         // typed and not yet taken
    bool refuseOutside_ = false; // an entry outside the range is refused, not bounded
    bool unknown_ = false;
    QString unit_;
};

static NumericBox *asNumeric(QWidget *w) { return static_cast<NumericBox *>(w); }

QWidget *newNumeric(int panel, int control, int type, const QJsonObject &e, QWidget *parent)
{
    auto *box = new NumericBox(panel, control, type, parent);
    box->setHex(e["hex"].toBool(), e["hexMarker"].toBool());
    box->setPassword(e["password"].toBool());
    box->setRefuseOutside(e["refuseOutside"].toBool());
    box->setPrecision(e["precision"].toInt(type == VAL_DOUBLE ? 3 : 0));
    box->setStep(e["increment"].toDouble(1));
    box->setUnit(e["unit"].toString());
    if (e.contains("min") || e.contains("max"))
        box->setRange(e["min"].toDouble(box->minimum()), e["max"].toDouble(box->maximum()));
    box->setValue(e["value"].toDouble(0));
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return box;
}

double numericValue(QWidget *box) { return asNumeric(box)->value(); }
void numericSetValue(QWidget *box, double value) { asNumeric(box)->setValue(value); }
void numericSetRange(QWidget *box, double min, double max) { asNumeric(box)->setRange(min, max); }
double numericMin(QWidget *box) { return asNumeric(box)->minimum(); }
double numericMax(QWidget *box) { return asNumeric(box)->maximum(); }
void numericSetIndicator(QWidget *box, bool indicator) { asNumeric(box)->setIndicator(indicator); }
void numericSetUnknown(QWidget *box, bool unknown) { asNumeric(box)->setUnknown(unknown); }
void numericReshow(QWidget *box) { asNumeric(box)->reshow(); }
bool numericUnknown(QWidget *box) { return asNumeric(box)->unknown(); }
bool numericOutOfRange(QWidget *box) { return asNumeric(box)->outOfRange(); }
QString numericValueText(QWidget *box) { return asNumeric(box)->valueText(); }
QString numericRangeText(QWidget *box) { return asNumeric(box)->rangeText(); }
void numericSetUnit(QWidget *box, const QString &unit) { asNumeric(box)->setUnit(unit); }
QString numericUnit(QWidget *box) { return asNumeric(box)->unit(); }
int numericPrecision(QWidget *box) { return asNumeric(box)->shownDigits(); }
QString numericToolTip(QWidget *box) { return asNumeric(box)->fullToolTip(); }

} // namespace zk40ui

void SetValueMarkTexts(const char *outOfRange, const char *unknown)
{
    if (outOfRange)
        zk40ui::g_outOfRangeText = QString::fromUtf8(outOfRange);
    if (unknown)
        zk40ui::g_unknownText = QString::fromUtf8(unknown);
}

QString ui_test_tooltip(int panel, int control)
{
    zk40ui::Control *c = zk40ui::findControl(panel, control);
    if (!c || !c->body)
        return QString();
    if (c->kind == CTRL_RING)
        return zk40ui::ringToolTip(c->body.data());
    return c->kind == CTRL_NUMERIC ? zk40ui::numericToolTip(c->body.data()) : c->body->toolTip();
}
