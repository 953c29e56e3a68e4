// Internals of the user-interface layer: the panel and control registry shared
// by the files of ui/. Nothing outside ui/ (and its tests) includes this.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/ui_services.h"

class QPainter;

class QLabel;
class QScrollArea;
class QTimer;

namespace zk40ui {

// The window of a panel (window.cpp). The controls live on its canvas, which
// scrolls inside the window when the screen is smaller than the panel. Its
// close box does not close it: the panel callback receives EVENT_CLOSE and decides.
class PanelWindow : public QWidget {
public:
    PanelWindow(int handle, QWidget *parent);
    int handle;
    QWidget *canvas() const { return canvas_; }
    QScrollArea *scroller() const { return scroller_; }
    // The panel's size in pixels (its canvas).
    void setPanelSize(QSize size);
    QSize panelSize() const { return design_; }
    // A resizable panel's canvas follows the window; anchored controls move
    // and grow with it. Others are never larger than the panel.
    void setResizable(bool on);
    // Sizes the window to the panel, within the screen's available area.
    void fitToScreen();
    // Moves the window, not yet shown, beside other's window: to its right
    // where the screen has room, else to its left; else leaves it where the
    // window system puts it. 1 when it was moved.
    int placeBeside(const QWidget *other);
    // The status line along the bottom (statusline.cpp), below the scroll
    // area, outside what scrolls; null until its first field is set.
    QWidget *statusLine = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QSize contentSize() const;
    QSize frameExtra() const;
    void keepOnScreen();
    QScrollArea *scroller_ = nullptr;
    QWidget *canvas_ = nullptr;
    QSize design_{400, 300};
    bool resizable_ = false;
};


struct Control {
    int id = 0;
    QString name;       // short constant name ("COMPORT")
    int kind = 0;       // CTRL_...
    int type = VAL_NO_TYPE;
    QPointer<QWidget> body;
    QPointer<QLabel> label;  // made when it is first shown
    bool labelled = false;   // the kind carries a label beside its body
    QString labelText;
    QString labelPosition = "top";
    CtrlCallbackPtr callback = nullptr;
    int callbackData = 0;
    int mode = VAL_NORMAL;
    bool dimmed = false;
    bool visible = true;
    int textBgColor = -1; // -1: the style's own
    int textColor = -1;
    int buttonColor = -1;
    QList<int> itemValues;  // ring items; labels live in the combo box
    bool foreignValues = false;  // a ring shows a value none of its items holds
    QPointer<QTimer> timer;
    double interval = 1.0;
    bool enabled = false;
    qint64 tickDue = 0;     // timers: when the running interval ends (steady ms)
    int lineCount = 0;      // text boxes: an empty box has no line
    bool byteText = false;  // text value as 8-bit bytes (Latin-1)
    int panel = 0;          // handle of the panel it is on
    QString anchor;         // resizable panels: "fill", "bottom", "right", "bottom right"
    QRect anchorBase;       // geometry at the panel's own size
};

struct Panel {
    int handle = 0;
    int parent = 0;
    int resourceId = 0;
    QString name;
    QPointer<PanelWindow> window;
    std::map<int, Control> controls;
    PanelCallbackPtr callback = nullptr;
    int callbackData = 0;
    int activateWhenClicked = 1;
};

Panel *findPanel(int handle);
// Gives a new panel the next handle and enters it in the panel table (panels.cpp).
Panel &adoptPanel(std::unique_ptr<Panel> panel);
Control *findControl(int panel, int control);
// Declares Control *c for the control, or returns the error code of a missing
// panel or control.
#define FIND_CONTROL(c, panel, control)                                                            \
    Control *c = findControl(panel, control);                                                      \
    if (!c)                                                                                        \
        return findPanel(panel) ? UIE_INVALID_CONTROL : UIE_INVALID_PANEL;

// Anchored controls follow the canvas of a resizable panel (window.cpp);
// anchorMoved takes a new position set by the program as the control's own.
void applyAnchors(int panel);
void anchorMoved(Control &control, int panel);

// Delivers an event to a control's callback (or, for a commit without callback,
// to the dialog loop). While draws-only processing runs, events wait their turn.
void emitCtrlEvent(int panel, int control, int event, int data1 = 0, int data2 = 0);
// Delivers at once when callbacks may run now, and drops the event otherwise:
// for an event whose moment passes (a list that opens is filled now or never).
void emitCtrlEventNow(int panel, int control, int event);
void emitPanelEvent(int panel, int event, int data1 = 0, int data2 = 0);
// Forgets timer ticks of the control that wait for delivery.
void dropPendingTicks(int control);
// Starts a timer control afresh: its next tick comes a full interval from now.
void startTimer(Control &ctrl);

// Control and panel callbacks running now (nested ones counted).
extern int g_callbackDepth;

// Counted section in which no callback may start (ProcessDrawEvents, Delay).
struct CallbackHold {
    CallbackHold();
    ~CallbackHold();
    CallbackHold(const CallbackHold &) = delete;
    CallbackHold &operator=(const CallbackHold &) = delete;
};

// Tells the program's modal hook (SetModalHook) of a state.
void notifyModal(int state);
// A dialog on screen for the lifetime of the object.
struct ModalScope {
    ModalScope() { notifyModal(UI_MODAL_OPEN); }
    ~ModalScope() { notifyModal(UI_MODAL_CLOSE); }
    ModalScope(const ModalScope &) = delete;
    ModalScope &operator=(const ModalScope &) = delete;
};

// Copies text into a C buffer of size bytes, always terminated.
void copyOut(const QString &text, char *buf, int size);
// The same for a control's text: as UTF-8, or byte for byte (Latin-1) when the
// control holds device text.
void copyOutText(const Control &c, const QString &text, char *buf, int size);
QString textIn(const Control &c, const char *value);

// Widgets built from resource entries (widgets.cpp).
QWidget *buildBody(Panel &panel, Control &ctrl, const QJsonObject &entry, QWidget *parentWidget);
void placeLabel(Control &ctrl);
void applyMode(Control &ctrl);
void applyColours(Control &ctrl);

// Strip charts (chart.cpp).
// A y range with its tick step.
struct ChartRange {
    double lo, hi, step;
};
// 1, 2 or 5 times a power of ten: the smallest not below raw.
double tidyStep(double raw);
// Fits range to the finite ones among values: a margin, tidy ticks, at least
// minSpan high. The range is kept while every value fits and it is not far too
// wide for them (hysteresis). Returns whether it changed.
bool chartAutoscale(const double *values, int count, double minSpan, ChartRange *range);
// The tick values of an axis from lo to hi: the multiples of step, or of a
// coarser tidy step where step cannot move a value at that magnitude or would
// give more than maxTicks; each above the one before.
std::vector<double> chartTicks(double lo, double hi, double step, int maxTicks = 100);
// Moves the charts' clock on (test facility).
void chartShiftClock(double seconds);
// The chart functions take the body widget of a strip-chart control.
QWidget *newStripChart(const QJsonObject &chart, QWidget *parent);
void chartPlot(QWidget *chart, const double *values, int count);
void chartClear(QWidget *chart);
void chartBreak(QWidget *chart);                 // the next point begins after a gap
void chartDraw(QWidget *chart, QPainter &painter, const QRect &area);   // as on screen, into area
bool chartGapBefore(QWidget *chart, int index);  // a gap lies before point index
void chartSetTraceCount(QWidget *chart, int count);
int chartTraceCount(QWidget *chart);
void chartSetAxisName(QWidget *chart, int axis, const QString &name); // 0 x, 1 left y
QString chartAxisTitle(QWidget *chart, int axis);   // as drawn: the time axis with its unit
void chartSetTraceName(QWidget *chart, int trace, const QString &name);
QString chartTraceName(QWidget *chart, int trace);
int chartPointCount(QWidget *chart);
double chartLast(QWidget *chart, int trace);   // latest point of a trace
void chartSetAutoscale(QWidget *chart, bool on);
bool chartAutoscaleOn(QWidget *chart);
ChartRange chartYRange(QWidget *chart);
bool chartPoint(QWidget *chart, int index, double *elapsed, double *epochMs, double *values, int count);
int chartSaveImage(QWidget *chart, const QString &path, int format, const QString &stamp);
bool chartImageFormat(int format);

// Numeric entry (numeric.cpp).
QWidget *newNumeric(int panel, int control, int type, const QJsonObject &entry, QWidget *parent);
double numericValue(QWidget *box);
void numericSetValue(QWidget *box, double value);
void numericSetRange(QWidget *box, double min, double max);
double numericMin(QWidget *box);
double numericMax(QWidget *box);
void numericSetIndicator(QWidget *box, bool indicator);
void numericSetUnknown(QWidget *box, bool unknown);
bool numericUnknown(QWidget *box);
bool numericOutOfRange(QWidget *box);
// A ring showing a value that none of its items holds.
void ringShowForeign(QWidget *ring, int value);
std::optional<int> ringForeign(QWidget *ring);
QString ringToolTip(QWidget *ring);   // with what the shown number means

// Numbers in the interface language's style (NumberText).
QString shownNumber(double value, int decimals);
QString shownNumberText(const QString &pointText);
void numericReshow(QWidget *box);   // its value again, in the style now in use
void reshowNumbers();               // every numeric field and chart

QString numericValueText(QWidget *box);   // as shown, with the unit
QString numericRangeText(QWidget *box);   // "0.0 … 40.0 mA"
void numericSetUnit(QWidget *box, const QString &unit);
QString numericUnit(QWidget *box);
int numericPrecision(QWidget *box);       // digits after the point; 0 for whole numbers
QString numericToolTip(QWidget *box);     // the tooltip with what a mark means

// The property that marks a panel's cancel button, which Escape and the close
// box of a dialog without a panel callback press (resource key "cancel").
inline constexpr char kCancelButton[] = "zk40Cancel";
// The property that marks the panel's default button (resource key "default"):
// Enter in a field presses it. (A focused button counts itself as default
// while it has the focus, so isDefault() does not tell.)
inline constexpr char kDefaultButton[] = "zk40Default";

// Text field (widgets.cpp): shows a text from the program.
void stringShow(QWidget *field, const QString &text);
void stringAppendHistory(QWidget *field, const QString &text);

void lampSet(QWidget *lamp, bool on);
bool lampIsOn(QWidget *lamp);

// Child panels of a panel; the main window (first shown top-level panel).
std::vector<int> childPanels(int panel);
QWidget *mainWindow();
// The panel of the last event the user caused, 0 before the first.
int userEventPanel();
// The window a dialog belongs to: the shown window of the panel the user
// acted in last, else the main window.
QWidget *dialogParent();
// Brings a window to the front where the platform can.
void raiseWindow(QWidget *w);
// Text boxes (textbox.cpp): a list of lines, shown as plain text or, for a
// box with "columns", as a table whose columns split each line at its blanks.
QWidget *newTextBox(Control &ctrl, const QJsonObject &entry, QWidget *parent);
void setTextBoxText(Control &ctrl, const QString &text);   // replaces every line
void textBoxInsert(Control &ctrl, int index, const QString &line);   // -1 appends
QString textBoxLine(const Control &ctrl, int index);
QString textBoxText(const Control &ctrl);   // the lines, one per text line
bool textBoxSetHeadings(Control &ctrl, const QString &headings);   // ";" between them

// The program's own files (resdir.cpp): the folders looked in, in order, and
// the path of a file in the first that holds it (empty when none does).
QStringList resourceDirs();
QString findResourceFile(const QString &fileName);

} // namespace zk40ui
