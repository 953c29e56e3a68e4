// The traffic lamps on the real main panel: lit and repainted while a frame goes
// out or a reply comes in, dark afterwards, untouched without a port.
#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>
#include <QTest>
#include <QWidget>

#include <utility>
#include <vector>

#include "base/catalogue.h"
#include "base/globals.h"
#include "link/serial.h"
#include "tests/support/fixture.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

namespace {

// Records the lamp's value each time its widget is painted.
class PaintRecorder : public QObject {
public:
    // Keeps the lamp's control and a log it does not own: the fixture's painted vector, which
    // outlives the recorders because it is declared before them.
    PaintRecorder(int control, std::vector<std::pair<int, int>> *log) : control(control), log(log) {}
    // On each paint it reads the lamp's current value from the panel and appends the pair;
    // returning false lets the widget paint as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            int value = -1;
            GetCtrlVal(MainPanel, control, &value);
            log->push_back({control, value});
        }
        return false;
    }

private:
    int control;
    std::vector<std::pair<int, int>> *log;
};

class LampTest : public zk40test::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        MainPanel = LoadPanel(0, "ZK40 Service.uir", MAINPANEL);
        ASSERT_GT(MainPanel, 0);
        DisplayPanel(MainPanel);
        // The panel must be exposed before the filters go on, so that later repaints reach them as
        // paint events.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui_test_panel_widget(MainPanel)));
        for (int control : {MAINPANEL_TXLED, MAINPANEL_RXLED}) {
            QWidget *lamp = ui_test_widget(MainPanel, control);
            ASSERT_NE(lamp, nullptr);
            recorders.push_back(std::make_unique<PaintRecorder>(control, &painted));
            lamp->installEventFilter(recorders.back().get());
        }
        ASSERT_TRUE(serial_init(kPort));
        // Cleared after serial_init, so the log holds only paints caused by the test's own
        // traffic.
        painted.clear();
    }
    void TearDown() override
    {
        DiscardPanel(MainPanel);
        MainPanel = -1;
        SimTest::TearDown();
    }
    int lamp(int control)
    {
        int value = -1;
        GetCtrlVal(MainPanel, control, &value);
        return value;
    }
    std::vector<std::pair<int, int>> painted;
    std::vector<std::unique_ptr<PaintRecorder>> recorders;
};

TEST_F(LampTest, TransmitThenReceiveLampLightAndGoOut)
{
    // By the time serial_cmdout returns, the transmit lamp is already dark; the paints that matter
    // are in the log.
    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_EQ(lamp(MAINPANEL_TXLED), 0);
    EXPECT_NE(serial_getcmd()[0], '\0');
    EXPECT_EQ(lamp(MAINPANEL_RXLED), 0);
    // Delivers any pending paints into the log before it is searched.
    ProcessDrawEvents();

    // Gives the first log index where that lamp was painted with that value, or -1 if it never
    // was.
    auto at = [&](int control, int value) {
        for (size_t i = 0; i < painted.size(); i++)
            if (painted[i] == std::make_pair(control, value))
                return int(i);
        return -1;
    };
    int txLit = at(MAINPANEL_TXLED, 1), rxLit = at(MAINPANEL_RXLED, 1);
    ASSERT_GE(txLit, 0) << "the transmit lamp was never painted lit";
    ASSERT_GE(rxLit, 0) << "the receive lamp was never painted lit";
    EXPECT_LT(txLit, rxLit);
    // Keeps the last dark paint of the transmit lamp at or after its lit paint; for a log of TX 1,
    // TX 0, RX 1, RX 0 the indices are txLit 0, rxLit 2 and txDark 1.
    int txDark = -1;
    for (size_t i = size_t(txLit); i < painted.size(); i++)
        if (painted[i] == std::make_pair(int(MAINPANEL_TXLED), 0))
            txDark = int(i);
    EXPECT_GT(txDark, txLit);
}

TEST_F(LampTest, LampsStayDarkWithoutAPortAndAfterRefusals)
{
    serial_close();
    EXPECT_EQ(serial_cmdout(0, "STA"), SERIAL_NAK);
    EXPECT_STREQ(serial_getcmd(), "");
    ProcessDrawEvents();
    // With no port, any paint that did happen must show a dark lamp.
    for (auto &entry : painted)
        EXPECT_EQ(entry.second, 0);
    EXPECT_EQ(lamp(MAINPANEL_TXLED), 0);
    EXPECT_EQ(lamp(MAINPANEL_RXLED), 0);

    // A refused command puts the lamp out again too.
    ASSERT_TRUE(serial_init(kPort));
    sim->setFault(zk40sim::Fault::Nak);
    EXPECT_EQ(serial_cmdout(0, "STA"), SERIAL_NAK);
    EXPECT_EQ(lamp(MAINPANEL_TXLED), 0);
}

} // namespace
