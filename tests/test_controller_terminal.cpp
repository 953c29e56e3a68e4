// The terminal, the about box and the login dialog's fields, as a technician
// uses them: typing, Enter, the buttons.
#include <QTimer>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <set>

#include "access/pwd.h"
#include "app/startup.h"
#include "tests/test_controller_device.h"

using namespace devtest;

namespace {

class Terminal : public DeviceTest {
protected:
    std::string reply() { return text(MAINPANEL_TERMREPLY); }
};

TEST_F(Terminal, EachUserActionSendsTheCommandOnce)
{
    connectAt(0);
    const std::string version = Trans_GetVersion();
    ASSERT_FALSE(version.empty());
    sim->clearFrames();

    typeInto(MAINPANEL_TERMCMD, "VER");   // Enter
    EXPECT_EQ(sim->commands().size(), 1u);
    EXPECT_EQ(reply(), version);

    // Typing, then clicking the send button: leaving the line sends nothing itself.
    sim->clearFrames();
    typeInto(MAINPANEL_TERMCMD, "LOG", false);
    click(MainPanel, MAINPANEL_TERMSEND);
    EXPECT_EQ(sim->commands(), std::vector<std::string>{"LOG"});

    // A second click is a second action.
    click(MainPanel, MAINPANEL_TERMSEND);
    EXPECT_EQ(sim->commands(), (std::vector<std::string>{"LOG", "LOG"}));

    // Leaving the edited line by Tab sends nothing.
    sim->clearFrames();
    typeInto(MAINPANEL_TERMCMD, "IDN", false);
    QTest::keyClick(ui_test_widget(MainPanel, MAINPANEL_TERMCMD), Qt::Key_Tab);
    EXPECT_TRUE(sim->frames().empty());
}

TEST_F(Terminal, EmptyCommandClearsTheReplyAndSendsNothing)
{
    connectAt(0);
    SetCtrlVal(MainPanel, MAINPANEL_TERMREPLY, "old reply");
    for (const char *typed : {"", "\t"}) {
        SetCtrlVal(MainPanel, MAINPANEL_TERMREPLY, "old reply");
        SetCtrlVal(MainPanel, MAINPANEL_TERMCMD, typed);
        click(MainPanel, MAINPANEL_TERMSEND);
        EXPECT_EQ(reply(), "");
    }
    EXPECT_TRUE(sim->frames().empty());
}

// Frames carry the connection's address: with the prefix at a bus address, without at 0;
// adr (what the settings file remembered) does not redirect the terminal while connected.
TEST_F(Terminal, FramesGoToTheConnectedDevice)
{
    struct { int address; int remembered; std::string frame; } cases[] = {
        {0, 0, zk40sim::frame(0, "IDN")},
        {5, 5, zk40sim::frame(5, "IDN")},
        {5, 3, zk40sim::frame(5, "IDN")},
    };
    for (auto &c : cases) {
        restartSim([&] { zk40sim::Options o; o.address = c.address; o.answerUnaddressed = c.address == 0; return o; }());
        connectAt(0, c.address);
        adr = c.remembered;
        typeInto(MAINPANEL_TERMCMD, "IDN");
        ASSERT_EQ(sim->frames().size(), 1u);
        EXPECT_EQ(sim->frames()[0] + "\r", c.frame) << c.address << "/" << c.remembered;
        EXPECT_EQ(reply(), sim->identity());
        disconnectPanel();
    }
}

TEST_F(Terminal, BadInputNeverMakesABrokenFrame)
{
    connectAt(0);
    // The field's full length, and more typed than it takes.
    const std::string full(60, 'A');
    typeInto(MAINPANEL_TERMCMD, (full + "BBBBB").c_str());
    ASSERT_EQ(sim->frames().size(), 1u);
    EXPECT_EQ(sim->frames()[0], zk40sim::frame(0, full).substr(0, 62));
    // Control characters pasted into the line are not taken.
    sim->clearFrames();
    QGuiApplication::clipboard()->setText("V\rE\nR\x7F");
    typeInto(MAINPANEL_TERMCMD, "", false);
    QTest::keyClick(ui_test_widget(MainPanel, MAINPANEL_TERMCMD), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(MAINPANEL_TERMCMD), "VER");
    click(MainPanel, MAINPANEL_TERMSEND);
    EXPECT_EQ(sim->commands(), std::vector<std::string>{"VER"});
    // Nor are they sent when a text holding them was set into the line.
    sim->clearFrames();
    SetCtrlVal(MainPanel, MAINPANEL_TERMCMD, "I\tD\rN");
    click(MainPanel, MAINPANEL_TERMSEND);
    EXPECT_EQ(sim->commands(), std::vector<std::string>{"IDN"});
    // A reply that fills the 99 bytes of the receive buffer is shown whole.
    const std::string longReply(97, 'x');
    sim->overrideReply("XYZ", longReply, 1);
    typeInto(MAINPANEL_TERMCMD, "XYZ");
    EXPECT_EQ(reply(), longReply);
}

// A command that changes a value leaves the panel showing what the device
// now holds; a query reads nothing again, nor does a refused command.
TEST_F(Terminal, PanelShowsWhatACommandChanged)
{
    connectAt(2);
    ASSERT_EQ(value(MAINPANEL_TEC1MAX), 50.0);
    typeInto(MAINPANEL_TERMCMD, "TMP 0 1 42");
    EXPECT_EQ(sim->tempLimit(0, 1), 42.0);
    EXPECT_EQ(value(MAINPANEL_TEC1MAX), 42.0);
    EXPECT_EQ(notfirst, 0) << "the next poll reads the whole grid";

    struct { const char *command; int control; double shown; } cases[] = {
        {"SNS 1 3", MAINPANEL_SENSOR2, 3},
        {"LIB 1 12.5", MAINPANEL_IBIASSET, 12.5},
        {"POT 1 200", MAINPANEL_IMAX, 200 * 50.0 / 255 + 0.05},
        {"SCL 0", MAINPANEL_SCL, 0},
    };
    for (auto &c : cases) {
        typeInto(MAINPANEL_TERMCMD, c.command);
        EXPECT_NEAR(value(c.control), c.shown, 1e-9) << c.command;
    }
    typeInto(MAINPANEL_TERMCMD, "DSWBench 9");
    EXPECT_EQ(text(MAINPANEL_DESC), "Bench 9");

    for (const char *unchanging : {"TMP 0 1", "VER", "TMP 0 1 999"}) {
        sim->clearFrames();
        typeInto(MAINPANEL_TERMCMD, unchanging);
        EXPECT_EQ(sim->frames().size(), 1u) << unchanging;
    }
    EXPECT_EQ(value(MAINPANEL_TEC1MAX), 42.0);
}

// Up and Down bring back the commands sent, the latest first; past the
// latest, Down gives back what was being typed.
TEST_F(Terminal, HistoryOfTheCommandsSent)
{
    connectAt(0);
    typeInto(MAINPANEL_TERMCMD, "VER");
    typeInto(MAINPANEL_TERMCMD, "SNR", false);
    click(MainPanel, MAINPANEL_TERMSEND);
    typeInto(MAINPANEL_TERMCMD, "SNR");     // a repeat is kept once
    typeInto(MAINPANEL_TERMCMD, "ID", false);
    QWidget *line = ui_test_widget(MainPanel, MAINPANEL_TERMCMD);
    std::vector<std::string> seen;
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(line, key);
        seen.push_back(text(MAINPANEL_TERMCMD));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"SNR", "VER", "VER", "SNR", "ID", "ID"}));
    QTest::keyClick(line, Qt::Key_Up);
    sim->clearFrames();
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(sim->commands(), std::vector<std::string>{"SNR"});
}

// An error reply is explained in the words the tool has for the device's
// error codes, in the current language.
TEST_F(Terminal, ErrorReplyIsExplained)
{
    connectAt(0);
    struct { int code; const char *english, *german; } cases[] = {
        {2, "login needed", "Anmeldung nötig"},
        {3, "unknown command", "unbekannter Befehl"},
        {4, "invalid argument", "ungültiges Argument"},
        {5, "value out of range", "Wert außerhalb des Bereichs"},
    };
    std::set<bool> languages;
    for (int index : {0, 1}) {
        SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, index);
        ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
        const bool english = translated(13) == "Error";
        languages.insert(english);
        for (auto &c : cases) {
            sim->overrideReply("QQ", "ERR: " + std::to_string(c.code), 1);
            typeInto(MAINPANEL_TERMCMD, "QQ");
            EXPECT_EQ(reply(), "ERR: " + std::to_string(c.code) + " (" + (english ? c.english : c.german) + ")");
        }
        for (const char *plain : {"ERR: 1", "ERR: 6", "OK"}) {
            sim->overrideReply("QQ", plain, 1);
            typeInto(MAINPANEL_TERMCMD, "QQ");
            EXPECT_EQ(reply(), plain);
        }
    }
    EXPECT_EQ(languages.size(), 2u) << "both languages";
    typeInto(MAINPANEL_TERMCMD, "XYZ");   // the device's own answer to an unknown command
    EXPECT_EQ(reply(), "ERR: 3 (" + translated(173) + ")");
}

TEST_F(Terminal, SilentDeviceGetsAboutOneSecondForTheReply)
{
    connectAt(0);
    sim->setFault(zk40sim::Fault::Silent);
    SetCtrlVal(MainPanel, MAINPANEL_TERMREPLY, "old");
    // The wait for the reply to begin is 999 pauses of 1 ms, which a busy
    // machine stretches: measure what they take here and now.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 999; i++)
        Delay(0.001);
    const double looks = t.elapsed() / 1000.0;
    t.restart();
    typeInto(MAINPANEL_TERMCMD, "VER");
    double s = t.elapsed() / 1000.0;
    // Three acknowledgement waits (0.75 s), the looks for the reply to begin,
    // and the reply's read time-out (0.25 s).
    EXPECT_GT(s, 1.9);
    EXPECT_LT(s, 1.0 + 1.3 * looks + 0.3) << "999 looks take " << looks << " s here";
    EXPECT_EQ(reply(), "");
    EXPECT_EQ(ui_test_popup_count(), 0) << "the terminal shows no error";
}

// ---- about box ------------------------------------------------------------------------

class About : public DeviceTest {
protected:
    int boxes() { return panelWith(ABOUTPANEL_VERSION) ? 1 : 0; }
};

TEST_F(About, OneBoxAtATimeClosedByButtonOrTimer)
{
    const int before = ui_test_panel_count();
    click(MainPanel, MAINPANEL_ABOUT);
    click(MainPanel, MAINPANEL_ABOUT);
    EXPECT_EQ(ui_test_panel_count(), before + 1) << "pressed twice: one box";
    ASSERT_GT(aph, 0);
    const std::string version = text(ABOUTPANEL_VERSION, aph);
    EXPECT_EQ(version.substr(version.size() - 5), " 1.13");
    EXPECT_EQ(version.find(" 1.13"), version.size() - 5) << "appended once";
    int enabled = 0;
    GetCtrlAttribute(aph, ABOUTPANEL_TIMER, ATTR_ENABLED, &enabled);
    EXPECT_EQ(enabled, 1);

    click(aph, ABOUTPANEL_CLOSE);
    EXPECT_EQ(aph, -1);
    EXPECT_EQ(boxes(), 0);

    // Again, now closed by the first tick of its timer.
    click(MainPanel, MAINPANEL_ABOUT);
    ASSERT_GT(aph, 0);
    SetCtrlAttribute(aph, ABOUTPANEL_TIMER, ATTR_INTERVAL, 0.05);
    QElapsedTimer t;
    t.start();
    while (aph != -1 && t.elapsed() < 30000)
        QTest::qWait(10);
    EXPECT_EQ(aph, -1);
    EXPECT_EQ(ui_test_panel_count(), before);
}

TEST_F(About, OpensAgainAfterAFailedLoad)
{
    const std::string dir = env.root + "/empty";
    std::filesystem::create_directories(dir);
    setenv("ZK40_RESOURCE_DIR", dir.c_str(), 1);
    click(MainPanel, MAINPANEL_ABOUT);
    EXPECT_EQ(aph, -1);
    setenv("ZK40_RESOURCE_DIR", env.resourceDir.c_str(), 1);
    click(MainPanel, MAINPANEL_ABOUT);
    EXPECT_GT(aph, 0);
    EXPECT_EQ(boxes(), 1);
}

TEST_F(About, TranslatedInTheCurrentLanguage)
{
    snprintf(lwlfile, sizeof lwlfile, "%s/English.lwl", env.resourceDir.c_str());
    click(MainPanel, MAINPANEL_ABOUT);
    ASSERT_GT(aph, 0);
    char title[200] = "";
    GetPanelAttribute(aph, ATTR_TITLE, title, sizeof title);
    EXPECT_EQ(std::string(title).find("About"), 0u) << title;
}

// ---- the login dialog's password field -------------------------------------------------

class LoginField : public DeviceTest {};

// Clicking into the field and typing gives exactly what was typed; Enter presses OK.
TEST_F(LoginField, TypedDigitsAreThePasswordAndEnterPressesOk)
{
    connectAt(1);
    struct { const char *typed; int level; int expect; std::string sentText; } cases[] = {
        {"7C2E9A41", 1, 4, "PWD017C2E9A41"},   // the master access code, all eight digits
        {"2222", 2, 2, "PWD0200002222"},
        {"7C2E9A41F", 1, 4, "PWD017C2E9A41"},   // a ninth digit is not taken
    };
    for (auto &c : cases) {
        sim->clearFrames();
        std::string shownAtStart = "?";
        User user([] { return panelWith(PWDPANEL_PASSWORD); },
                  {[&](int panel) {
                      auto *box = ui_test_widget(panel, PWDPANEL_PASSWORD);
                      auto *edit = box->findChild<QLineEdit *>();
                      shownAtStart = edit->text().toStdString();
                      SetCtrlVal(panel, PWDPANEL_LEVEL, c.level);
                      QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 4, edit->height() / 2));
                      QTest::keyClicks(edit, c.typed);
                      QTest::keyClick(edit, Qt::Key_Return);
                  },
                   // Only reached when Enter left the dialog open.
                   [](int panel) { click(panel, PWDPANEL_CANCEL); }});
        HandlePWD(99);
        EXPECT_EQ(user.done(), 1u) << "Enter pressed OK";
        EXPECT_EQ(shownAtStart, "") << "the field starts empty";
        EXPECT_EQ(sent("PWD"), std::vector<std::string>{c.sentText});
        EXPECT_EQ(spwd, c.expect);
        EXPECT_EQ(panelWith(PWDPANEL_PASSWORD), 0) << "Enter closed the dialog through OK";
    }
}

TEST_F(LoginField, PasswordChangeFieldsTakeWhatIsTyped)
{
    connectAt(2);
    auto typeAndEnter = [](const char *digits) {
        return [=](int panel) {
            auto *edit = ui_test_widget(panel, PWDPANEL_PASSWORD)->findChild<QLineEdit *>();
            EXPECT_EQ(edit->text(), "") << "each entry starts empty";
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClicks(edit, digits);
            QTest::keyClick(edit, Qt::Key_Enter);
        };
    };
    User user([] { return panelWith(PWDPANEL_PASSWORD); },
              {typeAndEnter("ABCD1234"), typeAndEnter("ABCD1234"),
               [](int panel) { click(panel, PWDPANEL_CANCEL); }});   // only when Enter failed
    ChangePWD();
    EXPECT_EQ(user.done(), 2u);
    // The dialog opens at the level logged in.
    EXPECT_EQ(sent("PWS"), std::vector<std::string>{"PWS02ABCD1234"});
    EXPECT_EQ(sim->password(2), 0xABCD1234u);
}

// ---- quit ------------------------------------------------------------------------------

// Quitting while connected logs the device out on the way: the program ends
// with 0, drawing its traffic lamps while the platform is still whole. The exit
// handler is registered before anything is drawn, as the program does at start.
void quitWhileConnected(int which, const std::string &comPath)
{
    atexit(CloseSystem);
    zk40test::mapPort(1, comPath);
    ASSERT_EQ(StartPanels(), 0);
    ASSERT_NE(Trans_Init(1, 0), 0);
    connected = portopen = 1;
    // The quit comes while the event loop runs, as main runs it.
    QTimer::singleShot(0, [which] {
        if (which == 0)
            QTest::mouseClick(ui_test_widget(MainPanel, MAINPANEL_QUIT), Qt::LeftButton);
        else
            pcb(MainPanel, EVENT_CLOSE, 0, 0, 0);
    });
    exit(RunSystem());
}

class Quit : public zk40test::SimTest {
protected:
    void SetUp() override
    {
        zk40test::SimTest::SetUp();
        env.setUp(false);
    }
    void TearDown() override
    {
        env.tearDown();
        zk40test::SimTest::TearDown();
    }
    apptest::ShellEnv env;
};

TEST_F(Quit, WhileConnectedEndsWithZeroAfterTheLogout)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test anew with a simulator of its own: it talks to the parent's.
    setenv("ZK40_QUIT_PARENT_COM", sim->slavePath().c_str(), 0);
    const std::string parentCom = getenv("ZK40_QUIT_PARENT_COM");
    for (int which : {0, 1}) {
        sim->clearFrames();
        EXPECT_EXIT(quitWhileConnected(which, parentCom), ::testing::ExitedWithCode(0), "") << which;
        EXPECT_EQ(sim->commands(), std::vector<std::string>{"PWD0100000000"}) << "the logout, " << which;
    }
    unsetenv("ZK40_QUIT_PARENT_COM");
}

} // namespace

