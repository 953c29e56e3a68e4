// Connect and disconnect on the real main panel against the simulator: the
// frames on the wire, the identity checks, the remembered login, the
// parameters and ranges, the connected layout and the address search.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/globals.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "link/serial.h"
#include "base/texts.h"
#include "tests/support/fixture.h"
#include "tests/support/panel.h"
#include "ui/testing.h"

using zk40test::PanelTest;

namespace {

class Connect : public PanelTest {};

int countOf(const std::vector<std::string> &list, const std::string &prefix)
{
    int n = 0;
    for (const std::string &s : list)
        n += s.compare(0, prefix.size(), prefix) == 0;
    return n;
}

TEST_F(Connect, ReadsTheDeviceInOrderAndShowsItConnected)
{
    sim->setIdentity("ZK40 LD-3TEC");
    sim->setSerialNumber("SN-4711");
    sim->setDescription("Bench 3");
    connectPanel();

    // The connect's frames in the order the steps give them, then the first poll.
    std::vector<std::string> cmds = commands();
    const std::vector<std::string> head = {
        "IDN", "VER", "BCK", "SCL", "SNR", "DSR", "LIB 1", "LIB 0", "POT 1",
        "SNS 0", "TMP 0 0", "TMP 0 1", "SNS 1", "TMP 1 0", "TMP 1 1", "SNS 2", "TMP 2 0", "TMP 2 1",
        "STA", "ERR", "VAL 0", "VAL 3", "VAL 5", "LOG", "BCK", "SCL", "PRF", "PID 0 0",
    };
    ASSERT_GE(cmds.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(cmds.begin(), cmds.begin() + long(head.size())), head);
    EXPECT_EQ(countOf(cmds, "PID "), 45);   // the first poll reads every item

    EXPECT_EQ(textVal(MAINPANEL_DEVICEID), "ZK40 LD-3TEC");
    EXPECT_EQ(textVal(MAINPANEL_SERIAL), "SN-4711");
    EXPECT_EQ(textVal(MAINPANEL_NEWSERIAL), "SN-4711");
    EXPECT_EQ(textVal(MAINPANEL_DESC), "Bench 3");
    EXPECT_EQ(attr(MAINPANEL_CONNECT, ATTR_CMD_BUTTON_COLOR), 0x008000);
    EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 1);
    EXPECT_EQ(portopen, 1);
    EXPECT_EQ(haslcd, 1);
    EXPECT_EQ(notfirst, 9);
    EXPECT_EQ(ui_test_popup_count(), 0);

    // Legends of the two words as literals; both charts with six traces, cleared,
    // and the first poll's point on them.
    char tip[200] = "";
    GetCtrlAttribute(MainPanel, MAINPANEL_STATUS, ATTR_TOOLTIP_TEXT, tip, sizeof tip);
    EXPECT_STREQ(tip, "| - | - | ENAB | ERR2 | ERR1 | ONOFF | LAS | LBO |");
    GetCtrlAttribute(MainPanel, MAINPANEL_ERROR, ATTR_TOOLTIP_TEXT, tip, sizeof tip);
    EXPECT_STREQ(tip, "| - | - | - | - | - | POW | TLAS | TLBO |");
    for (int chart : {MAINPANEL_CHART, GRAPHPANEL_CHART}) {
        int panel = chart == MAINPANEL_CHART ? MainPanel : GraphPanel;
        int traces = 0;
        GetCtrlAttribute(panel, chart, ATTR_NUM_TRACES, &traces);
        EXPECT_EQ(traces, 6);
        EXPECT_EQ(ui_test_chart_points(panel, chart), 1);
    }
    for (int mark : {GRAPHPANEL_TEC23MARK1, GRAPHPANEL_TEC23MARK2, GRAPHPANEL_TEC23MARK3, GRAPHPANEL_TEC23MARK4}) {
        int visible = 0;
        GetCtrlAttribute(GraphPanel, mark, ATTR_VISIBLE, &visible);
        EXPECT_EQ(visible, 1) << mark;
    }
}

std::string popupMessage(int index)
{
    const char *m = ui_test_popup_message(index);
    return m ? m : "";
}

// A connect that fails: one error popup with the code's text, nothing connected,
// the device controls dimmed and the poll timer off.
struct FailedConnect {
    const char *name;
    const char *command;   // reply replaced for this command
    const char *reply;
    int text;              // translated text expected in the popup
};

class ConnectFails : public PanelTest, public ::testing::WithParamInterface<FailedConnect> {};

TEST_P(ConnectFails, ReportsOnceAndStaysDisconnected)
{
    const FailedConnect &c = GetParam();
    startPanels();
    sim->overrideReply(c.command, c.reply);
    char expected[300];
    snprintf(expected, sizeof expected, "%s", Translate_Text(c.text));
    EXPECT_FALSE(clickConnect());
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupMessage(0), expected);
    EXPECT_EQ(attr(MAINPANEL_DEVICEID, ATTR_DIMMED), 1);
    EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 0);
    EXPECT_EQ(attr(MAINPANEL_CONNECT, ATTR_CMD_BUTTON_COLOR), 0x800000);
    EXPECT_EQ(countOf(commands(), "STA"), 0);
}

INSTANTIATE_TEST_SUITE_P(Identity, ConnectFails,
                         ::testing::Values(FailedConnect{"EmptyIdentity", "IDN", "", 16},
                                           FailedConnect{"NotAZK40", "IDN", "LD-3TEC driver", 15},
                                           FailedConnect{"CaseMatters", "IDN", "zk40 driver", 15},
                                           FailedConnect{"EmptyVersion", "VER", "", 16}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Connect, IdentityWithTheMarkAfterOtherTextIsAccepted)
{
    sim->setIdentity("Laser driver ZK40-B");
    connectPanel();
    EXPECT_EQ(textVal(MAINPANEL_DEVICEID), "Laser driver ZK40-B");
}

// The maximum current comes from the potentiometer: P * 50 / 255 + 0.05.
TEST_F(Connect, MaximumCurrentFromThePotentiometerBoundsBothBiasControls)
{
    const struct { int pot; double imax; double shown; } cases[] = {
        {255, 50.05, 50.05},   // shown as the device holds it, though typing stops at 50
        {0, 0.05, 0.05},
        {102, 102 * 50.0 / 255 + 0.05, 102 * 50.0 / 255 + 0.05},
    };
    startPanels();
    for (const auto &c : cases) {
        sim->setPotentiometer(1, c.pot);
        sim->setBias(0, 0.0);
        sim->setBias(1, 0.0);
        ASSERT_TRUE(clickConnect()) << c.pot;
        double max = 0;
        GetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_MAX_VALUE, &max);
        EXPECT_NEAR(max, c.imax, 1e-9) << c.pot;
        GetCtrlAttribute(MainPanel, MAINPANEL_IBIASSET, ATTR_MAX_VALUE, &max);
        EXPECT_NEAR(max, c.imax, 1e-9) << c.pot;
        GetCtrlAttribute(MainPanel, MAINPANEL_IMAX, ATTR_MAX_VALUE, &max);
        EXPECT_EQ(max, 50.0);
        EXPECT_NEAR(doubleVal(MAINPANEL_IMAX), c.shown, 1e-9) << c.pot;
        EXPECT_EQ(attr(MAINPANEL_IMAX, ATTR_OUT_OF_RANGE), 0) << "within the range as far as it shows";
        disconnectPanel();
    }
}

TEST_F(Connect, BiasShownUnderTheNewMaximumAfterASmallerOne)
{
    startPanels();
    sim->setPotentiometer(1, 0);
    ASSERT_TRUE(clickConnect());
    disconnectPanel();
    sim->setPotentiometer(1, 204);
    sim->setBias(0, 21.5);
    sim->setBias(1, 22.5);
    ASSERT_TRUE(clickConnect());
    EXPECT_DOUBLE_EQ(doubleVal(MAINPANEL_IBIAS), 21.5);
    EXPECT_DOUBLE_EQ(doubleVal(MAINPANEL_IBIASSET), 22.5);
}

TEST_F(Connect, LimitsSensorsAndTheRangeOfGridItemZero)
{
    connectPanel();
    for (int c = 0; c < 3; c++) {
        EXPECT_DOUBLE_EQ(doubleVal(TMPS[2 * c]), sim->tempLimit(c, 0));
        EXPECT_DOUBLE_EQ(doubleVal(TMPS[2 * c + 1]), sim->tempLimit(c, 1));
        EXPECT_EQ(intVal(SNSS[c]), sim->sensorType(c));
        double lo = 0, hi = 0;
        GetCtrlAttribute(MainPanel, PIDS[c][0], ATTR_MIN_VALUE, &lo);
        GetCtrlAttribute(MainPanel, PIDS[c][0], ATTR_MAX_VALUE, &hi);
        EXPECT_DOUBLE_EQ(lo, sim->tempLimit(c, 0));
        EXPECT_DOUBLE_EQ(hi, sim->tempLimit(c, 1));
    }
}

// The remembered login of the settings file's first line.
struct Remembered {
    const char *name;
    const char *line;
    const char *login;   // the PWD frame sent, or "" for none
    int level;           // access level afterwards
};

class RememberedLogin : public PanelTest, public ::testing::WithParamInterface<Remembered> {};

TEST_P(RememberedLogin, IsPresentedCappedAtLevelTwo)
{
    const Remembered &r = GetParam();
    unsetenv("ZK40_MASTER_CODE");
    env.writeIni(std::string(r.line) + "\n0");
    connectPanel();
    int logins = 0;
    std::string sent;
    for (const std::string &c : commands())
        if (c.compare(0, 3, "PWD") == 0) {
            logins++;
            sent = c;
        }
    if (*r.login) {
        EXPECT_EQ(logins, 1);
        EXPECT_EQ(sent, r.login);
    } else {
        EXPECT_EQ(logins, 0);
    }
    EXPECT_EQ(spwd, r.level);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RememberedLogin,
    ::testing::Values(Remembered{"LevelThreeAccepted", "1 0 3 00002222", "PWD0200002222", 2},
                      Remembered{"Refused", "1 0 2 0000BEEF", "PWD020000BEEF", 0},
                      Remembered{"MasterCode", "1 0 4 7C2E9A41", "PWD027C2E9A41", 4},
                      Remembered{"LevelOne", "1 0 1 00001111", "PWD0100001111", 1},
                      Remembered{"ThreeFields", "1 0 2", "", 0},
                      Remembered{"LevelOutOfRange", "1 0 9 00002222", "PWD0000002222", 0},
                      Remembered{"NegativeLevel", "1 0 -3 00002222", "PWD0000002222", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Connect, RememberedAddressReplacesAdrButNotTheLink)
{
    zk40sim::Options o;
    o.address = 5;
    restartSim(o);
    env.writeIni("1 3\n0");
    connectPanel(5);
    EXPECT_EQ(intVal(MAINPANEL_ADDRESS), 5);
    EXPECT_EQ(adr, 3);
    EXPECT_EQ(ladr, 5);
    EXPECT_EQ(sim->frames().front(), "#05IDN63");   // the connect's queries carry the prefix
    EXPECT_EQ(countOf(commands(), "STA"), 1);       // the poll's own go without it
}

TEST_F(Connect, AFailedConnectKeepsTheRememberedLogin)
{
    env.writeIni("1 0 2 00002222\n0");
    startPanels();
    ASSERT_EQ(pwdr, 1);
    sim->setFault(zk40sim::Fault::Silent);
    EXPECT_FALSE(clickConnect());
    EXPECT_EQ(pwdr, 1);
    EXPECT_EQ(pwd, 0x2222u);
}

// A device that stops answering half-way: the connect gives up within the read
// that drew nothing (a channel's three queries at most), instead of waiting out
// every remaining read.
TEST_F(Connect, DeviceFallingSilentDuringTheConnectIsNotConnected)
{
    const int answered[] = {3, 6, 9, 14};   // after BCK, DSR, LIB 0, the channel reads
    startPanels();
    for (int frames : answered) {
        sim->wakeUp();
        sim->clearFrames();
        sim->fallSilentAfter(frames, 0);
        ui_test_reset();
        EXPECT_FALSE(clickConnect()) << frames;
        // Each unanswered query goes out three times, then the connect ends.
        // The simulator may take the last unanswered try a little later.
        (void)QTest::qWaitFor([&] {
            const size_t n = sim->frames().size();
            return n >= size_t(frames) + 3 && (n - size_t(frames)) % 3 == 0;
        }, 30000);
        const size_t unanswered = sim->frames().size() - size_t(frames);
        EXPECT_GE(unanswered, 3u) << frames;
        EXPECT_LE(unanswered, 9u) << frames;
        EXPECT_EQ(unanswered % 3, 0u) << frames;
        ASSERT_EQ(ui_test_popup_count(), 1) << frames;
        EXPECT_EQ(popupMessage(0), Translate_Text(16)) << frames;
        EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 0);
    }
}

TEST_F(Connect, DisconnectLogsOutAndConnectAgainReadsEverythingAgain)
{
    connectPanel();
    int left = attr(PIDS[1][0], ATTR_LEFT);
    sim->clearFrames();
    disconnectPanel();
    EXPECT_EQ(commands(), std::vector<std::string>{"PWD0100000000"});
    for (int control : {MAINPANEL_DEVICEID, MAINPANEL_VERSION, MAINPANEL_SERIAL, MAINPANEL_NEWSERIAL,
                        MAINPANEL_DESC})
        EXPECT_EQ(textVal(control), "") << control;
    EXPECT_EQ(attr(MAINPANEL_CONNECT, ATTR_CMD_BUTTON_COLOR), 0x800000);
    char label[100] = "";
    GetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT, label, sizeof label);
    EXPECT_STREQ(label, Translate_Text(23));
    EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 0);
    EXPECT_EQ(spwd, 0);
    EXPECT_EQ(notfirst, 0);
    EXPECT_EQ(portopen, 0);

    sim->clearFrames();
    ASSERT_TRUE(clickConnect());
    EXPECT_EQ(countOf(commands(), "PID "), 45);
    EXPECT_EQ(attr(PIDS[1][0], ATTR_LEFT), left);
    GetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT, label, sizeof label);
    EXPECT_STREQ(label, Translate_Text(24));
}

TEST_F(Connect, AFailedDescriptionReadKeepsTheFieldAndNeverShowsTheSerialNumber)
{
    startPanels();
    SetCtrlVal(MainPanel, MAINPANEL_DESC, "as it was");
    sim->setSerialNumber("SN-0001");
    sim->overrideReply("DSR", "ERR: 4");
    ui_test_queue_popup_reply(1);
    ASSERT_TRUE(clickConnect());
    EXPECT_EQ(textVal(MAINPANEL_SERIAL), "SN-0001");
    EXPECT_EQ(textVal(MAINPANEL_DESC), "as it was");
}

TEST_F(Connect, TheWholeSerialNumberReachesTheNewSerialField)
{
    const std::string serial51 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789-abcdefghijklm";
    ASSERT_EQ(serial51.size(), 51u);
    sim->setSerialNumber(serial51);
    connectPanel();
    EXPECT_EQ(textVal(MAINPANEL_SERIAL), serial51);
    EXPECT_EQ(textVal(MAINPANEL_NEWSERIAL), serial51);
}

// Device texts are bytes: shown one character per byte and read back the same.
TEST_F(Connect, DeviceTextsKeepTheirBytes)
{
    sim->setIdentity("ZK40 Ger\xE4t \xB5" "A");
    sim->setDescription("Pr\xFC" "fplatz");
    connectPanel();
    EXPECT_EQ(textVal(MAINPANEL_DEVICEID), "ZK40 Ger\xE4t \xB5" "A");
    EXPECT_EQ(textVal(MAINPANEL_DESC), "Pr\xFC" "fplatz");
    auto *edit = qobject_cast<QLineEdit *>(ui_test_widget(MainPanel, MAINPANEL_DESC));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QString::fromUtf8("Prüfplatz"));
}

// ---- address search ------------------------------------------------------------------

TEST_F(Connect, SearchStopsAtTheFirstAnsweringAddress)
{
    zk40sim::Options o;
    o.address = 7;
    o.answerUnaddressed = false;   // answers only its own prefix
    restartSim(o);
    startPanels();
    const long opens = serial_opens();
    ASSERT_TRUE(clickConnect(-1));
    EXPECT_EQ(serial_opens() - opens, 1) << "the search's port is the connection's";
    EXPECT_EQ(intVal(MAINPANEL_ADDRESS), 7);
    std::vector<std::string> frames = sim->frames();
    const std::vector<double> starts = sim->frameStarts();
    std::string seen;   // each frame with its start in ms after the first
    for (size_t k = 0; k < frames.size() && k < starts.size(); k++)
        seen += frames[k] + "@" + std::to_string(int((starts[k] - starts[0]) * 1000)) + " ";
    long framed = 0;
    for (const std::string &f : frames)
        framed += long(f.size()) + 1;
    seen += "| bytes taken " + std::to_string(sim->bytesReceived()) + ", in frames " + std::to_string(framed);
    ASSERT_GE(frames.size(), 8u * 3) << seen;
    EXPECT_EQ(frames[0], "IDNDB") << seen;   // address 0 goes without a prefix
    EXPECT_EQ(frames[3], "#01IDN5F") << seen;
    for (int a = 0; a < 7; a++)   // three tries at each silent address
        for (int t = 0; t < 3; t++)
            EXPECT_EQ(frames[size_t(a) * 3 + t], zk40sim::frame(a, "IDN").substr(0, zk40sim::frame(a, "IDN").size() - 1))
                << seen;
    EXPECT_EQ(frames[21], "#07IDN65") << seen;
    EXPECT_EQ(frames[22], "#07IDN65") << seen;   // the search's confirmation
    EXPECT_EQ(frames[23], "#07IDN65") << seen;   // the connect's own identity query
    // The address being tried and the time left.
    const std::string progress = ui_test_progress_text();
    EXPECT_NE(progress.find(" 7 / 255 \u2013 " + std::string(Translate_Text(180)) + " "), std::string::npos) << progress;
    EXPECT_EQ(progress.back(), 's') << progress;
    // 248 addresses still to go at 0.15 s or more each.
    const int left = std::atoi(progress.c_str() + progress.rfind(' ', progress.size() - 3) + 1);
    EXPECT_GE(left, 37) << progress;
    EXPECT_LT(left, 2000) << progress;
    EXPECT_EQ(ui_test_popup_count(), 0);
}

// A slow device, whose answer comes after the short tries at its own address,
// is connected at its own address, and the address field shows it.
TEST_F(Connect, SearchConnectsASlowDeviceAtItsOwnAddress)
{
    startPanels();
    const struct {
        int address, ackDelayMs;
    } cases[] = {{0, 240}, {7, 160}, {200, 60}};   // zk40-ctl and the search itself take the rest
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "device at " << c.address << ", acknowledging after " << c.ackDelayMs << " ms");
        zk40sim::Options o;
        o.address = c.address;
        o.answerUnaddressed = c.address == 0;
        o.ackDelayMs = c.ackDelayMs;
        restartSim(o);
        ui_test_reset();
        ASSERT_TRUE(clickConnect(-1));
        EXPECT_EQ(intVal(MAINPANEL_ADDRESS), c.address);
        EXPECT_EQ(ladr, c.address);
        EXPECT_EQ(ui_test_popup_count(), 0);
        EXPECT_EQ(textVal(MAINPANEL_DEVICEID), sim->identity());
        disconnectPanel();
    }
}

TEST_F(Connect, CancelledSearchConnectsNothing)
{
    sim->setFault(zk40sim::Fault::Silent);
    startPanels();
    ui_test_cancel_progress_at(3);   // while address 2 is next
    EXPECT_FALSE(clickConnect(-1));
    EXPECT_EQ(intVal(MAINPANEL_ADDRESS), -1);
    EXPECT_EQ(ui_test_progress_updates(), 3);
    // The simulator takes the last frame in its own time on a busy machine.
    (void)QTest::qWaitFor([&] { return sim->frames().size() >= 6; }, 30000);
    ASSERT_EQ(sim->frames().size(), 6u);   // addresses 0 and 1, three tries each
    // Each try at an address follows the one before it after a read of 0.05 s.
    // A busy machine stretches some of these four gaps, hardly all of them, and
    // the simulator's own delay in taking a frame shortens hardly all of them.
    const std::vector<double> starts = sim->frameStarts();
    double shortest = 1e9, longest = 0;
    for (size_t k : {1, 2, 4, 5}) {
        shortest = std::min(shortest, starts[k] - starts[k - 1]);
        longest = std::max(longest, starts[k] - starts[k - 1]);
    }
    EXPECT_LT(shortest, 0.090);
    EXPECT_GE(longest, 0.045);
    EXPECT_EQ(ui_test_popup_count(), 0);   // a cancel is no error
}

// Before its first address the search window says what the line needs for
// all 256, in whole seconds: 41.995 s shows as 42 s.
TEST_F(Connect, SearchWindowShowsTheTimeLeftRounded)
{
    sim->setFault(zk40sim::Fault::Silent);
    startPanels();
    ui_test_cancel_progress_at(1);
    EXPECT_FALSE(clickConnect(-1));
    ASSERT_EQ(ui_test_progress_updates(), 1);
    char label[TEXT_SIZE] = "";
    GetCtrlAttribute(MainPanel, MAINPANEL_ADDRESS, ATTR_LABEL_TEXT, label, sizeof label);
    EXPECT_EQ(std::string(ui_test_progress_text()),
              std::string(label) + " 0 / 255 \u2013 " + Translate_Text(180) + " 42 s");
}

// A port that cannot be opened ends the search before its first address,
// with the port's error.
TEST_F(Connect, SearchOnAPortThatDoesNotOpen)
{
    startPanels();
    sim.reset();
    zk40test::mapPort(1, env.root + "/gone");
    EXPECT_FALSE(clickConnect(-1));
    EXPECT_EQ(ui_test_progress_updates(), 0);
    EXPECT_EQ(intVal(MAINPANEL_ADDRESS), -1);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(std::string(ui_test_popup_message(0)).rfind(Translate_Text(14), 0), 0u) << ui_test_popup_message(0);
}

// Whatever the device sends is shown, skipped or refused; nothing overruns.
TEST_F(Connect, HostileIdentityAndTexts)
{
    startPanels();
    sim->setIdentity("ZK40" + std::string(196, 'X'));   // beyond what a reply frame holds
    EXPECT_FALSE(clickConnect());
    EXPECT_EQ(popupMessage(0), Translate_Text(16));

    ui_test_reset();
    sim->setIdentity("ZK40 " + std::string(80, 'I'));
    sim->setSerialNumber(std::string(90, 'S'));   // more than the 51 kept
    sim->overrideRawReply("DSR", std::string("\x01\x7F\xFF garbage\r"));
    SetCtrlVal(MainPanel, MAINPANEL_DESC, "kept");
    ASSERT_TRUE(clickConnect());
    EXPECT_EQ(textVal(MAINPANEL_DEVICEID), "ZK40 " + std::string(80, 'I'));
    EXPECT_EQ(textVal(MAINPANEL_SERIAL), std::string(51, 'S'));
    EXPECT_EQ(textVal(MAINPANEL_DESC), "kept");
}

} // namespace
