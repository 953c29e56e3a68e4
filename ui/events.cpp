// Event delivery of the user-interface services: control and panel events go
// to their callbacks, or wait while no callback may start; the start of the Qt
// application and its loop; the dialog loop of GetUserEvent.
#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <vector>

#include "ui/startguard_p.h"
#include "ui/testing.h"
#include "ui/ui_p.h"

namespace zk40ui {

int g_callbackDepth = 0;   // control and panel callbacks running now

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

// The panel of the last event the user caused (a timer's tick is none):
// where a dialog that it opens belongs.
static int g_userPanel = 0;

int userEventPanel() { return g_userPanel; }

static void deliver(int panel, int control, int event, int d1, int d2)
{
    Control *c = findControl(panel, control);
    if (!c || (c->dimmed && event != EVENT_TIMER_TICK))
        return;
    if (event == EVENT_TIMER_TICK && !c->enabled)
        return;
    if (event != EVENT_TIMER_TICK)
        g_userPanel = panel;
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

// ---- test facility: dialog loop --------------------------------------------------------------------

int ui_test_waiting_for_input(void)
{
    return g_holdDepth == 0 && !g_waitLoops.isEmpty() &&
           QThread::currentThread()->loopLevel() == g_waitLoops.last().level;
}
