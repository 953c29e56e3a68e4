// The device's behaviour: the command table, access rules, the laser-diode
// source, three TEC channels under PID control and the event log.
#include "sim/device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace zk40sim {

namespace {

// advance cuts model time into steps of at most this length, and stepChannel never lets a
// controller sample time be shorter.
constexpr double kModelStep = 0.05;    // seconds per integration step
// statusWord sets a channel's settled bit when the channel's temperature is within this distance
// of its target W.
constexpr double kSettledBand = 0.5;   // K around the setpoint that count as "in regulation"
// An output of 100 % heats with 30 W. With the thermal resistance below, the steady rise above
// ambient is 0.3 × 2 = 0.6 K per percent, so holding 30 °C at 25 °C ambient takes about 8.3 %.
constexpr double kTecWattsPerPercent = 0.3;
constexpr double kThermalResistance = 2.0;  // K/W to ambient
// Indexed by the channel's position in tec. A smaller capacity gives a faster channel: the same
// power warms channel 2 about 2.7 times as fast as channel 1.
constexpr double kHeatCapacity[kChannels] = {5.0, 8.0, 3.0};  // J/K
// When the log holds this many entries, addRawLogEntry drops the oldest before appending.
constexpr size_t kMaxLogEntries = 1000;
// textWrite answers longer texts with OutOfRange and keeps the old value.
constexpr size_t kMaxTextLength = 63;  // serial number and description

// The code is sent in decimal, so err(OutOfRange) gives "ERR: 5".
std::string err(int code) { return "ERR: " + std::to_string(code); }
const std::string kOk = "OK";

// fmt must take exactly one double. The result is cut to 63 characters.
std::string format(const char *fmt, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

// Only the low byte is shown, as two upper-case digits: 0x1A5 gives "A5".
std::string hex2(unsigned int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

// Arguments of the spaced commands ("PID 0 3 1.5"): a blank, then numbers
// separated by single blanks. Anything else is a syntax error.
std::optional<std::vector<double>> spacedNumbers(const std::string &args)
{
    // Empty args give an empty vector, not a failure, so every caller checks the count itself. " 1
    // 2" gives {1, 2}, while " 1  2" and " 1 " fail on an empty token.
    std::vector<double> values;
    size_t pos = 0;
    while (pos < args.size()) {
        if (args[pos] != ' ')
            return std::nullopt;
        ++pos;
        size_t end = args.find(' ', pos);
        std::string token = args.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (token.empty())
            return std::nullopt;
        char *stop = nullptr;
        // strtod takes signs and exponents such as "-2" or "1e3". A token like "3x" fails because
        // stop must reach its end, and isfinite rejects "inf", "nan" and values that overflow.
        double value = std::strtod(token.c_str(), &stop);
        if (*stop != '\0' || !std::isfinite(value))
            return std::nullopt;
        values.push_back(value);
        // This lands pos on the next blank or on the end, and the loop head then demands that
        // blank.
        pos += token.size();
    }
    return values;
}

// A whole number that an int holds (huge values, infinities and NaN are not
// whole here: turning them into an int would be undefined).
bool isWhole(double value)
{
    // NaN fails the equality. Infinities pass the floor test but fail the bounds. So 3.0 is whole,
    // while 2.5 and 3e9 are not.
    return value == std::floor(value) && value >= -2147483648.0 && value <= 2147483647.0;
}

// Fixed-width hexadecimal fields ("PWD%02X%08X"): widths must match exactly.
std::optional<std::vector<unsigned long>> hexFields(const std::string &args, std::initializer_list<size_t> widths)
{
    // The fields sit end to end with no separators: widths {2, 8} accept exactly 10 characters.
    size_t total = 0;
    for (size_t w : widths)
        total += w;
    if (args.size() != total)
        return std::nullopt;
    std::vector<unsigned long> values;
    size_t pos = 0;
    for (size_t w : widths) {
        std::string token = args.substr(pos, w);
        // Digits are checked first because strtoul on its own would also accept blanks, signs or a
        // "0x" prefix. For example, "03000000AB" gives {3, 0xAB}.
        if (!std::all_of(token.begin(), token.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        values.push_back(std::strtoul(token.c_str(), nullptr, 16));
        pos += w;
    }
    return values;
}

// Both ends are included and NaN is never in range. Integer arguments are converted to double.
bool inRange(double value, double low, double high) { return value >= low && value <= high; }

// Permitted range of each controller item 0..7.
constexpr double kPidRange[kWritablePidItems][2] = {
    {-50.0, 150.0},    // W setpoint, degrees C
    {0.0, 10000.0},    // P
    {0.0, 10000.0},    // I
    {0.0, 10000.0},    // D
    {0.0, 100.0},      // AS sample time, s
    {-100.0, 100.0},   // YMIN, percent
    {-100.0, 100.0},   // YMAX, percent
    {0.0, 1000.0},     // DXDT setpoint ramp, K/s (0 = step)
};

} // namespace

// One entry of the command table: the mnemonic and its handler, which gets the
// text after the mnemonic.
struct Device::Command {
    // execute compares the first three characters of a command against this.
    const char *mnemonic;
    // The handler gets everything after those three characters, including the leading blank of
    // spaced commands. The captureless lambdas in the table convert to this pointer type.
    std::string (*handler)(Device &device, const std::string &args);
};

namespace {

// Reads need no login; each write names the level it needs.
std::optional<std::string> needLevel(const Device &device, int level)
{
    // This returns the refusal reply, or nullopt to go on. Callers write "if (auto refused = ...)
    // return *refused;".
    if (device.accessLevel < level)
        return err(NeedsLogin);
    return std::nullopt;
}

// Read-only commands must have nothing after the mnemonic: "IDN" returns the identity, and "IDN 1"
// gives ERR: 4.
std::string noArgs(const std::string &args, const std::string &reply)
{
    return args.empty() ? reply : err(BadArgument);
}

// An empty text is refused before the login check, then the level is checked, then the length. The
// text after the mnemonic is stored exactly as received.
std::string textWrite(Device &device, const std::string &args, std::string &target, int level)
{
    if (args.empty())
        return err(BadArgument);
    if (auto refused = needLevel(device, level))
        return *refused;
    if (args.size() > kMaxTextLength)
        return err(OutOfRange);
    target = args;
    return kOk;
}

// Both fields are hex: a two-digit level and an eight-digit password.
std::string cmdPwd(Device &device, const std::string &args)
{
    auto fields = hexFields(args, {2, 8});
    if (!fields)
        return err(BadArgument);
    int level = static_cast<int>((*fields)[0]);
    unsigned int password = static_cast<unsigned int>((*fields)[1]);
    // A zero password or a zero level logs out, whatever the other field holds.
    if (password == 0 || level == 0) {  // the logout form
        device.accessLevel = 0;
        return kOk;
    }
    // The master code is checked before the per-level passwords, so it grants level 4 whatever
    // level field accompanies it.
    if (password == device.masterCode) {
        device.accessLevel = 4;
        return kOk;
    }
    if (level >= 1 && level <= 3 && password == device.passwords[static_cast<size_t>(level)]) {
        device.accessLevel = level;
        return kOk;
    }
    // A failed attempt leaves accessLevel as it was, so it neither logs in nor logs out.
    return "----";
}

// This sets the password of level 1 to 3, or the master code for level 4. The caller must be
// logged in at least at that level, so changing the master code needs a master login. The range is
// checked before the login, so a bad level gives OutOfRange even when logged out.
std::string cmdPws(Device &device, const std::string &args)
{
    auto fields = hexFields(args, {2, 8});
    if (!fields)
        return err(BadArgument);
    int level = static_cast<int>((*fields)[0]);
    unsigned int password = static_cast<unsigned int>((*fields)[1]);
    if (level < 1 || level > 4 || password == 0)  // 0 is the logout password
        return err(OutOfRange);
    if (auto refused = needLevel(device, std::max(level, 1)))
        return *refused;
    if (level == 4)
        device.masterCode = password;
    else
        device.passwords[static_cast<size_t>(level)] = password;
    return kOk;
}

// The first field must be 01, and the second is the new address 00 to FF. The address only goes
// into newAddressPending. Level 2 is checked before the first field's value.
std::string cmdAdw(Device &device, const std::string &args)
{
    auto fields = hexFields(args, {2, 2});
    if (!fields)
        return err(BadArgument);
    if (auto refused = needLevel(device, 2))
        return *refused;
    if ((*fields)[0] != 1)
        return err(OutOfRange);
    device.newAddressPending = static_cast<int>((*fields)[1]);
    return kOk;
}

// The index selects a liveValue 0 to 5, printed with three decimals: "VAL 2" gives "24.000".
std::string cmdVal(Device &device, const std::string &args)
{
    auto n = spacedNumbers(args);
    if (!n || n->size() != 1 || !isWhole((*n)[0]))
        return err(BadArgument);
    if (!inRange((*n)[0], 0, 5))
        return err(OutOfRange);
    return format("%.3f", device.liveValue(static_cast<int>((*n)[0])));
}

// Two numbers read any item 0 to 14 without a login. Three numbers write, which needs level 2 and
// accepts only items 0 to 7 within kPidRange: "PID 1 0 45" sets channel 1's setpoint to 45 °C.
std::string cmdPid(Device &device, const std::string &args)
{
    auto n = spacedNumbers(args);
    if (!n || n->size() < 2 || n->size() > 3 || !isWhole((*n)[0]) || !isWhole((*n)[1]))
        return err(BadArgument);
    int channel = static_cast<int>((*n)[0]), item = static_cast<int>((*n)[1]);
    if (!inRange(channel, 0, kChannels - 1) || !inRange(item, 0, kPidItems - 1))
        return err(OutOfRange);
    if (n->size() == 2)
        return format("%.6f", device.pidItem(channel, item));
    if (auto refused = needLevel(device, 2))
        return *refused;
    double value = (*n)[2];
    // The item is tested first, so kPidRange is never indexed past its eight rows.
    if (item >= kWritablePidItems || !inRange(value, kPidRange[item][0], kPidRange[item][1]))
        return err(OutOfRange);  // items 8..14 are measured values
    device.setPidItem(channel, item, value);
    return kOk;
}

// Index 0 is the working bias and 1 the stored one. Writing the working bias needs level 1, and
// writing the stored one needs level 2. The value must be 0 to 50 A.
std::string cmdLib(Device &device, const std::string &args)
{
    auto n = spacedNumbers(args);
    if (!n || n->empty() || n->size() > 2 || !isWhole((*n)[0]))
        return err(BadArgument);
    int which = static_cast<int>((*n)[0]);
    if (!inRange(which, 0, 1))
        return err(OutOfRange);
    if (n->size() == 1)
        return format("%.1f", device.bias[which]);
    if (auto refused = needLevel(device, which == 0 ? 1 : 2))
        return *refused;
    if (!inRange((*n)[1], 0.0, Device::kMaxCurrent))
        return err(OutOfRange);
    // Rounding to 0.1 A makes the stored value match the "%.1f" read: 12.34 becomes 12.3.
    device.bias[which] = std::round((*n)[1] * 10.0) / 10.0;
    return kOk;
}

// The spaced commands "XXX i" / "XXX i v" with an integer setting per index;
// writeLevel gives the level each index needs for a write.
std::string indexedInteger(Device &device, const std::string &args, int *settings, int count, int maxValue,
                           int (*writeLevel)(int index))
{
    // Both the index and the value must be whole. The index range is checked before the level, and
    // the value range after it, so an out-of-range write while logged out gives ERR: 2.
    auto n = spacedNumbers(args);
    if (!n || n->empty() || n->size() > 2 || !std::all_of(n->begin(), n->end(), isWhole))
        return err(BadArgument);
    int index = static_cast<int>((*n)[0]);
    if (!inRange(index, 0, count - 1))
        return err(OutOfRange);
    if (n->size() == 1)
        return std::to_string(settings[index]);
    if (auto refused = needLevel(device, writeLevel(index)))
        return *refused;
    if (!inRange((*n)[1], 0, maxValue))
        return err(OutOfRange);
    settings[index] = static_cast<int>((*n)[1]);
    return kOk;
}

// Both settings are 0 to 255. errorWord turns pots[1] into amperes as pots[1] × 50 / 255, so 204
// means 40 A.
std::string cmdPot(Device &device, const std::string &args)
{
    // The margin follows the working bias, which level 1 may set; the maximum needs level 2.
    return indexedInteger(device, args, device.pots, 2, 255, [](int index) { return index == 0 ? 1 : 2; });
}

std::string cmdSns(Device &device, const std::string &args)
{
    // indexedInteger needs a plain int array, while sensorType sits inside each TecChannel. The
    // values are copied out and back, so reads and refused writes leave them unchanged. Types are
    // 0 to 15, and a write needs level 2.
    int types[kChannels];
    for (int c = 0; c < kChannels; ++c)
        types[c] = device.tec[static_cast<size_t>(c)].sensorType;
    std::string reply = indexedInteger(device, args, types, kChannels, 15, [](int) { return 2; });
    for (int c = 0; c < kChannels; ++c)
        device.tec[static_cast<size_t>(c)].sensorType = types[c];
    return reply;
}

// Limit 0 is the low bound and 1 the high one. errorWord flags a channel whose temperature leaves
// them. A write takes −50 to 150 °C and needs level 2.
std::string cmdTmp(Device &device, const std::string &args)
{
    auto n = spacedNumbers(args);
    if (!n || n->size() < 2 || n->size() > 3 || !isWhole((*n)[0]) || !isWhole((*n)[1]))
        return err(BadArgument);
    int channel = static_cast<int>((*n)[0]), limit = static_cast<int>((*n)[1]);
    if (!inRange(channel, 0, kChannels - 1) || !inRange(limit, 0, 1))
        return err(OutOfRange);
    // This reference lets the read and the write share one lookup.
    double &target = device.tec[static_cast<size_t>(channel)].limits[limit];
    if (n->size() == 2)
        return format("%.3f", target);
    if (auto refused = needLevel(device, 2))
        return *refused;
    if (!inRange((*n)[2], -50.0, 150.0))
        return err(OutOfRange);
    target = (*n)[2];
    return kOk;
}

// "BCK" / "BCK v" and "SCL" / "SCL v": one display setting 0..255. Display
// settings are open to everyone, like the display itself.
std::string displaySetting(const std::string &args, int &setting)
{
    // With no text it is a read. Otherwise the text must be one whole number after its blank, as
    // in "BCK 200".
    if (args.empty())
        return std::to_string(setting);
    auto n = spacedNumbers(args);
    if (!n || n->size() != 1 || !isWhole((*n)[0]))
        return err(BadArgument);
    if (!inRange((*n)[0], 0, 255))
        return err(OutOfRange);
    setting = static_cast<int>((*n)[0]);
    return kOk;
}

std::string cmdBck(Device &device, const std::string &args) { return displaySetting(args, device.lcd); }
std::string cmdScl(Device &device, const std::string &args) { return displaySetting(args, device.scl); }

// The length picks the form: two characters read and four write. The index is two hex digits, and
// only 00 to 07 exist. A read needs no login; a write needs level 2.
std::string cmdSgn(Device &device, const std::string &args)
{
    bool write = args.size() == 4;
    auto fields = write ? hexFields(args, {2, 2}) : hexFields(args, {2});
    if (!fields)
        return err(BadArgument);
    size_t index = (*fields)[0];
    if (index >= device.sgn.size())
        return err(OutOfRange);
    if (!write)
        return hex2(static_cast<unsigned int>(device.sgn[index]));
    if (auto refused = needLevel(device, 2))
        return *refused;
    device.sgn[index] = static_cast<int>((*fields)[1]);
    return kOk;
}

// The address is four hex digits. The EEPROM has 0x1000 bytes and the RAM 0x800, so "EPR0FFF"
// reads the last EEPROM byte and "RMR0800" gives OutOfRange.
std::string memoryRead(const std::vector<unsigned char> &memory, const std::string &args)
{
    auto fields = hexFields(args, {4});
    if (!fields)
        return err(BadArgument);
    if ((*fields)[0] >= memory.size())
        return err(OutOfRange);
    return hex2(memory[(*fields)[0]]);
}

// The level is checked before the address range, so a logged-out write to any address gives ERR:
// 2.
std::string memoryWrite(Device &device, std::vector<unsigned char> &memory, const std::string &args)
{
    auto fields = hexFields(args, {4, 2});
    if (!fields)
        return err(BadArgument);
    if (auto refused = needLevel(device, 2))
        return *refused;
    if ((*fields)[0] >= memory.size())
        return err(OutOfRange);
    memory[(*fields)[0]] = static_cast<unsigned char>((*fields)[1]);
    return kOk;
}

// "LOG" gives the count, "LOGD" clears the log at level 2, and "LOG n" returns entry n, counted
// from 1. With an empty log every n is OutOfRange, since the range is 1 to 0.
std::string cmdLog(Device &device, const std::string &args)
{
    if (args.empty())
        return std::to_string(device.log.size());
    if (args == "D") {  // LOGD: clear the log
        if (auto refused = needLevel(device, 2))
            return *refused;
        device.log.clear();
        return kOk;
    }
    auto n = spacedNumbers(args);
    if (!n || n->size() != 1 || !isWhole((*n)[0]))
        return err(BadArgument);
    if (!inRange((*n)[0], 1, static_cast<double>(device.log.size())))
        return err(OutOfRange);
    return device.logEntry(static_cast<int>((*n)[0]));
}

std::string cmdRaw(Device &device, const std::string &args)
{
    if (!args.empty())
        return err(BadArgument);
    // Eight 12-bit converter readings: currents, voltages, three sensors, supply.
    const double scaled[8] = {
        device.liveValue(0) / Device::kMaxCurrent,
        device.liveValue(1) / 5.0,
        device.tec[0].temperature / 150.0,
        device.tec[1].temperature / 150.0,
        device.tec[2].temperature / 150.0,
        (device.tec[0].output + 100.0) / 200.0,
        device.liveValue(3) / 50.0,
        device.liveValue(2) / 30.0,
    };
    std::string reply;
    for (double fraction : scaled) {
        // Fractions below 0, and NaN, become 0, and fractions above 1 become 1. A 20 A current
        // gives 20 / 50 = 0.4, and 0.4 × 4095 + 0.5 = 1638.5 truncates to 1638. The 24 V supply
        // gives 0.8, which reads 3276.
        double within = fraction >= 0.0 ? std::min(fraction, 1.0) : 0.0;   // NaN reads 0
        int counts = static_cast<int>(within * 4095.0 + 0.5);
        if (!reply.empty())
            reply.push_back(' ');
        reply += std::to_string(counts);
    }
    return reply;
}

} // namespace

// The table is built once, on the first call. execute scans it in order, and the mnemonics all
// differ, so the order does not change which handler runs.
const std::vector<Device::Command> &Device::commandTable()
{
    static const std::vector<Command> table = {
        {"IDN", [](Device &d, const std::string &a) { return noArgs(a, d.identity); }},
        {"VER", [](Device &d, const std::string &a) { return noArgs(a, d.version); }},
        {"SNR", [](Device &d, const std::string &a) { return noArgs(a, d.serialNumber); }},
        {"SNW", [](Device &d, const std::string &a) { return textWrite(d, a, d.serialNumber, 4); }},
        {"DSR", [](Device &d, const std::string &a) { return noArgs(a, d.description); }},
        {"DSW", [](Device &d, const std::string &a) { return textWrite(d, a, d.description, 1); }},
        {"PWD", cmdPwd},
        {"PWS", cmdPws},
        {"ADW", cmdAdw},
        {"VAL", cmdVal},
        {"PID", cmdPid},
        {"LIB", cmdLib},
        {"POT", cmdPot},
        {"SNS", cmdSns},
        {"TMP", cmdTmp},
        {"STA", [](Device &d, const std::string &a) { return noArgs(a, hex2(d.statusWord())); }},
        {"ERR", [](Device &d, const std::string &a) { return noArgs(a, hex2(d.errorWord())); }},
        {"BCK", cmdBck},
        {"SCL", cmdScl},
        {"SGN", cmdSgn},
        {"PRF", [](Device &d, const std::string &a) {
             // Run seconds are truncated before the addition: 4441200 plus 12.7 s gives "4441212".
             return noArgs(a, std::to_string(d.operatingBase + static_cast<long>(d.runSeconds)));
         }},
        {"EPR", [](Device &d, const std::string &a) { return memoryRead(d.eeprom, a); }},
        {"EPW", [](Device &d, const std::string &a) { return memoryWrite(d, d.eeprom, a); }},
        {"RMR", [](Device &d, const std::string &a) { return memoryRead(d.ram, a); }},
        {"RMW", [](Device &d, const std::string &a) { return memoryWrite(d, d.ram, a); }},
        {"LOG", cmdLog},
        {"RAW", cmdRaw},
        {"RST", [](Device &d, const std::string &a) {
             // RST needs no login. It logs out and clears the integrals.
             if (!a.empty())
                 return err(BadArgument);
             d.restart();
             return kOk;
         }},
        {"DEF", [](Device &d, const std::string &a) {
             if (!a.empty())
                 return err(BadArgument);
             // Restoring defaults needs level 2. The log, the passwords, the access level and the
             // temperatures are kept.
             if (auto refused = needLevel(d, 2))
                 return *refused;
             d.factoryDefaults();
             return kOk;
         }},
    };
    return table;
}

// Password index 0 is never used, since PWD and PWS only address levels 1 to 3.
Device::Device()
{
    passwords = {0, 0x00001111u, 0x00002222u, 0x00003333u};
    factoryDefaults();
    // A device fresh from the bench has a short history in its log.
    addLogEntry(format("00;00;%.2f", kAmbient) + format(";%.2f", kAmbient) + format(";%.2f;0.0", kAmbient));
    // runSeconds is set between entries, so the three history lines carry the times 0, 0.5 and 1.2
    // s. Their first field is a status word: 20 is ENAB alone, and 24 adds ONOFF.
    runSeconds = 0.5;
    addLogEntry(format("20;00;%.2f", kAmbient) + format(";%.2f", kAmbient) + format(";%.2f;0.0", kAmbient));
    runSeconds = 1.2;
    addLogEntry(format("24;00;%.2f", kAmbient) + format(";%.2f", kAmbient) + format(";%.2f", kAmbient) +
                format(";%.1f", bias[0]));
    // The clock is put back to zero, so model time and the PRF counter start fresh after the
    // history.
    runSeconds = 0.0;
    // This seeds change detection, so the first advance logs only on a real change or at the 30 s
    // mark.
    lastLoggedStatus = statusWord();
    lastLoggedError = errorWord();
}

// The params order is W, P, I, D, AS, YMIN, YMAX, DXDT. The setpoints are 30, 35 and 40 °C, with P
// 10, I 0.5, no D, a 0.1 s sample, the full output range and a 1 K/s ramp.
void Device::factoryDefaults()
{
    const double setpoints[kChannels] = {30.0, 35.0, 40.0};
    for (int c = 0; c < kChannels; ++c) {
        TecChannel &channel = tec[static_cast<size_t>(c)];
        channel.params = {setpoints[c], 10.0, 0.5, 0.0, 0.1, -100.0, 100.0, 1.0};
        channel.limits[0] = 15.0;
        channel.limits[1] = 50.0;
        channel.sensorType = 1;
        channel.integral = 0.0;
    }
    bias[0] = bias[1] = 20.0;
    // At × 50 / 255, 204 is 40 A and 102 is 20 A.
    pots[1] = 204;  // 40 A maximum
    pots[0] = 102;  // 20 A margin above the bias
    lcd = 128;
    scl = 1;
    sgn = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    // Both memories are refilled to full size on each call. The EEPROM reads FF except for a fixed
    // 64-byte block at its start, and the RAM reads zero.
    eeprom.assign(kEepromSize, 0xFF);
    ram.assign(kRamSize, 0x00);
    for (size_t i = 0; i < 64; ++i)  // a calibration block at the start of the EEPROM
        eeprom[i] = static_cast<unsigned char>((i * 37 + 11) & 0xFF);
}

// Parameters, temperatures and the log are left untouched.
void Device::restart()
{
    accessLevel = 0;
    for (TecChannel &channel : tec)
        channel.integral = 0.0;
}

// A command shorter than three characters never matches, so substr(3) is reached only on texts
// long enough. Matching is case-sensitive, and no match gives ERR: 3.
std::string Device::execute(const std::string &command)
{
    for (const Command &entry : commandTable()) {
        if (command.compare(0, 3, entry.mnemonic) == 0)
            return entry.handler(*this, command.substr(3));
    }
    return err(UnknownCommand);
}

void Device::advance(double seconds)
{
    // Written this way, the test rejects zero, negative and NaN durations, because any comparison
    // with NaN is false.
    if (!(seconds > 0))
        return;
    double left = seconds;
    while (left > 0) {
        // For example, 0.12 s runs as 0.05, 0.05 and about 0.02 s. The log check follows each
        // step, so state changes are caught to within 0.05 s.
        double dt = std::min(left, kModelStep);
        for (TecChannel &channel : tec)
            stepChannel(channel, dt);
        runSeconds += dt;
        left -= dt;
        logStateChanges();
    }
}

void Device::stepChannel(TecChannel &channel, double dt)
{
    double target = channel.params[0], ramp = channel.params[7];
    if (ramp > 0) {
        // With a 1 K/s ramp, each 0.05 s step moves the setpoint by at most 0.05 K, so going from
        // 25 to 30 °C takes 5 s. A ramp of 0 jumps straight to the target.
        double step = ramp * dt;
        channel.rampedSetpoint += std::clamp(target - channel.rampedSetpoint, -step, step);
    } else {
        channel.rampedSetpoint = target;
    }

    // With AS at 0 or below the step, the controller runs on every step, and the D part never
    // divides by zero.
    double sample = std::max(channel.params[4], kModelStep);
    channel.sampleClock += dt;
    // The small tolerance lets two steps of 0.05 fire a 0.1 s sample even when their sum falls a
    // hair short. The clock restarts at zero, dropping any remainder.
    if (channel.sampleClock + 1e-9 >= sample) {
        channel.sampleClock = 0.0;
        // min and max order YMIN and YMAX, since std::clamp needs a low bound that is not above
        // the high one.
        double low = std::min(channel.params[5], channel.params[6]);
        double high = std::max(channel.params[5], channel.params[6]);
        double error = channel.rampedSetpoint - channel.temperature;
        double gainP = channel.params[1], gainI = channel.params[2], gainD = channel.params[3];
        // The integral grows by the nominal sample time, not by the time elapsed since the last
        // sample.
        channel.integral += error * sample;
        if (gainI > 0)  // anti-windup: the integral part alone never exceeds the output range
            channel.integral = std::clamp(channel.integral, low / gainI, high / gainI);
        channel.pPart = gainP * error;
        channel.iPart = gainI * channel.integral;
        // This is the change in error over one sample. With the default D of 0, it adds nothing.
        channel.dPart = gainD * (error - channel.lastError) / sample;
        channel.lastError = error;
        channel.output = std::clamp(channel.pPart + channel.iPart + channel.dPart, low, high);
    }

    // The index comes from pointer arithmetic, so channel must be an element of tec.
    size_t index = static_cast<size_t>(&channel - tec.data());
    double heating = kTecWattsPerPercent * channel.output;
    // The steady state is where heating equals loss, at T = 25 + 0.6 × output: 100 % gives 85 °C.
    // Example: channel 0 at 25 °C with a 50 % output takes 15 W, and gains 0.05 × 15 / 5 = 0.15 K
    // in one step.
    double loss = (channel.temperature - kAmbient) / kThermalResistance;
    channel.temperature += dt * (heating - loss) / kHeatCapacity[index];
}

// Items 10 to 12 hold the values from the last controller sample. The at() calls throw
// std::out_of_range for a bad channel or item.
double Device::pidItem(int channel, int item) const
{
    const TecChannel &c = tec.at(static_cast<size_t>(channel));
    switch (item) {
    case 8: return c.rampedSetpoint;
    case 9: return c.rampedSetpoint - c.temperature;
    case 10: return c.pPart;
    case 11: return c.iPart;
    case 12: return c.dPart;
    case 13: return c.temperature;
    case 14: return c.output;
    default: return c.params.at(static_cast<size_t>(item));
    }
}

void Device::setPidItem(int channel, int item, double value)
{
    // Items outside 0 to 7 are ignored without a reply. cmdPid refuses them before calling.
    if (item >= 0 && item < kWritablePidItems)
        tec.at(static_cast<size_t>(channel)).params[static_cast<size_t>(item)] = value;
}

double Device::liveValue(int index) const
{
    // Every value follows the working bias, and only while the laser is on. At 20 A the voltage is
    // 1.84 V, the monitor reads 12 W and the board 29 °C. Any other index gives 0.
    double current = laserOn ? bias[0] : 0.0;
    switch (index) {
    case 0: return current;                                           // laser current, A
    case 1: return laserOn ? 1.6 + 0.012 * current : 0.0;             // laser voltage, V
    case 2: return 24.0;                                              // supply voltage, V
    case 3: return std::max(0.0, (current - 5.0) * 0.8);              // monitor diode, W
    case 4: {                                                         // TEC current, A
        double sum = 0.0;
        for (const TecChannel &c : tec)
            sum += std::fabs(c.output) * 0.03;
        return sum;
    }
    case 5: return kAmbient + 0.2 * current;                          // board temperature, C
    default: return 0.0;
    }
}

unsigned int Device::statusWord() const
{
    // The override replaces the whole word; nothing is combined with the computed bits.
    if (statusForced)
        return statusOverride;
    auto settled = [](const TecChannel &c) {
        // The bit compares against the final target W, not the ramped setpoint, so it stays off
        // during a ramp until the temperature reaches the target.
        return std::fabs(c.params[0] - c.temperature) <= kSettledBand;
    };
    // The error word feeds ERR1 and ERR2, so a forced error word also moves them. The mask 0x0B
    // covers TLBO, TLAS and the third channel.
    unsigned int errors = errorWord();
    unsigned int word = 0;
    word |= settled(tec[1]) ? 0x01u : 0u;              // LBO
    word |= settled(tec[0]) ? 0x02u : 0u;              // LAS
    word |= laserOn ? 0x04u : 0u;                      // ONOFF
    word |= (errors & 0x0Bu) ? 0x08u : 0u;             // ERR1: a temperature out of its limits
    word |= (errors & 0x04u) ? 0x10u : 0u;             // ERR2: current above the maximum
    word |= enabled ? 0x20u : 0u;                      // ENAB
    return word;
}

unsigned int Device::errorWord() const
{
    if (errorForced)
        return errorOverride;
    auto outside = [](const TecChannel &c) {
        return c.temperature < c.limits[0] || c.temperature > c.limits[1];
    };
    unsigned int word = 0;
    word |= outside(tec[1]) ? 0x01u : 0u;  // TLBO
    word |= outside(tec[0]) ? 0x02u : 0u;  // TLAS
    // With pots[1] at 204, the maximum is 40 A. The 0.05 A margin lets a 40.0 A bias pass, while
    // 40.1 A sets POW.
    double maximum = pots[1] * kMaxCurrent / 255.0;
    word |= (laserOn && bias[0] > maximum + 0.05) ? 0x04u : 0u;  // POW
    word |= outside(tec[2]) ? 0x08u : 0u;  // third channel out of its limits
    return word;
}

std::string Device::timestamp() const
{
    // The format is days.hours:minutes:seconds.milliseconds: 3723.5 s gives "00.01:02:03.500".
    long ms = static_cast<long>(runSeconds * 1000.0 + 0.5);
    char text[40];
    std::snprintf(text, sizeof text, "%02ld.%02ld:%02ld:%02ld.%03ld", ms / 86400000, (ms / 3600000) % 24,
                  (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000);
    return text;
}

void Device::addLogEntry(const std::string &entryFields)
{
    // The entry number is the count before appending, plus one.
    addRawLogEntry(std::to_string(log.size() + 1) + ";" + timestamp() + ";" + entryFields);
}

void Device::addRawLogEntry(const std::string &entry)
{
    if (log.size() >= kMaxLogEntries)
        log.erase(log.begin());
    log.push_back(entry);
}

std::string Device::logEntry(int number) const
{
    // Numbers are counted from 1. Anything outside the log gives an empty string.
    if (number < 1 || number > static_cast<int>(log.size()))
        return {};
    return log[static_cast<size_t>(number - 1)];
}

void Device::logStateChanges()
{
    unsigned int status = statusWord(), errors = errorWord();
    bool changed = status != lastLoggedStatus || errors != lastLoggedError;
    // advance calls this after each model step.
    bool periodic = runSeconds >= nextPeriodicLog;
    if (!changed && !periodic)
        return;
    if (periodic)
        nextPeriodicLog += kLogPeriod;
    // Recording the words here means the same state is not logged again, and a periodic entry also
    // refreshes them.
    lastLoggedStatus = status;
    lastLoggedError = errors;
    char fields[128];
    // The fields are the status, the errors, the three temperatures and the laser current, the
    // same layout as the history written by the constructor.
    std::snprintf(fields, sizeof fields, "%02X;%02X;%.2f;%.2f;%.2f;%.1f", status, errors, tec[0].temperature,
                  tec[1].temperature, tec[2].temperature, liveValue(0));
    addLogEntry(fields);
}

} // namespace zk40sim
