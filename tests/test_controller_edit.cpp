// Parameter editing on the main panel against the simulator, through the real
// controls: the grid, limits, currents, rings, address, serial number, description.
#include <clocale>
#include <cmath>
#include <cstdio>

#include <QClipboard>
#include <QGuiApplication>

#include "access/pwd.h"
#include "tests/test_app_shell.h"
#include "tests/test_controller_device.h"

using namespace devtest;

namespace {

class Edit : public DeviceTest {};

// ---- the grid ------------------------------------------------------------------------

TEST_F(Edit, GridCommitWritesSixDecimalsToTheDeviceInAnyLocale)
{
    // The simulator is restarted at address 5 so the frame check below can see the connection's
    // own address, not a default one.
    restartSim([] { zk40sim::Options o; o.address = 5; return o; }());
    connectAt(2, 5);
    // setlocale is process-wide, so the current locale is saved here and restored after the loop;
    // otherwise later tests would run with a German decimal comma.
    const char *saved = setlocale(LC_ALL, nullptr);
    std::string restore = saved ? saved : "C";
    // The same entry is made under both locales: under de_DE, "%.1f" prints a comma, so the
    // expected "1.250000" proves the write is formatted with a point and six decimals whatever the
    // locale.
    for (const char *locale : {"C", "de_DE.UTF-8"}) {
        ASSERT_NE(setlocale(LC_ALL, locale), nullptr) << locale << " is not installed (scripts/setup.sh)";
        char probe[16];
        // The probe confirms the switch took effect, for example 1.5 printing as "1.5" under C and
        // "1,5" under de_DE.
        snprintf(probe, sizeof probe, "%.1f", 1.5);
        EXPECT_STREQ(probe, std::string(locale) == "C" ? "1.5" : "1,5") << "the locale is in effect";
        // Frames are cleared in each pass so the checks see only the write and read-back of this
        // entry.
        sim->clearFrames();
        // FocusOn is set as if the cell had got focus; after the commit it must be back at -1.
        FocusOn = PIDS[2][3];
        typeInto(PIDS[2][3], "1.25");
        EXPECT_EQ(sim->commands(), (std::vector<std::string>{"PID 2 3 1.250000", "PID 2 3"}))
            << locale << ": the write, then the read of what the device holds";
        ASSERT_EQ(sim->frames().size(), 2u);
        // rfind with position 0 returns 0 only when the first frame begins with this prefix, so
        // the address must lead the frame.
        EXPECT_EQ(sim->frames()[0].rfind("#05PID 2 3 1.250000", 0), 0u) << "the connection's address";
        EXPECT_DOUBLE_EQ(sim->pidItem(2, 3), 1.25);
        EXPECT_EQ(FocusOn, -1);
        EXPECT_EQ(GetActiveCtrl(MainPanel), 0) << "the focus rests on no control";
        EXPECT_DOUBLE_EQ(value(PIDS[2][3]), 1.25);
        EXPECT_DOUBLE_EQ(DVAL[2][3], 1.25) << "the recording's column";
    }
    setlocale(LC_ALL, restore.c_str());
}

// Only the got-focus events of the cases below are checked: item 8 of row 0 and item 0 of row 1
// are recorded, while items 9 and 14 leave FocusOn at -1.
TEST_F(Edit, GridFocusRecordsItemsUpToEight)
{
    connectAt(2);
    struct { int control; int expect; } cases[] = {
        {PIDS[0][8], PIDS[0][8]},
        {PIDS[0][9], -1},
        {PIDS[1][0], PIDS[1][0]},
        {PIDS[2][14], -1},
    };
    for (auto &c : cases) {
        // The sentinel 12345 is set before each event, so a case passes only if the callback
        // overwrote it, either with the control or with -1.
        FocusOn = 12345;
        CallCtrlCallback(MainPanel, c.control, EVENT_GOT_FOCUS, 0, 0);
        EXPECT_EQ(FocusOn, c.expect) << c.control;
    }
    // A user clicking into an editable item.
    FocusOn = -1;
    // A real mouse click on the cell's QLineEdit shows that the same recording happens through
    // Qt's own focus path, not only through the direct callback.
    QTest::mouseClick(ui_test_widget(MainPanel, PIDS[0][2])->findChild<QLineEdit *>(), Qt::LeftButton);
    EXPECT_EQ(FocusOn, PIDS[0][2]);
}

// ---- temperature limits -------------------------------------------------------------

TEST_F(Edit, LimitsWriteTheDeviceAndBoundItemZero)
{
    connectAt(2);
    // TEC2MIN writes channel index 1 ("TMP 1 0"): the TEC number is one above the channel index
    // used in commands and in PIDS.
    typeInto(MAINPANEL_TEC2MIN, "20.0");
    EXPECT_EQ(sent("TMP 1 0"), (std::vector<std::string>{"TMP 1 0 20.000000", "TMP 1 0"}));
    EXPECT_DOUBLE_EQ(sim->tempLimit(1, 0), 20.0);
    EXPECT_DOUBLE_EQ(attribute(PIDS[1][0], ATTR_MIN_VALUE), 20.0);
    EXPECT_DOUBLE_EQ(attribute(PIDS[2][0], ATTR_MIN_VALUE), 15.0) << "channel 2 keeps its own limit";

    // Setting channel 2 to the value it already showed must leave channel 1's bound of 20.0 alone.
    typeInto(MAINPANEL_TEC3MIN, "15.0");
    EXPECT_DOUBLE_EQ(sim->tempLimit(2, 0), 15.0);
    EXPECT_DOUBLE_EQ(attribute(PIDS[2][0], ATTR_MIN_VALUE), 15.0);
    EXPECT_DOUBLE_EQ(attribute(PIDS[1][0], ATTR_MIN_VALUE), 20.0);

    // Each row maps a limit control to its channel, the limit index (0 minimum, 1 maximum), the
    // attribute it bounds on item 0, the rows that must follow, and the value typed.
    struct { int control; int channel, limit; int attr; std::vector<int> items; double v; } cases[] = {
        {MAINPANEL_TEC1MIN, 0, 0, ATTR_MIN_VALUE, {0}, 12.5},
        {MAINPANEL_TEC1MAX, 0, 1, ATTR_MAX_VALUE, {0}, 61.5},
        {MAINPANEL_TEC2MAX, 1, 1, ATTR_MAX_VALUE, {1}, 62.5},
        {MAINPANEL_TEC3MAX, 2, 1, ATTR_MAX_VALUE, {2}, 63.5},
    };
    for (auto &c : cases) {
        const double v = c.v;
        // Every channel's bound is recorded before the entry, so the loop below can prove that
        // only the edited channel's item 0 moved.
        double otherBefore[3];
        for (int k = 0; k < 3; k++)
            otherBefore[k] = attribute(PIDS[k][0], c.attr);
        char typed[16];
        // The value is typed with one decimal, for example 61.5 becomes "61.5".
        snprintf(typed, sizeof typed, "%.1f", v);
        typeInto(c.control, typed);
        EXPECT_DOUBLE_EQ(sim->tempLimit(c.channel, c.limit), v) << c.control;
        for (int k : c.items)
            EXPECT_DOUBLE_EQ(attribute(PIDS[k][0], c.attr), v) << c.control << " channel " << k;
        for (int k = 0; k < 3; k++) {
            if (k != c.channel) {
                EXPECT_DOUBLE_EQ(attribute(PIDS[k][0], c.attr), otherBefore[k]) << c.control << " channel " << k;
            }
        }
    }
}

TEST_F(Edit, RefusedLimitShowsTheDevicesValueAgain)
{
    connectAt(2);
    // The maximum is first put at 80 through the transport, so the refused entry of 90 has a known
    // value to fall back to.
    ASSERT_NE(Trans_SetGTemp(0, 1, 80.0), 0);
    sim->clearFrames();
    // The device error is armed after the frames are cleared; the refusal must bring back 80 in
    // the field and in item 0's range without raising a popup.
    sim->setFault(zk40sim::Fault::DeviceError, 1, 5);
    typeInto(MAINPANEL_TEC1MAX, "90.0");
    EXPECT_DOUBLE_EQ(sim->tempLimit(0, 1), 80.0);
    EXPECT_DOUBLE_EQ(value(MAINPANEL_TEC1MAX), 80.0);
    EXPECT_DOUBLE_EQ(attribute(PIDS[0][0], ATTR_MAX_VALUE), 80.0) << "item 0 follows the limit the device holds";
    EXPECT_EQ(ui_test_popup_count(), 0);
}

// ---- currents --------------------------------------------------------------------------

TEST_F(Edit, MaxCurrentShowsTheReadBackAndBoundsBothBiases)
{
    connectAt(2);
    // IMAX is preset to 40, so the value it shows after the entry can only come from the device's
    // read-back.
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    typeInto(MAINPANEL_IMAX, "20.0");
    // 20 mA becomes potentiometer step 102, since 102 * 50 / 255 is exactly 20.0.
    EXPECT_EQ(sim->potentiometer(1), 102);
    // The read-back adds 0.05 to the step's current, so the field shows 20.05, not the typed 20.0.
    const double readBack = 102 * 50.0 / 255 + 0.05;
    EXPECT_NEAR(value(MAINPANEL_IMAX), 20.05, 1e-9);
    EXPECT_DOUBLE_EQ(value(MAINPANEL_IMAX), readBack);
    // The global ismax and the maxima of both bias fields all take the read-back value.
    EXPECT_DOUBLE_EQ(ismax, readBack);
    EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIAS, ATTR_MAX_VALUE), readBack);
    EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIASSET, ATTR_MAX_VALUE), readBack);
}

TEST_F(Edit, FailedMaxCurrentReadBackKeepsTheKnownMaximum)
{
    // Two read-back failures: a silent device keeps the old maximum of 40, while an unreadable
    // reply after the write was accepted keeps the 20 that was written.
    struct { const char *name; bool silent; double expect; } cases[] = {
        {"device gone: the previous maximum", true, 40.0},
        {"read-back unreadable after a taken write: the value written", false, 20.0},
    };
    connectAt(2);
    for (auto &c : cases) {
        // Each pass resets the field, both bias maxima and ismax to 40, so the outcome tells the
        // old maximum apart from the written value.
        SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
        SetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_MAX_VALUE, 40.0);
        SetCtrlAttribute(MainPanel, MAINPANEL_IBIASSET, ATTR_MAX_VALUE, 40.0);
        ismax = 40.0;
        if (c.silent)
            sim->setFault(zk40sim::Fault::Silent);
        else
            sim->overrideReply("POT 1", "no number");
        typeInto(MAINPANEL_IMAX, "20.0");
        // Faults and overrides are cleared right after the entry, so they cannot affect the next
        // pass.
        sim->clearFaults();
        sim->clearOverrides();
        EXPECT_DOUBLE_EQ(value(MAINPANEL_IMAX), c.expect) << c.name;
        EXPECT_DOUBLE_EQ(ismax, c.expect) << c.name;
        EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIAS, ATTR_MAX_VALUE), c.expect) << c.name;
        EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIASSET, ATTR_MAX_VALUE), c.expect) << c.name;
    }
}

TEST_F(Edit, StoredBiasLeavesTheWorkingFieldShowingTheWorkingCurrent)
{
    connectAt(2);
    // The device's working bias (index 0) is 7.0 while the field shows 22.0, so a correct refresh
    // must replace 22.0 with 7.0.
    sim->setBias(0, 7.0);
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    SetCtrlVal(MainPanel, MAINPANEL_IBIAS, 22.0);   // not what the device holds
    typeInto(MAINPANEL_IBIASSET, "30.0");
    EXPECT_DOUBLE_EQ(value(MAINPANEL_IBIASSET), 30.0);
    EXPECT_DOUBLE_EQ(value(MAINPANEL_IBIAS), 7.0) << "the working bias as the device reports it";
    // The stored bias is written with one decimal, then read back, then the working bias is read
    // to refresh its field, in that order.
    EXPECT_EQ(sent("LIB"), (std::vector<std::string>{"LIB 1 30.0", "LIB 1", "LIB 0"}));
    EXPECT_DOUBLE_EQ(sim->bias(1), 30.0);
    EXPECT_DOUBLE_EQ(sim->bias(0), 7.0);
    // Leaving the working field afterwards writes nothing: it shows what flows.
    sim->clearFrames();
    // Focus is moved into the working field and then away, as a user leaving it would; no write of
    // the stored value may follow.
    QWidget *working = ui_test_widget(MainPanel, MAINPANEL_IBIAS);
    working->setFocus();
    ui_test_widget(MainPanel, MAINPANEL_IMAX)->setFocus();
    EXPECT_TRUE(sent("LIB 0 30").empty()) << "the stored value never becomes the working current";
    EXPECT_DOUBLE_EQ(sim->bias(0), 7.0);
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    sim->clearFrames();
    // A second, smaller entry checks the same three-command sequence and the one-decimal format
    // for 3.5.
    typeInto(MAINPANEL_IBIASSET, "3.5");
    EXPECT_EQ(sent("LIB"), (std::vector<std::string>{"LIB 1 3.5", "LIB 1", "LIB 0"}));
    EXPECT_DOUBLE_EQ(sim->bias(1), 3.5);
    EXPECT_DOUBLE_EQ(sim->bias(0), 7.0);
    EXPECT_DOUBLE_EQ(value(MAINPANEL_IBIAS), 7.0);
}

TEST_F(Edit, RefusedBiasShowsTheDevicesValuesAgain)
{
    // Both biases are set before connecting, so the fields start with the device's 7.0 and 6.0.
    sim->setBias(0, 7.0);
    sim->setBias(1, 6.0);
    connectAt(2);
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    // Above the maximum current: nothing is sent, the field shows the device's value.
    typeInto(MAINPANEL_IBIAS, "45.0");
    // The trailing space matches only a write of the working bias, never its read "LIB 0".
    EXPECT_TRUE(sent("LIB 0 ").empty());
    EXPECT_DOUBLE_EQ(value(MAINPANEL_IBIAS), 7.0);
    // Refused by the device: both fields show what it holds.
    sim->setFault(zk40sim::Fault::DeviceError, 2, 4);
    typeInto(MAINPANEL_IBIASSET, "12.0");
    EXPECT_DOUBLE_EQ(sim->bias(1), 6.0);
    EXPECT_DOUBLE_EQ(value(MAINPANEL_IBIASSET), 6.0);
    EXPECT_DOUBLE_EQ(value(MAINPANEL_IBIAS), 7.0);
    EXPECT_EQ(ui_test_popup_count(), 0);
}

// ---- rings -------------------------------------------------------------------------------

TEST_F(Edit, RingsWriteTheirValueAsAByteAndShowTheDeviceOnRefusal)
{
    sim->setLcd(0);   // display settings 0 and 1 leave their rings enabled
    sim->setScl(0);
    connectAt(2);
    // The device holds another value than the one the user picks (item 1).
    struct { int control; const char *command; const char *read; std::function<void()> hold; std::function<int()> held; int shownAfterRefusal; } cases[] = {
        {MAINPANEL_SENSOR1, "SNS 0 1", "SNS 0", [] { Trans_SetSens(0, 3); }, [&] { return sim->sensorType(0); }, 3},
        {MAINPANEL_SENSOR2, "SNS 1 1", "SNS 1", [] { Trans_SetSens(1, 4); }, [&] { return sim->sensorType(1); }, 4},
        {MAINPANEL_SENSOR3, "SNS 2 1", "SNS 2", [] { Trans_SetSens(2, 2); }, [&] { return sim->sensorType(2); }, 2},
        {MAINPANEL_LCD, "BCK 1", "BCK", [&] { sim->setLcd(0); }, [&] { return sim->lcd(); }, 0},
        {MAINPANEL_SCL, "SCL 1", "SCL", [&] { sim->setScl(0); }, [&] { return sim->scl(); }, 0},
    };
    for (auto &c : cases) {
        // The device is put on another value and the ring on item 0, so nextItem selects item 1
        // and sends its write first.
        c.hold();
        SetCtrlVal(MainPanel, c.control, 0);
        sim->clearFrames();
        // The first attempt is refused; the ring must then show the device's value (for example 3
        // for SENSOR1), neither the picked 1 nor the earlier 0.
        sim->setFault(zk40sim::Fault::DeviceError, 1, 3);
        nextItem(c.control);
        ASSERT_FALSE(sim->commands().empty()) << c.command;
        EXPECT_EQ(sim->commands()[0], c.command);
        int shown = -1;
        GetCtrlVal(MainPanel, c.control, &shown);
        EXPECT_EQ(shown, c.shownAfterRefusal) << c.command << ": refused, the ring shows the device";
        // The second attempt has no fault: it sends the write and the read, and the device ends up
        // holding 1.
        SetCtrlVal(MainPanel, c.control, 0);
        sim->clearFrames();
        nextItem(c.control);
        EXPECT_EQ(sim->commands(), (std::vector<std::string>{c.command, c.read}));
        EXPECT_EQ(c.held(), 1) << c.command;
    }
}

// ---- address, serial number, description ----------------------------------------------

TEST_F(Edit, AddressButtonWhileNotConnectedDoesNothing)
{
    // The transport is opened without connectAt, so the application is not connected when the
    // button's callback gets its commit.
    ASSERT_NE(Trans_Init(1, 0), 0);
    sim->clearFrames();
    // adr starts at 0 so the test can show that it did not change.
    adr = 0;
    SetCtrlVal(MainPanel, MAINPANEL_NEWADDRESS, 7);
    ccb(MainPanel, MAINPANEL_SETADDRESS, EVENT_COMMIT, 0, 0, 0);
    EXPECT_TRUE(sim->frames().empty());
    EXPECT_EQ(ui_test_popup_count(), 0);
    EXPECT_EQ(adr, 0);
}

TEST_F(Edit, AddressButtonMovesTheConnection)
{
    connectAt(2);
    adr = 0;
    // The false argument leaves the field without a Return; the write happens only through the
    // button.
    typeInto(MAINPANEL_NEWADDRESS, "7", false);
    click(MainPanel, MAINPANEL_SETADDRESS);
    EXPECT_EQ(sent("ADW"), std::vector<std::string>{"ADW0107"});
    // After an accepted write, adr, ladr and the address field all hold the new address 7.
    EXPECT_EQ(adr, 7);
    EXPECT_EQ(ladr, 7);
    int shown = -1;
    GetCtrlVal(MainPanel, MAINPANEL_ADDRESS, &shown);
    EXPECT_EQ(shown, 7);
    EXPECT_EQ(ui_test_popup_count(), 0);

    // Refused: the error is shown, nothing moves.
    sim->setFault(zk40sim::Fault::DeviceError, 1, 4);
    ui_test_queue_popup_reply(1);
    typeInto(MAINPANEL_NEWADDRESS, "9", false);
    click(MainPanel, MAINPANEL_SETADDRESS);
    EXPECT_EQ(adr, 7);
    GetCtrlVal(MainPanel, MAINPANEL_ADDRESS, &shown);
    EXPECT_EQ(shown, 7);
    ASSERT_EQ(ui_test_popup_count(), 1);
    // The popup's title is checked against translated text 13, and its error icon is checked
    // separately.
    EXPECT_EQ(ui_test_popup_title(0), translated(13));
    EXPECT_EQ(ui_test_popup_is_error(0), 1) << "a device error carries the error icon";
}

TEST_F(Edit, SerialNumberNeedsLevelTwoFirst)
{
    connectAt(1);
    SetCtrlVal(MainPanel, MAINPANEL_NEWSERIAL, "SN-0042");
    std::string before = sim->serialNumber();
    // The helper watches for a panel that has PWDPANEL_CANCEL and clicks Cancel on it; done()
    // reports how many of its actions ran.
    User user([] { return panelWith(PWDPANEL_CANCEL); },
              {[](int panel) { click(panel, PWDPANEL_CANCEL); }});
    // The commit goes straight to the button's callback through ccb; after Cancel, no serial
    // number is sent, the device keeps its old one, and spwd stays 1.
    ccb(MainPanel, MAINPANEL_SETSERIAL, EVENT_COMMIT, 0, 0, 0);
    EXPECT_EQ(user.done(), 1u) << "the login dialog was shown";
    EXPECT_TRUE(sent("SNW").empty());
    EXPECT_EQ(sim->serialNumber(), before);
    EXPECT_EQ(spwd, 1);
}

TEST_F(Edit, SerialNumberAndDescriptionWrites)
{
    connectAt(4);
    typeInto(MAINPANEL_NEWSERIAL, "SN-0042", false);
    click(MainPanel, MAINPANEL_SETSERIAL);
    EXPECT_EQ(sent("SNW"), std::vector<std::string>{"SNWSN-0042"});
    EXPECT_EQ(sim->serialNumber(), "SN-0042");
    EXPECT_EQ(text(MAINPANEL_SERIAL), "SN-0042");

    // Control characters pasted into the description never reach the wire.
    QGuiApplication::clipboard()->setText("Halle\n3\tOst\r");
    // An empty typeInto leaves the field ready for the paste, which replaces its contents.
    typeInto(MAINPANEL_DESC, "", false);
    QTest::keyClick(ui_test_widget(MainPanel, MAINPANEL_DESC), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(MAINPANEL_DESC), "Halle3Ost");
    click(MainPanel, MAINPANEL_SETDESC);
    // The description command carries the filtered text right after its prefix, with no separator.
    EXPECT_EQ(sent("DSW"), std::vector<std::string>{"DSWHalle3Ost"});
    EXPECT_EQ(sim->description(), "Halle3Ost");
    EXPECT_EQ(ui_test_popup_count(), 0);

    // Refused: the error is shown and the serial number field stays.
    sim->setFault(zk40sim::Fault::DeviceError, 1, 3);
    ui_test_queue_popup_reply(1);
    typeInto(MAINPANEL_NEWSERIAL, "SN-0099", false);
    click(MainPanel, MAINPANEL_SETSERIAL);
    EXPECT_EQ(text(MAINPANEL_SERIAL), "SN-0042");
    EXPECT_EQ(ui_test_popup_count(), 1);
}

// Typed text goes to the device as 8-bit characters (Latin-1): "ü" is written
// as its one byte; a character that 8-bit text cannot hold is not written at
// all, and the status line names it (each once) instead.
TEST_F(Edit, TypedTextTheDeviceCannotStoreIsRefusedAndNamed)
{
    connectAt(4);
    struct {
        int field, button;
        const char *command;
        const char *typed;
        const char *sent;         // as the device gets it; null: nothing sent
        const char *unstorable;   // named in the status line
    } cases[] = {
        {MAINPANEL_DESC, MAINPANEL_SETDESC, "DSW", "Prüfstand Linie 3", "DSWPr\xFC" "fstand Linie 3", nullptr},
        {MAINPANEL_DESC, MAINPANEL_SETDESC, "DSW", "Linie 3 – Vorlage", nullptr, "–"},
        {MAINPANEL_DESC, MAINPANEL_SETDESC, "DSW", "Ω – Ω 😀", nullptr, "Ω–😀"},
        {MAINPANEL_NEWSERIAL, MAINPANEL_SETSERIAL, "SNW", "SN–1", nullptr, "–"},
        {MAINPANEL_NEWSERIAL, MAINPANEL_SETSERIAL, "SNW", "SN-ä1", "SNWSN-\xE4" "1", nullptr},
    };
    // SCOPED_TRACE tags every failure in the pass with the text that was pasted.
    for (auto &c : cases) {
        SCOPED_TRACE(c.typed);
        sim->clearFrames();
        // The status line is cleared so that a note left by an earlier pass cannot satisfy the
        // check.
        Status_Outcome("");
        // The case is stored as UTF-8, so fromUtf8 puts the real characters (ü, –, Ω, an emoji) on
        // the clipboard.
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.typed));   // typed as pasted
        typeInto(c.field, "", false);
        QTest::keyClick(ui_test_widget(MainPanel, c.field), Qt::Key_V, Qt::ControlModifier);
        click(MainPanel, c.button);
        // Storable text goes out as Latin-1 bytes with an empty status field 3; ü, for example,
        // becomes the single byte 0xFC.
        if (c.sent) {
            EXPECT_EQ(sent(c.command), std::vector<std::string>{c.sent});
            EXPECT_EQ(Status_Field(3), std::string());
        } else {
            EXPECT_EQ(sent(c.command), std::vector<std::string>{}) << "nothing written";
            // The note lists each unstorable character once, in order of first appearance and
            // without spaces, so "Ω – Ω 😀" yields "Ω–😀".
            EXPECT_EQ(Status_Field(3), translated(355) + " " + c.unstorable);
            QLineEdit *edit = qobject_cast<QLineEdit *>(ui_test_widget(MainPanel, c.field));
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text().toStdString(), c.typed) << "kept, to be corrected";
        }
    }
    EXPECT_EQ(ui_test_popup_count(), 0);
}

// ---- the one write path: every kind against every answer of the device -------------------

// How the device answers the write (the read-backs are answered as usual).
enum class Answer { Takes, Naks, Errs, Silent, HoldsOther };

// One row per kind of editable control, with what the user enters and how the field and the device
// must look afterwards.
struct WriteKind {
    const char *name;      // as the status line names it
    int control;
    const char *typed;     // what the user enters ("" for a ring: its next item)
    const char *write;     // the write's command prefix
    // Both texts use the German format with a decimal comma, which is how the fields show values
    // in the default language.
    const char *writtenText, *heldText;   // as the field shows them
    std::function<void(zk40sim::Simulator &)> before;   // the device's value before
    std::function<double(zk40sim::Simulator &)> device;
    double taken, kept;    // the device's value after a taken and a refused write
};

class WritePath : public Edit {
protected:
    // Reads the control's formatted display text into a 128-byte buffer, so comparisons match what
    // the user sees.
    std::string shownText(int control)
    {
        char t[128] = "";
        GetCtrlAttribute(MainPanel, control, ATTR_VALUE_TEXT, t, sizeof t);
        return t;
    }
    // Only the write's prefix is targeted, so read-backs answer normally; Silent instead mutes the
    // whole device until it is cleared and woken again.
    void answer(Answer a, const char *write)
    {
        switch (a) {
        case Answer::Takes: break;
        case Answer::Naks: sim->refuseCommand(write); break;   // every attempt
        case Answer::Errs: sim->overrideReply(write, "ERR: 4", 1); break;
        case Answer::Silent: sim->setFault(zk40sim::Fault::Silent); break;
        case Answer::HoldsOther: sim->overrideReply(write, "OK", 1); break;   // acknowledged, not applied
        }
    }
    // An empty typed text marks a ring, which is changed by stepping to its next item.
    void enter(const WriteKind &k)
    {
        if (*k.typed)
            typeInto(k.control, k.typed);
        else
            nextItem(k.control);
    }
    // Numeric controls give their formatted text, other kinds give the label of the selected item;
    // if no index can be read, the result is "".
    std::string shown(int control)
    {
        int kind = 0;
        GetCtrlAttribute(MainPanel, control, ATTR_CTRL_KIND, &kind);
        if (kind != CTRL_NUMERIC) {
            int index = -1;
            char label[64] = "";
            if (GetCtrlIndex(MainPanel, control, &index) >= 0 && index >= 0)
                GetLabelFromIndex(MainPanel, control, index, label, sizeof label);
            return label;
        }
        char t[128] = "";
        GetCtrlAttribute(MainPanel, control, ATTR_VALUE_TEXT, t, sizeof t);
        return t;
    }
};

TEST_F(WritePath, EveryKindShowsWhatTheDeviceHoldsAndSaysWhenItDidNotTakeIt)
{
    // The display settings and both biases are fixed before connecting, so every kind starts from
    // known device values.
    sim->setLcd(0);
    sim->setScl(0);
    sim->setBias(0, 5.0);
    sim->setBias(1, 6.0);
    connectAt(2);
    const WriteKind kinds[] = {
        {"TEC3 P", PIDS[2][1], "10", "PID 2 1 ", "10,000 %/K", "2,000 %/K",
         [](zk40sim::Simulator &s) { s.setPidItem(2, 1, 2.0); }, [](zk40sim::Simulator &s) { return s.pidItem(2, 1); }, 10.0, 2.0},
        {"TEC2 Tmax", MAINPANEL_TEC2MAX, "45", "TMP 1 1 ", "45,0 °C", "50,0 °C",
         [](zk40sim::Simulator &s) { s.setTempLimit(1, 1, 50.0); }, [](zk40sim::Simulator &s) { return s.tempLimit(1, 1); }, 45.0, 50.0},
        {"Sensor TEC1", MAINPANEL_SENSOR1, "", "SNS 0 ", "NTC 100k", "NTC 10k",
         [](zk40sim::Simulator &s) { s.setSensorType(0, 0); }, [](zk40sim::Simulator &s) { return double(s.sensorType(0)); }, 1, 0},
        {"I Bias gespeichert", MAINPANEL_IBIASSET, "32", "LIB 1 ", "32,0 mA", "6,0 mA",
         [](zk40sim::Simulator &s) { s.setBias(1, 6.0); }, [](zk40sim::Simulator &s) { return s.bias(1); }, 32.0, 6.0},
        {"I Bias aktuell", MAINPANEL_IBIAS, "12", "LIB 0 ", "12,0 mA", "5,0 mA",
         [](zk40sim::Simulator &s) { s.setBias(0, 5.0); }, [](zk40sim::Simulator &s) { return s.bias(0); }, 12.0, 5.0},
        {"I max", MAINPANEL_IMAX, "20", "POT 1 ", "20,0 mA", "40,0 mA",
         [](zk40sim::Simulator &s) { s.setPotentiometer(1, 204); }, [](zk40sim::Simulator &s) { return double(s.potentiometer(1)); }, 102, 204},
        {"LCD-Anzeige", MAINPANEL_LCD, "", "BCK ", "Ein", "Aus",
         [](zk40sim::Simulator &s) { s.setLcd(0); }, [](zk40sim::Simulator &s) { return double(s.lcd()); }, 1, 0},
    };
    // Every kind is run against every answer: seven kinds times five answers, 35 passes.
    const Answer answers[] = {Answer::Takes, Answer::Naks, Answer::Errs, Answer::Silent, Answer::HoldsOther};
    for (const WriteKind &k : kinds)
        for (Answer a : answers) {
            const int at = int(a);
            // before() puts the device at the kept value, so a refused write has something to
            // show.
            k.before(*sim);
            // The field shows the device's value before, within a maximum that allows the entry.
            SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
            ismax = 40.0;
            Edit_SetRanges();
            if (k.control == MAINPANEL_IMAX)
                SetCtrlVal(MainPanel, MAINPANEL_IMAX, 204 * 50.0 / 255 + 0.05);
            else if (*k.typed == 0)
                SetCtrlVal(MainPanel, k.control, int(k.kept));
            else
                SetCtrlVal(MainPanel, k.control, k.kept);
            // DVAL is set for the grid cell too, so the recording's column starts at the kept
            // value.
            if (k.control == PIDS[2][1])
                DVAL[2][1] = k.kept;
            sim->clearFrames();
            // The answer is armed after the frames are cleared and removed right after the entry,
            // so the checks read a normal device.
            answer(a, k.write);
            enter(k);
            sim->clearFaults();
            sim->clearOverrides();
            const bool taken = a == Answer::Takes;
            const bool silent = a == Answer::Silent;
            // Only Takes changes the device; HoldsOther answers OK but leaves the kept value, like
            // the refusals do.
            EXPECT_DOUBLE_EQ(k.device(*sim), taken ? k.taken : k.kept) << k.name << " " << at;
            const bool ring = *k.typed == 0;
            int unknown = 0;
            GetCtrlAttribute(MainPanel, k.control, ATTR_VALUE_UNKNOWN, &unknown);
            // A numeric field is marked unknown only when the device stayed silent; rings are not
            // checked here.
            if (!ring) {
                EXPECT_EQ(unknown, silent ? 1 : 0) << k.name << " " << at;
            }
            // A ring has no "?": it keeps the entry, and the status line says the device's value is not known.
            if (k.control != MAINPANEL_IMAX && (!silent || ring)) {
                // Taken and silent writes show the entry; refusals show what the device holds.
                EXPECT_EQ(shown(k.control), taken || silent ? k.writtenText : k.heldText) << k.name << " " << at;
            }
            const std::string expect = taken ? "" : std::string("Nicht übernommen: ") + k.name + " " + k.writtenText +
                                                        " \u2013 Gerät hat " + (silent ? "?" : k.heldText);
            if (k.control != MAINPANEL_IMAX)
                EXPECT_EQ(Status_Field(3), expect) << k.name << " " << at;
            else
                EXPECT_EQ(std::string(Status_Field(3)).rfind(taken ? "" : "Nicht übernommen: I max 20,0 mA \u2013 Gerät hat ", 0), 0u)
                    << Status_Field(3) << " " << at;
            // A silent answer leaves NaN in the cell's recording column; otherwise the column
            // holds the device's value.
            if (k.control == PIDS[2][1]) {
                if (silent)
                    EXPECT_TRUE(std::isnan(DVAL[2][1])) << "an empty column in the recording";
                else
                    EXPECT_DOUBLE_EQ(DVAL[2][1], taken ? k.taken : k.kept) << at;
            }
            if (k.control == MAINPANEL_TEC2MAX && !silent) {
                EXPECT_DOUBLE_EQ(attribute(PIDS[1][0], ATTR_MAX_VALUE), taken ? 45.0 : 50.0) << "the range follows the device";
            }
            if (k.control == MAINPANEL_IMAX && !silent) {
                // Taken gives step 102 (20.05 mA); anything else keeps step 204 (40.05 mA), in the
                // field and in both bias maxima.
                const double held = (taken ? 102 : 204) * 50.0 / 255 + 0.05;
                EXPECT_DOUBLE_EQ(value(MAINPANEL_IMAX), held) << at;
                EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIAS, ATTR_MAX_VALUE), held) << at;
                EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIASSET, ATTR_MAX_VALUE), held) << at;
            }
            // Writing the stored bias leaves the working field known and at the device's 5.0 under
            // every answer, including silence.
            if (k.control == MAINPANEL_IBIASSET) {
                int workingUnknown = 0;
                GetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_VALUE_UNKNOWN, &workingUnknown);
                EXPECT_EQ(workingUnknown, 0) << "the working field keeps the device's last value " << at;
                EXPECT_DOUBLE_EQ(value(MAINPANEL_IBIAS), 5.0) << at;
            }
            // A silent device answers again for the next case.
            if (silent)
                sim->wakeUp();
        }
}

TEST_F(WritePath, TextsShowWhatTheDeviceHoldsOrAQuestionMark)
{
    connectAt(4);
    // "Labor" is what the device holds before every pass; "Halle 3" is always the entry.
    sim->setDescription("Labor");
    struct { Answer a; const char *field; const char *device; const char *status; } cases[] = {
        {Answer::Takes, "Halle 3", "Halle 3", ""},
        {Answer::Naks, "Labor", "Labor", "Nicht übernommen: Beschreibung Halle 3 \u2013 Gerät hat Labor"},
        {Answer::HoldsOther, "Labor", "Labor", "Nicht übernommen: Beschreibung Halle 3 \u2013 Gerät hat Labor"},
        {Answer::Silent, "?", "Labor", "Nicht übernommen: Beschreibung Halle 3 \u2013 Gerät hat ?"},
    };
    for (auto &c : cases) {
        sim->setDescription("Labor");
        SetCtrlVal(MainPanel, MAINPANEL_DESC, "Halle 3");
        answer(c.a, "DSW");
        // A popup reply is queued in every pass so an error popup cannot block the click.
        ui_test_queue_popup_reply(1);
        click(MainPanel, MAINPANEL_SETDESC);
        sim->clearFaults();
        sim->clearOverrides();
        // wakeUp brings back a device silenced in the Silent pass, so the checks and the next pass
        // can talk to it.
        sim->wakeUp();
        // After a silent answer the field shows "?" while the device still holds "Labor".
        EXPECT_EQ(text(MAINPANEL_DESC), c.field) << int(c.a);
        EXPECT_EQ(sim->description(), c.device) << int(c.a);
        EXPECT_EQ(Status_Field(3), std::string(c.status)) << int(c.a);
    }
}

TEST_F(WritePath, NotTakenIsSaidInEnglishToo)
{
    connectAt(2);
    // Language index 1 is committed through the callback, so the note below uses English wording
    // and a decimal point.
    SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, 1);
    ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
    sim->setTempLimit(1, 1, 50.0);
    SetCtrlVal(MainPanel, MAINPANEL_TEC2MAX, 50.0);
    sim->refuseCommand("TMP 1 1 ");
    typeInto(MAINPANEL_TEC2MAX, "45");
    sim->clearOverrides();
    EXPECT_EQ(Status_Field(3), std::string("Not taken by the device: TEC2 Tmax 45.0 °C \u2013 device holds 50.0 °C"));
}


// ---- ranges from the device's limits, whatever changed them ------------------------------

TEST_F(WritePath, EachChannelsSetPointIsBoundedByItsOwnLimitsOnly)
{
    connectAt(2);
    // Channel 2's minimum becomes 15 and channel 1's becomes 20; 17 lies inside the first and
    // below the second.
    typeInto(MAINPANEL_TEC3MIN, "15");
    typeInto(MAINPANEL_TEC2MIN, "20");
    sim->clearFrames();
    typeInto(PIDS[2][0], "17");
    EXPECT_EQ(sent("PID 2 0 "), std::vector<std::string>{"PID 2 0 17.000000"}) << "what was typed";
    EXPECT_EQ(Status_Field(3), std::string()) << "nothing was limited";
    typeInto(PIDS[1][0], "17");
    // Below channel 1's minimum, 17 is raised to 20 before it is written, and the status line says
    // it was limited.
    EXPECT_EQ(sent("PID 1 0 "), std::vector<std::string>{"PID 1 0 20.000000"});
    EXPECT_EQ(std::string(Status_Field(3)), "begrenzt auf 20,000 °C");
}

TEST_F(WritePath, RangesFollowALoadATerminalCommandAndReadAgain)
{
    connectAt(2);
    // The terminal command field is undimmed so typeInto can enter commands into it.
    SetCtrlAttribute(MainPanel, MAINPANEL_TERMCMD, ATTR_DIMMED, 0);
    // TEC1 Tmax is first lowered to 33, so the later load visibly raises it.
    typeInto(MAINPANEL_TEC1MAX, "33");
    // The potentiometer is changed behind the application's back; Read again must pick it up,
    // giving 128 * 50 / 255 + 0.05, about 25.15.
    sim->setPotentiometer(1, 128);
    click(MainPanel, MAINPANEL_READAGAIN);
    const double imax128 = 128 * 50.0 / 255 + 0.05;
    EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIASSET, ATTR_MAX_VALUE), imax128) << "Read again";

    // A load that raises TEC1 Tmax and I max.
    const std::string set = env.root + "/limits.dat";
    // The file sets TEC1MAX to 45 and IMAX to 35.1, with CRLF line ends.
    apptest::writeFile(set, "[GTEMP]\r\nTEC1MAX = 45\r\n\r\n[POTI]\r\nIMAX = 35.1\r\n\r\n");
    // Replies for the file dialog and the following table dialog are queued before the click, so
    // neither dialog blocks.
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, set.c_str());
    ui_test_queue_table_reply(1);
    click(MainPanel, MAINPANEL_LOADFILE);
    ASSERT_DOUBLE_EQ(sim->tempLimit(0, 1), 45.0);
    EXPECT_DOUBLE_EQ(attribute(PIDS[0][0], ATTR_MAX_VALUE), 45.0) << "the load";
    EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIASSET, ATTR_MAX_VALUE), value(MAINPANEL_IMAX));
    EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIAS, ATTR_MAX_VALUE), value(MAINPANEL_IMAX));
    EXPECT_NEAR(value(MAINPANEL_IMAX), 35.1, 0.1);
    sim->clearFrames();
    // 40 is now inside the raised maximum of 45 and is written as typed.
    typeInto(PIDS[0][0], "40");
    EXPECT_EQ(sent("PID 0 0 "), std::vector<std::string>{"PID 0 0 40.000000"});

    // Terminal commands that change a limit and the maximum.
    typeInto(MAINPANEL_TERMCMD, "TMP 0 1 42");
    EXPECT_DOUBLE_EQ(attribute(PIDS[0][0], ATTR_MAX_VALUE), 42.0) << "the terminal";
    // Step 204 from the terminal sets both bias maxima to 40.05.
    typeInto(MAINPANEL_TERMCMD, "POT 1 204");
    EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIAS, ATTR_MAX_VALUE), 204 * 50.0 / 255 + 0.05);
    EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIASSET, ATTR_MAX_VALUE), 204 * 50.0 / 255 + 0.05);
}

TEST_F(WritePath, MaxCurrentRefusesAnEntryOutsideItsRange)
{
    sim->setPotentiometer(1, 204);
    connectAt(2);
    const double held = 204 * 50.0 / 255 + 0.05;
    // 60 lies above and -1 below the 0 to 50 mA range; neither is written, and the field goes back
    // to 40.05.
    for (const char *typed : {"60", "-1"}) {
        sim->clearFrames();
        typeInto(MAINPANEL_IMAX, typed);
        EXPECT_TRUE(sent("POT").empty()) << typed << ": nothing is written";
        EXPECT_EQ(sim->potentiometer(1), 204);
        EXPECT_DOUBLE_EQ(value(MAINPANEL_IMAX), held) << typed;
        EXPECT_EQ(std::string(Status_Field(3)), "Nicht geschrieben, außerhalb von 0,0 … 50,0 mA") << typed;
    }
}

// ---- the focus after a grid entry -------------------------------------------------------------

TEST_F(WritePath, AfterAGridEntryKeysActOnNothingAndTabGoesOnThroughTheGrid)
{
    connectAt(2);
    // The timer is switched off so no polling command can appear while the test checks that
    // nothing reaches the device.
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    typeInto(PIDS[2][1], "10");
    sim->clearFrames();
    // After the commit, focus rests on some widget but GetActiveCtrl reports no control.
    QWidget *parked = QApplication::focusWidget();
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(GetActiveCtrl(MainPanel), 0);
    // Return, Enter, Space and the typed "0,6" land on that parked widget; none of them may write,
    // disconnect or change the cell's 10.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Return})
        QTest::keyClick(QApplication::focusWidget(), key);
    QTest::keyClicks(QApplication::focusWidget(), "0,6");
    EXPECT_EQ(connected, 1) << "still connected";
    EXPECT_TRUE(sim->commands().empty()) << "nothing reached the device";
    EXPECT_DOUBLE_EQ(value(PIDS[2][1]), 10.0);

    // Tab and Shift+Tab go on from the cell that was entered.
    struct { int entered; Qt::KeyboardModifiers mods; int next; } cases[] = {
        {PIDS[0][1], Qt::NoModifier, PIDS[0][2]},
        {PIDS[0][1], Qt::ShiftModifier, PIDS[0][0]},
        {PIDS[1][3], Qt::NoModifier, PIDS[1][4]},
    };
    for (auto &c : cases) {
        typeInto(c.entered, "0.5");
        // The sentinel proves that Tab produced a fresh got-focus for the next cell.
        FocusOn = 12345;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, c.mods);
        EXPECT_EQ(GetActiveCtrl(MainPanel), c.next) << c.entered;
        EXPECT_EQ(FocusOn, c.next) << "a new got-focus";
    }
    // What is typed after Tab goes into the next cell.
    typeInto(PIDS[0][1], "15");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    sim->clearFrames();
    // Text typed after Tab goes into [0][2], and Return writes it with six decimals.
    QTest::keyClicks(QApplication::focusWidget(), "0,6");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(sent("PID 0 2 "), std::vector<std::string>{"PID 0 2 0.600000"});
    EXPECT_EQ(connected, 1);
}


// ---- bad input: each gets a note, and nothing is written that was not typed --------------------

TEST_F(WritePath, BadEntriesAreNotedAndWriteNothingUntyped)
{
    connectAt(2);
    // The maximum is set to 40 and the ranges recomputed, so the accepted cases are inside their
    // ranges.
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    Edit_SetRanges();
    const std::string noNumber = "Keine Zahl eingegeben, nichts geschrieben";
    const std::string digits = "Nicht geschrieben, mehr Nachkommastellen als das Feld zeigt";
    // Each row gives the field, the text typed, whether it is left with Return or Tab, the one
    // write expected, and the note.
    struct {
        int control;
        const char *typed;
        bool enter;               // else left by Tab
        const char *written;      // the one write, or none
        std::string note;
    } cases[] = {
        {MAINPANEL_TEC1MAX, "", true, nullptr, noNumber},
        {PIDS[0][1], "", false, nullptr, noNumber},
        {MAINPANEL_IBIAS, "-", true, nullptr, noNumber},
        {MAINPANEL_TEC1MAX, "45,25", true, nullptr, digits + " (1)"},
        {MAINPANEL_IBIAS, "12.25", false, nullptr, digits + " (1)"},
        {PIDS[0][1], "1.2345", true, nullptr, digits + " (3)"},
        {MAINPANEL_TEC1MAX, "45,5", true, "TMP 0 1 45.500000", ""},
        {MAINPANEL_TEC1MAX, "46.5", true, "TMP 0 1 46.500000", ""},
        {PIDS[0][1], "1,25", false, "PID 0 1 1.250000", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " into " + std::to_string(c.control));
        const std::string before = shownText(c.control);
        sim->clearFrames();
        const bool emptied = *c.typed == 0;
        // Return goes with the typing only when text was typed; an emptied field first loses its
        // selected text by Delete and is then left by Return or Tab.
        typeInto(c.control, c.typed, c.enter && !emptied);
        if (emptied)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);   // the selected text goes
        if (emptied && c.enter)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (!c.enter)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (c.written) {
            ASSERT_FALSE(sim->commands().empty());
            EXPECT_EQ(sim->commands()[0], c.written);
        } else {
            EXPECT_TRUE(sim->commands().empty()) << ::testing::PrintToString(sim->commands());
            // A rejected entry puts back exactly the text the field showed before.
            EXPECT_EQ(shownText(c.control), before) << "the field shows what it showed";
        }
        // The note is checked in every case; valid writes must leave field 3 of the status line
        // empty.
        EXPECT_EQ(std::string(Status_Field(3)), c.note);
    }
}

} // namespace
