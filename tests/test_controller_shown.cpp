// What the main panel shows is what the device holds: item 0 after a limit
// that moves its range, the grid after a terminal command, everything after
// "Read again", stale values while the device is silent, and no number made
// up for a read-back that failed. Editing: a value is bounded before anything
// writes it, and Escape writes nothing; a field that shows "?" writes only
// what is typed into it; the laser currents refuse an entry outside their
// range; the wheel writes nothing.
#include <QComboBox>
#include <QLineEdit>
#include <QWheelEvent>

#include "tests/test_controller_device.h"

using namespace devtest;

namespace {

class Shown : public DeviceTest {
protected:
    static std::string tooltip(int control) { return ui_test_tooltip(MainPanel, control).toStdString(); }
    int intAttr(int control, int attribute)
    {
        int v = -1;
        GetCtrlAttribute(MainPanel, control, attribute, &v);
        return v;
    }
    std::string shownText(int control)
    {
        return ui_test_widget(MainPanel, control)->findChild<QLineEdit *>()->text().toStdString();
    }
    void leaveByTab(int control) { QTest::keyClick(ui_test_widget(MainPanel, control), Qt::Key_Tab); }
    void poll() { ccb(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0, 0); }
    // Leaving the working bias starts the poll timer again: an hour apart,
    // its ticks stay out of the frames a test counts.
    void noPoll() { SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_INTERVAL, 3600.0); }
    // A ring's item value, or a numeric field's value.
    double shownValue(int control)
    {
        if (!qobject_cast<QComboBox *>(ui_test_widget(MainPanel, control)))
            return value(control);
        int v = -1;
        GetCtrlVal(MainPanel, control, &v);
        return v;
    }
};

// A limit that moves item 0's range past the device's setpoint: the device
// keeps its setpoint, and the field shows it, marked. A read-back that gives
// no number leaves the field unknown.
TEST_F(Shown, LimitMovingItemZeroShowsWhatTheDeviceHolds)
{
    struct {
        const char *name;
        std::function<void(zk40sim::Simulator &)> reply;
        bool known;
    } cases[] = {
        {"answer", [](zk40sim::Simulator &) {}, true},
        {"garbage", [](zk40sim::Simulator &s) { s.overrideReply("PID 0 0", "W=?", 1); }, false},
        {"refused", [](zk40sim::Simulator &s) { s.refuseCommand("PID 0 0"); }, false},
    };
    connectAt(2);
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim->setPidItem(0, 0, 30.0);
        ASSERT_NE(Trans_SetGTemp(0, 0, 15.0), 0);
        SetCtrlVal(MainPanel, MAINPANEL_TEC1MIN, 15.0);
        SetCtrlAttribute(MainPanel, PIDS[0][0], ATTR_MIN_VALUE, 15.0);
        SetCtrlVal(MainPanel, PIDS[0][0], 30.0);
        sim->clearFrames();
        c.reply(*sim);
        typeInto(MAINPANEL_TEC1MIN, "40");
        EXPECT_DOUBLE_EQ(sim->tempLimit(0, 0), 40.0);
        EXPECT_DOUBLE_EQ(sim->pidItem(0, 0), 30.0) << "the setpoint is not written";
        int reads = 0;
        for (const std::string &f : sim->frames()) {
            reads += f.rfind("PID 0 0", 0) == 0;
            EXPECT_EQ(f.find("PID 0 0 "), std::string::npos) << "never written: " << f;
        }
        EXPECT_GT(reads, 0) << "item 0 read back";
        EXPECT_DOUBLE_EQ(attribute(PIDS[0][0], ATTR_MIN_VALUE), 40.0);
        if (c.known) {
            EXPECT_DOUBLE_EQ(value(PIDS[0][0]), 30.0) << "shown as the device holds it";
            EXPECT_EQ(intAttr(PIDS[0][0], ATTR_OUT_OF_RANGE), 1);
            EXPECT_NE(tooltip(PIDS[0][0]).find(translated(59) + " 40,000 … 50,000 °C"), std::string::npos)
                << tooltip(PIDS[0][0]);
        } else {
            EXPECT_EQ(intAttr(PIDS[0][0], ATTR_VALUE_UNKNOWN), 1);
            EXPECT_EQ(shownText(PIDS[0][0]), "?") << "no number the device did not give";
            EXPECT_NE(tooltip(PIDS[0][0]).find(translated(60)), std::string::npos);
        }
        sim->clearOverrides();
    }
}

TEST_F(Shown, TerminalGridWriteShowsAfterTheNextPoll)
{
    connectAt(2);
    ASSERT_DOUBLE_EQ(value(PIDS[0][1]), 10.0);
    poll();   // later polls read items 9 to 14 only
    typeInto(MAINPANEL_TERMCMD, "PID 0 1 11");
    ASSERT_DOUBLE_EQ(sim->pidItem(0, 1), 11.0);
    poll();
    EXPECT_DOUBLE_EQ(value(PIDS[0][1]), 11.0);
}

TEST_F(Shown, ReadAgainShowsEverythingTheDeviceHoldsWithoutLoggingOut)
{
    connectAt(2);
    EXPECT_EQ(attribute(MAINPANEL_READAGAIN, ATTR_DIMMED), 0);
    poll();
    sim->setPidItem(1, 3, 0.25);
    sim->setTempLimit(2, 1, 45.5);
    sim->setBias(1, 12.5);
    sim->setDescription("moved on the bench");
    click(MainPanel, MAINPANEL_READAGAIN);
    EXPECT_DOUBLE_EQ(value(PIDS[1][3]), 0.25);
    EXPECT_DOUBLE_EQ(value(MAINPANEL_TEC3MAX), 45.5);
    EXPECT_DOUBLE_EQ(value(MAINPANEL_IBIASSET), 12.5);
    EXPECT_EQ(text(MAINPANEL_DESC), "moved on the bench");
    EXPECT_EQ(spwd, 2);
    EXPECT_TRUE(sent("PWD").empty()) << "no logout, no login";
    EXPECT_EQ(ui_test_popup_count(), 0);
    EXPECT_EQ(Status_Field(3), translated(63));
    disconnectPanel();
    EXPECT_EQ(attribute(MAINPANEL_READAGAIN, ATTR_DIMMED), 1);
}

// While the device does not answer, the live values and lamps are stale: dimmed
// until it answers again, whatever else recomputes the control states meanwhile.
TEST_F(Shown, LiveValuesAreStaleWhileTheDeviceIsSilent)
{
    connectAt(2);
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    const int live[] = {MAINPANEL_VAL0, MAINPANEL_STATUS, MAINPANEL_ERROR, MAINPANEL_PERF, LEDS[0],
                        PIDS[2][13], MAINPANEL_STATUSBITS};
    for (int control : live)
        ASSERT_EQ(attribute(control, ATTR_DIMMED), 0) << control;
    sim->setFault(zk40sim::Fault::Silent);
    poll();
    ASSERT_TRUE(Poll_IsSilent());
    Set_Controls();
    for (int control : live)
        EXPECT_EQ(attribute(control, ATTR_DIMMED), 1) << control;
    EXPECT_EQ(attribute(PIDS[0][1], ATTR_DIMMED), 0) << "parameters stay editable";
    EXPECT_EQ(Status_Field(2), translated(57));
    sim->clearFaults();
    poll();
    for (int control : live)
        EXPECT_EQ(attribute(control, ATTR_DIMMED), 0) << control;
    EXPECT_STREQ(Status_Field(2), "");
}

TEST_F(Shown, FailedMaxCurrentReadBackLeavesTheFieldUnknown)
{
    connectAt(2);
    const double before = attribute(MAINPANEL_IBIAS, ATTR_MAX_VALUE);
    sim->refuseCommand("POT 1", -1);   // the write and its read-back
    typeInto(MAINPANEL_IMAX, "20");
    EXPECT_EQ(intAttr(MAINPANEL_IMAX, ATTR_VALUE_UNKNOWN), 1);
    EXPECT_EQ(shownText(MAINPANEL_IMAX), "?");
    EXPECT_DOUBLE_EQ(attribute(MAINPANEL_IBIAS, ATTR_MAX_VALUE), before) << "the biases keep the known bound";
}

// ---- editing ----------------------------------------------------------------------------

// Every field that writes when it is left: a typed value outside its range
// reaches the device bounded, and the status line says what it became.
TEST_F(Shown, EveryFieldWritesItsTypedValueBoundedOnLeaving)
{
    connectAt(2);
    struct {
        int control;
        const char *typed, *command, *note;
    } cases[] = {
        {PIDS[0][0], "99", "PID 0 0 50.000000", "50,000 °C"},
        {MAINPANEL_TEC1MIN, "-80", "TMP 0 0 -50.000000", "-50,0 °C"},
        {MAINPANEL_TEC3MAX, "200", "TMP 2 1 150.000000", "150,0 °C"},
    };   // the laser currents and their maximum refuse such an entry (edit tests)
    for (auto &c : cases) {
        SCOPED_TRACE(c.typed);
        sim->clearFrames();
        typeInto(c.control, c.typed, false);
        leaveByTab(c.control);
        std::vector<std::string> cmds = sim->commands();
        EXPECT_NE(std::find(cmds.begin(), cmds.end(), c.command), cmds.end()) << ::testing::PrintToString(cmds);
        EXPECT_EQ(Status_Field(3), translated(58) + " " + c.note);
    }
}

// A field that shows "?" hides a number the device did not give. Clicking
// into it, an arrow key, Enter, Tab or a click elsewhere write nothing; a
// value typed into it afterwards is written.
TEST_F(Shown, AFieldShowingUnknownWritesOnlyWhatIsTypedIntoIt)
{
    connectAt(2);
    noPoll();
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    SetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_MAX_VALUE, 40.0);
    SetCtrlAttribute(MainPanel, MAINPANEL_IBIASSET, ATTR_MAX_VALUE, 40.0);
    struct {
        int control;
        const char *typed, *written;
    } cases[] = {
        {PIDS[1][0], "36", "PID 1 0 36.000000"}, {PIDS[2][2], "0.75", "PID 2 2 0.750000"},
        {MAINPANEL_TEC1MIN, "5", "TMP 0 0 5.000000"}, {MAINPANEL_IBIAS, "4", "LIB 0 4.0"},
        {MAINPANEL_IBIASSET, "3", "LIB 1 3.0"},   {MAINPANEL_IMAX, "20", "POT 1 102"},
    };
    QWidget *elsewhere = ui_test_widget(MainPanel, MAINPANEL_TERMCMD);
    for (auto &c : cases) {
        SCOPED_TRACE(c.written);
        // Tab may pass through the working bias, which writes the value it
        // shows on leaving: here it shows none.
        SetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_VALUE_UNKNOWN, 1);
        SetCtrlAttribute(MainPanel, c.control, ATTR_VALUE_UNKNOWN, 1);
        QWidget *box = ui_test_widget(MainPanel, c.control);
        QLineEdit *edit = box->findChild<QLineEdit *>();
        sim->clearFrames();
        QTest::mouseClick(edit, Qt::LeftButton);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Up);
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(edit, Qt::Key_Return);
        leaveByTab(c.control);
        QTest::mouseClick(edit, Qt::LeftButton);
        box->setFocus();
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        ASSERT_FALSE(box->hasFocus());
        EXPECT_EQ(sim->commands(), std::vector<std::string>{}) << "nothing the user did not type";
        EXPECT_EQ(shownText(c.control), "?");
        // Typed, then taken back with Escape: still nothing.
        typeInto(c.control, c.typed, false);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        leaveByTab(c.control);
        EXPECT_EQ(sim->commands(), std::vector<std::string>{});
        EXPECT_EQ(shownText(c.control), "?");
        // Typed and left: written.
        typeInto(c.control, c.typed, false);
        leaveByTab(c.control);
        std::vector<std::string> cmds = sim->commands();
        EXPECT_NE(std::find(cmds.begin(), cmds.end(), c.written), cmds.end()) << ::testing::PrintToString(cmds);
    }
}

// A bias field whose read-back got no answer shows "?" until the device
// answers again: the first poll it answers shows what the device holds.
TEST_F(Shown, BiasQuestionMarkClearsWhenTheDeviceAnswersAgain)
{
    connectAt(2);
    noPoll();
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    ismax = 40.0;
    Edit_SetRanges();
    const struct {
        int control;
        const char *typed;
        double held;
        const char *shown;
    } cases[] = {
        {MAINPANEL_IBIASSET, "12", 12.0, "12,0"},
        {MAINPANEL_IBIAS, "7,5", 7.5, "7,5"},   // a decimal comma typed
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.typed);
        sim->setFaultAfter(1, zk40sim::Fault::Silent);   // the write taken, its read-back unanswered
        typeInto(c.control, c.typed);
        ui_test_widget(MainPanel, c.control)->clearFocus();
        ASSERT_EQ(shownText(c.control), "?");
        poll();
        EXPECT_EQ(shownText(c.control), "?") << "still silent";
        sim->clearFaults();
        poll();
        EXPECT_EQ(shownText(c.control), c.shown);
        EXPECT_DOUBLE_EQ(value(c.control), c.held);
        EXPECT_EQ(intAttr(c.control, ATTR_VALUE_UNKNOWN), 0);
    }
}

// The laser currents: an entry outside 0 to the maximum writes nothing, by
// Enter, Tab or a click elsewhere; the field shows the device's value again
// and the status line says why. The bound itself is written.
TEST_F(Shown, LaserCurrentsRefuseAnEntryOutsideZeroToTheMaximum)
{
    connectAt(2);
    noPoll();
    sim->setBias(0, 20.0);
    sim->setBias(1, 15.0);
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
    for (int control : {MAINPANEL_IBIAS, MAINPANEL_IBIASSET})
        SetCtrlAttribute(MainPanel, control, ATTR_MAX_VALUE, 40.0);
    SetCtrlVal(MainPanel, MAINPANEL_IBIAS, 20.0);
    SetCtrlVal(MainPanel, MAINPANEL_IBIASSET, 15.0);
    enum Leave { ENTER, TAB, CLICK };
    struct {
        int control;
        const char *typed;
        Leave leave;
        double held;
    } cases[] = {
        {MAINPANEL_IBIAS, "45", ENTER, 20.0},    {MAINPANEL_IBIAS, "45", TAB, 20.0},
        {MAINPANEL_IBIAS, "-1", CLICK, 20.0},    {MAINPANEL_IBIASSET, "40.1", ENTER, 15.0},
        {MAINPANEL_IBIASSET, "-0.5", TAB, 15.0}, {MAINPANEL_IBIASSET, "45", CLICK, 15.0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " leave " + std::to_string(c.leave) + " control " +
                     std::to_string(c.control));
        Status_Outcome("");
        sim->clearFrames();
        typeInto(c.control, c.typed, c.leave == ENTER);
        if (c.leave != CLICK)
            leaveByTab(c.control);
        else
            QTest::mouseClick(ui_test_widget(MainPanel, MAINPANEL_TERMCMD), Qt::LeftButton);
        // (Tab from the stored bias passes through the working bias, which
        // writes the value it shows, the device's, on leaving.)
        EXPECT_TRUE(sent(c.control == MAINPANEL_IBIAS ? "LIB 0 " : "LIB 1 ").empty())
            << ::testing::PrintToString(sim->commands());
        EXPECT_TRUE(sent("POT").empty()) << ::testing::PrintToString(sim->commands());
        EXPECT_DOUBLE_EQ(value(c.control), c.held) << "the device's value again";
        EXPECT_EQ(shownText(c.control), c.held == 20.0 ? "20,0" : "15,0");
        EXPECT_EQ(Status_Field(3), translated(150) + " 0,0 … 40,0 mA");
        EXPECT_DOUBLE_EQ(sim->bias(0), 20.0);
        EXPECT_DOUBLE_EQ(sim->bias(1), 15.0);
    }
    // On the bound: written as typed.
    typeInto(MAINPANEL_IBIAS, "40");
    ASSERT_FALSE(sent("LIB 0 ").empty());
    EXPECT_EQ(sent("LIB 0 ").back(), "LIB 0 40.0");
    EXPECT_DOUBLE_EQ(sim->bias(0), 40.0);
}

// A wheel turned over a field that writes to the device, with the focus in
// it, changes nothing and writes nothing (the real pointer on an X server:
// the end-to-end test).
TEST_F(Shown, WheelOverAFocusedFieldWritesNothing)
{
    sim->setLcd(0);
    connectAt(2);
    noPoll();
    for (int control : {PIDS[1][2], PIDS[2][0], MAINPANEL_IBIAS, MAINPANEL_TEC2MAX, MAINPANEL_SENSOR1,
                        MAINPANEL_LCD}) {
        SCOPED_TRACE(control);
        // To the field itself: a synthesized wheel event is not passed on to
        // the parent, as the real one over the field's text is (end-to-end test).
        QWidget *box = ui_test_widget(MainPanel, control);
        QWidget *target = box;
        box->setFocus();
        const double before = shownValue(control);
        sim->clearFrames();
        for (int delta : {120, -120, -120}) {
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        }
        EXPECT_EQ(sim->commands(), std::vector<std::string>{});
        EXPECT_EQ(shownValue(control), before);
    }
}

TEST_F(Shown, EscapeThenTabOrClickWritesNothing)
{
    connectAt(2);
    const double before = value(PIDS[0][1]);
    typeInto(PIDS[0][1], "0.9", false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    leaveByTab(PIDS[0][1]);
    QTest::mouseClick(ui_test_widget(MainPanel, PIDS[0][2])->findChild<QLineEdit *>(), Qt::LeftButton);
    QTest::mouseClick(ui_test_widget(MainPanel, MAINPANEL_TERMCMD), Qt::LeftButton);
    EXPECT_TRUE(sent("PID").empty());
    EXPECT_DOUBLE_EQ(value(PIDS[0][1]), before);
    EXPECT_DOUBLE_EQ(sim->pidItem(0, 1), before);
}

// Escape pressed while the write runs: nothing is undone, nothing sent twice.
TEST_F(Shown, EscapeWhileAWriteIsInFlightDoesNoHarm)
{
    connectAt(2);
    sim->setLatencyMs(150);
    QTimer::singleShot(60, [] {
        if (QWidget *w = QApplication::focusWidget())
            QTest::keyClick(w, Qt::Key_Escape);
    });
    typeInto(MAINPANEL_IBIASSET, "12.5");
    EXPECT_TRUE(pumpUntil([this] { return sim->bias(1) == 12.5; }, 30000));
    pump(400);   // time for a second write, which must not come
    EXPECT_EQ(sent("LIB"), (std::vector<std::string>{"LIB 1 12.5", "LIB 1", "LIB 0"})) << "one write and its reads";
    EXPECT_DOUBLE_EQ(sim->bias(1), 12.5);
    EXPECT_DOUBLE_EQ(value(MAINPANEL_IBIASSET), 12.5);
}

} // namespace
