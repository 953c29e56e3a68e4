// Panels, controls, values, attributes and callbacks of the user-interface
// services, over Qt Widgets.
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include <clocale>
#include <cmath>
#include <cstring>
#include <map>

#include "ui/startguard_p.h"
#include "ui/testing.h"
#include "ui/ui_p.h"

namespace zk40ui {

static std::map<int, std::unique_ptr<Panel>> g_panels;
static int g_nextHandle = 1;
static QHash<QString, CtrlCallbackPtr> g_ctrlCallbacks;
static QHash<QString, PanelCallbackPtr> g_panelCallbacks;
int g_callbackDepth = 0;   // control and panel callbacks running now

Panel *findPanel(int handle)
{
    auto it = g_panels.find(handle);
    return it == g_panels.end() ? nullptr : it->second.get();
}

Control *findControl(int panel, int control)
{
    Panel *p = findPanel(panel);
    if (!p)
        return nullptr;
    auto it = p->controls.find(control);
    return it == p->controls.end() ? nullptr : &it->second;
}

void copyOut(const QString &text, char *buf, int size)
{
    if (!buf || size <= 0)
        return;
    const QByteArray bytes = text.toUtf8();
    int n = std::min<int>(int(bytes.size()), size - 1);
    // Do not cut a UTF-8 sequence in half.
    while (n > 0 && n < bytes.size() && (uchar(bytes[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buf, bytes.constData(), size_t(n));
    buf[n] = '\0';
}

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
    int n = std::min<int>(int(bytes.size()), size - 1);
    std::memcpy(buf, bytes.constData(), size_t(n));
    buf[n] = '\0';
}

QString textIn(const Control &c, const char *value)
{
    return c.byteText ? QString::fromLatin1(value) : QString::fromUtf8(value);
}

// ---- event delivery ------------------------------------------------------------

struct PendingEvent {
    int panel, control, event, data1, data2;
};
static QList<PendingEvent> g_pending;  // held back while callbacks may not start
static int g_holdDepth = 0;
static QList<std::pair<int, int>> g_commits; // for GetUserEvent
// The dialog loops of GetUserEvent, innermost last, each with the loop level it runs at.
struct WaitLoop {
    QEventLoop *loop;
    int level;
};
static QList<WaitLoop> g_waitLoops;

static void flushPending();

CallbackHold::CallbackHold() { ++g_holdDepth; }
CallbackHold::~CallbackHold()
{
    if (--g_holdDepth == 0 && !g_pending.isEmpty())
        QTimer::singleShot(0, qApp, flushPending);
}

static bool holdBack(int panel, int control, int event, int d1, int d2)
{
    if (g_holdDepth == 0)
        return false;
    // A timer that already has a tick waiting gets no second one.
    if (event == EVENT_TIMER_TICK)
        for (const PendingEvent &e : g_pending)
            if (e.panel == panel && e.control == control && e.event == EVENT_TIMER_TICK)
                return true;
    g_pending.append({panel, control, event, d1, d2});
    return true;
}

void dropPendingTicks(int control)
{
    g_pending.removeIf([control](const PendingEvent &e) {
        return e.control == control && e.event == EVENT_TIMER_TICK;
    });
}

static void deliver(int panel, int control, int event, int d1, int d2)
{
    Control *c = findControl(panel, control);
    if (!c || (c->dimmed && event != EVENT_TIMER_TICK))
        return;
    if (event == EVENT_TIMER_TICK && !c->enabled)
        return;
    if (c->callback) {
        CtrlCallbackPtr fn = c->callback;
        const int datum = c->callbackData;
        ++g_callbackDepth;
        fn(panel, control, event, datum, d1, d2);
        --g_callbackDepth;
    } else if (event == EVENT_COMMIT) {
        g_commits.append({panel, control});
        if (!g_waitLoops.isEmpty())
            g_waitLoops.last().loop->quit();
    }
}

static void flushPending()
{
    if (g_holdDepth > 0)
        return; // the hold that ends later flushes
    while (!g_pending.isEmpty()) {
        PendingEvent e = g_pending.takeFirst();
        if (e.control > 0)
            deliver(e.panel, e.control, e.event, e.data1, e.data2);
        else
            emitPanelEvent(e.panel, e.event, e.data1, e.data2);
    }
}

void emitCtrlEvent(int panel, int control, int event, int d1, int d2)
{
    if (!holdBack(panel, control, event, d1, d2))
        deliver(panel, control, event, d1, d2);
}

void emitCtrlEventNow(int panel, int control, int event)
{
    if (g_holdDepth == 0)
        deliver(panel, control, event, 0, 0);
}

void emitPanelEvent(int panel, int event, int d1, int d2)
{
    if (holdBack(panel, 0, event, d1, d2))
        return;
    Panel *p = findPanel(panel);
    if (!p || !p->callback)
        return;
    ++g_callbackDepth;
    p->callback(panel, event, p->callbackData, d1, d2);
    --g_callbackDepth;
}

} // namespace zk40ui

using namespace zk40ui;

// ---- start and loop ----------------------------------------------------------------

int InitUserInterface(int argc, char **argv)
{
    if (qApp)
        return UIE_NO_ERROR;
    // QApplication keeps references to argc and argv for its whole life.
    static int s_argc = 0;
    static std::vector<char *> s_argv;
    s_argc = std::max(argc, 0);
    s_argv.assign(argv ? argv : nullptr, argv ? argv + s_argc : nullptr);
    if (s_argv.empty()) {
        static char name[] = "zk40";
        s_argv.push_back(name);
        s_argc = 1;
    }
    s_argv.push_back(nullptr);
    QApplication *app = nullptr;
    {
        // No display or no platform plugin: exit -1 with one line, not abort().
        StartGuard guard(s_argc, s_argv.data());
        app = new QApplication(s_argc, s_argv.data());
    }
    // QApplication has set the C library's locale from the environment; numbers
    // formatted and scanned for the device and for files keep the decimal point.
    setlocale(LC_NUMERIC, "C");
    QApplication::setStyle("Fusion"); // the same look on every platform
    app->setQuitOnLastWindowClosed(false);
    return UIE_NO_ERROR;
}

int RunUserInterface(void)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    return QApplication::exec();
}

void QuitUserInterface(int code)
{
    for (const WaitLoop &w : g_waitLoops)
        w.loop->quit();
    if (qApp)
        QApplication::exit(code);
}

void ProcessSystemEvents(void)
{
    if (qApp)
        QApplication::processEvents(QEventLoop::AllEvents);
}

void RegisterCtrlCallback(const char *name, CtrlCallbackPtr fn)
{
    if (name)
        g_ctrlCallbacks.insert(QString::fromUtf8(name), fn);
}

void RegisterPanelCallback(const char *name, PanelCallbackPtr fn)
{
    if (name)
        g_panelCallbacks.insert(QString::fromUtf8(name), fn);
}

// ---- resource file -------------------------------------------------------------------

// Parsed resource documents, keyed by path and checked against the modification time.
static const QJsonObject *resourceDocument(const QString &path)
{
    struct Entry {
        QDateTime modified;
        qint64 size = -1;
        QJsonObject doc;
    };
    static QHash<QString, Entry> cache;
    QFileInfo info(path);
    if (!info.isFile())
        return nullptr;
    auto it = cache.find(path);
    if (it != cache.end() && it->modified == info.lastModified() && it->size == info.size())
        return &it->doc;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject() || !doc.object()["panels"].isArray()) {
        cache.remove(path);
        return nullptr;
    }
    Entry &e = cache[path];
    e.modified = info.lastModified();
    e.size = info.size();
    e.doc = doc.object();
    return &e.doc;
}

static int kindOf(const QString &name)
{
    static const QHash<QString, int> kinds = {
        {"numeric", CTRL_NUMERIC}, {"string", CTRL_STRING},       {"textmsg", CTRL_TEXT_MSG},
        {"textbox", CTRL_TEXT_BOX}, {"command", CTRL_COMMAND_BUTTON}, {"toggle", CTRL_TOGGLE_BUTTON},
        {"led", CTRL_LED},          {"ring", CTRL_RING},          {"stripchart", CTRL_STRIP_CHART},
        {"timer", CTRL_TIMER},      {"decoration", CTRL_DECORATION},
    };
    return kinds.value(name, 0);
}

static int typeOf(const QString &name, int kind)
{
    static const QHash<QString, int> types = {
        {"none", VAL_NO_TYPE}, {"int", VAL_INTEGER},    {"uint", VAL_UNSIGNED_INTEGER},
        {"double", VAL_DOUBLE}, {"string", VAL_STRING},
    };
    if (types.contains(name))
        return types.value(name);
    switch (kind) { // what the kind holds when the entry does not say
    case CTRL_NUMERIC: return VAL_DOUBLE;
    case CTRL_STRING:
    case CTRL_TEXT_MSG:
    case CTRL_TEXT_BOX: return VAL_STRING;
    case CTRL_TOGGLE_BUTTON:
    case CTRL_LED:
    case CTRL_RING: return VAL_INTEGER;
    default: return VAL_NO_TYPE;
    }
}

static int modeOf(const QString &name, int kind)
{
    if (kind == CTRL_TEXT_MSG || kind == CTRL_LED || kind == CTRL_DECORATION || kind == CTRL_STRIP_CHART)
        return VAL_INDICATOR;
    if (name == "indicator")
        return VAL_INDICATOR;
    return name == "hot" ? VAL_HOT : VAL_NORMAL;
}

static void buildControl(Panel &panel, const QJsonObject &e)
{
    Control ctrl;
    ctrl.id = e["id"].toInt(-1);
    ctrl.name = e["name"].toString();
    ctrl.kind = kindOf(e["kind"].toString());
    if (ctrl.id <= 0 || ctrl.kind == 0 || panel.controls.count(ctrl.id))
        return; // a malformed entry is skipped
    ctrl.type = typeOf(e["type"].toString(), ctrl.kind);
    ctrl.labelText = e["label"].toString();
    ctrl.labelPosition = e["labelPosition"].toString("top");
    ctrl.mode = modeOf(e["mode"].toString(), ctrl.kind);
    ctrl.visible = e["visible"].toBool(true);
    ctrl.dimmed = e["dimmed"].toBool(false);
    ctrl.callback = g_ctrlCallbacks.value(e["callback"].toString(), nullptr);
    ctrl.callbackData = e["callbackData"].toInt();
    ctrl.panel = panel.handle;
    ctrl.body = buildBody(panel, ctrl, e, panel.window->canvas());
    if (ctrl.body) {
        ctrl.anchor = e["anchor"].toString();
        ctrl.anchorBase = ctrl.body->geometry();
        ctrl.labelled = ctrl.kind != CTRL_COMMAND_BUTTON && ctrl.kind != CTRL_TOGGLE_BUTTON &&
                        ctrl.kind != CTRL_DECORATION;
        placeLabel(ctrl);
        applyMode(ctrl);
        applyColours(ctrl);
        ctrl.body->setVisible(ctrl.visible);
        ctrl.body->setEnabled(!ctrl.dimmed);
    }
    panel.controls.emplace(ctrl.id, std::move(ctrl));
}

int LoadPanel(int parent, const char *fileName, int resourceId)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    Panel *parentPanel = nullptr;
    if (parent != 0 && !(parentPanel = findPanel(parent)))
        return UIE_INVALID_PANEL;
    const QString path = fileName ? findResourceFile(QString::fromUtf8(fileName)) : QString();
    const QJsonObject *doc = path.isEmpty() ? nullptr : resourceDocument(path);
    if (!doc)
        return UIE_RESOURCE_FILE;
    QJsonObject entry;
    for (const QJsonValue v : (*doc)["panels"].toArray())
        if (v.isObject() && v["resourceId"].toInt(-1) == resourceId) {
            entry = v.toObject();
            break;
        }
    if (entry.isEmpty())
        return UIE_NO_SUCH_PANEL;

    auto panel = std::make_unique<Panel>();
    panel->handle = g_nextHandle++;
    panel->parent = parent;
    panel->resourceId = resourceId;
    panel->name = entry["name"].toString();
    panel->window = new PanelWindow(panel->handle, parentPanel ? parentPanel->window.data() : nullptr);
    panel->window->setWindowTitle(entry["title"].toString());
    panel->window->setResizable(entry["resizable"].toBool(false));
    panel->window->setPanelSize(QSize(entry["width"].toInt(400), entry["height"].toInt(300)));
    panel->callback = g_panelCallbacks.value(entry["callback"].toString(), nullptr);
    Panel &p = *panel;
    g_panels.emplace(p.handle, std::move(panel));
    for (const QJsonValue v : entry["controls"].toArray())
        if (v.isObject())
            buildControl(p, v.toObject());
    // Lamps on top: a lamp repaints at every change, and Qt looks at every
    // sibling above a widget it repaints.
    for (auto &[id, c] : p.controls)
        if (c.kind == CTRL_LED && c.body)
            c.body->raise();
    return p.handle;
}

// ---- panels ---------------------------------------------------------------------------

static QList<int> g_popups;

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

int HidePanel(int panel)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window)
        return UIE_INVALID_PANEL;
    p->window->hide();
    return UIE_NO_ERROR;
}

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
    if (g_popups.removeAll(panel) > 0)
        zk40ui::notifyModal(UI_MODAL_CLOSE);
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

int GetActivePanel(void)
{
    QWidget *active = qApp ? QApplication::activeWindow() : nullptr;
    for (auto &[h, p] : g_panels)
        if (p->window && p->window == active)
            return h;
    return 0;
}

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
    if (!path || !*path)
        return UIE_FILE_WRITE;
    return chartSaveImage(c->body, QString::fromLocal8Bit(path), format,
                          QString::fromUtf8(stamp ? stamp : ""));
}

// ---- dialog loop ----------------------------------------------------------------------------------

static ModalHook g_modalHook = nullptr;

void SetModalHook(ModalHook hook)
{
    g_modalHook = hook;
}

void zk40ui::notifyModal(int state)
{
    if (g_modalHook)
        g_modalHook(state);
}

int GetUserEvent(int wait, int *panel, int *control)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    if (g_commits.isEmpty() && wait) {
        notifyModal(UI_WAIT_BEGIN);
        struct WaitEnd {
            ~WaitEnd() { notifyModal(UI_WAIT_END); }
        } waitEnd;
        QEventLoop loop;
        g_waitLoops.append({&loop, QThread::currentThread()->loopLevel() + 1});
        while (g_commits.isEmpty() && loop.exec() == 0 && !QCoreApplication::closingDown()) {
            // Quit by a commit taken by an inner loop: wait on.
            if (!g_commits.isEmpty())
                break;
        }
        g_waitLoops.removeIf([&loop](const WaitLoop &w) { return w.loop == &loop; });
    } else if (g_commits.isEmpty()) {
        ProcessSystemEvents();
    }
    if (g_commits.isEmpty())
        return EVENT_NONE;
    auto [p, c] = g_commits.takeFirst();
    if (panel)
        *panel = p;
    if (control)
        *control = c;
    return EVENT_COMMIT;
}

// ---- cursor and utilities ----------------------------------------------------------------------------

static int g_cursor = VAL_DEFAULT_CURSOR;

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
    const QString dir = qApp ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    copyOut(QDir::toNativeSeparators(dir), buf, size);
    return UIE_NO_ERROR;
}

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

int ui_test_panel_count(void) { return int(g_panels.size()); }

int ui_test_chart_points(int panel, int control)
{
    Control *c = findControl(panel, control);
    return c && c->kind == CTRL_STRIP_CHART && c->body ? chartPointCount(c->body) : -1;
}

double ui_test_chart_last(int panel, int control, int trace)
{
    Control *c = findControl(panel, control);
    return c && c->kind == CTRL_STRIP_CHART && c->body ? chartLast(c->body, trace) : 0.0;
}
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
int ui_test_waiting_for_input(void)
{
    return g_holdDepth == 0 && !g_waitLoops.isEmpty() &&
           QThread::currentThread()->loopLevel() == g_waitLoops.last().level;
}

namespace zk40ui {
// For the localisation and instance modules.
std::vector<int> childPanels(int panel)
{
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

QWidget *mainWindow()
{
    // The first top-level panel that is shown is the main window.
    for (auto &[h, p] : g_panels)
        if (p->parent == 0 && p->window && p->window->isVisible())
            return p->window;
    return nullptr;
}
} // namespace zk40ui
