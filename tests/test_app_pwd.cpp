// Login and password change through the real dialog against the simulator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "access/pwd.h"
#include "access/config.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "link/serial.h"
#include "tests/support/user.h"
#include "tests/test_app_shell.h"
#include "ui/testing.h"

using namespace apptest;

namespace {

// The open password dialog: the one loaded panel besides the permanent ones
// that has the dialog's controls.
int dialogPanel()
{
    // Tries every handle from 1 to 99999 and returns the first one that is visible and carries the
    // OK, Cancel and password controls. The main, graph and trans panels are skipped. The result
    // is 0 when no such dialog is open, which the tests use to check that the dialog has closed.
    for (int h = 1; h < 100000; h++) {
        QWidget *w = ui_test_panel_widget(h);
        if (h == MainPanel || h == GraphPanel || h == TransPanel)
            continue;
        if (w && w->isVisible() && ui_test_widget(h, PWDPANEL_OK) && ui_test_widget(h, PWDPANEL_CANCEL) &&
            ui_test_widget(h, PWDPANEL_PASSWORD))
            return h;
    }
    return 0;
}

// The title tells the two steps of a password change apart: the tests compare it with
// Translate_Text(31) for the first entry and Translate_Text(30) for the second.
std::string dialogTitle(int panel)
{
    char buf[300] = "";
    GetPanelAttribute(panel, ATTR_TITLE, buf, sizeof buf);
    return buf;
}

// Plays the user's part, one step each time the password dialog waits for input.
class User : public zk40test::User {
public:
    // dialogPanel is handed to the base as the way to find the dialog's handle, which each step
    // then receives.
    explicit User(std::vector<Step> s) : zk40test::User(dialogPanel, std::move(s)) {}
};

// Types like a user into the QLineEdit inside the password control. selectAll makes the new keys
// replace an earlier entry rather than append to it, which matters when the dialog stays open for
// a retry. The level is set directly, not clicked. If the edit is missing, ASSERT_NE returns from
// this function before anything is typed.
void type(int panel, const char *hexPassword, int level)
{
    auto *box = ui_test_widget(panel, PWDPANEL_PASSWORD);
    auto *edit = box->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << "the digits are not shown";
    box->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, hexPassword);
    SetCtrlVal(panel, PWDPANEL_LEVEL, level);
}

// A real mouse click, so the button reaches the dialog through the same path as a user's click.
void press(int panel, int button)
{
    QTest::mouseClick(ui_test_widget(panel, button), Qt::LeftButton);
}

// The lambda captures the pointer by value, so the password must be a string that outlives the
// step, such as a literal.
User::Step enter(const char *password, int level)
{
    return [=](int panel) {
        type(panel, password, level);
        press(panel, PWDPANEL_OK);
    };
}

User::Step cancel()
{
    return [](int panel) { press(panel, PWDPANEL_CANCEL); };
}

class Login : public zk40test::SimTest {
protected:
    // Order matters here: the simulator must exist before env.setUp, and ZK40_MASTER_CODE is
    // removed so the default master code applies. The panels must load before the UI test hooks
    // are reset.
    void SetUp() override
    {
        zk40test::SimTest::SetUp();
        env.setUp(false);   // COM1 is the simulator
        unsetenv("ZK40_MASTER_CODE");
        ASSERT_EQ(StartPanels(), 0);
        ui_test_reset();
    }
    void TearDown() override
    {
        env.tearDown();
        zk40test::SimTest::TearDown();
    }
    // As a connect leaves things: link open, device marked connected, the
    // poll timer on.
    void connectDevice()
    {
        // Trans_Init returns nonzero on success. The frames are cleared afterwards so later
        // command checks see only what the test itself causes.
        ASSERT_NE(Trans_Init(kPort, 0), 0);
        connected = portopen = 1;
        SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 1);
        sim->clearFrames();
    }
    int timerOn()
    {
        // The value starts at -1, so a failed read shows as neither on (1) nor off (0).
        int v = -1;
        GetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, &v);
        return v;
    }
    std::vector<std::string> pwdCommands(const char *prefix)
    {
        // rfind(prefix, 0) == 0 is a starts-with test. For example, "PWD0200002222" is kept for
        // the prefix "PWD".
        std::vector<std::string> out;
        for (const std::string &c : sim->commands())
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
    ShellEnv env;
};

// The sent frames show the layout: "PWD", then the level as two digits, then the password as eight
// hex digits, so 2222 at level 2 becomes "PWD0200002222".
TEST_F(Login, AcceptedPasswordsSetTheLevel)
{
    struct { const char *password; int level; int expect; } cases[] = {
        {"2222", 2, 2},       // the level asked for
        {"0", 3, 0},          // password 0 logs out, whatever level was chosen
        {"7C2E9A41", 1, 4},   // the master access code
        {"1111", 1, 1},
    };
    connectDevice();
    for (auto &c : cases) {
        // 1 - expect always differs from expect (for instance 2 gives -1 and 0 gives 1), so a
        // matching spwd afterwards proves that HandlePWD set it.
        spwd = 1 - c.expect;   // something else before
        User user({enter(c.password, c.level)});
        EXPECT_EQ(HandlePWD(99), 0);
        EXPECT_EQ(user.done(), user.total());
        EXPECT_EQ(spwd, c.expect) << c.password;
        EXPECT_EQ(dialogPanel(), 0) << "the dialog is gone";
        EXPECT_EQ(timerOn(), 1) << "the dialog leaves the poll running";
    }
    // The last case logged in at level 1, so that is the level the simulator holds.
    EXPECT_EQ(sim->accessLevel(), 1);
    std::vector<std::string> sent = pwdCommands("PWD");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "PWD0200002222");
    // The master code is sent with the level chosen in the dialog (01), yet spwd becomes 4.
    EXPECT_EQ(sent[2], "PWD017C2E9A41");
}

TEST_F(Login, ConfiguredMasterCodeGivesLevelFour)
{
    setenv("ZK40_MASTER_CODE", "0x0BADF00D", 1);
    sim->setMasterCode(0x0BADF00D);
    connectDevice();
    // Typed without its leading zero; the sent form pads it to eight digits.
    User user({enter("BADF00D", 1)});
    HandlePWD(99);
    EXPECT_EQ(spwd, 4);
    unsetenv("ZK40_MASTER_CODE");
}

TEST_F(Login, WrongPasswordKeepsTheDialogAndTheLevel)
{
    connectDevice();
    spwd = 1;
    int panelSeen = 0;
    std::string passwordText, note;
    // The second step runs only because the refusal keeps the dialog open. It records the dialog's
    // state before cancelling.
    User user({enter("DEAD", 2), [&](int panel) {
                   panelSeen = panel;
                   passwordText = ui_test_widget(panel, PWDPANEL_PASSWORD)
                                      ->findChild<QLineEdit *>()->text().toStdString();
                   char buf[260] = "";
                   GetCtrlVal(panel, PWDPANEL_NOTE, buf, sizeof buf);
                   note = buf;
                   EXPECT_EQ(spwd, 1);
                   press(panel, PWDPANEL_CANCEL);
               }});
    EXPECT_EQ(HandlePWD(99), 0);
    EXPECT_EQ(user.done(), 2u) << "the dialog stayed open for another try";
    EXPECT_GT(panelSeen, 0);
    EXPECT_EQ(passwordText, "DEAD") << "the entry stays as it was";
    EXPECT_EQ(note, Translate_Text(61)) << "the refusal is said inside the dialog";
    EXPECT_EQ(spwd, 1);
    EXPECT_EQ(ui_test_popup_count(), 0) << "a refusal without an error shows nothing";
    // Only the wrong password was sent; the cancel added no frame.
    EXPECT_EQ(pwdCommands("PWD").size(), 1u);
}

TEST_F(Login, CancelSendsNothing)
{
    connectDevice();
    spwd = 2;
    User user({cancel()});
    EXPECT_EQ(HandlePWD(3), 0);
    EXPECT_EQ(spwd, 2);
    EXPECT_TRUE(pwdCommands("PWD").empty());
}

TEST_F(Login, LinkDownShowsTheErrorAndStaysOpen)
{
    connectDevice();
    // With a silent device the login fails on the link. The queued reply dismisses the error
    // popup, and spwd drops to 0.
    sim->setFault(zk40sim::Fault::Silent);
    ui_test_queue_popup_reply(1);
    User user({enter("2222", 2), cancel()});
    HandlePWD(99);
    EXPECT_EQ(user.done(), 2u);
    EXPECT_EQ(spwd, 0);
    ASSERT_EQ(ui_test_popup_count(), 1);
    char title13[260];
    snprintf(title13, sizeof title13, "%s", Translate_Text(13));
    EXPECT_STREQ(ui_test_popup_title(0), title13);
    sim->clearFaults();
}

TEST_F(Login, EnoughLevelNeedsNoDialog)
{
    connectDevice();
    // With spwd at 2 or above, HandlePWD(2) returns 1 at once, without a dialog.
    for (int level : {2, 3, 4}) {
        spwd = level;
        EXPECT_EQ(HandlePWD(2), 1);
    }
    EXPECT_EQ(dialogPanel(), 0);
    spwd = 0;
    User user({enter("2222", 2)});
    EXPECT_EQ(HandlePWD(2), 0) << "0 even after a successful login";
    EXPECT_EQ(spwd, 2);
}

// Ready for typing: the cursor in the password field and the level last used.
// OK with an empty field says so and keeps the dialog; "0" typed is still the
// logout (see above).
TEST_F(Login, OpensReadyForTypingAndRefusesAnEmptyPassword)
{
    connectDevice();
    spwd = 0;
    bool focused = false;
    std::string note;
    int levelAgain = -1;
    // The first step checks that the focus is in the password field or inside it, then presses OK
    // with the field empty. The second step reads the note left by that refusal and then logs in.
    User user({[&](int panel) {
                   QWidget *box = ui_test_widget(panel, PWDPANEL_PASSWORD);
                   QWidget *f = QApplication::focusWidget();
                   focused = f && (f == box || box->isAncestorOf(f));
                   press(panel, PWDPANEL_OK);   // nothing typed
               },
               [&](int panel) {
                   char buf[260] = "";
                   GetCtrlVal(panel, PWDPANEL_NOTE, buf, sizeof buf);
                   note = buf;
                   enter("2222", 2)(panel);
               }});
    HandlePWD(99);
    EXPECT_EQ(user.done(), 2u);
    EXPECT_TRUE(focused) << "the cursor waits in the password field";
    EXPECT_EQ(note, Translate_Text(162));
    EXPECT_EQ(pwdCommands("PWD"), std::vector<std::string>{"PWD0200002222"}) << "the empty entry sent nothing";
    EXPECT_EQ(spwd, 2);

    spwd = 0;   // the device logged out meanwhile: the dialog still offers level 2
    // A new dialog after the login above: its level control still holds 2.
    User again({[&](int panel) {
        GetCtrlVal(panel, PWDPANEL_LEVEL, &levelAgain);
        press(panel, PWDPANEL_CANCEL);
    }});
    HandlePWD(99);
    EXPECT_EQ(levelAgain, 2) << "the level last used";
}

TEST_F(Login, LoginButtonWithoutDeviceLeavesTimerAndStates)
{
    spwd = 0;
    // Both controls are undimmed by hand, so the DESC check below shows that the control states
    // were not recomputed.
    SetCtrlAttribute(MainPanel, MAINPANEL_LOGIN, ATTR_DIMMED, 0);
    SetCtrlAttribute(MainPanel, MAINPANEL_DESC, ATTR_DIMMED, 0);   // not what Set_Controls would leave
    ui_test_queue_popup_reply(1);   // the link is closed: its error may be shown
    User user({enter("2222", 2), cancel()});
    ccb(MainPanel, MAINPANEL_LOGIN, EVENT_COMMIT, 0, 0, 0);
    // At least one step; the cancel is needed only if the closed link keeps the dialog open.
    EXPECT_GE(user.done(), 1u);
    EXPECT_EQ(timerOn(), 0);
    int dimmed = -1;
    GetCtrlAttribute(MainPanel, MAINPANEL_DESC, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0) << "control states are not recomputed";
}

TEST_F(Login, LoginButtonWhileConnectedRecomputesTheStates)
{
    // A level 1 login while connected must undim SETDESC and make DESC hot.
    connectDevice();
    spwd = 0;
    User user({enter("1111", 1)});
    ccb(MainPanel, MAINPANEL_LOGIN, EVENT_COMMIT, 0, 0, 0);
    EXPECT_EQ(spwd, 1);
    int dimmed = -1, mode = -1;
    GetCtrlAttribute(MainPanel, MAINPANEL_SETDESC, ATTR_DIMMED, &dimmed);
    GetCtrlAttribute(MainPanel, MAINPANEL_DESC, ATTR_CTRL_MODE, &mode);
    EXPECT_EQ(dimmed, 0);
    EXPECT_EQ(mode, VAL_HOT);
    EXPECT_EQ(timerOn(), 1);
}

class ChangePassword : public Login {
protected:
    void SetUp() override
    {
        Login::SetUp();
        connectDevice();
        // The simulator's level 2 password becomes 0x2222 and the session is logged in at level 2.
        // The frames are cleared so that only the change's PWS frame is counted.
        ASSERT_NE(Trans_SetPWD(2, 0x2222), 0);
        spwd = 2;
        sim->clearFrames();
        snprintf(first, sizeof first, "%s", Translate_Text(31));
        snprintf(second, sizeof second, "%s", Translate_Text(30));
    }
    char first[260], second[260];
};

TEST_F(ChangePassword, EqualEntriesSendTheChange)
{
    std::vector<std::string> titles, notes;
    auto seeTitle = [&](User::Step s) {
        // s is captured by copy because it is the outer lambda's parameter and would be gone by
        // the time the step runs.
        return [&, s](int panel) {
            titles.push_back(dialogTitle(panel));
            char note[260] = "";
            GetCtrlVal(panel, PWDPANEL_NOTE, note, sizeof note);
            notes.push_back(note);
            s(panel);
        };
    };
    std::vector<std::string> levels;
    int openedAt = 0;
    auto seeLevels = [&](User::Step s) {
        return [&, s](int panel) {
            GetCtrlVal(panel, PWDPANEL_LEVEL, &openedAt);
            int n = 0;
            GetNumListItems(panel, PWDPANEL_LEVEL, &n);
            for (int i = 0; i < n; i++) {
                char label[64] = "";
                GetLabelFromIndex(panel, PWDPANEL_LEVEL, i, label, sizeof label);
                levels.push_back(label);
            }
            s(panel);
        };
    };
    // Steps wrap from the inside out: the levels are read first, then the title and note, then the
    // entry is typed. The second step checks that the level is preset from the first entry and
    // that the field was cleared before it types the same entry again.
    User user({seeLevels(seeTitle(enter("4242", 2))), seeTitle([](int panel) {
                   int level = 0;
                   unsigned int password = 99;
                   GetCtrlVal(panel, PWDPANEL_LEVEL, &level);
                   GetCtrlVal(panel, PWDPANEL_PASSWORD, &password);
                   EXPECT_EQ(level, 2) << "preset to the first entry's level";
                   EXPECT_EQ(password, 0u) << "the field is cleared";
                   type(panel, "4242", 2);
                   press(panel, PWDPANEL_OK);
               })});
    ccb(MainPanel, MAINPANEL_CHANGEPWD, EVENT_COMMIT, 0, 0, 0);
    EXPECT_EQ(user.done(), 2u);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], first);
    EXPECT_EQ(titles[1], second);
    EXPECT_EQ(notes, titles) << "each entry says inside the dialog what it wants";
    EXPECT_EQ(pwdCommands("PWS"), std::vector<std::string>{"PWS0200004242"});
    EXPECT_EQ(sim->password(2), 0x4242u);
    EXPECT_EQ(openedAt, 2) << "at the level logged in";
    EXPECT_EQ(levels, (std::vector<std::string>{"1 – Bediener", "2 – Service", "3 – Experte"}));
    EXPECT_EQ(std::string(Status_Field(3)), std::string(Translate_Text(358)) + " 2") << "it says it was changed";
    EXPECT_EQ(spwd, 2);
    EXPECT_EQ(timerOn(), 1);
    EXPECT_EQ(dialogPanel(), 0);
}

TEST_F(ChangePassword, DifferentEntriesShowTheMismatchAndStartOver)
{
    // One case differs only in level, the other only in password; both must count as a mismatch.
    struct { const char *password2; int level2; } cases[] = {{"4242", 1}, {"4243", 2}};
    for (auto &c : cases) {
        // Each pass resets the hooks and queues the reply that dismisses the mismatch popup.
        ui_test_reset();
        ui_test_queue_popup_reply(1);
        std::string titleAfter;
        User user({enter("4242", 2), enter(c.password2, c.level2), [&](int panel) {
                       titleAfter = dialogTitle(panel);
                       press(panel, PWDPANEL_CANCEL);
                   }});
        ChangePWD();
        EXPECT_EQ(user.done(), 3u);
        ASSERT_EQ(ui_test_popup_count(), 1);
        char t13[260], t29[260];
        snprintf(t13, sizeof t13, "%s", Translate_Text(13));
        snprintf(t29, sizeof t29, "%s", Translate_Text(29));
        EXPECT_STREQ(ui_test_popup_title(0), t13);
        EXPECT_STREQ(ui_test_popup_message(0), t29);
        EXPECT_EQ(titleAfter, first) << "back to the first entry";
        EXPECT_TRUE(pwdCommands("PWS").empty());
    }
}

TEST_F(ChangePassword, RefusedChangeKeepsTheLevelAndReturnsToTheFirstEntry)
{
    // The fault is for the change: no poll behind the dialog may take it.
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    // The fault makes the device refuse the PWS; its arguments are as the simulator defines them.
    sim->setFault(zk40sim::Fault::DeviceError, 1, 3);
    ui_test_queue_popup_reply(1);
    std::string titleAfter, passwordAfter;
    User user({enter("4242", 2), enter("4242", 2), [&](int panel) {
                   titleAfter = dialogTitle(panel);
                   passwordAfter = ui_test_widget(panel, PWDPANEL_PASSWORD)
                                       ->findChild<QLineEdit *>()->text().toStdString();
                   press(panel, PWDPANEL_CANCEL);
               }});
    ccb(MainPanel, MAINPANEL_CHANGEPWD, EVENT_COMMIT, 0, 0, 0);
    EXPECT_EQ(user.done(), 3u);
    EXPECT_EQ(pwdCommands("PWS").size(), 1u);
    EXPECT_EQ(ui_test_popup_count(), 1) << "the device's error is shown";
    EXPECT_EQ(titleAfter, first);
    EXPECT_EQ(passwordAfter, "4242") << "the field still holds the last entry";
    EXPECT_EQ(spwd, 2);
    // The device's password is still the one set in SetUp.
    EXPECT_EQ(sim->password(2), 0x2222u);
}

TEST_F(ChangePassword, CancelInTheSecondEntryEndsAtOnce)
{
    // The cancel comes in the second entry, after the first entry was accepted; no PWS is sent and
    // no dialog is left.
    User user({enter("4242", 2), cancel()});
    ChangePWD();
    EXPECT_EQ(user.done(), 2u);
    EXPECT_TRUE(pwdCommands("PWS").empty());
    EXPECT_EQ(dialogPanel(), 0);
}

} // namespace
