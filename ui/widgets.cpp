// The widgets behind the control kinds: building them from resource entries,
// the lamp, labels, modes and colours (the numeric entry has a file of its own).
#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHelpEvent>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadialGradient>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <chrono>
#include <QWheelEvent>

#include <cmath>
#include <optional>

#include "ui/ui_p.h"

namespace zk40ui {

// ---- lamp ----------------------------------------------------------------------

// A round lamp with a highlight, lit or dark.
class Lamp : public QWidget {
public:
    Lamp(QColor on, QColor off, QWidget *parent) : QWidget(parent), on_(on), off_(off)
    {
        setFocusPolicy(Qt::NoFocus);
        // Opaque: a lamp sits on the panel's plain background (inside a frame
        // at most), so its face carries that background, and a change of the
        // lamp repaints the lamp alone, not the frame behind it.
        setAttribute(Qt::WA_OpaquePaintEvent);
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

    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            for (QPixmap &face : faces_)
                face = QPixmap();
        QWidget::changeEvent(event);
    }

private:
    QPixmap drawFace(qreal dpr) const
    {
        QPixmap face((QSizeF(size()) * dpr).toSize());
        face.setDevicePixelRatio(dpr);
        face.fill(palette().color(QPalette::Window));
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

// A text field. Enter commits; leaving the field commits when the text was
// edited, unless the field is a command line that only Enter sends. Escape
// gives back the text the field showed before the edit, and commits nothing.
class StringField : public QLineEdit {
public:
    StringField(int panel, int control, bool commitOnLeave, QWidget *parent)
        : QLineEdit(parent), panel_(panel), control_(control), commitOnLeave_(commitOnLeave)
    {
        connect(this, &QLineEdit::textEdited, this, [this](const QString &typed) { edited(typed); });
        connect(this, &QLineEdit::returnPressed, this, [this] { commit(); });
        connect(this, &QLineEdit::editingFinished, this, [this] {
            if (edited_ && commitOnLeave_)
                commit();
        });
    }

    // A text from the program: shown, and the one Escape comes back to. A
    // text longer than the field shows its start.
    void showText(const QString &text, bool fromStart = true)
    {
        setText(text);
        if (fromStart)
            setCursorPosition(0);
        shown_ = text;
        edited_ = false;
        // A text wider than the field is shown whole in the tooltip, unless
        // the field has a tooltip of its own.
        if (toolTip().isEmpty() || toolTip() == textTip_) {
            const int room = contentsRect().width() - 2 * kTextMargin;
            textTip_ = fontMetrics().horizontalAdvance(text) > room ? text : QString();
            setToolTip(textTip_);
        }
    }

    // A command line's history: Up steps back through the texts appended
    // here, Down forward again and past the latest to what was being typed.
    void appendHistory(const QString &text)
    {
        if (!text.isEmpty() && (history_.isEmpty() || history_.last() != text))
            history_.append(text);
        while (history_.size() > kHistorySize)
            history_.removeFirst();
        position_ = history_.size();
        draft_.clear();
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && !history_.isEmpty()) {
            stepHistory(event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            if (edited_) {
                setText(shown_);
                edited_ = false;
                emitCtrlEvent(panel_, control_, EVENT_VAL_CHANGED);
            }
            event->ignore();   // on to the panel: a dialog's cancel button
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    static constexpr int kTextMargin = 4;   // the frame and the line edit's own margin
    QString textTip_;                       // the tooltip that shows the whole text
    // What the user types or pastes takes no control characters: none of
    // these texts may carry a line break or the like to the device.
    void edited(const QString &typed)
    {
        QString clean = typed;
        int cursor = cursorPosition();
        for (int i = clean.size() - 1; i >= 0; --i)
            if (clean.at(i).category() == QChar::Other_Control) {
                clean.remove(i, 1);
                if (cursor > i)
                    --cursor;
            }
        if (clean != typed) {
            setText(clean);
            setCursorPosition(cursor);
        }
        edited_ = true;
        emitCtrlEvent(panel_, control_, EVENT_VAL_CHANGED);
    }

    void commit()
    {
        edited_ = false;
        shown_ = text();
        emitCtrlEvent(panel_, control_, EVENT_COMMIT);
    }

    void stepHistory(int step)
    {
        const int next = position_ + step;
        if (next < 0 || next > history_.size())
            return;
        if (position_ == history_.size())
            draft_ = text();
        position_ = next;
        setText(position_ == history_.size() ? draft_ : history_.at(position_));
        edited_ = true;
        emitCtrlEvent(panel_, control_, EVENT_VAL_CHANGED);
    }

    static constexpr int kHistorySize = 100;
    int panel_, control_;
    bool commitOnLeave_;
    bool edited_ = false;
    QString shown_;
    QStringList history_;
    int position_ = 0;   // history_.size(): at the text being typed
    QString draft_;
};

void stringShow(QWidget *field, const QString &text) { static_cast<StringField *>(field)->showText(text); }
void stringAppendHistory(QWidget *field, const QString &text)
{
    static_cast<StringField *>(field)->appendHistory(text);
}

static QWidget *buildString(int panel, Control &ctrl, const QJsonObject &e, QWidget *parent)
{
    auto *edit = new StringField(panel, ctrl.id, e["commitOnLeave"].toBool(true), parent);
    edit->showText(e["value"].toString(), false);
    if (e["password"].toBool())
        edit->setEchoMode(QLineEdit::Password);
    if (e.contains("maxLength"))
        edit->setMaxLength(std::max(1, e["maxLength"].toInt()));
    return edit;
}

// A ring tells its callback before its list opens, so that the list can be
// filled anew, and opens the list wide enough for its longest item. The wheel
// picks nothing: turned over the ring to scroll, it would write to the device.
// A value that none of the items holds (a device setting the list does not
// know) shows as its number, with a tooltip that says so, instead of an item
// that it is not; the items stay as they are.
static QString g_foreignText = QStringLiteral("A value that none of the items holds");

class RingBox : public QComboBox {
public:
    RingBox(int panel, int control, QWidget *parent) : QComboBox(parent), panel_(panel), control_(control)
    {
        connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index >= 0)
                foreign_.reset();
        });
    }

    void wheelEvent(QWheelEvent *event) override { event->ignore(); }

    void showForeign(int value)
    {
        foreign_ = value;
        setPlaceholderText(QString::number(value));
        setCurrentIndex(-1);
    }
    std::optional<int> foreign() const { return foreign_; }
    QString fullToolTip() const
    {
        if (!foreign_)
            return toolTip();
        return toolTip().isEmpty() ? g_foreignText : toolTip() + "\n" + g_foreignText;
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && foreign_) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), fullToolTip(), this);
            return true;
        }
        return QComboBox::event(event);
    }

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
    std::optional<int> foreign_;
};

void ringShowForeign(QWidget *ring, int value) { static_cast<RingBox *>(ring)->showForeign(value); }
std::optional<int> ringForeign(QWidget *ring) { return static_cast<RingBox *>(ring)->foreign(); }
QString ringToolTip(QWidget *ring) { return static_cast<RingBox *>(ring)->fullToolTip(); }

static QWidget *buildRing(int panel, Control &ctrl, const QJsonObject &e, QWidget *parent)
{
    auto *combo = new RingBox(panel, ctrl.id, parent);
    for (const QJsonValue item : e["items"].toArray()) {
        combo->addItem(item["label"].toString());
        ctrl.itemValues.append(item["value"].toInt(ctrl.itemValues.size()));
    }
    ctrl.foreignValues = e["foreignValues"].toBool();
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
    button->setAutoDefault(true);   // Enter presses the button that has the focus
    button->setDefault(e["default"].toBool());
    if (e["default"].toBool())
        button->setProperty(kDefaultButton, true);
    if (e["cancel"].toBool())
        button->setProperty(kCancelButton, true);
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

static qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static qint64 intervalMs(const Control &ctrl)
{
    return std::max<qint64>(1, std::llround(std::min(ctrl.interval, 1e6) * 1000));
}

void startTimer(Control &ctrl)
{
    ctrl.tickDue = steadyMs() + intervalMs(ctrl);
    ctrl.timer->start(int(intervalMs(ctrl)));
}

// A timer's ticks keep their beat, counted start to start: the next tick is
// due one interval after this one was, whatever its callback took; one that
// ran longer than the interval is followed by the next at once. (A timer
// started again from its own tick (ATTR_ENABLED) waits a full interval.)
static QTimer *buildTimer(int panel, Control &ctrl, const QJsonObject &e, QWidget *parent)
{
    auto *timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    ctrl.interval = e["interval"].toDouble(1.0);
    ctrl.enabled = e["enabled"].toBool(true);
    ctrl.timer = timer;
    const int id = ctrl.id;
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        Control *c = findControl(panel, id);
        if (!c)
            return;
        const qint64 due = c->tickDue;
        if (c->enabled)
            emitCtrlEvent(panel, id, EVENT_TIMER_TICK);
        c = findControl(panel, id);   // the callback may have changed it
        if (!c || !c->enabled || c->timer->isActive())
            return;
        const qint64 now = steadyMs();
        c->tickDue = std::max(due + intervalMs(*c), now);
        c->timer->start(int(c->tickDue - now));
    });
    if (ctrl.enabled)
        startTimer(ctrl);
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
    case CTRL_NUMERIC: w = newNumeric(p, ctrl.id, ctrl.type, e, parentWidget); break;
    case CTRL_STRING: w = buildString(p, ctrl, e, parentWidget); break;
    case CTRL_TEXT_MSG: {
        auto *label = new QLabel(e["value"].toString(), parentWidget);
        label->setWordWrap(true);
        w = label;
        break;
    }
    case CTRL_TEXT_BOX: w = newTextBox(ctrl, e, parentWidget); break;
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
    // The numeric entry reports its focus itself, after bounding what was typed.
    if (w->focusPolicy() != Qt::NoFocus && ctrl.kind != CTRL_NUMERIC)
        w->installEventFilter(new FocusWatch(p, ctrl.id, w));
    return w;
}

// Places the label by its position relative to the body; buttons carry it as caption.
// A label is made only once it has something to show: most controls of a panel
// (the grid, the lamps, the texts) have none, and every widget of a window costs
// each repaint of it a look.
void placeLabel(Control &ctrl)
{
    if (!ctrl.body)
        return;
    if (ctrl.kind == CTRL_COMMAND_BUTTON || ctrl.kind == CTRL_TOGGLE_BUTTON) {
        static_cast<QPushButton *>(ctrl.body.data())->setText(ctrl.labelText);
        return;
    }
    const bool shown = ctrl.visible && ctrl.labelPosition != "none" && !ctrl.labelText.isEmpty();
    if (!ctrl.label && (!ctrl.labelled || !shown))
        return;
    if (!ctrl.label)
        ctrl.label = new QLabel(ctrl.body->parentWidget());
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
    label->setVisible(shown);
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

void SetRingForeignText(const char *text)
{
    if (text)
        zk40ui::g_foreignText = QString::fromUtf8(text);
}
