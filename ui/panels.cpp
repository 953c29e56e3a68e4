// The panel table of the user-interface services and what works on it:
// lookups, display and popups, panel attributes, strip charts, the cursor and
// small utilities, and the test facility's access to widgets.
#include <QApplication>
#include <QDate>
#include <QDir>

#include <algorithm>
#include <cstring>
#include <map>

#include "ui/testing.h"
#include "ui/ui_p.h"

namespace zk40ui {

// Every panel lives in this map, which owns it under its handle. The other functions reach a panel
// only through findPanel, so a discarded handle gives UIE_INVALID_PANEL instead of a stale
// pointer.
static std::map<int, std::unique_ptr<Panel>> g_panels;
// Handles start at 1 and are never reused. That leaves 0 free to mean "no panel": GetActivePanel
// returns it, and mainWindow treats a parent of 0 as a top-level panel.
static int g_nextHandle = 1;

// Takes ownership of a built panel, gives it the next handle and returns a reference that stays
// valid until DiscardPanel erases it. The reference is taken before the move because the
// unique_ptr is empty afterwards.
Panel &adoptPanel(std::unique_ptr<Panel> panel)
{
    panel->handle = g_nextHandle++;
    Panel &p = *panel;
    g_panels.emplace(p.handle, std::move(panel));
    return p;
}

Panel *findPanel(int handle)
{
    auto it = g_panels.find(handle);
    return it == g_panels.end() ? nullptr : it->second.get();
}

// Null when either the panel or the control id is unknown. The result points into the panel's
// control map.
Control *findControl(int panel, int control)
{
    Panel *p = findPanel(panel);
    if (!p)
        return nullptr;
    auto it = p->controls.find(control);
    return it == p->controls.end() ? nullptr : &it->second;
}

// Writes text as UTF-8 into a caller buffer of size bytes and always terminates it; a null buffer
// or a size of 0 or less writes nothing. Example: "Grüße" is 7 bytes. With size 4, n starts at 3,
// which is the second byte of "ü" (a continuation byte), so n backs up to 2 and the buffer holds
// "Gr".
void copyOut(const QString &text, char *buf, int size)
{
    if (!buf || size <= 0)
        return;
    const QByteArray bytes = text.toUtf8();
    // At most size - 1 bytes, keeping one for the terminator.
    int n = std::min<int>(int(bytes.size()), size - 1);
    // Do not cut a UTF-8 sequence in half.
    while (n > 0 && n < bytes.size() && (uchar(bytes[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buf, bytes.constData(), size_t(n));
    buf[n] = '\0';
}

// A byteText control writes one byte per character, so a string read in through textIn comes back
// byte for byte. Every other control takes the UTF-8 path of copyOut.
void copyOutText(const Control &c, const QString &text, char *buf, int size)
{
    if (!c.byteText) {
        copyOut(text, buf, size);
        return;
    }
    if (!buf || size <= 0)
        return;
    // A character outside Latin-1 cannot come from a device; it becomes '?'.
    const QByteArray bytes = text.toLatin1();
    // One byte per character, so unlike copyOut no multi-byte sequence can be cut here.
    int n = std::min<int>(int(bytes.size()), size - 1);
    std::memcpy(buf, bytes.constData(), size_t(n));
    buf[n] = '\0';
}

// The inverse of copyOutText: the caller's string is read in the same encoding the control writes
// out.
QString textIn(const Control &c, const char *value)
{
    return c.byteText ? QString::fromLatin1(value) : QString::fromUtf8(value);
}

} // namespace zk40ui

using namespace zk40ui;

// ---- panels ---------------------------------------------------------------------------

static QList<int> g_popups;

// The window is sized to the screen only when it is not yet visible, so a panel already on screen
// keeps the size the user gave it.
int DisplayPanel(int panel)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window)
        return UIE_INVALID_PANEL;
    if (!p->window->isVisible())
        p->window->fitToScreen();
    p->window->show();
    raiseWindow(p->window);
    return UIE_NO_ERROR;
}

int DisplayPanelBeside(int panel, int other)
{
    Panel *p = findPanel(panel);
    Panel *o = findPanel(other);
    if (!p || !p->window || !o || !o->window)
        return UIE_INVALID_PANEL;
    // Once: where the user moves it later is where it comes back.
    const bool place = !p->window->isVisible() && !p->window->property("placed").toBool();
    if (!p->window->isVisible())
        p->window->fitToScreen();
    if (place)
        p->window->placeBeside(o->window->window());   // before it maps: it does not jump
    p->window->show();
    // Shown, the window has its final size: placed again with it.
    if (place)
        p->window->setProperty("placed", p->window->placeBeside(o->window->window()) == 1);
    raiseWindow(p->window);
    return UIE_NO_ERROR;
}

int HidePanel(int panel)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window)
        return UIE_INVALID_PANEL;
    p->window->hide();
    return UIE_NO_ERROR;
}

// Discards a panel together with all its descendants, recursing through the parent field. The
// child handles are gathered first because each recursive call erases from g_panels, and erasing
// would break a loop running over it.
int DiscardPanel(int panel)
{
    Panel *p = findPanel(panel);
    if (!p)
        return UIE_INVALID_PANEL;
    // Child panels go with their parent.
    QList<int> children;
    for (auto &[h, other] : g_panels)
        if (other->parent == panel)
            children.append(h);
    for (int h : children)
        DiscardPanel(h);
    // A panel that was a popup leaves the popup stack, and the close is announced just as
    // RemovePopup does.
    if (g_popups.removeAll(panel) > 0)
        zk40ui::notifyModal(UI_MODAL_CLOSE);
    // The Panel is moved out before the erase so it stays alive while its window is handled; it is
    // destroyed on return.
    std::unique_ptr<Panel> owned = std::move(g_panels[panel]);
    g_panels.erase(panel);
    if (owned->window) {
        owned->window->hide();
        // A callback of this panel may still be on the stack: delete later then.
        if (g_callbackDepth > 0)
            owned->window->deleteLater();
        else
            delete owned->window.data();
    }
    return UIE_NO_ERROR;
}

int SetActivePanel(int panel)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window)
        return UIE_INVALID_PANEL;
    raiseWindow(p->window);
    p->window->activateWindow();
    return UIE_NO_ERROR;
}

// Returns the handle of the panel whose window is the application's active window. It returns 0
// when no panel's window is active or no QApplication exists.
int GetActivePanel(void)
{
    QWidget *active = qApp ? QApplication::activeWindow() : nullptr;
    for (auto &[h, p] : g_panels)
        if (p->window && p->window == active)
            return h;
    return 0;
}

// Makes the panel an application-modal popup on top of the popup stack. Installing a panel that is
// already on the stack moves it to the top without a second UI_MODAL_OPEN, so each entry stands
// for one open notice, matched by one close in RemovePopup or DiscardPanel.
int InstallPopup(int panel)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window)
        return UIE_INVALID_PANEL;
    // Modality can only change while the window is hidden.
    p->window->hide();
    p->window->setWindowModality(Qt::ApplicationModal);
    p->window->show();
    raiseWindow(p->window);
    p->window->activateWindow();
    const bool shownBefore = g_popups.contains(panel);
    g_popups.removeAll(panel);
    g_popups.append(panel);
    if (!shownBefore)
        notifyModal(UI_MODAL_OPEN);
    return UIE_NO_ERROR;
}

// A panel of 0 means the most recently installed popup. An existing panel that is not on the popup
// stack is refused. Removal turns the window back to non-modal, so a later DisplayPanel shows it
// as an ordinary panel.
int RemovePopup(int panel)
{
    if (panel == 0) {
        if (g_popups.isEmpty())
            return UIE_INVALID_PANEL;
        panel = g_popups.last();
    }
    Panel *p = findPanel(panel);
    if (!p || !g_popups.contains(panel))
        return UIE_INVALID_PANEL;
    g_popups.removeAll(panel);
    p->window->hide();
    p->window->setWindowModality(Qt::NonModal);
    notifyModal(UI_MODAL_CLOSE);
    return UIE_NO_ERROR;
}

// ATTR_LEFT and ATTR_TOP move one coordinate and keep the other. ATTR_WIDTH and ATTR_HEIGHT change
// one side of panelSize and keep the other. Returns 0 on success.
static int setPanelInt(Panel *p, int attribute, int value)
{
    PanelWindow *w = p->window;
    switch (attribute) {
    case ATTR_VISIBLE: w->setVisible(value != 0); return 0;
    case ATTR_LEFT: w->move(value, w->y()); return 0;
    case ATTR_TOP: w->move(w->x(), value); return 0;
    case ATTR_WIDTH: w->setPanelSize(QSize(value, w->panelSize().height())); return 0;
    case ATTR_HEIGHT: w->setPanelSize(QSize(w->panelSize().width(), value)); return 0;
    case ATTR_CALLBACK_DATA: p->callbackData = value; return 0;
    case ATTR_ACTIVATE_WHEN_CLICKED_ON: p->activateWhenClicked = value; return 0;
    default: return UIE_INVALID_ATTRIBUTE;
    }
}

int SetPanelAttribute(int panel, int attribute, int value)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window)
        return UIE_INVALID_PANEL;
    return setPanelInt(p, attribute, value);
}

// Only ATTR_TITLE takes a string; a null string is refused as an invalid attribute.
int SetPanelAttribute(int panel, int attribute, const char *value)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window)
        return UIE_INVALID_PANEL;
    if (attribute != ATTR_TITLE || !value)
        return UIE_INVALID_ATTRIBUTE;
    p->window->setWindowTitle(QString::fromUtf8(value));
    return UIE_NO_ERROR;
}

// Reads the same attributes setPanelInt writes. ATTR_VISIBLE is reported as 1 or 0.
int GetPanelAttribute(int panel, int attribute, int *value)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window)
        return UIE_INVALID_PANEL;
    if (!value)
        return UIE_INVALID_ATTRIBUTE;
    PanelWindow *w = p->window;
    switch (attribute) {
    case ATTR_VISIBLE: *value = w->isVisible(); return 0;
    case ATTR_LEFT: *value = w->x(); return 0;
    case ATTR_TOP: *value = w->y(); return 0;
    case ATTR_WIDTH: *value = w->panelSize().width(); return 0;
    case ATTR_HEIGHT: *value = w->panelSize().height(); return 0;
    case ATTR_CALLBACK_DATA: *value = p->callbackData; return 0;
    case ATTR_ACTIVATE_WHEN_CLICKED_ON: *value = p->activateWhenClicked; return 0;
    default: return UIE_INVALID_ATTRIBUTE;
    }
}

// Both strings are cut to size by copyOut; success is reported even when the text was shortened.
int GetPanelAttribute(int panel, int attribute, char *value, int size)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window)
        return UIE_INVALID_PANEL;
    if (attribute == ATTR_TITLE)
        copyOut(p->window->windowTitle(), value, size);
    else if (attribute == ATTR_CONSTANT_NAME)
        copyOut(p->name, value, size);
    else
        return UIE_INVALID_ATTRIBUTE;
    return UIE_NO_ERROR;
}

// This also overwrites callbackData, the field ATTR_CALLBACK_DATA sets. Unlike most functions
// here, it accepts a panel without a window.
int InstallPanelCallback(int panel, PanelCallbackPtr fn, int callbackData)
{
    Panel *p = findPanel(panel);
    if (!p)
        return UIE_INVALID_PANEL;
    p->callback = fn;
    p->callbackData = callbackData;
    return UIE_NO_ERROR;
}

// ---- strip charts -------------------------------------------------------------------------------

int PlotStripChart(int panel, int control, const double *values, int count)
{
    FIND_CONTROL(c, panel, control)
    if (c->kind != CTRL_STRIP_CHART || !c->body)
        return UIE_INVALID_CONTROL;
    // A null or empty value array is refused, and the chart stays unchanged.
    if (!values || count <= 0)
        return UIE_INVALID_ATTRIBUTE;
    chartPlot(c->body, values, count);
    return UIE_NO_ERROR;
}

int ClearStripChart(int panel, int control)
{
    FIND_CONTROL(c, panel, control)
    if (c->kind != CTRL_STRIP_CHART || !c->body)
        return UIE_INVALID_CONTROL;
    chartClear(c->body);
    return UIE_NO_ERROR;
}

int BreakStripChart(int panel, int control)
{
    FIND_CONTROL(c, panel, control)
    if (c->kind != CTRL_STRIP_CHART || !c->body)
        return UIE_INVALID_CONTROL;
    chartBreak(c->body);
    return UIE_NO_ERROR;
}

int GetStripChartGap(int panel, int control, int index, int *gapBefore)
{
    FIND_CONTROL(c, panel, control)
    if (c->kind != CTRL_STRIP_CHART || !c->body)
        return UIE_INVALID_CONTROL;
    // A null gapBefore makes this only a check of the control.
    if (gapBefore)
        *gapBefore = chartGapBefore(c->body, index) ? 1 : 0;
    return UIE_NO_ERROR;
}

int GetStripChartPointCount(int panel, int control, int *points)
{
    FIND_CONTROL(c, panel, control)
    if (c->kind != CTRL_STRIP_CHART || !c->body)
        return UIE_INVALID_CONTROL;
    if (points)
        *points = chartPointCount(c->body);
    return UIE_NO_ERROR;
}

int GetStripChartPoint(int panel, int control, int index, double *elapsed, double *epochMs, double *values,
                       int count)
{
    FIND_CONTROL(c, panel, control)
    if (c->kind != CTRL_STRIP_CHART || !c->body)
        return UIE_INVALID_CONTROL;
    // A false result from chartPoint is reported as UIE_INDEX_OUT_OF_RANGE.
    return chartPoint(c->body, index, elapsed, epochMs, values, count) ? UIE_NO_ERROR : UIE_INDEX_OUT_OF_RANGE;
}

int ImageFormatAvailable(int format)
{
    return chartImageFormat(format) ? 1 : 0;
}

int SaveStripChartImage(int panel, int control, const char *path, int format, const char *stamp)
{
    FIND_CONTROL(c, panel, control)
    if (c->kind != CTRL_STRIP_CHART || !c->body)
        return UIE_INVALID_CONTROL;
    // A null or empty path fails before the chart is asked to save. The path is decoded in the
    // local 8-bit encoding, while the stamp is decoded as UTF-8, with null treated as empty.
    if (!path || !*path)
        return UIE_FILE_WRITE;
    return chartSaveImage(c->body, QString::fromLocal8Bit(path), format,
                          QString::fromUtf8(stamp ? stamp : ""));
}

// ---- cursor and utilities ----------------------------------------------------------------------------

static int g_cursor = VAL_DEFAULT_CURSOR;

// Every value other than VAL_HOUR_GLASS_CURSOR counts as the default. Example: hour glass, hour
// glass, default: the first call pushes an override, the second does nothing, and the third
// restores it, leaving no override.
int SetMouseCursor(int cursor)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    const bool wait = cursor == VAL_HOUR_GLASS_CURSOR;
    // One override at most, so a wait cursor set twice is undone by one reset.
    if (wait && g_cursor != VAL_HOUR_GLASS_CURSOR)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!wait && g_cursor == VAL_HOUR_GLASS_CURSOR)
        QApplication::restoreOverrideCursor();
    g_cursor = wait ? VAL_HOUR_GLASS_CURSOR : VAL_DEFAULT_CURSOR;
    return UIE_NO_ERROR;
}

int GetProjectDir(char *buf, int size)
{
    // Without a QApplication the working directory stands in. The result is reported as success
    // even when copyOut shortened it.
    const QString dir = qApp ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    copyOut(QDir::toNativeSeparators(dir), buf, size);
    return UIE_NO_ERROR;
}

// Today's local date, with the month from 1 to 12; each null pointer is skipped.
void GetSystemDate(int *month, int *day, int *year)
{
    const QDate d = QDate::currentDate();
    if (month)
        *month = d.month();
    if (day)
        *day = d.day();
    if (year)
        *year = d.year();
}

// ---- test facility: widgets ------------------------------------------------------------------------

QWidget *ui_test_widget(int panel, int control)
{
    Control *c = findControl(panel, control);
    return c ? c->body.data() : nullptr;
}

QWidget *ui_test_panel_widget(int panel)
{
    Panel *p = findPanel(panel);
    return p ? p->window.data() : nullptr;
}

QWidget *ui_test_panel_canvas(int panel)
{
    Panel *p = findPanel(panel);
    return p && p->window ? p->window->canvas() : nullptr;
}

// Counts every live panel, children and hidden ones included.
int ui_test_panel_count(void) { return int(g_panels.size()); }

int ui_test_chart_points(int panel, int control)
{
    Control *c = findControl(panel, control);
    // -1 tells a missing or non-chart control apart from an empty chart.
    return c && c->kind == CTRL_STRIP_CHART && c->body ? chartPointCount(c->body) : -1;
}

double ui_test_chart_last(int panel, int control, int trace)
{
    Control *c = findControl(panel, control);
    return c && c->kind == CTRL_STRIP_CHART && c->body ? chartLast(c->body, trace) : 0.0;
}
// Returns 1 after writing the y range, or 0 with lo and hi left untouched.
int ui_test_chart_range(int panel, int control, double *lo, double *hi)
{
    Control *c = findControl(panel, control);
    if (!c || c->kind != CTRL_STRIP_CHART || !c->body)
        return 0;
    const ChartRange r = chartYRange(c->body);
    *lo = r.lo;
    *hi = r.hi;
    return 1;
}
void ui_test_advance_clock(double seconds) { chartShiftClock(seconds); }
int ui_test_cursor(void) { return g_cursor; }

namespace zk40ui {
// After the interface language changed: every numeric field shows its value
// with the new decimal separator, and the charts redraw their axes.
void reshowNumbers()
{
    for (auto &[h, p] : g_panels)
        for (auto &[id, c] : p->controls) {
            // Controls without a body widget are skipped. Strip charts are only scheduled for a
            // repaint through update().
            if (!c.body)
                continue;
            if (c.kind == CTRL_NUMERIC)
                numericReshow(c.body.data());
            else if (c.kind == CTRL_STRIP_CHART)
                c.body->update();
        }
}

// For the localisation and instance modules.
std::vector<int> childPanels(int panel)
{
    // Direct children only, one level deep, in ascending handle order because std::map is ordered.
    std::vector<int> out;
    for (auto &[h, p] : g_panels)
        if (p->parent == panel)
            out.push_back(h);
    return out;
}

void raiseWindow(QWidget *w)
{
    // The offscreen platform of the tests has no stacking order.
    if (w && QGuiApplication::platformName() != "offscreen")
        w->raise();
}

// Dialogs belong to the top-level window of the panel that userEventPanel() names, when that
// window is visible. Otherwise they belong to mainWindow, which can be null.
QWidget *dialogParent()
{
    auto it = g_panels.find(userEventPanel());
    if (it != g_panels.end() && it->second->window) {
        QWidget *window = it->second->window->window();
        if (window->isVisible())
            return window;
    }
    return mainWindow();
}

// g_panels runs in handle order, so "first" means the visible top-level panel with the lowest
// handle, that is, the earliest-created one.
QWidget *mainWindow()
{
    // The first top-level panel that is shown is the main window.
    for (auto &[h, p] : g_panels)
        if (p->parent == 0 && p->window && p->window->isVisible())
            return p->window;
    return nullptr;
}
} // namespace zk40ui
