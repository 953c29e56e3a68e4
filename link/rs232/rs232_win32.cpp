// RS-232 backend over the Win32 communications API: the primitives of
// rs232_backend.h. Every wait is a blocking ReadFile or WriteFile bounded by
// the port's COMMTIMEOUTS, never a polling loop. A call that fails in the
// system (not a time-out: that is a read or write that returns with fewer
// bytes) means the device is gone, as when a USB adapter is pulled out.
#include "link/rs232/rs232_backend.h"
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
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <map>
#include <string>

struct Rs232Line {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE claim = nullptr;     // the port's name held for this program (see claimPort)
    long baud = 9600;
    int bitsPerByte = 10;       // start, data, parity and stop bits
    COMMTIMEOUTS applied{};     // what the driver has now, to skip needless calls
    bool timeoutsKnown = false;
};

namespace {

constexpr double kWriteMargin = 0.1;   // seconds a write may take beyond its line time, at least

using Clock = std::chrono::steady_clock;

bool setTimeouts(Rs232Line &com, DWORD readInterval, DWORD readMultiplier, DWORD readConstant, DWORD writeConstant)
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

// A driver's queue length as the core takes it: a driver that reports more
// than an int holds reports the most an int holds, not a negative status.
int lengthOf(DWORD bytes)
{
    return bytes > DWORD(INT_MAX) ? INT_MAX : int(bytes);
}

// Takes what the driver holds, without waiting: the count, or negative.
int readNow(Rs232Line &com, char *buffer, DWORD size)
{
    DWORD got = 0;
    if (!setTimeouts(com, MAXDWORD, 0, 0, com.applied.WriteTotalTimeoutConstant)
        || !ReadFile(com.handle, buffer, size, &got, nullptr))
        return RS232_ERR_PORT_LOST;
    return int(got);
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

Rs232Line *rs232_line_create(int)
{
    return new Rs232Line;
}

void rs232_line_destroy(Rs232Line *line)
{
    rs232_line_close(line);
    delete line;
}

int rs232_line_open(Rs232Line *line, const char *path, const Rs232LineSettings &settings)
{
    Rs232Line &com = *line;
    const std::wstring device = devicePath(path);
    HANDLE h = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return openFailure(GetLastError());
    HANDLE claim = claimPort(device);
    if (!claim) {
        CloseHandle(h);
        return RS232_ERR_BUSY;
    }
    com.handle = h;
    com.claim = claim == INVALID_HANDLE_VALUE ? nullptr : claim;

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = GetCommState(h, &dcb);   // fails on anything that is no serial port
    if (ok) {
        static const BYTE kParity[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
        dcb.BaudRate = DWORD(settings.baudRate);
        dcb.ByteSize = BYTE(settings.dataBits);
        dcb.Parity = kParity[settings.parity];
        dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = settings.parity != 0;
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
        SetupComm(h, DWORD(std::max(settings.inputQueueSize, 1)), DWORD(std::max(settings.outputQueueSize, 1)));   // a hint only
        com.baud = settings.baudRate;
        com.bitsPerByte = 1 + settings.dataBits + (settings.parity != 0 ? 1 : 0) + (settings.stopBits == 2 ? 2 : 1);
        ok = setTimeouts(com, MAXDWORD, 0, 0, msOf(settings.timeout))
             && PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    }
    if (!ok) {
        rs232_line_close(line);
        return RS232_ERR_OPEN_FAILED;
    }
    return RS232_OK;
}

void rs232_line_close(Rs232Line *line)
{
    if (line->handle != INVALID_HANDLE_VALUE)
        CloseHandle(line->handle);
    line->handle = INVALID_HANDLE_VALUE;
    if (line->claim)
        CloseHandle(line->claim);
    line->claim = nullptr;
    line->timeoutsKnown = false;
}

bool rs232_line_is_open(const Rs232Line *line)
{
    return line->handle != INVALID_HANDLE_VALUE;
}

// A driver may complete a write only once its bytes are on the line: the
// write's time-out covers their line time, and the read time-out (at least
// 0.1 s) on top, so that no long frame is cut.
int rs232_line_write(Rs232Line *line, const char *bytes, int count, double timeout)
{
    Rs232Line &com = *line;
    const double lineTime = double(count) * com.bitsPerByte / double(com.baud);
    const COMMTIMEOUTS &t = com.applied;
    if (!setTimeouts(com, t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                     msOf(lineTime + std::max(timeout, kWriteMargin))))
        return RS232_ERR_PORT_LOST;
    DWORD written = 0;
    if (!WriteFile(com.handle, bytes, DWORD(count), &written, nullptr))
        return RS232_ERR_PORT_LOST;
    return int(written);
}

// Only the plainest time-out forms are used, which every driver keeps to:
// MAXDWORD interval with no total returns at once with what is there; no
// interval with a total waits for the bytes asked for or the total. The wait
// asks for one byte, so it ends as soon as one comes. (The documented
// MAXDWORD/MAXDWORD form, "return as soon as a byte is there", is not kept
// by every driver: Wine's waits out the whole total, a read time-out on
// every reply.)
int rs232_line_read(Rs232Line *line, char *buffer, int size, int waitMs)
{
    Rs232Line &com = *line;
    int got = readNow(com, buffer, DWORD(size));
    if (got != 0 || waitMs == 0)
        return got;
    const Clock::time_point started = Clock::now();
    DWORD one = 0;
    if (!setTimeouts(com, 0, 0, DWORD(waitMs), com.applied.WriteTotalTimeoutConstant)
        || !ReadFile(com.handle, buffer, 1, &one, nullptr))
        return RS232_ERR_PORT_LOST;
    if (one == 0) {
        // A read that comes back empty long before its time-out: the line has
        // gone (a pseudo-terminal whose far end closed reads as at its end),
        // or the driver said nothing is wrong: then do not spin.
        if (Clock::now() - started < std::chrono::milliseconds(waitMs / 2)) {
            if (rs232_line_lost(line))
                return RS232_ERR_PORT_LOST;
            Sleep(1);
        }
        return 0;
    }
    // The rest of what came with it.
    if (size > 1) {
        got = readNow(com, buffer + 1, DWORD(size - 1));
        if (got < 0)
            return got;
        return 1 + got;
    }
    return 1;
}

int rs232_line_input_queue(Rs232Line *line)
{
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(line->handle, &errors, &stat))
        return RS232_ERR_PORT_LOST;
    return lengthOf(stat.cbInQue);
}

int rs232_line_output_queue(Rs232Line *line)
{
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(line->handle, &errors, &stat))
        return RS232_ERR_PORT_LOST;
    return lengthOf(stat.cbOutQue);
}

// When the driver still has bytes to send, waits about the time they take on
// the line (bounded by the time-out) before it asks again, so a caller that
// loops until 0 never spins.
int rs232_line_drain(Rs232Line *line, double timeout)
{
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(line->handle, &errors, &stat))
        return RS232_ERR_PORT_LOST;
    if (stat.cbOutQue > 0) {
        double seconds = std::min(timeout, double(stat.cbOutQue) * 10.0 / double(line->baud));
        Sleep(std::max<DWORD>(msOf(seconds), 1));
        if (!ClearCommError(line->handle, &errors, &stat))
            return RS232_ERR_PORT_LOST;
    }
    return lengthOf(stat.cbOutQue);
}

int rs232_line_purge(Rs232Line *line, bool input)
{
    const DWORD what = input ? PURGE_RXCLEAR | PURGE_RXABORT : PURGE_TXCLEAR | PURGE_TXABORT;
    return PurgeComm(line->handle, what) ? RS232_OK : RS232_ERR_PORT_LOST;
}

bool rs232_line_lost(Rs232Line *line)
{
    if (line->handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD errors = 0, modem = 0;
    COMSTAT stat{};
    return !ClearCommError(line->handle, &errors, &stat) || !GetCommModemStatus(line->handle, &modem);
}

// Windows has no low-latency request: an adapter's latency timer is set in
// the port's advanced driver settings.
int rs232_line_low_latency(Rs232Line *, const char *)
{
    return RS232_LOW_LATENCY_NOT_ASKED;
}

int rs232_latency_timer(const char *)
{
    return -1;
}
