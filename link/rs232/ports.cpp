// The serial ports the system has, and the numbers they go by. Listing opens
// nothing: the system's list comes from the backend (QSerialPortInfo, that is
// udev or sysfs, on Linux; the registry on Windows).
#include "link/rs232/rs232.h"
#include "link/rs232/rs232_backend.h"
#include "link/rs232/rs232_p.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Ports whose names fit no family are numbered from here upward in name order, as long as the
// numbers stay within RS232_MAX_PORT.
constexpr int kFirstOtherNumber = 1001;

// Families of device names whose own number k gives the port number first + k.
// COM<n> (Windows) is n itself.
const struct {
    const char *prefix;
    // The number of the family's device 0: ttyUSB3 is 101 + 3 = 104. COM's 0 marks the family
    // whose device number is the port number itself.
    int first;
} kFamilies[] = {
    {"COM", 0}, {"ttyS", 1}, {"ttyUSB", 101}, {"ttyACM", 201}, {"ttyAMA", 301}, {"rfcomm", 401},
};

std::vector<Rs232PortInfo> g_latest;      // the latest list, for Rs232PortName
std::map<int, Rs232PortInfo> g_known;     // every port listed so far: a port gone
                                          // since is still named in messages
bool g_fakeSystem = false;
// Returned instead of the backend's list while g_fakeSystem is set by rs232_test_set_system_ports.
std::vector<Rs232PortInfo> g_fakeSystemPorts;

// Goes through UTF-8 and rs232_copy_field, so a cut text never ends in part of a character.
void copyField(char *field, size_t size, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    rs232_copy_field(field, size, bytes.constData(), size_t(bytes.size()));
}

// The status of the latest call that went through rs232_set_status, read back by GetRs232Err.
int lastStatus = RS232_OK;

std::vector<Rs232PortInfo> systemPorts()
{
    if (g_fakeSystem)
        return g_fakeSystemPorts;
    return rs232_system_ports();
}

// The ZK40_COMn variables (set and not empty). Such a number is the mapped
// path's alone; the path is listed while it exists.
std::vector<Rs232PortInfo> mappedPorts()
{
    std::vector<Rs232PortInfo> ports;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys()) {
        if (!key.startsWith(QLatin1String("ZK40_COM")))
            continue;
        bool ok = false;
        const QString digits = key.mid(8);
        const int n = digits.toInt(&ok);
        const QString path = env.value(key);
        // Names with a leading zero are skipped, so ZK40_COM01 cannot claim port 1 beside
        // ZK40_COM1. Names without a number, numbers out of range and empty values are skipped
        // too.
        if (!ok || n < 1 || n > RS232_MAX_PORT || digits.startsWith('0') || path.isEmpty())
            continue;
        Rs232PortInfo p{};
        p.number = n;
        std::snprintf(p.name, sizeof p.name, "COM%d", n);
        copyField(p.path, sizeof p.path, path);
        copyField(p.description, sizeof p.description, path);   // shown in the list
        ports.push_back(p);
    }
    return ports;
}

// Used with stable sorts, so ports with equal numbers keep their order.
bool byNumber(const Rs232PortInfo &a, const Rs232PortInfo &b)
{
    return a.number < b.number;
}

// Port number as listed last, or as listed before when it has gone since.
const Rs232PortInfo *listed(int number)
{
    // The latest list is searched before g_known, so a port listed now wins over an older entry.
    // The pointer points into these lists, so a later listing can change or replace what it shows.
    for (const Rs232PortInfo &p : g_latest)
        if (p.number == number)
            return &p;
    auto it = g_known.find(number);
    return it == g_known.end() ? nullptr : &it->second;
}

} // namespace

int Rs232PortNumberOf(const char *name)
{
    if (!name)
        return 0;
    for (const auto &family : kFamilies) {
        size_t len = std::strlen(family.prefix);
        if (std::strncmp(name, family.prefix, len) != 0)
            continue;
        const char *digits = name + len;
        size_t count = std::strspn(digits, "0123456789");
        // Rejects an empty number, trailing text and leading zeros: "ttyUSB" gives 0, "ttyUSB1a"
        // gives 0, "ttyUSB01" gives 0, but "ttyUSB0" gives 101.
        if (count == 0 || digits[count] != '\0' || (count > 1 && digits[0] == '0'))
            return 0;
        long k = std::strtol(digits, nullptr, 10);
        if (family.first == 0)   // COMn is n
            return k >= 1 && k <= RS232_MAX_PORT ? int(k) : 0;
        // Capping k at 99 keeps the families from overlapping: ttyS99 is 100 and ttyUSB0 is 101.
        return k <= 99 ? family.first + int(k) : 0;
    }
    return 0;
}

int Rs232NumberPorts(Rs232PortInfo *ports, int count)
{
    std::vector<Rs232PortInfo *> others;
    for (int i = 0; i < count; i++) {
        ports[i].number = Rs232PortNumberOf(ports[i].name);
        if (ports[i].number == 0)
            others.push_back(&ports[i]);
    }
    // Sorting by name makes the numbers from 1001 on independent of the order the backend lists
    // ports in.
    std::sort(others.begin(), others.end(),
              [](const Rs232PortInfo *a, const Rs232PortInfo *b) { return std::strcmp(a->name, b->name) < 0; });
    int next = kFirstOtherNumber;
    for (Rs232PortInfo *p : others)
        p->number = next <= RS232_MAX_PORT ? next++ : 0;
    // Ports numbered 0 sort first. The count returned includes them.
    std::stable_sort(ports, ports + count, byNumber);
    return count;
}

int Rs232ListPorts(Rs232PortInfo *out, int max)
{
    std::vector<Rs232PortInfo> ports = systemPorts();
    Rs232NumberPorts(ports.data(), int(ports.size()));
    const std::vector<Rs232PortInfo> mapped = mappedPorts();
    // A mapping takes its number over from the system's port.
    std::erase_if(ports, [&](const Rs232PortInfo &p) {
        // A mapped number removes the system's port even when the mapped path does not exist.
        return p.number == 0
            || std::any_of(mapped.begin(), mapped.end(), [&](const Rs232PortInfo &m) { return m.number == p.number; });
    });
    // A mapping is listed only while its path exists, but it keeps its number from the system's
    // port either way.
    for (const Rs232PortInfo &m : mapped)
        if (QFileInfo::exists(QString::fromUtf8(m.path)))
            ports.push_back(m);
    std::stable_sort(ports.begin(), ports.end(), byNumber);
    // g_latest and g_known take the whole list even when out holds fewer.
    g_latest = ports;
    for (const Rs232PortInfo &p : ports)
        g_known[p.number] = p;
    // A negative max copies nothing.
    int n = std::min<int>(int(ports.size()), std::max(max, 0));
    std::copy_n(ports.begin(), n, out);
    return n;
}

// port is read without a check, so it must not be null. The label is the name, then an en dash and
// the description when there is one.
void Rs232PortLabel(const Rs232PortInfo *port, char *buf, int size)
{
    if (!buf || size < 1)
        return;
    QString label = QString::fromUtf8(port->name);
    if (port->description[0])
        label += QStringLiteral(" \u2013 ") + QString::fromUtf8(port->description);
    copyField(buf, size, label);
}

// The lookup order is the environment mapping, then the listed path, then a name built from the
// number. On Windows that name is COMn; elsewhere it is the family's device, so port 104 gives
// /dev/ttyUSB3. Numbers from 1001 on fit no family and give RS232_ERR_NO_DEVICE with buf left
// empty.
int Rs232PortName(int port, char *buf, int size)
{
    if (!buf || size < 1)
        return RS232_ERR_BAD_ARGUMENT;
    buf[0] = '\0';
    if (port < 1 || port > RS232_MAX_PORT)
        return RS232_ERR_BAD_ARGUMENT;
    char variable[32];
    std::snprintf(variable, sizeof variable, "ZK40_COM%d", port);
    const char *mapped = std::getenv(variable);
    if (mapped && *mapped) {
        copyField(buf, size, QString::fromUtf8(mapped));
        return RS232_OK;
    }
    if (const Rs232PortInfo *p = listed(port)) {
        copyField(buf, size, QString::fromUtf8(p->path));
        return RS232_OK;
    }
#ifdef Q_OS_WIN
    std::snprintf(buf, size_t(size), "COM%d", port);
    return RS232_OK;
#else
    // The COM family has first 0 and is skipped here, so ports 1 to 100 go to ttyS.
    for (const auto &family : kFamilies)
        if (family.first > 0 && port >= family.first && port <= family.first + 99) {
            std::snprintf(buf, size_t(size), "/dev/%s%d", family.prefix, port - family.first);
            return RS232_OK;
        }
    return RS232_ERR_NO_DEVICE;
#endif
}

int Rs232PortShortName(int port, char *buf, int size)
{
    if (!buf || size < 1)
        return RS232_ERR_BAD_ARGUMENT;
    char variable[32], path[RS232_PATH_SIZE];
    std::snprintf(variable, sizeof variable, "ZK40_COM%d", port);
    const char *mapped = std::getenv(variable);
    const Rs232PortInfo *p = listed(port);
    // A mapped port skips its listed name and ends as COMn below.
    if (p && !(mapped && *mapped)) {
        copyField(buf, size, QString::fromUtf8(p->name));
        return RS232_OK;
    }
#ifndef Q_OS_WIN
    // A device of a family goes by its device name.
    if (!(mapped && *mapped) && Rs232PortName(port, path, sizeof path) == RS232_OK) {
        // Here the path can only be a family's /dev form, since a listed port has returned above
        // and a mapped one is excluded, so strrchr finds a slash.
        copyField(buf, size, QString::fromUtf8(std::strrchr(path, '/') + 1));
        return RS232_OK;
    }
#endif
    (void)path;
    std::snprintf(buf, size_t(size), "COM%d", port);
    return RS232_OK;
}

// Whether a device path only repeats the port's name ("COM1" and "COM1" or
// "\\.\COM1" on Windows).
static bool pathRepeatsName(const char *name, const char *path)
{
    // Skips the Windows device prefix before comparing.
    if (std::strncmp(path, "\\\\.\\", 4) == 0)
        path += 4;
    for (; *name && *path; name++, path++)
        if (std::toupper((unsigned char)*name) != std::toupper((unsigned char)*path))
            return false;
    // True only when both end together: "COM1" and "com1" match, "COM1" and "COM10" do not.
    return *name == *path;
}

int Rs232PortWithDevice(int port, char *buf, int size)
{
    if (!buf || size < 1)
        return RS232_ERR_BAD_ARGUMENT;
    buf[0] = '\0';
    char name[RS232_NAME_SIZE] = "", path[RS232_PATH_SIZE] = "";
    const int named = Rs232PortShortName(port, name, sizeof name);
    if (named < 0)
        return named;
    // Without a distinct path only the name is shown. Otherwise a mapped port 5 reads, for
    // example, "COM5 (/dev/pts/3)".
    if (Rs232PortName(port, path, sizeof path) < 0 || !path[0] || pathRepeatsName(name, path))
        std::snprintf(buf, size_t(size), "%s", name);
    else
        std::snprintf(buf, size_t(size), "%s (%s)", name, path);
    return RS232_OK;
}

void rs232_test_set_system_ports(const Rs232PortInfo *ports, int count)
{
    // A negative count turns the fake list off. A count of 0 fakes a system without ports.
    g_fakeSystem = count >= 0;
    g_fakeSystemPorts.assign(ports, ports + std::max(count, 0));
}

// ---- shared by both backends -------------------------------------------------------

int rs232_set_status(int status)
{
    // Returns status so callers can record and return it in one step.
    lastStatus = status;
    return status;
}

int GetRs232Err(void)
{
    return lastStatus;
}

bool rs232_valid_port(int port)
{
    return port >= 1 && port <= RS232_MAX_PORT;
}

bool rs232_valid_settings(long baudRate, int parity, int dataBits, int stopBits, int inQ, int outQ)
{
    return baudRate > 0 && baudRate <= 4000000 && parity >= 0 && parity <= 4 && dataBits >= 5
        && dataBits <= 8 && (stopBits == 1 || stopBits == 2) && inQ >= 0 && outQ >= 0;
}

void rs232_copy_field(char *field, size_t size, const char *text, size_t length)
{
    // A size of 0 writes nothing, not even a terminator.
    if (size == 0)
        return;
    size_t n = std::min(length, size - 1);
    // Only when text is cut, backs up over UTF-8 continuation bytes: "é" (C3 A9) into size 2 gives
    // n = 1, and text[1] is a continuation byte, so n becomes 0 and the field is empty.
    while (n > 0 && n < length && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(field, text, n);
    field[n] = '\0';
}
