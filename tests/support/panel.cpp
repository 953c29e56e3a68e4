/*
 * Drives the real main panel against a simulator in tests. SetUp resets the shell environment, the
 * ui test facility and the program's globals, shortens the settle delay and starts a fresh
 * simulator mapped as COM1. startPanels must run before any click; connectPanel calls it when
 * needed. clickConnect and disconnectPanel click MAINPANEL_CONNECT with popup replies queued
 * ahead. TearDown disconnects a panel still connected, then closes the link and sets the delay
 * back to 1.0 s. The pump helpers run the event loop, and the value helpers read main-panel
 * controls.
 */
#include "tests/support/panel.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include "base/catalogue.h"
#include "base/globals.h"
#include "app/startup.h"
#include "link/serial.h"
#include "tests/support/fixture.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

namespace zk40test {

void PanelTest::SetUp()
{
    env.setUp(false);
    ui_test_reset();
    serial_set_settle_delay(0.01);
    notfirst = 0;
    haslcd = 0;
    MeasureInProgress = 0;
    restartSim(zk40sim::Options());
}

void PanelTest::restartSim(const zk40sim::Options &options)
{
    serial_close();
    sim.reset();
    sim = std::make_unique<zk40sim::Simulator>(options);
    ASSERT_TRUE(sim->start());
    mapPort(1, sim->slavePath());
}

void PanelTest::TearDown()
{
    // The two replies queued here, with the one disconnectPanel queues, answer popups the
    // disconnect may raise.
    if (connected && MainPanel > 0) {
        ui_test_queue_popup_reply(1);
        ui_test_queue_popup_reply(1);
        disconnectPanel();
    }
    serial_close();
    env.tearDown();
    ui_test_reset();
    sim.reset();
    serial_set_settle_delay(1.0);
    notfirst = 0;
    haslcd = 0;
}

void PanelTest::startPanels()
{
    ASSERT_EQ(StartPanels(), 0);
    started = true;
    // Shown and active, as the real window is by the time a user clicks in it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui_test_panel_widget(MainPanel)));
}

static void clickButton(int control)
{
    QWidget *button = ui_test_widget(MainPanel, control);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

bool PanelTest::clickConnect(int address)
{
    SetCtrlVal(MainPanel, MAINPANEL_COMPORT, 1);
    SetCtrlVal(MainPanel, MAINPANEL_ADDRESS, address);
    // A failed connect reports once; its popup is answered.
    ui_test_queue_popup_reply(1);
    clickButton(MAINPANEL_CONNECT);
    // Replies still pending mean fewer popups came than were answered; dropping them keeps them
    // from answering a later popup.
    int pending = ui_test_pending_replies();
    if (pending > 0)
        ui_test_forget_replies();
    return connected != 0;
}

void PanelTest::connectPanel(int address)
{
    if (!started)
        startPanels();
    ASSERT_TRUE(clickConnect(address));
}

void PanelTest::disconnectPanel()
{
    ASSERT_TRUE(connected);
    ui_test_queue_popup_reply(1);
    clickButton(MAINPANEL_CONNECT);
    if (ui_test_pending_replies() > 0)
        ui_test_forget_replies();
    ASSERT_FALSE(connected);
}

void PanelTest::pump(int milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds) {
        ProcessSystemEvents();
        QTest::qWait(5);
    }
}

bool PanelTest::pumpUntil(const std::function<bool()> &pred, int milliseconds)
{
    QElapsedTimer t;
    t.start();
    // Unlike pump, this loop only waits through QTest::qWait. pred is tested again on return, so a
    // condition met right at the deadline still counts.
    while (!pred() && t.elapsed() < milliseconds)
        QTest::qWait(5);
    return pred();
}

int PanelTest::intVal(int control)
{
    // The value is preset to -12345, so it comes back unchanged if GetCtrlVal leaves it unwritten.
    int v = -12345;
    GetCtrlVal(MainPanel, control, &v);
    return v;
}

double PanelTest::doubleVal(int control)
{
    double v = -12345.0;
    GetCtrlVal(MainPanel, control, &v);
    return v;
}

std::string PanelTest::textVal(int control)
{
    // Starts empty, so text that is never written reads back as "".
    char buf[300] = "";
    GetCtrlVal(MainPanel, control, buf, sizeof buf);
    return buf;
}

int PanelTest::attr(int control, int attribute)
{
    int v = -12345;
    GetCtrlAttribute(MainPanel, control, attribute, &v);
    return v;
}

} // namespace zk40test
