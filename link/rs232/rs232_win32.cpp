// RS-232 services over the Win32 communications API. One handle per port
// number, used from the one user-interface thread; every wait is a blocking
// ReadFile or WriteFile bounded by the port's COMMTIMEOUTS, never a polling
// loop. Bytes that a read brings in beyond what the caller takes are kept in a
// small buffer of the port, which the queries and flushes below include.
#include "link/rs232/rs232.h"
#include "link/rs232/rs232_p.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <initguid.h>   // defines the class GUID below in this file
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <map>
#include <string>

namespace {

constexpr double kDefaultTimeout = 10.0;   // seconds, until SetComTime
constexpr DWORD kChunk = 512;              // bytes taken from the driver per read
constexpr double kWriteMargin = 0.1;       // seconds a write may take beyond its line time, at least

using Clock = std::chrono::steady_clock;

struct ComPort {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE claim = nullptr;     // the port's name held for this program (see claimPort)
    double timeout = kDefaultTimeout;
    long baud = 9600;
    int bitsPerByte = 10;       // start, data, parity and stop bits
    bool lost = false;          // failed under the program since it was opened
    COMMTIMEOUTS applied{};     // what the driver has now, to skip needless calls
    bool timeoutsKnown = false;
    char pending[kChunk];       // read from the driver, not yet taken
    DWORD head = 0, tail = 0;
    DWORD buffered() const { return tail - head; }
};

std::map<int, ComPort> comPorts;   // by port number, created on first open
ComPort *openPort(int port)
{
    if (!rs232_valid_port(port))
        return nullptr;
    auto it = comPorts.find(port);
    return it != comPorts.end() && it->second.handle != INVALID_HANDLE_VALUE ? &it->second : nullptr;
}

int notOpen(int port)
{
    return rs232_set_status(rs232_valid_port(port) && comPorts[port].lost ? RS232_ERR_PORT_LOST : RS232_ERR_NOT_OPEN);
}

void closeHandle(ComPort &com)
{
    if (com.handle != INVALID_HANDLE_VALUE)
        CloseHandle(com.handle);
    com.handle = INVALID_HANDLE_VALUE;
    if (com.claim)
        CloseHandle(com.claim);
    com.claim = nullptr;
    com.head = com.tail = 0;
    com.timeoutsKnown = false;
}

// A call on the port failed in the system (not a time-out: that is a read or
// write that returns with fewer bytes): the device is gone, as when a USB
// adapter is pulled out. The port is closed at once and reports
// RS232_ERR_PORT_LOST until it is opened again.
int portFailed(ComPort &com)
{
    com.lost = true;
    closeHandle(com);
    return rs232_set_status(RS232_ERR_PORT_LOST);
}

bool setTimeouts(ComPort &com, DWORD readInterval, DWORD readMultiplier, DWORD readConstant, DWORD writeConstant)
{
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = readInterval;
    t.ReadTotalTimeoutMultiplier = readMultiplier;
    t.ReadTotalTimeoutConstant = readConstant;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = writeConstant;
    if (com.timeoutsKnown && std::memcmp(&t, &com.applied, sizeof t) == 0)
        return true;
    if (!SetCommTimeouts(com.handle, &t))
        return false;
    com.applied = t;
    com.timeoutsKnown = true;
    return true;
}

DWORD msOf(double seconds)
{
    double ms = seconds * 1000.0 + 0.5;
    return ms >= double(MAXDWORD - 1) ? MAXDWORD - 1 : DWORD(ms);
}

DWORD remainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left >= MAXDWORD - 1 ? MAXDWORD - 1 : DWORD(left);
}

Clock::time_point deadlineOf(const ComPort &com)
{
    return Clock::now() + std::chrono::milliseconds(msOf(com.timeout));
}

// Takes what the driver holds into the port's buffer, waiting up to waitMs for
// a first byte when there is none. RS232_OK (maybe with nothing read), or
// RS232_ERR_PORT_LOST.
//
// Only the plainest time-out forms are used, which every driver keeps to:
// MAXDWORD interval with no total returns at once with what is there; no
// interval with a total waits for the bytes asked for or the total. The wait
// asks for one byte, so it ends as soon as one comes. (The documented
// MAXDWORD/MAXDWORD form, "return as soon as a byte is there", is not kept
// by every driver: Wine's waits out the whole total, a read time-out on
// every reply.)
int fill(ComPort &com, DWORD waitMs)
{
    if (com.head == com.tail)
        com.head = com.tail = 0;
    DWORD room = kChunk - com.tail;
    if (room == 0)
        return RS232_OK;
    const DWORD write = com.applied.WriteTotalTimeoutConstant;
    DWORD got = 0;
    if (!setTimeouts(com, MAXDWORD, 0, 0, write) || !ReadFile(com.handle, com.pending + com.tail, room, &got, nullptr))
        return portFailed(com);
    com.tail += got;
    if (got > 0 || waitMs == 0)
        return RS232_OK;
    if (!setTimeouts(com, 0, 0, waitMs, write) || !ReadFile(com.handle, com.pending + com.tail, 1, &got, nullptr))
        return portFailed(com);
    com.tail += got;
    if (got == 0)
        return RS232_OK;
    // The rest of what came with it.
    room = kChunk - com.tail;
    if (room > 0) {
        if (!setTimeouts(com, MAXDWORD, 0, 0, write) || !ReadFile(com.handle, com.pending + com.tail, room, &got, nullptr))
            return portFailed(com);
        com.tail += got;
    }
    return RS232_OK;
}

// Until a byte is buffered or the deadline passes.
int waitForByte(ComPort &com, Clock::time_point deadline)
{
    while (com.buffered() == 0) {
        DWORD ms = remainingMs(deadline);
        Clock::time_point started = Clock::now();
        int status = fill(com, ms);
        if (status != RS232_OK)
            return status;
        if (com.buffered() > 0)
            break;
        if (ms == 0)
            return RS232_ERR_TIMEOUT;
        // A read that comes back empty long before its time-out: the line has
        // gone (a pseudo-terminal whose far end closed reads as at its end).
        if (Clock::now() - started < std::chrono::milliseconds(ms / 2)) {
            DWORD errors = 0;
            COMSTAT stat{};
            DWORD modem = 0;
            if (!ClearCommError(com.handle, &errors, &stat) || !GetCommModemStatus(com.handle, &modem))
                return portFailed(com);
            Sleep(1);   // the driver said nothing is wrong: do not spin
        }
    }
    return RS232_OK;
}

std::wstring widen(const char *utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring w(n > 0 ? size_t(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
    w.resize(std::wcslen(w.c_str()));
    return w;
}

std::string narrow(const wchar_t *wide)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? size_t(n) : 1, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, s.data(), n, nullptr, nullptr);
    s.resize(std::strlen(s.c_str()));
    return s;
}

// "COM3" and the like are opened as \\.\COM3, which also reaches COM10 and
// above; a path that already names the device space is kept.
std::wstring devicePath(const char *name)
{
    std::wstring w = widen(name);
    if (w.rfind(L"\\\\", 0) == 0)
        return w;
    return L"\\\\.\\" + w;
}

// Windows opens a COM port for one program at a time, but not every driver
// keeps to it (Wine's does not, nor do some virtual ports). A named object per
// port, machine-wide where the system allows it, keeps two of this tool's
// programs off one port wherever they run: the first to open the port holds
// it until it closes the port. Null when another holds it already.
HANDLE claimPort(const std::wstring &path)
{
    std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    for (wchar_t &c : name)
        c = wchar_t(towupper(c));
    for (const wchar_t *scope : {L"Global\\", L"Local\\"}) {
        HANDLE h = CreateMutexW(nullptr, FALSE, (std::wstring(scope) + L"ZK40 Service port " + name).c_str());
        if (!h)
            continue;   // no machine-wide objects for this user: the session's
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(h);
            return nullptr;
        }
        return h;
    }
    return INVALID_HANDLE_VALUE;   // no named object at all: the system's own exclusion only
}

int openFailure(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
    case ERROR_DEV_NOT_EXIST:
        return RS232_ERR_NO_DEVICE;
    case ERROR_ACCESS_DENIED:        // a COM port is opened by one program at a time
    case ERROR_SHARING_VIOLATION:
        return RS232_ERR_BUSY;
    default:
        return RS232_ERR_OPEN_FAILED;
    }
}

void copyField(char *field, size_t size, const std::string &text)
{
    rs232_copy_field(field, size, text.data(), text.size());
}

// The adapters' friendly names by port name, from the device manager's Ports
// class: "USB Serial Port" for COM7 (the " (COM7)" that Windows appends is
// dropped, the list shows the name anyway).
std::map<std::string, std::string> friendlyNames()
{
    std::map<std::string, std::string> names;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); i++) {
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t port[64] = L"";
        DWORD size = sizeof port - sizeof(wchar_t), type = 0;
        LONG got = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(port), &size);
        RegCloseKey(key);
        if (got != ERROR_SUCCESS || type != REG_SZ)
            continue;
        wchar_t friendly[256] = L"";
        if (!SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<BYTE *>(friendly), sizeof friendly - sizeof(wchar_t), nullptr)
            && !SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_DEVICEDESC, nullptr,
                                                  reinterpret_cast<BYTE *>(friendly), sizeof friendly - sizeof(wchar_t), nullptr))
            continue;
        std::string name = narrow(port), text = narrow(friendly);
        const std::string suffix = " (" + name + ")";
        if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
            text.resize(text.size() - suffix.size());
        names[name] = text;
    }
    SetupDiDestroyDeviceInfoList(set);
    return names;
}

// Under Wine a COM port is a value of HKLM\Software\Wine\Ports ("COM5" naming
// a device such as /dev/ttyUSB0 or a pseudo-terminal). Wine makes its own COM
// names (and the SERIALCOMM entries) from that key only when it starts, so a
// port that comes or goes while the tool runs is seen in the key alone: it is
// listed while the device it names exists, and opened through that device.
// Outside Wine there is no such key and nothing changes.
struct WinePort {
    std::string name;       // "COM5"
    std::string device;     // as the key names it: "/dev/ttyUSB0"
    std::wstring dosPath;   // the device as Windows reaches it: "Z:\dev\ttyUSB0"; empty when gone
};

std::vector<WinePort> winePorts()
{
    std::vector<WinePort> ports;
    using DosName = WCHAR *(CDECL *)(const char *);
    const auto dosName = reinterpret_cast<DosName>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    HKEY key;
    if (!dosName || RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Wine\\Ports", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; i++) {
        wchar_t value[64], data[RS232_PATH_SIZE];
        DWORD valueSize = 64, dataSize = sizeof data - sizeof(wchar_t), type = 0;
        LONG got = RegEnumValueW(key, i, value, &valueSize, nullptr, &type, reinterpret_cast<BYTE *>(data), &dataSize);
        if (got == ERROR_NO_MORE_ITEMS)
            break;
        if (got != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataSize / sizeof(wchar_t)] = L'\0';
        WinePort p;
        p.name = narrow(value);
        for (char &c : p.name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        p.device = narrow(data);
        if (p.name.rfind("COM", 0) != 0 || p.device.empty())
            continue;
        if (WCHAR *dos = dosName(p.device.c_str())) {
            // Listing opens nothing: the device is looked up, not opened.
            WIN32_FIND_DATAW found;
            HANDLE h = FindFirstFileW(dos, &found);
            if (h != INVALID_HANDLE_VALUE) {
                FindClose(h);
                p.dosPath = dos;
            }
            HeapFree(GetProcessHeap(), 0, dos);
        }
        ports.push_back(p);
    }
    RegCloseKey(key);
    return ports;
}

} // namespace

// The COM ports Windows has now: the values of HARDWARE\DEVICEMAP\SERIALCOMM
// (every serial driver enters its ports there), with the friendly names of the
// device manager where it has them; under Wine, its port key as well.
static std::vector<Rs232PortInfo> serialcommPorts();

std::vector<Rs232PortInfo> rs232_system_ports()
{
    std::vector<Rs232PortInfo> ports = serialcommPorts();
    for (const WinePort &w : winePorts()) {
        std::erase_if(ports, [&](const Rs232PortInfo &p) { return w.name == p.name; });
        if (w.dosPath.empty())
            continue;   // the device has gone (an adapter pulled out)
        Rs232PortInfo p{};
        copyField(p.name, sizeof p.name, w.name);
        copyField(p.path, sizeof p.path, narrow(w.dosPath.c_str()));
        copyField(p.description, sizeof p.description, w.device);
        ports.push_back(p);
    }
    return ports;
}

static std::vector<Rs232PortInfo> serialcommPorts()
{
    std::vector<Rs232PortInfo> ports;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    const std::map<std::string, std::string> friendly = friendlyNames();
    for (DWORD i = 0;; i++) {
        wchar_t value[256], data[64];
        DWORD valueSize = 256, dataSize = sizeof data - sizeof(wchar_t), type = 0;
        LONG got = RegEnumValueW(key, i, value, &valueSize, nullptr, &type, reinterpret_cast<BYTE *>(data), &dataSize);
        if (got == ERROR_NO_MORE_ITEMS)
            break;
        if (got != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataSize / sizeof(wchar_t)] = L'\0';
        Rs232PortInfo p{};
        const std::string name = narrow(data);
        copyField(p.name, sizeof p.name, name);
        copyField(p.path, sizeof p.path, name);
        auto f = friendly.find(name);
        if (f != friendly.end())
            copyField(p.description, sizeof p.description, f->second);
        if (std::none_of(ports.begin(), ports.end(), [&](const Rs232PortInfo &q) { return name == q.name; }))
            ports.push_back(p);
    }
    RegCloseKey(key);
    return ports;
}

int OpenComConfig(int port, const char *deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize)
{
    if (!rs232_valid_port(port)
        || !rs232_valid_settings(baudRate, parity, dataBits, stopBits, inputQueueSize, outputQueueSize))
        return rs232_set_status(RS232_ERR_BAD_ARGUMENT);

    char name[RS232_PATH_SIZE];
    if (deviceName && *deviceName)
        std::snprintf(name, sizeof name, "%s", deviceName);
    else if (Rs232PortName(port, name, sizeof name) < 0)
        return rs232_set_status(RS232_ERR_NO_DEVICE);

    ComPort &com = comPorts[port];
    closeHandle(com);
    com.lost = false;

    const std::wstring path = devicePath(name);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return rs232_set_status(openFailure(GetLastError()));
    // Claimed by its COM name when it has one: under Wine a port may be
    // opened through the device its key names (see winePorts).
    char shortName[RS232_NAME_SIZE] = "";
    const bool byNumber = !(deviceName && *deviceName) && Rs232PortShortName(port, shortName, sizeof shortName) == RS232_OK
                          && std::strncmp(shortName, "COM", 3) == 0;
    HANDLE claim = claimPort(byNumber ? devicePath(shortName) : path);
    if (!claim) {
        CloseHandle(h);
        return rs232_set_status(RS232_ERR_BUSY);
    }
    com.handle = h;
    com.claim = claim == INVALID_HANDLE_VALUE ? nullptr : claim;

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = GetCommState(h, &dcb);   // fails on anything that is no serial port
    if (ok) {
        static const BYTE kParity[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
        dcb.BaudRate = DWORD(baudRate);
        dcb.ByteSize = BYTE(dataBits);
        dcb.Parity = kParity[parity];
        dcb.StopBits = stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = parity != 0;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fAbortOnError = FALSE;
        ok = SetCommState(h, &dcb);
    }
    if (ok) {
        SetupComm(h, DWORD(std::max(inputQueueSize, 1)), DWORD(std::max(outputQueueSize, 1)));   // a hint only
        com.timeout = kDefaultTimeout;
        com.baud = baudRate;
        com.bitsPerByte = 1 + dataBits + (parity != 0 ? 1 : 0) + (stopBits == 2 ? 2 : 1);
        ok = setTimeouts(com, MAXDWORD, 0, 0, msOf(com.timeout))
             && PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    }
    if (!ok) {
        closeHandle(com);
        return rs232_set_status(RS232_ERR_OPEN_FAILED);
    }
    return rs232_set_status(RS232_OK);
}

int OpenCom(int port, const char *deviceName)
{
    return OpenComConfig(port, deviceName, 9600, RS232_PARITY_NONE, 8, 1, 512, 512);
}

int CloseCom(int port)
{
    if (ComPort *com = openPort(port))
        closeHandle(*com);
    return rs232_set_status(RS232_OK);
}

int SetComTime(int port, double timeoutSeconds)
{
    if (!(timeoutSeconds >= 0.0 && timeoutSeconds <= 1.0e6))
        return rs232_set_status(RS232_ERR_BAD_ARGUMENT);
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    com->timeout = timeoutSeconds;
    return rs232_set_status(RS232_OK);
}

int ComWrt(int port, const char *bytes, int count)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    if (!bytes || count < 0)
        return rs232_set_status(RS232_ERR_BAD_ARGUMENT);
    // A driver may complete a write only once its bytes are on the line: the
    // write's time-out covers their line time, and the read time-out (at least
    // 0.1 s) on top, so that no long frame is cut.
    const double lineTime = double(count) * com->bitsPerByte / double(com->baud);
    const COMMTIMEOUTS &t = com->applied;
    if (!setTimeouts(*com, t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                     msOf(lineTime + std::max(com->timeout, kWriteMargin))))
        return portFailed(*com);
    DWORD written = 0;
    if (!WriteFile(com->handle, bytes, DWORD(count), &written, nullptr))
        return portFailed(*com);
    if (written != DWORD(count))
        return rs232_set_status(RS232_ERR_WRITE);   // the write time-out passed
    rs232_set_status(RS232_OK);
    return count;
}

// Bytes the driver still has to send. When there are some, waits about the
// time they take on the line (bounded by the time-out) before it asks again,
// so a caller that loops until 0 never spins.
static int fakeOutputQueue = -1;

void rs232_test_set_output_queue(int length)
{
    fakeOutputQueue = length;
}

int GetOutQLen(int port)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(com->handle, &errors, &stat))
        return portFailed(*com);
    if (stat.cbOutQue > 0) {
        double seconds = std::min(com->timeout, double(stat.cbOutQue) * 10.0 / double(com->baud));
        Sleep(std::max<DWORD>(msOf(seconds), 1));
        if (!ClearCommError(com->handle, &errors, &stat))
            return portFailed(*com);
    }
    rs232_set_status(RS232_OK);
    return fakeOutputQueue >= 0 ? fakeOutputQueue : int(stat.cbOutQue);
}

int GetInQLen(int port)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(com->handle, &errors, &stat))
        return portFailed(*com);
    rs232_set_status(RS232_OK);
    return int(com->buffered() + stat.cbInQue);
}

int ComRdByte(int port)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    int status = waitForByte(*com, deadlineOf(*com));
    if (status != RS232_OK)
        return rs232_set_status(status);
    rs232_set_status(RS232_OK);
    return int(static_cast<unsigned char>(com->pending[com->head++]));
}

int ComRdTerm(int port, char *buffer, int maxCount, int terminator)
{
    ComPort *com = openPort(port);
    if (!com) {
        notOpen(port);
        return 0;
    }
    if (!buffer || maxCount < 0) {
        rs232_set_status(RS232_ERR_BAD_ARGUMENT);
        return 0;
    }
    Clock::time_point deadline = deadlineOf(*com);
    int count = 0;
    while (count < maxCount) {
        int status = waitForByte(*com, deadline);
        if (status != RS232_OK) {
            rs232_set_status(status);
            return count;
        }
        char byte = com->pending[com->head++];
        if (static_cast<unsigned char>(byte) == terminator)
            break;
        buffer[count++] = byte;
    }
    rs232_set_status(RS232_OK);
    return count;
}

int FlushInQ(int port)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    com->head = com->tail = 0;
    if (!PurgeComm(com->handle, PURGE_RXCLEAR | PURGE_RXABORT))
        return portFailed(*com);
    return rs232_set_status(RS232_OK);
}

// Discards what the driver still has to send. A driver that reports an empty
// output queue is left alone: a virtual port over a pseudo-terminal (Wine's
// COM ports, the simulator) always reports 0, and a purge there takes back a
// frame that the other end has not read yet, as the Linux backend explains.
int FlushOutQ(int port)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(com->handle, &errors, &stat))
        return portFailed(*com);
    if (stat.cbOutQue > 0 && !PurgeComm(com->handle, PURGE_TXCLEAR | PURGE_TXABORT))
        return portFailed(*com);
    return rs232_set_status(RS232_OK);
}

// Windows has no low-latency request: an adapter's latency timer is set in
// the port's advanced driver settings.
int ComLowLatency(int)
{
    return RS232_LOW_LATENCY_NOT_ASKED;
}

int Rs232LatencyTimer(const char *)
{
    return -1;
}

int ComPortLost(int port)
{
    return rs232_valid_port(port) && comPorts[port].lost ? 1 : 0;
}
