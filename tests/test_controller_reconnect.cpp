// A lost port waits for its device: the adapter pulled out under a connected
// session, a note in place of the message, and the same device (identity and
// serial number) found again on a port that appears, under the same or
// another COM number. The reconnect writes nothing, logs in only with a
// remembered password, and the charts and a running recording go on. Another
// serial number, Cancel and Disconnect end the wait as a lost port ends a
// connection; the setting turns the wait off. Manual Disconnect and Connect
// to the same device keep the charts too.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "controller/ports.h"
#include "files/settings.h"
#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "files/misc_files.h"
#include "files/misc_record.h"
#include "link/serial.h"
#include "tests/support/fixture.h"
#include "tests/support/panel.h"
#include "tests/support/user.h"
#include "ui/testing.h"

namespace fs = std::filesystem;
using zk40test::PanelTest;

namespace {

std::string translated(int n)
{
    return Translate_Text(n);
}

const char kSerial[] = "ZK40-000123";

class Reconnect : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // COM1 by a name that goes with the adapter, so that a pty number set
        // free by the pulled adapter cannot seem to be the port coming back.
        zk40sim::Options options;
        options.linkPath = env.root + "/adapter1";
        restartSim(options);
        zk40test::mapPort(1, options.linkPath);
        sim->setSerialNumber(kSerial);
    }
    void TearDown() override
    {
        if (Reconnect_Waiting())
            Reconnect_Cancel();
        if (Misc_Recording())
            Record_Stop();
        PanelTest::TearDown();
        other.reset();
    }

    void pollOnce() { CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0); }
    static void click(int control)
    {
        QWidget *button = ui_test_widget(MainPanel, control);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Connected with the poll timer off (the test polls), recording into csv.
    void connectAndRecord()
    {
        connectPanel();
        SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
        connectCommands = sim->commands();
        csv = env.root + "/session" + std::to_string(recordings++) + ".csv";
        ui_test_reset();
        ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, csv.c_str());
        click(MAINPANEL_RECORD);
        ASSERT_TRUE(Misc_Recording());
    }

    // The adapter pulled out: the next poll finds the port gone.
    void pullOut()
    {
        ui_test_reset();
        sim->dropPort();
        pollOnce();
        ASSERT_TRUE(Reconnect_Waiting()) << ui_test_popup_message(0);
    }

    // A device plugged in on COM number, its pty under a name of its own.
    zk40sim::Simulator &plugIn(int number, const std::string &serial, const std::string &identity = "")
    {
        zk40sim::Options options;
        options.linkPath = env.root + "/adapter" + std::to_string(number) + "-" + std::to_string(plugged++);
        other = std::make_unique<zk40sim::Simulator>(options);
        other->setSerialNumber(serial);
        if (!identity.empty())
            other->overrideReply("IDN", identity);
        EXPECT_TRUE(other->start());
        zk40test::mapPort(number, options.linkPath);
        return *other;
    }

    std::vector<std::string> csvLines()
    {
        std::ifstream in(csv, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    static int chartPoints(int panel, int control)
    {
        int n = -1;
        GetStripChartPointCount(panel, control, &n);
        return n;
    }
    static int gapBefore(int panel, int control, int index)
    {
        int gap = -1;
        GetStripChartGap(panel, control, index, &gap);
        return gap;
    }
    // Points of both charts, and whether a gap lies at `at` and nowhere else.
    static void expectOneGapAt(int at)
    {
        for (auto [panel, control] : {std::pair{MainPanel, MAINPANEL_CHART}, std::pair{GraphPanel, GRAPHPANEL_CHART}}) {
            const int n = chartPoints(panel, control);
            ASSERT_GT(n, at);
            for (int k = 1; k < n; k++)
                EXPECT_EQ(gapBefore(panel, control, k), k == at ? 1 : 0) << "point " << k << " of " << n;
        }
    }

    std::unique_ptr<zk40sim::Simulator> other;
    std::vector<std::string> connectCommands;
    std::string csv;
    int plugged = 0;
    int recordings = 0;
};

TEST_F(Reconnect, FoundAgainUnderAnotherNumberWritesNothingAndTheSessionGoesOn)
{
    // Table: a remembered login brings the level back; without one, level 0 is said.
    // Each case another device, so that each starts a chart history of its own.
    struct Case {
        const char *ini;
        const char *serial;
        int level;
        int outcome;
    };
    for (const Case &c : {Case{"1 0 2 00002222\n0\n", "ZK40-000123", 2, 331},
                          Case{"1 0\n0\n", "ZK40-000456", 0, 332}}) {
        SCOPED_TRACE(c.ini);
        env.writeIni(c.ini);
        sim->setSerialNumber(c.serial);
        connectAndRecord();
        pollOnce();
        pollOnce();
        const int before = chartPoints(MainPanel, MAINPANEL_CHART);
        ASSERT_EQ(before, 3) << "the first poll and two more";

        pullOut();
        EXPECT_EQ(ui_test_popup_count(), 0) << "a note, not the message box";
        EXPECT_EQ(attr(MAINPANEL_LOSTNOTE, ATTR_VISIBLE), 1);
        EXPECT_EQ(attr(MAINPANEL_LOSTCANCEL, ATTR_VISIBLE), 1);
        EXPECT_EQ(textVal(MAINPANEL_LOSTNOTE), translated(330) + " " + c.serial);
        EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 0) << "no poll while the device is away";
        EXPECT_EQ(attr(MAINPANEL_WATCH, ATTR_ENABLED), 1);
        EXPECT_FALSE(connected);
        EXPECT_EQ(spwd, 0);
        EXPECT_TRUE(Misc_Recording()) << "the recording waits too";
        EXPECT_EQ(textVal(MAINPANEL_SERIAL), c.serial) << "the device waited for stays in view";

        zk40sim::Simulator &back = plugIn(2, c.serial);
        ASSERT_TRUE(pumpUntil([] { return connected != 0; }, 20000)) << "found again on COM2";
        EXPECT_EQ(intVal(MAINPANEL_COMPORT), 2);
        EXPECT_EQ(port, 2);
        EXPECT_EQ(ui_test_popup_count(), 0) << ui_test_popup_message(0);
        EXPECT_EQ(attr(MAINPANEL_LOSTNOTE, ATTR_VISIBLE), 0);
        EXPECT_EQ(attr(MAINPANEL_LOSTCANCEL, ATTR_VISIBLE), 0);
        EXPECT_EQ(attr(MAINPANEL_WATCH, ATTR_ENABLED), 0);
        EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 1) << "the poll goes on";
        EXPECT_EQ(spwd, c.level);
        EXPECT_EQ(std::string(Status_Field(3)), translated(c.outcome));

        // Nothing but what a connect sends (which writes nothing), the login
        // included only when one is remembered.
        const std::vector<std::string> sent = back.commands();
        const std::set<std::string> connectSet(connectCommands.begin(), connectCommands.end());
        bool login = false;
        for (const std::string &command : sent) {
            EXPECT_TRUE(connectSet.count(command)) << "not sent by a connect: " << command;
            login = login || command.rfind("PWD", 0) == 0;
        }
        EXPECT_EQ(login, c.level > 0);
        EXPECT_EQ(back.accessLevel(), c.level);

        // The charts kept their history, with one gap where the device was away.
        SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
        pollOnce();
        EXPECT_EQ(chartPoints(MainPanel, MAINPANEL_CHART), before + 2);
        expectOneGapAt(before);

        // The same file goes on: a header, a row for each poll (two before the
        // loss, the reconnect's first poll and one more), none for the gap.
        ASSERT_TRUE(Misc_Recording());
        Record_Stop();
        EXPECT_EQ(csvLines().size(), 1u + 2u + 2u);

        disconnectPanel();
        zk40sim::Options options;
        options.linkPath = env.root + "/adapter1";
        restartSim(options);
        zk40test::mapPort(1, options.linkPath);
        other.reset();
        zk40test::mapPort(2, env.root + "/no-such-tty2");
        Ports_Fill();   // as the list does when it opens
    }
}

TEST_F(Reconnect, TheSameNumberComesBackAndAPortThatIsSomethingElseIsPassedOver)
{
    connectAndRecord();
    pullOut();
    // A port that answers no identity, then one with garbage: passed over.
    zk40sim::Simulator &mute = plugIn(3, kSerial);
    mute.setFault(zk40sim::Fault::Silent);
    ASSERT_TRUE(pumpUntil([&] { return mute.frames().size() >= 1; }, 20000));
    zk40sim::Simulator &garbage = plugIn(4, kSerial, "HELLO");
    ASSERT_TRUE(pumpUntil([&] { return garbage.commands().size() >= 1; }, 20000));
    // Then the device back on COM1, its serial number refused once: asked again.
    std::unique_ptr<zk40sim::Simulator> noise = std::move(other);
    zk40sim::Options options;
    options.linkPath = env.root + "/adapter1";
    sim = std::make_unique<zk40sim::Simulator>(options);
    sim->setSerialNumber(kSerial);
    sim->refuseCommand("SNR", 3);
    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(pumpUntil([] { return connected != 0; }, 20000));
    EXPECT_EQ(intVal(MAINPANEL_COMPORT), 1);
    EXPECT_EQ(ui_test_popup_count(), 0) << ui_test_popup_message(0);
    EXPECT_EQ(garbage.commands(), std::vector<std::string>{"IDN"}) << "no ZK40: asked nothing more";
    int serialReads = 0;
    for (const std::string &c : sim->commands())
        serialReads += c == "SNR";
    EXPECT_GE(serialReads, 2) << "a serial number that did not come is asked again";
    EXPECT_TRUE(Misc_Recording());
    EXPECT_FALSE(Reconnect_Waiting());
}

TEST_F(Reconnect, AnotherSerialNumberEndsTheWaitWithAMessage)
{
    connectAndRecord();
    pullOut();
    zk40sim::Simulator &stranger = plugIn(2, "ZK40-999999");
    ui_test_queue_popup_reply(1);
    ASSERT_TRUE(pumpUntil([] { return !Reconnect_Waiting(); }, 20000));
    EXPECT_FALSE(connected);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(std::string(ui_test_popup_title(0)), translated(32));
    const std::string message = ui_test_popup_message(0);
    EXPECT_EQ(message, "COM2 (" + env.root + "/adapter2-0): " + translated(333) + ": SN ZK40-999999 (" +
                           translated(334) + " SN " + kSerial + ")");
    EXPECT_EQ(stranger.commands(), (std::vector<std::string>{"IDN", "SNR"})) << "nothing written, no login";
    EXPECT_FALSE(Misc_Recording()) << "ended as a lost port ends a connection";
    EXPECT_EQ(textVal(MAINPANEL_SERIAL), "");
    EXPECT_EQ(attr(MAINPANEL_LOSTNOTE, ATTR_VISIBLE), 0);
    EXPECT_EQ(attr(MAINPANEL_WATCH, ATTR_ENABLED), 0);
    char label[64] = "";
    GetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT, label, sizeof label);
    EXPECT_EQ(std::string(label), translated(23));
}

TEST_F(Reconnect, CancelOrDisconnectEndsTheWait)
{
    for (int button : {MAINPANEL_LOSTCANCEL, MAINPANEL_CONNECT}) {
        SCOPED_TRACE(button);
        connectAndRecord();
        pullOut();
        char label[64] = "";
        GetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT, label, sizeof label);
        EXPECT_EQ(std::string(label), translated(24)) << "Disconnect while waiting";
        click(button);
        EXPECT_FALSE(Reconnect_Waiting());
        EXPECT_FALSE(connected);
        EXPECT_EQ(ui_test_popup_count(), 0) << "the user's choice: no message";
        EXPECT_FALSE(Misc_Recording());
        EXPECT_EQ(attr(MAINPANEL_LOSTNOTE, ATTR_VISIBLE), 0);
        EXPECT_EQ(attr(MAINPANEL_LOSTCANCEL, ATTR_VISIBLE), 0);
        EXPECT_EQ(attr(MAINPANEL_WATCH, ATTR_ENABLED), 0) << "no port is asked any more";
        EXPECT_EQ(textVal(MAINPANEL_SERIAL), "");
        EXPECT_EQ(std::string(Status_Field(3)), translated(335));
        GetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT, label, sizeof label);
        EXPECT_EQ(std::string(label), translated(23));

        zk40sim::Options options;
        options.linkPath = env.root + "/adapter1";
        restartSim(options);
        zk40test::mapPort(1, options.linkPath);
        sim->setSerialNumber(kSerial);
    }
}

// The setting: a third line of 0 turns the wait off, and the lost port ends
// the connection with the message as without the wait; the default file keeps
// its two lines.
TEST_F(Reconnect, TheSettingTurnsTheWaitOff)
{
    env.writeIni("1 0\n1\n0");
    Settings_Load();
    EXPECT_EQ(waitfordevice, 0);
    connectAndRecord();
    ui_test_reset();
    ui_test_queue_popup_reply(1);
    sim->dropPort();
    pollOnce();
    EXPECT_FALSE(Reconnect_Waiting());
    EXPECT_FALSE(connected);
    EXPECT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(std::string(ui_test_popup_title(0)), translated(32));
    EXPECT_EQ(attr(MAINPANEL_LOSTNOTE, ATTR_VISIBLE), 0);
    EXPECT_FALSE(Misc_Recording());

    auto saved = [&] {
        std::ifstream in(env.iniPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    ASSERT_EQ(Settings_Save(), 1);
    EXPECT_EQ(saved().substr(saved().find('\n')), "\n1\n0");
    waitfordevice = 1;
    ASSERT_EQ(Settings_Save(), 1);
    EXPECT_EQ(saved().substr(saved().find('\n')), "\n1") << "the default: two lines as before";
    Settings_Load();
    EXPECT_EQ(waitfordevice, 1);
}

// The line goes while the event log's window is open (its dialog loop lets
// the poll run), and the device comes back before it is closed: found again
// with the window open, nothing written, no message, and the window closes
// as usual on the device found again.
TEST_F(Reconnect, FoundAgainWhileADialogIsOpen)
{
    sim->clearLog();
    connectAndRecord();
    SetCtrlAttribute(MainPanel, MAINPANEL_LOG, ATTR_DIMMED, 0);
    auto logPanel = [] {
        for (int h = 1; h < 100000; h++) {
            if (h == MainPanel || h == GraphPanel || h == TransPanel)
                continue;
            QWidget *w = ui_test_panel_widget(h);
            if (w && w->isVisible() && ui_test_widget(h, LOGPANEL_CLOSE))
                return h;
        }
        return 0;
    };
    bool waited = false, found = false;
    std::vector<std::string> sent;
    zk40test::User user(logPanel, {[&](int) {
                                       ui_test_reset();
                                       sim->dropPort();
                                       pollOnce();
                                       waited = Reconnect_Waiting() != 0;
                                   },
                                   [&](int) {
                                       zk40sim::Simulator &back = plugIn(2, kSerial);
                                       found = pumpUntil([] { return connected != 0; }, 20000);
                                       sent = back.commands();
                                   },
                                   [](int panel) {
                                       QWidget *close = ui_test_widget(panel, LOGPANEL_CLOSE);
                                       QTest::mouseClick(close, Qt::LeftButton);
                                   }});
    click(MAINPANEL_LOG);
    ASSERT_EQ(user.done(), user.total()) << "the steps ran with the window open";
    EXPECT_TRUE(waited) << "the lost port seen with the window open";
    EXPECT_TRUE(found) << "found again with the window open";
    EXPECT_EQ(logPanel(), 0) << "the window closed";
    EXPECT_TRUE(connected);
    EXPECT_FALSE(Reconnect_Waiting());
    EXPECT_EQ(port, 2);
    EXPECT_EQ(ui_test_popup_count(), 0) << ui_test_popup_message(0);
    for (const std::string &command : sent)
        EXPECT_TRUE(Trans_IsQuery(command.c_str())) << "written on the way: " << command;
    EXPECT_TRUE(Misc_Recording());
}

// Disconnect and Connect again: the same device keeps its chart history after
// a gap, another device starts a new one.
TEST_F(Reconnect, ChartsKeptForTheSameSerialNumberOnly)
{
    connectPanel();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    pollOnce();
    ASSERT_EQ(chartPoints(MainPanel, MAINPANEL_CHART), 2);
    disconnectPanel();
    connectPanel();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    EXPECT_EQ(chartPoints(MainPanel, MAINPANEL_CHART), 3) << "the same device: history kept";
    expectOneGapAt(2);

    disconnectPanel();
    sim->setSerialNumber("ZK40-000777");
    connectPanel();
    EXPECT_EQ(chartPoints(MainPanel, MAINPANEL_CHART), 1) << "another device: a new history";
    EXPECT_EQ(chartPoints(GraphPanel, GRAPHPANEL_CHART), 1);
}

} // namespace
