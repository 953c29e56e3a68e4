// Parameter editing on the main panel against the simulator, through the real
// controls: the grid, limits, currents, rings, address, serial number, description.
#include <clocale>
#include <cmath>
#include <cstdio>

#include <QClipboard>
#include <QGuiApplication>

#include "access/pwd.h"
#include "tests/test_controller_device.h"

using namespace devtest;

namespace {

class Edit : public DeviceTest {};

// ---- the grid ------------------------------------------------------------------------

TEST_F(Edit, GridCommitWritesSixDecimalsToTheDeviceInAnyLocale)
{
    restartSim([] { zk40sim::Options o; o.address = 5; return o; }());
    connectAt(2, 5);
    const char *saved = setlocale(LC_ALL, nullptr);
    std::string restore = saved ? saved : "C";
    for (const char *locale : {"C", "de_DE.UTF-8"}) {
        ASSERT_NE(setlocale(LC_ALL, locale), nullptr) << locale << " is not installed (scripts/setup.sh)";
        char probe[16];
        snprintf(probe, sizeof probe, "%.1f", 1.5);
        EXPECT_STREQ(probe, std::string(locale) == "C" ? "1.5" : "1,5") << "the locale is in effect";
        sim->clearFrames();
        FocusOn = PIDS[2][3];
        typeInto(PIDS[2][3], "1.25");
        EXPECT_EQ(sim->commands(), std::vector<std::string>{"PID 2 3 1.250000"}) << locale;
        ASSERT_EQ(sim->frames().size(), 1u);
        EXPECT_EQ(sim->frames()[0].rfind("#05PID 2 3 1.250000", 0), 0u) << "the connection's address";
        EXPECT_DOUBLE_EQ(sim->pidItem(2, 3), 1.25);
        EXPECT_EQ(FocusOn, -1);
        EXPECT_EQ(QApplication::focusWidget(), ui_test_widget(MainPanel, MAINPANEL_CONNECT));
        EXPECT_DOUBLE_EQ(value(PIDS[2][3]), 1.25) << "the control keeps the entry";
    }
    setlocale(LC_ALL, restore.c_str());
}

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
        FocusOn = 12345;
        CallCtrlCallback(MainPanel, c.control, EVENT_GOT_FOCUS, 0, 0);
        EXPECT_EQ(FocusOn, c.expect) << c.control;
    }
    // A user clicking into an editable item.
    FocusOn = -1;
    QTest::mouseClick(ui_test_widget(MainPanel, PIDS[0][2])->findChild<QLineEdit *>(), Qt::LeftButton);
    EXPECT_EQ(FocusOn, PIDS[0][2]);
}

TEST_F(Edit, RefusedGridWriteBringsTheNextPollBackToAFullRead)
{
    connectAt(2);
    sim->setPidItem(0, 1, 2.0);
    struct { bool refuse; int notfirstAfter; double shownAfterPoll; } cases[] = {
        {false, 9, 3.5},   // taken: the poll leaves items 0 to 8 alone
        {true, 0, 3.5},    // refused: the next poll shows what the device holds
    };
    for (auto &c : cases) {
        notfirst = 9;
        if (c.refuse)
            sim->setFault(zk40sim::Fault::DeviceError, 1, 4);
        typeInto(PIDS[0][1], c.refuse ? "4.5" : "3.5");
        EXPECT_EQ(notfirst, c.notfirstAfter) << c.refuse;
        EXPECT_EQ(ui_test_popup_count(), 0) << "no message";
        ccb(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0, 0);
        EXPECT_DOUBLE_EQ(value(PIDS[0][1]), c.shownAfterPoll) << c.refuse;
        EXPECT_DOUBLE_EQ(sim->pidItem(0, 1), 3.5);
    }
}

// ---- temperature limits -------------------------------------------------------------

TEST_F(Edit, LimitsWriteTheDeviceAndBoundItemZero)
{
    connectAt(2);
    typeInto(MAINPANEL_TEC2MIN, "20.0");
    EXPECT_EQ(sent("TMP 1 0"), std::vector<std::string>{"TMP 1 0 20.000000"});
    EXPECT_DOUBLE_EQ(sim->tempLimit(1, 0), 20.0);
    EXPECT_DOUBLE_EQ(attribute(PIDS[1][0], ATTR_MIN_VALUE), 20.0);
    EXPECT_DOUBLE_EQ(attribute(PIDS[2][0], ATTR_MIN_VALUE), 20.0) << "channel 1 also bounds channel 2";

    typeInto(MAINPANEL_TEC3MIN, "15.0");
    EXPECT_DOUBLE_EQ(sim->tempLimit(2, 0), 15.0);
    EXPECT_DOUBLE_EQ(attribute(PIDS[2][0], ATTR_MIN_VALUE), 15.0);
    EXPECT_DOUBLE_EQ(attribute(PIDS[1][0], ATTR_MIN_VALUE), 20.0);

    struct { int control; int channel, limit; int attr; std::vector<int> items; } cases[] = {
        {MAINPANEL_TEC1MIN, 0, 0, ATTR_MIN_VALUE, {0}},
        {MAINPANEL_TEC1MAX, 0, 1, ATTR_MAX_VALUE, {0}},
        {MAINPANEL_TEC2MAX, 1, 1, ATTR_MAX_VALUE, {1, 2}},
        {MAINPANEL_TEC3MAX, 2, 1, ATTR_MAX_VALUE, {2}},
    };
    double v = 60.5;
    for (auto &c : cases) {
        double otherBefore = attribute(PIDS[c.channel == 0 ? 1 : 0][0], c.attr);
        char typed[16];
        snprintf(typed, sizeof typed, "%.1f", v);
        typeInto(c.control, typed);
        EXPECT_DOUBLE_EQ(sim->tempLimit(c.channel, c.limit), v) << c.control;
        for (int k : c.items)
            EXPECT_DOUBLE_EQ(attribute(PIDS[k][0], c.attr), v) << c.control << " channel " << k;
        EXPECT_DOUBLE_EQ(attribute(PIDS[c.channel == 0 ? 1 : 0][0], c.attr), otherBefore);
        v += 1.0;
    }
}

TEST_F(Edit, RefusedLimitShowsTheDevicesValueAgain)
{
    connectAt(2);
    ASSERT_NE(Trans_SetGTemp(0, 1, 80.0), 0);
    sim->clearFrames();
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
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    typeInto(MAINPANEL_IMAX, "20.0");
    EXPECT_EQ(sim->potentiometer(1), 102);
    const double readBack = 102 * 50.0 / 255 + 0.05;
    EXPECT_NEAR(value(MAINPANEL_IMAX), 20.05, 1e-9);
    EXPECT_DOUBLE_EQ(value(MAINPANEL_IMAX), readBack);
    EXPECT_DOUBLE_EQ(ismax, readBack);
    EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIAS, ATTR_MAX_VALUE), readBack);
    EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIASSET, ATTR_MAX_VALUE), readBack);
}

TEST_F(Edit, FailedMaxCurrentReadBackKeepsTheKnownMaximum)
{
    struct { const char *name; bool silent; double expect; } cases[] = {
        {"device gone: the previous maximum", true, 40.0},
        {"read-back unreadable after a taken write: the value written", false, 20.0},
    };
    connectAt(2);
    for (auto &c : cases) {
        SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
        SetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_MAX_VALUE, 40.0);
        SetCtrlAttribute(MainPanel, MAINPANEL_IBIASSET, ATTR_MAX_VALUE, 40.0);
        ismax = 40.0;
        if (c.silent)
            sim->setFault(zk40sim::Fault::Silent);
        else
            sim->overrideReply("POT 1", "no number");
        typeInto(MAINPANEL_IMAX, "20.0");
        sim->clearFaults();
        sim->clearOverrides();
        EXPECT_DOUBLE_EQ(value(MAINPANEL_IMAX), c.expect) << c.name;
        EXPECT_DOUBLE_EQ(ismax, c.expect) << c.name;
        EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIAS, ATTR_MAX_VALUE), c.expect) << c.name;
        EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIASSET, ATTR_MAX_VALUE), c.expect) << c.name;
    }
}

TEST_F(Edit, StoredBiasIsCopiedToTheWorkingFieldButOnlyStoredIsWritten)
{
    connectAt(2);
    sim->setBias(0, 7.0);
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    typeInto(MAINPANEL_IBIASSET, "3.5");
    EXPECT_DOUBLE_EQ(value(MAINPANEL_IBIAS), 3.5);
    EXPECT_EQ(sent("LIB"), std::vector<std::string>{"LIB 1 3.5"});
    EXPECT_DOUBLE_EQ(sim->bias(1), 3.5);
    EXPECT_DOUBLE_EQ(sim->bias(0), 7.0);
}

TEST_F(Edit, RefusedBiasShowsTheDevicesValuesAgain)
{
    sim->setBias(0, 7.0);
    sim->setBias(1, 6.0);
    connectAt(2);
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    // Above the maximum current: nothing is sent, the field shows the device's value.
    typeInto(MAINPANEL_IBIAS, "45.0");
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
    struct { int control; const char *command; std::function<void()> hold; std::function<int()> held; int shownAfterRefusal; } cases[] = {
        {MAINPANEL_SENSOR1, "SNS 0 1", [] { Trans_SetSens(0, 3); }, [&] { return sim->sensorType(0); }, 3},
        {MAINPANEL_SENSOR2, "SNS 1 1", [] { Trans_SetSens(1, 4); }, [&] { return sim->sensorType(1); }, 4},
        {MAINPANEL_SENSOR3, "SNS 2 1", [] { Trans_SetSens(2, 2); }, [&] { return sim->sensorType(2); }, 2},
        {MAINPANEL_LCD, "BCK 1", [&] { sim->setLcd(0); }, [&] { return sim->lcd(); }, 0},
        {MAINPANEL_SCL, "SCL 1", [&] { sim->setScl(0); }, [&] { return sim->scl(); }, 0},
    };
    for (auto &c : cases) {
        c.hold();
        SetCtrlVal(MainPanel, c.control, 0);
        sim->clearFrames();
        sim->setFault(zk40sim::Fault::DeviceError, 1, 3);
        nextItem(c.control);
        ASSERT_FALSE(sim->commands().empty()) << c.command;
        EXPECT_EQ(sim->commands()[0], c.command);
        int shown = -1;
        GetCtrlVal(MainPanel, c.control, &shown);
        EXPECT_EQ(shown, c.shownAfterRefusal) << c.command << ": refused, the ring shows the device";
        SetCtrlVal(MainPanel, c.control, 0);
        sim->clearFrames();
        nextItem(c.control);
        EXPECT_EQ(sim->commands(), std::vector<std::string>{c.command});
        EXPECT_EQ(c.held(), 1) << c.command;
    }
}

// ---- address, serial number, description ----------------------------------------------

TEST_F(Edit, AddressButtonWhileNotConnectedDoesNothing)
{
    ASSERT_NE(Trans_Init(1, 0), 0);
    sim->clearFrames();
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
    typeInto(MAINPANEL_NEWADDRESS, "7", false);
    click(MainPanel, MAINPANEL_SETADDRESS);
    EXPECT_EQ(sent("ADW"), std::vector<std::string>{"ADW0107"});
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
    EXPECT_EQ(ui_test_popup_title(0), translated(13));
    EXPECT_EQ(ui_test_popup_is_error(0), 1) << "a device error carries the error icon";
}

TEST_F(Edit, SerialNumberNeedsLevelTwoFirst)
{
    connectAt(1);
    SetCtrlVal(MainPanel, MAINPANEL_NEWSERIAL, "SN-0042");
    std::string before = sim->serialNumber();
    User user([] { return panelWith(PWDPANEL_CANCEL); },
              {[](int panel) { click(panel, PWDPANEL_CANCEL); }});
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
    typeInto(MAINPANEL_DESC, "", false);
    QTest::keyClick(ui_test_widget(MainPanel, MAINPANEL_DESC), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(MAINPANEL_DESC), "Halle3Ost");
    click(MainPanel, MAINPANEL_SETDESC);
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
    for (auto &c : cases) {
        SCOPED_TRACE(c.typed);
        sim->clearFrames();
        Status_Outcome("");
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.typed));   // typed as pasted
        typeInto(c.field, "", false);
        QTest::keyClick(ui_test_widget(MainPanel, c.field), Qt::Key_V, Qt::ControlModifier);
        click(MainPanel, c.button);
        if (c.sent) {
            EXPECT_EQ(sent(c.command), std::vector<std::string>{c.sent});
            EXPECT_EQ(Status_Field(3), std::string());
        } else {
            EXPECT_EQ(sent(c.command), std::vector<std::string>{}) << "nothing written";
            EXPECT_EQ(Status_Field(3), translated(355) + " " + c.unstorable);
            QLineEdit *edit = qobject_cast<QLineEdit *>(ui_test_widget(MainPanel, c.field));
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text().toStdString(), c.typed) << "kept, to be corrected";
        }
    }
    EXPECT_EQ(ui_test_popup_count(), 0);
}

} // namespace
