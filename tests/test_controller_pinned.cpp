// Values the window shows or sends, each pinned: the bus address on the
// load's grid writes, the log export's entry reads and the log deletion; the
// status line's level names and the outcome of a failed save, load and
// export; the names of every bit of the status and error words.
#include <filesystem>

#include "link/rs232/rs232.h"
#include "tests/test_app_shell.h"
#include "tests/test_controller_device.h"

using namespace devtest;

namespace {

// Adds to the device fixture a way to switch the window's language and to read a status field as a
// string; index 0 is German and 1 is English, as the expected texts below show.
class Pinned : public DeviceTest {
protected:
    // Sets the language ring and then calls its callback with a commit, so the window takes the
    // new language at once, as it would after the user's choice.
    void chooseLanguage(int index)
    {
        SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, index);
        ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
    }
    // Wraps the field in a std::string so that EXPECT_EQ compares the text and not two pointers.
    static std::string field(int n) { return Status_Field(n); }
};

TEST_F(Pinned, LoadLogExportAndLogDeletionCarryTheAddress)
{
    // The simulator sits at address 3 and ignores unaddressed frames, so any command sent without
    // "#03" would go unanswered and fail its step.
    restartSim([] {
        zk40sim::Options o;
        o.address = 3;
        o.answerUnaddressed = false;
        return o;
    }());
    // A still model adds no log entries of its own, so the log holds exactly the two entries added
    // here.
    sim->setTimeScale(0);
    sim->clearLog();
    sim->addLogEntry("1;00.00:00:01.000;20;00;25.00;25.00;25.00;10.0");
    sim->addLogEntry("2;00.00:00:02.500;24;01;25.10;25.00;24.90;10.0");
    connectAt(2, 3);
    int newAddress = -1;
    GetCtrlVal(MainPanel, MAINPANEL_NEWADDRESS, &newAddress);
    // Read before any write, so a wrong start value would show up here and not as a mis-addressed
    // frame later.
    EXPECT_EQ(newAddress, 3) << "a new address starts from the connected one";

    // The load's grid writes.
    const std::string set = env.root + "/grid.dat";
    // Section PID2's W lands in grid 1, item 0 and PID3's YMAX in grid 2, item 6; the frame check
    // below shows the value written with eight decimals.
    apptest::writeFile(set, "[PID2]\r\nW = 44.5\r\n\r\n[PID3]\r\nYMAX = 55\r\n\r\n");
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, set.c_str());
    ui_test_queue_table_reply(1);   // the table of what the load changes: Load
    click(MainPanel, MAINPANEL_LOADFILE);
    EXPECT_EQ(sim->pidItem(1, 0), 44.5);
    EXPECT_EQ(sim->pidItem(2, 6), 55.0);
    EXPECT_EQ(sent("PID 1 0 "), std::vector<std::string>{"PID 1 0 44.50000000"}) << "the grid write itself";

    // The log viewer's export reads every entry, then the deletion.
    const std::string exported = env.root + "/device.log";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, exported.c_str());
    ui_test_queue_popup_reply(1);   // yes, delete
    // The save step reads every entry into the file, then the delete step takes the queued yes;
    // two steps done means the viewer stayed open after the export.
    User user([] { return panelWith(LOGPANEL_DELETE); },
              {[](int panel) { click(panel, LOGPANEL_SAVE); }, [](int panel) { click(panel, LOGPANEL_DELETE); }});
    SetCtrlAttribute(MainPanel, MAINPANEL_LOG, ATTR_DIMMED, 0);
    click(MainPanel, MAINPANEL_LOG);
    EXPECT_EQ(user.done(), 2u);
    EXPECT_NE(apptest::readFile(exported).find("2 00.00:00:02.500 24 01 25.10 25.00 24.90 10.0\r\n"),
              std::string::npos)
        << apptest::readFile(exported);
    EXPECT_EQ(sent("LOGD"), std::vector<std::string>{"LOGD"});
    EXPECT_EQ(sim->logCount(), 0) << "the device at address 3 took the deletion";

    // For each kind of frame the test cares about, at least one must begin with "#03" followed by
    // the command; rfind(prefix, 0) == 0 is a starts-with test.
    const std::vector<std::string> frames = sim->frames();
    for (const char *command : {"PID 1 0 ", "LOG 1", "LOG 2", "LOGD"}) {
        SCOPED_TRACE(command);
        bool seen = false;
        for (const std::string &f : frames)
            seen = seen || f.rfind(std::string("#03") + command, 0) == 0;
        EXPECT_TRUE(seen) << "a frame " << command << " with the address";
    }
    for (const std::string &f : frames)
        ASSERT_EQ(f.rfind("#03", 0), 0u) << f;
    // Equal counts mean the simulator took each frame as a command addressed to it, with none left
    // unanswered.
    EXPECT_EQ(sim->commands().size(), frames.size()) << "every frame was the device's";
}

TEST_F(Pinned, StatusLineNamesEveryLevelInBothLanguages)
{
    connectAt(0);
    const char *const german[] = {"nicht angemeldet", "Bediener", "Service", "Experte", "Hersteller"};
    const char *const english[] = {"not logged in", "operator", "service", "expert", "manufacturer"};
    for (int language : {0, 1}) {
        chooseLanguage(language);
        for (int level = 0; level <= 4; level++) {
            SCOPED_TRACE(level);
            // spwd is set directly and Status_Update rebuilds field 1, so no device round trip is
            // needed; language 1 at level 3 gives "Level 3: expert".
            spwd = level;
            Status_Update();
            EXPECT_EQ(field(1), std::string(language == 0 ? "Ebene " : "Level ") + std::to_string(level) + ": " +
                                    (language == 0 ? german : english)[level]);
        }
    }
    // spwd is global, so it goes back to 0 for whatever runs next.
    spwd = 0;
}

TEST_F(Pinned, StatusLineTellsAFailedSaveLoadAndExport)
{
    sim->setTimeScale(0);
    connectAt(2);
    chooseLanguage(1);
    // The folder does not exist, so every file created under it fails to open, and only the
    // outcome text is checked.
    const std::string missing = env.root + "/no such folder";

    const std::string save = missing + "/set.dat";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, save.c_str());
    ui_test_queue_popup_reply(1);
    click(MainPanel, MAINPANEL_SAVEFILE);
    EXPECT_EQ(field(3), "Save failed: " + save);

    // A set that the device, fallen silent, does not take.
    const std::string load = env.root + "/set.dat";
    apptest::writeFile(load, "[PID2]\r\nW = 44.5\r\n\r\n");
    // With the device silent its current values cannot be read first, so the load writes nothing
    // and reports 0 values taken.
    sim->setFault(zk40sim::Fault::Silent);
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, load.c_str());
    ui_test_queue_popup_reply(1);   // the device's values could not be read: nothing written
    click(MainPanel, MAINPANEL_LOADFILE);
    sim->clearFaults();
    EXPECT_EQ(field(3), "Load failed: " + load + ": 0 values taken");

    // A load that stopped at a refused grid item says how far it got.
    apptest::writeFile(load, "[PID1]\r\nW = 1\r\nP = 2\r\nI = 3\r\n\r\n");
    // W goes out as item 0 and P as item 1 of grid 0; refusing P stops the load after W, hence "1
    // values taken".
    sim->refuseCommand("PID 0 1 ", -1);
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, load.c_str());
    ui_test_queue_table_reply(1);
    // The table reply chooses Load, and this reply closes the error box that follows the refusal.
    ui_test_queue_popup_reply(1);
    click(MainPanel, MAINPANEL_LOADFILE);
    sim->clearOverrides();
    EXPECT_EQ(field(3), "Load failed: " + load + ": 1 values taken");

    sim->clearLog();
    sim->addLogEntry("1;a;b");
    const std::string log = missing + "/device.log";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, log.c_str());
    ui_test_queue_popup_reply(1);
    // The failed export leaves the viewer open, so Close is the second step and ends the user's
    // run.
    User user([] { return panelWith(LOGPANEL_DELETE); },
              {[](int panel) { click(panel, LOGPANEL_SAVE); }, [](int panel) { click(panel, LOGPANEL_CLOSE); }});
    SetCtrlAttribute(MainPanel, MAINPANEL_LOG, ATTR_DIMMED, 0);
    click(MainPanel, MAINPANEL_LOG);
    EXPECT_EQ(user.done(), 2u);
    EXPECT_EQ(field(3), "Log export failed: " + log);

    // The same failed save in German shows that the outcome text is translated, not only the field
    // labels.
    chooseLanguage(0);
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, save.c_str());
    ui_test_queue_popup_reply(1);
    click(MainPanel, MAINPANEL_SAVEFILE);
    EXPECT_EQ(field(3), "Speichern fehlgeschlagen: " + save);
}

TEST_F(Pinned, EveryStatusAndErrorBitHasItsName)
{
    connectAt(0);
    // Each array gives the text for one set bit; a bit with no name shows as "Bit n".
    const char *const status[8] = {"LBO", "LAS", "ONOFF", "ERR1", "ERR2", "ENAB", "Bit 6", "Bit 7"};
    const char *const error[8] = {"TLBO", "TLAS", "POW", "Bit 3", "Bit 4", "Bit 5", "Bit 6", "Bit 7"};
    for (int bit = 0; bit < 8; bit++) {
        SCOPED_TRACE(bit);
        char word[8];
        // The word goes out in hex, as the device would send it: bit 5 gives "20", bit 7 gives
        // "80".
        std::snprintf(word, sizeof word, "%X", 1 << bit);
        sim->overrideReply("STA", word, 1);
        sim->overrideReply("ERR", word, 1);
        // A timer tick polls STA and ERR once, using the one-shot overrides set just before.
        ccb(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0, 0);
        EXPECT_EQ(text(MAINPANEL_STATUSBITS), status[bit]);
        EXPECT_EQ(text(MAINPANEL_ERRORBITS), error[bit]);
    }
    sim->overrideReply("STA", "FF", 1);
    sim->overrideReply("ERR", "FF", 1);
    ccb(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0, 0);
    // With all bits set, names run from bit 7 down to bit 0; "Bit" appears once, and further
    // unnamed bits show only their numbers.
    EXPECT_EQ(text(MAINPANEL_STATUSBITS), "Bit 7 6 ENAB ERR2 ERR1 ONOFF LAS LBO");
    EXPECT_EQ(text(MAINPANEL_ERRORBITS), "Bit 7 6 5 4 3 POW TLAS TLBO");
    chooseLanguage(1);
    sim->overrideReply("STA", "FF", 1);
    sim->overrideReply("ERR", "FF", 1);
    ccb(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0, 0);
    // In English the prefix is lower case, while the bit names stay the same.
    EXPECT_EQ(text(MAINPANEL_STATUSBITS), "bit 7 6 ENAB ERR2 ERR1 ONOFF LAS LBO");
    EXPECT_EQ(text(MAINPANEL_ERRORBITS), "bit 7 6 5 4 3 POW TLAS TLBO");
    // A zero word leaves both fields empty, not "Bit" with no numbers.
    sim->overrideReply("STA", "0", 1);
    sim->overrideReply("ERR", "0", 1);
    ccb(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0, 0);
    EXPECT_EQ(text(MAINPANEL_STATUSBITS), "");
    EXPECT_EQ(text(MAINPANEL_ERRORBITS), "");
}

// The charts' axis titles in either language, the time axis in seconds until
// it reaches ten minutes, then in minutes.
TEST_F(Pinned, ChartAxisTitlesNameTheirUnits)
{
    const double values[6] = {20, 30, 21, 31, 22, 32};
    for (int panel : {GraphPanel, MainPanel}) {
        const int chart = panel == GraphPanel ? GRAPHPANEL_CHART : MAINPANEL_CHART;
        SCOPED_TRACE(chart);
        ClearStripChart(panel, chart);
        PlotStripChart(panel, chart, values, 6);
        chooseLanguage(1);
        EXPECT_EQ(ui_test_chart_axis_title(panel, chart, 0).toStdString(), "Time (s)");
        EXPECT_EQ(ui_test_chart_axis_title(panel, chart, 1).toStdString(), "°C / %");
        chooseLanguage(0);
        EXPECT_EQ(ui_test_chart_axis_title(panel, chart, 0).toStdString(), "Zeit (s)");
        // At 599 seconds the axis still counts in seconds; one more second reaches ten minutes and
        // the title switches to minutes.
        ui_test_advance_clock(599);
        PlotStripChart(panel, chart, values, 6);
        EXPECT_EQ(ui_test_chart_axis_title(panel, chart, 0).toStdString(), "Zeit (s)") << "599 s";
        ui_test_advance_clock(1);
        PlotStripChart(panel, chart, values, 6);
        EXPECT_EQ(ui_test_chart_axis_title(panel, chart, 0).toStdString(), "Zeit (min)") << "600 s";
        chooseLanguage(1);
        // A change of language keeps the unit already chosen and only translates the title.
        EXPECT_EQ(ui_test_chart_axis_title(panel, chart, 0).toStdString(), "Time (min)");
        // Clearing the chart leaves it empty for the next panel and for later tests.
        ClearStripChart(panel, chart);
    }
}

} // namespace
