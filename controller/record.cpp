// Recording live data (MAINPANEL_RECORD) and the chart window's own controls:
// the fixed scale and the export of the chart as PNG, PDF, SVG and CSV.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "files/misc_files.h"
#include "files/misc_record.h"
#include "files/misc_settings.h"
#include "ui/ui_services.h"

#define SERIAL_SIZE 260

static int record_failed = 0;   // a write failed: told once, after the poll

static void message(int titleText, int messageText)
{
    char title[TEXT_SIZE], text[TEXT_SIZE];
    snprintf(title, sizeof title, "%s", Translate_Text(titleText));
    snprintf(text, sizeof text, "%s", Translate_Text(messageText));
    ErrorPopup(title, text);
}

// The serial number shown on the main panel, as the device sent it.
static void shown_serial(char *serial, int size)
{
    serial[0] = '\0';
    GetCtrlVal(MainPanel, MAINPANEL_SERIAL, serial, size);
}

// The file of the recording that ran last, and its rows: after Stop the
// line says where they went.
static char last_path[MISC_FILE_PATH_SIZE];
static long last_rows = -1;

static const char *file_name(const char *path)
{
    const char *name = strrchr(path, '/');
    const char *back = strrchr(path, '\\');
    if (back && (!name || back > name))
        name = back;
    return name ? name + 1 : path;
}

// "Aufzeichnung: ZK40_….csv, 12 Zeilen" while it runs (and "– angehalten"
// while the poll is held back); "Aufgezeichnet in ZK40_….csv: 12 Zeilen"
// after Stop. The whole path is the tooltip.
void Record_ShowState(void)
{
    if (MainPanel <= 0)
        return;
    const int on = Misc_Recording();
    SetCtrlAttribute(MainPanel, MAINPANEL_RECORD, ATTR_LABEL_TEXT, Translate_Text(on ? TEXT_STOP : TEXT_RECORD));
    char state[3 * TEXT_SIZE + 64] = "", label[TEXT_SIZE], rows[TEXT_SIZE], paused[TEXT_SIZE] = "";
    snprintf(rows, sizeof rows, "%s", Translate_Text(TEXT_ROWS));
    const char *path = on ? Misc_RecordPath() : last_path;
    if (on) {
        snprintf(label, sizeof label, "%s", Translate_Text(TEXT_RECORDING));
        if (Poll_IsPaused())
            snprintf(paused, sizeof paused, " %s", Translate_Text(TEXT_PAUSED));
        snprintf(state, sizeof state, "%s %s, %ld %s%s", label, file_name(path), Misc_RecordRows(), rows, paused);
    } else if (last_rows >= 0) {
        snprintf(label, sizeof label, "%s", Translate_Text(TEXT_RECORDED));
        snprintf(state, sizeof state, "%s %s: %ld %s", label, file_name(path), last_rows, rows);
    }
    SetCtrlVal(MainPanel, MAINPANEL_RECSTATE, state);
    SetCtrlToolTipAttribute(MainPanel, MAINPANEL_RECSTATE, state[0] ? path : "");
}

void Record_Stop(void)
{
    if (!Misc_Recording())
        return;
    snprintf(last_path, sizeof last_path, "%s", Misc_RecordPath());
    last_rows = Misc_RecordRows();
    Misc_RecordClose();
    Record_ShowState();
}

void Record_Toggle(void)
{
    if (Misc_Recording()) {
        Record_Stop();
        return;
    }
    if (!connected)
        return;
    char serial[SERIAL_SIZE], proposal[MISC_FILE_PATH_SIZE];
    shown_serial(serial, sizeof serial);
    Misc_RecordNameNow(proposal, sizeof proposal, serial, "csv");
    if (!Misc_ChooseSaveFile(MISC_FOLDER_RECORDINGS, proposal, "*.csv", TEXT_RECORD_TITLE))
        return;
    // The device may have gone while the dialog was open.
    if (!connected)
        return;
    record_failed = 0;
    last_rows = -1;
    if (!Misc_RecordOpen(savfile))
        message(TEXT_RECORD_TITLE, TEXT_CANNOT_CREATE);
    Record_ShowState();
}

void Record_Poll(const RecordSample *sample)
{
    if (!Misc_Recording())
        return;
    if (!Misc_RecordWrite(sample))
        record_failed = 1;
    Record_ShowState();
}

void Record_ReportFailure(void)
{
    if (!record_failed)
        return;
    record_failed = 0;
    Controller_Hold();   // no poll while the message is open
    message(TEXT_RECORD_TITLE, TEXT_RECORD_FAILED);
    Controller_Release();
}

// ---- the chart window's controls --------------------------------------------------------

static void chart_point(int k, double *epochMs, double *elapsed, double *values, void *)
{
    GetStripChartPoint(GraphPanel, GRAPHPANEL_CHART, k, elapsed, epochMs, values, 16);
}

static void export_chart(const char *extension)
{
    char serial[SERIAL_SIZE], proposal[MISC_FILE_PATH_SIZE], filter[16];
    shown_serial(serial, sizeof serial);
    Misc_RecordNameNow(proposal, sizeof proposal, serial, extension);
    snprintf(filter, sizeof filter, "*.%s", extension);
    // The dialog talks to no device: the poll goes on behind it, and the
    // file gets the points up to the moment it is chosen.
    Controller_Release();
    const int chosen = Misc_ChooseSaveFile(MISC_FOLDER_CHARTS, proposal, filter, TEXT_SAVE_CHART);
    Controller_Hold();
    if (!chosen)
        return;
    int ok = 0;
    if (strcmp(extension, "csv") == 0) {
        ChartPoints points = {0, 0, chart_point, nullptr};
        GetStripChartPointCount(GraphPanel, GRAPHPANEL_CHART, &points.count);
        GetCtrlAttribute(GraphPanel, GRAPHPANEL_CHART, ATTR_NUM_TRACES, &points.traces);
        ok = Misc_WriteChartCsv(savfile, &points);
    } else {
        const int format = strcmp(extension, "svg") == 0   ? VAL_SVG_FORMAT
                           : strcmp(extension, "pdf") == 0 ? VAL_PDF_FORMAT
                                                           : VAL_PNG_FORMAT;
        // Which unit and which day, in the image itself: "ZK40-000123  2026-12-16".
        int month = 0, day = 0, year = 0;
        GetSystemDate(&month, &day, &year);
        char stamp[SERIAL_SIZE + 32];
        snprintf(stamp, sizeof stamp, serial[0] ? "%s  %04d-%02d-%02d" : "%s%04d-%02d-%02d", serial, year, month,
                 day);
        ok = SaveStripChartImage(GraphPanel, GRAPHPANEL_CHART, savfile, format, stamp) == 0;
    }
    if (ok)
        Status_OutcomeWith(TEXT_SAVED, savfile);
    else
        message(TEXT_SAVE_CHART, TEXT_CANNOT_WRITE);
}

int gccb(int panel, int control, int event, int /*callbackData*/, int /*eventData1*/, int /*eventData2*/)
{
    if (event != EVENT_COMMIT || panel != GraphPanel)
        return 0;
    Controller_Hold();
    Status_NewAction();
    switch (control) {
    case GRAPHPANEL_FIXED: {
        int fixed = 0;
        GetCtrlVal(GraphPanel, GRAPHPANEL_FIXED, &fixed);
        SetCtrlAttribute(GraphPanel, GRAPHPANEL_CHART, ATTR_YAXIS_AUTOSCALE, fixed ? 0 : 1);
        break;
    }
    case GRAPHPANEL_SAVEPNG: export_chart("png"); break;
    case GRAPHPANEL_SAVESVG: export_chart("svg"); break;
    case GRAPHPANEL_SAVEPDF: export_chart("pdf"); break;
    case GRAPHPANEL_SAVECSV: export_chart("csv"); break;
    default: break;
    }
    Controller_Release();
    return 0;
}
