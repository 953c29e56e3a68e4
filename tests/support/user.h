// Plays the user's part in a modal window of the program, for the tests that
// drive its dialog loops through the real widgets.
#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>
#include <vector>

#include "ui/testing.h"

namespace zk40test {

// Plays the user's part in a modal window: each step runs once the window
// found by `find` is the modal window in front and the program waits in its
// dialog loop, on two ticks in a row. A tick that comes while the program is
// busy elsewhere does not count: in the middle of a transaction, or in the
// last pass of a message box that has just closed (the window behind it is in
// front again, but the program has not yet gone back to its dialog loop).
class User {
public:
    using Step = std::function<void(int panel)>;
    User(std::function<int()> find, std::vector<Step> s) : find_(std::move(find)), steps(std::move(s))
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start();
    }
    size_t done() const { return next; }
    size_t total() const { return steps.size(); }

private:
    void tick()
    {
        if (next >= steps.size())
            return;
        int panel = find_();
        bool waiting = panel && ui_test_waiting_for_input() &&
                       QApplication::activeModalWidget() == ui_test_panel_widget(panel);
        seen = waiting ? seen + 1 : 0;
        if (seen < 2)
            return;
        seen = 0;
        steps[next++](panel);
    }
    std::function<int()> find_;
    std::vector<Step> steps;
    size_t next = 0;
    int seen = 0;
    QTimer timer;
};

} // namespace zk40test
