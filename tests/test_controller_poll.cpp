// The status poll on the real main panel against the simulator: lamps, words,
// live values, log count, display settings, the grid and both charts; the
// guard that keeps polls out of other operations; the silent device; the
// working-bias field.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "files/misc_record.h"
#include "link/serial.h"
#include "tests/support/panel.h"
#include "ui/testing.h"

using zk40test::PanelTest;

namespace {

int countOf(const std::vector<std::string> &list, const std::string &prefix)
{
    int n = 0;
    for (const std::string &s : list)
        n += s.compare(0, prefix.size(), prefix) == 0;
    return n;
}

class Poll : public PanelTest {
protected:
    // One poll, delivered as the timer would.
    void pollOnce() { CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0); }
    int lamp(int bit) { return intVal(LEDS[bit]); }
};

TEST_F(Poll, StatusWordLightsItsLamps)
{
    const struct { const char *reply; int lamps[5]; int shown; } cases[] = {
        {"25", {1, 0, 1, 0, 0}, 0x25},   // bits 0, 2 and 5; bit 5 has no lamp
        {"1F", {1, 1, 1, 1, 1}, 0x1F},
        {"0", {0, 0, 0, 0, 0}, 0},
        {"a", {0, 1, 0, 1, 0}, 10},
    };
    connectPanel();
    for (const auto &c : cases) {
        sim->overrideReply("STA", c.reply, 1);
        pollOnce();
        for (int b = 0; b < 5; b++)
            EXPECT_EQ(lamp(b), c.lamps[b]) << c.reply << " bit " << b;
        EXPECT_EQ(intVal(MAINPANEL_STATUS), c.shown) << c.reply;
    }
}

// Replies that are no number of the kind asked for change nothing.
TEST_F(Poll, UnreadableRepliesAreSkipped)
{
    connectPanel();
    sim->overrideReply("STA", "25", 1);
    sim->overrideReply("VAL 0", "12.5", 1);
    pollOnce();
    ASSERT_EQ(intVal(MAINPANEL_STATUS), 0x25);
    // Each reply is unreadable as the status word (hex) or as a live value
    // and grid item (decimal), or as both.
    const struct { const char *reply; bool badHex, badDouble; } bad[] = {
        {"ERR: 3", true, true},   {"", true, true},         {"nan", true, true},
        {"inf", true, true},      {"-inf", true, true},     {"12 xyz", true, true},
        {"x", true, true},        {"1.5.2", true, true},    {"1e999", false, true},
        {"FFFFFFFFFFFF", true, false}, {"-5", true, false},
        {"1234567890123456789012345678901234567890123", true, true},
    };
    for (const auto &b : bad) {
        sim->overrideReply("STA", b.badHex ? b.reply : "25", 1);
        sim->overrideReply("VAL 0", b.badDouble ? b.reply : "12.5", 1);
        sim->overrideReply("PID 0 13", b.badDouble ? b.reply : "0", 1);
        pollOnce();
        EXPECT_EQ(intVal(MAINPANEL_STATUS), 0x25) << b.reply;
        EXPECT_EQ(lamp(0), 1) << b.reply;
        EXPECT_EQ(lamp(3), 0) << b.reply;   // the "E" of an error text is no status
        EXPECT_DOUBLE_EQ(doubleVal(MAINPANEL_VAL0), 12.5) << b.reply;
        EXPECT_EQ(ui_test_chart_last(MainPanel, MAINPANEL_CHART, 0), 0.0) << b.reply;
    }
}

// A live value that the device did not give in a poll shows "?", not the
// number of the poll before; the others show theirs; the next reply shows its number.
TEST_F(Poll, LiveValueNotGivenShowsUnknown)
{
    const struct {
        const char *query;
        int control;
    } values[] = {{"VAL 0", MAINPANEL_VAL0}, {"VAL 3", MAINPANEL_VAL3}, {"VAL 5", MAINPANEL_VAL5}};
    connectPanel();
    auto shown = [](int control) {
        QLineEdit *edit = ui_test_widget(MainPanel, control)->findChild<QLineEdit *>();
        return edit ? edit->text().toStdString() : std::string("(no field)");
    };
    for (const auto &missing : values) {
        SCOPED_TRACE(missing.query);
        for (const auto &v : values)
            sim->overrideReply(v.query, "12.5", 1);
        pollOnce();
        for (const auto &v : values)
            ASSERT_NE(shown(v.control), "?");
        for (const char *reply : {"ERR: 4", ""}) {
            SCOPED_TRACE(reply);
            for (const auto &v : values)
                sim->overrideReply(v.query, v.control == missing.control ? reply : "2.5", 1);
            pollOnce();
            for (const auto &v : values) {
                EXPECT_EQ(attr(v.control, ATTR_VALUE_UNKNOWN), v.control == missing.control) << v.query;
                if (v.control == missing.control)
                    EXPECT_EQ(shown(v.control), "?");
                else
                    EXPECT_EQ(shown(v.control).substr(0, 1), "2") << "this poll's 2.5, not 12.5: " << shown(v.control);
            }
        }
        sim->overrideReply(missing.query, "7.5", 1);
        pollOnce();
        EXPECT_EQ(attr(missing.control, ATTR_VALUE_UNKNOWN), 0);
        EXPECT_NE(shown(missing.control), "?");
    }
}

TEST_F(Poll, LiveValuesErrorWordAndCounter)
{
    connectPanel();
    sim->overrideReply("VAL 0", "24.52", 1);
    sim->overrideReply("VAL 3", "10.0", 1);
    sim->overrideReply("VAL 5", "-3.5", 1);
    sim->overrideReply("ERR", "07", 1);
    sim->overrideReply("PRF", "1843", 1);
    pollOnce();
    EXPECT_DOUBLE_EQ(doubleVal(MAINPANEL_VAL0), 24.52);
    EXPECT_NEAR(doubleVal(MAINPANEL_VAL3), 9.53, 1e-12);
    EXPECT_DOUBLE_EQ(doubleVal(MAINPANEL_VAL5), -3.5);
    EXPECT_EQ(intVal(MAINPANEL_ERROR), 7);
    EXPECT_EQ(intVal(MAINPANEL_PERF), 1843);
}

TEST_F(Poll, LogCountDimsTheLogButton)
{
    const struct { const char *count; int dimmed; } cases[] = {
        {"0", 1}, {"3", 0}, {"2147483647", 0}, {"0", 1}, {"-1", 1}, {"99999999999", 1},
    };
    connectPanel();
    for (const auto &c : cases) {
        sim->overrideReply("LOG", c.count, 1);
        pollOnce();
        EXPECT_EQ(attr(MAINPANEL_LOG, ATTR_DIMMED), c.dimmed) << c.count;
    }
    sim->setLogCount(3);
    pollOnce();
    EXPECT_EQ(attr(MAINPANEL_LOG, ATTR_DIMMED), 0);
}

TEST_F(Poll, DisplaySettingsAboveOneDimTheirRings)
{
    const struct { int lcd, scl; int lcdShown, lcdDimmed, sclShown, sclDimmed; } cases[] = {
        {255, 1, 255, 1, 1, 0},
        {1, 0, 1, 0, 0, 0},
        {0, 2, 0, 0, 2, 1},
    };
    connectPanel();
    for (const auto &c : cases) {
        sim->setLcd(c.lcd);
        sim->setScl(c.scl);
        pollOnce();
        EXPECT_EQ(intVal(MAINPANEL_LCD), c.lcdShown) << c.lcd;
        EXPECT_EQ(attr(MAINPANEL_LCD, ATTR_DIMMED), c.lcdDimmed) << c.lcd;
        EXPECT_EQ(intVal(MAINPANEL_SCL), c.sclShown) << c.scl;
        EXPECT_EQ(attr(MAINPANEL_SCL, ATTR_DIMMED), c.sclDimmed) << c.scl;
        EXPECT_EQ(lcd, c.lcd);
        EXPECT_EQ(scl, c.scl);
    }
}

// A device value that none of the ring's items holds shows as that number
// with a tooltip that says so, in either language, until the device holds
// one of the items again; a sensor type the list does not know likewise.
TEST_F(Poll, ARingShowsADeviceValueNoneOfItsItemsHoldsAsItsNumber)
{
    auto ring = [](int control) { return qobject_cast<QComboBox *>(ui_test_widget(MainPanel, control)); };
    auto shownText = [&](int control) {
        QComboBox *box = ring(control);
        return (box->currentIndex() < 0 ? box->placeholderText() : box->currentText()).toStdString();
    };
    auto tooltip = [](int control) { return ui_test_tooltip(MainPanel, control).toStdString(); };
    sim->setSensorType(2, 7);
    sim->setLcd(128);
    connectPanel();
    pollOnce();
    EXPECT_EQ(shownText(MAINPANEL_LCD), "128");
    EXPECT_EQ(intVal(MAINPANEL_LCD), 128);
    EXPECT_NE(tooltip(MAINPANEL_LCD).find(Translate_Text(371)), std::string::npos) << tooltip(MAINPANEL_LCD);
    EXPECT_EQ(shownText(MAINPANEL_SENSOR3), "7");
    EXPECT_EQ(intVal(MAINPANEL_SENSOR3), 7);
    EXPECT_GE(ring(MAINPANEL_SENSOR1)->currentIndex(), 0) << "a known type shows its item";
    EXPECT_EQ(tooltip(MAINPANEL_SENSOR1).find(Translate_Text(371)), std::string::npos);
    const std::string german = Translate_Text(371);
    SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, 1);
    CallCtrlCallback(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0);
    EXPECT_NE(german, Translate_Text(371));
    EXPECT_NE(tooltip(MAINPANEL_LCD).find(Translate_Text(371)), std::string::npos) << tooltip(MAINPANEL_LCD);

    sim->setLcd(1);
    pollOnce();
    EXPECT_EQ(shownText(MAINPANEL_LCD), "On");
    EXPECT_EQ(intVal(MAINPANEL_LCD), 1);
    EXPECT_EQ(tooltip(MAINPANEL_LCD).find(Translate_Text(371)), std::string::npos) << tooltip(MAINPANEL_LCD);
}

TEST_F(Poll, FirstPollReadsTheWholeGridLaterOnesItemsNineToFourteen)
{
    sim->setTimeScale(0);
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 8; i++)
            sim->setPidItem(c, i, 20 + 10 * c + i + 0.5);   // item 0 within the limits
    connectPanel();
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 15; i++)
            EXPECT_DOUBLE_EQ(doubleVal(PIDS[c][i]), sim->pidItem(c, i)) << c << " " << i;

    sim->setPidItem(0, 3, 99.0);   // changed in the device: not read again
    sim->clearFrames();
    pollOnce();
    std::vector<std::string> grid;
    for (const std::string &cmd : commands())
        if (cmd.compare(0, 4, "PID ") == 0)
            grid.push_back(cmd);
    std::vector<std::string> expected;
    for (int c = 0; c < 3; c++)
        for (int i = 9; i < 15; i++)
            expected.push_back("PID " + std::to_string(c) + " " + std::to_string(i));
    EXPECT_EQ(grid, expected);
    std::vector<std::string> cmds = commands();
    ASSERT_GE(cmds.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(cmds.begin(), cmds.begin() + 9),
              (std::vector<std::string>{"STA", "ERR", "VAL 0", "VAL 3", "VAL 5", "LOG", "BCK", "SCL", "PRF"}));
    EXPECT_DOUBLE_EQ(doubleVal(PIDS[0][3]), 23.5);
    EXPECT_EQ(commands().size(), 6u + 3u + 18u);
}

TEST_F(Poll, EachPollFeedsBothChartsWithItemsThirteenAndFourteen)
{
    connectPanel();
    // Trace order: channel 0 item 13, channel 0 item 14, channel 1 ..., channel 2 ...
    const char *items[6] = {"PID 0 13", "PID 0 14", "PID 1 13", "PID 1 14", "PID 2 13", "PID 2 14"};
    for (int t = 0; t < 6; t++)
        sim->overrideReply(items[t], std::to_string(11 * (t + 1)), 1);
    int before = ui_test_chart_points(GraphPanel, GRAPHPANEL_CHART);
    pollOnce();
    EXPECT_EQ(ui_test_chart_points(GraphPanel, GRAPHPANEL_CHART), before + 1);   // hidden, still fed
    EXPECT_EQ(ui_test_chart_points(MainPanel, MAINPANEL_CHART), before + 1);
    for (int t = 0; t < 6; t++) {
        EXPECT_DOUBLE_EQ(ui_test_chart_last(MainPanel, MAINPANEL_CHART, t), 11.0 * (t + 1)) << t;
        EXPECT_DOUBLE_EQ(ui_test_chart_last(GraphPanel, GRAPHPANEL_CHART, t), 11.0 * (t + 1)) << t;
    }
}

TEST_F(Poll, UnacknowledgedGridItemGivesZeroOnItsTraceAndKeepsItsControl)
{
    connectPanel();
    // A known output: the model's own stays 0 until its first sample period.
    sim->overrideReply("PID 1 14", "37.5", 1);
    pollOnce();
    ASSERT_DOUBLE_EQ(doubleVal(PIDS[1][14]), 37.5);
    ASSERT_DOUBLE_EQ(ui_test_chart_last(MainPanel, MAINPANEL_CHART, 3), 37.5);
    sim->refuseCommand("PID 1 14", 3);   // all three transmissions
    pollOnce();
    EXPECT_EQ(ui_test_chart_last(MainPanel, MAINPANEL_CHART, 3), 0.0);
    EXPECT_NE(ui_test_chart_last(MainPanel, MAINPANEL_CHART, 2), 0.0);
    EXPECT_DOUBLE_EQ(doubleVal(PIDS[1][14]), 37.5);
    EXPECT_EQ(ui_test_popup_count(), 0);
    EXPECT_EQ(sererr, 0);   // the poll leaves no error for the next action to show
}

TEST_F(Poll, TimerPollsWhileConnectedAndTheChartWindowCatchesUp)
{
    connectPanel();
    sim->clearFrames();
    ASSERT_TRUE(pumpUntil([this] { return countOf(commands(), "STA") >= 2; }, 30000));
    int polls = countOf(commands(), "STA");
    // The chart window: toggle shows it, its close box hides it and unticks the toggle.
    QWidget *toggle = ui_test_widget(MainPanel, MAINPANEL_SHOWGRAPH);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QWidget *window = ui_test_panel_widget(GraphPanel);
    EXPECT_TRUE(window->isVisible());
    EXPECT_GE(ui_test_chart_points(GraphPanel, GRAPHPANEL_CHART), polls + 1);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(intVal(MAINPANEL_SHOWGRAPH), 0);
}

TEST_F(Poll, GridItemWithTheFocusIsLeftAlone)
{
    sim->setTimeScale(0);
    env.writeIni("1 0 2 00002222\n0");   // level 2 edits the grid
    connectPanel();
    QWidget *item = ui_test_widget(MainPanel, PIDS[0][3]);
    auto *edit = item->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    ui_test_panel_widget(MainPanel)->activateWindow();
    item->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(FocusOn, PIDS[0][3]);
    edit->selectAll();
    QTest::keyClicks(edit, "7.25");   // being typed, not committed
    sim->setPidItem(0, 3, 99.0);
    sim->clearFrames();
    pollOnce();
    pollOnce();
    EXPECT_EQ(countOf(commands(), "PID 0 3"), 0);
    EXPECT_EQ(edit->text(), "7.25");
    // After a parameter-set load the next poll reads every item again, this one too.
    notfirst = 0;
    pollOnce();
    EXPECT_DOUBLE_EQ(DVAL[0][3], 99.0);
}

// ---- the guard ---------------------------------------------------------------------------

// A handler's dialog runs a nested event loop in which the poll timer ticks:
// no poll may start inside it.
TEST_F(Poll, NoPollWhileAHandlersDialogIsOpen)
{
    connectPanel();
    ASSERT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 1);
    sim->clearFrames();
    int seenInDialog = -1;
    QTimer::singleShot(2600, [&] {
        seenInDialog = int(commands().size());
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
        else if (QApplication::activeModalWidget())
            QApplication::activeModalWidget()->close();
    });
    Controller_Hold();   // what ccb does around every handler
    MessagePopup("busy", "a dialog of a handler");
    Controller_Release();
    EXPECT_EQ(seenInDialog, 0);
    // Afterwards polling resumes, a full interval later.
    pump(300);
    EXPECT_EQ(countOf(commands(), "STA"), 0);
    EXPECT_TRUE(pumpUntil([this] { return countOf(commands(), "STA") >= 1; }, 30000));
}

// While a dialog holds the poll back, the live values and lamps are shown as
// stale and the recording line says it is paused; a dialog that talks to no
// device while it waits (the login before OK, the chart window's file dialog)
// lets the poll go on behind it, and the values stay live.
TEST_F(Poll, LiveValuesAreDimmedWhileADialogHoldsThePollBack)
{
    env.writeIni("1 0 2 00002222\n0");   // level 2: the save button is open
    connectPanel();
    const std::string csv = env.root + "/run.csv";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, csv.c_str());
    QTest::mouseClick(ui_test_widget(MainPanel, MAINPANEL_RECORD), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([] { return attr(MAINPANEL_VAL0, ATTR_DIMMED) == 0; }, 20000));
    QTest::mouseClick(ui_test_widget(MainPanel, MAINPANEL_SHOWGRAPH), Qt::LeftButton);
    char paused[260];
    snprintf(paused, sizeof paused, "%s", Translate_Text(160));

    struct Case {
        const char *what;
        int panel, button;
        bool pollsBehind;
    } cases[] = {
        {"save", MainPanel, MAINPANEL_SAVEFILE, false},
        {"login", MainPanel, MAINPANEL_LOGIN, true},
        {"chart export", GraphPanel, GRAPHPANEL_SAVEPNG, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ui_test_reset();
        ASSERT_TRUE(pumpUntil([] { return attr(MAINPANEL_VAL0, ATTR_DIMMED) == 0; }, 20000));
        // In the dialog: the state of the values and the polls sent, once a
        // poll ran behind it or (where none may) after more than an interval.
        int polls = -1, dimmed = -1, lamp = -1;
        std::string line;
        QElapsedTimer open;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || polls >= 0)
                return;
            if (!open.isValid()) {
                open.start();
                sim->clearFrames();
            }
            const int sent = countOf(commands(), "STA");
            if ((c.pollsBehind && sent == 0 && open.elapsed() < 20000) || (!c.pollsBehind && open.elapsed() < 1600))
                return;
            polls = sent;
            dimmed = attr(MAINPANEL_VAL0, ATTR_DIMMED);
            lamp = attr(LEDS[0], ATTR_DIMMED);
            line = textVal(MAINPANEL_RECSTATE);
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        watch.start();
        QTest::mouseClick(ui_test_widget(c.panel, c.button), Qt::LeftButton);
        watch.stop();
        ASSERT_GE(polls, 0) << "the dialog never came up";
        if (c.pollsBehind) {
            EXPECT_GE(polls, 1);
            EXPECT_EQ(dimmed, 0);
            EXPECT_EQ(lamp, 0);
            EXPECT_EQ(line.find(paused), std::string::npos) << line;
        } else {
            EXPECT_EQ(polls, 0);
            EXPECT_EQ(dimmed, 1);
            EXPECT_EQ(lamp, 1);
            EXPECT_NE(line.find(paused), std::string::npos) << line;
            // Live again with the next poll.
            EXPECT_TRUE(pumpUntil([] { return attr(MAINPANEL_VAL0, ATTR_DIMMED) == 0; }, 20000));
            EXPECT_EQ(textVal(MAINPANEL_RECSTATE).find(paused), std::string::npos);
        }
    }
    EXPECT_EQ(spwd, 2) << "the login was cancelled";
}

// A poll that takes longer than the interval: the tick that came due meanwhile
// is dropped, and the next poll starts a full interval after the last one ended.
// The polls as the device sees them: the start of each poll's first frame
// ("STA") and of its last, from the simulator's frame log.
struct PollTimes {
    std::vector<double> first, last;
    std::vector<int> frames;   // frames of each complete poll
};

static PollTimes pollTimes(const zk40sim::Simulator &sim)
{
    const std::vector<std::string> frames = sim.frames();
    const std::vector<double> starts = sim.frameStarts();
    PollTimes t;
    for (size_t k = 0; k < frames.size() && k < starts.size(); k++) {
        if (frames[k].rfind("STA", 0) == 0) {
            t.first.push_back(starts[k]);
            t.last.push_back(starts[k]);
        } else if (!t.last.empty()) {
            t.last.back() = starts[k];
        }
    }
    // Frames per poll: from one "STA" to the next.
    int count = 0;
    bool started = false;
    for (const std::string &f : frames) {
        if (f.rfind("STA", 0) == 0) {
            if (started)
                t.frames.push_back(count);
            started = true;
            count = 0;
        }
        count += started;
    }
    return t;
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// At interval T, a poll that is shorter than T starts every T, counted from
// start to start; charts and the recording get one point and one row a poll.
TEST_F(Poll, PollsKeepTheTimersBeat)
{
    connectPanel();
    const std::string csv = env.root + "/beat.csv";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, csv.c_str());
    QTest::mouseClick(ui_test_widget(MainPanel, MAINPANEL_RECORD), Qt::LeftButton);
    ASSERT_TRUE(Misc_Recording());
    constexpr double kInterval = 0.5;
    sim->setLatencyMs(4);   // 27 transactions: a poll of about 0.25 s
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_INTERVAL, kInterval);
    const int points = ui_test_chart_points(MainPanel, MAINPANEL_CHART);
    const long rows = Misc_RecordRows();
    sim->clearFrames();
    ASSERT_TRUE(pumpUntil([this] { return countOf(commands(), "STA") >= 8; }, 60000));
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    sim->setLatencyMs(0);
    const PollTimes t = pollTimes(*sim);
    std::vector<double> beats, pauses, lengths;
    for (size_t k = 1; k < t.first.size(); k++) {
        beats.push_back(t.first[k] - t.first[k - 1]);
        pauses.push_back(t.first[k] - t.last[k - 1]);
        lengths.push_back(t.last[k - 1] - t.first[k - 1]);
    }
    ASSERT_LT(median(lengths), kInterval * 0.8) << "the polls are meant to be shorter than the interval";
    EXPECT_NEAR(median(beats), kInterval, kInterval * 0.1);
    EXPECT_LT(median(pauses), kInterval * 0.9) << "an interval from the end of each poll";
    for (int n : t.frames)
        EXPECT_EQ(n, 27) << "one whole poll at a time";
    const int polls = int(t.first.size());
    EXPECT_EQ(ui_test_chart_points(MainPanel, MAINPANEL_CHART) - points, polls);
    EXPECT_EQ(Misc_RecordRows() - rows, polls);
}

// A poll longer than the interval is followed by the next at once; a tick due
// while a poll runs is dropped, not replayed.
TEST_F(Poll, APollLongerThanTheIntervalIsFollowedAtOnce)
{
    connectPanel();
    constexpr double kInterval = 0.2;
    sim->setLatencyMs(8);   // a poll of about 0.5 s
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_INTERVAL, kInterval);
    sim->clearFrames();
    ASSERT_TRUE(pumpUntil([this] { return countOf(commands(), "STA") >= 6; }, 60000));
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    sim->setLatencyMs(0);
    const PollTimes t = pollTimes(*sim);
    std::vector<double> pauses, lengths;
    for (size_t k = 1; k < t.first.size(); k++) {
        pauses.push_back(t.first[k] - t.last[k - 1]);
        lengths.push_back(t.last[k - 1] - t.first[k - 1]);
    }
    ASSERT_GT(median(lengths), kInterval * 1.5);
    // From the last frame's start: its answer (two latencies) and the next frame.
    EXPECT_LT(median(pauses), kInterval * 0.6) << "the next poll waited for a tick";
    for (int n : t.frames)
        EXPECT_EQ(n, 27) << "one whole poll at a time, none replayed";
}

// ---- a device that falls silent ------------------------------------------------------------

TEST_F(Poll, SilentDeviceEndsThePollEarlyAndTheWindowStaysUsable)
{
    connectPanel();
    EXPECT_EQ(attr(MAINPANEL_NOANSWER, ATTR_VISIBLE), 0);
    sim->fallSilentAfter(1, 0);   // STA still answered, then nothing
    sim->clearFrames();
    pollOnce();
    // The last try goes unanswered: the simulator may take it a little later.
    (void)QTest::qWaitFor([&] { return sim->frames().size() >= 4; }, 30000);
    EXPECT_EQ(sim->frames().size(), 1u + 3u);   // STA, then ERR three times, then the poll ends
    EXPECT_EQ(attr(MAINPANEL_NOANSWER, ATTR_VISIBLE), 1);
    EXPECT_EQ(ui_test_popup_count(), 0);
    EXPECT_TRUE(connected);

    // It answers again: the note goes away by itself.
    sim->wakeUp();
    pollOnce();
    EXPECT_EQ(attr(MAINPANEL_NOANSWER, ATTR_VISIBLE), 0);
}

TEST_F(Poll, DisconnectFromASilentDeviceTakesEffectAtOnce)
{
    connectPanel();
    sim->fallSilentAfter(0, 1);   // the next poll meets the silence
    ASSERT_TRUE(pumpUntil([] { return attr(MAINPANEL_NOANSWER, ATTR_VISIBLE) == 1; }, 30000));
    sim->clearFrames();
    disconnectPanel();
    EXPECT_EQ(sim->frames().size(), 0u) << "no logout waits out its time-outs";
    EXPECT_EQ(attr(MAINPANEL_NOANSWER, ATTR_VISIBLE), 0);
    EXPECT_EQ(ui_test_popup_count(), 0);
}

// ---- the working bias ---------------------------------------------------------------------------

class WorkingBias : public Poll {
protected:
    void SetUp() override
    {
        Poll::SetUp();
        env.writeIni("1 0 1 00001111\n0");   // level 1 edits the working bias
        connectPanel();
        ASSERT_EQ(spwd, 1);
        box = ui_test_widget(MainPanel, MAINPANEL_IBIAS);
        ASSERT_NE(box, nullptr);
        edit = box->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        ui_test_panel_widget(MainPanel)->activateWindow();
    }
    std::vector<std::string> writes()
    {
        std::vector<std::string> w;
        for (const std::string &c : commands())
            if (c.compare(0, 6, "LIB 0 ") == 0)
                w.push_back(c);
        return w;
    }
    QWidget *box = nullptr;
    QLineEdit *edit = nullptr;
};

TEST_F(WorkingBias, TabbingThroughPausesThePollAndWritesOnceOnLeaving)
{
    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(box->hasFocus());
    EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 0);
    sim->clearFrames();
    pump(1500);
    EXPECT_EQ(countOf(commands(), "STA"), 0);
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_FALSE(box->hasFocus());
    EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 1);
    EXPECT_EQ(writes(), std::vector<std::string>{"LIB 0 20.0"});
}

TEST_F(WorkingBias, TypedValueIsWrittenOnceNeverPerKeystroke)
{
    box->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    sim->clearFrames();
    QTest::keyClicks(edit, "35");
    EXPECT_TRUE(writes().empty());   // neither 3 nor 35 yet
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(writes(), std::vector<std::string>{"LIB 0 35.0"});
    QTest::keyClick(box, Qt::Key_Tab);   // leaving: the same value is not sent again
    EXPECT_EQ(writes(), std::vector<std::string>{"LIB 0 35.0"});
    EXPECT_DOUBLE_EQ(sim->bias(0), 35.0);

    // Typed and left without Enter: one write on leaving.
    box->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    sim->clearFrames();
    QTest::keyClicks(edit, "30");
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_EQ(writes(), std::vector<std::string>{"LIB 0 30.0"});
}

// The laser current typed below 0 or past the maximum is not written at all,
// whether the user leaves the field by Tab or by a click elsewhere: the
// field shows the device's value again.
TEST_F(WorkingBias, TypedValueOutsideZeroToMaxWritesNothingByTabOrClick)
{
    double max = 0;
    GetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_MAX_VALUE, &max);
    char past[32];
    snprintf(past, sizeof past, "%.1f", max + 5);
    struct { const char *typed; bool click; } cases[] = {{"-5", false}, {"-5", true}, {past, false}, {past, true}};
    QWidget *elsewhere = ui_test_widget(MainPanel, MAINPANEL_TERMCMD);
    for (auto &c : cases) {
        box->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        sim->clearFrames();
        if (c.click)
            QTest::mouseClick(elsewhere, Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Tab);
        ASSERT_FALSE(box->hasFocus());
        EXPECT_TRUE(writes().empty()) << c.typed << (c.click ? " click" : " Tab");
        EXPECT_EQ(countOf(commands(), "POT 0 "), 0);
        EXPECT_EQ(edit->text().toStdString(), "20,0");
        EXPECT_DOUBLE_EQ(sim->bias(0), 20.0);
    }
}

// Type 30 while the device refuses the working bias: the read-back fails
// too and the field shows "?". Passing through the field afterwards (a click
// in, Tab; the arrow keys) must not send the 30 that the "?" hides, even
// once the device takes writes again. A value typed into it is written.
TEST_F(WorkingBias, UnknownAfterARefusedWriteSendsOnlyWhatIsTypedLater)
{
    sim->refuseCommand("LIB 0", -1);
    box->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, "30");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(edit->text().toStdString(), "?");
    QTest::keyClick(box, Qt::Key_Tab);
    sim->clearOverrides();
    ASSERT_DOUBLE_EQ(sim->bias(0), 20.0);

    sim->clearFrames();
    QTest::mouseClick(edit, Qt::LeftButton);
    box->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Tab);
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::mouseClick(ui_test_widget(MainPanel, MAINPANEL_TERMCMD), Qt::LeftButton);
    ASSERT_FALSE(box->hasFocus());
    EXPECT_TRUE(writes().empty()) << ::testing::PrintToString(commands());
    EXPECT_EQ(countOf(commands(), "POT 0 "), 0);
    EXPECT_DOUBLE_EQ(sim->bias(0), 20.0);
    EXPECT_EQ(edit->text().toStdString(), "?");

    box->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClicks(edit, "25");
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_EQ(writes(), std::vector<std::string>{"LIB 0 25.0"});
    EXPECT_DOUBLE_EQ(sim->bias(0), 25.0);
}

TEST_F(WorkingBias, EachSpinStepWritesOnce)
{
    box->setFocus(Qt::TabFocusReason);
    sim->clearFrames();
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(writes(), (std::vector<std::string>{"LIB 0 20.1", "LIB 0 20.2"}));
}

} // namespace
