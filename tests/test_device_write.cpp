// The one write path against the simulator: the write's frames, the read of
// what the device holds, and the outcome for every answer the device may give.
#include <string>
#include <vector>

#include "base/globals.h"
#include "device/trans.h"
#include "device/trans_write.h"
#include "link/serial.h"
#include "tests/support/fixture.h"

using Commands = std::vector<std::string>;

namespace {

// Each test starts with the link initialised on the simulator's port, the error codes cleared,
// ibias at 0 and ismax at 40, an empty serial, and the password from Trans_SetPWD already sent.
class WriteTest : public zk40test::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ASSERT_EQ(Trans_Init(kPort, 0), 1);
        sererr = deverr = 0;
        ibias = 0.0;
        ismax = 40.0;
        serial[0] = '\0';
        ASSERT_EQ(Trans_SetPWD(2, 0x2222), 1);
        // Cleared last, so that sim->commands() in a test lists only what that test sent, not the
        // password exchange.
        sim->clearFrames();
    }
    void TearDown() override
    {
        // Puts the read time-out back to 0.25 s before the simulator goes down, so the next test
        // starts with it.
        serial_tmo(0.25);
        SimTest::TearDown();
    }
};

TEST_F(WriteTest, OutcomeFollowsWhatTheDeviceDidWithTheWrite)
{
    // One row per device answer: answer sets the simulator up before the write, and the remaining
    // fields are the TransWrite fields, the command texts and the error codes expected afterwards.
    struct {
        const char *name;
        std::function<void(zk40sim::Simulator &)> answer;
        int outcome, accepted, heldKnown;
        double held;
        Commands commands;   // what reached the device
        int sererrAfter, deverrAfter;
    } cases[] = {
        {"takes", [](zk40sim::Simulator &) {}, TRANS_WRITE_TAKEN, 1, 1, 45.0, {"TMP 1 1 45.000000", "TMP 1 1"}, 0, 0},
        {"naks every attempt", [](zk40sim::Simulator &s) { s.refuseCommand("TMP 1 1 "); },
         TRANS_WRITE_REFUSED, 0, 1, 50.0, {"TMP 1 1"}, TRANS_ERR_NO_ACK, 0},
        {"error reply", [](zk40sim::Simulator &s) { s.overrideReply("TMP 1 1 ", "ERR: 4", 1); },
         TRANS_WRITE_REFUSED, 0, 1, 50.0, {"TMP 1 1 45.000000", "TMP 1 1"}, 0, 4},
        {"holds another value", [](zk40sim::Simulator &s) { s.overrideReply("TMP 1 1 ", "OK", 1); },
         TRANS_WRITE_REFUSED, 1, 1, 50.0, {"TMP 1 1 45.000000", "TMP 1 1"}, 0, 0},
        {"read-back no number", [](zk40sim::Simulator &s) { s.overrideReply("TMP 1 1", "OK", 2); },
         TRANS_WRITE_UNKNOWN, 1, 0, 0.0, {"TMP 1 1 45.000000", "TMP 1 1"}, TRANS_ERR_UNREADABLE, 0},
        {"silent: not asked again", [](zk40sim::Simulator &s) { s.setFault(zk40sim::Fault::Silent); },
         TRANS_WRITE_UNKNOWN, 0, 0, 0.0, {}, TRANS_ERR_NO_ACK, 0},
    };
    for (auto &c : cases) {
        // The device holds 50 before each write of 45, so any write that does not take reads back
        // 50. In "holds another value", the device answers OK once without storing: accepted is 1,
        // but the read-back gives 50 and the outcome is refused.
        sim->setTempLimit(1, 1, 50.0);
        sim->clearFrames();
        // The trailing space in "TMP 1 1 " matches the write but not the read-back query "TMP 1
        // 1", so "naks every attempt" still reads 50.
        c.answer(*sim);
        TransWrite w;
        const int taken = Trans_WriteLimit(1, 1, 45.0, &w);
        // Faults and overrides are dropped right after the write, so the checks below see only
        // what was recorded and the next row starts clean.
        sim->clearFaults();
        sim->clearOverrides();
        // The return value is 1 only for TRANS_WRITE_TAKEN.
        EXPECT_EQ(taken, c.outcome == TRANS_WRITE_TAKEN) << c.name;
        EXPECT_EQ(w.outcome, c.outcome) << c.name;
        EXPECT_EQ(w.accepted, c.accepted) << c.name;
        EXPECT_EQ(w.heldKnown, c.heldKnown) << c.name;
        EXPECT_DOUBLE_EQ(w.held, c.held) << c.name;
        EXPECT_DOUBLE_EQ(w.written, 45.0) << c.name;
        EXPECT_EQ(sim->commands(), c.commands) << c.name;
        EXPECT_EQ(sererr, c.sererrAfter) << c.name << ": the write's own failure stays pending";
        EXPECT_EQ(deverr, c.deverrAfter) << c.name;
    }
}

TEST_F(WriteTest, EachKindReadsBackWithItsOwnQuery)
{
    // Bias 0 is set apart from bias 1, which the "stored bias" row writes.
    sim->setBias(0, 5.0);
    struct {
        const char *name;
        std::function<int(TransWrite *)> write;
        Commands commands;
        double held;
    } cases[] = {
        {"grid", [](TransWrite *w) { return Trans_WritePID(2, 3, 1.25, w); }, {"PID 2 3 1.250000", "PID 2 3"}, 1.25},
        {"sensor", [](TransWrite *w) { return Trans_WriteSensor(1, 3, w); }, {"SNS 1 3", "SNS 1"}, 3},
        {"LCD", [](TransWrite *w) { return Trans_WriteLCD(1, w); }, {"BCK 1", "BCK"}, 1},
        {"SCL", [](TransWrite *w) { return Trans_WriteSCL(1, w); }, {"SCL 1", "SCL"}, 1},
        {"stored bias", [](TransWrite *w) { return Trans_WriteBias(1, 3.5, w); }, {"POT 0 186", "LIB 1 3.5", "LIB 1"}, 3.5},
        {"maximum", [](TransWrite *w) { return Trans_WriteIMax(20.0, w); }, {"POT 0 102", "POT 1 102", "POT 1"},
         102 * 50.0 / 255 + 0.05},
        {"serial number", [](TransWrite *w) { return Trans_WriteSerial("SN-7", w); }, {"SNWSN-7", "SNR"}, 0},
        {"description", [](TransWrite *w) { return Trans_WriteDesc("Halle", w); }, {"DSWHalle", "DSR"}, 0},
    };
    ASSERT_EQ(Trans_SetPWD(1, 0x7C2E9A41), 1);   // level 4 for the serial number
    for (auto &c : cases) {
        // Reset for each row, so a bias or maximum write in one row cannot change the next row.
        ibias = 0.0;
        ismax = 40.0;
        sim->clearFrames();
        TransWrite w;
        EXPECT_EQ(c.write(&w), 1) << c.name;
        EXPECT_EQ(w.outcome, TRANS_WRITE_TAKEN) << c.name;
        EXPECT_EQ(sim->commands(), c.commands) << c.name;
        // For "maximum", the read-back potentiometer step of 102 becomes 102 * 50 / 255 + 0.05 =
        // 20.05.
        EXPECT_DOUBLE_EQ(w.held, c.held) << c.name;
    }
    // Text writes leave held at 0 and carry the text in heldText and writtenText.
    TransWrite w;
    Trans_WriteDesc("Halle", &w);
    EXPECT_STREQ(w.heldText, "Halle");
    EXPECT_STREQ(w.writtenText, "Halle");
}

// A value out of range is refused without sending, yet the current value is still read.
TEST_F(WriteTest, RefusedBeforeSendingStillTellsWhatTheDeviceHolds)
{
    sim->setBias(0, 5.0);
    sim->setPotentiometer(1, 204);
    struct {
        const char *name;
        std::function<int(TransWrite *)> write;
        Commands commands;
        double held;
    } cases[] = {
        {"bias above the maximum", [](TransWrite *w) { return Trans_WriteBias(0, 45.0, w); }, {"LIB 0"}, 5.0},
        {"maximum above 50 mA", [](TransWrite *w) { return Trans_WriteIMax(60.0, w); }, {"POT 1"}, 204 * 50.0 / 255 + 0.05},
    };
    for (auto &c : cases) {
        sim->clearFrames();
        TransWrite w;
        EXPECT_EQ(c.write(&w), 0) << c.name;
        EXPECT_EQ(w.outcome, TRANS_WRITE_REFUSED) << c.name;
        EXPECT_EQ(w.sent, 0) << c.name;
        EXPECT_EQ(sim->commands(), c.commands) << c.name << ": only the read";
        EXPECT_DOUBLE_EQ(w.held, c.held) << c.name;
    }
}

// The address write has no query: a refusal means the device is still at 0, silence leaves the
// outcome unknown, and success moves ladr to 7.
TEST_F(WriteTest, AddressHasNoReadBackAndTellsWhereTheDeviceListens)
{
    TransWrite w;
    sim->refuseCommand("ADW");
    EXPECT_EQ(Trans_WriteAddress(7, &w), 0);
    sim->clearOverrides();
    EXPECT_EQ(w.outcome, TRANS_WRITE_REFUSED);
    EXPECT_EQ(w.heldKnown, 1);
    EXPECT_DOUBLE_EQ(w.held, 0.0) << "still at its old address";
    sim->setFault(zk40sim::Fault::Silent);
    EXPECT_EQ(Trans_WriteAddress(7, &w), 0);
    EXPECT_EQ(w.outcome, TRANS_WRITE_UNKNOWN);
    sim->clearFaults();
    sim->wakeUp();
    EXPECT_EQ(Trans_WriteAddress(7, &w), 1);
    EXPECT_EQ(w.outcome, TRANS_WRITE_TAKEN);
    EXPECT_DOUBLE_EQ(w.held, 7.0);
    EXPECT_EQ(ladr, 7);
}

} // namespace
