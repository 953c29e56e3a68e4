// Parameter sets, device half: the device's parameter set read into a file's
// text, a file's values written into the device, and the comparison of what a
// load sent with what the device gives back. Numbers on the wire and in the file
// keep the decimal point whatever the process's locale.
#include "files/misc_device.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "base/catalogue.h"
#include "base/globals.h"
#include "device/trans.h"
#include "files/ini.h"
#include "link/serial.h"

int globerr = 0;

#define SAVE_PASSES 3
#define LOAD_ATTEMPTS 3
#define DESC_SIZE 260        // a description is cut to 259 characters
#define DEVICE_ERR_LOGIN 2   // the device wants a login: repeating cannot help
#define PID_COUNT (3 * 8)
#define BIAS_DECIMALS 1      // "%.1lf"
#define LIMIT_DECIMALS 6     // "%.6lf"
#define PID_DECIMALS 8       // "%.8lf"
#define INI_TEXT_LIMIT 8192  // a description as the file may hold it, before conversion

static void hook_begin(const MiscHooks *h, int total)
{
    if (h && h->begin)
        h->begin(total);
}

static int hook_step(const MiscHooks *h, int done)
{
    return h && h->step && h->step(done) == 1;
}

static void hook_end(const MiscHooks *h)
{
    if (h && h->end)
        h->end();
}

// ---- numbers on the wire, whatever the locale ------------------------------------------

// Reads a number from the start of a reply as "%lf" would in the C locale.
static int scan_double(const char *text, double *value)
{
    while (*text == ' ' || *text == '\t')
        text++;
    if (*text == '+' && text[1] != '-' && text[1] != '+')
        text++;
    std::from_chars_result r = std::from_chars(text, text + strlen(text), *value);
    return r.ec == std::errc() && r.ptr != text;
}

// The precision of a number as a reply writes it: 1 for "25", 0.001 for
// "15.123", 1e-5 for "1.5e-4"; 0 when it holds no number.
static double reply_unit(const char *text)
{
    while (*text == ' ' || *text == '\t' || *text == '+' || *text == '-')
        text++;
    int digits = 0, decimals = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        digits++;
    if (*text == '.')
        for (text++; *text >= '0' && *text <= '9'; text++)
            decimals++, digits++;
    if (digits == 0)
        return 0.0;
    int exponent = 0;
    if (*text == 'e' || *text == 'E') {
        char *end = nullptr;
        long e = strtol(text + 1, &end, 10);
        if (end != text + 1)
            exponent = int(std::clamp(e, -400L, 400L));
    }
    return std::pow(10.0, exponent - decimals);
}

// A number as a command with that many decimals carries it: what the device gets.
static double as_sent(double value, int decimals)
{
    char text[400];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    double sent = value;
    std::from_chars(text, r.ptr, sent);
    return sent;
}

// "PID %d %d %.8lf" in the C locale.
static void pid_write_command(char *out, size_t size, int channel, int item, double value)
{
    char number[400];
    std::to_chars_result r =
        std::to_chars(number, number + sizeof number - 1, value, std::chars_format::fixed, PID_DECIMALS);
    *r.ptr = '\0';
    snprintf(out, size, "%s %d %d %s", CMDS[CMD_PID], channel, item, number);
}

static std::string pid_section(int channel)
{
    char section[16];
    snprintf(section, sizeof section, "PID%1d", channel + 1);
    return section;
}

// ---- reading the device's set ------------------------------------------------------------

// What the value of a file's key is read as, when a load writes it.
struct LoadValue {
    char text[DESC_SIZE];
    double number;
    int byte;
    std::string unstorable;   // characters of the text the device cannot store
};

static void read_id(int, std::string *t, double *) { *t = Trans_GetID(); }
static void read_version(int, std::string *t, double *) { *t = Trans_GetVersion(); }
static void read_desc(int, std::string *t, double *) { *t = Trans_GetDesc(); }
static void read_perm(int, std::string *, double *v) { *v = Trans_GetIBias(1); }
// Without the 0.05 that the maximum-current read adds.
static void read_imax(int, std::string *, double *v) { *v = Trans_GetPoti(1) * ihmax / 255.0; }
// index: 2 * channel + limit (0 lower, 1 upper)
static void read_limit(int i, std::string *, double *v) { *v = Trans_GetGTemp(i / 2, i % 2); }
static void read_sens(int c, std::string *, double *v) { *v = Trans_GetSens((char)c); }
static void read_scl(int, std::string *, double *v) { *v = Trans_GetSCL(); }
static void read_back(int, std::string *, double *v) { *v = Trans_GetLCD() & 1; }
static void read_sgn(int i, std::string *, double *v) { *v = Trans_GetSGN(i); }

// Each writes the value and returns it as it went to the device (below).
static int write_desc(int, const LoadValue &v, MiscValue *sent);
static int write_perm(int, const LoadValue &v, MiscValue *sent);
static int write_imax(int, const LoadValue &v, MiscValue *sent);
static int write_limit(int index, const LoadValue &v, MiscValue *sent);
static int write_sensor(int channel, const LoadValue &v, MiscValue *sent);
static int write_scl(int, const LoadValue &v, MiscValue *sent);
static int write_back(int, const LoadValue &v, MiscValue *sent);
static int write_sgn(int index, const LoadValue &v, MiscValue *sent);
static int write_pid(int k, const LoadValue &v, MiscValue *sent);

// One value of the set besides the controller grid: its section and key, how
// it is read from the device for a save and written by a load.
struct ParamEntry {
    const char *section;
    const char *key;
    int kind;    // MISC_TEXT, MISC_DOUBLE or MISC_INT, in the file and on the wire
    int lcd;     // only while the device has display settings (haslcd)
    int index;   // channel, 2 * channel + limit, or SGN index, as the functions need it
    void (*read)(int index, std::string *text, double *number);
    // 1 when the device took the value: acknowledged and answered without an
    // error. Null for what a load leaves alone (the identity).
    int (*write)(int index, const LoadValue &v, MiscValue *sent);
};

// In the device's order. A save queries the entries without display settings,
// the grid, then the display settings (the file is sorted anyway); a load
// writes every entry that has a write, then the grid.
static const ParamEntry PARAMS[] = {
    {"COMMON", "ID", MISC_TEXT, 0, 0, read_id, nullptr},
    {"COMMON", "VERS", MISC_TEXT, 0, 0, read_version, nullptr},
    {"COMMON", "DESC", MISC_TEXT, 0, 0, read_desc, write_desc},
    {"BIAS", "PERM", MISC_DOUBLE, 0, 0, read_perm, write_perm},
    {"POTI", "IMAX", MISC_DOUBLE, 0, 0, read_imax, write_imax},
    {"GTEMP", "TEC1MIN", MISC_DOUBLE, 0, 0, read_limit, write_limit},
    {"GTEMP", "TEC1MAX", MISC_DOUBLE, 0, 1, read_limit, write_limit},
    {"GTEMP", "TEC1SNS", MISC_INT, 0, 0, read_sens, write_sensor},
    {"GTEMP", "TEC2MIN", MISC_DOUBLE, 0, 2, read_limit, write_limit},
    {"GTEMP", "TEC2MAX", MISC_DOUBLE, 0, 3, read_limit, write_limit},
    {"GTEMP", "TEC2SNS", MISC_INT, 0, 1, read_sens, write_sensor},
    {"GTEMP", "TEC3MIN", MISC_DOUBLE, 0, 4, read_limit, write_limit},
    {"GTEMP", "TEC3MAX", MISC_DOUBLE, 0, 5, read_limit, write_limit},
    {"GTEMP", "TEC3SNS", MISC_INT, 0, 2, read_sens, write_sensor},
    {"LCD", "SSCL", MISC_INT, 1, 0, read_scl, write_scl},
    {"LCD", "BACK", MISC_INT, 1, 0, read_back, write_back},
    {"LCD", "SGN0", MISC_INT, 1, 0, read_sgn, write_sgn},
    {"LCD", "SGN1", MISC_INT, 1, 1, read_sgn, write_sgn},
    {"LCD", "SGN2", MISC_INT, 1, 2, read_sgn, write_sgn},
    {"LCD", "SGN3", MISC_INT, 1, 3, read_sgn, write_sgn},
    {"LCD", "SGN4", MISC_INT, 1, 4, read_sgn, write_sgn},
    {"LCD", "SGN5", MISC_INT, 1, 5, read_sgn, write_sgn},
    {"LCD", "SGN6", MISC_INT, 1, 6, read_sgn, write_sgn},
    {"LCD", "SGN7", MISC_INT, 1, 7, read_sgn, write_sgn},
};

static constexpr int count_params(int lcd, int loaded)
{
    int n = 0;
    for (const ParamEntry &e : PARAMS)
        n += (lcd < 0 || e.lcd == lcd) && (!loaded || e.write);
    return n;
}

// Runs one query and keeps its answer; a failed query raises globerr, so that
// nothing the device did not say ends up in a file.
static void save_value(std::vector<MiscValue> *values, const ParamEntry &step)
{
    MiscValue v;
    step.read(step.index, &v.text, &v.number);
    if (sererr != 0 || deverr != 0) {
        globerr = 1;
        return;
    }
    v.section = step.section;
    v.key = step.key;
    v.kind = step.kind;
    // The reply of the query is in recbuf; the maximum current is a whole
    // number of potentiometer steps.
    if (step.kind == MISC_DOUBLE && step.read != read_imax)
        v.unit = reply_unit(recbuf);
    values->push_back(v);
}

// A grid item the device does not give as a number is left out of the file;
// a device that does not answer at all fails the pass.
static void save_pid(std::vector<MiscValue> *values, int channel, int item)
{
    char command[32];
    snprintf(command, sizeof command, "%s %d %d", CMDS[CMD_PID], channel, item);
    if (serial_cmdout(ladr, command) != SERIAL_ACK) {
        globerr = 1;
        return;
    }
    const char *reply = serial_getcmd();
    if (sererr != 0) {
        globerr = 1;
        return;
    }
    double number = 0.0;
    if (reply[0] != '\0' && scan_double(reply, &number) && std::isfinite(number)) {
        MiscValue v;
        v.section = pid_section(channel);
        v.key = PIDVAL[item];
        v.kind = MISC_DOUBLE;
        v.number = number;
        v.unit = reply_unit(reply);
        values->push_back(v);
    }
}

// One pass over every query, in the device's order. Stops at the first failure
// (globerr) or when the caller cancels (returns 0).
static int save_pass(std::vector<MiscValue> *values, const MiscHooks *hooks)
{
    int step = 0;
    for (const ParamEntry &entry : PARAMS) {
        if (entry.lcd || globerr)
            continue;
        save_value(values, entry);
        if (hook_step(hooks, ++step))
            return 0;
    }
    for (int k = 0; k < PID_COUNT && !globerr; k++) {
        save_pid(values, k / 8, k % 8);
        if (hook_step(hooks, ++step))
            return 0;
    }
    for (const ParamEntry &entry : PARAMS) {
        if (!entry.lcd || !haslcd || globerr)
            continue;
        save_value(values, entry);
        if (hook_step(hooks, ++step))
            return 0;
    }
    return 1;
}

int Misc_ReadSettings(std::vector<MiscValue> *values, const MiscHooks *hooks)
{
    const int stepsPerPass = count_params(0, 0) + PID_COUNT + (haslcd ? count_params(1, 0) : 0);
    int cancelled = 0;
    globerr = 1;
    for (int pass = 0; pass < SAVE_PASSES && globerr && !cancelled && !serial_lost(); pass++) {
        globerr = 0;
        values->clear();
        hook_begin(hooks, stepsPerPass);
        cancelled = !save_pass(values, hooks);
        hook_end(hooks);
    }
    if (cancelled)
        return MISC_CANCELLED;
    return globerr ? MISC_DEVICE_FAILED : MISC_DONE;
}

std::string Misc_SettingsText(const std::vector<MiscValue> &values)
{
    IniSet *ini = ini_new();
    if (!ini)
        return std::string();
    for (const MiscValue &v : values) {
        if (v.kind == MISC_TEXT)
            ini_put_string(ini, v.section.c_str(), v.key.c_str(), v.text.c_str());
        else if (v.kind == MISC_INT)
            ini_put_int(ini, v.section.c_str(), v.key.c_str(), (int)v.number);
        else
            ini_put_double(ini, v.section.c_str(), v.key.c_str(), v.number);
    }
    std::string text = ini_text(ini);
    ini_dispose(ini);
    return text;
}

int Misc_SaveSettingsTo(const char *path, const MiscHooks *hooks)
{
    std::vector<MiscValue> values;
    int result = Misc_ReadSettings(&values, hooks);
    if (result == MISC_DONE) {
        std::string text = Misc_SettingsText(values);
        if (text.empty() || !Misc_WriteWholeFile(path, text.data(), text.size()))
            result = MISC_FILE_FAILED;
    }
    if (result == MISC_FILE_FAILED || result == MISC_DEVICE_FAILED)
        globerr = 1;
    return result;
}

// ---- writing a file's values into the device ----------------------------------------------

static const MiscHooks *load_hooks = nullptr;

static void show_text(int control, const char *text)
{
    if (load_hooks && load_hooks->show_text)
        load_hooks->show_text(control, text);
}

static void show_int(int control, int value)
{
    if (load_hooks && load_hooks->show_int)
        load_hooks->show_int(control, value);
}

static void show_double(int control, double value)
{
    if (load_hooks && load_hooks->show_double)
        load_hooks->show_double(control, value);
}

static void show_unknown(int control)
{
    if (load_hooks && load_hooks->show_unknown)
        load_hooks->show_unknown(control);
}

static void sent_number(MiscValue *sent, double number, double unit)
{
    sent->kind = MISC_DOUBLE;
    sent->number = number;
    sent->unit = unit;
}

static void sent_int(MiscValue *sent, int number)
{
    sent->kind = MISC_INT;
    sent->number = number;
}

// A control shows the file's value only once the device took it; a value it
// did not take is read back after the load (load_read_back).
static int write_desc(int, const LoadValue &v, MiscValue *sent)
{
    // A text the device cannot store is not sent at all.
    int taken = v.unstorable.empty() && Trans_SetDesc(v.text);
    if (taken)
        show_text(MAINPANEL_DESC, v.text);
    sent->kind = MISC_TEXT;
    sent->text = v.text;
    return taken;
}

// The stored bias is checked against the maximum shown before the file's
// maximum is applied; a bias outside 0 to that maximum is not sent at all.
static int write_perm(int, const LoadValue &v, MiscValue *sent)
{
    int taken = Trans_SetIBias(1, v.number);
    if (taken)
        show_double(MAINPANEL_IBIASSET, v.number);
    sent_number(sent, as_sent(v.number, BIAS_DECIMALS), 0.1);
    return taken;
}

// A maximum above what the driver can deliver is not sent at all.
static int write_imax(int, const LoadValue &v, MiscValue *sent)
{
    int taken = Trans_SetIMax(v.number);
    if (taken)
        show_double(MAINPANEL_IMAX, v.number);
    // What the device holds is a whole number of potentiometer steps, read
    // back as the save reads it.
    sent_number(sent, Trans_IMaxSetting(v.number) * ihmax / 255.0, 0.0);
    return taken;
}

// index: 2 * channel + limit (0 lower, 1 upper)
static int write_limit(int index, const LoadValue &v, MiscValue *sent)
{
    int taken = Trans_SetGTemp(index / 2, index % 2, v.number);
    if (taken)
        show_double(TMPS[index], v.number);
    sent_number(sent, as_sent(v.number, LIMIT_DECIMALS), 1e-6);
    return taken;
}

static int write_sensor(int channel, const LoadValue &v, MiscValue *sent)
{
    int taken = Trans_SetSens((char)channel, (unsigned char)v.byte);
    if (taken)
        show_int(SNSS[channel], v.byte);
    sent_int(sent, v.byte);
    return taken;
}

static int write_scl(int, const LoadValue &v, MiscValue *sent)
{
    int taken = Trans_SetSCL((unsigned char)v.byte);
    if (taken)
        show_int(MAINPANEL_SCL, v.byte);
    sent_int(sent, v.byte);
    return taken;
}

// The set keeps only bit 0 of the LCD setting.
static int write_back(int, const LoadValue &v, MiscValue *sent)
{
    int taken = Trans_SetLCD((unsigned char)v.byte);
    if (taken)
        show_int(MAINPANEL_LCD, v.byte);
    sent_int(sent, v.byte & 1);
    return taken;
}

static int write_sgn(int index, const LoadValue &v, MiscValue *sent)
{
    sent_int(sent, v.byte);
    return Trans_SetSGN(index, (unsigned char)v.byte);
}

// A grid item that is not acknowledged raises globerr: no further grid item
// is sent in this attempt. The reply is read in every case; an error reply
// means the device did not take the item, but does not end the attempt.
static int write_pid(int k, const LoadValue &v, MiscValue *sent)
{
    char command[512];   // room for any double with 8 decimals
    pid_write_command(command, sizeof command, k / 8, k % 8, v.number);
    int acknowledged = serial_cmdout(ladr, command) == SERIAL_ACK;
    if (!acknowledged)
        globerr = 1;
    serial_getcmd();
    sent_number(sent, as_sent(v.number, PID_DECIMALS), 1e-8);
    return acknowledged && sererr == 0 && deverr == 0;
}

#define LOAD_STEPS (count_params(-1, 1) + PID_COUNT)

// Step i of an attempt: the entries that a load writes in order, then the
// grid items.
static ParamEntry load_step(int i, std::string *section)
{
    for (const ParamEntry &entry : PARAMS)
        if (entry.write && i-- == 0)
            return entry;
    const int k = i;
    *section = pid_section(k / 8);
    return ParamEntry{section->c_str(), PIDVAL[k % 8], MISC_DOUBLE, 0, k, nullptr, write_pid};
}

// Whether the file holds the step's value and it makes sense: absent keys,
// values that do not convert and values no device can hold are skipped.
static int load_value(IniSet *ini, const ParamEntry &step, LoadValue *v)
{
    if (step.lcd && !haslcd)
        return 0;
    switch (step.kind) {
    case MISC_TEXT: {
        // Cut to what a description holds once converted; a text that cannot
        // be stored keeps the file's UTF-8, to be shown, not sent.
        static char raw[INI_TEXT_LIMIT];
        if (ini_get_string(ini, step.section, step.key, raw, sizeof raw) <= 0)
            return 0;
        std::string bytes;
        if (!Misc_DeviceText(raw, &bytes, &v->unstorable))
            bytes = raw;
        snprintf(v->text, sizeof v->text, "%s", bytes.c_str());
        return 1;
    }
    case MISC_DOUBLE:
        return ini_get_double(ini, step.section, step.key, &v->number) > 0 && std::isfinite(v->number);
    default: return ini_get_int(ini, step.section, step.key, &v->byte) > 0 && v->byte >= 0 && v->byte <= 255;
    }
}

// What became of each value over the attempts: not sent yet, taken by the
// device in some attempt, or sent and never taken.
enum { LOAD_UNSENT = 0, LOAD_TAKEN = 1, LOAD_REFUSED = -1 };

// One attempt: every value, then the grid items while they are acknowledged.
// A device that answers nothing at all ends the attempt at once (globerr), as
// the rest would only wait out its time-outs. Returns 0 when cancelled.
static int load_apply(IniSet *ini, const MiscHooks *hooks, MiscLoadReport *report, int *outcome, int *present)
{
    int written = 0;
    report->applied.clear();
    for (int i = 0; i < LOAD_STEPS; i++) {
        std::string section;
        ParamEntry step = load_step(i, &section);
        LoadValue v{};
        present[i] = load_value(ini, step, &v);
        if (globerr)
            continue;   // the attempt has stopped: what follows is not sent
        if (present[i]) {
            MiscValue sent;
            sent.section = step.section;
            sent.key = step.key;
            // Every attempt writes the same value: once taken, a later
            // failure to write it again leaves it in the device.
            if (step.write(step.index, v, &sent))
                outcome[i] = LOAD_TAKEN;
            else if (outcome[i] != LOAD_TAKEN)
                outcome[i] = LOAD_REFUSED;
            report->applied.push_back(sent);
            if (serial_silent()) {
                globerr = 1;
                if (written >= report->written)
                    report->stoppedAt = sent.section + "/" + sent.key;
            } else {
                written++;
            }
        }
        report->written = std::max(report->written, written);
        if (hook_step(hooks, i + 1))
            return 0;
    }
    return 1;
}

// A value the device did not take: its control shows what the device holds,
// read back, or is marked unknown when that cannot be read (or the device no
// longer answers: ask == 0). Lists and texts have no unknown mark and keep
// what they showed before the load. The grid and the SGN values have no
// control here: the next poll reads the whole grid.
static void load_read_back(const ParamEntry &step, int ask)
{
    int control = 0;
    if (step.write == write_perm)
        control = MAINPANEL_IBIASSET;
    else if (step.write == write_imax)
        control = MAINPANEL_IMAX;
    else if (step.write == write_limit)
        control = TMPS[step.index];
    if (!ask) {
        if (control)
            show_unknown(control);
        return;
    }
    sererr = deverr = 0;
    if (control) {
        double value = step.write == write_perm   ? Trans_GetIBias(1)
                       : step.write == write_imax ? Trans_GetIMax()
                                                  : Trans_GetGTemp(step.index / 2, step.index % 2);
        if (sererr == 0 && deverr == 0)
            show_double(control, value);
        else
            show_unknown(control);
        return;
    }
    if (step.write == write_desc) {
        const char *text = Trans_GetDesc();
        if (sererr == 0 && deverr == 0)
            show_text(MAINPANEL_DESC, text);
    } else if (step.write == write_sensor || step.write == write_scl || step.write == write_back) {
        int value = step.write == write_sensor ? Trans_GetSens((char)step.index)
                    : step.write == write_scl  ? Trans_GetSCL()
                                               : Trans_GetLCD();
        if (sererr == 0 && deverr == 0)
            show_int(step.write == write_sensor ? SNSS[step.index]
                     : step.write == write_scl  ? MAINPANEL_SCL
                                                : MAINPANEL_LCD,
                     value);
    }
}

static void plan_from(IniSet *ini, std::vector<MiscPlanned> *planned);

// Whether two plans hold the same values of a file: the numbers the file
// gives, not as sent, so that only the file decides.
static int same_plan(const std::vector<MiscPlanned> &a, const std::vector<MiscPlanned> &b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].sent.section != b[i].sent.section || a[i].sent.key != b[i].sent.key ||
            a[i].sent.kind != b[i].sent.kind || a[i].sent.text != b[i].sent.text ||
            a[i].fileNumber != b[i].fileNumber || a[i].unstorable != b[i].unstorable)
            return 0;
    return 1;
}

int Misc_LoadSettingsFrom(const char *path, const MiscHooks *hooks, MiscLoadReport *report,
                          const std::vector<MiscPlanned> *shown)
{
    MiscLoadReport unused;
    if (!report)
        report = &unused;
    *report = MiscLoadReport();
    load_hooks = hooks;
    int outcome[LOAD_STEPS] = {}, present[LOAD_STEPS] = {};
    int cancelled = 0, unreadable = 0, changed = 0;
    globerr = 1;
    for (int attempt = 0; attempt < LOAD_ATTEMPTS && globerr && !cancelled && deverr != DEVICE_ERR_LOGIN &&
         !serial_lost(); attempt++) {
        globerr = 0;
        report->attempts++;
        IniSet *ini = ini_new();
        const int read = ini ? ini_read_file(ini, path) : -1;
        if (read != 0) {
            unreadable = read == INI_ERR_WIDE ? MISC_FILE_WIDE : MISC_FILE_FAILED;
            ini_dispose(ini);
            break;
        }
        // Nothing is written that was not shown: a file changed since is
        // not applied, in this attempt or any later one.
        if (shown) {
            std::vector<MiscPlanned> now;
            plan_from(ini, &now);
            if (!same_plan(now, *shown)) {
                changed = 1;
                ini_dispose(ini);
                break;
            }
        }
        hook_begin(hooks, LOAD_STEPS);
        cancelled = !load_apply(ini, hooks, report, outcome, present);
        hook_end(hooks);
        ini_dispose(ini);
    }

    for (int i = 0; i < LOAD_STEPS; i++) {
        std::string section;
        ParamEntry step = load_step(i, &section);
        if (outcome[i] == LOAD_TAKEN)
            report->taken++;
        else if (outcome[i] == LOAD_REFUSED)
            report->refused.push_back(std::string(step.section) + "/" + step.key);
        else if (present[i] && !cancelled)
            report->unsent.push_back(std::string(step.section) + "/" + step.key);
    }
    report->answered = !serial_lost() && !serial_silent();
    // The read-back leaves the errors of the load as they were: they are what
    // the caller reports.
    if (!cancelled && hooks && !report->refused.empty()) {
        const int loadSererr = sererr, loadDeverr = deverr;
        const int ask = !serial_lost() && !serial_silent();
        for (int i = 0; i < LOAD_STEPS; i++) {
            std::string section;
            if (outcome[i] == LOAD_REFUSED)
                load_read_back(load_step(i, &section), ask);
        }
        sererr = loadSererr;
        deverr = loadDeverr;
    }
    load_hooks = nullptr;
    if (cancelled)
        return MISC_CANCELLED;
    if (changed) {
        globerr = 1;
        return MISC_FILE_CHANGED;
    }
    if (unreadable)
        return unreadable;
    if (!report->refused.empty())
        globerr = 1;
    return globerr || deverr != 0 ? MISC_DEVICE_FAILED : MISC_DONE;
}

int Misc_CountSettings(const char *path)
{
    IniSet *ini = ini_new();
    const int read = ini ? ini_read_file(ini, path) : -1;
    if (read != 0) {
        ini_dispose(ini);
        return read == INI_ERR_WIDE ? INI_ERR_WIDE : -1;
    }
    int count = 0;
    for (int i = 0; i < LOAD_STEPS; i++) {
        std::string section;
        LoadValue v{};
        count += load_value(ini, load_step(i, &section), &v);
    }
    ini_dispose(ini);
    return count;
}

// ---- what the device holds after a load ---------------------------------------------------

static std::string value_text(const MiscValue &v)
{
    if (v.kind == MISC_TEXT)
        return "\"" + v.text + "\"";
    char buf[48];
    std::to_chars_result r = v.kind == MISC_INT
                                 ? std::to_chars(buf, buf + sizeof buf, (long long)v.number)
                                 : std::to_chars(buf, buf + sizeof buf, v.number, std::chars_format::general, 16);
    return std::string(buf, r.ptr);
}

// A description reads back as at most 51 characters: a longer one is
// compared as far as the device shows it.
static int same_value(const MiscValue &sent, const MiscValue &read)
{
    if (sent.kind == MISC_TEXT)
        return read.text == sent.text.substr(0, TRANS_SERIAL_SIZE - 1);
    if (sent.kind == MISC_INT)
        return read.number == sent.number;
    double tolerance = 0.5 * std::max(sent.unit, read.unit) + 1e-9 * std::max(1.0, std::fabs(sent.number));
    return std::fabs(read.number - sent.number) <= tolerance;
}

std::vector<MiscDifference> Misc_CompareSettings(const std::vector<MiscValue> &applied,
                                                 const std::vector<MiscValue> &read)
{
    std::vector<MiscDifference> differences;
    for (const MiscValue &sent : applied) {
        auto it = std::find_if(read.begin(), read.end(), [&](const MiscValue &r) {
            return r.section == sent.section && r.key == sent.key;
        });
        if (it != read.end() && same_value(sent, *it))
            continue;
        differences.push_back(
            {sent.section + "/" + sent.key, value_text(sent), it == read.end() ? std::string() : value_text(*it)});
    }
    return differences;
}

std::string Misc_ValueText(const MiscValue &v)
{
    return value_text(v);
}

// ---- what a load would change -------------------------------------------------------------

// A value as the load's write of that step would send it (see the write_
// functions), without sending anything.
static MiscValue planned_value(const ParamEntry &step, const LoadValue &v)
{
    MiscValue p;
    p.section = step.section;
    p.key = step.key;
    if (step.write == write_desc) {
        p.kind = MISC_TEXT;
        p.text = v.text;
    } else if (step.write == write_perm) {
        sent_number(&p, as_sent(v.number, BIAS_DECIMALS), 0.1);
    } else if (step.write == write_imax) {
        sent_number(&p, Trans_IMaxSetting(v.number) * ihmax / 255.0, 0.0);
    } else if (step.write == write_limit) {
        sent_number(&p, as_sent(v.number, LIMIT_DECIMALS), 1e-6);
    } else if (step.write == write_pid) {
        sent_number(&p, as_sent(v.number, PID_DECIMALS), 1e-8);
    } else if (step.write == write_back) {
        sent_int(&p, v.byte & 1);
    } else {
        sent_int(&p, v.byte);
    }
    return p;
}

static void plan_from(IniSet *ini, std::vector<MiscPlanned> *planned)
{
    planned->clear();
    for (int i = 0; i < LOAD_STEPS; i++) {
        std::string section;
        ParamEntry step = load_step(i, &section);
        LoadValue v{};
        if (!load_value(ini, step, &v))
            continue;
        MiscPlanned p;
        p.sent = planned_value(step, v);
        p.fileNumber = step.kind == MISC_INT ? v.byte : v.number;
        p.unstorable = v.unstorable;
        planned->push_back(p);
    }
}

int Misc_PlanSettings(const char *path, std::vector<MiscPlanned> *planned)
{
    planned->clear();
    IniSet *ini = ini_new();
    const int read = ini ? ini_read_file(ini, path) : -1;
    if (read != 0) {
        ini_dispose(ini);
        return read == INI_ERR_WIDE ? INI_ERR_WIDE : -1;
    }
    plan_from(ini, planned);
    ini_dispose(ini);
    return (int)planned->size();
}

int Misc_DiffSettings(const char *path, const MiscHooks *hooks, std::vector<MiscChange> *changes,
                      std::vector<MiscPlanned> *plannedOut)
{
    changes->clear();
    std::vector<MiscPlanned> planned;
    int count = Misc_PlanSettings(path, &planned);
    if (plannedOut)
        *plannedOut = planned;
    if (count == INI_ERR_WIDE)
        return MISC_FILE_WIDE;
    if (count < 0)
        return MISC_FILE_FAILED;
    if (count == 0)
        return MISC_NOT_A_SET;
    // The reads set the command layer's memory of the bias (ibias), which
    // decides the order of a load's potentiometer writes: it is kept as it was,
    // so that a load after them writes what it would have written without them.
    const double keptBias = ibias;
    std::vector<MiscValue> read;
    int result = Misc_ReadSettings(&read, hooks);
    ibias = keptBias;
    if (result != MISC_DONE)
        return result;
    for (const MiscPlanned &p : planned) {
        auto it = std::find_if(read.begin(), read.end(), [&](const MiscValue &r) {
            return r.section == p.sent.section && r.key == p.sent.key;
        });
        if (it != read.end() && p.unstorable.empty() && same_value(p.sent, *it))
            continue;
        MiscChange c;
        c.file = p.sent;
        c.fileNumber = p.fileNumber;
        c.unstorable = p.unstorable;
        c.onDevice = it != read.end();
        if (c.onDevice)
            c.device = *it;
        changes->push_back(c);
    }
    return MISC_DONE;
}
