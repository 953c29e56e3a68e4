// Exporting the device's event log: heading and entry lines, empty and odd
// logs, a device lost mid-export, a cancelled export.
#include <functional>

#include "tests/support/files_misc.h"

using namespace filestest;

namespace {

// Every expected file starts with this heading line; the empty-log case writes no file at all, so
// it gets no heading either.
const std::string HEADING = "Nummer dd.hh:mm:ss.ms   Stat. Error Tlas  Tlbo  Tbrf  Ilas\r\n";

class FilesLog : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // The log is emptied after the base set-up so that each test starts from none and holds
        // only the entries it adds.
        sim->clearLog();
    }
    void entries(int count)
    {
        // Entry k gets the seconds digit k % 10, so k = 12 gives "12;00.00:00:02.000;…". The
        // fields are separated by ';', and the export writes them separated by spaces.
        for (int k = 1; k <= count; k++)
            sim->addLogEntry(std::to_string(k) + ";00.00:00:0" + std::to_string(k % 10) + ".000;20;00;25.00;25.00;25.00;10.0");
    }
};

} // namespace

TEST_F(FilesLog, FileContents)
{
    // Each case gives the device's log lines, an optional change to the simulator's replies, and
    // the text expected after the heading.
    struct Case {
        const char *name;
        std::vector<std::string> log;
        std::function<void(zk40sim::Simulator &)> device;
        const char *file;   // null: no file is written
    } cases[] = {
        {"three entries, in order",
         {"1;00.00:00:01.000;20;00;25.00;25.00;25.00;10.0", "2;00.00:00:02.500;24;01;25.10;25.00;24.90;10.0",
          "3;a;b;c"},
         nullptr,
         "1 00.00:00:01.000 20 00 25.00 25.00 25.00 10.0\r\n"
         "2 00.00:00:02.500 24 01 25.10 25.00 24.90 10.0\r\n"
         "3 a b c\r\n"},
        {"an entry that fails the frame check is an empty line",
         {"1;x", "2;y", "3;z"},
         [](zk40sim::Simulator &s) { s.overrideRawReply("LOG 2", "2;y\r", 1); },
         "1 x\r\n\r\n3 z\r\n"},
        {"a negative count gives the heading only",
         {"1;x"},
         [](zk40sim::Simulator &s) { s.overrideReply("LOG", "-3", 1); },
         ""},
        {"an empty log writes no file", {}, nullptr, nullptr},
    };
    // Each case writes to its own numbered file, so a file left by an earlier case cannot pass a
    // later check.
    int n = 0;
    for (auto &c : cases) {
        // Log and reply overrides are reset per case, so one case's changed reply does not reach
        // the next.
        sim->clearLog();
        sim->clearOverrides();
        for (const std::string &e : c.log)
            sim->addLogEntry(e);
        if (c.device)
            c.device(*sim);
        // The dialog records are cleared, so the popup count checked below belongs to this case
        // alone.
        ui_test_reset();
        const std::string file = path("log" + std::to_string(++n) + ".log");
        ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, file.c_str());
        // The export returns 1 in every case, including the empty log that writes nothing.
        EXPECT_EQ(Misc_SaveLog(), 1) << c.name;
        if (c.file)
            EXPECT_EQ(apptest::readFile(file), HEADING + c.file) << c.name;
        else
            EXPECT_FALSE(fs::exists(file)) << c.name;
        EXPECT_EQ(ui_test_popup_count(), 0) << c.name;
        EXPECT_EQ(globerr, 0) << c.name;
    }
    // The last file dialog is checked: title text 12, a default name of serial number, today's
    // date and ".log", and the "*.log" filter.
    EXPECT_EQ(ui_test_last_file_title(), text(12));
    EXPECT_TRUE(isTodaysName("ZK40-000123", ui_test_last_file_default(), "log")) << ui_test_last_file_default();
    EXPECT_STREQ(ui_test_last_file_filter(), "*.log");
    // The log goes without bus address; "LOG" then "LOG 1".. in order.
    sim->clearFrames();
    entries(2);
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, path("order.log").c_str());
    Misc_SaveLog();
    // "SNR" comes first, before the log count and the entries.
    EXPECT_EQ(sim->commands(), (std::vector<std::string>{"SNR", "LOG", "LOG 1", "LOG 2"}));
    for (const std::string &f : sim->frames())
        EXPECT_NE(f[0], '#') << f;
}

// An empty log creates no file even when overwriting was agreed: the old one stays.
TEST_F(FilesLog, EmptyLogLeavesAnExistingFile)
{
    apptest::writeFile(path("old.log"), "old");
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("old.log").c_str());
    // Reply 1 agrees to overwrite; the only popup shown is that question (title text 25).
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(Misc_SaveLog(), 1);
    EXPECT_EQ(apptest::readFile(path("old.log")), "old");
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupTitle(0), text(25));
}

TEST_F(FilesLog, OverwriteDeclinedAsksAgain)
{
    apptest::writeFile(path("old.log"), "old");
    entries(1);
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("old.log").c_str());
    // Reply 2 declines, and the file dialog opens again; cancelling it makes the export return 0
    // before any "LOG" is sent.
    ui_test_queue_popup_reply(2);
    ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
    EXPECT_EQ(Misc_SaveLog(), 0);
    EXPECT_EQ(ui_test_file_dialog_count(), 2);
    EXPECT_TRUE(isTodaysName("ZK40-000123", ui_test_last_file_default(), "log"));
    EXPECT_EQ(apptest::readFile(path("old.log")), "old");
    EXPECT_TRUE(sent("LOG").empty());
}

// The entries are all read before the file is touched: a device lost on the
// way leaves the old file, and the failure is reported after three passes.
TEST_F(FilesLog, DeviceSilentMidExportLeavesTheOldFile)
{
    apptest::writeFile(path("dev.log"), "old");
    entries(5);
    // The poll timer is on with a long interval, so it never fires itself; the watch must see it
    // on and then off, and it must be on again afterwards.
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_INTERVAL, 3600.0);
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 1);
    // With "LOG 3" unanswered, the first pass sends "LOG", "LOG 1", "LOG 2" and three tries of
    // "LOG 3", six frames. Each of the two later passes sends three tries of "LOG", so twelve
    // frames in all.
    sim->setFaultAfter(4, zk40sim::Fault::Silent);   // SNR, LOG, LOG 1, LOG 2
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("dev.log").c_str());
    ui_test_queue_popup_reply(1);   // overwrite
    // This reply closes the failure popup (title text 6, message text 2).
    ui_test_queue_popup_reply(1);   // the failure message
    TimerWatch watch;
    EXPECT_EQ(Misc_SaveLog(), 1);
    EXPECT_EQ(apptest::readFile(path("dev.log")), "old");
    // Only the old file is in the folder, so no temporary file is left behind.
    EXPECT_EQ(folder(), std::vector<std::string>{"dev.log"});
    ASSERT_EQ(ui_test_popup_count(), 2);
    EXPECT_EQ(popupTitle(1), text(6));
    EXPECT_EQ(popupMessage(1), text(2));
    EXPECT_EQ(globerr, 1);
    EXPECT_EQ(framesWith("LOG 3"), 3) << "the entry is tried three times, then the pass ends";
    EXPECT_EQ(framesWith("LOG"), 3 + 3 + 3 + 3) << "then two more passes fail at the count";
    EXPECT_EQ(watch.seen, "10");
    EXPECT_EQ(timerEnabled(), 1);
    EXPECT_EQ(ui_test_cursor(), VAL_DEFAULT_CURSOR);
}

TEST_F(FilesLog, CancelledExportWritesNothing)
{
    apptest::writeFile(path("big.log"), "old");
    entries(40);
    // Cancelling at the tenth progress update stops the reads after ten of the forty entries, and
    // the progress window must be gone afterwards.
    ui_test_cancel_progress_at(10);
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("big.log").c_str());
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(Misc_SaveLog(), 1);
    EXPECT_EQ(apptest::readFile(path("big.log")), "old");
    EXPECT_EQ(ui_test_popup_count(), 1) << "only the overwrite question";
    EXPECT_EQ(ui_test_progress_updates(), 10);
    EXPECT_EQ(sent("LOG ").size(), 10u) << "no entry is read after the cancel";
    EXPECT_EQ(progressShown(), 0);
}
