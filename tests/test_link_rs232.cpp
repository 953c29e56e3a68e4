// The RS-232 services on their own, against a pseudo-terminal whose master side
// the test drives byte by byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QTest>

#include <cstdlib>
#include <string>

#include "link/rs232/rs232.h"
#include "tests/support/fixture.h"

namespace {

constexpr int kPort = 7;

class Rs232Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        zk40test::ensureUi();
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        zk40test::mapPort(kPort, ptsname(master));
        ASSERT_EQ(OpenComConfig(kPort, "", 19200, RS232_PARITY_NONE, 8, 1, 512, 4096), 0);
        ASSERT_EQ(SetComTime(kPort, 0.05), 0);
    }
    void TearDown() override
    {
        CloseCom(kPort);
        if (master >= 0)
            close(master);
        master = -1;
    }
    void device(const std::string &bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::string fromLink(size_t count)
    {
        std::string got;
        char buf[256];
        while (got.size() < count) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
        return got;
    }
    int master = -1;
};

TEST_F(Rs232Test, LineSettingsAre19200EightNoneOneWithoutFlowControl)
{
    termios tio{};
    ASSERT_EQ(tcgetattr(master, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B19200));
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B19200));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR), tcflag_t(0));
    EXPECT_EQ(tio.c_lflag & ICANON, tcflag_t(0));
}

TEST_F(Rs232Test, ReadToTerminatorMaxCountAndTimeOut)
{
    device("abc\rdefg");
    char buf[16] = {};
    EXPECT_EQ(ComRdTerm(kPort, buf, 10, '\r'), 3);
    EXPECT_EQ(GetRs232Err(), 0);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(GetInQLen(kPort), 4);

    EXPECT_EQ(ComRdTerm(kPort, buf, 2, '\r'), 2);   // stops at maxCount
    EXPECT_EQ(GetRs232Err(), 0);
    EXPECT_EQ(std::string(buf, 2), "de");

    EXPECT_EQ(ComRdTerm(kPort, buf, 10, '\r'), 2);   // "fg", then the time-out
    EXPECT_EQ(GetRs232Err(), RS232_ERR_TIMEOUT);
    EXPECT_EQ(std::string(buf, 2), "fg");
}

TEST_F(Rs232Test, ReadByteThenTimeOut)
{
    device(std::string("\x06\xff", 2));
    EXPECT_EQ(ComRdByte(kPort), 0x06);
    EXPECT_EQ(ComRdByte(kPort), 0xFF);
    EXPECT_EQ(GetRs232Err(), 0);
    EXPECT_EQ(ComRdByte(kPort), RS232_ERR_TIMEOUT);
    EXPECT_EQ(GetRs232Err(), RS232_ERR_TIMEOUT);
}

TEST_F(Rs232Test, FlushInQDiscardsWhatQtAndTheDriverHold)
{
    device("first");
    EXPECT_EQ(ComRdByte(kPort), 'f');   // Qt has read ahead into its own buffer
    device("second");
    usleep(20000);
    EXPECT_EQ(FlushInQ(kPort), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_EQ(ComRdByte(kPort), RS232_ERR_TIMEOUT);
    device("x");
    EXPECT_EQ(ComRdByte(kPort), 'x');
}

TEST_F(Rs232Test, WriteDrainsTheOutputQueue)
{
    std::string frame(3000, 'W');
    EXPECT_EQ(ComWrt(kPort, frame.data(), int(frame.size())), int(frame.size()));
    EXPECT_EQ(GetOutQLen(kPort), 0);
    EXPECT_EQ(GetRs232Err(), 0);
    EXPECT_EQ(fromLink(frame.size()), frame);
}

TEST_F(Rs232Test, ReopenAndTimeOutAreKeptPerOpen)
{
    // Reopening an open port reopens it; the line works afterwards.
    ASSERT_EQ(OpenComConfig(kPort, "", 19200, RS232_PARITY_NONE, 8, 1, 512, 4096), 0);
    ASSERT_EQ(SetComTime(kPort, 0.02), 0);
    device("z");
    EXPECT_EQ(ComRdByte(kPort), 'z');
    EXPECT_EQ(ComRdByte(kPort), RS232_ERR_TIMEOUT);
}

// The far end closed (a USB adapter pulled out) against a device that only
// says nothing: whichever call meets it first reports the port lost, without
// waiting out the time-out, and the port stays failed until it is opened again.
TEST_F(Rs232Test, AVanishedDeviceFailsTheFirstCallAtOnceAndThePortStaysFailed)
{
    using Call = int (*)();
    const struct { const char *name; Call call; } calls[] = {
        {"ComRdByte", [] { return ComRdByte(kPort); }},
        {"ComRdTerm", [] { char buf[8]; ComRdTerm(kPort, buf, 8, '\r'); return GetRs232Err(); }},
        {"ComWrt and GetOutQLen", [] { ComWrt(kPort, "STAE8\r", 6); return GetOutQLen(kPort); }},
        {"GetInQLen", [] { return GetInQLen(kPort); }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();   // a fresh pty on the same port number
        ASSERT_EQ(SetComTime(kPort, 30.0), 0);
        EXPECT_EQ(ComPortLost(kPort), 0);
        ASSERT_EQ(GetInQLen(kPort), 0) << "a quiet device is no lost port";
        EXPECT_EQ(ComPortLost(kPort), 0);
        close(master);
        master = -1;
        EXPECT_EQ(c.call(), RS232_ERR_PORT_LOST) << "not a time-out (30 s)";
        EXPECT_EQ(ComPortLost(kPort), 1);
        EXPECT_EQ(ComWrt(kPort, "x", 1), RS232_ERR_PORT_LOST);
        EXPECT_EQ(ComRdByte(kPort), RS232_ERR_PORT_LOST);
    }
    TearDown();
    SetUp();
    EXPECT_EQ(ComPortLost(kPort), 0) << "opened again, the port is whole";
}

// A port that fails while the program waits for the user is noticed by the
// event loop (its read notifier) and closed, instead of waking it again and again.
TEST_F(Rs232Test, APortThatFailsWhileIdleIsClosedFromTheEventLoop)
{
    close(master);
    master = -1;
    EXPECT_TRUE(QTest::qWaitFor([] { return ComPortLost(kPort) == 1; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([] { return GetInQLen(kPort) == RS232_ERR_PORT_LOST; }, 10000));
}

TEST(Rs232Closed, EveryCallOnAPortThatIsNotOpenFailsWithoutCrashing)
{
    zk40test::ensureUi();
    char buf[8];
    for (int port : {-1, 0, 3, 257, 100000}) {
        SCOPED_TRACE(port);
        EXPECT_LT(ComWrt(port, "x", 1), 0);
        EXPECT_LT(GetOutQLen(port), 0);
        EXPECT_LT(GetInQLen(port), 0);
        EXPECT_LT(ComRdByte(port), 0);
        EXPECT_EQ(ComRdTerm(port, buf, 8, '\r'), 0);
        EXPECT_LT(GetRs232Err(), 0);
        EXPECT_LT(FlushInQ(port), 0);
        EXPECT_LT(FlushOutQ(port), 0);
        EXPECT_LT(SetComTime(port, 1.0), 0);
        EXPECT_EQ(CloseCom(port), 0);   // closing what is not open is no fault
    }
}

TEST(Rs232Closed, PortsThatCannotBeOpenedReportFailure)
{
    zk40test::ensureUi();
    std::string dangling = testing::TempDir() + "zk40-dangling-port";
    unlink(dangling.c_str());
    ASSERT_EQ(symlink("/nonexistent/zk40-pty", dangling.c_str()), 0);
    struct Case {
        int port;
        const char *mapping;   // null: variable unset
    } cases[] = {
        {201, "/nonexistent/ttyZK40"},
        {202, dangling.c_str()},
        {203, ""},          // empty counts as unset: /dev/ttyS202, which does not exist
        {204, nullptr},
        {0, nullptr},
        {-5, nullptr},
        {5000, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        std::string variable = "ZK40_COM" + std::to_string(c.port);
        if (c.mapping)
            setenv(variable.c_str(), c.mapping, 1);
        else
            unsetenv(variable.c_str());
        EXPECT_LT(OpenComConfig(c.port, "", 19200, RS232_PARITY_NONE, 8, 1, 512, 4096), 0);
        EXPECT_LT(GetRs232Err(), 0);
        EXPECT_LT(ComRdByte(c.port), 0);
    }
    unlink(dangling.c_str());
}

TEST(Rs232Names, PortNamesFollowTheEnvironment)
{
    char name[64];
    setenv("ZK40_COM9", "/dev/ttyUSB0", 1);
    ASSERT_EQ(Rs232PortName(9, name, sizeof name), 0);
    EXPECT_STREQ(name, "/dev/ttyUSB0");
    unsetenv("ZK40_COM10");
    ASSERT_EQ(Rs232PortName(10, name, sizeof name), 0);
    EXPECT_STREQ(name, "/dev/ttyS9");
    EXPECT_LT(Rs232PortName(0, name, sizeof name), 0);
    char tiny[5];
    ASSERT_EQ(Rs232PortName(10, tiny, sizeof tiny), 0);   // cut, never overrun
    EXPECT_STREQ(tiny, "/dev");
}

} // namespace
