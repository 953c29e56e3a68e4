// The serial link against the simulator over a real pty: frames and checksums
// as on the wire, the three transmissions, reply checks, the error registers,
// opening and closing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/globals.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"
#include "tests/support/fixture.h"

#include <QTest>

namespace {

using zk40sim::Fault;

std::string withChecksum(const std::string &text)
{
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", zk40sim::checksum(text));
    return text + digits;
}

class LinkTest : public zk40test::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ASSERT_TRUE(serial_init(kPort));
        sererr = 0;
        deverr = 0;
    }
    void TearDown() override
    {
        spwd = 0;
        SimTest::TearDown();
    }
};

TEST_F(LinkTest, FramesCarryPrefixAndChecksumExactlyAsOnTheWire)
{
    struct Case {
        int address;
        const char *command;
        const char *wire;
    } cases[] = {
        {0, "IDN", "IDNDB"},
        {0, "STA", "STAE8"},
        {5, "IDN", "#05IDN63"},
        {255, "IDN", "#FFIDN8A"},
        {16, "PID 2 14", "#10PID 2 1438"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wire);
        sim->setAddress(c.address);
        sim->clearFrames();
        EXPECT_EQ(serial_cmdout((unsigned char)c.address, c.command), SERIAL_ACK);
        EXPECT_EQ(sererr, 0);
        EXPECT_NE(serial_getcmd()[0], '\0');
        auto frames = sim->frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], c.wire);
    }
}

TEST_F(LinkTest, LongestCommandFitsTheFrameAndLongerIsRefusedUnsent)
{
    std::string longest(SERIAL_FRAME_SIZE - 7, 'A');
    sim->setAddress(255);
    EXPECT_EQ(serial_cmdout(255, longest.c_str()), SERIAL_ACK);
    serial_getcmd();
    auto frames = sim->frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], withChecksum("#FF" + longest));

    sim->clearFrames();
    long before = sim->bytesReceived();
    std::string tooLong(SERIAL_FRAME_SIZE - 6, 'A');
    EXPECT_EQ(serial_cmdout(255, tooLong.c_str()), SERIAL_NAK);
    EXPECT_EQ(sererr, 103);
    EXPECT_EQ(sim->bytesReceived(), before);
    EXPECT_EQ(serial_cmdout(255, nullptr), SERIAL_NAK);
    EXPECT_EQ(sim->bytesReceived(), before);
}

// Replies the device sends after ACK, and what the link makes of them.
TEST_F(LinkTest, ReplyChecks)
{
    struct Case {
        std::string raw;        // bytes after the ACK
        const char *text;       // expected result
        int deverr;
        int spwdAfter;          // spwd starts at 3
    } cases[] = {
        {"ZK40 L\xB7\xB7\r", "", 0, 3},                                  // checksum not hexadecimal
        {withChecksum("ZK40 LD") + "\r", "ZK40 LD", 0, 3},
        {"ZK40 LDdd\r", "", 0, 3},                                       // wrong checksum
        {"ZZZ E\r", "ZZZ", 0, 3},                                        // 0x0E with a leading blank
        {"ab\r", "", 0, 3},                                              // two characters
        {"a\r", "", 0, 3},
        {"\r", "", 0, 3},
        {withChecksum("ERR: 5") + "\r", "ERR: 5", 5, 3},
        {withChecksum("ERR:  12 bad") + "\r", "ERR:  12 bad", 12, 3},
        {withChecksum("ERR: 2") + "\r", "ERR: 2", 2, 0},
        {withChecksum("ERR 2") + "\r", "ERR 2", 0, 3},                  // shorter than six
        {withChecksum("ERR: x") + "\r", "ERR: x", 0, 3},
        {withChecksum("ERR 12") + "\r", "ERR 12", 2, 0},               // from the sixth character on
        {"ERR17zz\r", "", 0x17, 3},     // unreadable checksum: hex code at the fourth character
        {"ERR123zz\r", "", 0x12, 3},    // of at most two digits
        {"ERR02zz\r", "", 2, 0},
        {"ERR zz\r", "", 0, 3},
        {"XYZ07zz\r", "", 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        spwd = 3;
        sim->overrideRawReply("IDN", c.raw, 1);
        ASSERT_EQ(serial_cmdout(0, "IDN"), SERIAL_ACK);
        const char *text = serial_getcmd();
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(sererr, 0);
        EXPECT_EQ(deverr, c.deverr);
        EXPECT_EQ(spwd, c.spwdAfter);
    }
}

TEST_F(LinkTest, LowerCaseChecksumDigitsAreAccepted)
{
    std::string text = "VER 2.07";
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", zk40sim::checksum(text));
    ASSERT_NE(std::string(digits).find_first_of("abcdef"), std::string::npos);
    sim->overrideRawReply("VER", text + digits + "\r", 1);
    ASSERT_EQ(serial_cmdout(0, "VER"), SERIAL_ACK);
    EXPECT_STREQ(serial_getcmd(), "VER 2.07");
}

TEST_F(LinkTest, DeviceErrorFromTheSimulatorSetsDeverrAndTwoLogsOut)
{
    spwd = 2;
    sim->setFault(Fault::DeviceError, 1, 2);
    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_STREQ(serial_getcmd(), "ERR: 2");
    EXPECT_EQ(deverr, 2);
    EXPECT_EQ(spwd, 0);

    // The next reply clears deverr again.
    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_NE(serial_getcmd()[0], '\0');
    EXPECT_EQ(deverr, 0);
}

TEST_F(LinkTest, OverlongReplyIsCutAt99BytesAndTheRestDiscarded)
{
    // 97 text bytes and the right checksum make exactly 99: accepted.
    std::string text97(97, 'Q');
    sim->overrideRawReply("LOG", withChecksum(text97) + "\r", 1);
    ASSERT_EQ(serial_cmdout(0, "LOG"), SERIAL_ACK);
    EXPECT_EQ(std::string(serial_getcmd()), text97);
    EXPECT_EQ(sererr, 0);

    // One byte more and the checksum test sees only its first digit.
    std::string text98(98, 'Q');
    sim->overrideRawReply("LOG", withChecksum(text98) + "\r", 1);
    ASSERT_EQ(serial_cmdout(0, "LOG"), SERIAL_ACK);
    EXPECT_STREQ(serial_getcmd(), "");

    // A longer one fails the test on its first 99 bytes; the rest does not leak
    // into the next transaction.
    std::string text150(150, 'Q');
    sim->overrideRawReply("LOG", withChecksum(text150) + "\r", 1);
    ASSERT_EQ(serial_cmdout(0, "LOG"), SERIAL_ACK);
    EXPECT_STREQ(serial_getcmd(), "");
    EXPECT_EQ(sererr, 0);
    sim->overrideReply("STA", "STA OK", 1);
    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_STREQ(serial_getcmd(), "STA OK");
}

TEST_F(LinkTest, DeviceThatNaksEveryTimeGetsTheFrameThreeTimes)
{
    sim->setAddress(5);
    sim->setFault(Fault::Nak);
    EXPECT_EQ(serial_cmdout(5, "IDN"), SERIAL_NAK);
    EXPECT_EQ(sererr, 103);
    auto frames = sim->frames();
    ASSERT_EQ(frames.size(), 3u);
    for (const std::string &f : frames)
        EXPECT_EQ(f, "#05IDN63");
    EXPECT_EQ(sim->acknowledgements(), "\x15\x15\x15");
}

TEST_F(LinkTest, AnyOtherByteIsARefusalAndIsWhatCmdoutReturns)
{
    sim->overrideAck("A");
    EXPECT_EQ(serial_cmdout(0, "IDN"), 'A');
    EXPECT_EQ(sererr, 103);
    EXPECT_EQ(sim->frames().size(), 3u);
    EXPECT_TRUE(sim->commands().empty()) << "a refused frame is not executed";

    // Taken on the second transmission once the device acknowledges.
    sim->clearFrames();
    sim->overrideAck("\x15", 1);
    EXPECT_EQ(serial_cmdout(0, "IDN"), SERIAL_ACK);
    EXPECT_EQ(sererr, 0);
    EXPECT_EQ(sim->frames().size(), 2u);
    EXPECT_STREQ(serial_getcmd(), "ZK40 Laser Diode Driver");
}

// Whatever lies in the input queue when a command goes out, or after a refused
// transmission, is stale and must not be taken for the acknowledgement.
TEST_F(LinkTest, StaleBytesAreDiscardedBeforeEachTransmission)
{
    sim->injectBytes(std::string("\x06") + withChecksum("OLD") + "\r");
    sim->overrideAck("\x15");
    ASSERT_TRUE(QTest::qWaitFor([&] { return GetInQLen(port) > 0; }, 30000));
    EXPECT_EQ(serial_cmdout(0, "STA"), SERIAL_NAK);
    EXPECT_EQ(sererr, 103);

    // A refusal followed by a stray ACK in the same breath: still three refusals.
    sim->clearFrames();
    sim->overrideAck("\x15\x06");
    EXPECT_EQ(serial_cmdout(0, "STA"), SERIAL_NAK);
    EXPECT_EQ(sererr, 103);
    EXPECT_EQ(sim->frames().size(), 3u);
}

// After a reply the rest of the line is thrown away, so a second read without a
// command finds nothing.
TEST_F(LinkTest, WhatFollowsTheReplyIsDiscarded)
{
    serial_tmo(0.5);   // an acknowledgement is awaited: room for a busy machine
    sim->overrideRawReply("STA", withChecksum("ONE") + "\r" + withChecksum("TWO") + "\r", 1);
    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_STREQ(serial_getcmd(), "ONE");
    EXPECT_STREQ(serial_getcmd(), "");
    EXPECT_EQ(sererr, RS232_ERR_TIMEOUT);
}

// A reply that the time-out cuts off: the bytes are judged as they are, but a
// device code is taken from the text only when the read itself went well, and
// only then does code 2 end the login.
TEST_F(LinkTest, RepliesCutOffByTheTimeOut)
{
    serial_tmo(0.5);   // room for a late acknowledgement on a busy machine
    struct Case {
        const char *name;
        std::string raw;   // bytes after the ACK, no CR
        const char *text;
        int deverr;
    } cases[] = {
        {"framed error text", withChecksum("ERR: 2"), "ERR: 2", 0},
        {"unreadable checksum", "ERR02zz", "", 2},
        {"plain text", withChecksum("ZK40"), "ZK40", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spwd = 3;
        sim->overrideRawReply("IDN", c.raw, 1);
        ASSERT_EQ(serial_cmdout(0, "IDN"), SERIAL_ACK);
        EXPECT_STREQ(serial_getcmd(), c.text);
        EXPECT_EQ(sererr, RS232_ERR_TIMEOUT);
        EXPECT_EQ(deverr, c.deverr);
        EXPECT_EQ(spwd, 3);
    }

    // The simulator's own cut-off error reply.
    sim->setFault(Fault::ErrorCutOff, 1, 2);
    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_STREQ(serial_getcmd(), "ERR: 2");
    EXPECT_EQ(sererr, RS232_ERR_TIMEOUT);
    EXPECT_EQ(deverr, 0);
    EXPECT_EQ(spwd, 3);
}

TEST_F(LinkTest, AckOnTheThirdTransmissionSucceeds)
{
    sim->setFault(Fault::Nak, 2);
    sererr = 55;
    EXPECT_EQ(serial_cmdout(0, "IDN"), SERIAL_ACK);
    EXPECT_EQ(sererr, 0);
    EXPECT_EQ(sim->frames().size(), 3u);
    EXPECT_NE(serial_getcmd()[0], '\0');
    EXPECT_EQ(sererr, 0);
}

TEST_F(LinkTest, SilentDeviceTimesOutThreeTimesThenReplyReadFails)
{
    serial_tmo(0.05);
    sim->setFault(Fault::Silent);
    EXPECT_NE(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_EQ(sererr, 103);
    // Nothing answers the last try: on a busy machine the simulator may take
    // it after the link has given up on it.
    (void)QTest::qWaitFor([&] { return sim->frames().size() >= 3; }, 30000);
    EXPECT_EQ(sim->frames().size(), 3u);
    const char *text = serial_getcmd();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_LT(sererr, 0);
}

TEST_F(LinkTest, ValidBytesBeforeATimeOutAreReturnedWithTheStatus)
{
    serial_tmo(0.5);   // an acknowledgement is awaited: room for a busy machine
    sim->overrideRawReply("IDN", withChecksum("ZK40"), 1);   // no CR
    ASSERT_EQ(serial_cmdout(0, "IDN"), SERIAL_ACK);
    EXPECT_STREQ(serial_getcmd(), "ZK40");
    EXPECT_EQ(sererr, RS232_ERR_TIMEOUT);
}

TEST_F(LinkTest, TruncatedAndGarbageRepliesGiveTheEmptyText)
{
    serial_tmo(0.5);   // an acknowledgement is awaited: room for a busy machine
    for (Fault fault : {Fault::Truncated, Fault::Garbage, Fault::BadChecksum}) {
        sim->setFault(fault, 1);
        ASSERT_EQ(serial_cmdout(0, "IDN"), SERIAL_ACK);
        EXPECT_STREQ(serial_getcmd(), "");
        // The next transaction starts clean.
        ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
        EXPECT_NE(serial_getcmd()[0], '\0');
        EXPECT_EQ(sererr, 0);
    }
}

TEST_F(LinkTest, NoPortOpenSendsNothingAndKeepsSererr)
{
    serial_close();
    EXPECT_EQ(port, -1);
    sererr = 42;
    deverr = 9;
    long before = sim->bytesReceived();
    EXPECT_EQ(serial_cmdout(0, "IDN"), SERIAL_NAK);
    const char *text = serial_getcmd();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(sererr, 42);
    EXPECT_EQ(deverr, 0);
    EXPECT_EQ(sim->bytesReceived(), before);

    serial_close();   // with no port open: changes nothing, sererr included
    EXPECT_EQ(sererr, 42);
    EXPECT_EQ(port, -1);
}

TEST_F(LinkTest, ALostPortIsLetGoAtOnceAndRememberedUntilForgotten)
{
    EXPECT_EQ(serial_lost(), 0);
    sim->dropPort();
    EXPECT_EQ(serial_cmdout(0, "STA"), SERIAL_NAK);
    EXPECT_EQ(serial_lost(), kPort);
    EXPECT_EQ(sererr, RS232_ERR_PORT_LOST);
    EXPECT_EQ(port, -1) << "closed as by serial_close";
    EXPECT_EQ(serial_silent(), 1) << "nothing came back";
    // Later transactions fail without touching a line, and say so.
    EXPECT_EQ(serial_cmdout(0, "STA"), SERIAL_NAK);
    EXPECT_EQ(serial_silent(), 1);
    EXPECT_STREQ(serial_getcmd(), "");
    EXPECT_EQ(serial_lost(), kPort);
    serial_forget_lost();
    EXPECT_EQ(serial_lost(), 0);

    // The adapter back (a new device node): the link opens it as before.
    restartSim(zk40sim::Options());
    ASSERT_TRUE(serial_init(kPort));
    EXPECT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_STRNE(serial_getcmd(), "");
    EXPECT_EQ(serial_lost(), 0);
}

TEST_F(LinkTest, APortLostBetweenAcknowledgementAndReplyFailsTheReplyRead)
{
    sim->setReplyDelayMs(300);
    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    sim->dropPort();
    EXPECT_STREQ(serial_getcmd(), "");
    EXPECT_EQ(sererr, RS232_ERR_PORT_LOST);
    EXPECT_EQ(serial_lost(), kPort);
    EXPECT_EQ(port, -1);
    serial_forget_lost();
}

TEST_F(LinkTest, OpeningTheOpenPortAgainClosesItFirst)
{
    EXPECT_EQ(port, kPort);
    EXPECT_EQ(serial_init(kPort), 1);
    EXPECT_EQ(port, kPort);
    EXPECT_EQ(sererr, 0);
    ASSERT_EQ(serial_cmdout(0, "IDN"), SERIAL_ACK);
    EXPECT_NE(serial_getcmd()[0], '\0');
}

TEST_F(LinkTest, FailedOpenLeavesNoPortAndCode105)
{
    zk40test::mapPort(2, "/nonexistent/ttyZK40");
    EXPECT_EQ(serial_init(2), 0);
    EXPECT_EQ(port, -1);
    EXPECT_EQ(sererr, 105);
    // The port the link had open is released, and a new open works and clears
    // the code.
    EXPECT_EQ(serial_init(kPort), 1);
    EXPECT_EQ(sererr, 0);
    sererr = 77;
    serial_close();
    EXPECT_EQ(port, -1);
    EXPECT_EQ(sererr, 0);
}

TEST_F(LinkTest, LineIs19200EightNoneOneWithoutFlowControl)
{
    zk40sim::LineSettings line = sim->lineSettings();
    ASSERT_TRUE(line.ok);
    EXPECT_EQ(line.baud, 19200);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_FALSE(line.parity);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_FALSE(line.hardwareFlow);
    EXPECT_FALSE(line.softwareFlow);
}

// The read time-out after an open is 0.25 s: a reply 0.19 s after the
// acknowledgement is read, one 0.32 s after it is not.
TEST_F(LinkTest, ReadTimeOutAfterOpenIsAQuarterSecond)
{
    struct Case {
        int delayMs;
        bool read;
    } cases[] = {{190, true}, {320, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delayMs);
        ASSERT_TRUE(serial_init(kPort));   // the open sets the time-out
        sim->setReplyDelayMs(c.delayMs);
        const long sentBefore = sim->bytesSent();
        ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
        const char *text = serial_getcmd();
        EXPECT_EQ(text[0] != '\0', c.read);
        EXPECT_EQ(sererr, c.read ? 0 : RS232_ERR_TIMEOUT);
        sim->setReplyDelayMs(-1);
        // A late reply has been sent before the next open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim->bytesSent() > sentBefore + 1; }, 30000));
    }
}

TEST_F(LinkTest, TimeOutChangeHoldsForFollowingReads)
{
    serial_tmo(2.0);
    sim->setLatencyMs(300);   // longer than the default 0.25 s read time-out
    EXPECT_EQ(serial_cmdout(0, "IDN"), SERIAL_ACK);
    EXPECT_NE(serial_getcmd()[0], '\0');
    EXPECT_EQ(sererr, 0);
}

// An acknowledgement slower than the read time-out: the frame goes out again,
// the device takes both and answers both. The second answer must not become
// the reply of the next command (it shifted the chart's columns by one).
TEST_F(LinkTest, LateAcknowledgementDoesNotShiftTheFollowingReplies)
{
    const char *commands[] = {"IDN", "VER", "SNR", "PID 0 12", "PID 0 13"};
    sim->setTimeScale(0.0);   // the thermal model holds still: items 12 and 13 keep their values
    std::string expected[5];
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(serial_cmdout(0, commands[i]), SERIAL_ACK);
        expected[i] = serial_getcmd();
    }
    sim->setAckDelayMs(300);   // longer than the 0.25 s read time-out
    sim->setReplyDelayMs(0);
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(commands[i]);
        ASSERT_EQ(serial_cmdout(0, commands[i]), SERIAL_ACK);
        EXPECT_EQ(std::string(serial_getcmd()), expected[i]);
    }
    sim->setAckDelayMs(-1);
    sim->setReplyDelayMs(-1);
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(serial_cmdout(0, commands[i]), SERIAL_ACK);
        EXPECT_EQ(std::string(serial_getcmd()), expected[i]);
    }
}

// The shipped settle delay: 1.0 s after every successful open. The fixtures put
// back whatever delay they found, so this sees the program's own value in any
// order.
TEST(LinkSettle, ShippedSettleDelayIsOneSecond)
{
    zk40test::ensureUi();
    zk40sim::Simulator sim;
    ASSERT_TRUE(sim.start());
    zk40test::mapPort(1, sim.slavePath());
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(serial_init(1));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    serial_close();
    EXPECT_EQ(serial_settle_delay(), 1.0);
    EXPECT_GE(took, 1.0) << "the open waits it out";
    EXPECT_LT(took, 2.0) << "once";
}

} // namespace
