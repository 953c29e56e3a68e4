// zk40-ctl session: the connection stays open while requests arrive on
// standard input, one JSON object a line; each is answered by one JSON line
// on standard output, in order. A bad request is answered with an error and
// the session goes on; the end of input or "close" logs out as the window
// does; a port lost ends the session with a last error line and exit 1.
#include "ctl/session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "ctl/ctl_p.h"
#include "device/trans.h"
#include "files/misc_device.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"

// op_send measures the text in Latin-1 bytes, after device_text has refused control characters and
// characters beyond Latin-1, so a text of 4001 characters is answered as invalid and nothing goes
// to the device.
#define SEND_MAX 4000          // a command frame carries at most 4089 characters
// Only the decimal answer to VAL 3 in op_poll is scaled: query multiplies the parsed number by it,
// so an answer of 10 is reported as 9.53 in u_laser_V.
#define VAL3_FACTOR 0.953      // as the window shows the second live value
// op_poll reads item 0 and items 9 to 14 and skips 1 to 8: seven queries a channel, 21 for the
// three channels.
#define GRID_FIRST_MEASURED 9  // items 9 to 14 are what the channel measures
// The size of GRID_NAMES: index i there names the answer to "PID c i".
#define GRID_ITEMS 15

// A copy of the parsed command line, kept for the port name in op_info and for the port-lost
// message in Session_Request.
static CtlArgs session_args;
// Filled by Ctl_Identify in Session_Open and cleared at each open; reported by the greeting and by
// info as the device gave them.
static std::string identity, version;
// requests counts every line answered, too-long ones included; failures counts each reply whose
// "ok" is not true; opensBefore holds serial_opens() at the open, so stats reports only the opens
// of this session.
static long requests = 0, failures = 0, opensBefore = 0;
// Set once the open has succeeded, just before the greeting; op_stats reports the seconds since.
static std::chrono::steady_clock::time_point opened;

static std::string text(int n)
{
    return Translate_Text(n);
}

// Each byte becomes the code point of the same value, so any byte sequence from the device
// converts, whatever it holds.
static QString latin1(const std::string &bytes)
{
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

static QString utf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Compact output has no line breaks, and breaks inside strings are escaped, so each reply is
// exactly one line of standard output.
static std::string line_of(const QJsonObject &reply)
{
    return QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
}

// ---- replies -------------------------------------------------------------------------

static QJsonObject done(void)
{
    // Every successful reply starts from this; each operation adds its own fields to it.
    QJsonObject reply;
    reply.insert("ok", true);
    return reply;
}

// The code is one of the CTL_EXIT values, so a script sees the same numbers as zk40-ctl's exit
// status; the message is taken as UTF-8.
static QJsonObject failed(int code, const std::string &message)
{
    QJsonObject reply;
    reply.insert("ok", false);
    reply.insert("error", code);
    reply.insert("message", utf8(message));
    return reply;
}

// A bad request: "Invalid value: ...", in the user's language as far as the
// tool's texts go.
static QJsonObject bad(int textNumber, const std::string &about)
{
    // Always code CTL_EXIT_USAGE (2): the request itself was refused before the device was asked.
    return failed(CTL_EXIT_USAGE, text(textNumber) + " " + about);
}

// The pending device or transport error in the tool's words (after a message
// when given); the registers are cleared.
static QJsonObject device_failed(int textNumber = 0)
{
    // The message is the given text, then a space and the transport's error text when sererr or
    // deverr is set; with text 0 and both registers zero the reply is error 1 with an empty
    // message.
    std::string message = textNumber ? text(textNumber) : std::string();
    if (sererr != 0 || deverr != 0)
        message += (message.empty() ? "" : " ") + std::string(TransGetErrorText());
    QJsonObject reply = failed(CTL_EXIT_DEVICE, message);
    // device_error appears only when the device itself reported an error.
    if (deverr != 0)
        reply.insert("device_error", deverr);
    sererr = deverr = 0;
    return reply;
}

// text wins over integer: a value with text set reports its bytes whatever number it holds; an
// integer value is cut to a whole number by the qint64 conversion.
static QJsonValue json_value(const SessionValue &v)
{
    if (v.text)
        return latin1(v.bytes);
    if (v.integer)
        return qint64(v.number);
    return v.number;
}

// ---- request members -----------------------------------------------------------------

// What a request may carry besides "op" and "id".
struct Member {
    // A null name marks an unused one of the three slots.
    const char *name;
    // Undefined accepts any type; answer replaces it by the type the request carries.
    QJsonValue::Type type;
    bool required;
};

// An operation lists fewer than three members by leaving the rest value-initialized, so their name
// is null and check_members skips them.
struct Operation {
    const char *name;
    QJsonObject (*run)(const QJsonObject &request);
    Member members[3];
};

// Returns an empty object when the request fits, else the reply that refuses it: first an unknown
// or mistyped member in the request's own key order, then the first required member absent, in
// table order. "op" and "id" are skipped, so an id of any type passes. Example:
// {"op":"get","key":5} is answered with "\"key\" (a string)".
static QJsonObject check_members(const Operation &op, const QJsonObject &request)
{
    for (auto it = request.constBegin(); it != request.constEnd(); ++it) {
        if (it.key() == "op" || it.key() == "id")
            continue;
        const Member *m = nullptr;
        for (const Member &candidate : op.members)
            if (candidate.name && it.key() == candidate.name)
                m = &candidate;
        if (!m)
            return bad(CTL_TEXT_UNKNOWN, "\"" + it.key().toStdString() + "\"");
        if (it.value().type() != m->type) {
            // Only string, number and flag occur in the table, so every other wanted type is
            // worded as a flag.
            const char *wanted = m->type == QJsonValue::String   ? "a string"
                                 : m->type == QJsonValue::Double ? "a number"
                                                                 : "true or false";
            return bad(CTL_TEXT_INVALID, "\"" + it.key().toStdString() + "\" (" + wanted + ")");
        }
    }
    // contains counts a member given as null; such a member has already failed the type check
    // above, except "value", whose null passes here and is refused by op_set.
    for (const Member &m : op.members)
        if (m.name && m.required && !request.contains(m.name))
            return bad(CTL_TEXT_MISSING, std::string("\"") + m.name + "\"");
    return QJsonObject();
}

// A text from a script as the device takes it: Latin-1, no control
// characters. 0 when it holds a character that the device cannot carry.
static int device_text(const QString &text, std::string *bytes)
{
    // Each UTF-16 unit must lie in 0x20 to 0x7E or 0x80 to 0xFF and becomes one byte: "é" (0xE9)
    // gives the byte 0xE9, while "€" (0x20AC) and any character beyond the BMP, which arrives as
    // surrogates, give 0.
    bytes->clear();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u > 0xFF)
            return 0;
        bytes->push_back(char(u));
    }
    return 1;
}

// ---- operations ----------------------------------------------------------------------

static QJsonObject op_info(const QJsonObject &)
{
    // The Trans_ reads report failure only through sererr and deverr, so each is checked before
    // the next, and the first failure answers alone, without partial fields.
    const std::string serialNumber = Trans_GetSerial();
    if (sererr != 0 || deverr != 0)
        return device_failed();
    const double working = Trans_GetIBias(0);
    if (sererr != 0 || deverr != 0)
        return device_failed();
    std::vector<MiscValue> values;
    if (Misc_ReadSettings(&values, nullptr) != MISC_DONE)
        return device_failed();
    QJsonObject parameters;
    std::string description;
    for (const MiscValue &v : values) {
        // section is a copy of what is stored under the section name, so it is changed and put
        // back; values of one section gather in one object, and a repeated key keeps its last
        // value.
        QJsonObject section = parameters.value(QString::fromStdString(v.section)).toObject();
        section.insert(QString::fromStdString(v.key), v.kind == MISC_TEXT ? QJsonValue(latin1(v.text))
                                                      : v.kind == MISC_INT ? QJsonValue(qint64(v.number))
                                                                           : QJsonValue(v.number));
        parameters.insert(QString::fromStdString(v.section), section);
        // The description comes from the read values themselves, COMMON/DESC, not from a separate
        // query.
        if (v.section == "COMMON" && v.key == "DESC")
            description = v.text;
    }
    QJsonObject reply = done();
    reply.insert("identity", latin1(identity));
    reply.insert("version", latin1(version));
    reply.insert("serial", latin1(serialNumber));
    reply.insert("description", latin1(description));
    reply.insert("working_bias", working);
    reply.insert("level", spwd);
    // ladr is the address in use, the one found when the command line asked for a search.
    reply.insert("address", int(ladr));
    reply.insert("port", utf8(session_args.port));
    reply.insert("parameters", parameters);
    return reply;
}

// The level is said by the device's answer: 0 for the password 0, else the
// level presented. The password is never repeated.
static QJsonObject op_login(const QJsonObject &request)
{
    // check_members has already made level a number; it must also be whole and 1 to 4, so 2.5 and
    // 5 are refused and 4 is taken.
    const double level = request.value("level").toDouble();
    if (level != std::floor(level) || level < 1 || level > 4)
        return bad(CTL_TEXT_INVALID, "\"level\" (1 to 4)");
    const QString password = request.value("password").toString();
    // One to eight hexadecimal digits always fit an unsigned 32-bit number; the check below 0x80
    // keeps isxdigit to ASCII. "00ff" gives 255.
    bool hex = password.size() >= 1 && password.size() <= 8;
    for (QChar c : password)
        hex = hex && c.unicode() < 0x80 && std::isxdigit(c.unicode());
    if (!hex)
        return bad(CTL_TEXT_INVALID, "\"password\" (1 to 8 hexadecimal digits)");
    const unsigned int number = password.toUInt(nullptr, 16);
    // A refused login names the refusal first, then whatever error the link holds.
    if (!Trans_SetPWD(int(level), number))
        return device_failed(CTL_TEXT_LOGIN_REFUSED);
    spwd = number == 0 ? 0 : int(level);
    QJsonObject reply = done();
    reply.insert("level", spwd);
    return reply;
}

// Maps a Session_ outcome to its reply; read-only and wrong type share one wording and differ by
// message; any other outcome is reported as the pending device error.
static QJsonObject param_failed(int outcome, const std::string &key, const std::string &message)
{
    switch (outcome) {
    case SESSION_PARAM_UNKNOWN_KEY: return bad(CTL_TEXT_UNKNOWN, "\"" + key + "\"");
    case SESSION_PARAM_OUT_OF_RANGE: return bad(CTL_TEXT_INVALID, key + " = " + message);   // "PID1/W = 55 (15 … 50)"
    case SESSION_PARAM_READ_ONLY:
    case SESSION_PARAM_WRONG_TYPE: return bad(CTL_TEXT_INVALID, "\"value\" of " + key + " (" + message + ")");
    default: return device_failed();
    }
}

// Any nonzero outcome is a failure; the reply names the key in Session_KeyName's form, not
// necessarily as the request spelled it.
static QJsonObject op_get(const QJsonObject &request)
{
    const std::string key = request.value("key").toString().toStdString();
    SessionValue value;
    if (int outcome = Session_Get(key, &value))
        return param_failed(outcome, key, "");
    QJsonObject reply = done();
    reply.insert("key", QString::fromStdString(Session_KeyName(key)));
    reply.insert("value", json_value(value));
    return reply;
}

static QJsonObject op_set(const QJsonObject &request)
{
    const std::string key = request.value("key").toString().toStdString();
    const QJsonValue given = request.value("value");
    SessionValue value;
    // check_members let "value" through with any type, so here a string becomes text bytes, a
    // number a number, and true, false, null, arrays and objects are refused.
    if (given.isString()) {
        value.text = true;
        if (!device_text(given.toString(), &value.bytes))
            return bad(CTL_TEXT_INVALID, "\"value\" (control characters or characters beyond Latin-1)");
    } else if (given.isDouble()) {
        value.number = given.toDouble();
    } else {
        return bad(CTL_TEXT_INVALID, "\"value\" (a number or a string)");
    }
    SessionWrite written;
    std::string message;
    // Refusals before the write get their own reply; a write the device failed still reports what
    // it holds ("value", null when nothing was held) and "taken", so a script learns the state
    // after the failure.
    const int outcome = Session_Set(key, value, &written, &message);
    if (outcome != SESSION_PARAM_DONE && outcome != SESSION_PARAM_DEVICE)
        return param_failed(outcome, key, message);
    QJsonObject reply = outcome == SESSION_PARAM_DONE ? done() : failed(CTL_EXIT_DEVICE, written.error);
    if (written.deviceError)
        reply.insert("device_error", written.deviceError);
    reply.insert("key", QString::fromStdString(Session_KeyName(key)));
    reply.insert("value", written.held ? json_value(written.value) : QJsonValue());
    reply.insert("taken", written.taken);
    return reply;
}

// ---- poll ------------------------------------------------------------------------------

// A reply is a number only when it is nothing but that number.
static int whole_number(const char *reply, int base, double *value)
{
    // Null, more than 40 characters or any "ERR" is no number; blanks around it are allowed, other
    // text is not: " 12.5 " gives 12.5, "12 mA" and "" give 0.
    if (!reply || strlen(reply) > 40 || strstr(reply, "ERR"))
        return 0;
    while (*reply == ' ' || *reply == '\t')
        reply++;
    // A hexadecimal answer must start with a digit, so "-1" is refused; for a decimal one the
    // empty case is caught here and other non-numbers by end == reply.
    if (base == 16 ? !std::isxdigit((unsigned char)*reply) : *reply == '\0')
        return 0;
    char *end = nullptr;
    const double v = base == 16 ? double(strtoul(reply, &end, 16)) : strtod(reply, &end);
    if (end == reply)
        return 0;
    while (*end == ' ' || *end == '\t')
        end++;
    // strtod also reads "inf" and "nan"; isfinite turns them away.
    if (*end != '\0' || !std::isfinite(v))
        return 0;
    *value = v;
    return 1;
}

// One query; null for a value the device did not give.
static QJsonValue query(const char *command, int base, double factor = 1.0)
{
    // Null for no acknowledgement, an answer that is not only a number, or a register set by the
    // exchange; a hexadecimal answer is reported as an integer, a decimal one times factor.
    if (serial_cmdout(ladr, command) != SERIAL_ACK)
        return QJsonValue();
    double v = 0.0;
    if (!whole_number(serial_getcmd(), base, &v) || sererr != 0 || deverr != 0)
        return QJsonValue();
    return base == 16 ? QJsonValue(qint64(v)) : QJsonValue(v * factor);
}

// Set bits by name from bit 0 up; unnamed bits as b6, b7 as the window's legend.
static QJsonValue bit_names(const QJsonValue &word, const char *const names[8])
{
    // A word that could not be read gives null rather than an empty list; only bits 0 to 7 are
    // looked at. Example: 0x05 gives ["LBO","ONOFF"] and 0x40 gives ["b6"].
    if (word.isNull())
        return QJsonValue();
    QJsonArray set;
    const qint64 w = word.toInteger();
    for (int b = 0; b < 8; b++)
        if (w & (1 << b))
            set.append(names[b] ? QString(names[b]) : QString("b%1").arg(b));
    return set;
}

// Index is the bit number; a null entry is reported as bN.
static const char *const STATUS_BITS[8] = {"LBO", "LAS", "ONOFF", "ERR1", "ERR2", "ENAB", nullptr, nullptr};
static const char *const ERROR_BITS[8] = {"TLBO", "TLAS", "POW", nullptr, nullptr, nullptr, nullptr, nullptr};
// Index is the item number of "PID c i"; item 0 is the one read besides the measured items.
static const char *const GRID_NAMES[GRID_ITEMS] = {"W", "P",  "I",    "D",    "AS",  "YMIN", "YMAX", "DXDT",
                                                   "MODE", "E", "UTEC", "ITEC", "ADC", "T",    "Y"};

// What the window's poll reads, with each channel's set point for the
// comparison with its temperature. A device that does not answer ends it.
static QJsonObject op_poll(const QJsonObject &)
{
    // Read in this order; a value the device did not give stays null in the reply, but a device
    // gone silent after any query ends the poll with a device error and drops what was read.
    struct {
        const char *name;
        const char *command;
        int base;
        double factor;
    } direct[] = {
        {"status", "STA", 16, 1.0},         {"error_word", "ERR", 16, 1.0}, {"i_laser_mA", "VAL 0", 10, 1.0},
        {"u_laser_V", "VAL 3", 10, VAL3_FACTOR}, {"i_monitor_uA", "VAL 5", 10, 1.0}, {"log_entries", "LOG", 10, 1.0},
    };
    QJsonObject reply = done();
    for (const auto &q : direct) {
        QJsonValue v = query(q.command, q.base, q.factor);
        if (serial_silent())
            return device_failed();
        // The log count is parsed as a decimal number but reported as an integer.
        if (q.base == 10 && std::strcmp(q.name, "log_entries") == 0 && v.isDouble())
            v = qint64(v.toDouble());
        reply.insert(q.name, v);
    }
    reply.insert("status_bits", bit_names(reply.value("status"), STATUS_BITS));
    reply.insert("error_bits", bit_names(reply.value("error_word"), ERROR_BITS));
    QJsonObject channels;
    // Channels 0 to 2 are reported as TEC1 to TEC3; for channel 0 the commands are "PID 0 0", then
    // "PID 0 9" to "PID 0 14".
    for (int c = 0; c < 3; c++) {
        QJsonObject channel;
        for (int i = 0; i < GRID_ITEMS; i++) {
            if (i != 0 && i < GRID_FIRST_MEASURED)
                continue;
            char command[32];
            snprintf(command, sizeof command, "PID %d %d", c, i);
            const QJsonValue v = query(command, 10);
            if (serial_silent())
                return device_failed();
            channel.insert(GRID_NAMES[i], v);
        }
        channels.insert(QString("TEC%1").arg(c + 1), channel);
    }
    reply.insert("channels", channels);
    sererr = deverr = 0;   // as the window's poll, it reports only a silent device
    return reply;
}

// ---- raw commands, files, log ------------------------------------------------------------

static QJsonObject op_send(const QJsonObject &request)
{
    std::string command;
    // Checked in this order: characters the device cannot carry, then an empty text, then the
    // length.
    if (!device_text(request.value("text").toString(), &command))
        return bad(CTL_TEXT_INVALID, "\"text\" (control characters or characters beyond Latin-1)");
    if (command.empty())
        return bad(CTL_TEXT_MISSING, "\"text\"");
    if (command.size() > SEND_MAX)
        return bad(CTL_TEXT_INVALID, "\"text\" (longer than " + std::to_string(SEND_MAX) + " characters)");
    int acknowledged = 0;
    const std::string reply = Trans_SendText(ladr, command.c_str(), &acknowledged);
    // Without an acknowledgement the reply is an error even when no register was set; "reply" and
    // "acknowledged" are added to success and failure alike.
    if (!acknowledged)
        sererr = TRANS_ERR_NO_ACK;
    QJsonObject answer = sererr == 0 && deverr == 0 ? done() : device_failed();
    answer.insert("reply", latin1(reply));
    answer.insert("acknowledged", acknowledged != 0);
    return answer;
}

static std::string path_of(const QJsonObject &request)
{
    // Empty when the request has no string "path"; save and load answer that as a file error.
    return request.value("path").toString().toStdString();
}

static QJsonObject op_save(const QJsonObject &request)
{
    const std::string path = path_of(request);
    // The target is checked before the device is read, so a path that cannot be written costs no
    // device traffic.
    if (path.empty() || !Ctl_WritableTarget(path))
        return failed(CTL_EXIT_FILE, text(CTL_TEXT_CANNOT_WRITE) + " " + path);
    switch (Misc_SaveSettingsTo(path.c_str(), nullptr)) {
    case MISC_DONE: {
        QJsonObject reply = done();
        reply.insert("path", utf8(path));
        return reply;
    }
    case MISC_FILE_FAILED: return failed(CTL_EXIT_FILE, text(CTL_TEXT_CANNOT_WRITE) + " " + path);
    // Any result other than done or a file failure is taken as a device failure.
    default: return device_failed(TEXT_SAVE_FAILED);
    }
}

// Checks a set file as zk40-ctl load does; the message it says, or empty.
static QJsonObject check_set_file(const std::string &path)
{
    std::string said;
    // Ctl_CheckSetFile prints its messages; captured here, they become the reply's message instead
    // of going to standard error, and the capture ends before anything else can print.
    Ctl_Capture(&said);
    const int code = path.empty() ? CTL_EXIT_FILE : Ctl_CheckSetFile(path);
    Ctl_Capture(nullptr);
    if (code == CTL_EXIT_DONE)
        return QJsonObject();
    // An empty path is refused without calling the check, with the plain cannot-read text.
    return failed(code, path.empty() ? text(CTL_TEXT_CANNOT_READ) : said);
}

static QJsonArray differences_of(const std::vector<MiscDifference> &differences)
{
    QJsonArray list;
    for (const MiscDifference &d : differences) {
        QJsonObject o;
        o.insert("key", QString::fromStdString(d.name));
        // "loaded" is what the file applied, "device" what the read-back holds.
        o.insert("loaded", latin1(d.expected));
        o.insert("device", latin1(d.actual));
        list.append(o);
    }
    return list;
}

static QJsonObject op_load(const QJsonObject &request)
{
    const std::string path = path_of(request);
    // The order matters: the file is checked before anything is read, and the load's dependencies
    // are read before any value is written.
    QJsonObject refused = check_set_file(path);
    if (!refused.isEmpty())
        return refused;
    if (!Ctl_PrepareLoad())
        return device_failed(TEXT_LOAD_FAILED);
    MiscLoadReport report;
    const int result = Misc_LoadSettingsFrom(path.c_str(), nullptr, &report);
    if (result == MISC_FILE_FAILED)
        return failed(CTL_EXIT_FILE, text(CTL_TEXT_CANNOT_READ) + " " + path);
    QJsonArray names;
    for (const std::string &name : report.refused)
        names.append(QString::fromStdString(name));
    // A load the device stopped names where it stopped, what it took and what it refused, so a
    // script knows how far the file got.
    if (result != MISC_DONE) {
        QJsonObject reply = device_failed(TEXT_LOAD_FAILED);
        reply.insert("refused", names);
        reply.insert("stopped_at", QString::fromStdString(report.stoppedAt));
        reply.insert("taken", report.taken);
        return reply;
    }
    QJsonObject reply = done();
    reply.insert("taken", report.taken);
    reply.insert("refused", names);
    // Without verify the reply ends here; with it, what the load applied is read back and
    // compared.
    if (!request.value("verify").toBool())
        return reply;
    std::vector<MiscValue> read;
    if (Misc_ReadSettings(&read, nullptr) != MISC_DONE)
        return device_failed();
    const std::vector<MiscDifference> differences = Misc_CompareSettings(report.applied, read);
    if (differences.empty())
        return reply;
    // Differences turn the reply into code 3 with the count in the message; "taken" is carried
    // over and the list added.
    reply = failed(CTL_EXIT_VERIFY, text(CTL_TEXT_DIFFERENCES) + " " + std::to_string(differences.size()));
    reply.insert("taken", report.taken);
    reply.insert("differences", differences_of(differences));
    return reply;
}

static QJsonObject op_diff(const QJsonObject &request)
{
    const std::string path = path_of(request);
    QJsonObject refused = check_set_file(path);
    if (!refused.isEmpty())
        return refused;
    std::vector<MiscChange> changes;
    // A comparison reads only; a file that cannot be read or is no parameter set is a file error
    // with its own wording.
    const int result = Misc_DiffSettings(path.c_str(), nullptr, &changes);
    if (result == MISC_FILE_FAILED || result == MISC_NOT_A_SET)
        return failed(CTL_EXIT_FILE,
                      text(result == MISC_FILE_FAILED ? CTL_TEXT_CANNOT_READ : CTL_TEXT_NOT_A_SET) + " " + path);
    if (result != MISC_DONE)
        return device_failed();
    QJsonArray list;
    for (const MiscChange &c : changes) {
        QJsonObject o;
        o.insert("key", QString::fromStdString(c.file.section + "/" + c.file.key));
        // "device" is null for a value the device does not hold.
        o.insert("device", c.onDevice ? latin1(Misc_ValueText(c.device)) : QJsonValue());
        o.insert("file", latin1(Misc_ValueText(c.file)));
        list.append(o);
    }
    QJsonObject reply = done();
    reply.insert("differences", list);
    return reply;
}

// The device's event log: each entry as its fields.
static QJsonObject op_log(const QJsonObject &)
{
    if (serial_cmdout(ladr, "LOG") != SERIAL_ACK)
        return device_failed(TEXT_LOG_FAILED);
    const char *reply = serial_getcmd();
    char *end = nullptr;
    // The count must start the answer and lie within 0 to 100000; an answer that fails this
    // without any register set is marked unreadable, so the message says why.
    const long count = strtol(reply, &end, 10);
    if (sererr != 0 || deverr != 0 || end == reply || count < 0 || count > 100000) {
        if (sererr == 0 && deverr == 0)
            sererr = TRANS_ERR_UNREADABLE;
        return device_failed(TEXT_LOG_FAILED);
    }
    QJsonArray entries;
    // Entries are asked for as "LOG 1" to "LOG count"; any failure drops what was read, and each
    // entry is split at ';' into a list of strings.
    for (long k = 1; k <= count; k++) {
        char command[24];
        snprintf(command, sizeof command, "LOG %ld", k);
        if (serial_cmdout(ladr, command) != SERIAL_ACK)
            return device_failed(TEXT_LOG_FAILED);
        const QString entry = latin1(serial_getcmd());
        if (sererr != 0 || deverr != 0)
            return device_failed(TEXT_LOG_FAILED);
        entries.append(QJsonArray::fromStringList(entry.split(';')));
    }
    QJsonObject answer = done();
    answer.insert("entries", entries);
    return answer;
}

static QJsonObject op_stats(const QJsonObject &)
{
    QJsonObject reply = done();
    reply.insert("requests", qint64(requests));
    reply.insert("failed", qint64(failures));
    // Opens counted since Session_Open, so opens from before the session do not count.
    reply.insert("port_opens", qint64(serial_opens() - opensBefore));
    reply.insert("open_s", std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count());
    reply.insert("link", Ctl_LinkJson());
    return reply;
}

// Only acknowledges; Session_Request ends the session on a close answered ok.
static QJsonObject op_close(const QJsonObject &)
{
    return done();
}

static const QJsonValue::Type TEXT = QJsonValue::String, NUMBER = QJsonValue::Double, FLAG = QJsonValue::Bool;

// answer searches this table by name from the top; Undefined for "value" lets set take a number or
// a string.
static const Operation OPERATIONS[] = {
    {"info", op_info, {}},
    {"login", op_login, {{"level", NUMBER, true}, {"password", TEXT, true}}},
    {"get", op_get, {{"key", TEXT, true}}},
    {"set", op_set, {{"key", TEXT, true}, {"value", QJsonValue::Undefined, true}}},
    {"poll", op_poll, {}},
    {"send", op_send, {{"text", TEXT, true}}},
    {"save", op_save, {{"path", TEXT, true}}},
    {"load", op_load, {{"path", TEXT, true}, {"verify", FLAG, false}}},
    {"diff", op_diff, {{"path", TEXT, true}}},
    {"log", op_log, {}},
    {"stats", op_stats, {}},
    {"close", op_close, {}},
};

// ---- the session -------------------------------------------------------------------------

static QJsonObject answer(const QJsonObject &request)
{
    const QJsonValue op = request.value("op");
    // A missing op and an op that is not a string get the same answer.
    if (!op.isString())
        return bad(CTL_TEXT_MISSING, "\"op\"");
    for (const Operation &o : OPERATIONS) {
        if (op.toString() != o.name)
            continue;
        // "set" takes a number or a string: its value is checked by the operation.
        Operation checked = o;
        // A copy, because the table is const and shared by all requests; a "value" that is absent
        // keeps Undefined and is then reported as missing.
        for (Member &m : checked.members)
            if (m.name && m.type == QJsonValue::Undefined)
                m.type = request.value(m.name).type();
        QJsonObject refused = check_members(checked, request);
        if (!refused.isEmpty())
            return refused;
        // Errors left from an earlier request or from the open must not show in this one's reply.
        sererr = deverr = 0;
        return o.run(request);
    }
    return bad(CTL_TEXT_UNKNOWN, "\"" + op.toString().toStdString() + "\"");
}

// Always returns one line. *end is set by a close answered ok or by a lost port; *code becomes
// CTL_EXIT_DEVICE only when the port was lost.
std::string Session_Request(const std::string &line, int *end, int *code)
{
    *end = 0;
    *code = CTL_EXIT_DONE;
    requests++;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    QJsonObject reply;
    QJsonValue id(QJsonValue::Undefined);
    // A line that is not JSON is answered with Qt's parse message and the offset where it failed;
    // valid JSON that is not an object gets its own wording; neither has an id.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        reply = bad(CTL_TEXT_INVALID, "(not a JSON object: " +
                                          (error.error != QJsonParseError::NoError
                                               ? error.errorString().toStdString() + " at " +
                                                     std::to_string(error.offset)
                                               : std::string("another JSON value")) +
                                          ")");
    } else {
        // The id is echoed as given, of any JSON type, in success and error replies alike.
        id = doc.object().value("id");
        reply = answer(doc.object());
        if (doc.object().value("op") == QJsonValue("close") && reply.value("ok").toBool())
            *end = 1;
    }
    // The port failed under the request: that is its answer, and the last.
    if (int lost = serial_lost()) {
        std::string said;
        Ctl_Capture(&said);
        Ctl_PortLost(session_args, lost);
        Ctl_Capture(nullptr);
        reply = failed(CTL_EXIT_DEVICE, said);
        *end = 1;
        *code = CTL_EXIT_DEVICE;
    }
    if (!id.isUndefined())
        reply.insert("id", id);
    if (!reply.value("ok").toBool())
        failures++;
    return line_of(reply);
}

// Counted as a request and a failure; the line was never parsed, so the reply has no id.
std::string Session_TooLong(void)
{
    requests++;
    failures++;
    return line_of(bad(CTL_TEXT_INVALID, "(a line longer than " + std::to_string(SESSION_LINE_MAX / 1024) +
                                              " KiB)"));
}

int Session_Open(const CtlArgs &args, std::string *line)
{
    // The globals are reset so that a session always starts with no connection, no login and clear
    // registers, whatever ran before in the process.
    session_args = args;
    requests = failures = 0;
    opensBefore = serial_opens();
    Ctl_InstallHooks();
    sererr = deverr = globerr = 0;
    connected = portopen = spwd = haslcd = 0;
    port = 0;
    identity.clear();
    version.clear();
    std::string said;
    Ctl_Capture(&said);
    // Each step runs only when the one before succeeded: open, identify, then login; everything
    // they print is captured.
    int code = Ctl_OpenPort(args);
    if (code == CTL_EXIT_DONE)
        code = Ctl_Identify(&identity, &version);
    if (code == CTL_EXIT_DONE) {
        // From here on the end of the session logs out, as the window's disconnect.
        connected = portopen = 1;
        code = Ctl_PresentLogin(args);
    }
    // A port lost during the open overrides any code the steps gave.
    if (int lost = serial_lost()) {
        Ctl_PortLost(args, lost);
        code = CTL_EXIT_DEVICE;
    }
    Ctl_Capture(nullptr);
    // On failure the one line carries all captured messages, and Session_Close lets the port go.
    if (code != CTL_EXIT_DONE) {
        *line = line_of(failed(code, said));
        Session_Close();
        return code;
    }
    // What the address search said goes where zk40-ctl says it.
    for (size_t at = 0; at < said.size();) {
        const size_t end = std::min(said.find('\n', at), said.size());
        std::fprintf(stderr, "zk40-ctl: %s\n", said.substr(at, end - at).c_str());
        at = end + 1;
    }
    opened = std::chrono::steady_clock::now();
    QJsonObject greeting = done();
    greeting.insert("op", "open");
    greeting.insert("identity", latin1(identity));
    greeting.insert("version", latin1(version));
    greeting.insert("port", utf8(args.port));
    greeting.insert("address", int(ladr));
    greeting.insert("level", spwd);
    *line = line_of(greeting);
    return CTL_EXIT_DONE;
}

void Session_Close(void)
{
    // Clearing the flags first keeps Ctl_ReleasePort from logging out over a lost port.
    if (serial_lost())
        connected = portopen = 0;   // nothing to log out from
    Ctl_ReleasePort();
    // Forgetting the loss keeps it from ending a later session in the same process.
    serial_forget_lost();
    connected = portopen = spwd = 0;
}

// Reads one line of at most SESSION_LINE_MAX bytes; a longer one is read to
// its end and dropped (*tooLong). 0 at the end of input.
static int read_line(FILE *in, std::string *line, int *tooLong)
{
    // Reads in 8192-byte pieces until a newline or the end of input. Once the line passes
    // SESSION_LINE_MAX it is dropped, but reading goes on to its newline so the next line starts
    // in the right place; a trailing carriage return is removed for CRLF input. A last line
    // without newline still counts.
    line->clear();
    *tooLong = 0;
    char chunk[8192];
    int any = 0;
    while (std::fgets(chunk, sizeof chunk, in)) {
        any = 1;
        size_t n = strlen(chunk);
        const bool complete = n > 0 && chunk[n - 1] == '\n';
        if (complete)
            n--;
        if (!*tooLong)
            line->append(chunk, n);
        if (line->size() > SESSION_LINE_MAX) {
            *tooLong = 1;
            line->clear();
        }
        if (complete)
            break;
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return any;
}

static void write_line(FILE *out, const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    // Flushed at once, so a script waiting on the pipe sees each answer without delay.
    std::fflush(out);
}

int Ctl_RunSession(const CtlArgs &args, FILE *in, FILE *out, FILE *err)
{
#ifdef _WIN32
    // Binary mode keeps Windows from translating line ends, so replies end in a plain newline and
    // a carriage return read in is removed by read_line.
    _setmode(_fileno(in), _O_BINARY);
    _setmode(_fileno(out), _O_BINARY);
#else
    // A script that went away ends the session with its logout, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::string line;
    int code = Session_Open(args, &line);
    write_line(out, line);
    if (code != CTL_EXIT_DONE) {
        // On a failed open the greeting line has already been written; its message is taken back
        // out of that line for standard error.
        std::fprintf(err, "zk40-ctl: %s\n", QJsonDocument::fromJson(QByteArray::fromStdString(line))
                                                 .object()
                                                 .value("message")
                                                 .toString()
                                                 .toUtf8()
                                                 .constData());
        return code;
    }
    int end = 0, tooLong = 0;
    // Stops at a close, a lost port or the end of input; a too-long line is answered and skipped,
    // and a blank line gets no answer and is not counted.
    while (!end && read_line(in, &line, &tooLong)) {
        if (tooLong) {
            write_line(out, Session_TooLong());
            continue;
        }
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;   // an empty line asks nothing
        write_line(out, Session_Request(line, &end, &code));
    }
    if (args.stats) {
        // What the link did over the whole session, before the port is let go.
        static char report[2048];
        serial_stats_report(report, sizeof report);
        std::fputs(report, err);
    }
    Session_Close();
    std::fflush(err);
    // CTL_EXIT_DONE unless a lost port ended the session.
    return code;
}
