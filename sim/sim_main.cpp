// zk40-sim: a ZK40 device on a pseudo-terminal. Prints the slave path on its first
// line, serves until SIGINT or SIGTERM, then removes its link and exits 0.
// SIGUSR1 pulls the adapter out: the line is dropped, the program goes on.
// SIGUSR2 makes the device fall silent, and the next one wakes it again.
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <QCommandLineParser>
#include <QHash>
#include <QStringList>

#include "sim/zk40sim.h"

namespace {

// Printed as is by --help. Parsing follows kWithValue and kFlags, not this text.
const char kUsage[] =
    "Usage: zk40-sim [options]\n"
    "A ZK40 laser-diode driver simulated on a pseudo-terminal. The first line of output\n"
    "is the slave path to open as the serial port.\n"
    "\n"
    "  --link PATH           also make PATH a symbolic link to the slave (removed at exit)\n"
    "  --frame-log FILE      append every received frame to FILE, one line each, at once\n"
    "  --address N           own bus address 0..255 (default 0)\n"
    "  --no-unaddressed      ignore frames without an address prefix\n"
    "  --pacing              send bytes at the baud rate\n"
    "  --no-pacing           send bytes at once (default)\n"
    "  --baud N              baud rate for pacing (default 19200)\n"
    "  --latency MS          delay before the acknowledgement and before the reply\n"
    "  --ack-delay MS        delay before the acknowledgement only (instead of --latency)\n"
    "  --reply-delay MS      delay between acknowledgement and reply only (instead of --latency)\n"
    "  --latency-timer MS    hold the bytes towards the tool until MS have passed since the\n"
    "                        first of them began to wait, as a USB adapter's latency timer does\n"
    "  --time-scale X        model seconds per second (default 1)\n"
    "  --fault NAME[:COUNT]  commit a fault for COUNT frames (default: always); NAME is one of\n"
    "                        nak, silent, bad-checksum, garbage, truncated, error, drop-line,\n"
    "                        ack-byte (the error code's byte in place of ACK),\n"
    "                        error-cut-off (an error reply without its CR)\n"
    "  --error-code N        device error code of the faults 'error' and 'error-cut-off', byte of 'ack-byte' (default 4)\n"
    "  --refuse TEXT         answer NAK to every frame whose command starts with TEXT, such as\n"
    "                        \"TMP 1 1 38\" (a value the device will not take); may be repeated\n"
    "  --ignore TEXT         answer OK to every frame whose command starts with TEXT and apply\n"
    "                        nothing (a write the device acknowledges but does not take); may be repeated\n"
    "  --password LEVEL:HEX  password of level 1..3 (defaults 1111, 2222, 3333)\n"
    "  --master HEX          master access code (default 7C2E9A41)\n"
    "  --status HEX          status word the device reports (default: from its state)\n"
    "  --error-word HEX      error word the device reports (default: from its state)\n"
    "  --log-count N         start with N entries in the event log\n"
    "  --silent-after-frames N  fall silent for good after answering N frames\n"
    "  --silent-after-ms MS     fall silent for good MS milliseconds after start\n"
    "  --help                show this text\n"
    "  --version             show the version\n"
    "\n"
    "SIGUSR1 drops the line as a pulled-out USB adapter would: the pseudo-terminal\n"
    "closes, the link goes, and the tool's port fails. SIGINT and SIGTERM do the\n"
    "same and end the program. SIGUSR2 makes the device fall silent (the line\n"
    "stays, nothing is answered); the next SIGUSR2 wakes it again.\n";

// Names are compared exactly and are case-sensitive.
struct FaultName {
    const char *name;
    zk40sim::Fault fault;
};

// parseFault takes the first entry whose name equals the part before the colon.
const FaultName kFaults[] = {
    {"nak", zk40sim::Fault::Nak},
    {"silent", zk40sim::Fault::Silent},
    {"bad-checksum", zk40sim::Fault::BadChecksum},
    {"garbage", zk40sim::Fault::Garbage},
    {"truncated", zk40sim::Fault::Truncated},
    {"error", zk40sim::Fault::DeviceError},
    {"drop-line", zk40sim::Fault::DropLine},
    {"ack-byte", zk40sim::Fault::AckByte},
    {"error-cut-off", zk40sim::Fault::ErrorCutOff},
};

// Options goes to the Simulator's constructor; the other fields are applied through setters in
// main before start().
struct Settings {
    zk40sim::Options options;
    zk40sim::Fault fault = zk40sim::Fault::None;
    // -1 makes the fault apply to every frame; ":COUNT" replaces it with 1..1000000000.
    int faultCount = -1;
    // Serves as the code of "error" and "error-cut-off" and as the byte of "ack-byte".
    int errorCode = 4;
    // Pairs of level and password, applied in the order given.
    std::vector<std::pair<int, unsigned int>> passwords;
    bool hasMaster = false;
    unsigned int master = 0;
    // -1 means the option was not given, and main skips the setter; accepted values are 0..0xFF.
    int status = -1;      // -1: from the device's state
    int errorWord = -1;
    int logCount = -1;
    std::vector<std::string> refusals;   // command prefixes answered with NAK
    std::vector<std::string> ignored;    // command prefixes answered OK, not applied
};

// The whole text must parse and the range is inclusive. strtol skips leading whitespace and takes
// a sign. Example: "12x" leaves end on 'x' and fails; an out-of-range number sets ERANGE and
// fails. value is written only on success.
bool parseLong(const std::string &text, long low, long high, long &value, int base = 10)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    long parsed = std::strtol(text.c_str(), &end, base);
    if (*end != '\0' || errno != 0 || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// An optional 0x or 0X prefix, then 1..8 hex digits, so every accepted value fits 32 bits and
// strtoul cannot fail; a bare "0x" is rejected.
bool parseHex32(const std::string &text, unsigned int &value)
{
    std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = static_cast<unsigned int>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

// The part before the first colon is the name. "nak:" fails because its empty count does not
// parse, and "nak" keeps the count -1.
bool parseFault(const std::string &text, Settings &settings)
{
    size_t colon = text.find(':');
    std::string name = text.substr(0, colon);
    for (const FaultName &entry : kFaults) {
        if (name != entry.name)
            continue;
        settings.fault = entry.fault;
        long count = -1;
        if (colon != std::string::npos && !parseLong(text.substr(colon + 1), 1, 1000000000, count))
            return false;
        settings.faultCount = static_cast<int>(count);
        return true;
    }
    return false;
}

// Example: "2:ABCD" gives level 2 and 0xABCD. A missing colon, a level outside 1..3 or a zero
// password fails.
bool parsePassword(const std::string &text, Settings &settings)
{
    size_t colon = text.find(':');
    long level = 0;
    unsigned int password = 0;
    if (colon == std::string::npos || !parseLong(text.substr(0, colon), 1, 3, level) ||
        !parseHex32(text.substr(colon + 1), password) || password == 0)
        return false;
    settings.passwords.emplace_back(static_cast<int>(level), password);
    return true;
}

// Options that take a value; the others are flags.
const char *const kWithValue[] = {"link", "frame-log", "address", "baud", "latency", "time-scale", "fault",
                                  "error-code", "password", "master", "silent-after-frames", "silent-after-ms",
                                  "status", "error-word", "log-count", "ack-delay", "reply-delay", "refuse",
                                  "ignore", "latency-timer"};
const char *const kFlags[] = {"no-unaddressed", "pacing", "no-pacing", "help", "version"};

// Exact comparison against each of the count names.
bool listed(const QString &name, const char *const *names, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (name == QLatin1String(names[i]))
            return true;
    return false;
}

bool isValueOption(const QString &name) { return listed(name, kWithValue, std::size(kWithValue)); }
bool isFlag(const QString &name) { return listed(name, kFlags, std::size(kFlags)); }

// Says which argument the parser refused, as it was written: the first that
// is no option of ours, or a value option at the end without its value.
void reportParseError(const QStringList &arguments)
{
    // This mirrors the parser's forms "--name=value" and "--name value". A flag given with "="
    // counts as unknown, and so does any argument without "--".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const QString name = argument.mid(2).section('=', 0, 0);
        const bool known = argument.startsWith("--") &&
                           (isValueOption(name) || (!argument.contains('=') && isFlag(name)));
        if (!known) {
            std::fprintf(stderr, "zk40-sim: unknown option %s (see --help)\n", argument.toLatin1().constData());
            return;
        }
        // ++i consumes the separate value. If none is left, the loop breaks to the "needs a value"
        // message, as when a trailing "--baud" has no value.
        if (isValueOption(name) && !argument.contains('=') && ++i == arguments.size())
            break;
    }
    // This is reached on that break or when every argument passed, naming the last argument either
    // way.
    std::fprintf(stderr, "zk40-sim: %s needs a value\n", arguments.last().toLatin1().constData());
}

// option arrives with "--" and value is empty for flags. The value is stored even when it is bad,
// but false stops the run.
bool applyOption(const std::string &option, const std::string &value, Settings &settings)
{
    long number = 0;
    bool ok = true;
    if (option == "--no-unaddressed") {
        settings.options.answerUnaddressed = false;
    } else if (option == "--pacing") {
        settings.options.pacing = true;
    } else if (option == "--no-pacing") {
        settings.options.pacing = false;
    } else if (option == "--link") {
        ok = !value.empty();
        settings.options.linkPath = value;
    } else if (option == "--frame-log") {
        ok = !value.empty();
        settings.options.frameLog = value;
    } else if (option == "--address") {
        ok = parseLong(value, 0, 255, number);
        settings.options.address = static_cast<int>(number);
    } else if (option == "--baud") {
        ok = parseLong(value, 50, 4000000, number);
        settings.options.baud = static_cast<int>(number);
    } else if (option == "--latency") {
        ok = parseLong(value, 0, 60000, number);
        settings.options.latencyMs = static_cast<int>(number);
    } else if (option == "--ack-delay") {
        ok = parseLong(value, 0, 60000, number);
        settings.options.ackDelayMs = static_cast<int>(number);
    } else if (option == "--latency-timer") {
        ok = parseLong(value, 0, 60000, number);
        settings.options.latencyTimerMs = static_cast<int>(number);
    } else if (option == "--reply-delay") {
        ok = parseLong(value, 0, 60000, number);
        settings.options.replyDelayMs = static_cast<int>(number);
    } else if (option == "--time-scale") {
        char *end = nullptr;
        double scale = std::strtod(value.c_str(), &end);
        // NaN fails both comparisons and infinity exceeds 10000, so both are refused; 0 freezes
        // the model.
        ok = !value.empty() && *end == '\0' && scale >= 0 && scale <= 10000;
        settings.options.timeScale = scale;
    } else if (option == "--fault") {
        ok = parseFault(value, settings);
    } else if (option == "--error-code") {
        ok = parseLong(value, 0, 255, number);
        settings.errorCode = static_cast<int>(number);
    } else if (option == "--password") {
        ok = parsePassword(value, settings);
    } else if (option == "--status" || option == "--error-word") {
        unsigned int word = 0;
        // The value is parsed as 32-bit hex, but only up to 0xFF is accepted.
        ok = parseHex32(value, word) && word <= 0xFF;
        (option == "--status" ? settings.status : settings.errorWord) = static_cast<int>(word);
    } else if (option == "--log-count") {
        ok = parseLong(value, 0, 100000, number);
        settings.logCount = static_cast<int>(number);
    } else if (option == "--silent-after-frames") {
        // Both silence thresholds start at 1; an immediate silence comes from SIGUSR2 instead.
        ok = parseLong(value, 1, 1000000000, number);
        settings.options.silentAfterFrames = static_cast<int>(number);
    } else if (option == "--silent-after-ms") {
        ok = parseLong(value, 1, 1000000000, number);
        settings.options.silentAfterMs = static_cast<int>(number);
    } else if (option == "--refuse") {
        // --refuse and --ignore may be repeated, and prefixes are kept in order.
        ok = !value.empty();
        settings.refusals.push_back(value);
    } else if (option == "--ignore") {
        ok = !value.empty();
        settings.ignored.push_back(value);
    } else if (option == "--master") {
        ok = parseHex32(value, settings.master) && settings.master != 0;
        settings.hasMaster = true;
    }
    if (!ok)
        std::fprintf(stderr, "zk40-sim: bad value for %s: %s\n", option.c_str(), value.c_str());
    return ok;
}

// Returns 0 to run, 1 after --help or --version, 2 on a bad option.
int parseArguments(int argc, char **argv, Settings &settings)
{
    QCommandLineParser parser;
    for (const char *name : kWithValue)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char *name : kFlags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    // As Latin-1, each byte one character and back: paths keep their bytes.
    QStringList arguments;
    // Converting each argument from Latin-1 maps each byte to one character, and the reverse
    // conversion restores the bytes.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    if (!parser.parse(arguments)) {
        reportParseError(arguments);
        return 2;
    }
    // A stray positional argument is reported with the same message as an unknown option.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "zk40-sim: unknown option %s (see --help)\n",
                     parser.positionalArguments().first().toLatin1().constData());
        return 2;
    }
    // In the order given: a later option overrides an earlier one.
    QHash<QString, int> taken;
    // optionNames() lists every occurrence in order, repeats included. taken hands the k-th
    // occurrence its k-th value. Example: "--refuse A --refuse B" yields values[0] "A", then
    // values[1] "B".
    for (const QString &name : parser.optionNames()) {
        // --help and --version take effect when reached, so a bad option before them ends the run
        // with 2 first.
        if (name == "help") {
            std::fputs(kUsage, stdout);
            return 1;
        }
        if (name == "version") {
            std::printf("zk40-sim %s\n", ZK40_VERSION);
            return 1;
        }
        const std::string value = isValueOption(name) ? parser.values(name).at(taken[name]++).toLatin1().toStdString()
                                                      : std::string();
        if (!applyOption("--" + name.toStdString(), value, settings))
            return 2;
    }
    return 0;
}

} // namespace

// Exit codes: 0 after serving or after --help/--version, 2 for a bad option, 1 when start fails.
int main(int argc, char **argv)
{
    Settings settings;
    int parsed = parseArguments(argc, argv, settings);
    if (parsed == 1)
        return 0;
    if (parsed != 0)
        return 2;

    // Block the stop signals before the serving thread starts, so that it inherits
    // the mask and only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    sigaddset(&stopSignals, SIGUSR2);
    // Blocking SIGUSR1 and SIGUSR2 too keeps their default action, ending the process, from
    // applying, so sigwait receives them like the others.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    zk40sim::Simulator simulator(settings.options);
    // Every setting is applied before start(), while the serving thread is not yet running.
    for (const auto &[level, password] : settings.passwords)
        simulator.setPassword(level, password);
    if (settings.hasMaster)
        simulator.setMasterCode(settings.master);
    if (settings.status >= 0)
        simulator.setStatus(static_cast<unsigned int>(settings.status));
    if (settings.errorWord >= 0)
        simulator.setErrorWord(static_cast<unsigned int>(settings.errorWord));
    if (settings.logCount >= 0)
        simulator.setLogCount(settings.logCount);
    if (settings.fault != zk40sim::Fault::None)
        simulator.setFault(settings.fault, settings.faultCount, settings.errorCode);
    for (const std::string &prefix : settings.refusals)
        simulator.refuseCommand(prefix, -1);
    // --ignore is an "OK" reply override with no limit, so the device never executes those
    // commands.
    for (const std::string &prefix : settings.ignored)
        simulator.overrideReply(prefix, "OK", -1);
    if (!simulator.start()) {
        // errno is whatever start()'s failing call left. The extra words appear only when a link
        // or a frame log was asked for.
        std::fprintf(stderr, "zk40-sim: cannot open a pseudo-terminal%s: %s\n",
                     settings.options.linkPath.empty() && settings.options.frameLog.empty()
                         ? "" : ", create the link or open the frame log",
                     std::strerror(errno));
        return 1;
    }
    // The path is flushed at once so that a parent reading a pipe gets the first line without
    // waiting.
    std::printf("%s\n", simulator.slavePath().c_str());
    std::fflush(stdout);

    int signal = 0;
    // SIGUSR1 and SIGUSR2 are handled and the wait repeats. SIGINT, SIGTERM or a failing sigwait
    // ends the loop.
    while (sigwait(&stopSignals, &signal) == 0 && (signal == SIGUSR1 || signal == SIGUSR2)) {
        if (signal == SIGUSR1)
            simulator.dropPort();
        else if (simulator.isSilent())
            simulator.wakeUp();
        else
            simulator.fallSilentAfter(0, 1);   // silent from now on
    }
    // Any ending signal leads here and exits 0.
    simulator.stop();
    return 0;
}
