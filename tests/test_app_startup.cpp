// Start-up in-process on the real panels, languages, the exit handler, and the
// program itself as a subprocess.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "access/config.h"
#include "controller/languages.h"
#include "files/settings.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "tests/test_app_shell.h"
#include "ui/testing.h"

#include <QCoreApplication>
#include <QTimer>
#include <QLibraryInfo>
#include <QTest>
#include <QWidget>

extern char **environ;

using namespace apptest;

namespace {

// Reads the main panel's title into a fixed buffer that starts empty, so a read that writes
// nothing gives an empty string rather than stack garbage.
std::string title()
{
    char buf[300] = "";
    GetPanelAttribute(MainPanel, ATTR_TITLE, buf, sizeof buf);
    return buf;
}

// The start value -1 stays when nothing is written, so a missing ring cannot be mistaken for an
// empty one with zero items.
int ringCount(int control)
{
    int n = -1;
    GetNumListItems(MainPanel, control, &n);
    return n;
}

std::string ringLabel(int control, int index)
{
    char buf[100] = "";
    GetLabelFromIndex(MainPanel, control, index, buf, sizeof buf);
    return buf;
}

// The start value -12345 stays when nothing is written, so a failed read fails the comparison
// instead of passing as 0.
int intVal(int control)
{
    int v = -12345;
    GetCtrlVal(MainPanel, control, &v);
    return v;
}

// Gives 1 or 0 for a control's visibility, and -1 when the attribute could not be read.
int visible(int panel, int control)
{
    int v = -1;
    GetCtrlAttribute(panel, control, ATTR_VISIBLE, &v);
    return v;
}

// A pseudo-terminal that the port probe can open.
struct Pty {
    // Opens only the master side; the path is set only after grant and unlock both succeed, so an
    // empty path means no usable terminal. The probe opens the slave by that path.
    Pty()
    {
        fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd >= 0 && grantpt(fd) == 0 && unlockpt(fd) == 0)
            path = ptsname(fd);
    }
    // Only a master that was opened is closed; closing it ends the terminal for anything still
    // holding the slave.
    ~Pty()
    {
        if (fd >= 0)
            close(fd);
    }
    int fd = -1;
    std::string path;
};

// Each grid control carries channel k times 100 plus item i plus 1: channel 0, item 0 gives 1, and
// channel 2, item 14 gives 2*100+14+1 = 215.
TEST_F(ShellTest, GridCallbacksCarryChannelAndItem)
{
    start();
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 15; i++) {
            int datum = -1;
            GetCtrlAttribute(MainPanel, PIDS[k][i], ATTR_CALLBACK_DATA, &datum);
            EXPECT_EQ(datum, k * 100 + i + 1) << "channel " << k << " item " << i;
        }
    int first = 0, last = 0;
    GetCtrlAttribute(MainPanel, PIDS[0][0], ATTR_CALLBACK_DATA, &first);
    GetCtrlAttribute(MainPanel, PIDS[2][14], ATTR_CALLBACK_DATA, &last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 215);

    // Focus on items 0 to 8 is recorded, any other item clears it.
    iccb(MainPanel, PIDS[0][8], EVENT_GOT_FOCUS, 9, 0, 0);
    // The 9 and 10 passed are the data the two controls carry (0*100+8+1 and 0*100+9+1), so the
    // callback gets the same input a real focus event brings.
    EXPECT_EQ(FocusOn, PIDS[0][8]);
    iccb(MainPanel, PIDS[0][9], EVENT_GOT_FOCUS, 10, 0, 0);
    EXPECT_EQ(FocusOn, -1);
}

TEST_F(ShellTest, PanelsTitleTooltipsAndWidth)
{
    start();
    EXPECT_GT(MainPanel, 0);
    EXPECT_GT(GraphPanel, 0);
    EXPECT_GT(TransPanel, 0);
    std::string t = title();
    ASSERT_GE(t.size(), 5u);
    // find gives the first occurrence, so a match at size minus 4 proves the version appears
    // exactly once, at the very end.
    EXPECT_EQ(t.substr(t.size() - 5), " 1.13");
    EXPECT_EQ(t.find("1.13"), t.size() - 4) << "the version stands there once";
    int width = 0;
    GetPanelAttribute(MainPanel, ATTR_WIDTH, &width);
    EXPECT_EQ(width, 663);
    char tip[100] = "";
    GetCtrlAttribute(MainPanel, MAINPANEL_STATUS, ATTR_TOOLTIP_TEXT, tip, sizeof tip);
    EXPECT_STREQ(tip, "| - | - | ENAB | ERR2 | ERR1 | ONOFF | LAS | LBO |");
    GetCtrlAttribute(MainPanel, MAINPANEL_ERROR, ATTR_TOOLTIP_TEXT, tip, sizeof tip);
    EXPECT_STREQ(tip, "| - | - | - | - | - | POW | TLAS | TLBO |");
    EXPECT_EQ(visible(MainPanel, MAINPANEL_NOMASTER), 1);
}

TEST_F(ShellTest, NoSettingsFileGivesPortOneAddressZero)
{
    start();
    EXPECT_EQ(port, 1);
    EXPECT_EQ(adr, 0);
    EXPECT_EQ(spwd, 0);
    EXPECT_EQ(pwdr, 0);
    EXPECT_EQ(lang, 0);
}

// The address 5 on the same line is dropped as well: the port falls back to 1 and the address to
// 0.
TEST_F(ShellTest, StoredPortZeroMeansNone)
{
    env.writeIni("0 5\n0");
    start();
    EXPECT_EQ(port, 1);
    EXPECT_EQ(adr, 0);
    EXPECT_EQ(intVal(MAINPANEL_ADDRESS), 0);
}

TEST_F(ShellTest, PortListAndAnUnlistedStoredPortFallsBack)
{
    Pty com3, com5;
    ASSERT_FALSE(com3.path.empty());
    zk40test::mapPort(3, com3.path);
    zk40test::mapPort(5, com5.path);
    // Port 7 is not in the list, which holds only COM3 and COM5. The global keeps 7 while the ring
    // shows its first item.
    env.writeIni("7 9\n0");
    start();
    ASSERT_EQ(ringCount(MAINPANEL_COMPORT), 2);
    // Each ring label is the port name, an en dash (U+2013) and the path it was mapped to.
    EXPECT_EQ(ringLabel(MAINPANEL_COMPORT, 0), "COM3 \u2013 " + com3.path);
    EXPECT_EQ(ringLabel(MAINPANEL_COMPORT, 1), "COM5 \u2013 " + com5.path);
    EXPECT_EQ(port, 7);
    EXPECT_EQ(intVal(MAINPANEL_COMPORT), 3) << "the first item stays chosen";
    EXPECT_EQ(intVal(MAINPANEL_ADDRESS), 9);
    // Saving writes the ring's value, 3, rather than the global 7, together with the address 9: "3
    // 9\n0".
    ASSERT_EQ(Settings_Save(), 1);
    EXPECT_EQ(readFile(env.iniPath()), "3 9\n0");
}

TEST_F(ShellTest, StoredPortIsChosenWhenListed)
{
    Pty com3, com5;
    zk40test::mapPort(3, com3.path);
    zk40test::mapPort(5, com5.path);
    env.writeIni("5 2\n0");
    start();
    EXPECT_EQ(intVal(MAINPANEL_COMPORT), 5);
    EXPECT_EQ(intVal(MAINPANEL_ADDRESS), 2);
}

TEST_F(ShellTest, ThreeFieldsGiveTheLevelButNoRememberedLogin)
{
    Pty com3;
    zk40test::mapPort(3, com3.path);
    // The three fields are read as port, address and level (spwd). With no fourth field there is
    // no remembered login, so pwdr stays 0, and saving writes back only port and address.
    env.writeIni("3 7 2\n0");
    start();
    EXPECT_EQ(port, 3);
    EXPECT_EQ(adr, 7);
    EXPECT_EQ(spwd, 2);
    EXPECT_EQ(pwdr, 0);
    ASSERT_EQ(Settings_Save(), 1);
    EXPECT_EQ(readFile(env.iniPath()), "3 7\n0");
}

TEST_F(ShellTest, PlainPasswordSurvivesStartExitStartSealed)
{
    Pty com3;
    zk40test::mapPort(3, com3.path);
    // The fourth field is read as hex, giving pwd 0x00C0FFEE and pwdr 1. The second line, 1, is
    // the language index.
    env.writeIni("3 7 2 00C0FFEE\n1");
    start();
    EXPECT_EQ(pwdr, 1);
    EXPECT_EQ(pwd, 0x00C0FFEEu);
    EXPECT_EQ(spwd, 2);
    EXPECT_EQ(lang, 1);
    ASSERT_EQ(Settings_Save(), 1);
    std::string text = readFile(env.iniPath());
    // After saving, the password must no longer appear in the file as plain hex.
    EXPECT_EQ(text.find("C0FFEE"), std::string::npos) << text;

    // Second start in the same process: the sealed field reads back.
    DiscardPermanentPanels();
    // Clearing the globals makes the second start take every value from the sealed file, not from
    // what the first start left behind.
    resetGlobals();
    start();
    EXPECT_EQ(pwdr, 1);
    EXPECT_EQ(pwd, 0x00C0FFEEu);
    EXPECT_EQ(spwd, 2);
    EXPECT_EQ(port, 3);
    EXPECT_EQ(adr, 7);
    EXPECT_EQ(lang, 1);
}

TEST_F(ShellTest, TwoLanguageFilesTheStoredIndexPicks)
{
    env.languageDir({{"Deutsch.lwl", "Deutsch.lwl"}, {"English.lwl", "English.lwl"}});
    // The stored language index 1 picks English out of the two files. Aardvark.lwl in the working
    // directory must not shift the indices.
    env.writeIni("1 0\n1");
    start();
    ASSERT_EQ(ringCount(MAINPANEL_LANGUAGE), 2);
    EXPECT_EQ(ringLabel(MAINPANEL_LANGUAGE, 0), "Deutsch");
    EXPECT_EQ(ringLabel(MAINPANEL_LANGUAGE, 1), "English");
    EXPECT_EQ(visible(MainPanel, MAINPANEL_LANGUAGE), 1);
    EXPECT_STREQ(language, "English");
    EXPECT_STREQ(lwlfile, "English.lwl");
    EXPECT_EQ(intVal(MAINPANEL_LANGUAGE), 1);
    // Text 23 is kept so the switch to German can be shown to change it.
    std::string english23 = Translate_Text(23);

    // Switch to German: the texts follow, the title keeps one version.
    SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, 0);
    // A commit on the ring is sent as the user's change would be. The index set just before
    // decides the language.
    ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
    EXPECT_EQ(lang, 0);
    EXPECT_STREQ(language, "Deutsch");
    EXPECT_STREQ(lwlfile, "Deutsch.lwl");
    EXPECT_NE(std::string(Translate_Text(23)), english23);
    std::string t = title();
    EXPECT_EQ(t.find("1.13"), t.size() - 4) << t;
    EXPECT_EQ(t.substr(t.size() - 5), " 1.13");
}

// The platform's own texts (the file dialogs) follow the language, switched
// at run time both ways; Qt's translation beside the program comes first.
TEST_F(ShellTest, FileDialogsFollowTheLanguage)
{
    env.languageDir({{"Deutsch.lwl", "Deutsch.lwl"}, {"English.lwl", "English.lwl"}});
    env.writeIni("1 0\n0");
    start();
    auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:").toStdString(); };
    auto fileName = [] { return QCoreApplication::translate("QFileDialog", "File &name:").toStdString(); };
    // This is Qt's German translation in its installed folder, which start-up is expected to load
    // for German.
    const std::string system = QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString() + "/qtbase_de.qm";
    EXPECT_EQ(lookIn(), "Suchen in:");
    EXPECT_EQ(fileName(), "Datei&name:");
    EXPECT_EQ(ui_test_platform_translation_file().toStdString(), system);
    // The order 1, 0, 1 covers both directions and loading German again after English.
    for (int index : {1, 0, 1}) {
        SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, index);
        ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
        EXPECT_EQ(lookIn(), index ? "Look in:" : "Suchen in:");
    }
    // The Windows build ships the file in a folder "translations" beside the
    // program: it is taken before Qt's own.
    const std::string beside = env.root + "/program";
    fs::create_directories(beside + "/translations");
    fs::copy_file(system, beside + "/translations/qtbase_de.qm");
    // The program folder is overridden only for this one commit and then reset. The loaded file
    // stays the one beside the program.
    ui_test_set_program_dir(beside.c_str());
    SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, 0);
    ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
    ui_test_set_program_dir(nullptr);
    EXPECT_EQ(ui_test_platform_translation_file().toStdString(), beside + "/translations/qtbase_de.qm");
    EXPECT_EQ(lookIn(), "Suchen in:");
    SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, 1);
    ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
    // Switching to English leaves no platform translation file loaded.
    EXPECT_EQ(ui_test_platform_translation_file().toStdString(), "");
    // "../x" is refused as a path and "xx" has no file; both report UIE_FILE_READ.
    EXPECT_EQ(LoadPlatformTranslation("../x"), UIE_FILE_READ) << "a code is no path";
    EXPECT_EQ(LoadPlatformTranslation("xx"), UIE_FILE_READ);
}

TEST_F(ShellTest, LanguageChangeWhileConnectedLabelsTheConnectButton)
{
    env.languageDir({{"Deutsch.lwl", "Deutsch.lwl"}, {"English.lwl", "English.lwl"}});
    start();
    // With connected set, every language switch must put text 24 on the connect button.
    connected = 1;
    for (int index : {1, 0, 1}) {
        SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, index);
        ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
        char label[260] = "", text24[260];
        snprintf(text24, sizeof text24, "%s", Translate_Text(24));
        GetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT, label, sizeof label);
        EXPECT_STREQ(label, text24);
        std::string t = title();
        EXPECT_EQ(t.find("1.13"), t.size() - 4) << t;
    }
    // Not connected: the label is the localised panel's.
    connected = 0;
    SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, 0);
    ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
    char label[260] = "";
    GetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT, label, sizeof label);
    EXPECT_STRNE(label, Translate_Text(24));
    // A commit from another panel is not the main panel's.
    SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, 1);
    // The ring index is set to 1, but the commit names the graph panel, so lang must stay 0.
    ccb(GraphPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
    EXPECT_EQ(lang, 0);
}

TEST_F(ShellTest, TitleVersionRestoredWhateverTheTitleHolds)
{
    start();
    // In every case the version must end up once, at the end, after a space. Any text after its
    // first occurrence is dropped: "Tool 1.13 extra 1.13" becomes "Tool 1.13".
    struct { const char *before, *after; } cases[] = {
        {"ZK40 Service 1.13", "ZK40 Service 1.13"},
        {"ZK40 Service", "ZK40 Service 1.13"},
        {"1.13", " 1.13"},
        {"Tool 1.13 extra 1.13", "Tool 1.13"},
    };
    for (auto &c : cases) {
        SetPanelAttribute(MainPanel, ATTR_TITLE, c.before);
        Lang_RestoreVersion();
        EXPECT_EQ(title(), c.after) << c.before;
    }
}

TEST_F(ShellTest, SingleLanguageFileIsUsedWhateverIndexWasStored)
{
    env.languageDir({{"English.lwl", "English.lwl"}});
    // The stored index 5 is replaced by 0 because only one file exists, and the ring is hidden
    // since there is nothing to choose.
    env.writeIni("1 0\n5");
    start();
    EXPECT_EQ(ringCount(MAINPANEL_LANGUAGE), 1);
    EXPECT_EQ(visible(MainPanel, MAINPANEL_LANGUAGE), 0);
    EXPECT_EQ(lang, 0);
    EXPECT_STREQ(language, "English");
    EXPECT_STREQ(lwlfile, "English.lwl");
}

TEST_F(ShellTest, IndexBeyondTheListKeepsTheDefaultAndIsStoredUnchanged)
{
    env.languageDir({{"Deutsch.lwl", "Deutsch.lwl"}, {"English.lwl", "English.lwl"}});
    // Index 7 lies beyond the two entries. The language stays the default German and the ring
    // stays at 0, yet lang keeps 7.
    env.writeIni("1 0\n7");
    start();
    EXPECT_STREQ(language, "Deutsch");
    EXPECT_STREQ(lwlfile, "Deutsch.lwl");
    EXPECT_EQ(intVal(MAINPANEL_LANGUAGE), 0);
    EXPECT_EQ(lang, 7);
    ASSERT_EQ(Settings_Save(), 1);
    // Only the part from the first newline is compared, so the stored index comes back unchanged
    // as "\n7".
    EXPECT_EQ(readFile(env.iniPath()).substr(readFile(env.iniPath()).find('\n')), "\n7");
}

TEST_F(ShellTest, LabelEndsAtTheFirstDot)
{
    // The label ends at the first dot, so "English.v2.lwl" shows as "English".
    env.languageDir({{"English.lwl", "English.v2.lwl"}, {"English.lwl", "Zulu.lwl"}});
    start();
    ASSERT_EQ(ringCount(MAINPANEL_LANGUAGE), 2);
    EXPECT_EQ(ringLabel(MAINPANEL_LANGUAGE, 0), "English");
    EXPECT_EQ(ringLabel(MAINPANEL_LANGUAGE, 1), "Zulu");
    EXPECT_STREQ(lwlfile, "English.lwl");
}

TEST_F(ShellTest, UnreadableLanguageFileIsLeftOutOrReportedWhenChosen)
{
    env.languageDir({{"Deutsch.lwl", "Deutsch.lwl"}, {"English.lwl", "English.lwl"}});
    const std::string res = getenv("ZK40_RESOURCE_DIR");
    // A file with only a header and one key is not offered. The ring keeps just the two readable
    // files.
    writeFile(res + "/Broken.lwl", "[LWCVI Language Resource File]\nMagic = 1\n");
    start();
    ASSERT_EQ(ringCount(MAINPANEL_LANGUAGE), 2) << "neither the broken file nor the working directory's";
    EXPECT_EQ(ringLabel(MAINPANEL_LANGUAGE, 0), "Deutsch");
    EXPECT_EQ(ringLabel(MAINPANEL_LANGUAGE, 1), "English");

    // The file goes bad while the program runs: the texts stay, the user is told which file.
    writeFile(res + "/English.lwl", "garbage");
    std::string german23 = Translate_Text(23);
    // The count before the switch lets the new popup be found by index, and the queued reply 1
    // answers it without a user.
    int shown = ui_test_popup_count();
    ui_test_queue_popup_reply(1);
    SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, 1);
    ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
    ASSERT_EQ(ui_test_popup_count(), shown + 1);
    std::string message = ui_test_popup_message(shown);
    // The message must hold text 70 and the full path of the bad file, while the German texts stay
    // in force.
    EXPECT_NE(message.find(Translate_Text(70)), std::string::npos) << message;
    EXPECT_NE(message.find(res + "/English.lwl"), std::string::npos) << message;
    EXPECT_EQ(Translate_Text(23), german23);
    std::string t = title();
    EXPECT_EQ(t.find("1.13"), t.size() - 4) << t;
}

TEST_F(ShellTest, NoLanguageFileLeavesTheResourceTexts)
{
    env.languageDir({});
    start();
    // With no language file, lwlfile stays empty and language keeps the default that resetGlobals
    // set.
    EXPECT_STREQ(lwlfile, "");
    EXPECT_STREQ(language, "Deutsch");
    std::string t = title();
    EXPECT_EQ(t.substr(t.size() - 5), " 1.13");
}

TEST_F(ShellTest, ChartWindowFollowsItsToggleAndItsCloseBox)
{
    start();
    QWidget *window = ui_test_panel_widget(GraphPanel);
    ASSERT_NE(window, nullptr);
    QWidget *toggle = ui_test_widget(MainPanel, MAINPANEL_SHOWGRAPH);
    ASSERT_NE(toggle, nullptr);

    QTest::mouseClick(toggle, Qt::LeftButton);   // a real click commits the toggle
    EXPECT_EQ(intVal(MAINPANEL_SHOWGRAPH), 1);
    EXPECT_TRUE(window->isVisible());
    // The exports this build can write: PNG, PDF and CSV always, SVG where
    // Qt SVG is built in (on Linux it is).
    for (int button : {GRAPHPANEL_SAVEPNG, GRAPHPANEL_SAVEPDF, GRAPHPANEL_SAVECSV, GRAPHPANEL_SAVESVG}) {
        QWidget *w = ui_test_widget(GraphPanel, button);
        ASSERT_NE(w, nullptr) << button;
        EXPECT_TRUE(w->isVisible()) << button;
    }
    EXPECT_EQ(ImageFormatAvailable(VAL_SVG_FORMAT), 1);

    // The close box on the chart window must clear the toggle as well as hide the window.
    gpcb(GraphPanel, EVENT_CLOSE, 0, 0, 0);
    EXPECT_EQ(intVal(MAINPANEL_SHOWGRAPH), 0);
    EXPECT_FALSE(window->isVisible());

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(window->isVisible()) << "shown again after the close box";
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    // The window stays the same widget after hiding and showing again, so the panel was never
    // discarded and created anew.
    EXPECT_EQ(ui_test_panel_widget(GraphPanel), window) << "hidden, never discarded";
}

TEST_F(ShellTest, ExitHandlerRunsOnce)
{
    Pty com3;
    zk40test::mapPort(3, com3.path);
    env.writeIni("3 6\n1");
    start();
    // A change made after start must reach the file through the exit handler: "3 8\n1".
    adr = 8;
    CloseSystem();
    EXPECT_EQ(readFile(env.iniPath()), "3 8\n1");
    EXPECT_EQ(MainPanel, -1);
    EXPECT_EQ(GraphPanel, -1);
    EXPECT_EQ(TransPanel, -1);
    // A second call with a different address must leave the file as it was, so the handler acts
    // only once.
    adr = 9;
    CloseSystem();
    EXPECT_EQ(readFile(env.iniPath()), "3 8\n1") << "a second run does nothing";
}

// The quit button and the close box end the process with 0, and the exit
// handler saves the settings on the way out. The child of a death test runs
// the test anew with a folder of its own; it writes into the parent's.
void startAndExitThrough(int which)
{
    // The child points HOME at the parent's folder so the parent can read the file the exit
    // handler writes there.
    setenv("HOME", getenv("ZK40_APPTEST_PARENT_HOME"), 1);
    ASSERT_EQ(StartPanels(), 0);
    adr = 42;
    // Registering CloseSystem with atexit makes exit() run it, which saves address 42.
    atexit(CloseSystem);
    // The quit comes while the event loop runs, as main runs it.
    QTimer::singleShot(0, [which] {
        if (which == 0)
            ccb(MainPanel, MAINPANEL_QUIT, EVENT_COMMIT, 0, 0, 0);
        else
            pcb(MainPanel, EVENT_CLOSE, 0, 0, 0);
    });
    // The child's exit status is RunSystem's return value, which the death test requires to be 0.
    exit(RunSystem());
}

// The quit button and the close box end the event loop and nothing more: the
// panels and the link stay until main runs the shutdown after the loop.
TEST_F(ShellTest, QuitEndsTheEventLoopAndLeavesTheShutdownToMain)
{
    start();
    for (int which : {0, 1}) {
        bool quitDone = false;
        // The quit is queued to run inside the loop, so RunUserInterface has started before it
        // arrives.
        QTimer::singleShot(0, [which, &quitDone] {
            if (which == 0)
                ccb(MainPanel, MAINPANEL_QUIT, EVENT_COMMIT, 0, 0, 0);
            else
                pcb(MainPanel, EVENT_CLOSE, 0, 0, 0);
            quitDone = true;
        });
        // A loop that did not end would be cut off by the test's time limit.
        EXPECT_EQ(RunUserInterface(), 0) << which;
        EXPECT_TRUE(quitDone) << which;
        EXPECT_GT(MainPanel, 0) << "the panels wait for the shutdown, " << which;
        // The settings file must not exist yet, since only the shutdown after the loop writes it.
        EXPECT_FALSE(fs::exists(env.iniPath())) << "nor are the settings written yet, " << which;
    }
}

TEST_F(ShellTest, QuitButtonAndCloseBoxExitWithZeroThroughTheExitHandler)
{
    // The threadsafe style runs the test binary again in the child, so the child runs SetUp anew
    // with a temporary folder of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Overwrite 0 means the parent sets its own home here, while the child keeps the value it
    // inherited from the parent.
    setenv("ZK40_APPTEST_PARENT_HOME", env.home.c_str(), 0);   // kept in the child
    if (env.home != getenv("ZK40_APPTEST_PARENT_HOME"))
        fs::remove_all(env.root);   // the child's own folder is not used
    EXPECT_EXIT(startAndExitThrough(0), ::testing::ExitedWithCode(0), "");
    // No port could be opened, so the list is empty and no port is stored.
    EXPECT_EQ(readFile(env.iniPath()), "0 42\n0");
    // Removing the file proves the second run writes a new one rather than leaving the first.
    fs::remove(env.iniPath());
    EXPECT_EXIT(startAndExitThrough(1), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(env.iniPath()), "0 42\n0");
    unsetenv("ZK40_APPTEST_PARENT_HOME");
}

// ---- the program as a subprocess ------------------------------------------------

std::string programPath()
{
    std::error_code ec;
    // Looks for the program beside the test binary, one folder up, and in the working directory.
    // An empty result makes the test skip.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    for (fs::path dir : {exe.parent_path(), exe.parent_path().parent_path(), fs::current_path()})
        if (fs::exists(dir / "zk40-service"))
            return (dir / "zk40-service").string();
    return "";
}

pid_t spawnProgram(const std::string &program, const std::vector<std::string> &extraEnv)
{
    // The environment of the test, with the given entries put in place of theirs.
    std::vector<std::string> envs = extraEnv;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string &x : extraEnv)
            replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced)
            envs.push_back(entry);
    }
    // envp points into the strings of envs, so envs must stay alive until posix_spawn has
    // returned.
    std::vector<char *> envp;
    for (std::string &s : envs)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    // argv needs non-const chars, hence the copy of the program path.
    char *argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    // Gives -1 when the spawn fails; callers assert a positive pid.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

// Exit status of the child within the time, or -1000 when it still runs.
int waitExit(pid_t pid, double seconds)
{
    // Polls every 20 ms without blocking. A child killed by a signal gives -2000. On timeout the
    // child is not reaped, so the caller must kill it and wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1000;
}

TEST_F(ShellTest, SecondInstanceEndsWithZero)
{
    std::string program = programPath();
    if (program.empty())
        GTEST_SKIP() << "zk40-service not built";
    // The instance name carries the test's pid, so separate test runs do not find each other's
    // instance. Every COM variable, 1 to 16, points to a path that does not exist.
    std::vector<std::string> extra = {
        "QT_QPA_PLATFORM=offscreen", "HOME=" + env.home,
        "ZK40_INSTANCE_NAME=zk40-apptest-" + std::to_string(getpid()),
    };
    for (int n = 1; n <= 16; n++)
        extra.push_back("ZK40_COM" + std::to_string(n) + "=" + env.root + "/none");
    pid_t first = spawnProgram(program, extra);
    ASSERT_GT(first, 0);
    // The settings folder appears after the instance check has started listening.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(env.settingsDir()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(env.settingsDir())) << "the first instance did not start";
    // A 0.3 s wait that times out (-1000) shows the first instance is still running.
    EXPECT_EQ(waitExit(first, 0.3), -1000) << "the first instance keeps running";

    pid_t second = spawnProgram(program, extra);
    ASSERT_GT(second, 0);
    // A second instance still running after 30 s is killed and reaped, so no stray process remains
    // when the check fails.
    int code = waitExit(second, 30);
    if (code == -1000)
        kill(second, SIGKILL), waitpid(second, nullptr, 0);
    EXPECT_EQ(code, 0);
    // The first instance is ended and reaped so it does not outlive the test.
    kill(first, SIGTERM);
    waitpid(first, nullptr, 0);
}

} // namespace
