// The serial link over the Win32 backend, against the simulator behind COM1
// (scripts/test-windows.sh points Wine's COM1 at the simulator's
// pseudo-terminal and picks the cases that fit the simulator it started):
//   WinLink.Device*      a device that answers; ZK40_SIM_FRAMES is its frame log
//   WinLink.Silent*      a device that answers nothing (--fault silent)
//   WinLink.LineGone*    the script drops the line (SIGUSR1) once the file
//                        ZK40_WIN_READY appears
//   WinPorts.*           the port list and ports that do not open
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/globals.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"
#include "tests/support/fixture.h"

namespace {

constexpr int kCom1 = 1;

std::vector<std::string> frameLog()
{
    std::vector<std::string> lines;
    QFile f(qEnvironmentVariable("ZK40_SIM_FRAMES"));
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            lines.push_back(line.toStdString());
    return lines;
}

class WinLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        zk40test::ensureUi();
        serial_set_settle_delay(0.05);
        ASSERT_TRUE(serial_init(kCom1)) << "COM1 did not open: " << serial_open_failure(nullptr);
    }
    void TearDown() override
    {
        serial_close();
        serial_forget_lost();
        serial_set_settle_delay(1.0);
    }
};

// The frames on the wire, byte for byte: address prefix, text, checksum; the
// reply read up to its CR with its checksum checked.
TEST_F(WinLink, DeviceGetsFramesAndAnswers)
{
    const size_t before = frameLog().size();
    ASSERT_EQ(serial_cmdout(0, "IDN"), SERIAL_ACK);
    EXPECT_EQ(sererr, 0);
    const std::string identity = serial_getcmd();
    EXPECT_NE(identity.find("ZK40"), std::string::npos) << identity;
    EXPECT_EQ(sererr, 0);

    ASSERT_EQ(serial_cmdout(0x2A, "STA"), SERIAL_ACK) << "the simulator is at address 42";
    EXPECT_STRNE(serial_getcmd(), "");

    const std::vector<std::string> frames = frameLog();
    ASSERT_GE(frames.size(), before + 2);
    EXPECT_EQ(frames[before], "IDNDB");          // 0x49 + 0x44 + 0x4E = 0xDB
    EXPECT_EQ(frames[before + 1], "#2ASTA7E");   // prefix and text summed
}

// The time-out that the link sets at its open (a quarter second) holds for a
// reply that does not come, and a later change of it holds too.
TEST_F(WinLink, DeviceReplyTimeOutsAreTheLinks)
{
    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_STRNE(serial_getcmd(), "");
    // Nothing more comes: a byte read waits the port's time-out.
    QElapsedTimer t;
    t.start();
    EXPECT_LT(ComRdByte(kCom1), 0);
    EXPECT_EQ(GetRs232Err(), RS232_ERR_TIMEOUT);
    EXPECT_GE(t.elapsed(), 240);
    EXPECT_LT(t.elapsed(), 5000);
    serial_tmo(0.6);
    t.restart();
    EXPECT_LT(ComRdByte(kCom1), 0);
    EXPECT_GE(t.elapsed(), 590);
    EXPECT_EQ(serial_lost(), 0) << "a time-out is no lost port";
}

// A reply is taken as it arrives, not when the read time-out ends: with a
// time-out of 4 s, ten transactions end before one time-out would. (A driver
// that waits out the whole time-out on a read - Wine's does, for one of the
// documented time-out forms - made every reply as slow as a time-out.)
TEST_F(WinLink, DeviceRepliesAreTakenAsTheyArrive)
{
    serial_tmo(4.0);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK) << i;
        ASSERT_STRNE(serial_getcmd(), "") << i;
        ASSERT_EQ(sererr, 0) << i;
    }
    EXPECT_LT(t.elapsed(), 4000) << "ten replies took longer than one read time-out";
    serial_tmo(0.25);
}

// What the port has sent is on its way, as on a wire: a flush of the output
// queue right after it takes nothing back. (Wine's COM port is a
// pseudo-terminal; a purge there lost some of the frames.)
TEST_F(WinLink, DeviceGetsEveryFrameThatAFlushFollows)
{
    const size_t before = frameLog().size();
    const std::string frame = "STAE8\r";
    const size_t frames = 1000;   // Wine lost about one in 200 of them
    for (size_t i = 0; i < frames; i++) {
        ASSERT_EQ(ComWrt(kCom1, frame.data(), int(frame.size())), int(frame.size())) << i;
        while (GetOutQLen(kCom1) > 0) {
        }
        ASSERT_EQ(FlushInQ(kCom1), 0) << i;   // the answers so far
        ASSERT_EQ(FlushOutQ(kCom1), 0) << i;
    }
    QElapsedTimer t;
    t.start();
    while (frameLog().size() < before + frames && t.elapsed() < 60000)
        QThread::msleep(20);
    EXPECT_EQ(frameLog().size(), before + frames);
    FlushInQ(kCom1);
}

// A silent device: each frame goes out three times, each time waiting a
// quarter second for the acknowledgement; then the reply read fails too.
TEST_F(WinLink, SilentDeviceGetsEveryFrameThreeTimes)
{
    const size_t before = frameLog().size();
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(serial_cmdout(0, "STA"), SERIAL_NAK);
    const qint64 ms = t.elapsed();
    EXPECT_EQ(sererr, 103);
    EXPECT_EQ(serial_silent(), 1);
    EXPECT_GE(ms, 3 * 240);
    EXPECT_LT(ms, 10000);
    const std::vector<std::string> frames = frameLog();
    ASSERT_EQ(frames.size(), before + 3);
    for (size_t i = before; i < frames.size(); i++)
        EXPECT_EQ(frames[i], "STAE8");
    EXPECT_STREQ(serial_getcmd(), "");
    EXPECT_EQ(sererr, RS232_ERR_TIMEOUT);
    EXPECT_EQ(serial_lost(), 0);
}

// The line goes away under the link (the simulator's end of it closes): the
// port is let go at once and every later transaction fails without waiting.
TEST_F(WinLink, LineGoneIsALostPort)
{
    ASSERT_EQ(serial_cmdout(0, "STA"), SERIAL_ACK);
    EXPECT_STRNE(serial_getcmd(), "");
    const QString ready = qEnvironmentVariable("ZK40_WIN_READY");
    ASSERT_FALSE(ready.isEmpty());
    {
        QFile f(ready);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QElapsedTimer t;
    t.start();
    while (serial_lost() == 0 && t.elapsed() < 60000) {
        if (serial_cmdout(0, "STA") == SERIAL_ACK)
            serial_getcmd();
    }
    ASSERT_EQ(serial_lost(), kCom1) << "the line went and the link did not notice";
    EXPECT_EQ(sererr, RS232_ERR_PORT_LOST);
    EXPECT_EQ(port, -1);
    t.restart();
    EXPECT_EQ(serial_cmdout(0, "STA"), SERIAL_NAK);
    EXPECT_STREQ(serial_getcmd(), "");
    EXPECT_LT(t.elapsed(), 200) << "a lost port is not waited on";
}

// Ports that do not open say why, and the link stays usable for the next.
TEST(WinPorts, PortsThatDoNotOpenSayWhy)
{
    zk40test::ensureUi();
    serial_set_settle_delay(0.05);
    // COM9 is mapped nowhere; COM17, above the sixteen of old, is opened as
    // any other (\\.\COM17) and missing the same way.
    for (int n : {9, 17}) {
        EXPECT_FALSE(serial_init(n)) << n;
        int number = 0;
        EXPECT_EQ(serial_open_failure(&number), RS232_ERR_NO_DEVICE) << n;
        EXPECT_EQ(number, n);
        EXPECT_EQ(sererr, 105);
    }
    // COM1 held by another open: busy, as when another program holds it.
    ASSERT_EQ(OpenCom(30, "COM1"), 0);
    EXPECT_FALSE(serial_init(kCom1));
    EXPECT_EQ(serial_open_failure(nullptr), RS232_ERR_BUSY);
    CloseCom(30);
    EXPECT_TRUE(serial_init(kCom1)) << "free again";
    serial_close();
    serial_set_settle_delay(1.0);
}

// The list shows the COM ports Windows reports, COMn as number n, and is read
// anew on every call.
TEST(WinPorts, ListShowsTheSystemsComPorts)
{
    zk40test::ensureUi();
    rs232_test_set_system_ports(nullptr, -1);   // the system's own list
    Rs232PortInfo ports[64];
    const int n = Rs232ListPorts(ports, 64);
    bool com1 = false;
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(Rs232PortNumberOf(ports[i].name), ports[i].number) << ports[i].name;
        if (std::strcmp(ports[i].name, "COM1") == 0)
            com1 = ports[i].number == 1;
    }
    EXPECT_TRUE(com1) << "COM1 is listed as number 1";
    char name[RS232_PATH_SIZE];
    ASSERT_EQ(Rs232PortName(17, name, sizeof name), 0);
    EXPECT_STREQ(name, "COM17");
    rs232_test_set_system_ports(nullptr, 0);
}

// Under Wine a port that comes while the tool runs is only in Wine's port key
// (Wine makes its COM names from it at its start): the list takes it from the
// key while the device it names exists, and opens it through that device.
TEST(WinPorts, WinesPortKeyAddsAPortWhileItsDeviceExists)
{
    using UnixName = char *(CDECL *)(const WCHAR *);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        GTEST_SKIP() << "not under Wine";
    zk40test::ensureUi();
    rs232_test_set_system_ports(nullptr, -1);
    const std::string dir = zk40test::makeTempDir("ports");
    const std::wstring device = std::wstring(dir.begin(), dir.end()) + L"\\ttyUSB7";
    char *unixPath = unixName(device.c_str());
    ASSERT_NE(unixPath, nullptr);
    const std::string devicePath = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);

    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Wine\\Ports", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const std::wstring value(devicePath.begin(), devicePath.end());
    ASSERT_EQ(RegSetValueExW(key, L"COM7", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                             DWORD((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    auto com7 = []() -> std::string {
        Rs232PortInfo ports[64];
        const int n = Rs232ListPorts(ports, 64);
        for (int i = 0; i < n; i++)
            if (ports[i].number == 7)
                return std::string(ports[i].name) + "|" + ports[i].description;
        return "";
    };
    EXPECT_EQ(com7(), "") << "named in the key, but its device is not there";
    HANDLE file = CreateFileW(device.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(com7(), "COM7|" + devicePath) << "the device came: listed, its device shown";
    char name[RS232_PATH_SIZE];
    ASSERT_EQ(Rs232PortName(7, name, sizeof name), 0);
    EXPECT_STRCASEEQ(name, (dir + "\\ttyUSB7").c_str()) << "opened through the device the key names";
    DeleteFileW(device.c_str());
    EXPECT_EQ(com7(), "") << "the device went: the port went";
    RegDeleteValueW(key, L"COM7");
    RegCloseKey(key);
    rs232_test_set_system_ports(nullptr, 0);
}

} // namespace
