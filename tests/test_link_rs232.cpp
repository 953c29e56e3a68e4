// The RS-232 services on their own, against a pseudo-terminal whose master side
// the test drives byte by byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <sys/wait.h>

#include <QTest>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/rs232/rs232.h"
#include "link/rs232/rs232_p.h"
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
    // Waits until the port holds count bytes: the reads below have a short
    // time-out, and a busy machine may pass the bytes on later than that.
    void arrived(int count)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return GetInQLen(kPort) >= count; }, 30000)) << GetInQLen(kPort);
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
    arrived(8);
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
    arrived(2);
    EXPECT_EQ(ComRdByte(kPort), 0x06);
    EXPECT_EQ(ComRdByte(kPort), 0xFF);
    EXPECT_EQ(GetRs232Err(), 0);
    EXPECT_EQ(ComRdByte(kPort), RS232_ERR_TIMEOUT);
    EXPECT_EQ(GetRs232Err(), RS232_ERR_TIMEOUT);
}

TEST_F(Rs232Test, FlushInQDiscardsWhatQtAndTheDriverHold)
{
    device("first");
    arrived(5);
    EXPECT_EQ(ComRdByte(kPort), 'f');   // Qt has read ahead into its own buffer
    device("second");
    arrived(4 + 6);
    EXPECT_EQ(FlushInQ(kPort), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_EQ(ComRdByte(kPort), RS232_ERR_TIMEOUT);
    device("x");
    arrived(1);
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

// What the port has sent is on its way, as on a wire: a flush of the output
// queue after it takes nothing back, however soon it follows. On a
// pseudo-terminal, a flush right after the write lost about one frame in four
// (and a retry after a time-out on a busy machine lost the frame before it).
TEST_F(Rs232Test, FlushOutQKeepsWhatThePortHasSent)
{
    const std::string frame = "#06IDN64\r";
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(ComWrt(kPort, frame.data(), int(frame.size())), int(frame.size()));
        EXPECT_EQ(GetOutQLen(kPort), 0);
        EXPECT_EQ(FlushOutQ(kPort), 0);
        std::string got;
        char buf[64];
        pollfd in = {master, POLLIN, 0};
        while (got.size() < frame.size() && poll(&in, 1, 2000) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
        ASSERT_EQ(got, frame) << "write " << i + 1 << " of 1000";
    }
}

TEST_F(Rs232Test, ReopenAndTimeOutAreKeptPerOpen)
{
    // Reopening an open port reopens it; the line works afterwards.
    ASSERT_EQ(OpenComConfig(kPort, "", 19200, RS232_PARITY_NONE, 8, 1, 512, 4096), 0);
    ASSERT_EQ(SetComTime(kPort, 0.02), 0);
    device("z");
    arrived(1);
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
    EXPECT_TRUE(QTest::qWaitFor([] { return ComPortLost(kPort) == 1; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([] { return GetInQLen(kPort) == RS232_ERR_PORT_LOST; }, 30000));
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
    std::string plainFile = testing::TempDir() + "zk40-not-a-port";
    { std::ofstream(plainFile) << "x"; }
    // A port that another user of this process holds: the pty opened as port 211 first.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    zk40test::mapPort(211, ptsname(master));
    ASSERT_EQ(OpenComConfig(211, "", 19200, RS232_PARITY_NONE, 8, 1, 512, 4096), 0);
    struct Case {
        int port;
        const char *mapping;   // null: variable unset
        int status;
    } cases[] = {
        {201, "/nonexistent/ttyZK40", RS232_ERR_NO_DEVICE},
        {202, dangling.c_str(), RS232_ERR_NO_DEVICE},
        {203, "", RS232_ERR_NO_DEVICE},     // empty counts as unset: /dev/ttyACM2, which does not exist
        {204, nullptr, RS232_ERR_NO_DEVICE},
        {205, plainFile.c_str(), RS232_ERR_OPEN_FAILED},
        {206, ptsname(master), RS232_ERR_BUSY},
        {0, nullptr, RS232_ERR_BAD_ARGUMENT},
        {-5, nullptr, RS232_ERR_BAD_ARGUMENT},
        {5000, nullptr, RS232_ERR_NO_DEVICE},   // numbers no device
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        std::string variable = "ZK40_COM" + std::to_string(c.port);
        if (c.mapping)
            setenv(variable.c_str(), c.mapping, 1);
        else
            unsetenv(variable.c_str());
        EXPECT_EQ(OpenComConfig(c.port, "", 19200, RS232_PARITY_NONE, 8, 1, 512, 4096), c.status);
        EXPECT_EQ(GetRs232Err(), c.status);
        EXPECT_LT(ComRdByte(c.port), 0);
    }
    CloseCom(211);
    close(master);
    for (int n = 201; n <= 211; n++)
        unsetenv(("ZK40_COM" + std::to_string(n)).c_str());
    unlink(dangling.c_str());
    unlink(plainFile.c_str());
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

// Without the right to open it: a port owned by root, opened as another user
// (the test drops to "nobody" in a child when it runs as root), or a file of
// one's own that one may not read.
void openWithoutPermission(const std::string &path)
{
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        _exit(100);
    _exit(-OpenComConfig(1, path.c_str(), 19200, RS232_PARITY_NONE, 8, 1, 512, 4096));
}

TEST(Rs232Closed, PortWithoutPermissionSaysSo)
{
    zk40test::ensureUi();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = testing::TempDir() + "zk40-perm-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    chmod(dir.c_str(), 0755);
    std::string path = dir + "/ttyLOCKED";
    { std::ofstream(path) << "x"; }
    chmod(path.c_str(), 0600);
    if (geteuid() != 0)
        chmod(path.c_str(), 0);
    EXPECT_EXIT(openWithoutPermission(path), testing::ExitedWithCode(-RS232_ERR_NO_PERMISSION), "");
    std::filesystem::remove_all(dir);
}

// The number a device goes by, from its name alone.
TEST(Rs232PortList, NumberRuleByDeviceName)
{
    struct {
        const char *name;
        int number;
    } cases[] = {
        {"ttyS0", 1},      {"ttyS15", 16},     {"ttyS99", 100},    {"ttyS100", 0},
        {"ttyUSB0", 101},  {"ttyUSB12", 113},  {"ttyACM0", 201},   {"ttyACM99", 300},
        {"ttyAMA3", 304},  {"rfcomm0", 401},   {"COM1", 1},        {"COM3", 3},
        {"COM256", 256},   {"COM0", 0},        {"ttyS01", 0},      {"ttyUSB", 0},
        {"ttyUSB0x", 0},   {"ttyUSB 0", 0},    {"ttyusb0", 0},     {"ttyXRUSB0", 0},
        {"cu.usbserial-1410", 0}, {"tty\xc3\x9c" "SB0", 0},        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Rs232PortNumberOf(c.name), c.number) << c.name;
    EXPECT_EQ(Rs232PortNumberOf(nullptr), 0);
}

// What the system reports, numbered and labelled; ZK40_COMn on top of it.
TEST(Rs232PortList, ListOfTheSystemWithMappingsOnTop)
{
    zk40test::ensureUi();
    std::string dir = testing::TempDir() + "zk40-ports-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string spaced = dir + "/Prüfplatz 3 port";   // blanks and a non-ASCII letter
    { std::ofstream(spaced) << ""; }
    const Rs232PortInfo reported[] = {
        {0, "ttyUSB1", "/dev/ttyUSB1", "FT232R USB UART"},
        {0, "ttyS0", "/dev/ttyS0", ""},
        {0, "ttyXRUSB0", "/dev/ttyXRUSB0", "Exar XR21V1410"},
        {0, "cu.usbserial A", "/dev/cu.usbserial A", "Prolific \xc3\xbc"},
        {0, "ttyACM0", "/dev/ttyACM0", "Arduino Uno"},
        {0, "ttyS4", "/dev/ttyS4", ""},
        {0, "ttyS6", "/dev/ttyS6", ""},
    };
    rs232_test_set_system_ports(reported, 7);
    for (int n = 1; n <= 16; n++)
        unsetenv(("ZK40_COM" + std::to_string(n)).c_str());
    zk40test::mapPort(5, spaced);                      // takes ttyS4's number
    zk40test::mapPort(7, dir + "/not-there");          // ttyS6's number, a path not there: neither listed

    Rs232PortInfo ports[16];
    ASSERT_EQ(Rs232ListPorts(ports, 16), 6);
    struct {
        int number;
        const char *label, *path;
    } expected[] = {
        {1, "ttyS0", "/dev/ttyS0"},
        {5, nullptr, spaced.c_str()},
        {102, "ttyUSB1 \xe2\x80\x93 FT232R USB UART", "/dev/ttyUSB1"},
        {201, "ttyACM0 \xe2\x80\x93 Arduino Uno", "/dev/ttyACM0"},
        {1001, "cu.usbserial A \xe2\x80\x93 Prolific \xc3\xbc", "/dev/cu.usbserial A"},
        {1002, "ttyXRUSB0 \xe2\x80\x93 Exar XR21V1410", "/dev/ttyXRUSB0"},
    };
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(expected[i].number);
        char label[RS232_LABEL_SIZE], path[RS232_PATH_SIZE];
        EXPECT_EQ(ports[i].number, expected[i].number);
        Rs232PortLabel(&ports[i], label, sizeof label);
        EXPECT_EQ(std::string(label), expected[i].label ? expected[i].label : "COM5 \xe2\x80\x93 " + spaced);
        ASSERT_EQ(Rs232PortName(expected[i].number, path, sizeof path), 0);
        EXPECT_STREQ(path, expected[i].path);
    }
    char name[RS232_NAME_SIZE];
    Rs232PortShortName(1002, name, sizeof name);
    EXPECT_STREQ(name, "ttyXRUSB0");
    Rs232PortShortName(5, name, sizeof name);
    EXPECT_STREQ(name, "COM5");
    EXPECT_EQ(Rs232ListPorts(ports, 2), 2) << "at most max";

    // A port that has gone keeps its name and path for messages; numbers of
    // the rule still name their device.
    unsetenv("ZK40_COM5");
    unsetenv("ZK40_COM7");
    rs232_test_set_system_ports(reported, 1);
    ASSERT_EQ(Rs232ListPorts(ports, 16), 1);
    EXPECT_EQ(ports[0].number, 102);
    char path[RS232_PATH_SIZE];
    ASSERT_EQ(Rs232PortName(1002, path, sizeof path), 0);
    EXPECT_STREQ(path, "/dev/ttyXRUSB0");
    Rs232PortShortName(1002, name, sizeof name);
    EXPECT_STREQ(name, "ttyXRUSB0");
    ASSERT_EQ(Rs232PortName(101, path, sizeof path), 0);
    EXPECT_STREQ(path, "/dev/ttyUSB0");

    rs232_test_set_system_ports(nullptr, 0);
    std::filesystem::remove_all(dir);
}

TEST(Rs232PortList, PathWithBlanksAndNonAsciiOpens)
{
    zk40test::ensureUi();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string link = testing::TempDir() + "zk40 Prüfplatz ü " + std::to_string(getpid());
    unlink(link.c_str());
    ASSERT_EQ(symlink(ptsname(master), link.c_str()), 0);
    zk40test::mapPort(212, link);
    EXPECT_EQ(OpenComConfig(212, "", 19200, RS232_PARITY_NONE, 8, 1, 512, 4096), 0);
    EXPECT_EQ(ComWrt(212, "ok", 2), 2);
    char buf[4] = {};
    EXPECT_EQ(read(master, buf, 2), 2);
    EXPECT_STREQ(buf, "ok");
    CloseCom(212);
    close(master);
    unlink(link.c_str());
}

// Names, paths and descriptions cut to their fields end before a character
// that does not fit whole: never inside one (UTF-8: é is 2 bytes, € 3, 😀 4).
TEST(Rs232PortList, FieldsAreCutBetweenCharacters)
{
    const struct Case {
        const char *what;
        std::string text;
        size_t size;
        std::string field;
    } cases[] = {
        {"fits", "abc", 10, "abc"},
        {"fits exactly", "abc", 4, "abc"},
        {"ASCII cut", "abcdef", 4, "abc"},
        {"a field of one byte", "abc", 1, ""},
        {"2 bytes fit", "a\xC3\xA9", 4, "a\xC3\xA9"},
        {"2 bytes, the second left out", "a\xC3\xA9", 3, "a"},
        {"3 bytes, one left out", "a\xE2\x82\xAC", 3, "a"},
        {"3 bytes, two left out", "ab\xE2\x82\xAC", 4, "ab"},
        {"3 bytes at the start", "\xE2\x82\xAC", 3, ""},
        {"4 bytes, three left out", "ab\xF0\x9F\x98\x80", 4, "ab"},
        {"4 bytes, one left out", "ab\xF0\x9F\x98\x80", 6, "ab"},
        {"4 bytes fit, the next one not", "ab\xF0\x9F\x98\x80\xC3\xA9", 8, "ab\xF0\x9F\x98\x80"},
        {"a cut after a whole character", "\xC3\xA9\xC3\xA9x", 5, "\xC3\xA9\xC3\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char field[16];
        std::memset(field, 'X', sizeof field);
        rs232_copy_field(field, c.size, c.text.data(), c.text.size());
        EXPECT_EQ(std::string(field), c.field);
        EXPECT_EQ(field[c.size], 'X') << "nothing written beyond the field";
    }
    char untouched[2] = {'X', 'X'};
    rs232_copy_field(untouched, 0, "abc", 3);
    EXPECT_EQ(untouched[0], 'X') << "a field of no size is left alone";

    // A mapped path longer than the description's field, in the port list.
    zk40test::ensureUi();
    std::string dir = testing::TempDir() + "zk40-" + std::to_string(getpid()) + "-";
    while (dir.size() < RS232_DESC_SIZE + 20)
        dir += "\xC3\xBC";   // ü
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    zk40test::mapPort(213, dir);
    Rs232PortInfo ports[64];
    const int n = Rs232ListPorts(ports, 64);
    const Rs232PortInfo *mapped = nullptr;
    for (int k = 0; k < n; k++)
        if (ports[k].number == 213)
            mapped = &ports[k];
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::string(mapped->path), dir);
    const std::string description = mapped->description;
    EXPECT_GE(description.size(), size_t(RS232_DESC_SIZE - 2));
    EXPECT_LT(description.size(), size_t(RS232_DESC_SIZE));
    EXPECT_EQ(dir.compare(0, description.size(), description), 0) << "the path's beginning";
    EXPECT_TRUE(QString::fromUtf8(description.c_str()).toUtf8().toStdString() == description &&
                (static_cast<unsigned char>(description.back()) & 0xC0) != 0xC0)
        << "ends with a whole character";
    std::filesystem::remove(dir);
    unsetenv("ZK40_COM213");
}

} // namespace
