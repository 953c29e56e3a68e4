// The RS-232 core over a backend in memory whose primitives fail on request:
// a read error in the middle of a frame, a device gone during a write, a
// driver that reports nonsense for its output queue. The core's status codes,
// its lost-port handling, its deadlines and flush rules, and the link's
// counters above it, must stay true. (The real backends are tested against a
// pseudo-terminal, tests/test_link_rs232.cpp, and under Wine, tests/win.)
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "link/rs232/rs232.h"
#include "link/rs232/rs232_backend.h"
#include "link/serial.h"

// ---- the backend in memory ----------------------------------------------------------

struct Rs232Line {
    bool open = false;
    int opens = 0, closes = 0;
    std::string input;            // received, not yet read
    std::string written;          // everything written since the test began
    // The device: answers each write with an acknowledgement, and with its
    // reply once that has been read.
    std::string acknowledgement, reply, later;
    // Faults, each taken once when set.
    int readFailsAfter = -1;      // bytes the next reads still give before they fail
    int readFailure = RS232_ERR_READ;
    int writeResult = 0;          // 0: all written; else what the write returns
    bool gone = false;            // what rs232_line_lost says
    int lostAsked = 0;            // how often it was asked
    int outputQueue = 0;          // rs232_line_output_queue
    int drainLength = 0;          // rs232_line_drain
    int inputQueue = 0;           // the driver's part of rs232_line_input_queue
    bool earlyEmpty = false;      // an empty read comes back at once
    std::vector<int> waits;       // waitMs of every read
    int purgedInput = 0, purgedOutput = 0;
};

namespace {
Rs232Line *g_line = nullptr;
}

Rs232Line *rs232_line_create(int)
{
    g_line = new Rs232Line;   // one port in these tests: kept, as the core keeps it
    return g_line;
}

void rs232_line_destroy(Rs232Line *line)
{
    delete line;
}

int rs232_line_open(Rs232Line *line, const char *, const Rs232LineSettings &)
{
    line->open = true;
    line->opens++;
    line->input.clear();
    return RS232_OK;
}

void rs232_line_close(Rs232Line *line)
{
    line->closes += line->open;
    line->open = false;
}

bool rs232_line_is_open(const Rs232Line *line)
{
    return line->open;
}

int rs232_line_write(Rs232Line *line, const char *bytes, int count, double)
{
    if (line->writeResult != 0)
        return std::exchange(line->writeResult, 0);
    line->written.append(bytes, size_t(count));
    line->input += line->acknowledgement;
    line->later = line->reply;
    return count;
}

int rs232_line_read(Rs232Line *line, char *buffer, int size, int waitMs)
{
    line->waits.push_back(waitMs);
    if (line->input.empty())
        line->input = std::exchange(line->later, "");
    if (line->readFailsAfter == 0) {
        line->readFailsAfter = -1;
        return line->readFailure;
    }
    int n = std::min<int>(size, int(line->input.size()));
    if (line->readFailsAfter > 0) {
        n = std::min(n, line->readFailsAfter);
        line->readFailsAfter -= n;
    }
    std::memcpy(buffer, line->input.data(), size_t(n));
    line->input.erase(0, size_t(n));
    if (n == 0 && waitMs > 0 && !line->earlyEmpty) {
        // Nothing comes: the wait runs its time, as a driver's would.
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }
    return n;
}

int rs232_line_input_queue(Rs232Line *line) { return line->inputQueue + int(line->input.size()); }
int rs232_line_output_queue(Rs232Line *line) { return line->outputQueue; }
int rs232_line_drain(Rs232Line *line, double) { return line->drainLength; }

int rs232_line_purge(Rs232Line *line, bool input)
{
    (input ? line->purgedInput : line->purgedOutput)++;
    if (input)
        line->input.clear(), line->later.clear();
    return RS232_OK;
}

bool rs232_line_lost(Rs232Line *line)
{
    line->lostAsked++;
    return line->gone;
}
int rs232_line_low_latency(Rs232Line *, const char *) { return RS232_LOW_LATENCY_NOT_ASKED; }
int rs232_latency_timer(const char *) { return 7; }
std::vector<Rs232PortInfo> rs232_system_ports() { return {}; }

// ---- the tests --------------------------------------------------------------------------

namespace {

constexpr int kPort = 7;

class Rs232Core : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(OpenCom(kPort, "/dev/fake"), RS232_OK);
        ASSERT_EQ(SetComTime(kPort, 0.05), RS232_OK);
        line = g_line;
        *line = Rs232Line{};
        line->open = true;
    }
    void TearDown() override
    {
        CloseCom(kPort);
        rs232_test_set_output_queue(-1);
    }
    Rs232Line *line = nullptr;
};

TEST_F(Rs232Core, AReadErrorMidFrameKeepsWhatCameAndSaysWhy)
{
    struct Case {
        const char *name;
        int failure;   // what the backend's read returns
        bool gone;     // what the backend's lost test says then
        int status;    // what the core reports
    } cases[] = {
        {"line error, device still there", RS232_ERR_READ, false, RS232_ERR_READ},
        {"line error, device gone", RS232_ERR_READ, true, RS232_ERR_PORT_LOST},
        {"backend knows it is lost", RS232_ERR_PORT_LOST, false, RS232_ERR_PORT_LOST},
        {"a code the interface does not have", -1234, false, RS232_ERR_READ},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenCom(kPort, "/dev/fake"), RS232_OK);
        ASSERT_EQ(SetComTime(kPort, 0.05), RS232_OK);
        line->input = "ab";
        line->readFailsAfter = 2;
        line->readFailure = c.failure;
        line->gone = c.gone;
        const int closes = line->closes;
        char buf[16] = {};
        EXPECT_EQ(ComRdTerm(kPort, buf, 10, '\r'), 2);
        EXPECT_EQ(std::string(buf, 2), "ab");
        EXPECT_EQ(GetRs232Err(), c.status);
        const bool lost = c.status == RS232_ERR_PORT_LOST;
        EXPECT_EQ(ComPortLost(kPort), lost ? 1 : 0);
        EXPECT_EQ(line->closes - closes, lost ? 1 : 0) << "a lost port is closed at once, a live one kept";
        line->gone = false;
        // Lost stays lost until the next open; a live port reads on.
        line->input = "c\r";
        EXPECT_EQ(ComRdTerm(kPort, buf, 10, '\r'), lost ? 0 : 1);
        EXPECT_EQ(GetRs232Err(), lost ? RS232_ERR_PORT_LOST : RS232_OK);
        EXPECT_EQ(ComWrt(kPort, "x", 1), lost ? RS232_ERR_PORT_LOST : 1);
    }
    ASSERT_EQ(OpenCom(kPort, "/dev/fake"), RS232_OK);
    EXPECT_EQ(ComPortLost(kPort), 0) << "a new open forgets the loss";
}

TEST_F(Rs232Core, WriteFailuresAreTold)
{
    struct Case {
        const char *name;
        int result;   // what the backend's write returns for "STAE8\r"
        bool gone;
        int status;
    } cases[] = {
        {"write time-out: fewer bytes taken", 3, false, RS232_ERR_WRITE},
        {"device gone during the write", RS232_ERR_PORT_LOST, false, RS232_ERR_PORT_LOST},
        {"write error, then the lost test finds the device gone", RS232_ERR_WRITE, true, RS232_ERR_PORT_LOST},
        {"write error, device still there", RS232_ERR_WRITE, false, RS232_ERR_WRITE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenCom(kPort, "/dev/fake"), RS232_OK);
        ASSERT_EQ(SetComTime(kPort, 0.05), RS232_OK);
        line->writeResult = c.result;
        line->gone = c.gone;
        EXPECT_EQ(ComWrt(kPort, "STAE8\r", 6), c.status);
        EXPECT_EQ(GetRs232Err(), c.status);
        EXPECT_EQ(ComPortLost(kPort), c.status == RS232_ERR_PORT_LOST ? 1 : 0);
        line->gone = false;
    }
    ASSERT_EQ(OpenCom(kPort, "/dev/fake"), RS232_OK);
    EXPECT_EQ(ComWrt(kPort, "STAE8\r", 6), 6);
    EXPECT_EQ(GetRs232Err(), RS232_OK);
}

TEST_F(Rs232Core, ReadsKeepToOneDeadline)
{
    // Each wait asks for what is left of the time-out, the last for nothing.
    ASSERT_EQ(SetComTime(kPort, 0.08), RS232_OK);
    EXPECT_EQ(ComRdByte(kPort), RS232_ERR_TIMEOUT);
    EXPECT_EQ(GetRs232Err(), RS232_ERR_TIMEOUT);
    ASSERT_GE(line->waits.size(), 2u);
    EXPECT_EQ(line->waits.front(), 80);
    EXPECT_EQ(line->waits.back(), 0);
    // A silent device is no failure: its time-outs (the address search has
    // many) cost no question to the system whether the port is still there.
    EXPECT_EQ(line->lostAsked, 0);
    EXPECT_EQ(ComPortLost(kPort), 0);

    // A driver whose empty reads come back early is asked again until the
    // deadline, not given up on.
    line->waits.clear();
    line->earlyEmpty = true;
    const auto started = std::chrono::steady_clock::now();
    char buf[8];
    EXPECT_EQ(ComRdTerm(kPort, buf, sizeof buf, '\r'), 0);
    EXPECT_EQ(GetRs232Err(), RS232_ERR_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(80));
    for (size_t i = 1; i < line->waits.size(); i++)
        EXPECT_LE(line->waits[i], line->waits[i - 1]) << "one deadline for the whole frame";

    // A zero time-out still takes what is there.
    ASSERT_EQ(SetComTime(kPort, 0.0), RS232_OK);
    line->input = "ok\r";
    EXPECT_EQ(ComRdTerm(kPort, buf, sizeof buf, '\r'), 2);
    EXPECT_EQ(GetRs232Err(), RS232_OK);
}

TEST_F(Rs232Core, FlushesAndQueueLengths)
{
    // The output queue is flushed unless the driver reports it empty.
    struct Case {
        int queued;
        int purges;
        int status;
    } cases[] = {
        {0, 0, RS232_OK}, {5, 1, RS232_OK}, {RS232_QUEUE_UNKNOWN, 1, RS232_OK}, {INT_MAX, 1, RS232_OK},
        {RS232_ERR_PORT_LOST, 0, RS232_ERR_PORT_LOST},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.queued);
        ASSERT_EQ(OpenCom(kPort, "/dev/fake"), RS232_OK);
        ASSERT_EQ(SetComTime(kPort, 0.05), RS232_OK);
        line->purgedOutput = 0;
        line->outputQueue = c.queued;
        EXPECT_EQ(FlushOutQ(kPort), c.status);
        EXPECT_EQ(line->purgedOutput, c.purges);
        line->outputQueue = 0;
    }

    // Bytes the core holds count in the input queue and go with its flush.
    ASSERT_EQ(OpenCom(kPort, "/dev/fake"), RS232_OK);
    ASSERT_EQ(SetComTime(kPort, 0.05), RS232_OK);
    line->input = "xyz";
    EXPECT_EQ(ComRdByte(kPort), 'x');
    line->inputQueue = 4;
    EXPECT_EQ(GetInQLen(kPort), 6);
    EXPECT_EQ(FlushInQ(kPort), RS232_OK);
    EXPECT_EQ(line->purgedInput, 1);
    EXPECT_EQ(GetInQLen(kPort), 4);
    EXPECT_EQ(ComRdByte(kPort), RS232_ERR_TIMEOUT);

    // What the driver says is left to send, as it says it; a failure is one.
    line->drainLength = 1 << 30;
    EXPECT_EQ(GetOutQLen(kPort), 1 << 30);
    EXPECT_EQ(GetRs232Err(), RS232_OK);
    rs232_test_set_output_queue(5);   // a driver that reports nonsense, whatever it holds
    EXPECT_EQ(GetOutQLen(kPort), 5);
    rs232_test_set_output_queue(-1);
    EXPECT_EQ(GetOutQLen(kPort), 1 << 30);
    line->drainLength = RS232_ERR_TIMEOUT;
    line->lostAsked = 0;
    EXPECT_EQ(GetOutQLen(kPort), RS232_ERR_TIMEOUT);
    EXPECT_EQ(line->lostAsked, 0);
    EXPECT_EQ(ComPortLost(kPort), 0);
    line->drainLength = RS232_ERR_WRITE;
    line->gone = true;
    EXPECT_EQ(GetOutQLen(kPort), RS232_ERR_PORT_LOST);
    EXPECT_EQ(ComPortLost(kPort), 1);
}

TEST_F(Rs232Core, LatencyTimerNamesArePlainNames)
{
    EXPECT_EQ(Rs232LatencyTimer("ttyUSB0"), 7);
    for (const char *name : {"", "../ttyUSB0", "a/b", "ttyUSB0/.."})
        EXPECT_EQ(Rs232LatencyTimer(name), -1) << name;
    EXPECT_EQ(Rs232LatencyTimer(nullptr), -1);
}

// ---- the link's counters over the faults -------------------------------------------

class LinkOverCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        serial_set_settle_delay(0);
        ASSERT_TRUE(serial_init(kPort));
        line = g_line;
        *line = Rs232Line{};
        line->open = true;
        // A device that acknowledges every frame and replies "OK" with its checksum.
        line->acknowledgement = "\x06";
        line->reply = "OK9A\r";
    }
    void TearDown() override
    {
        serial_close();
        serial_forget_lost();
    }
    SerialStats stats() const
    {
        SerialStats s{};
        serial_stats(&s);
        return s;
    }
    Rs232Line *line = nullptr;
};

TEST_F(LinkOverCore, AReplyCutByALineErrorIsNoChecksumErrorAndTheLinkGoesOn)
{
    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    line->readFailsAfter = 3;   // "OK9", then the line error
    EXPECT_STREQ(serial_getcmd(), "");
    EXPECT_EQ(sererr, RS232_ERR_READ);
    SerialStats s = stats();
    EXPECT_EQ(s.sent, 1);
    EXPECT_EQ(s.acknowledged, 1);
    EXPECT_EQ(s.checksumErrors, 0);
    EXPECT_EQ(serial_lost(), 0);

    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_STREQ(serial_getcmd(), "OK");
    EXPECT_EQ(sererr, 0);
    s = stats();
    EXPECT_EQ(s.sent, 2);
    EXPECT_EQ(s.acknowledged, 2);
}

TEST_F(LinkOverCore, APortLostDuringAWriteEndsTheTransactionAtOnce)
{
    line->writeResult = RS232_ERR_PORT_LOST;
    EXPECT_EQ(serial_cmdout(0, "STA"), SERIAL_NAK);
    EXPECT_EQ(sererr, RS232_ERR_PORT_LOST);
    EXPECT_EQ(serial_lost(), kPort);
    const SerialStats s = stats();
    EXPECT_EQ(s.sent, 1) << "no resend on a lost port";
    EXPECT_EQ(s.resends, 0);
    EXPECT_EQ(s.acknowledged + s.refused + s.unanswered, s.sent);
    EXPECT_EQ(line->written, "") << "nothing reached the line";
}

TEST_F(LinkOverCore, AnOutputQueueThatNeverEmptiesDoesNotHoldTheLink)
{
    line->drainLength = INT_MAX;
    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_STREQ(serial_getcmd(), "OK");
    const SerialStats s = stats();
    EXPECT_EQ(s.sent, 1);
    EXPECT_EQ(s.acknowledged, 1);
    EXPECT_EQ(s.unanswered, 0);
}

} // namespace
