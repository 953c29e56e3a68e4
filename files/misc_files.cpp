// Parameter-set files: saving the device's parameters into an INI-style file
// and loading such a file back into the device and the main panel. Also the
// pieces the log export shares: proposed names, the save dialog with its
// overwrite question, whole-file writes and the paused poll.
#include "files/misc_files.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "app/catalogue.h"
#include "app/globals.h"
#include "app/texts.h"
#include "device/trans.h"
#include "files/ini.h"
#include "files/misc_p.h"
#include "link/serial.h"
#include "ui/userint.h"

char savfile[MISC_FILE_PATH_SIZE];
int globerr = 0;
MiscOutcome Misc_LastOutcome;

void misc_outcome(int kind, int result, const char *path, int values)
{
    Misc_LastOutcome.kind = kind;
    Misc_LastOutcome.result = result;
    Misc_LastOutcome.values = values;
    snprintf(Misc_LastOutcome.path, sizeof Misc_LastOutcome.path, "%s", path ? path : "");
}

// Text numbers of the dialogs.
#define TEXT_FAILED 2
#define TEXT_OVERWRITE 3
#define TEXT_LOAD_FAILED_TITLE 7
#define TEXT_SAVE_FAILED_TITLE 8
#define TEXT_NO 9
#define TEXT_YES 10
#define TEXT_LOAD_TITLE 11
#define TEXT_SAVE_TITLE 12
#define TEXT_OVERWRITE_TITLE 25
#define TEXT_CANCEL 26

#define SAVE_PASSES 3
#define LOAD_ATTEMPTS 3
#define DESC_SIZE 260        // a description is cut to 259 characters
#define DEVICE_ERR_LOGIN 2   // the device wants a login: repeating cannot help

// ---- names, dialogs, files ------------------------------------------------------------

static int safe_name_char(char c, int first)
{
    if (c == '.')
        return !first;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

void Misc_ProposedName(char *out, int size, const char *serialNumber, int year, int month, int day,
                       const char *extension, int pattern)
{
    char safe[TRANS_SERIAL_SIZE];
    int n = 0;
    for (const char *p = serialNumber ? serialNumber : ""; *p && n < (int)sizeof safe - 1; p++, n++)
        safe[n] = safe_name_char(*p, n == 0) ? *p : '_';
    safe[n] = '\0';
    if (pattern)
        snprintf(out, (size_t)size, "%s_*.%s", safe, extension);
    else
        snprintf(out, (size_t)size, "%s_%04d%02d%02d.%s", safe, year, month, day, extension);
}

void misc_propose(char *out, int size, const char *extension, int pattern)
{
    int month = 0, day = 0, year = 0;
    GetSystemDate(&month, &day, &year);
    Misc_ProposedName(out, size, Trans_GetSerial(), year, month, day, extension, pattern);
}

// Translated texts share one buffer: each is copied before the next is fetched.
static void text_copy(char *slot, int n)
{
    snprintf(slot, TEXT_SLOT_SIZE, "%s", Translate_Text(n));
}

int misc_choose_save_file(const char *proposal, const char *filter)
{
    char title[TEXT_SLOT_SIZE];
    text_copy(title, TEXT_SAVE_TITLE);
    for (;;) {
        int chosen = FileSelectPopup("", proposal, filter, title, VAL_OK_BUTTON, 0, 1, 1, 1, savfile);
        if (chosen == VAL_NEW_FILE_SELECTED)
            return 1;
        if (chosen != VAL_EXISTING_FILE_SELECTED)
            return 0;
        char qtitle[TEXT_SLOT_SIZE], message[TEXT_SLOT_SIZE], yes[TEXT_SLOT_SIZE], no[TEXT_SLOT_SIZE];
        text_copy(qtitle, TEXT_OVERWRITE_TITLE);
        text_copy(message, TEXT_OVERWRITE);
        text_copy(yes, TEXT_YES);
        text_copy(no, TEXT_NO);
        if (GenericMessagePopup(qtitle, message, yes, no) == VAL_GENERIC_POPUP_BTN1)
            return 1;
    }
}

int misc_pause_poll(void)
{
    int enabled = 0;
    GetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, &enabled);
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    return enabled;
}

void misc_resume_poll(int wasEnabled)
{
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, wasEnabled ? 1 : 0);
}

static int progress_window = 0;

void misc_progress_open(const char *title, const char *text, int total)
{
    char cancel[TEXT_SLOT_SIZE];
    text_copy(cancel, TEXT_CANCEL);
    progress_window = ProgressOpen(title, text, total, cancel);
}

int misc_progress(int done)
{
    return progress_window > 0 && ProgressUpdate(progress_window, nullptr, done) == 1;
}

void misc_progress_close(void)
{
    if (progress_window > 0)
        ProgressClose(progress_window);
    progress_window = 0;
}

void misc_fail(int titleText, int messageText)
{
    char title[TEXT_SLOT_SIZE], message[TEXT_SLOT_SIZE];
    text_copy(title, titleText);
    text_copy(message, messageText);
    MessagePopup(title, message);
}

#ifndef _WIN32
static int write_all(int fd, const char *data, unsigned long size)
{
    while (size > 0) {
        ssize_t w = write(fd, data, size);
        if (w <= 0)
            return 0;
        data += w;
        size -= (unsigned long)w;
    }
    return 1;
}
#endif

int Misc_WriteWholeFile(const char *path, const char *data, unsigned long size)
{
    if (!path || !*path)
        return 0;
    std::string tmp;
    int ok = 0;
#ifndef _WIN32
    // A fresh name beside the target; 0666 less the user's umask, as for any
    // file the user creates.
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        tmp = std::string(path) + ".tmp" + std::to_string((long)getpid()) + "-" + std::to_string(attempt);
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST)
            return 0;
    }
    if (fd < 0)
        return 0;
    ok = write_all(fd, data, size) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = 0;
#else
    tmp = std::string(path) + ".tmp";
    if (FILE *f = fopen(tmp.c_str(), "wb")) {
        ok = fwrite(data, 1, size, f) == size;
        if (fclose(f) != 0)
            ok = 0;
    }
#endif
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(tmp, path, ec);
        if (!ec)
            return 1;
    }
    std::filesystem::remove(tmp, ec);
    return 0;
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

// "PID %d %d %.8lf" in the C locale.
static void pid_write_command(char *out, size_t size, int channel, int item, double value)
{
    char number[400];
    std::to_chars_result r =
        std::to_chars(number, number + sizeof number - 1, value, std::chars_format::fixed, 8);
    *r.ptr = '\0';
    snprintf(out, size, "%s %d %d %s", CMDS[CMD_PID], channel, item, number);
}

// ---- saving ------------------------------------------------------------------------------

// One value of the set: its section and key, how it is read from the device.
enum SaveKind { SAVE_TEXT, SAVE_DOUBLE, SAVE_INT };

struct SaveStep {
    const char *section;
    const char *key;
    int channel;   // or index
    SaveKind kind;
    void (*read)(int channel, std::string *text, double *number);
};

static void read_id(int, std::string *t, double *) { *t = Trans_GetID(); }
static void read_version(int, std::string *t, double *) { *t = Trans_GetVersion(); }
static void read_desc(int, std::string *t, double *) { *t = Trans_GetDesc(); }
static void read_perm(int, std::string *, double *v) { *v = Trans_GetIBias(1); }
// Without the 0.05 that the maximum-current read adds.
static void read_imax(int, std::string *, double *v) { *v = Trans_GetPoti(1) * ihmax / 255.0; }
static void read_min(int c, std::string *, double *v) { *v = Trans_GetGTemp(c, 0); }
static void read_max(int c, std::string *, double *v) { *v = Trans_GetGTemp(c, 1); }
static void read_sens(int c, std::string *, double *v) { *v = Trans_GetSens((char)c); }
static void read_scl(int, std::string *, double *v) { *v = Trans_GetSCL(); }
static void read_back(int, std::string *, double *v) { *v = Trans_GetLCD() & 1; }
static void read_sgn(int i, std::string *, double *v) { *v = Trans_GetSGN(i); }

// In query order; the file is sorted anyway.
static const SaveStep SAVE_HEAD[] = {
    {"COMMON", "ID", 0, SAVE_TEXT, read_id},
    {"COMMON", "VERS", 0, SAVE_TEXT, read_version},
    {"COMMON", "DESC", 0, SAVE_TEXT, read_desc},
    {"BIAS", "PERM", 0, SAVE_DOUBLE, read_perm},
    {"POTI", "IMAX", 0, SAVE_DOUBLE, read_imax},
    {"GTEMP", "TEC1MIN", 0, SAVE_DOUBLE, read_min},
    {"GTEMP", "TEC1MAX", 0, SAVE_DOUBLE, read_max},
    {"GTEMP", "TEC1SNS", 0, SAVE_INT, read_sens},
    {"GTEMP", "TEC2MIN", 1, SAVE_DOUBLE, read_min},
    {"GTEMP", "TEC2MAX", 1, SAVE_DOUBLE, read_max},
    {"GTEMP", "TEC2SNS", 1, SAVE_INT, read_sens},
    {"GTEMP", "TEC3MIN", 2, SAVE_DOUBLE, read_min},
    {"GTEMP", "TEC3MAX", 2, SAVE_DOUBLE, read_max},
    {"GTEMP", "TEC3SNS", 2, SAVE_INT, read_sens},
};

static const SaveStep SAVE_LCD[] = {
    {"LCD", "SSCL", 0, SAVE_INT, read_scl},
    {"LCD", "BACK", 0, SAVE_INT, read_back},
    {"LCD", "SGN0", 0, SAVE_INT, read_sgn},
    {"LCD", "SGN1", 1, SAVE_INT, read_sgn},
    {"LCD", "SGN2", 2, SAVE_INT, read_sgn},
    {"LCD", "SGN3", 3, SAVE_INT, read_sgn},
    {"LCD", "SGN4", 4, SAVE_INT, read_sgn},
    {"LCD", "SGN5", 5, SAVE_INT, read_sgn},
    {"LCD", "SGN6", 6, SAVE_INT, read_sgn},
    {"LCD", "SGN7", 7, SAVE_INT, read_sgn},
};

#define SAVE_HEAD_COUNT (int)(sizeof SAVE_HEAD / sizeof SAVE_HEAD[0])
#define SAVE_LCD_COUNT (int)(sizeof SAVE_LCD / sizeof SAVE_LCD[0])
#define PID_COUNT (3 * 8)

// Runs one query and stores its answer; a failed query raises globerr, so
// that nothing the device did not say ends up in a file.
static void save_value(IniSet *ini, const SaveStep &step)
{
    std::string text;
    double number = 0.0;
    step.read(step.channel, &text, &number);
    if (sererr != 0 || deverr != 0) {
        globerr = 1;
        return;
    }
    if (step.kind == SAVE_TEXT)
        ini_put_string(ini, step.section, step.key, text.c_str());
    else if (step.kind == SAVE_INT)
        ini_put_int(ini, step.section, step.key, (int)number);
    else
        ini_put_double(ini, step.section, step.key, number);
}

// A grid item the device does not give as a number is left out of the file;
// a device that does not answer at all fails the pass.
static void save_pid(IniSet *ini, int channel, int item)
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
    double value = 0.0;
    if (reply[0] != '\0' && scan_double(reply, &value) && std::isfinite(value)) {
        char section[16];
        snprintf(section, sizeof section, "PID%1d", channel + 1);
        ini_put_double(ini, section, PIDVAL[item], value);
    }
}

// One pass over every query, in the device's order. Stops at the first failure
// (globerr) or when the user cancels (returns 0).
static int save_pass(IniSet *ini, int *step)
{
    for (int i = 0; i < SAVE_HEAD_COUNT && !globerr; i++) {
        save_value(ini, SAVE_HEAD[i]);
        if (misc_progress(++*step))
            return 0;
    }
    for (int k = 0; k < PID_COUNT && !globerr; k++) {
        save_pid(ini, k / 8, k % 8);
        if (misc_progress(++*step))
            return 0;
    }
    for (int i = 0; haslcd && i < SAVE_LCD_COUNT && !globerr; i++) {
        save_value(ini, SAVE_LCD[i]);
        if (misc_progress(++*step))
            return 0;
    }
    return 1;
}

int Misc_SaveSettings(void)
{
    char proposal[MISC_FILE_PATH_SIZE];
    misc_propose(proposal, sizeof proposal, "dat", 0);
    misc_outcome('S', MISC_NOTHING, "", 0);
    if (!misc_choose_save_file(proposal, "*.dat"))
        return 0;

    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    int poll = misc_pause_poll();
    char title[TEXT_SLOT_SIZE];
    text_copy(title, TEXT_SAVE_TITLE);
    const int stepsPerPass = SAVE_HEAD_COUNT + PID_COUNT + (haslcd ? SAVE_LCD_COUNT : 0);
    misc_progress_open(title, savfile, stepsPerPass);

    int cancelled = 0, written = 0;
    globerr = 1;
    for (int pass = 0; pass < SAVE_PASSES && globerr && !cancelled; pass++) {
        int step = 0;
        globerr = 0;
        IniSet *ini = ini_new();
        if (!ini) {
            globerr = 1;
            break;
        }
        cancelled = !save_pass(ini, &step);
        if (!globerr && !cancelled) {
            std::string text = ini_text(ini);
            written = Misc_WriteWholeFile(savfile, text.data(), text.size());
        }
        ini_dispose(ini);
    }
    misc_progress_close();
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    if (!cancelled && !written) {
        globerr = 1;
        misc_fail(TEXT_SAVE_FAILED_TITLE, TEXT_FAILED);
    }
    misc_outcome('S', cancelled ? MISC_CANCELLED : written ? MISC_DONE : MISC_FAILED, savfile, 0);
    misc_resume_poll(poll);
    return 1;
}

// ---- loading -----------------------------------------------------------------------------

static int byte_value(int value) { return value >= 0 && value <= 255; }

static int get_number(IniSet *ini, const char *section, const char *key, double *value)
{
    return ini_get_double(ini, section, key, value) > 0 && std::isfinite(*value);
}

static int get_byte(IniSet *ini, const char *section, const char *key, int *value)
{
    return ini_get_int(ini, section, key, value) > 0 && byte_value(*value);
}

// Each step applies one value of the file when it is present and makes sense;
// 1 when it sent something to the device.
static int load_desc(IniSet *ini, int)
{
    char desc[DESC_SIZE];
    if (ini_get_string(ini, "COMMON", "DESC", desc, sizeof desc) <= 0)
        return 0;
    Trans_SetDesc(desc);
    SetCtrlVal(MainPanel, MAINPANEL_DESC, desc);
    return 1;
}

// The stored bias is checked against the maximum shown before the file's
// maximum is applied.
static int load_perm(IniSet *ini, int)
{
    double v = 0.0;
    if (!get_number(ini, "BIAS", "PERM", &v))
        return 0;
    Trans_SetIBias(1, v);
    SetCtrlVal(MainPanel, MAINPANEL_IBIASSET, v);
    return 1;
}

static int load_imax(IniSet *ini, int)
{
    double v = 0.0;
    if (!get_number(ini, "POTI", "IMAX", &v))
        return 0;
    Trans_SetIMax(v);
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, v);
    return 1;
}

// index: 2 * channel + limit (0 lower, 1 upper)
static int load_limit(IniSet *ini, int index)
{
    char key[32];
    double v = 0.0;
    snprintf(key, sizeof key, "TEC%d%s", index / 2 + 1, index % 2 ? "MAX" : "MIN");
    if (!get_number(ini, "GTEMP", key, &v))
        return 0;
    Trans_SetGTemp(index / 2, index % 2, v);
    SetCtrlVal(MainPanel, TMPS[index], v);
    return 1;
}

static int load_sensor(IniSet *ini, int channel)
{
    char key[32];
    int n = 0;
    snprintf(key, sizeof key, "TEC%dSNS", channel + 1);
    if (!get_byte(ini, "GTEMP", key, &n))
        return 0;
    Trans_SetSens((char)channel, (unsigned char)n);
    SetCtrlVal(MainPanel, SNSS[channel], n);
    return 1;
}

static int load_scl(IniSet *ini, int)
{
    int n = 0;
    if (!haslcd || !get_byte(ini, "LCD", "SSCL", &n))
        return 0;
    Trans_SetSCL((unsigned char)n);
    SetCtrlVal(MainPanel, MAINPANEL_SCL, n);
    return 1;
}

static int load_back(IniSet *ini, int)
{
    int n = 0;
    if (!haslcd || !get_byte(ini, "LCD", "BACK", &n))
        return 0;
    Trans_SetLCD((unsigned char)n);
    SetCtrlVal(MainPanel, MAINPANEL_LCD, n);
    return 1;
}

static int load_sgn(IniSet *ini, int index)
{
    char key[8];
    int n = 0;
    snprintf(key, sizeof key, "SGN%1d", index);
    if (!haslcd || !get_byte(ini, "LCD", key, &n))
        return 0;
    Trans_SetSGN(index, (unsigned char)n);
    return 1;
}

// A grid item that is not acknowledged raises globerr: no further grid item
// is sent in this attempt.
static int load_pid(IniSet *ini, int k)
{
    char section[16], command[512];   // room for any double with 8 decimals
    double v = 0.0;
    snprintf(section, sizeof section, "PID%1d", k / 8 + 1);
    if (!get_number(ini, section, PIDVAL[k % 8], &v))
        return 0;
    pid_write_command(command, sizeof command, k / 8, k % 8, v);
    if (serial_cmdout(ladr, command) != SERIAL_ACK)
        globerr = 1;
    serial_getcmd();
    return 1;
}

struct LoadStep {
    int (*apply)(IniSet *ini, int index);
    int index;
};

// In the device's order: the grid last.
static const LoadStep LOAD_ORDER[] = {
    {load_desc, 0}, {load_perm, 0}, {load_imax, 0},
    {load_limit, 0}, {load_limit, 1}, {load_sensor, 0},
    {load_limit, 2}, {load_limit, 3}, {load_sensor, 1},
    {load_limit, 4}, {load_limit, 5}, {load_sensor, 2},
    {load_scl, 0}, {load_back, 0},
    {load_sgn, 0}, {load_sgn, 1}, {load_sgn, 2}, {load_sgn, 3},
    {load_sgn, 4}, {load_sgn, 5}, {load_sgn, 6}, {load_sgn, 7},
};
#define LOAD_ORDER_COUNT (int)(sizeof LOAD_ORDER / sizeof LOAD_ORDER[0])

// One attempt: every value, then the grid items while they are acknowledged.
// A device that answers nothing at all ends the attempt at once (globerr), as
// the rest would only wait out its time-outs. Returns 0 when the user
// cancelled. *values counts the values sent to the device.
static int load_apply(IniSet *ini, int *values)
{
    int step = 0;
    *values = 0;
    for (int i = 0; i < LOAD_ORDER_COUNT + PID_COUNT && !globerr; i++) {
        int sent = i < LOAD_ORDER_COUNT ? LOAD_ORDER[i].apply(ini, LOAD_ORDER[i].index)
                                        : load_pid(ini, i - LOAD_ORDER_COUNT);
        *values += sent;
        if (sent && serial_silent())
            globerr = 1;
        if (misc_progress(++step))
            return 0;
    }
    return 1;
}

#define LOAD_STEPS (LOAD_ORDER_COUNT + PID_COUNT)

int Misc_LoadSettings(void)
{
    char pattern[MISC_FILE_PATH_SIZE], path[MISC_FILE_PATH_SIZE], title[TEXT_SLOT_SIZE];
    misc_propose(pattern, sizeof pattern, "dat", 1);
    text_copy(title, TEXT_LOAD_TITLE);
    misc_outcome('L', MISC_NOTHING, "", 0);
    if (FileSelectPopup("", pattern, "*.dat", title, VAL_LOAD_BUTTON, 0, 1, 1, 0, path) !=
        VAL_EXISTING_FILE_SELECTED)
        return 0;

    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    int poll = misc_pause_poll();
    misc_progress_open(title, path, LOAD_STEPS);
    int cancelled = 0, unreadable = 0, values = 0;
    globerr = 1;
    // The device error left from before the load does not stop its first attempt.
    for (int attempt = 0; attempt < LOAD_ATTEMPTS && globerr && !cancelled &&
                          (attempt == 0 || deverr != DEVICE_ERR_LOGIN);
         attempt++) {
        globerr = 0;
        IniSet *ini = ini_new();
        if (!ini || ini_read_file(ini, path) != 0) {
            unreadable = 1;
            ini_dispose(ini);
            break;
        }
        cancelled = !load_apply(ini, &values);
        ini_dispose(ini);
    }
    misc_progress_close();
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    const int failed = unreadable || globerr || deverr != 0;
    if (!cancelled && failed)
        misc_fail(TEXT_LOAD_FAILED_TITLE, TEXT_FAILED);
    misc_outcome('L', cancelled ? MISC_CANCELLED : failed ? MISC_FAILED : MISC_DONE, path, values);
    // The next poll reads every grid item again, so the grid shows what was loaded.
    notfirst = 0;
    misc_resume_poll(poll);
    return 1;
}
