// Drawing while the program works: the traffic lamps during serial traffic and
// the window during a wait.
//
// Neither runs the event loop. A pass with QEventLoop::ExcludeUserInputEvents
// would take the display's input events out of its queue and set them aside;
// under the GLib event dispatcher the X connection is only looked at again
// when something else wakes the loop, so a click could wait for the next
// mouse move. Here the input stays in the display's queue and the event loop
// takes it, in order, as soon as the running callback returns.
#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "ui/ui_p.h"

namespace {

constexpr qint64 kDrawIntervalMs = 40;   // how often a wait draws what changed

// Paints the changed parts of every shown window and hands them to the display
// at once: a top-level widget that gets an update request syncs its backing
// store (only what is marked dirty is painted) and flushes it.
// The shown windows are few; QApplication::topLevelWidgets() would walk every
// widget of the program to find them.
void drawChangedWindows()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        QWidget *w = QWidget::find(window->winId());
        if (!w || !w->updatesEnabled())
            continue;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(w, &request);
    }
}

} // namespace

void ProcessDrawEvents(void)
{
    if (!qApp)
        return;
    zk40ui::CallbackHold hold;
    drawChangedWindows();
}

void Delay(double seconds)
{
    if (!qApp || !(seconds > 0))
        return;
    zk40ui::CallbackHold hold;
    const QDeadlineTimer deadline(std::llround(std::min(seconds, 1e6) * 1000));
    drawChangedWindows();
    while (!deadline.hasExpired()) {
        QThread::msleep(std::clamp<qint64>(deadline.remainingTime(), 0, kDrawIntervalMs));
        drawChangedWindows();
    }
}
