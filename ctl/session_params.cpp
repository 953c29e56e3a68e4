// The session's get and set: the device's parameters by the parameter-set
// file's keys, read as a save reads them and written through the window's own
// write path (device/trans_write), which reads each write back.
#include "ctl/session.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "base/catalogue.h"
#include "base/globals.h"
#include "device/trans.h"
#include "device/trans_write.h"
#include "link/serial.h"

#define DESC_MAX 259       // as a loaded description is cut
#define BYTE_MAX 255

enum { P_TEXT, P_INT, P_DOUBLE };

struct Param;
typedef int (*ParamRead)(int index, SessionValue *v);
typedef int (*ParamWrite)(int index, const SessionValue &v, TransWrite *w);
// The range a value must lie in, from what the device holds now; 0 when the
// device did not give it.
typedef int (*ParamBounds)(int index, double *low, double *high);

struct Param {
    const char *section;
    const char *key;
    int kind;
    int index;   // channel, item or SGN index as the read and the write need it
    ParamRead read;
    ParamWrite write;   // null: read only
    double low, high;   // fixed range, used when bounds is null
    ParamBounds bounds;
};

static int device_ok(void)
{
    return sererr == 0 && deverr == 0;
}

// ---- numbers on the wire -------------------------------------------------------------

// A number at the start of a reply, as "%lf" reads it in the C locale.
static int scan_number(const char *reply, double *value)
{
    while (*reply == ' ' || *reply == '\t')
        reply++;
    if (*reply == '+' && reply[1] != '-' && reply[1] != '+')
        reply++;
    std::from_chars_result r = std::from_chars(reply, reply + strlen(reply), *value);
    return r.ec == std::errc() && r.ptr != reply && std::isfinite(*value);
}

// ---- reads ---------------------------------------------------------------------------

static int read_text(const char *text, SessionValue *v)
{
    v->text = true;
    v->bytes = text;
    return device_ok();
}

static int read_id(int, SessionValue *v) { return read_text(Trans_GetID(), v) && !v->bytes.empty(); }
static int read_version(int, SessionValue *v)
{
    return read_text(Trans_GetVersion(), v) && !v->bytes.empty();
}
static int read_desc(int, SessionValue *v) { return read_text(Trans_GetDesc(), v); }

static int got_number(double number, SessionValue *v)
{
    v->number = number;
    return device_ok();
}

static int got_int(int number, SessionValue *v)
{
    v->number = number;
    v->integer = true;
    return device_ok();
}

static int read_perm(int, SessionValue *v) { return got_number(Trans_GetIBias(1), v); }
// A whole number of potentiometer steps, without the 0.05 of the maximum-current read.
static int read_imax(int, SessionValue *v)
{
    return got_number(Trans_GetPoti(1) * ihmax / 255.0, v);
}
// index: 2 * channel + limit
static int read_limit(int index, SessionValue *v)
{
    return got_number(Trans_GetGTemp(index / 2, index % 2), v);
}
static int read_sensor(int channel, SessionValue *v) { return got_int(Trans_GetSens((char)channel), v); }
static int read_scl(int, SessionValue *v) { return got_int(Trans_GetSCL(), v); }
static int read_back(int, SessionValue *v) { return got_int(Trans_GetLCD() & 1, v); }
static int read_sgn(int index, SessionValue *v) { return got_int(Trans_GetSGN(index), v); }

// index: 8 * channel + item. A reply that holds no number is unreadable (104).
static int read_pid(int index, SessionValue *v)
{
    char command[32];
    snprintf(command, sizeof command, "%s %d %d", CMDS[CMD_PID], index / 8, index % 8);
    if (serial_cmdout(ladr, command) != SERIAL_ACK)
        return 0;
    const char *reply = serial_getcmd();
    if (!device_ok())
        return 0;
    if (!scan_number(reply, &v->number)) {
        sererr = TRANS_ERR_UNREADABLE;
        return 0;
    }
    return 1;
}

// ---- writes: each through the write path, read back ----------------------------------

static int write_desc(int, const SessionValue &v, TransWrite *w) { return Trans_WriteDesc(v.bytes.c_str(), w); }
static int write_perm(int, const SessionValue &v, TransWrite *w) { return Trans_WriteBias(1, v.number, w); }
static int write_imax(int, const SessionValue &v, TransWrite *w) { return Trans_WriteIMax(v.number, w); }
static int write_limit(int index, const SessionValue &v, TransWrite *w)
{
    return Trans_WriteLimit(index / 2, index % 2, v.number, w);
}
static int write_sensor(int channel, const SessionValue &v, TransWrite *w)
{
    return Trans_WriteSensor(channel, int(v.number), w);
}
static int write_scl(int, const SessionValue &v, TransWrite *w) { return Trans_WriteSCL(int(v.number), w); }
static int write_back(int, const SessionValue &v, TransWrite *w) { return Trans_WriteLCD(int(v.number), w); }
static int write_pid(int index, const SessionValue &v, TransWrite *w)
{
    return Trans_WritePID(index / 8, index % 8, v.number, w);
}

// The SGN values are no field of the window, so the write path has no write
// of its own for them: the command, then its read, with the path's outcomes.
static int write_sgn(int index, const SessionValue &v, TransWrite *w)
{
    *w = TransWrite();
    w->written = v.number;
    w->sent = 1;
    w->accepted = Trans_SetSGN(index, (unsigned char)v.number);
    w->writeSererr = sererr;
    w->writeDeverr = deverr;
    w->hasRead = 1;
    if (!serial_silent()) {
        sererr = deverr = 0;
        w->held = Trans_GetSGN(index);
        w->heldKnown = device_ok();
    }
    w->outcome = !w->heldKnown                            ? TRANS_WRITE_UNKNOWN
                 : w->accepted && w->held == w->written ? TRANS_WRITE_TAKEN
                                                          : TRANS_WRITE_REFUSED;
    if (!w->accepted) {
        sererr = w->writeSererr;
        deverr = w->writeDeverr;
    }
    return w->outcome == TRANS_WRITE_TAKEN;
}

// ---- ranges from what the device holds -------------------------------------------------

// The working bias and the maximum current as the device holds them: the
// potentiometer margin of a bias or maximum write is reckoned from them, as
// after a connect.
static int read_currents(void)
{
    Trans_GetIBias(0);
    if (!device_ok())
        return 0;
    const double shown = Trans_GetPoti(1) * ihmax / 255 + 0.05;
    if (!device_ok())
        return 0;
    ismax = std::clamp(shown, 0.0, ihmax);
    return 1;
}

static int bounds_bias(int, double *low, double *high)
{
    if (!read_currents())
        return 0;
    *low = 0.0;
    *high = ismax;
    return 1;
}

static int bounds_imax(int, double *low, double *high)
{
    if (!read_currents())
        return 0;
    *low = 0.0;
    *high = ihmax;
    return 1;
}

// A channel's set point lies within that channel's limits.
static int bounds_setpoint(int index, double *low, double *high)
{
    const int channel = index / 8;
    *low = Trans_GetGTemp(channel, 0);
    if (!device_ok())
        return 0;
    *high = Trans_GetGTemp(channel, 1);
    return device_ok();
}

// ---- the table ---------------------------------------------------------------------------

#define ANY -HUGE_VAL, HUGE_VAL
#define BYTE 0, BYTE_MAX

static const Param HEAD[] = {
    {"COMMON", "ID", P_TEXT, 0, read_id, nullptr, ANY, nullptr},
    {"COMMON", "VERS", P_TEXT, 0, read_version, nullptr, ANY, nullptr},
    {"COMMON", "DESC", P_TEXT, 0, read_desc, write_desc, 0, DESC_MAX, nullptr},
    {"BIAS", "PERM", P_DOUBLE, 0, read_perm, write_perm, ANY, bounds_bias},
    {"POTI", "IMAX", P_DOUBLE, 0, read_imax, write_imax, ANY, bounds_imax},
    {"GTEMP", "TEC1MIN", P_DOUBLE, 0, read_limit, write_limit, ANY, nullptr},
    {"GTEMP", "TEC1MAX", P_DOUBLE, 1, read_limit, write_limit, ANY, nullptr},
    {"GTEMP", "TEC1SNS", P_INT, 0, read_sensor, write_sensor, BYTE, nullptr},
    {"GTEMP", "TEC2MIN", P_DOUBLE, 2, read_limit, write_limit, ANY, nullptr},
    {"GTEMP", "TEC2MAX", P_DOUBLE, 3, read_limit, write_limit, ANY, nullptr},
    {"GTEMP", "TEC2SNS", P_INT, 1, read_sensor, write_sensor, BYTE, nullptr},
    {"GTEMP", "TEC3MIN", P_DOUBLE, 4, read_limit, write_limit, ANY, nullptr},
    {"GTEMP", "TEC3MAX", P_DOUBLE, 5, read_limit, write_limit, ANY, nullptr},
    {"GTEMP", "TEC3SNS", P_INT, 2, read_sensor, write_sensor, BYTE, nullptr},
    {"LCD", "SSCL", P_INT, 0, read_scl, write_scl, BYTE, nullptr},
    {"LCD", "BACK", P_INT, 0, read_back, write_back, 0, 1, nullptr},
    {"LCD", "SGN0", P_INT, 0, read_sgn, write_sgn, BYTE, nullptr},
    {"LCD", "SGN1", P_INT, 1, read_sgn, write_sgn, BYTE, nullptr},
    {"LCD", "SGN2", P_INT, 2, read_sgn, write_sgn, BYTE, nullptr},
    {"LCD", "SGN3", P_INT, 3, read_sgn, write_sgn, BYTE, nullptr},
    {"LCD", "SGN4", P_INT, 4, read_sgn, write_sgn, BYTE, nullptr},
    {"LCD", "SGN5", P_INT, 5, read_sgn, write_sgn, BYTE, nullptr},
    {"LCD", "SGN6", P_INT, 6, read_sgn, write_sgn, BYTE, nullptr},
    {"LCD", "SGN7", P_INT, 7, read_sgn, write_sgn, BYTE, nullptr},
};
#define HEAD_COUNT (int)(sizeof HEAD / sizeof HEAD[0])

static const char *const PID_SECTIONS[3] = {"PID1", "PID2", "PID3"};

static int same_word(const std::string &a, const char *b)
{
    if (a.size() != strlen(b))
        return 0;
    for (size_t i = 0; i < a.size(); i++)
        if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i]))
            return 0;
    return 1;
}

// The parameter of "SECTION/KEY", matched without regard to letter case as
// the file's keys are.
static int find_param(const std::string &name, Param *found)
{
    const size_t slash = name.find('/');
    if (slash == std::string::npos)
        return 0;
    const std::string section = name.substr(0, slash), key = name.substr(slash + 1);
    for (const Param &p : HEAD)
        if (same_word(section, p.section) && same_word(key, p.key)) {
            *found = p;
            return 1;
        }
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 8; i++)
            if (same_word(section, PID_SECTIONS[c]) && same_word(key, PIDVAL[i])) {
                *found = Param{PID_SECTIONS[c], PIDVAL[i], P_DOUBLE, 8 * c + i, read_pid, write_pid,
                               ANY, i == 0 ? bounds_setpoint : nullptr};
                return 1;
            }
    return 0;
}

std::string Session_KeyName(const std::string &key)
{
    Param p{};
    return find_param(key, &p) ? std::string(p.section) + "/" + p.key : std::string();
}

int Session_Get(const std::string &key, SessionValue *value)
{
    Param p{};
    if (!find_param(key, &p))
        return SESSION_PARAM_UNKNOWN_KEY;
    *value = SessionValue();
    value->text = p.kind == P_TEXT;
    value->integer = p.kind == P_INT;
    return p.read(p.index, value) ? SESSION_PARAM_DONE : SESSION_PARAM_DEVICE;
}

// ---- set ------------------------------------------------------------------------------

static std::string number_text(double value)
{
    char text[48];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16);
    return std::string(text, r.ptr);
}

// The value the device holds after the write, as get gives it: the maximum
// current without the 0.05 of the window's field, the display setting's bit 0.
static SessionValue held_value(const Param &p, const TransWrite &w)
{
    SessionValue held;
    held.text = p.kind == P_TEXT;
    held.integer = p.kind == P_INT;
    if (held.text)
        held.bytes = w.heldText;
    else if (p.write == write_imax)
        held.number = std::lround((w.held - 0.05) * 255.0 / ihmax) * ihmax / 255.0;
    else if (p.write == write_back)
        held.number = int(w.held) & 1;
    else
        held.number = w.held;
    return held;
}

// The one place where a script's value goes to the device: the write path's
// write and read-back. A failure leaves its error in the registers.
static void write_and_confirm(const Param &p, const SessionValue &v, SessionWrite *r)
{
    TransWrite w;
    p.write(p.index, v, &w);
    r->taken = w.outcome == TRANS_WRITE_TAKEN;
    r->held = w.heldKnown && w.hasRead;
    if (r->held)
        r->value = held_value(p, w);
    if (!w.accepted || !r->held) {
        r->error = TransGetErrorText();
        r->deviceError = deverr;
    }
    sererr = deverr = 0;
}

static int check_value(const Param &p, const SessionValue &v, std::string *message)
{
    if ((p.kind == P_TEXT) != v.text) {
        *message = p.kind == P_TEXT ? "a text is wanted" : "a number is wanted";
        return SESSION_PARAM_WRONG_TYPE;
    }
    if (v.text) {
        if (v.bytes.size() > DESC_MAX) {
            *message = std::to_string(v.bytes.size()) + " (0 \u2026 " + std::to_string(DESC_MAX) + ")";
            return SESSION_PARAM_OUT_OF_RANGE;
        }
        return SESSION_PARAM_DONE;
    }
    if (!std::isfinite(v.number)) {
        *message = "not a finite number";
        return SESSION_PARAM_WRONG_TYPE;
    }
    if (p.kind == P_INT && v.number != std::floor(v.number)) {
        *message = "a whole number is wanted";
        return SESSION_PARAM_WRONG_TYPE;
    }
    double low = p.low, high = p.high;
    if (p.bounds && !p.bounds(p.index, &low, &high))
        return SESSION_PARAM_DEVICE;
    if (v.number < low || v.number > high) {
        *message = number_text(v.number) + " (" + number_text(low) + " \u2026 " + number_text(high) + ")";
        return SESSION_PARAM_OUT_OF_RANGE;
    }
    return SESSION_PARAM_DONE;
}

int Session_Set(const std::string &key, const SessionValue &value, SessionWrite *result, std::string *message)
{
    Param p{};
    *result = SessionWrite();
    if (!find_param(key, &p))
        return SESSION_PARAM_UNKNOWN_KEY;
    if (!p.write) {
        *message = "read only";
        return SESSION_PARAM_READ_ONLY;
    }
    if (int checked = check_value(p, value, message)) {
        // The limits the range comes from could not be read: nothing was written.
        if (checked == SESSION_PARAM_DEVICE) {
            result->error = TransGetErrorText();
            result->deviceError = deverr;
            sererr = deverr = 0;
        }
        return checked;
    }
    write_and_confirm(p, value, result);
    return result->error.empty() ? SESSION_PARAM_DONE : SESSION_PARAM_DEVICE;
}
