// Controls of the user-interface services over Qt Widgets: callbacks, values,
// attributes, list items and text boxes.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <clocale>
#include <cmath>
#include <cstring>
#include <map>

#include "ui/testing.h"
#include "ui/ui_p.h"

using namespace zk40ui;

// ---- controls ----------------------------------------------------------------------------

int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr fn, int callbackData)
{
    // Replaces any callback and data installed before; a null fn is stored too, after which
    // CallCtrlCallback answers UIE_INVALID_CONTROL for this control.
    FIND_CONTROL(c, panel, control)
    c->callback = fn;
    c->callbackData = callbackData;
    return UIE_NO_ERROR;
}

int CallCtrlCallback(int panel, int control, int event, int eventData1, int eventData2)
{
    FIND_CONTROL(c, panel, control)
    if (!c->callback)
        return UIE_INVALID_CONTROL;
    // The pointer is read into a local after the null check, so the call runs the callback
    // installed at entry even if the callback installs another one; the data passed is the
    // control's callbackData at the moment of the call.
    CtrlCallbackPtr fn = c->callback;
    // g_callbackDepth counts callbacks running through this path, nested ones included, and is
    // back to its entry value once fn returns normally.
    ++g_callbackDepth;
    int r = fn(panel, control, event, c->callbackData, eventData1, eventData2);
    --g_callbackDepth;
    return r;
}

static bool isNumber(int type)
{
    // Only these three data types can be set or read as numbers; any other type makes setNumber
    // and getNumber answer UIE_TYPE_MISMATCH.
    return type == VAL_INTEGER || type == VAL_UNSIGNED_INTEGER || type == VAL_DOUBLE;
}

// Sets a number in the control's own type; never fires a callback.
static int setNumber(Control *c, double v)
{
    // NaN and infinities are rejected before any widget is touched, so the shown value stays as it
    // was.
    if (!isNumber(c->type) || !std::isfinite(v))
        return UIE_TYPE_MISMATCH;
    switch (c->kind) {
    case CTRL_NUMERIC: numericSetValue(c->body.data(), v); return 0;
    // LEDs and toggle buttons take any nonzero value as on, so 0.5 or -3 light the lamp or check
    // the button.
    case CTRL_LED: lampSet(c->body.data(), v != 0); return 0;
    case CTRL_TOGGLE_BUTTON: static_cast<QPushButton *>(c->body.data())->setChecked(v != 0); return 0;
    case CTRL_RING: {
        // int(v) truncates toward zero, so 2.9 looks for item value 2; itemValues runs parallel to
        // the combo entries, and with duplicate values indexOf selects the first.
        int at = c->itemValues.indexOf(int(v));
        // A value that no item holds fails here and leaves the selection alone, unless the control
        // accepts foreign values.
        if (at < 0 && !c->foreignValues)
            return UIE_INDEX_OUT_OF_RANGE;
        if (at < 0)
            ringShowForeign(c->body.data(), int(v));   // shown as its number, not as an item it is not
        else
            static_cast<QComboBox *>(c->body.data())->setCurrentIndex(at);
        return 0;
    }
    default: return UIE_TYPE_MISMATCH;
    }
}

static int getNumber(Control *c, double *v)
{
    // Unlike setNumber, this checks for a missing body itself, since the GetCtrlVal overloads pass
    // the control straight in.
    if (!isNumber(c->type) || !c->body)
        return UIE_TYPE_MISMATCH;
    switch (c->kind) {
    case CTRL_NUMERIC: *v = numericValue(c->body.data()); return 0;
    case CTRL_LED: *v = lampIsOn(c->body.data()); return 0;
    case CTRL_TOGGLE_BUTTON: *v = static_cast<QPushButton *>(c->body.data())->isChecked(); return 0;
    case CTRL_RING: {
        // currentIndex is -1 with nothing selected or while a foreign value is shown; then the
        // foreign value is returned, or 0 if there is none.
        int at = static_cast<QComboBox *>(c->body.data())->currentIndex();
        *v = at >= 0 && at < c->itemValues.size() ? c->itemValues[at] : ringForeign(c->body.data()).value_or(0);
        return 0;
    }
    default: return UIE_TYPE_MISMATCH;
    }
}

// Each numeric overload widens its argument to double and shares setNumber; a control without a
// body gives UIE_TYPE_MISMATCH.
int SetCtrlVal(int panel, int control, int value)
{
    FIND_CONTROL(c, panel, control)
    return c->body ? setNumber(c, value) : UIE_TYPE_MISMATCH;
}

int SetCtrlVal(int panel, int control, unsigned int value)
{
    FIND_CONTROL(c, panel, control)
    return c->body ? setNumber(c, value) : UIE_TYPE_MISMATCH;
}

int SetCtrlVal(int panel, int control, double value)
{
    FIND_CONTROL(c, panel, control)
    return c->body ? setNumber(c, value) : UIE_TYPE_MISMATCH;
}

// Text controls hold text whatever type their entry names.
static bool isText(const Control *c)
{
    // The kind decides, not the data type, so a text message counts as text whatever type its
    // entry names.
    return c->kind == CTRL_STRING || c->kind == CTRL_TEXT_MSG || c->kind == CTRL_TEXT_BOX;
}

int SetCtrlVal(int panel, int control, const char *value)
{
    FIND_CONTROL(c, panel, control)
    if (!c->body || !isText(c) || !value)
        return UIE_TYPE_MISMATCH;
    // textIn is given the control, so the conversion of the bytes can follow the control's own
    // settings.
    const QString text = textIn(*c, value);
    switch (c->kind) {
    case CTRL_STRING: stringShow(c->body.data(), text); return 0;
    case CTRL_TEXT_MSG: static_cast<QLabel *>(c->body.data())->setText(text); return 0;
    // Text boxes go through setTextBoxText, the same path ResetTextBox uses, so line breaks in the
    // text are kept here.
    case CTRL_TEXT_BOX: setTextBoxText(*c, text); return 0;
    default: return UIE_TYPE_MISMATCH;
    }
}

int AppendCtrlHistory(int panel, int control, const char *text)
{
    FIND_CONTROL(c, panel, control)
    if (!c->body || c->kind != CTRL_STRING || !text)
        return UIE_TYPE_MISMATCH;
    stringAppendHistory(c->body.data(), textIn(*c, text));
    return 0;
}

int GetCtrlVal(int panel, int control, int *value)
{
    FIND_CONTROL(c, panel, control)
    double v = 0;
    int r = value ? getNumber(c, &v) : UIE_TYPE_MISMATCH;
    if (r == 0)
        *value = v >= 2147483648.0 ? int(qint64(v) - 4294967296LL) : int(v); // uint keeps its bits
    return r;
}

int GetCtrlVal(int panel, int control, unsigned int *value)
{
    FIND_CONTROL(c, panel, control)
    double v = 0;
    int r = value ? getNumber(c, &v) : UIE_TYPE_MISMATCH;
    if (r == 0)
        *value = unsigned(qint64(v));
    return r;
}

int GetCtrlVal(int panel, int control, double *value)
{
    FIND_CONTROL(c, panel, control)
    return value ? getNumber(c, value) : UIE_TYPE_MISMATCH;
}

static QString textOf(Control *c)
{
    switch (c->kind) {
    case CTRL_STRING: return static_cast<QLineEdit *>(c->body.data())->text();
    case CTRL_TEXT_MSG: return static_cast<QLabel *>(c->body.data())->text();
    case CTRL_TEXT_BOX: return textBoxText(*c);
    // Kinds that hold no text give an empty string; the callers check isText before asking.
    default: return QString();
    }
}

int GetCtrlVal(int panel, int control, char *buf, int size)
{
    FIND_CONTROL(c, panel, control)
    if (!c->body || !isText(c) || !buf || size <= 0)
        return UIE_TYPE_MISMATCH;
    copyOutText(*c, textOf(c), buf, size);
    return UIE_NO_ERROR;
}

// ---- control attributes --------------------------------------------------------------------

static void moveBody(Control *c, int attribute, int value)
{
    // Only the edge or size named by the attribute changes; moveLeft and moveTop keep the size, so
    // a move never resizes.
    QRect g = c->body->geometry();
    switch (attribute) {
    case ATTR_LEFT: g.moveLeft(value); break;
    case ATTR_TOP: g.moveTop(value); break;
    // Width and height are clamped to at least 1, so 0 or -5 give a one-pixel body.
    case ATTR_WIDTH: g.setWidth(std::max(1, value)); break;
    case ATTR_HEIGHT: g.setHeight(std::max(1, value)); break;
    }
    c->body->setGeometry(g);
    // The anchor and the label are updated after the geometry is set, so the label follows the
    // body's new place.
    anchorMoved(*c, c->panel);
    placeLabel(*c);
}

static int setTimerAttr(Control *c, int attribute, double value)
{
    // Only controls that own a timer take these attributes.
    if (!c->timer)
        return UIE_INVALID_ATTRIBUTE;
    if (attribute == ATTR_ENABLED) {
        // A tick that came due and still waits for delivery is dropped: after
        // this call the next tick comes a full interval after the start.
        dropPendingTicks(c->id);
        // Enabling a timer that already runs leaves it running at its old phase, but the pending
        // ticks dropped above are not delivered.
        c->enabled = value != 0;
        if (c->enabled && !c->timer->isActive())
            startTimer(*c);
        else if (!c->enabled)
            c->timer->stop();
        return 0;
    }
    // Zero, negative and non-finite intervals are refused; a stopped timer only stores the new
    // interval for its next start, a running one restarts with it.
    if (attribute == ATTR_INTERVAL && value > 0 && std::isfinite(value)) {
        c->interval = value;
        if (c->timer->isActive())
            startTimer(*c);
        return 0;
    }
    return UIE_INVALID_ATTRIBUTE;
}

static int setCtrlNumber(Control *c, int attribute, double value)
{
    // Timer attributes on a timer are handled apart; on other kinds ENABLED and INTERVAL fall
    // through to UIE_INVALID_ATTRIBUTE.
    if (c->kind == CTRL_TIMER && (attribute == ATTR_ENABLED || attribute == ATTR_INTERVAL))
        return setTimerAttr(c, attribute, value);
    // int(value) truncates, so 2.9 sets callback data 2. The first switch holds attributes stored
    // on the control, which work even before it has a body.
    const int iv = int(value);
    switch (attribute) {
    case ATTR_CALLBACK_DATA: c->callbackData = iv; return 0;
    case ATTR_BYTE_TEXT:
        if (!isText(c))
            return UIE_INVALID_ATTRIBUTE;
        c->byteText = iv != 0;
        return 0;
    case ATTR_VALUE_UNKNOWN:
        if (c->kind != CTRL_NUMERIC || !c->body)
            return UIE_INVALID_ATTRIBUTE;
        numericSetUnknown(c->body.data(), iv != 0);
        return 0;
    case ATTR_DIMMED:
        c->dimmed = iv != 0;
        if (c->body)
            c->body->setEnabled(!c->dimmed);
        if (c->label)
            c->label->setEnabled(!c->dimmed);
        return 0;
    case ATTR_VISIBLE:
        c->visible = iv != 0;
        if (c->body)
            c->body->setVisible(c->visible);
        // The label is placed again even without a body, so its visibility follows the flag.
        placeLabel(*c);
        return 0;
    }
    // Every attribute below acts on the widget, so a control without a body refuses them all.
    if (!c->body)
        return UIE_INVALID_ATTRIBUTE;
    switch (attribute) {
    case ATTR_LEFT:
    case ATTR_TOP:
    case ATTR_WIDTH:
    case ATTR_HEIGHT: moveBody(c, attribute, iv); return 0;
    case ATTR_CTRL_MODE:
        // Only the three named modes are accepted; any other number leaves the mode unchanged.
        if (iv != VAL_NORMAL && iv != VAL_INDICATOR && iv != VAL_HOT)
            return UIE_INVALID_ATTRIBUTE;
        c->mode = iv;
        applyMode(*c);
        return 0;
    // Colours are masked to 24 bits, so -1 is stored as 0xFFFFFF; a stored colour is thus never
    // negative, and once set the getter no longer falls back to the palette.
    case ATTR_TEXT_BGCOLOR: c->textBgColor = iv & 0xFFFFFF; applyColours(*c); return 0;
    case ATTR_TEXT_COLOR: c->textColor = iv & 0xFFFFFF; applyColours(*c); return 0;
    case ATTR_CMD_BUTTON_COLOR: c->buttonColor = iv & 0xFFFFFF; applyColours(*c); return 0;
    case ATTR_MIN_VALUE:
    case ATTR_MAX_VALUE: {
        if (c->kind != CTRL_NUMERIC || !std::isfinite(value))
            return UIE_INVALID_ATTRIBUTE;
        QWidget *box = c->body.data();
        // A new bound past the other one moves that one too, so the range stays valid.
        double lo = numericMin(box), hi = numericMax(box);
        if (attribute == ATTR_MIN_VALUE)
            lo = value, hi = std::max(hi, value);
        else
            hi = value, lo = std::min(lo, value);
        numericSetRange(box, lo, hi);
        return 0;
    }
    case ATTR_NUM_TRACES:
        if (c->kind != CTRL_STRIP_CHART)
            return UIE_INVALID_ATTRIBUTE;
        chartSetTraceCount(c->body, iv);
        return 0;
    case ATTR_YAXIS_AUTOSCALE:
        if (c->kind != CTRL_STRIP_CHART)
            return UIE_INVALID_ATTRIBUTE;
        chartSetAutoscale(c->body, iv != 0);
        return 0;
    default: return UIE_INVALID_ATTRIBUTE;
    }
}

// Both numeric overloads share setCtrlNumber; the int one reaches it exactly, the double one is
// truncated except for timer and range attributes.
int SetCtrlAttribute(int panel, int control, int attribute, int value)
{
    FIND_CONTROL(c, panel, control)
    return setCtrlNumber(c, attribute, value);
}

int SetCtrlAttribute(int panel, int control, int attribute, double value)
{
    FIND_CONTROL(c, panel, control)
    return setCtrlNumber(c, attribute, value);
}

int SetCtrlAttribute(int panel, int control, int attribute, const char *value)
{
    FIND_CONTROL(c, panel, control)
    if (!value)
        return UIE_INVALID_ATTRIBUTE;
    // Attribute strings are read as UTF-8 here, not through the control's own text conversion.
    const QString text = QString::fromUtf8(value);
    if (attribute == ATTR_LABEL_TEXT) {
        c->labelText = text;
        // A labelled control whose label was placed nowhere gets it on top once the text is
        // non-empty; setting empty text leaves the position as it is.
        if (c->labelled && c->labelPosition == "none" && !text.isEmpty())
            c->labelPosition = "top";
        placeLabel(*c);
        return 0;
    }
    if (attribute == ATTR_TOOLTIP_TEXT && c->body) {
        c->body->setToolTip(text);
        return 0;
    }
    if (attribute == ATTR_COLUMN_HEADINGS && c->kind == CTRL_TEXT_BOX && c->body)
        return textBoxSetHeadings(*c, text) ? 0 : UIE_INVALID_ATTRIBUTE;
    if (attribute == ATTR_UNIT && c->kind == CTRL_NUMERIC && c->body) {
        numericSetUnit(c->body.data(), text);
        return 0;
    }
    return UIE_INVALID_ATTRIBUTE;
}

static int getCtrlNumber(Control *c, int attribute, double *v)
{
    // These attributes come from state on the control and need no body; a negative stored colour
    // means unset and falls back below.
    switch (attribute) {
    case ATTR_DIMMED: *v = c->dimmed; return 0;
    case ATTR_VISIBLE: *v = c->visible; return 0;
    case ATTR_CTRL_MODE: *v = c->mode; return 0;
    case ATTR_CALLBACK_DATA: *v = c->callbackData; return 0;
    case ATTR_BYTE_TEXT: *v = c->byteText; return 0;
    case ATTR_CTRL_KIND: *v = c->kind; return 0;
    case ATTR_DATA_TYPE: *v = c->type; return 0;
    case ATTR_TEXT_BGCOLOR:
        *v = c->textBgColor >= 0 ? c->textBgColor
             : c->body ? int(c->body->palette().color(QPalette::Base).rgb() & 0xFFFFFF)
                       : VAL_WHITE;
        return 0;
    case ATTR_TEXT_COLOR: *v = c->textColor >= 0 ? c->textColor : VAL_BLACK; return 0;
    case ATTR_CMD_BUTTON_COLOR:
        *v = c->buttonColor >= 0 ? c->buttonColor
             : c->body ? int(c->body->palette().color(QPalette::Button).rgb() & 0xFFFFFF)
                       : VAL_LT_GRAY;
        return 0;
    case ATTR_ENABLED:
        if (c->kind != CTRL_TIMER)
            return UIE_INVALID_ATTRIBUTE;
        *v = c->enabled;
        return 0;
    case ATTR_INTERVAL:
        if (c->kind != CTRL_TIMER)
            return UIE_INVALID_ATTRIBUTE;
        *v = c->interval;
        return 0;
    }
    if (!c->body)
        return UIE_INVALID_ATTRIBUTE;
    // The geometry is read once and serves the four position attributes.
    const QRect g = c->body->geometry();
    switch (attribute) {
    case ATTR_LEFT: *v = g.left(); return 0;
    case ATTR_TOP: *v = g.top(); return 0;
    case ATTR_WIDTH: *v = g.width(); return 0;
    case ATTR_HEIGHT: *v = g.height(); return 0;
    case ATTR_MIN_VALUE:
    case ATTR_MAX_VALUE:
        if (c->kind != CTRL_NUMERIC)
            return UIE_INVALID_ATTRIBUTE;
        *v = attribute == ATTR_MIN_VALUE ? numericMin(c->body.data())
                                         : numericMax(c->body.data());
        return 0;
    case ATTR_PRECISION:
        if (c->kind != CTRL_NUMERIC)
            return UIE_INVALID_ATTRIBUTE;
        *v = numericPrecision(c->body.data());
        return 0;
    case ATTR_VALUE_UNKNOWN:
    case ATTR_OUT_OF_RANGE:
        if (c->kind != CTRL_NUMERIC)
            return UIE_INVALID_ATTRIBUTE;
        *v = attribute == ATTR_VALUE_UNKNOWN ? numericUnknown(c->body.data())
                                             : numericOutOfRange(c->body.data());
        return 0;
    case ATTR_NUM_TRACES:
        if (c->kind != CTRL_STRIP_CHART)
            return UIE_INVALID_ATTRIBUTE;
        *v = chartTraceCount(c->body);
        return 0;
    case ATTR_YAXIS_AUTOSCALE:
        if (c->kind != CTRL_STRIP_CHART)
            return UIE_INVALID_ATTRIBUTE;
        *v = chartAutoscaleOn(c->body);
        return 0;
    default: return UIE_INVALID_ATTRIBUTE;
    }
}

int GetCtrlAttribute(int panel, int control, int attribute, int *value)
{
    FIND_CONTROL(c, panel, control)
    double v = 0;
    int r = value ? getCtrlNumber(c, attribute, &v) : UIE_INVALID_ATTRIBUTE;
    if (r == 0)
        *value = int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
    return r;
}

int GetCtrlAttribute(int panel, int control, int attribute, double *value)
{
    FIND_CONTROL(c, panel, control)
    return value ? getCtrlNumber(c, attribute, value) : UIE_INVALID_ATTRIBUTE;
}

int GetCtrlAttribute(int panel, int control, int attribute, char *buf, int size)
{
    FIND_CONTROL(c, panel, control)
    switch (attribute) {
    case ATTR_LABEL_TEXT: copyOut(c->labelText, buf, size); return 0;
    // The constant name joins the panel's name and the control's name with an underscore.
    case ATTR_CONSTANT_NAME: copyOut(findPanel(panel)->name + "_" + c->name, buf, size); return 0;
    case ATTR_TOOLTIP_TEXT: copyOut(c->body ? c->body->toolTip() : QString(), buf, size); return 0;
    case ATTR_UNSTORABLE_TEXT: {
        // Only text controls in byte mode report unstorable characters.
        if (!c->body || !isText(c) || !c->byteText)
            return UIE_INVALID_ATTRIBUTE;
        QList<uint> unstorable;
        // Collects each distinct code point above 0xFF in order of first appearance: "aé€€" yields
        // "€" alone, since é is 0xE9.
        for (const uint code : textOf(c).toUcs4())
            if (code > 0xFF && !unstorable.contains(code))
                unstorable.append(code);
        copyOut(QString::fromUcs4(reinterpret_cast<const char32_t *>(unstorable.constData()), unstorable.size()),
                buf, size);
        return 0;
    }
    case ATTR_VALUE_TEXT:
    case ATTR_RANGE_TEXT:
    case ATTR_UNIT:
        // Value text, range text and unit come from numeric controls only.
        if (c->kind != CTRL_NUMERIC || !c->body)
            return UIE_INVALID_ATTRIBUTE;
        copyOut(attribute == ATTR_UNIT        ? numericUnit(c->body.data())
                : attribute == ATTR_RANGE_TEXT ? numericRangeText(c->body.data())
                                               : numericValueText(c->body.data()),
                buf, size);
        return 0;
    default: return UIE_INVALID_ATTRIBUTE;
    }
}

int SetCtrlToolTipAttribute(int panel, int control, const char *text)
{
    // Same path as setting ATTR_TOOLTIP_TEXT, so a control without a body is refused.
    return SetCtrlAttribute(panel, control, ATTR_TOOLTIP_TEXT, text);
}

int SetActiveCtrl(int panel, int control)
{
    FIND_CONTROL(c, panel, control)
    if (!c->body)
        return UIE_INVALID_CONTROL;
    // Focus goes to the body widget; a control without one cannot become active.
    c->body->setFocus(Qt::OtherFocusReason);
    return UIE_NO_ERROR;
}

int GetActiveCtrl(int panel)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window)
        return UIE_INVALID_PANEL;
    QWidget *focus = p->window->focusWidget();
    // Focus on a child of a body counts as that control; the id of the first match in the
    // container's order is returned.
    for (auto &[id, c] : p->controls)
        if (c.body && focus && (c.body == focus || c.body->isAncestorOf(focus)))
            return id;
    // Zero, not an error, when nothing has focus or the focus lies outside every control.
    return 0;
}

// ---- lists -----------------------------------------------------------------------------------

#define FIND_RING(c, panel, control)                                                               \
    FIND_CONTROL(c, panel, control)                                                                \
    if (c->kind != CTRL_RING || !c->body)                                                          \
        return UIE_INVALID_CONTROL;                                                                \
    [[maybe_unused]] auto *combo = static_cast<QComboBox *>(c->body.data());

int InsertListItem(int panel, int control, int index, const char *label, int value)
{
    FIND_RING(c, panel, control)
    if (index < -1 || index > combo->count())
        return UIE_INDEX_OUT_OF_RANGE;
    if (index == -1)
        index = combo->count();
    // A null label becomes an empty item; combo entry and value go in at the same index so the
    // lists stay parallel, which getNumber and GetValueFromIndex rely on.
    combo->insertItem(index, QString::fromUtf8(label ? label : ""));
    c->itemValues.insert(index, value);
    return UIE_NO_ERROR;
}

int ClearListCtrl(int panel, int control)
{
    FIND_RING(c, panel, control)
    combo->clear();
    c->itemValues.clear();
    return UIE_NO_ERROR;
}

int GetNumListItems(int panel, int control, int *count)
{
    FIND_RING(c, panel, control)
    if (count)
        *count = combo->count();
    return UIE_NO_ERROR;
}

int SetCtrlIndex(int panel, int control, int index)
{
    FIND_RING(c, panel, control)
    if (index < 0 || index >= combo->count())
        return UIE_INDEX_OUT_OF_RANGE;
    // Selects by position, unlike SetCtrlVal, which selects by item value.
    combo->setCurrentIndex(index);
    return UIE_NO_ERROR;
}

int GetCtrlIndex(int panel, int control, int *index)
{
    FIND_RING(c, panel, control)
    if (index)
        *index = combo->currentIndex();
    return UIE_NO_ERROR;
}

int GetLabelFromIndex(int panel, int control, int index, char *buf, int size)
{
    FIND_RING(c, panel, control)
    if (index < 0 || index >= combo->count())
        return UIE_INDEX_OUT_OF_RANGE;
    copyOut(combo->itemText(index), buf, size);
    return UIE_NO_ERROR;
}

int GetValueFromIndex(int panel, int control, int index, int *value)
{
    FIND_RING(c, panel, control)
    if (index < 0 || index >= c->itemValues.size())
        return UIE_INDEX_OUT_OF_RANGE;
    if (value)
        *value = c->itemValues[index];
    return UIE_NO_ERROR;
}

// ---- text boxes -------------------------------------------------------------------------------
// (the lines themselves: textbox.cpp)

#define FIND_TEXTBOX(c, panel, control)                                                            \
    FIND_CONTROL(c, panel, control)                                                                \
    if (c->kind != CTRL_TEXT_BOX || !c->body)                                                      \
        return UIE_INVALID_CONTROL;

int InsertTextBoxLine(int panel, int control, int index, const char *text)
{
    FIND_TEXTBOX(c, panel, control)
    if (index < -1 || index > c->lineCount)
        return UIE_INDEX_OUT_OF_RANGE;
    // One line per call: line breaks inside the text would shift the numbering.
    QString line = QString::fromUtf8(text ? text : "");
    // Each break becomes a space, so "a\r\nb" is stored as "a  b" with two spaces.
    line.replace('\r', ' ').replace('\n', ' ');
    textBoxInsert(*c, index, line);
    return UIE_NO_ERROR;
}

int ResetTextBox(int panel, int control, const char *text)
{
    FIND_TEXTBOX(c, panel, control)
    setTextBoxText(*c, QString::fromUtf8(text ? text : ""));
    return UIE_NO_ERROR;
}

int GetNumTextBoxLines(int panel, int control, int *count)
{
    FIND_TEXTBOX(c, panel, control)
    if (count)
        *count = c->lineCount;
    return UIE_NO_ERROR;
}

int GetTextBoxLine(int panel, int control, int index, char *buf, int size)
{
    FIND_TEXTBOX(c, panel, control)
    if (index < 0 || index >= c->lineCount)
        return UIE_INDEX_OUT_OF_RANGE;
    copyOut(textBoxLine(*c, index), buf, size);
    return UIE_NO_ERROR;
}
