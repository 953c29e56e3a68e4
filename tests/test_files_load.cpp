// Loading a parameter set into the simulator and the main panel: the whole
// set, hand-edited files, values that are skipped, refused writes.
#include <locale.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <functional>

#include "tests/support/files_misc.h"

using namespace filestest;

namespace {

class FilesLoad : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);   // as read at the connect
        notfirst = 9;
    }
    int load(const std::string &name, const std::string &content, std::function<void()> before = {})
    {
        apptest::writeFile(path(name), content);
        ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path(name).c_str());
        sim->clearFrames();
        confirmLoad(before);
        return Misc_LoadSettings();
    }
    // The table of what the load changes is answered with Load; the frames
    // of its reads are forgotten, then before() runs.
    void confirmLoad(std::function<void()> before = {})
    {
        ui_test_queue_table_reply(1, [this, before] {
            sim->clearFrames();
            if (before)
                before();
        });
    }
    // The load-failure message: its headline (text 350 when the device
    // answered, 2 when it did not), the values not taken, the values not sent
    // and the count taken.
    static std::string failure(int headline, const std::string &refused, const std::vector<std::string> &unsent,
                               int taken)
    {
        std::string m = text(headline) + "\n\n" + text(170) + " " + refused;
        if (!unsent.empty()) {
            m += "\n" + text(351) + " (" + std::to_string(unsent.size()) + "): ";
            for (size_t i = 0; i < unsent.size(); i++)
                m += (i ? ", " : "") + unsent[i];
        }
        return m + "\n" + text(122) + " " + std::to_string(taken);
    }
    // The keys of the whole set in load order, from the first'th on.
    static std::vector<std::string> keysFrom(size_t first)
    {
        std::vector<std::string> keys = {"COMMON/DESC",   "BIAS/PERM",     "POTI/IMAX",     "GTEMP/TEC1MIN",
                                         "GTEMP/TEC1MAX", "GTEMP/TEC1SNS", "GTEMP/TEC2MIN", "GTEMP/TEC2MAX",
                                         "GTEMP/TEC2SNS", "GTEMP/TEC3MIN", "GTEMP/TEC3MAX", "GTEMP/TEC3SNS",
                                         "LCD/SSCL",      "LCD/BACK"};
        for (int i = 0; i < 8; i++)
            keys.push_back("LCD/SGN" + std::to_string(i));
        for (int c = 1; c <= 3; c++)
            for (const char *item : {"W", "P", "I", "D", "AS", "YMIN", "YMAX", "DXDT"})
                keys.push_back("PID" + std::to_string(c) + "/" + item);
        return std::vector<std::string>(keys.begin() + long(first), keys.end());
    }
    // Position of the first command with prefix, or -1.
    int at(const std::string &prefix) const
    {
        std::vector<std::string> c = sim->commands();
        for (size_t i = 0; i < c.size(); i++)
            if (c[i].rfind(prefix, 0) == 0)
                return int(i);
        return -1;
    }
};

// The simulated line drops control characters (a tab breaks the frame's
// checksum there), so the sets loaded into it carry a description without one;
// the file syntax of the tab is covered by the INI tests.
const char DESC[] = "Bench \"7\" C:\\lab unit";
const std::string SET = [] {
    std::string s = GOLDEN_FILE;
    const std::string tab = "lab\\tunit";
    return s.replace(s.find(tab), tab.size(), "lab unit");
}();

} // namespace

TEST_F(FilesLoad, SavedSetLoadsIntoAnotherDevice)
{
    setGoldenDevice(*sim);
    sim->setDescription(DESC);
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, path("set.dat").c_str());
    ASSERT_EQ(Misc_SaveSettings(), 1);

    restartSim(zk40sim::Options());   // a second device with factory values
    sim->setTimeScale(0);
    connectDevice();
    ASSERT_NE(sim->pidItem(1, 0), 21.25);
    ui_test_reset();
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("set.dat").c_str());
    confirmLoad();
    EXPECT_EQ(Misc_LoadSettings(), 1);

    EXPECT_EQ(ui_test_last_file_title(), text(11));
    EXPECT_STREQ(ui_test_last_file_default(), "ZK40-000123_*.dat");
    // This unit's sets, and every set in the folder as the second filter.
    EXPECT_EQ(std::string(ui_test_last_file_filters()), "ZK40-000123_*.dat\n" + text(171) + " (*.dat)");
    EXPECT_EQ(ui_test_popup_count(), 0);
    EXPECT_EQ(Misc_LastOutcome.result, MISC_DONE);
    EXPECT_EQ(Misc_LastOutcome.values, Misc_CountSettings(path("set.dat").c_str()));
    EXPECT_EQ(Misc_LastOutcome.values, 46);
    EXPECT_EQ(globerr, 0);
    EXPECT_EQ(sim->description(), DESC);
    EXPECT_EQ(ctrlText(MAINPANEL_DESC), DESC);
    EXPECT_EQ(sim->bias(1), 25.0);
    EXPECT_EQ(sim->potentiometer(1), 128);
    const double limits[3][2] = {{15, 50}, {-5.5, 60.5}, {10, 70}};
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(sim->tempLimit(c, 0), limits[c][0]) << c;
        EXPECT_EQ(sim->tempLimit(c, 1), limits[c][1]) << c;
        EXPECT_EQ(sim->sensorType(c), c + 1) << c;
        EXPECT_EQ(ctrlDouble(TMPS[2 * c]), limits[c][0]) << c;
        EXPECT_EQ(ctrlDouble(TMPS[2 * c + 1]), limits[c][1]) << c;
        EXPECT_EQ(ctrlInt(SNSS[c]), c + 1) << c;
        const double items[8] = {20.25 + c, 12.5, 0.75, 0.125 * (c + 1), 0.1, -80, 90.0 + c, 2.5};
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(sim->pidItem(c, i), items[i]) << c << " " << i;
    }
    EXPECT_EQ(sim->lcd(), 1);
    EXPECT_EQ(sim->scl(), 1);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(sim->sgn(i), 10 * i + 1) << i;
    EXPECT_EQ(ctrlDouble(MAINPANEL_IBIASSET), 25.0);
    EXPECT_NEAR(ctrlDouble(MAINPANEL_IMAX), 25.098, 0.051);
    EXPECT_EQ(ctrlInt(MAINPANEL_SCL), 1);
    EXPECT_EQ(ctrlInt(MAINPANEL_LCD), 1);
    EXPECT_EQ(notfirst, 0) << "the next poll reads the whole grid";

    // The device's order, the grid last; grid values with eight decimals, no address.
    std::vector<int> order = {at("DSW"), at("LIB 1 "), at("POT 1 "), at("TMP 0 0 "), at("TMP 0 1 "), at("SNS 0 "),
                              at("SNS 2 "), at("SCL "), at("BCK "), at("SGN00"), at("SGN07"), at("PID 0 0 "),
                              at("PID 2 7 ")};
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()) && order[0] >= 0);
    EXPECT_EQ(sent("PID 0 1 "), std::vector<std::string>{"PID 0 1 12.50000000"});
    EXPECT_EQ(sent("PID 2 5 "), std::vector<std::string>{"PID 2 5 -80.00000000"});
    EXPECT_EQ(sent("PID ").size(), 24u);
    for (const std::string &f : sim->frames())
        EXPECT_NE(f[0], '#') << f;
}

TEST_F(FilesLoad, HandEditedFileLoadsLikeTheWrittenOne)
{
    EXPECT_EQ(load("hand.dat", "; edited by hand\n"
                               "[ common ]\n"
                               "  desc =   \"hand \\\"made\\\" \\\\ 1\"  \n"
                               "\n"
                               "[gtemp]\n"
                               "tec1min=12.5\n"
                               "; tec1max = 99\n"
                               "Tec3Sns = 4\n"
                               "[pid2]\n"
                               "   w    =    33.5\n"
                               "ymax = 77\n"),
              1);
    EXPECT_EQ(sim->description(), "hand \"made\" \\ 1");
    EXPECT_EQ(sim->tempLimit(0, 0), 12.5);
    EXPECT_EQ(sim->tempLimit(0, 1), 50.0) << "a comment is no value";
    EXPECT_EQ(sim->sensorType(2), 4);
    EXPECT_EQ(sim->pidItem(1, 0), 33.5);
    EXPECT_EQ(sim->pidItem(1, 6), 77.0);
    EXPECT_EQ(sent("PID ").size(), 2u);
    EXPECT_EQ(ui_test_popup_count(), 0);
}

// Absent keys, values that do not convert and values no device can hold are
// skipped; everything else is applied.
TEST_F(FilesLoad, AbsentUnconvertibleAndSenselessValuesAreSkipped)
{
    const std::string file = "[BIAS]\r\nPERM = inf\r\n\r\n"
                             "[COMMON]\r\nDESC = \"kept\"\r\n\r\n"
                             "[GTEMP]\r\nTEC1MAX = 45\r\nTEC1MIN = abc\r\nTEC1SNS = 300\r\nTEC2MIN = 1e400\r\n"
                             "TEC2SNS = -1\r\nTEC3MIN = 11.5\r\nTEC3SNS = 2\r\n\r\n"
                             "[PID1]\r\nI = 0.5\r\nP = nan\r\n\r\n"
                             "[PID3]\r\nD = 2\r\n\r\n";   // no LCD, no IMAX, no W
    const double imaxShown = ctrlDouble(MAINPANEL_IMAX);
    EXPECT_EQ(load("partial.dat", file), 1);
    EXPECT_EQ(ui_test_popup_count(), 0);
    EXPECT_EQ(sim->description(), "kept");
    EXPECT_TRUE(sent("LIB").empty()) << "an infinite bias is not sent";
    EXPECT_TRUE(sent("POT").empty()) << "no IMAX: the maximum current is left alone";
    EXPECT_EQ(ctrlDouble(MAINPANEL_IMAX), imaxShown);
    EXPECT_EQ(sent("TMP"), (std::vector<std::string>{"TMP 0 1 45.000000", "TMP 2 0 11.500000"}));
    EXPECT_EQ(sent("SNS"), std::vector<std::string>{"SNS 2 2"}) << "300 and -1 are no sensor type";
    EXPECT_TRUE(sent("SCL").empty() && sent("BCK").empty() && sent("SGN").empty()) << "no LCD section";
    EXPECT_EQ(sent("PID"), (std::vector<std::string>{"PID 0 2 0.50000000", "PID 2 3 2.00000000"}));
}

TEST_F(FilesLoad, DisplaySettingsOnlyWithADisplay)
{
    haslcd = 0;
    EXPECT_EQ(load("set.dat", SET), 1);
    EXPECT_TRUE(sent("SCL").empty() && sent("BCK").empty() && sent("SGN").empty());
    EXPECT_EQ(sent("PID ").size(), 24u);
}

// A device that does not acknowledge the first grid write gets the whole file
// three times, no further grid write in each attempt, then the message.
// The second grid item not acknowledged: each attempt stops there, and the
// message names it, the 22 values after it that were never sent and the 23
// the device took; the device answered, so it is not the connection.
TEST_F(FilesLoad, RefusedGridWriteThreeAttempts)
{
    sim->refuseCommand("PID 0 1 ", -1);
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(load("set.dat", SET), 1);
    EXPECT_EQ(framesWith("DSW"), 3);
    EXPECT_EQ(framesWith("PID 0 0 "), 3);
    EXPECT_EQ(framesWith("PID 0 1 "), 3 * 3);
    EXPECT_EQ(framesWith("PID 0 2 "), 0);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupTitle(0), text(7));
    const std::vector<std::string> unsent = keysFrom(24);
    ASSERT_EQ(unsent.size(), 22u);
    EXPECT_EQ(popupMessage(0), failure(350, "PID1/P", unsent, 23));
    EXPECT_EQ(ui_test_popup_is_error(0), 1) << "with the error icon";
    EXPECT_EQ(Misc_LastOutcome.values, 23);
    EXPECT_EQ(globerr, 1);
    EXPECT_EQ(notfirst, 0);
}

// Refused and explained with device error 2 (a login is needed): repeating
// cannot help, so there is one attempt.
TEST_F(FilesLoad, RefusalWithErrorTwoStopsAfterOneAttempt)
{
    sim->refuseCommandExplained("PID 0 0 ", 3, 2, 40);
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(load("set.dat", SET), 1);
    EXPECT_EQ(framesWith("DSW"), 1);
    EXPECT_EQ(framesWith("PID 0 0 "), 3);
    EXPECT_EQ(deverr, 2);
    EXPECT_EQ(spwd, 0);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupTitle(0), text(7));
}

// The serial-number query before the dialog already met device error 2: the
// device wants a login, and no attempt starts, the first one included.
TEST_F(FilesLoad, ErrorTwoBeforeTheFirstAttemptStartsNone)
{
    sim->overrideReply("SNR", "ERR: 2", 1);
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(load("set.dat", SET), 1);
    EXPECT_EQ(sim->commands(), std::vector<std::string>{"SNR"}) << "nothing written";
    EXPECT_EQ(spwd, 0);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupTitle(0), text(7));
    EXPECT_EQ(notfirst, 0);
}

// The stored bias is compared with the maximum shown before the file's
// maximum is applied, and a maximum above 50 mA is refused: neither is sent,
// both are named as values the device did not take and are not counted, and
// their fields show what the device holds.
TEST_F(FilesLoad, ValuesRefusedWithoutSendingAreReported)
{
    std::string set = SET;
    const size_t imax = set.find("IMAX = ");
    ASSERT_NE(imax, std::string::npos);
    set.replace(imax, set.find("\r\n", imax) - imax, "IMAX = 50.5");
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 10.0);
    SetCtrlVal(MainPanel, MAINPANEL_IBIASSET, 3.0);
    const int before = sim->potentiometer(1);
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(load("set.dat", set), 1);
    EXPECT_TRUE(sent("LIB 1 ").empty());
    EXPECT_TRUE(sent("POT 1 ").empty());
    EXPECT_EQ(sim->bias(1), 20.0) << "the device keeps its stored bias";
    EXPECT_EQ(sim->potentiometer(1), before);
    EXPECT_EQ(ctrlDouble(MAINPANEL_IBIASSET), 20.0) << "read back";
    EXPECT_NEAR(ctrlDouble(MAINPANEL_IMAX), before * 50.0 / 255 + 0.05, 1e-9) << "read back";
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupTitle(0), text(7));
    EXPECT_EQ(popupMessage(0), failure(350, "BIAS/PERM, POTI/IMAX", {}, 44));
    EXPECT_EQ(framesWith("DSW"), 1) << "values refused on the way bring no second attempt";
    EXPECT_EQ(Misc_LastOutcome.result, MISC_DEVICE_FAILED);
    EXPECT_EQ(Misc_LastOutcome.values, 44);
}

// A load the device took in part: a value it did not acknowledge, one it
// answered with an error reply and a grid item it refused so are all named,
// in load order; their fields show what the device holds, the count is what
// it took, and the grid is read again by the next poll.
TEST_F(FilesLoad, PartlyRefusedLoadNamesWhatTheDeviceDidNotTake)
{
    sim->setTempLimit(1, 1, 36.0);
    sim->refuseCommand("TMP 1 1 ", -1);            // not acknowledged, three times
    sim->overrideReply("SNS 2 ", "ERR: 5", -1);    // acknowledged, refused by its reply
    sim->overrideReply("PID 1 3 ", "ERR: 4", -1);
    SetCtrlVal(MainPanel, TMPS[3], 50.0);
    SetCtrlVal(MainPanel, SNSS[2], 2);
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(load("set.dat", SET), 1);

    EXPECT_EQ(framesWith("TMP 1 1 60.500000"), 3) << "one attempt: its grid writes were acknowledged";
    EXPECT_EQ(sim->tempLimit(1, 1), 36.0);
    EXPECT_EQ(ctrlDouble(TMPS[3]), 36.0) << "what the device holds, not the file's 60.5";
    EXPECT_EQ(ctrlInt(SNSS[2]), 1) << "the device's sensor type, not the file's 3";
    EXPECT_EQ(ctrlDouble(TMPS[2]), -5.5) << "a value the device took shows the file's";
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupTitle(0), text(7));
    EXPECT_EQ(popupMessage(0), failure(350, "GTEMP/TEC2MAX, GTEMP/TEC3SNS, PID2/D", {}, 43));
    EXPECT_EQ(globerr, 1);
    EXPECT_EQ(Misc_LastOutcome.result, MISC_DEVICE_FAILED);
    EXPECT_EQ(Misc_LastOutcome.values, 46 - 3);
    EXPECT_EQ(notfirst, 0);

    // A refused value whose read-back fails too shows "?".
    // (Set once the preview has read the device: its reads must succeed.)
    sim->clearOverrides();
    ui_test_reset();
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(load("set.dat", SET, [this] {
                  sim->refuseCommand("TMP 1 1 ", -1);
                  sim->overrideReply("TMP 1 1", "ERR: 4", -1);
              }),
              1);
    int unknown = 0;
    GetCtrlAttribute(MainPanel, TMPS[3], ATTR_VALUE_UNKNOWN, &unknown);
    EXPECT_EQ(unknown, 1);
    EXPECT_EQ(popupMessage(0), failure(350, "GTEMP/TEC2MAX", {}, 45));
}

// Each channel's refused limit: its own field shows the limit the device
// holds; the other limits show the file's.
TEST_F(FilesLoad, RefusedLimitReadsBackThatChannelsLimit)
{
    const double file[6] = {15.0, 50.0, -5.5, 60.5, 10.0, 70.0};   // the set's TEC1MIN ... TEC3MAX
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE("TEC" + std::to_string(c + 1) + (k ? "MAX" : "MIN"));
            const double held = 31.0 + 2 * c + k;   // none of the file's
            sim->clearOverrides();
            sim->setTempLimit(c, k, held);
            ui_test_reset();
            ui_test_queue_popup_reply(1);
            const std::string prefix = "TMP " + std::to_string(c) + " " + std::to_string(k) + " ";
            EXPECT_EQ(load("set.dat", SET, [this, prefix] { sim->refuseCommand(prefix, -1); }), 1);
            for (int f = 0; f < 6; f++)
                EXPECT_EQ(ctrlDouble(TMPS[f]), f == 2 * c + k ? held : file[f]) << "field " << f;
            sim->setTempLimit(c, k, file[2 * c + k]);
        }
}

// Values the device took once stay taken when a later attempt cannot write
// them again: a device that falls silent names only what it never took.
TEST_F(FilesLoad, SilentDeviceNamesWhatItNeverTook)
{
    // DSW, the bias (margin first, as it grows from 20 to 25) and the margin
    // of the maximum answered; the maximum itself not. (Counted from the
    // load's first write, once the preview has read the device.)
    ibias = 20.0;
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(load("set.dat", SET, [this] { sim->setFaultAfter(4, zk40sim::Fault::Silent); }), 1);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupMessage(0), failure(2, "POTI/IMAX", keysFrom(3), 2)) << "a silent device: check the connection";
    int unknown = 0;
    GetCtrlAttribute(MainPanel, MAINPANEL_IMAX, ATTR_VALUE_UNKNOWN, &unknown);
    EXPECT_EQ(unknown, 1) << "a device that no longer answers is not asked";
    EXPECT_EQ(ctrlDouble(MAINPANEL_IBIASSET), 25.0) << "taken in the first attempt";
}

// The file rewritten while the table of its changes is open: the load
// writes nothing that the table did not show, and says so. Rewritten with the
// same values (a comment added, LF line ends), it loads as shown.
TEST_F(FilesLoad, FileChangedUnderThePreviewIsNotWritten)
{
    SetCtrlVal(MainPanel, TMPS[0], 1.0);
    std::string changed = SET;
    const size_t min = changed.find("TEC1MIN = ");
    ASSERT_NE(min, std::string::npos);
    changed.replace(min, changed.find("\r\n", min) - min, "TEC1MIN = 7.25");
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(load("set.dat", SET, [&] { apptest::writeFile(path("set.dat"), changed); }), 1);
    EXPECT_EQ(sim->commands(), std::vector<std::string>{}) << "nothing written";
    EXPECT_EQ(ctrlDouble(TMPS[0]), 1.0);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupTitle(0), text(7));
    EXPECT_EQ(popupMessage(0), text(353));
    EXPECT_EQ(Misc_LastOutcome.result, MISC_FILE_CHANGED);
    EXPECT_EQ(Misc_LastOutcome.values, 0);

    ui_test_reset();
    std::string same = "; rewritten\n" + SET;
    for (size_t at; (at = same.find("\r\n")) != std::string::npos;)
        same.replace(at, 2, "\n");
    EXPECT_EQ(load("set.dat", SET, [&] { apptest::writeFile(path("set.dat"), same); }), 1);
    EXPECT_EQ(ui_test_popup_count(), 0) << popupMessage(0);
    EXPECT_EQ(Misc_LastOutcome.result, MISC_DONE);
    EXPECT_EQ(Misc_LastOutcome.values, 46);
}

TEST_F(FilesLoad, PollPausedAndRestored)
{
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_INTERVAL, 3600.0);
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 1);
    TimerWatch watch;
    EXPECT_EQ(load("set.dat", SET), 1);
    EXPECT_EQ(watch.seen, "10");
    EXPECT_EQ(timerEnabled(), 1);
    EXPECT_EQ(ui_test_cursor(), VAL_DEFAULT_CURSOR);
    EXPECT_EQ(progressShown(), 0);
}

TEST_F(FilesLoad, CancelledDialogOrLoad)
{
    ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
    sim->clearFrames();
    EXPECT_EQ(Misc_LoadSettings(), 0);
    EXPECT_EQ(sim->commands(), std::vector<std::string>{"SNR"});
    EXPECT_EQ(notfirst, 9);

    EXPECT_EQ(load("set.dat", SET, [] { ui_test_cancel_progress_at(2); }), 1);
    EXPECT_TRUE(sent("PID").empty()) << "stopped before the grid";
    EXPECT_EQ(ui_test_popup_count(), 0);
}

TEST_F(FilesLoad, GridWritesIgnoreTheLocale)
{
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    ASSERT_NE(german, locale_t(nullptr)) << "locale de_DE.UTF-8 is not installed";
    locale_t before = uselocale(german);
    int result = load("de.dat", "[PID1]\r\nP = 1.5\r\n\r\n[PID3]\r\nYMIN = -0.125\r\n\r\n");
    uselocale(before);
    freelocale(german);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sent("PID"), (std::vector<std::string>{"PID 0 1 1.50000000", "PID 2 5 -0.12500000"}));
}

// A device pulled away mid-load: each attempt ends at the first write that
// draws no answer at all, instead of waiting out every remaining write.
TEST_F(FilesLoad, DeviceSilentMidLoadEndsEachAttemptAtOnce)
{
    ui_test_queue_popup_reply(1);
    QElapsedTimer clock;
    EXPECT_EQ(load("set.dat", SET,
                   [&] {
                       sim->setFaultAfter(4, zk40sim::Fault::Silent);   // DSW and the bias answered
                       clock.start();
                   }),
              1);
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(framesWith("DSW"), 1 + 3 + 3) << "three attempts, the later ones end at their first write";
    EXPECT_EQ(framesWith("TMP 0 1 "), 0) << "nothing after the first unanswered write";
    EXPECT_EQ(framesWith("PID"), 0);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupTitle(0), text(7));
    EXPECT_EQ(notfirst, 0);
}
