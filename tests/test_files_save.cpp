// Saving a parameter set from the simulator: the file byte for byte, the
// dialogs, the overwrite question, and devices or disks that fail.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <clocale>
#include <locale.h>

#include "tests/support/files_misc.h"

using namespace filestest;

namespace {

class FilesSave : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        setGoldenDevice(*sim);
    }
    // Saves into name, answering the dialog with it.
    int saveAs(const std::string &name)
    {
        ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, path(name).c_str());
        return Misc_SaveSettings();
    }
};

const std::vector<std::string> QUERY_ORDER = [] {
    std::vector<std::string> q = {"SNR", "IDN", "VER", "DSR", "LIB 1", "POT 1"};
    for (int c = 0; c < 3; c++)
        for (const char *f : {"TMP %d 0", "TMP %d 1", "SNS %d"}) {
            char buf[16];
            snprintf(buf, sizeof buf, f, c);
            q.push_back(buf);
        }
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 8; i++)
            q.push_back("PID " + std::to_string(c) + " " + std::to_string(i));
    q.push_back("SCL");
    q.push_back("BCK");
    for (int i = 0; i < 8; i++)
        q.push_back("SGN0" + std::to_string(i));
    return q;
}();

} // namespace

TEST(MiscNames, ProposedNamesNeverChooseAFolderOrAFilter)
{
    struct { const char *serial; int pattern; const char *ext; const char *name; } cases[] = {
        {"A123", 0, "dat", "A123_20140305.dat"},
        {"A123", 1, "dat", "A123_*.dat"},
        {"", 0, "dat", "_20140305.dat"},
        {"", 1, "dat", "_*.dat"},
        {"", 0, "log", "_20140305.log"},
        {"ZK40-000123.b_7", 0, "log", "ZK40-000123.b_7_20140305.log"},
        {"../../etc/x", 0, "dat", "_._.._etc_x_20140305.dat"},
        {"..", 1, "dat", "_._*.dat"},
        {".hidden", 0, "dat", "_hidden_20140305.dat"},
        {"a\\b/c*d?e:f g|h\"i<j>k", 1, "dat", "a_b_c_d_e_f_g_h_i_j_k_*.dat"},
        {"\xe4\xf6\t~", 0, "dat", "_____20140305.dat"},
    };
    for (auto &c : cases) {
        char out[MISC_FILE_PATH_SIZE];
        Misc_ProposedName(out, sizeof out, c.serial, 2014, 3, 5, c.ext, c.pattern);
        EXPECT_STREQ(out, c.name) << c.serial;
    }
}

TEST_F(FilesSave, GoldenFileQueryOrderAndDialog)
{
    EXPECT_EQ(saveAs("golden.dat"), 1);
    EXPECT_EQ(apptest::readFile(path("golden.dat")), GOLDEN_FILE);
    EXPECT_EQ(sim->commands(), QUERY_ORDER) << "the device is asked in its own order";
    EXPECT_EQ(std::string(savfile), path("golden.dat"));
    EXPECT_EQ(ui_test_last_file_title(), text(12));
    EXPECT_TRUE(isTodaysName("ZK40-000123", ui_test_last_file_default(), "dat")) << ui_test_last_file_default();
    EXPECT_STREQ(ui_test_last_file_filter(), "*.dat");
    EXPECT_EQ(ui_test_popup_count(), 0);
    EXPECT_EQ(globerr, 0);
    EXPECT_EQ(folder(), std::vector<std::string>{"golden.dat"}) << "no temporary file is left";
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(apptest::fileMode(path("golden.dat")), int(0666 & ~mask)) << "an ordinary file the user may pass on";
    EXPECT_EQ(ui_test_progress_updates(), int(QUERY_ORDER.size()) - 1) << "one step per query";
    EXPECT_EQ(progressShown(), 0);
}

TEST_F(FilesSave, WithoutDisplaySettingsNoLcdSection)
{
    haslcd = 0;
    EXPECT_EQ(saveAs("nolcd.dat"), 1);
    EXPECT_EQ(apptest::readFile(path("nolcd.dat")), GOLDEN_FILE_NO_LCD);
    EXPECT_TRUE(sent("SCL").empty());
    EXPECT_TRUE(sent("BCK").empty());
    EXPECT_TRUE(sent("SGN").empty());
}

// Grid numbers are read as the device writes them and the file is written
// with a decimal point, whatever the user's locale. The German locale is set
// for the tool's thread only: the simulated device in its own thread is no
// PC program and keeps its point.
TEST_F(FilesSave, GridValuesIgnoreTheLocale)
{
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    ASSERT_NE(german, locale_t(nullptr)) << "locale de_DE.UTF-8 is not installed";
    locale_t before = uselocale(german);
    char probe[16];
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
    EXPECT_EQ(saveAs("de.dat"), 1);
    uselocale(before);
    freelocale(german);
    const std::string file = apptest::readFile(path("de.dat"));
    EXPECT_NE(file.find(pidSection(2, "0.25", "21.25", "91")), std::string::npos) << file;
}

// A grid item the device does not give as a number is left out; the rest is saved.
TEST_F(FilesSave, GridItemsTheDeviceDoesNotGiveAreLeftOut)
{
    sim->overrideReply("PID 1 3", "ERR: 4");
    sim->overrideReply("PID 2 7", "");
    sim->overrideReply("PID 0 4", "abc");
    EXPECT_EQ(saveAs("gaps.dat"), 1);
    std::string expect = GOLDEN_FILE;
    auto erase = [&expect](const std::string &section, const std::string &line) {
        size_t at = expect.find(line, expect.find(section));
        ASSERT_NE(at, std::string::npos);
        expect.erase(at, line.size());
    };
    erase("[PID2]", "D = 0.25\r\n");
    erase("[PID3]", "DXDT = 2.5\r\n");
    erase("[PID1]", "AS = 0.1\r\n");
    EXPECT_EQ(apptest::readFile(path("gaps.dat")), expect);
    EXPECT_EQ(ui_test_popup_count(), 0);
}

TEST_F(FilesSave, OverwriteQuestionDeclinedThenAccepted)
{
    apptest::writeFile(path("old.dat"), "old");
    // Declined: the dialog comes back with the same proposal; then cancelled.
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("old.dat").c_str());
    ui_test_queue_popup_reply(2);
    ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
    EXPECT_EQ(Misc_SaveSettings(), 0);
    EXPECT_EQ(ui_test_file_dialog_count(), 2);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupTitle(0), text(25));
    EXPECT_EQ(popupMessage(0), text(3));
    EXPECT_EQ(apptest::readFile(path("old.dat")), "old");
    EXPECT_EQ(sent("IDN").size(), 0u) << "nothing is asked of the device";

    // Declined once, then the same file again and accepted: overwritten.
    ui_test_reset();
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("old.dat").c_str());
    ui_test_queue_popup_reply(2);
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("old.dat").c_str());
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(Misc_SaveSettings(), 1);
    EXPECT_EQ(ui_test_file_dialog_count(), 2);
    EXPECT_EQ(ui_test_popup_count(), 2);
    EXPECT_TRUE(isTodaysName("ZK40-000123", ui_test_last_file_default(), "dat"));
    EXPECT_EQ(apptest::readFile(path("old.dat")), GOLDEN_FILE);
}

// The real file dialog, answered as a user would: it asks no question of its
// own (in Qt's language) before the tool's translated one.
TEST_F(FilesSave, OnlyOurOwnOverwriteQuestion)
{
    apptest::writeFile(path("old.dat"), "old");
    int foreign = 0, fileDialogs = 0;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *fd = qobject_cast<QFileDialog *>(modal)) {
            fileDialogs++;
            fd->selectFile(QString::fromStdString(path("old.dat")));
            QMetaObject::invokeMethod(fd, "accept");   // as the dialog's Save button does
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (box->windowTitle().toStdString() != text(25)) {
                foreign++;
                box->done(QMessageBox::Yes);   // let the flow go on
            }
        }
    });
    user.start();
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(Misc_SaveSettings(), 1);
    EXPECT_EQ(foreign, 0);
    EXPECT_GE(fileDialogs, 1);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupTitle(0), text(25));
    EXPECT_EQ(apptest::readFile(path("old.dat")), GOLDEN_FILE);
}

// A device lost on the way: the save is tried three times, then nothing is
// written, the old file stays, and the failure is reported.
TEST_F(FilesSave, DeviceSilentMidSaveLeavesTheOldFile)
{
    apptest::writeFile(path("set.dat"), "old");
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_INTERVAL, 3600.0);
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 1);
    sim->setFaultAfter(20, zk40sim::Fault::Silent);   // SNR and 19 queries answered
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("set.dat").c_str());
    ui_test_queue_popup_reply(1);   // overwrite
    ui_test_queue_popup_reply(1);   // the failure message
    TimerWatch watch;
    EXPECT_EQ(Misc_SaveSettings(), 1);
    EXPECT_EQ(apptest::readFile(path("set.dat")), "old");
    EXPECT_EQ(folder(), std::vector<std::string>{"set.dat"});
    ASSERT_EQ(ui_test_popup_count(), 2);
    EXPECT_EQ(popupTitle(1), text(8));
    EXPECT_EQ(popupMessage(1), text(2));
    EXPECT_EQ(globerr, 1);
    // Three passes: the first stops at the first query left unanswered, the
    // others at their first query; each unanswered query is sent three times.
    EXPECT_EQ(framesWith("IDN"), 1 + 3 + 3);
    EXPECT_EQ(framesWith("PID 0 4"), 1);
    EXPECT_EQ(framesWith("PID 0 5"), 3);
    EXPECT_EQ(framesWith("PID 0 6"), 0);
    EXPECT_EQ(watch.seen, "10") << "the poll is paused during the operation";
    EXPECT_EQ(timerEnabled(), 1) << "and runs again afterwards";
    EXPECT_EQ(ui_test_cursor(), VAL_DEFAULT_CURSOR);
}

TEST_F(FilesSave, PassRepeatedAfterAShortDropout)
{
    sim->setFaultAfter(10, zk40sim::Fault::Silent, 3);   // one query lost, three tries
    EXPECT_EQ(saveAs("set.dat"), 1);
    EXPECT_EQ(apptest::readFile(path("set.dat")), GOLDEN_FILE);
    EXPECT_EQ(framesWith("IDN"), 2);
    EXPECT_EQ(ui_test_popup_count(), 0);
    EXPECT_EQ(globerr, 0);
}

// A folder that cannot take the file, or a full disk: reported, old file kept.
TEST_F(FilesSave, UnwritableTargetIsReported)
{
    apptest::writeFile(path("plain"), "a file, not a folder");
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(saveAs("plain/set.dat"), 1);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupTitle(0), text(8));
    EXPECT_EQ(popupMessage(0), text(2));
    EXPECT_EQ(globerr, 1);

    ui_test_reset();
    apptest::writeFile(path("full.dat"), "old");
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 200;   // the disk takes 200 bytes, the file needs more
    ui_test_queue_popup_reply(1);   // overwrite
    ui_test_queue_popup_reply(1);   // the failure message
    auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int result = saveAs("full.dat");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(apptest::readFile(path("full.dat")), "old");
    EXPECT_EQ(folder(), (std::vector<std::string>{"full.dat", "plain"})) << "no partial temporary file";
    ASSERT_EQ(ui_test_popup_count(), 2);
    EXPECT_EQ(popupTitle(1), text(8));
}

TEST_F(FilesSave, CancelledSaveWritesNothing)
{
    apptest::writeFile(path("set.dat"), "old");
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_INTERVAL, 3600.0);
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 1);
    ui_test_cancel_progress_at(10);
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("set.dat").c_str());
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(Misc_SaveSettings(), 1);
    EXPECT_EQ(apptest::readFile(path("set.dat")), "old");
    EXPECT_EQ(ui_test_popup_count(), 1) << "only the overwrite question; a cancel is no failure";
    EXPECT_LT(sim->commands().size(), QUERY_ORDER.size()) << "the queries stop at the cancel";
    EXPECT_EQ(timerEnabled(), 1);
    EXPECT_EQ(progressShown(), 0);
}
