// The link's health figures against the simulator over a real pty: what each
// transmission came to, the resends, the checksum errors, the late answers
// dropped, the answer delay, the line time, and the report that shows them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/hooks.h"
#include "base/globals.h"
#include "base/texts.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"
#include "tests/support/fixture.h"

namespace {

using zk40sim::Fault;

constexpr double kByte = 10.0 / 19200;

// Texts by number, so that each figure is seen under its own label.
int numberedText(int n, char *buf, int size)
{
    std::snprintf(buf, size_t(size), "T%d", n);
    return 1;
}

class LinkHealth : public zk40test::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        Texts_SetSource(numberedText);
        sim->setTimeScale(0);
        ASSERT_TRUE(serial_init(kPort));
    }
    void TearDown() override
    {
        rs232_test_set_output_queue(-1);
        Window_InstallHooks();   // the window's texts again
        spwd = 0;
        SimTest::TearDown();
    }
    static SerialStats stats()
    {
        SerialStats s;
        serial_stats(&s);
        return s;
    }
    // One transaction as the poll makes it: the reply only after an ACK.
    static std::string transact(const char *command)
    {
        if (serial_cmdout(0, command) != SERIAL_ACK)
            return "";
        return serial_getcmd();
    }
};

// Each transmission has one outcome, and the counts add up to the frames sent.
TEST_F(LinkHealth, EachTransmissionCountsOnce)
{
    struct Case {
        const char *what;
        Fault fault;
        long sent, acknowledged, refused, unanswered, resends, checksumErrors;
    } cases[] = {
        {"answered", Fault::None, 1, 1, 0, 0, 0, 0},
        {"NAK each time", Fault::Nak, 3, 0, 3, 0, 2, 0},
        {"silent", Fault::Silent, 3, 0, 0, 3, 2, 0},
        {"wrong checksum", Fault::BadChecksum, 1, 1, 0, 0, 0, 1},
        {"garbage", Fault::Garbage, 1, 1, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(serial_init(kPort));   // a new connection starts from nothing
        EXPECT_EQ(stats().sent, 0);
        sim->setFault(c.fault);
        transact("IDN");
        sim->clearFaults();
        const SerialStats s = stats();
        EXPECT_EQ(s.sent, c.sent);
        EXPECT_EQ(s.acknowledged, c.acknowledged);
        EXPECT_EQ(s.refused, c.refused);
        EXPECT_EQ(s.unanswered, c.unanswered);
        EXPECT_EQ(s.resends, c.resends);
        EXPECT_EQ(s.checksumErrors, c.checksumErrors);
        EXPECT_EQ(s.lateDropped, 0);
        EXPECT_EQ(s.answers, c.acknowledged * 2 + c.refused);   // the ACK and the reply; each refusal
    }
}

// An answer later than the read time-out is a time-out, and the answer that
// comes for it later is dropped and counted so: the next reply is still right.
TEST_F(LinkHealth, AnswersLaterThanTheReadTimeOutAreTimeOutsAndDroppedLate)
{
    const std::string version = transact("VER");
    ASSERT_NE(version, "");
    ASSERT_TRUE(serial_init(kPort));
    sim->setAckDelayMs(300);
    sim->setReplyDelayMs(0);
    EXPECT_EQ(transact("VER"), version);
    sim->setAckDelayMs(-1);
    sim->setReplyDelayMs(-1);
    SerialStats s = stats();
    EXPECT_EQ(s.sent, 2);
    EXPECT_EQ(s.unanswered, 1);
    EXPECT_EQ(s.acknowledged, 1);
    EXPECT_EQ(s.resends, 1);
    EXPECT_EQ(s.lateDropped, 1);
    EXPECT_EQ(transact("VER"), version);
    s = stats();
    EXPECT_EQ(s.sent, 3);
    EXPECT_EQ(s.acknowledged, 2);
    EXPECT_EQ(s.lateDropped, 1);
}

// The answer delay beyond the line time: a device on a line at 19200 Bd that
// waits 20 ms before the acknowledgement and before the reply gives about
// 20 ms for each answer.
TEST_F(LinkHealth, AnswerDelayIsWhatTheAnswersTookBeyondTheirLineTime)
{
    transact("IDN");
    ASSERT_TRUE(serial_init(kPort));
    EXPECT_EQ(stats().delayMedian, 0.0);
    // A long reply: 83 bytes take 43 ms on the line, which is not lateness.
    sim->setDescription(std::string(80, 'D'));
    sim->setPacing(true);
    sim->setLatencyMs(20);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(transact("DSR"), std::string(80, 'D'));
    sim->setLatencyMs(0);
    const SerialStats s = stats();
    EXPECT_EQ(s.answers, 20);
    EXPECT_GE(s.delayMedian, 0.019);
    EXPECT_LT(s.delayMedian, 0.045);
    EXPECT_GE(s.delayP95, s.delayMedian);
    EXPECT_GE(serial_late_seconds(), 20 * 0.019);
    EXPECT_LT(serial_late_seconds(), 20 * 0.035);
}

// The line time of what went both ways: the simulator's own byte counts.
TEST_F(LinkHealth, WireTimeIsTheBytesBothWaysAt19200)
{
    const long received = sim->bytesReceived(), sent = sim->bytesSent();
    const double before = serial_wire_seconds();
    for (const char *c : {"IDN", "VER", "STA", "PID 1 13"})
        ASSERT_NE(transact(c), "");
    const long bytes = sim->bytesReceived() - received + sim->bytesSent() - sent;
    EXPECT_NEAR(serial_wire_seconds() - before, double(bytes) * kByte, 1e-9);
}

// The report: every figure under its label, in the language's words, and the
// poll's time against its line time.
TEST_F(LinkHealth, ReportShowsEveryFigure)
{
    sim->setFault(Fault::Nak, 2);
    transact("IDN");   // refused twice, then taken
    serial_stats_poll(0.5, 0.25);
    char report[2048];
    const int n = serial_stats_report(report, sizeof report);
    const std::string text = report;
    EXPECT_EQ(n, int(text.size()));
    const SerialStats s = stats();
    ASSERT_EQ(s.sent, 3);
    for (const std::string &line : {std::string("T244: 3\n"), std::string("  T245: 1\n"), std::string("  T246: 2\n"),
                                    std::string("  T247: 0\n"), std::string("T248: 0\n"), std::string("T249: 2\n"),
                                    std::string("T250: 0\n"),
                                    std::string("T253: 0.500 s, T254 0.250 s (2.00 \u00d7)\n"),
                                    std::string("T255: T258\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    char delays[128];
    std::snprintf(delays, sizeof delays, "T251: %.1f ms\nT252: %.1f ms\n", s.delayMedian * 1000, s.delayP95 * 1000);
    EXPECT_NE(text.find(delays), std::string::npos) << text;
    // A buffer too small for it is cut, never overrun.
    char small[16];
    EXPECT_EQ(serial_stats_report(small, sizeof small), 15);
    EXPECT_EQ(std::string(small), text.substr(0, 15));
}

// A driver that reports nonsense for its output queue holds the link no longer
// than the frame's line time and a read time-out; the device still gets the frame.
TEST_F(LinkHealth, GarbageOutputQueueLengthDoesNotHoldTheLink)
{
    rs232_test_set_output_queue(1 << 30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(transact("IDN"), "");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rs232_test_set_output_queue(-1);
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(stats().sent, 1);
    EXPECT_EQ(stats().acknowledged, 1);
}

// A USB adapter's name on a port whose driver has no serial-info request (a
// pseudo-terminal): low latency is refused, which is a note, not a failure.
TEST_F(LinkHealth, LowLatencyRefusedIsNoFailure)
{
    EXPECT_EQ(ComLowLatency(kPort), RS232_LOW_LATENCY_NOT_ASKED);
    const std::string usb = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/ttyUSB7";
    unlink(usb.c_str());
    ASSERT_EQ(symlink(sim->slavePath().c_str(), usb.c_str()), 0);
    zk40test::mapPort(kPort, usb);
    ASSERT_TRUE(serial_init(kPort));
    EXPECT_EQ(ComLowLatency(kPort), RS232_LOW_LATENCY_REFUSED);
    EXPECT_NE(transact("IDN"), "");
    char report[2048];
    serial_stats_report(report, sizeof report);
    EXPECT_NE(std::string(report).find("T255: T257\n"), std::string::npos) << report;
    serial_close();
    unlink(usb.c_str());
    EXPECT_EQ(Rs232LatencyTimer("ttyUSB7"), -1) << "no adapter of that name";
    EXPECT_EQ(Rs232LatencyTimer("../../etc/passwd"), -1);
}

} // namespace
