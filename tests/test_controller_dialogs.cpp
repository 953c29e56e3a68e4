// The file dialogs and messages of the window: each kind of file starts in
// the folder last used for it, remembered in a file of its own beside the
// settings file; each dialog belongs to the window it was opened from.
#include <QFile>
#include <QWidget>

#include <filesystem>
#include <algorithm>
#include <functional>

#include "files/settings.h"
#include "files/misc_files.h"
#include "files/misc_record.h"
#include "files/misc_settings.h"
#include "tests/support/user.h"
#include "tests/test_app_shell.h"
#include "tests/test_controller_device.h"

using namespace devtest;
namespace fs = std::filesystem;

namespace {

class Dialogs : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        sim->setTimeScale(0);
        sim->clearLog();
        sim->addLogEntry("1;00.00:00:01.000;20;00;25.00;25.00;25.00;10.0");
        connectAt(2);
        SetCtrlAttribute(MainPanel, MAINPANEL_LOG, ATTR_DIMMED, 0);
        click(MainPanel, MAINPANEL_SHOWGRAPH);
        ui_test_reset();
    }
    static QWidget *windowOf(int panel, int control) { return ui_test_widget(panel, control)->window(); }

    // Each kind of file, chosen as a user does: the file dialog answered with
    // result and file (its name within folder).
    struct Kind {
        const char *name;
        std::function<void()> open;
    };
    std::vector<Kind> kinds()
    {
        return {
            {"sets", [] { click(MainPanel, MAINPANEL_SAVEFILE); }},
            {"logs",
             [] {
                 User user([] { return panelWith(LOGPANEL_DELETE); },
                           {[](int panel) { click(panel, LOGPANEL_SAVE); },
                            [](int panel) { click(panel, LOGPANEL_CLOSE); }});
                 click(MainPanel, MAINPANEL_LOG);
             }},
            {"recordings",
             [] {
                 click(MainPanel, MAINPANEL_RECORD);
                 if (Misc_Recording())
                     click(MainPanel, MAINPANEL_RECORD);
             }},
            {"charts", [] { click(GraphPanel, GRAPHPANEL_SAVECSV); }},
        };
    }
    std::string folderOf(const char *kind) const { return env.root + "/chosen/" + kind; }
};

// None chosen yet: the documents folder. Then each kind starts in its own
// last folder (the load and Compare share the sets' one), across starts
// through the folders file; a remembered folder that is gone: the home
// folder. The settings file keeps its two lines.
TEST_F(Dialogs, EachKindOfFileStartsInTheFolderLastUsedForIt)
{
    const std::string documents = env.home + "/Documents";
    fs::create_directories(documents);
    for (const Kind &k : kinds()) {
        SCOPED_TRACE(k.name);
        fs::create_directories(folderOf(k.name));
        const std::string file = folderOf(k.name) + "/" + k.name + ".file";
        ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, file.c_str());
        k.open();
        ASSERT_EQ(ui_test_file_dialog_count(), 1);
        EXPECT_EQ(std::string(ui_test_last_file_directory()), documents);
        ui_test_reset();
    }
    std::string remembered;
    for (const Kind &k : kinds())
        remembered += std::string(k.name) + " = " + folderOf(k.name) + "\n";
    EXPECT_EQ(apptest::readFile(Misc_FoldersFileName()), remembered);
    EXPECT_EQ(fs::path(Misc_FoldersFileName()).parent_path(), fs::path(GetINIFileName()).parent_path());

    for (const Kind &k : kinds()) {
        SCOPED_TRACE(k.name);
        ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
        k.open();
        EXPECT_EQ(std::string(ui_test_last_file_directory()), folderOf(k.name));
        ui_test_reset();
    }
    for (int control : {MAINPANEL_LOADFILE, MAINPANEL_COMPARE}) {
        ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
        click(MainPanel, control);
        EXPECT_EQ(std::string(ui_test_last_file_directory()), folderOf("sets")) << control;
        ui_test_reset();
    }

    // As the next start reads it; the log folder since removed.
    apptest::writeFile(Misc_FoldersFileName(), "charts = " + documents + "/charts\nlogs = " + env.root + "/gone\n");
    fs::create_directories(documents + "/charts");
    const std::string expected[] = {documents, env.home, documents, documents + "/charts"};
    size_t i = 0;
    for (const Kind &k : kinds()) {
        SCOPED_TRACE(k.name);
        ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
        k.open();
        EXPECT_EQ(std::string(ui_test_last_file_directory()), expected[i++]);
        ui_test_reset();
    }

    ASSERT_EQ(Settings_Save(), 1);
    const std::string settings = apptest::readFile(GetINIFileName());
    EXPECT_EQ(std::count(settings.begin(), settings.end(), '\n'), 1) << settings;
}

// A dialog belongs to the window it was opened from: the chart window's and
// the log viewer's save dialogs to them, the main panel's to the main window,
// and so do their messages.
TEST_F(Dialogs, EachDialogBelongsToTheWindowItWasOpenedFrom)
{
    QWidget *main = windowOf(MainPanel, MAINPANEL_SAVEFILE);
    QWidget *chart = windowOf(GraphPanel, GRAPHPANEL_SAVECSV);
    ASSERT_NE(main, chart);

    ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
    click(GraphPanel, GRAPHPANEL_SAVECSV);
    EXPECT_EQ(ui_test_last_file_parent(), chart);
    // A file that cannot be written: the message over the chart window too.
    const std::string missing = env.root + "/no such folder/chart.csv";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, missing.c_str());
    ui_test_queue_popup_reply(1);
    click(GraphPanel, GRAPHPANEL_SAVECSV);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(ui_test_last_popup_parent(), chart);

    ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
    click(MainPanel, MAINPANEL_SAVEFILE);
    EXPECT_EQ(ui_test_last_file_parent(), main);

    QWidget *viewer = nullptr, *parent = nullptr;
    ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
    User user([] { return panelWith(LOGPANEL_DELETE); },
              {[&](int panel) {
                   viewer = windowOf(panel, LOGPANEL_SAVE);
                   click(panel, LOGPANEL_SAVE);
               },
               [&](int panel) {
                   parent = ui_test_last_file_parent();   // the save has run by now
                   click(panel, LOGPANEL_CLOSE);
               }});
    click(MainPanel, MAINPANEL_LOG);
    EXPECT_EQ(user.done(), 2u);
    ASSERT_NE(viewer, nullptr);
    EXPECT_NE(viewer, main);
    EXPECT_EQ(parent, viewer);
}

} // namespace
