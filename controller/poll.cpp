// The status poll of the connected device: status and error words with their
// lamps, live values, log count, display settings, operating counter, the
// controller grid and one point on each trace of both strip charts.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/catalogue.h"
#include "base/globals.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "files/misc_record.h"
#include "link/serial.h"
#include "ui/ui_services.h"

#define POLL_GRID_FIRST_LATER 9   // items 0 to 8 are read once per connection
#define POLL_GRID_ITEMS 15
#define POLL_CHART_TRACES 6
#define POLL_VAL3_FACTOR 0.953
#define POLL_NUMBER_MAX 40        // a reply longer than this is no number of ours

static int device_silent = 0;   // the last poll found the device not answering
static RecordSample sample;     // what this poll read, for the recording

void Poll_ShowSilent(int silent)
{
    const int changed = device_silent != silent;
    device_silent = silent;
    if (MainPanel <= 0)
        return;
    SetCtrlAttribute(MainPanel, MAINPANEL_NOANSWER, ATTR_VISIBLE, silent ? 1 : 0);
    if (changed)
        Set_LiveControls();
}

int Poll_IsSilent(void)
{
    return device_silent;
}

static int poll_paused = 0;

void Poll_ShowPaused(int paused)
{
    paused = paused && connected;
    if (poll_paused == paused)
        return;
    poll_paused = paused;
    if (MainPanel <= 0)
        return;
    Set_LiveControls();
    Record_ShowState();
}

int Poll_IsPaused(void)
{
    return poll_paused;
}

// ---- reading numbers from replies -------------------------------------------------
// A reply is a number only when it is nothing but that number (blanks around
// it allowed): an error text such as "ERR: 3" starts with a hex digit, and
// must light no lamp.

static int only_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return *p == '\0';
}

static int plausible(const char *text)
{
    return text && text[0] != '\0' && strlen(text) <= POLL_NUMBER_MAX && !strstr(text, "ERR");
}

static int scan_hex(const char *text, int *value)
{
    if (!plausible(text))
        return 0;
    while (*text == ' ' || *text == '\t')
        text++;
    if (!isxdigit((unsigned char)*text))
        return 0;
    char *end = nullptr;
    errno = 0;
    unsigned long v = strtoul(text, &end, 16);
    if (errno == ERANGE || v > (unsigned long)INT_MAX || !only_blanks(end))
        return 0;
    *value = (int)v;
    return 1;
}

static int scan_int(const char *text, int *value)
{
    if (!plausible(text))
        return 0;
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX || !only_blanks(end))
        return 0;
    *value = (int)v;
    return 1;
}

static int scan_double(const char *text, double *value)
{
    if (!plausible(text))
        return 0;
    char *end = nullptr;
    double v = strtod(text, &end);
    if (end == text || !std::isfinite(v) || !only_blanks(end))
        return 0;
    *value = v;
    return 1;
}

// ---- one poll -----------------------------------------------------------------------

// One query to the connected device's address. The reply, or null when the
// device did not acknowledge.
static const char *query(const char *command)
{
    if (serial_cmdout(ladr, command) != SERIAL_ACK)
        return nullptr;
    return serial_getcmd();
}

static void show_status(const char *reply)
{
    int s = 0;
    if (!scan_hex(reply, &s))
        return;
    for (int b = 0; b < 5; b++)
        SetCtrlVal(MainPanel, LEDS[b], s & (1 << b) ? 1 : 0);
    Describe_DeviceWord(MAINPANEL_STATUS, s);
    sample.status = s;
}

static void show_error_word(const char *reply)
{
    int e = 0;
    if (!scan_hex(reply, &e))
        return;
    Describe_DeviceWord(MAINPANEL_ERROR, e);
    sample.error = e;
}

// A live value the device did not give is shown unknown, as the recording
// leaves its field empty.
static void show_value(const char *reply, int control, double factor, double *recorded)
{
    double v = 0.0;
    if (!scan_double(reply, &v)) {
        SetCtrlAttribute(MainPanel, control, ATTR_VALUE_UNKNOWN, 1);
        return;
    }
    SetCtrlVal(MainPanel, control, v * factor);
    *recorded = v * factor;
}

static void show_log_count(const char *reply)
{
    int n = 0;
    if (!scan_int(reply, &n) || n < 0)
        return;
    SetCtrlAttribute(MainPanel, MAINPANEL_LOG, ATTR_DIMMED, n == 0);
    sample.logCount = n;
}

// A setting above 1 dims the ring, which shows it as its number (none of
// its items holds it), not as an item it is not.
static void show_display_setting(int control, int setting)
{
    SetCtrlAttribute(MainPanel, control, ATTR_DIMMED, !connected || setting > 1);
    SetCtrlVal(MainPanel, control, connected ? setting : 0);
}

struct DirectQuery {
    const char *command;
    void (*show)(const char *reply);
};

static void show_val0(const char *reply) { show_value(reply, MAINPANEL_VAL0, 1.0, &sample.val0); }
static void show_val3(const char *reply) { show_value(reply, MAINPANEL_VAL3, POLL_VAL3_FACTOR, &sample.val3); }
static void show_val5(const char *reply) { show_value(reply, MAINPANEL_VAL5, 1.0, &sample.val5); }

static const DirectQuery DIRECT[] = {
    {"STA", show_status},  {"ERR", show_error_word}, {"VAL 0", show_val0},
    {"VAL 3", show_val3},  {"VAL 5", show_val5},     {"LOG", show_log_count},
};

int Poll_ReadGridItem(int channel, int item, double *value)
{
    char command[32];
    snprintf(command, sizeof command, "PID %d %d", channel, item);
    return scan_double(query(command), value);
}

// Reads the grid from item notfirst on; items 13 and 14 feed the charts. An
// item that brought no number is NAN in DVAL: shown unknown, and an empty
// field in the recording. Returns 0 when the device fell silent.
static int read_grid(double chart[POLL_CHART_TRACES])
{
    for (int c = 0; c < 3; c++)
        for (int i = notfirst; i < POLL_GRID_ITEMS; i++) {
            double v = 0.0;
            const int read = Poll_ReadGridItem(c, i, &v);
            if (serial_silent())
                return 0;
            if (!read) {
                if (PIDS[c][i] != FocusOn || notfirst == 0)
                    DVAL[c][i] = NAN;
                continue;
            }
            if (i >= 13) {
                chart[2 * c + (i - 13)] = v;
                (i == 13 ? sample.actual : sample.output)[c] = v;
            }
            if (PIDS[c][i] != FocusOn || notfirst == 0)
                DVAL[c][i] = v;
        }
    return 1;
}

// Nothing read yet: every field of the row empty.
static void sample_clear(void)
{
    sample.status = sample.error = sample.logCount = -1;
    sample.val0 = sample.val3 = sample.val5 = NAN;
    for (int c = 0; c < 3; c++)
        sample.setpoint[c] = sample.actual[c] = sample.output[c] = NAN;
}

// A bias field that shows "?" (a read that got no answer) shows what the
// device holds again once it answers; a field the user is typing into is
// left alone. Returns 0 when the device fell silent.
static int read_unknown_biases(void)
{
    static const int FIELDS[2] = {MAINPANEL_IBIAS, MAINPANEL_IBIASSET};   // working 0, stored 1
    for (int which = 0; which < 2; which++) {
        int unknown = 0;
        GetCtrlAttribute(MainPanel, FIELDS[which], ATTR_VALUE_UNKNOWN, &unknown);
        if (!unknown || GetActiveCtrl(MainPanel) == FIELDS[which])
            continue;
        sererr = deverr = 0;
        const double value = Trans_GetIBias((char)which);
        if (serial_silent())
            return 0;
        if (sererr == 0 && deverr == 0)
            SetCtrlVal(MainPanel, FIELDS[which], value);
    }
    return 1;
}

// The steps of one poll; returns 0 when it ended early at a silent device.
static int poll_steps(void)
{
    sample_clear();
    for (const DirectQuery &q : DIRECT) {
        const char *reply = query(q.command);
        if (serial_silent())
            return 0;
        q.show(reply);
        if (device_silent)
            Poll_ShowSilent(0);   // it answers again
    }
    if (!read_unknown_biases())
        return 0;
    if (haslcd) {
        lcd = Trans_GetLCD();
        if (serial_silent())
            return 0;
        scl = Trans_GetSCL();
        if (serial_silent())
            return 0;
        show_display_setting(MAINPANEL_LCD, lcd);
        show_display_setting(MAINPANEL_SCL, scl);
    }
    int perf = Trans_GetPerf();
    if (serial_silent())
        return 0;
    SetCtrlVal(MainPanel, MAINPANEL_PERF, perf);

    double chart[POLL_CHART_TRACES] = {0.0};
    if (!read_grid(chart))
        return 0;
    for (int c = 0; c < 3; c++) {
        for (int i = notfirst; i < POLL_GRID_ITEMS; i++) {
            if (std::isnan(DVAL[c][i]))
                SetCtrlAttribute(MainPanel, PIDS[c][i], ATTR_VALUE_UNKNOWN, 1);
            else
                SetCtrlVal(MainPanel, PIDS[c][i], DVAL[c][i]);
        }
        // What the W field holds from the device: the full read, a taken grid
        // write or a read-back; NAN (an empty field) while it shows "?".
        sample.setpoint[c] = DVAL[c][0];
    }
    notfirst = POLL_GRID_FIRST_LATER;
    PlotStripChart(GraphPanel, GRAPHPANEL_CHART, chart, POLL_CHART_TRACES);
    PlotStripChart(MainPanel, MAINPANEL_CHART, chart, POLL_CHART_TRACES);
    return 1;
}

void Poll_Run(void)
{
    if (MeasureInProgress || !connected)
        return;
    MeasureInProgress = 1;
    // The poll reports nothing: what it leaves in the error registers would
    // otherwise be shown by the next user action as that action's failure.
    int savedSererr = sererr, savedDeverr = deverr;
    // A device that stopped answering ends the poll at its first silent query,
    // so the window stays usable; the panel says so, without a popup.
    Link_PollBegins();
    const int complete = poll_steps();
    if (complete) {
        Session_NoteWords(sample.status, sample.error);
        Record_Poll(&sample);
    }
    else if (!serial_lost())
        Poll_ShowSilent(1);   // and no row: the gap shows in the recording's time column
    sererr = savedSererr;
    deverr = savedDeverr;
    MeasureInProgress = 0;
    Poll_ShowPaused(0);   // read again (or found silent, which shows itself)
    Status_Update();
    Link_PollEnds(complete);   // after the status line, which the late note goes into
}
