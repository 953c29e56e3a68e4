// The commands of zk40-ctl. Each opens the port, identifies the device (send
// excepted: it sends nothing but the user's text), presents the login and runs
// the same device halves as the window's buttons.
#include "ctl/ctl.h"
#include "ctl/ctl_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#else
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#endif

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "device/trans.h"
#include "files/ini.h"
#include "files/misc_device.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"

#define CTL_SET_MAX_BYTES (1L << 20)   // a parameter set is a few kilobytes
#define CTL_PATH_PORT RS232_MAX_PORT    // the number a device path is opened under
#define DEVICE_MARK "ZK40"

static FILE *out_stream = stdout;
static FILE *err_stream = stderr;

// ---- messages --------------------------------------------------------------------------

static std::string *said = nullptr;   // a session collects the messages of a request

void Ctl_Capture(std::string *sink)
{
    said = sink;
}

static void say(const std::string &text)
{
    if (said) {
        *said += (said->empty() ? "" : "\n") + text;
        return;
    }
    std::fprintf(err_stream, "zk40-ctl: %s\n", text.c_str());
}

// A message and what it is about: after a colon, or in brackets after a sentence.
static void say(const std::string &message, const std::string &about)
{
    if (!message.empty() && message.back() == ':')
        say(message + " " + about);
    else
        say(message + " (" + about + ")");
}

static std::string text(int n)
{
    return Translate_Text(n);
}

static std::string number(double value)
{
    char buf[48];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 16);
    return std::string(buf, r.ptr);
}

// The command set's error hook: the window's error box as a line.
static void print_error(const char *title, const char *message)
{
    say(std::string(title) + ": " + message);
}

// A message (when given), then the pending device or transport error in the
// tool's words, which is cleared.
int Ctl_DeviceFailed(int textNumber)
{
    if (textNumber)
        say(text(textNumber));
    Trans_ShowErrorText();
    return CTL_EXIT_DEVICE;
}

// Device texts are 8-bit bytes (Latin-1); the terminal reads UTF-8.
std::string Ctl_FromDevice(const std::string &bytes)
{
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())).toUtf8().toStdString();
}

// A device text on one line: control characters as \xhh.
std::string Ctl_OneLine(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return Ctl_FromDevice(out);
}

// ---- files -----------------------------------------------------------------------------

// A target that can be written: not a folder, in a folder that exists.
int Ctl_WritableTarget(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (folder.empty())
        folder = ".";
#ifndef _WIN32
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(folder.c_str(), W_OK) == 0;
#else
    return stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IFDIR);
#endif
}

// Checks a parameter-set file before anything goes to the device: readable,
// of a sensible size, and holding at least one value a load writes.
int Ctl_CheckSetFile(const std::string &path)
{
    struct stat st {};
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    if (!f || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        say(text(CTL_TEXT_CANNOT_READ) + " " + path);
        return CTL_EXIT_FILE;
    }
    haslcd = 1;   // as every connect leaves it
    const int count = st.st_size > CTL_SET_MAX_BYTES ? 0 : Misc_CountSettings(path.c_str());
    if (count == INI_ERR_WIDE) {
        say(text(TEXT_WIDE_FILE) + " " + path);
        return CTL_EXIT_FILE;
    }
    if (count <= 0) {
        say(text(CTL_TEXT_NOT_A_SET) + " " + path);
        return CTL_EXIT_FILE;
    }
    return CTL_EXIT_DONE;
}

// ---- port ------------------------------------------------------------------------------

#ifndef _WIN32
static int lock_fd = -1;
#endif

// "COMn" (any letter case) or a name of the tool's port list
// ("ttyUSB0") names a port as the window does; anything else is a device path,
// opened under a number of its own. (On Windows the link knows COM ports only.)
static int port_number(const std::string &name)
{
    if (name.size() > 3 && name.size() <= 7 && std::toupper((unsigned char)name[0]) == 'C' &&
        std::toupper((unsigned char)name[1]) == 'O' && std::toupper((unsigned char)name[2]) == 'M' &&
        name.find_first_not_of("0123456789", 3) == std::string::npos) {
        int n = std::atoi(name.c_str() + 3);
        if (n >= 1 && n < CTL_PATH_PORT)
            return n;
    }
    if (name.find('/') == std::string::npos && Rs232PortNumberOf(name.c_str()) > 0)
        return Rs232PortNumberOf(name.c_str());
#ifndef _WIN32
    char variable[32];
    std::snprintf(variable, sizeof variable, "ZK40_COM%d", CTL_PATH_PORT);
    setenv(variable, name.c_str(), 1);
#endif
    return CTL_PATH_PORT;
}

// Holds the port for this run, so that a second run on it finds it busy and
// sends nothing. RS232_OK when held, else why not (RS232_ERR_...).
static int hold_port(const char *path)
{
#ifndef _WIN32
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY)
            return RS232_ERR_BUSY;
        if (errno == EACCES)
            return RS232_ERR_NO_PERMISSION;
        return errno == ENOENT || errno == ENXIO || errno == ENODEV ? RS232_ERR_NO_DEVICE
                                                                     : RS232_ERR_OPEN_FAILED;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? RS232_ERR_BUSY : RS232_ERR_OPEN_FAILED;
    }
    lock_fd = fd;
#else
    (void)path;
#endif
    return RS232_OK;
}

// The port did not open: what the user can do about it.
static int port_failed(const CtlArgs &args, int status)
{
    static const struct {
        int status;
        int text;
    } CAUSES[] = {
        {RS232_ERR_BUSY, TEXT_PORT_BUSY},
        {RS232_ERR_NO_DEVICE, TEXT_PORT_MISSING},
        {RS232_ERR_NO_PERMISSION, TEXT_PORT_PERMISSION},
        {RS232_ERR_OPEN_FAILED, TEXT_PORT_NOT_SERIAL},
    };
    say(text(TEXT_PORT), args.port);
    for (const auto &c : CAUSES)
        if (c.status == status)
            say(text(c.text));
    sererr = deverr = 0;
    return CTL_EXIT_DEVICE;
}

// "Connection lost: COM1 (/dev/ttyUSB0): The port failed or was removed ..."
void Ctl_PortLost(const CtlArgs &args, int lost)
{
    char path[1024] = "";
    Rs232PortName(lost, path, sizeof path);
    std::string name = args.port;
    if (path[0] && name != path)
        name += std::string(" (") + path + ")";
    say(text(TEXT_PORT_LOST_TITLE) + ": " + name + ": " + text(TEXT_PORT_LOST));
    sererr = deverr = 0;
}

void Ctl_ReleasePort(void)
{
    Trans_Close();
#ifndef _WIN32
    if (lock_fd >= 0)
        close(lock_fd);
    lock_fd = -1;
#endif
}

// Progress of the address search on standard error: one line rewritten on a
// terminal, every 32nd address otherwise.
static bool search_on_terminal = false;

static int search_progress(int address, double secondsLeft)
{
    const std::string label = text(CTL_TEXT_SEARCHING);
    const std::string where = std::to_string(address) + " / " + std::to_string(TRANS_SEARCH_LAST);
    const std::string left = std::to_string((int)(secondsLeft + 0.5)) + " s";
    if (search_on_terminal)
        std::fprintf(err_stream, "\rzk40-ctl: %s %s (%s)   ", label.c_str(), where.c_str(), left.c_str());
    else if (address % 32 == 0)
        say(label + " " + where);
    return 0;
}

// Opens the port and searches the address that answers. The address, or -1
// with the reason pending.
static int search_address(int portNumber)
{
    search_on_terminal = isatty(fileno(err_stream));
    int found = -1;
    int outcome = Trans_SearchAddress(portNumber, TRANS_SEARCH_LAST, search_progress, &found);
    if (search_on_terminal)
        std::fputc('\n', err_stream);
    if (outcome == TRANS_SEARCH_PORT_FAILED || outcome == TRANS_SEARCH_PORT_LOST)
        return -1;
    if (found < 0) {
        sererr = TRANS_ERR_NO_ANSWER;
        return -1;
    }
    say(text(CTL_TEXT_FOUND) + " " + std::to_string(found) + ": " + Ctl_OneLine(recbuf));
    sererr = deverr = 0;
    return found;
}

// Opens the port at the address (or searches it). CTL_EXIT_DONE or the code.
int Ctl_OpenPort(const CtlArgs &args)
{
    int n = port_number(args.port);
    char path[1024] = "";
    Rs232PortName(n, path, sizeof path);
    struct stat st {};
    if (stat(path, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        say(text(CTL_TEXT_NOT_A_PORT) + " " + args.port);
        return CTL_EXIT_USAGE;
    }
    int held = hold_port(path);
    if (held != RS232_OK)
        return port_failed(args, held);
    if (args.address < 0) {
        if (search_address(n) >= 0)
            return CTL_EXIT_DONE;
        if (!serial_lost() && sererr == TRANS_ERR_PORT)
            return port_failed(args, serial_open_failure(nullptr));
        return Ctl_DeviceFailed();
    }
    if (!Trans_Init(n, (unsigned char)args.address))
        return port_failed(args, serial_open_failure(nullptr));
    return CTL_EXIT_DONE;
}

// The device's identity and version, as the window's connect checks them.
int Ctl_Identify(std::string *identity, std::string *version)
{
    char *id = Trans_GetID();
    if (identity)
        *identity = id;
    if (id[0] == '\0')
        sererr = TRANS_ERR_NO_ANSWER;
    else if (!strstr(id, DEVICE_MARK))
        sererr = TRANS_ERR_WRONG_DEVICE;
    else if (Trans_GetVersion()[0] == '\0')
        sererr = TRANS_ERR_NO_ANSWER;
    if (version)
        *version = recbuf;
    if (sererr == TRANS_ERR_NO_ANSWER || sererr == TRANS_ERR_WRONG_DEVICE) {
        deverr = 0;   // the identity's own code says it
        return Ctl_DeviceFailed();
    }
    sererr = deverr = 0;
    haslcd = 1;
    return CTL_EXIT_DONE;
}

int Ctl_PresentLogin(const CtlArgs &args)
{
    if (!args.login)
        return CTL_EXIT_DONE;
    if (!Trans_SetPWD(args.level, args.password))
        return Ctl_DeviceFailed(CTL_TEXT_LOGIN_REFUSED);
    spwd = args.level;
    // Logged in: the end of the run logs out again.
    connected = portopen = 1;
    return CTL_EXIT_DONE;
}

static int ok(void)
{
    return sererr == 0 && deverr == 0;
}

// ---- commands ----------------------------------------------------------------------------

static QJsonValue json_value(const MiscValue &v)
{
    if (v.kind == MISC_TEXT)
        return QString::fromLatin1(v.text.data(), qsizetype(v.text.size()));
    return v.number;
}

// The link's health so far, for scripts: counts and the answer delay in ms.
QJsonObject Ctl_LinkJson(void)
{
    SerialStats s;
    serial_stats(&s);
    QJsonObject link;
    link.insert("frames_sent", double(s.sent));
    link.insert("acknowledged", double(s.acknowledged));
    link.insert("refused", double(s.refused));
    link.insert("unanswered", double(s.unanswered));
    link.insert("checksum_errors", double(s.checksumErrors));
    link.insert("resends", double(s.resends));
    link.insert("late_answers_dropped", double(s.lateDropped));
    link.insert("answer_delay_median_ms", s.delayMedian * 1000.0);
    link.insert("answer_delay_p95_ms", s.delayP95 * 1000.0);
    const int low = port >= 0 ? ComLowLatency(port) : RS232_LOW_LATENCY_NOT_ASKED;
    link.insert("low_latency", low == RS232_LOW_LATENCY_ON ? "on" : low == RS232_LOW_LATENCY_REFUSED ? "refused" : "not asked");
    return link;
}

static int run_info(const CtlArgs &args)
{
    std::string serialNumber = Trans_GetSerial();
    if (!ok())
        return Ctl_DeviceFailed();
    double working = Trans_GetIBias(0);
    if (!ok())
        return Ctl_DeviceFailed();
    std::vector<MiscValue> values;
    if (Misc_ReadSettings(&values, nullptr) != MISC_DONE)
        return Ctl_DeviceFailed();
    auto find = [&](const char *key) {
        for (const MiscValue &v : values)
            if (v.section == "COMMON" && v.key == key)
                return v.text;
        return std::string();
    };
    if (args.json) {
        QJsonObject parameters;
        for (const MiscValue &v : values) {
            QJsonObject section = parameters.value(QString::fromStdString(v.section)).toObject();
            section.insert(QString::fromStdString(v.key), json_value(v));
            parameters.insert(QString::fromStdString(v.section), section);
        }
        QJsonObject info;
        info.insert("identity", QString::fromLatin1(find("ID").c_str()));
        info.insert("version", QString::fromLatin1(find("VERS").c_str()));
        info.insert("serial", QString::fromLatin1(serialNumber.c_str()));
        info.insert("description", QString::fromLatin1(find("DESC").c_str()));
        info.insert("working_bias", working);
        info.insert("parameters", parameters);
        info.insert("link", Ctl_LinkJson());
        std::fputs(QJsonDocument(info).toJson(QJsonDocument::Indented).constData(), out_stream);
        return CTL_EXIT_DONE;
    }
    std::fprintf(out_stream, "identity = %s\n", Ctl_OneLine(find("ID")).c_str());
    std::fprintf(out_stream, "version = %s\n", Ctl_OneLine(find("VERS")).c_str());
    std::fprintf(out_stream, "serial = %s\n", Ctl_OneLine(serialNumber).c_str());
    std::fprintf(out_stream, "description = %s\n", Ctl_OneLine(find("DESC")).c_str());
    std::fprintf(out_stream, "working_bias = %s\n", number(working).c_str());
    for (const MiscValue &v : values) {
        if (v.section == "COMMON")
            continue;
        std::string value = v.kind == MISC_INT ? std::to_string((long long)v.number) : number(v.number);
        std::fprintf(out_stream, "%s/%s = %s\n", v.section.c_str(), v.key.c_str(), value.c_str());
    }
    return CTL_EXIT_DONE;
}

static int run_save(const CtlArgs &args)
{
    switch (Misc_SaveSettingsTo(args.operand.c_str(), nullptr)) {
    case MISC_DONE: say(text(CTL_TEXT_SAVED) + " " + args.operand); return CTL_EXIT_DONE;
    case MISC_FILE_FAILED: say(text(CTL_TEXT_CANNOT_WRITE) + " " + args.operand); return CTL_EXIT_FILE;
    default: return Ctl_DeviceFailed(TEXT_SAVE_FAILED);
    }
}

static int run_log(const CtlArgs &args)
{
    int entries = 0;
    switch (Misc_SaveLogTo(args.operand.c_str(), nullptr, &entries)) {
    case MISC_DONE:
        say(text(CTL_TEXT_LOG_EXPORTED) + " " + args.operand + " (" + std::to_string(entries) + ")");
        return CTL_EXIT_DONE;
    case MISC_EMPTY: say(text(CTL_TEXT_LOG_EMPTY)); return CTL_EXIT_DONE;
    case MISC_FILE_FAILED: say(text(CTL_TEXT_CANNOT_WRITE) + " " + args.operand); return CTL_EXIT_FILE;
    default: return Ctl_DeviceFailed(TEXT_LOG_FAILED);
    }
}

// What the window holds when its Load button runs: the working bias read last,
// the maximum current shown (potentiometer 1 plus 0.05, within the field's
// 0 to 50) and the serial number queried for the file dialog. The potentiometer
// writes of the load depend on the first two.
int Ctl_PrepareLoad(void)
{
    Trans_GetIBias(0);
    if (!ok())
        return 0;
    double shown = Trans_GetPoti(1) * ihmax / 255 + 0.05;
    if (!ok())
        return 0;
    ismax = std::clamp(shown, 0.0, (double)((int)(ihmax / 5) * 5));
    Trans_GetSerial();
    return 1;
}

static int run_load(const CtlArgs &args)
{
    if (!Ctl_PrepareLoad())
        return Ctl_DeviceFailed(TEXT_LOAD_FAILED);
    MiscLoadReport report;
    int result = Misc_LoadSettingsFrom(args.operand.c_str(), nullptr, &report);
    if (result == MISC_FILE_FAILED) {
        say(text(CTL_TEXT_CANNOT_READ) + " " + args.operand);
        return CTL_EXIT_FILE;
    }
    if (result != MISC_DONE) {
        say(text(TEXT_LOAD_FAILED));
        if (!report.refused.empty()) {
            std::string names;
            for (const std::string &name : report.refused)
                names += (names.empty() ? "" : ", ") + name;
            say(text(TEXT_NOT_TAKEN), names);
        }
        if (!report.unsent.empty()) {
            std::string names;
            for (const std::string &name : report.unsent)
                names += (names.empty() ? "" : ", ") + name;
            say(text(TEXT_NOT_SENT_AFTER) + " (" + std::to_string(report.unsent.size()) + "): " + names);
        }
        if (!report.stoppedAt.empty())
            say(text(CTL_TEXT_STOPPED_AT) + " " + report.stoppedAt);
        say(text(TEXT_VALUES_TAKEN) + " " + std::to_string(report.taken));
        return Ctl_DeviceFailed();
    }
    say(text(CTL_TEXT_LOADED) + " " + args.operand + " (" + std::to_string(report.taken) + ")");
    if (!args.verify)
        return CTL_EXIT_DONE;
    std::vector<MiscValue> read;
    if (Misc_ReadSettings(&read, nullptr) != MISC_DONE)
        return Ctl_DeviceFailed();
    std::vector<MiscDifference> differences = Misc_CompareSettings(report.applied, read);
    if (differences.empty()) {
        say(text(CTL_TEXT_VERIFIED) + " " + std::to_string(report.applied.size()));
        return CTL_EXIT_DONE;
    }
    say(text(CTL_TEXT_DIFFERENCES) + " " + std::to_string(differences.size()));
    for (const MiscDifference &d : differences)
        std::fprintf(out_stream, "%s\t%s\t%s\n", d.name.c_str(), Ctl_OneLine(d.expected).c_str(),
                     Ctl_OneLine(d.actual).c_str());
    return CTL_EXIT_VERIFY;
}

// The ranges the window's fields hold the values to, for the same marks as
// its preview: the resource file's, and where the window takes them from the
// device after a connect, the device's (the maximum current's field up to
// the source's maximum, the set point of a channel within its limits).
static double channel_limits[3][2];
static int channel_known[3][2];

static int ctl_range(const MiscValue &v, double *lo, double *hi)
{
    if (v.key == "IMAX") {
        *lo = 0.0;
        *hi = (double)((int)(ihmax / 5) * 5);
        return 1;
    }
    if (v.section.size() == 4 && v.section.rfind("PID", 0) == 0 && v.section[3] >= '1' && v.section[3] <= '3') {
        const int channel = v.section[3] - '1';
        for (int item = 0; item < 8; item++) {
            if (v.key != PIDVAL[item])
                continue;
            if (item == 0)
                return channel_known[channel][0] && channel_known[channel][1]
                           ? (*lo = channel_limits[channel][0], *hi = channel_limits[channel][1], 1)
                           : 0;
            const std::string field = "TEC" + std::to_string(channel + 1) + "_ITEM" + std::to_string(item);
            return Ctl_FieldRange(field.c_str(), lo, hi);
        }
        return 0;
    }
    if (v.section == "GTEMP" && (v.key.find("MIN") != std::string::npos || v.key.find("MAX") != std::string::npos))
        return Ctl_FieldRange(v.key.c_str(), lo, hi);
    return 0;
}

// The channels' temperature limits as the device holds them (the set point's range).
static void read_channel_limits(void)
{
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 2; k++) {
            channel_limits[c][k] = Trans_GetGTemp(c, k);
            channel_known[c][k] = ok();
            sererr = deverr = 0;
        }
}

void Ctl_PrepareDiff(void)
{
    read_channel_limits();
}

std::vector<MiscDiffRow> Ctl_DiffRows(const std::vector<MiscChange> &changes)
{
    MiscLimits limits;
    limits.shownMax = ismax;
    limits.range = ctl_range;
    return Misc_DiffRows(changes, limits);
}

QJsonObject Ctl_DiffRowJson(const MiscDiffRow &row)
{
    QJsonObject o;
    o.insert("key", QString::fromStdString(row.name));
    o.insert("device", row.onDevice ? json_value(row.device) : QJsonValue());
    // A text the device cannot store is the file's UTF-8.
    o.insert("file", row.unstorable.empty() ? json_value(row.file) : QJsonValue(QString::fromStdString(row.file.text)));
    o.insert("mark", row.mark == MISC_MARK_REFUSED       ? QJsonValue("refused")
                     : row.mark == MISC_MARK_BOUNDED     ? QJsonValue("bounded")
                     : row.mark == MISC_MARK_UNSTORABLE  ? QJsonValue("unstorable")
                     : row.mark == MISC_MARK_TOO_LONG    ? QJsonValue("too long")
                                                         : QJsonValue());
    if (row.mark == MISC_MARK_BOUNDED)
        o.insert("range", QJsonArray{row.lo, row.hi});
    return o;
}

// The values of the file that the device does not hold: key, what the device
// holds, the file's value as written, and what a load would do with it (the
// marks of the window's preview). Nothing is written.
static int run_diff(const CtlArgs &args)
{
    if (!Ctl_PrepareLoad())
        return Ctl_DeviceFailed();
    Ctl_PrepareDiff();
    std::vector<MiscChange> changes;
    int result = Misc_DiffSettings(args.operand.c_str(), nullptr, &changes);
    if (result == MISC_FILE_FAILED || result == MISC_NOT_A_SET) {
        say(text(result == MISC_FILE_FAILED ? CTL_TEXT_CANNOT_READ : CTL_TEXT_NOT_A_SET) + " " + args.operand);
        return CTL_EXIT_FILE;
    }
    if (result != MISC_DONE)
        return Ctl_DeviceFailed();
    const std::vector<MiscDiffRow> rows = Ctl_DiffRows(changes);
    if (args.json) {
        QJsonArray list;
        for (const MiscDiffRow &row : rows)
            list.append(Ctl_DiffRowJson(row));
        QJsonObject doc;
        doc.insert("file", QString::fromLocal8Bit(args.operand.c_str()));
        doc.insert("differences", list);
        std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(), out_stream);
    }
    if (rows.empty()) {
        say(text(TEXT_ALL_EQUAL), args.operand);
        return CTL_EXIT_DONE;
    }
    say(text(CTL_TEXT_DIFF_LEGEND) + " " + std::to_string(rows.size()));
    if (!args.json)
        for (const MiscDiffRow &row : rows)
            std::fprintf(out_stream, "%s\t%s\t%s\t%s\n", row.name.c_str(),
                         row.onDevice ? Ctl_OneLine(Misc_ValueText(row.device)).c_str() : "",
                         // A text the device cannot store is the file's UTF-8.
                         (row.unstorable.empty() ? Ctl_OneLine(Misc_ValueText(row.file)) : Misc_ValueText(row.file))
                             .c_str(),
                         Misc_MarkNote(row).c_str());
    return CTL_EXIT_VERIFY;
}

static int run_send(const CtlArgs &args, const std::string &command)
{
    int acknowledged = 0;
    std::string reply = Trans_SendText(ladr, command.c_str(), &acknowledged);
    if (!reply.empty())
        std::fprintf(out_stream, "%s\n", Ctl_FromDevice(reply).c_str());
    if (!acknowledged)
        sererr = TRANS_ERR_NO_ACK;
    (void)args;
    return ok() ? CTL_EXIT_DONE : Ctl_DeviceFailed();
}

// The text to send as the device gets it: Latin-1 bytes without control characters.
std::string Ctl_SendText(const std::string &argument)
{
    QByteArray bytes = QString::fromLocal8Bit(argument.c_str()).toLatin1();
    Text_KeepPrintable(bytes.data());
    return std::string(bytes.constData());
}

static int run_connected(const CtlArgs &args, const std::string &command)
{
    int code = Ctl_OpenPort(args);
    if (code == CTL_EXIT_DONE && args.command != "send")
        code = Ctl_Identify();
    if (code == CTL_EXIT_DONE)
        code = Ctl_PresentLogin(args);
    if (code != CTL_EXIT_DONE)
        return code;
    if (args.command == "info")
        return run_info(args);
    if (args.command == "save")
        return run_save(args);
    if (args.command == "load")
        return run_load(args);
    if (args.command == "diff")
        return run_diff(args);
    if (args.command == "log")
        return run_log(args);
    return run_send(args, command);
}

// No window: no lamps, plain sleeps, errors printed, the maximum current as
// the device gave it.
void Ctl_InstallHooks(void)
{
    serial_set_lamp_hook(nullptr);
    serial_set_wait_hook(nullptr);
    Trans_SetErrorHook(print_error);
    Trans_SetShownMaxHook(nullptr);
}

int Ctl_Run(const CtlArgs &args, FILE *out, FILE *err)
{
    out_stream = out;
    err_stream = err;
    Ctl_InstallHooks();
    sererr = deverr = globerr = 0;
    connected = portopen = spwd = haslcd = 0;
    port = 0;

    // Everything that can be checked without the device is checked first.
    std::string command;
    if (args.command == "send") {
        command = Ctl_SendText(args.operand);
        if (command.empty()) {
            say(text(CTL_TEXT_MISSING) + " TEXT");
            return CTL_EXIT_USAGE;
        }
    } else if (args.command == "load" || args.command == "diff") {
        if (int code = Ctl_CheckSetFile(args.operand))
            return code;
    } else if ((args.command == "save" || args.command == "log") && !Ctl_WritableTarget(args.operand)) {
        say(text(CTL_TEXT_CANNOT_WRITE) + " " + args.operand);
        return CTL_EXIT_FILE;
    }
    int code = run_connected(args, command);
    if (args.stats) {
        // What the link did, whatever the outcome: before the port is let go.
        static char report[2048];
        serial_stats_report(report, sizeof report);
        std::fputs(report, err_stream);
    }
    // A port lost on the way is what made the command fail: it is told once,
    // with the port, as the window tells it.
    if (int lost = serial_lost()) {
        Ctl_PortLost(args, lost);
        code = CTL_EXIT_DEVICE;
    }
    Ctl_ReleasePort();
    serial_forget_lost();
    connected = portopen = spwd = 0;
    std::fflush(out);
    std::fflush(err);
    return code;
}
