// The real main panel connected to a simulated device: start-up on the real
// resource and language files in a private settings folder, the simulator on a
// pty as COM1, and the connect through a real click on MAINPANEL_CONNECT.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "sim/zk40sim.h"
#include "tests/support/app_shell.h"

namespace zk40test {

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Restarts the simulator with other options and maps COM1 to it again.
    void restartSim(const zk40sim::Options &options);
    // Loads the permanent panels (the settings file, if any, is read now).
    void startPanels();
    // Clicks MAINPANEL_CONNECT as a user would, with COM1 and this address
    // chosen. Popups that come up are answered with OK (and counted by the
    // ui's test facility). Returns whether the panel is connected afterwards.
    bool clickConnect(int address = 0);
    // startPanels (if not yet) and clickConnect; asserts success.
    void connectPanel(int address = 0);
    // Clicks MAINPANEL_CONNECT while connected.
    void disconnectPanel();

    // Lets the event loop run (timers, the poll) for the given time.
    static void pump(int milliseconds);
    // Runs the event loop until pred holds or the time is up; returns pred().
    static bool pumpUntil(const std::function<bool()> &pred, int milliseconds);

    // Values of main-panel controls.
    static int intVal(int control);
    static double doubleVal(int control);
    static std::string textVal(int control);
    static int attr(int control, int attribute);

    // Device frames (command texts) the simulator received since the last clear.
    std::vector<std::string> commands() const { return sim->commands(); }

    apptest::ShellEnv env;
    std::unique_ptr<zk40sim::Simulator> sim;
    bool started = false;
};

} // namespace zk40test
