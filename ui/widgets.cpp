// The widgets behind the control kinds: building them from resource entries,
// the numeric entry, the lamp, labels, modes and colours.
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <climits>
#include <cmath>

#include "ui/ui_p.h"

namespace zk40ui {

// ---- numeric entry ---------------------------------------------------------

// A spin box over a double that also serves the integer, unsigned and
// hexadecimal fields (every 32-bit value is exact in a double). It commits on
// Enter, on leaving the field after an edit, and on every spin step.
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
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
            bool ok = false;
            double v = parse(text, &ok);
            dirty_ = true;
            if (ok && v != value_) {
                value_ = v; // shown text stays as typed until the commit
                emitCtrlEvent(panel_, control_, EVENT_VAL_CHANGED);
            }
        });
        show_();
    }

    double value() const { return value_; }
    void setValue(double v)
    {
        value_ = clamp(v);
        dirty_ = false;
        show_();
    }
    void setRange(double lo, double hi)
    {
        if (lo > hi)
            std::swap(lo, hi);
        min_ = lo;
        max_ = hi;
        setValue(value_);
    }
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    void setStep(double s) { step_ = s > 0 ? s : 1; }
    void setPrecision(int p) { precision_ = std::clamp(p, 0, 15); show_(); }
    void setHex(bool hex) { hex_ = hex; show_(); }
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

    void stepBy(int steps) override
    {
        if (isReadOnly())
            return;
        double before = value_;
        setValue(value_ + steps * step_);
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
        if (isReadOnly())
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
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isReadOnly()) {
            takeTyped();
            emitCtrlEvent(panel_, control_, EVENT_COMMIT);
            event->ignore();   // on to the panel, whose default button Enter also presses
            return;
        }
        QAbstractSpinBox::keyPressEvent(event);
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        bool commit = dirty_ && !isReadOnly();
        if (commit)
            takeTyped();
        QAbstractSpinBox::focusOutEvent(event);
        show_();
        if (commit)
            emitCtrlEvent(panel_, control_, EVENT_COMMIT);
    }

    // The wheel changes a device value: only in the field the user works in.
    void wheelEvent(QWheelEvent *event) override
    {
        if (!hasFocus()) {
            event->ignore();
            return;
        }
        QAbstractSpinBox::wheelEvent(event);
    }

private:
    bool isInteger() const { return type_ == VAL_INTEGER || type_ == VAL_UNSIGNED_INTEGER; }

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

    // Takes over what the user typed, clamped; a text that is no number keeps the old value.
    void takeTyped()
    {
        bool ok = false;
        double v = parse(lineEdit()->text(), &ok);
        setValue(ok ? v : value_);
    }

    QString format(double v) const
    {
        if (password_ && v == 0)
            return QString();
        if (hex_)
            return QString::number(quint32(v), 16).toUpper();
        if (isInteger())
            return QString::number(qlonglong(v));
        return QString::number(v, 'f', precision_);
    }

    void show_()
    {
        const QString text = format(value_);
        if (lineEdit()->text() != text)
            lineEdit()->setText(text);
    }

    int panel_, control_, type_;
    double value_ = 0, min_ = -1e300, max_ = 1e300, step_ = 1;
    int precision_ = 3;
    bool hex_ = false;
    bool password_ = false;
    bool dirty_ = false;
};

static NumericBox *asNumeric(QWidget *w) { return static_cast<NumericBox *>(w); }
double numericValue(QWidget *box) { return asNumeric(box)->value(); }
void numericSetValue(QWidget *box, double value) { asNumeric(box)->setValue(value); }
void numericSetRange(QWidget *box, double min, double max) { asNumeric(box)->setRange(min, max); }
double numericMin(QWidget *box) { return asNumeric(box)->minimum(); }
double numericMax(QWidget *box) { return asNumeric(box)->maximum(); }
void numericSetIndicator(QWidget *box, bool indicator) { asNumeric(box)->setIndicator(indicator); }

// ---- lamp ----------------------------------------------------------------------

// A round lamp with a highlight, lit or dark.
class Lamp : public QWidget {
public:
    Lamp(QColor on, QColor off, QWidget *parent) : QWidget(parent), on_(on), off_(off)
    {
        setFocusPolicy(Qt::NoFocus);
    }
    void setOn(bool on)
    {
        if (on != lit_) {
            lit_ = on;
            update();
        }
    }
    bool isOn() const { return lit_; }

protected:
    // The traffic lamps repaint several times a transaction: the shaded disc is
    // drawn once per look (lit or dark, enabled or dimmed, size) and blitted.
    void paintEvent(QPaintEvent *) override
    {
        const qreal dpr = devicePixelRatioF();
        const int key = (lit_ ? 1 : 0) | (isEnabled() ? 2 : 0);
        QPixmap &face = faces_[key];
        if (face.isNull() || face.size() != (QSizeF(size()) * dpr).toSize())
            face = drawFace(dpr);
        QPainter(this).drawPixmap(0, 0, face);
    }

private:
    QPixmap drawFace(qreal dpr) const
    {
        QPixmap face((QSizeF(size()) * dpr).toSize());
        face.setDevicePixelRatio(dpr);
        face.fill(Qt::transparent);
        QPainter p(&face);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal d = std::min(width(), height()) - 2;
        const QRectF r((width() - d) / 2, (height() - d) / 2, d, d);
        QColor base = lit_ ? on_ : off_;
        if (!isEnabled())
            base = base.darker(130);
        QRadialGradient g(r.center() - QPointF(d / 5, d / 5), d * 0.7);
        g.setColorAt(0, lit_ ? base.lighter(180) : base.lighter(140));
        g.setColorAt(0.6, base);
        g.setColorAt(1, base.darker(160));
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(g);
        p.drawEllipse(r);
        return face;
    }

    QColor on_, off_;
    bool lit_ = false;
    QPixmap faces_[4];   // by lit | enabled << 1
};

void lampSet(QWidget *lamp, bool on) { static_cast<Lamp *>(lamp)->setOn(on); }
bool lampIsOn(QWidget *lamp) { return static_cast<Lamp *>(lamp)->isOn(); }

// ---- focus events --------------------------------------------------------------

// Sends EVENT_GOT_FOCUS / EVENT_LOST_FOCUS of a control's body.
class FocusWatch : public QObject {
public:
    FocusWatch(int panel, int control, QObject *parent)
        : QObject(parent), panel_(panel), control_(control) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            emitCtrlEvent(panel_, control_, EVENT_GOT_FOCUS);
        else if (event->type() == QEvent::FocusOut)
            emitCtrlEvent(panel_, control_, EVENT_LOST_FOCUS);
        return false;
    }

private:
    int panel_, control_;
};

// ---- building ------------------------------------------------------------------

static QColor colourOf(const QJsonValue &v, QColor fallback)
{
    QColor c(v.toString());
    return c.isValid() ? c : fallback;
}

static int rgbOf(const QJsonValue &v)
{
    QColor c(v.toString());
    return c.isValid() ? int(c.rgb() & 0xFFFFFF) : -1;
}

static QWidget *buildNumeric(int panel, Control &ctrl, const QJsonObject &e, QWidget *parent)
{
    auto *box = new NumericBox(panel, ctrl.id, ctrl.type, parent);
    box->setHex(e["hex"].toBool());
    box->setPassword(e["password"].toBool());
    box->setPrecision(e["precision"].toInt(ctrl.type == VAL_DOUBLE ? 3 : 0));
    box->setStep(e["increment"].toDouble(1));
    if (e.contains("min") || e.contains("max"))
        box->setRange(e["min"].toDouble(box->minimum()), e["max"].toDouble(box->maximum()));
    box->setValue(e["value"].toDouble(0));
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return box;
}

static QWidget *buildString(int panel, Control &ctrl, const QJsonObject &e, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setText(e["value"].toString());
    if (e["password"].toBool())
        edit->setEchoMode(QLineEdit::Password);
    if (e.contains("maxLength"))
        edit->setMaxLength(std::max(1, e["maxLength"].toInt()));
    const int id = ctrl.id;
    // Enter commits; leaving the field commits when the text was edited,
    // unless the field is a command line that only Enter sends.
    const bool commitOnLeave = e["commitOnLeave"].toBool(true);
    auto edited = std::make_shared<bool>(false);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [=](const QString &typed) {
        // What the user types or pastes takes no control characters: none of
        // these texts may carry a line break or the like to the device.
        QString clean = typed;
        int cursor = edit->cursorPosition();
        for (int i = clean.size() - 1; i >= 0; --i)
            if (clean.at(i).category() == QChar::Other_Control) {
                clean.remove(i, 1);
                if (cursor > i)
                    --cursor;
            }
        if (clean != typed) {
            edit->setText(clean);
            edit->setCursorPosition(cursor);
        }
        *edited = true;
        emitCtrlEvent(panel, id, EVENT_VAL_CHANGED);
    });
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [=] {
        *edited = false;
        emitCtrlEvent(panel, id, EVENT_COMMIT);
    });
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [=] {
        if (*edited && commitOnLeave) {
            *edited = false;
            emitCtrlEvent(panel, id, EVENT_COMMIT);
        }
    });
    return edit;
}

// A ring tells its callback before its list opens, so that the list can be
// filled anew, and opens the list wide enough for its longest item.
class RingBox : public QComboBox {
public:
    RingBox(int panel, int control, QWidget *parent) : QComboBox(parent), panel_(panel), control_(control) {}

    void showPopup() override
    {
        QPointer<RingBox> self(this);
        emitCtrlEventNow(panel_, control_, EVENT_LIST_OPENING);
        if (!self)
            return; // the callback discarded the panel
        view()->setMinimumWidth(view()->sizeHintForColumn(0) + 2 * view()->frameWidth()
                                + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        QComboBox::showPopup();
    }

private:
    int panel_, control_;
};

static QWidget *buildRing(int panel, Control &ctrl, const QJsonObject &e, QWidget *parent)
{
    auto *combo = new RingBox(panel, ctrl.id, parent);
    for (const QJsonValue item : e["items"].toArray()) {
        combo->addItem(item["label"].toString());
        ctrl.itemValues.append(item["value"].toInt(ctrl.itemValues.size()));
    }
    int at = ctrl.itemValues.indexOf(e["value"].toInt(ctrl.itemValues.value(0)));
    combo->setCurrentIndex(at >= 0 ? at : (combo->count() ? 0 : -1));
    const int id = ctrl.id;
    QObject::connect(combo, &QComboBox::activated, combo, [=](int) {
        emitCtrlEvent(panel, id, EVENT_VAL_CHANGED);
        emitCtrlEvent(panel, id, EVENT_COMMIT);
    });
    return combo;
}

static QWidget *buildButton(int panel, Control &ctrl, const QJsonObject &e, QWidget *parent, bool toggle)
{
    auto *button = new QPushButton(ctrl.labelText, parent);
    button->setAutoDefault(false);
    button->setDefault(e["default"].toBool());
    const int id = ctrl.id;
    if (toggle) {
        button->setCheckable(true);
        button->setChecked(e["value"].toInt() != 0);
        QObject::connect(button, &QPushButton::clicked, button, [=](bool) {
            emitCtrlEvent(panel, id, EVENT_VAL_CHANGED);
            emitCtrlEvent(panel, id, EVENT_COMMIT);
        });
    } else {
        QObject::connect(button, &QPushButton::clicked, button,
                         [=] { emitCtrlEvent(panel, id, EVENT_COMMIT); });
    }
    return button;
}

static QWidget *buildTextBox(Control &ctrl, const QJsonObject &e, QWidget *parent)
{
    auto *box = new QPlainTextEdit(parent);
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QString text = e["value"].toString();
    if (!text.isEmpty()) {
        box->setPlainText(text);
        ctrl.lineCount = box->document()->blockCount();
    }
    return box;
}

static QWidget *buildDecoration(const QJsonObject &e, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    const QString style = e["frame"].toString("sunken");
    frame->setFrameShape(style == "flat" ? QFrame::Box : QFrame::Panel);
    frame->setFrameShadow(style == "raised" ? QFrame::Raised
                          : style == "flat" ? QFrame::Plain
                                            : QFrame::Sunken);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    return frame;
}

static QTimer *buildTimer(int panel, Control &ctrl, const QJsonObject &e, QWidget *parent)
{
    auto *timer = new QTimer(parent);
    ctrl.interval = e["interval"].toDouble(1.0);
    ctrl.enabled = e["enabled"].toBool(true);
    timer->setInterval(std::max(1, int(std::lround(ctrl.interval * 1000))));
    const int id = ctrl.id;
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        Control *c = findControl(panel, id);
        if (c && c->enabled)
            emitCtrlEvent(panel, id, EVENT_TIMER_TICK);
    });
    if (ctrl.enabled)
        timer->start();
    return timer;
}

static void applyFont(QWidget *w, const QJsonObject &font)
{
    if (font.isEmpty())
        return;
    QFont f = w->font();
    if (font.contains("size"))
        f.setPointSizeF(std::max(1.0, font["size"].toDouble()));
    f.setBold(font["bold"].toBool());
    w->setFont(f);
}

QWidget *buildBody(Panel &panel, Control &ctrl, const QJsonObject &e, QWidget *parentWidget)
{
    const int p = panel.handle;
    QWidget *w = nullptr;
    switch (ctrl.kind) {
    case CTRL_NUMERIC: w = buildNumeric(p, ctrl, e, parentWidget); break;
    case CTRL_STRING: w = buildString(p, ctrl, e, parentWidget); break;
    case CTRL_TEXT_MSG: {
        auto *label = new QLabel(e["value"].toString(), parentWidget);
        label->setWordWrap(true);
        w = label;
        break;
    }
    case CTRL_TEXT_BOX: w = buildTextBox(ctrl, e, parentWidget); break;
    case CTRL_COMMAND_BUTTON: w = buildButton(p, ctrl, e, parentWidget, false); break;
    case CTRL_TOGGLE_BUTTON: w = buildButton(p, ctrl, e, parentWidget, true); break;
    case CTRL_LED: {
        auto *lamp = new Lamp(colourOf(e["onColor"], QColor(0, 220, 0)),
                              colourOf(e["offColor"], QColor(0, 70, 0)), parentWidget);
        lamp->setOn(e["value"].toInt() != 0);
        w = lamp;
        break;
    }
    case CTRL_RING: w = buildRing(p, ctrl, e, parentWidget); break;
    case CTRL_STRIP_CHART:
        w = newStripChart(e["chart"].toObject(), parentWidget);
        break;
    case CTRL_TIMER: ctrl.timer = buildTimer(p, ctrl, e, parentWidget); return nullptr;
    case CTRL_DECORATION: w = buildDecoration(e, parentWidget); break;
    default: return nullptr;
    }
    w->setGeometry(e["left"].toInt(), e["top"].toInt(), std::max(1, e["width"].toInt(80)),
                   std::max(1, e["height"].toInt(22)));
    applyFont(w, e["font"].toObject());
    if (e.contains("tooltip"))
        w->setToolTip(e["tooltip"].toString());
    ctrl.textBgColor = rgbOf(e["textBgColor"]);
    ctrl.textColor = rgbOf(e["textColor"]);
    ctrl.buttonColor = rgbOf(e["buttonColor"]);
    if (w->focusPolicy() != Qt::NoFocus)
        w->installEventFilter(new FocusWatch(p, ctrl.id, w));
    return w;
}

// Places the label by its position relative to the body; buttons carry it as caption.
void placeLabel(Control &ctrl)
{
    if (!ctrl.body)
        return;
    if (ctrl.kind == CTRL_COMMAND_BUTTON || ctrl.kind == CTRL_TOGGLE_BUTTON) {
        static_cast<QPushButton *>(ctrl.body.data())->setText(ctrl.labelText);
        return;
    }
    if (!ctrl.label)
        return;
    QLabel *label = ctrl.label;
    label->setText(ctrl.labelText);
    const QRect b = ctrl.body->geometry();
    const QSize hint = label->sizeHint();
    const int h = hint.height();
    if (ctrl.labelPosition == "left") {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(b.left() - hint.width() - 4, b.top() + (b.height() - h) / 2, hint.width(), h);
    } else if (ctrl.labelPosition == "right") {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setGeometry(b.right() + 5, b.top() + (b.height() - h) / 2, hint.width(), h);
    } else {
        label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        label->setGeometry(b.left(), b.top() - h - 1, std::max(b.width(), hint.width()), h);
    }
    label->setVisible(ctrl.visible && ctrl.labelPosition != "none" && !ctrl.labelText.isEmpty());
    label->setEnabled(!ctrl.dimmed);
}

// Indicators show their value and take no input: no focus, no editing, no clicks.
void applyMode(Control &ctrl)
{
    QWidget *w = ctrl.body;
    if (!w)
        return;
    const bool indicator = ctrl.mode == VAL_INDICATOR;
    switch (ctrl.kind) {
    case CTRL_NUMERIC: numericSetIndicator(w, indicator); return;
    case CTRL_STRING:
        static_cast<QLineEdit *>(w)->setReadOnly(indicator);
        w->setFocusPolicy(indicator ? Qt::NoFocus : Qt::StrongFocus);
        return;
    case CTRL_TEXT_BOX:
        // Read only in any mode; an operable box may still take focus to scroll.
        w->setFocusPolicy(indicator ? Qt::NoFocus : Qt::StrongFocus);
        return;
    case CTRL_RING:
    case CTRL_COMMAND_BUTTON:
    case CTRL_TOGGLE_BUTTON:
        w->setAttribute(Qt::WA_TransparentForMouseEvents, indicator);
        w->setFocusPolicy(indicator ? Qt::NoFocus : Qt::StrongFocus);
        return;
    default: return;
    }
}

void applyColours(Control &ctrl)
{
    QWidget *w = ctrl.body;
    if (!w)
        return;
    QPalette pal = w->parentWidget() ? w->parentWidget()->palette() : w->palette();
    if (ctrl.textBgColor >= 0) {
        const QColor c = QColor::fromRgb(QRgb(ctrl.textBgColor));
        pal.setColor(QPalette::Base, c);
        if (ctrl.kind == CTRL_TEXT_MSG) {
            pal.setColor(QPalette::Window, c);
            w->setAutoFillBackground(true);
        }
    }
    if (ctrl.textColor >= 0) {
        const QColor c = QColor::fromRgb(QRgb(ctrl.textColor));
        pal.setColor(QPalette::Text, c);
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::ButtonText, c);
    }
    if (ctrl.buttonColor >= 0) {
        const QColor c = QColor::fromRgb(QRgb(ctrl.buttonColor));
        pal.setColor(QPalette::Button, c);
        pal.setColor(QPalette::ButtonText, qGray(c.rgb()) < 128 ? Qt::white : Qt::black);
    }
    w->setPalette(pal);
}

} // namespace zk40ui
