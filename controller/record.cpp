// Recording live data (MAINPANEL_RECORD) and the chart window's own controls:
// the fixed scale and the export of the chart as PNG, PDF, SVG and CSV.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "files/misc_files.h"
#include "files/misc_record.h"
#include "ui/userint.h"

#define TEXT_RECORD 80
#define TEXT_STOP 81
#define TEXT_RECORDING 82
#define TEXT_ROWS 83
#define TEXT_RECORD_FAILED 84
#define TEXT_RECORD_TITLE 85
#define TEXT_CANNOT_CREATE 86
#define TEXT_SAVE_CHART 87
#define TEXT_CANNOT_WRITE 88
#define SERIAL_SIZE 260

static int record_failed = 0;   // a write failed: told once, after the poll

static void message(int titleText, int messageText)
{
    char title[TEXT_SIZE], text[TEXT_SIZE];
    snprintf(title, sizeof title, "%s", Translate_Text(titleText));
    snprintf(text, sizeof text, "%s", Translate_Text(messageText));
    MessagePopup(title, text);
}

// The serial number shown on the main panel, as the device sent it.
static void shown_serial(char *serial, int size)
{
    serial[0] = '\0';
    GetCtrlVal(MainPanel, MAINPANEL_SERIAL, serial, size);
}

void Record_ShowState(void)
{
    if (MainPanel <= 0)
        return;
    const int on = Misc_Recording();
    SetCtrlAttribute(MainPanel, MAINPANEL_RECORD, ATTR_LABEL_TEXT, Translate_Text(on ? TEXT_STOP : TEXT_RECORD));
    char state[2 * TEXT_SIZE + 64] = "";
    if (on) {
        const char *path = Misc_RecordPath();
        const char *name = strrchr(path, '/');
        const char *back = strrchr(path, '\\');
        if (back && (!name || back > name))
            name = back;
        char label[TEXT_SIZE], rows[TEXT_SIZE];
        snprintf(label, sizeof label, "%s", Translate_Text(TEXT_RECORDING));
        snprintf(rows, sizeof rows, "%s", Translate_Text(TEXT_ROWS));
        snprintf(state, sizeof state, "%s %s, %ld %s", label, name ? name + 1 : path, Misc_RecordRows(), rows);
    }
    SetCtrlVal(MainPanel, MAINPANEL_RECSTATE, state);
    SetCtrlToolTipAttribute(MainPanel, MAINPANEL_RECSTATE, on ? Misc_RecordPath() : "");
}

void Record_Stop(void)
{
    if (!Misc_Recording())
        return;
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
    if (!Misc_ChooseSaveFile(proposal, "*.csv", TEXT_RECORD_TITLE))
        return;
    // The device may have gone while the dialog was open.
    if (!connected)
        return;
    record_failed = 0;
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
    if (!Misc_ChooseSaveFile(proposal, filter, TEXT_SAVE_CHART))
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
        ok = SaveStripChartImage(GraphPanel, GRAPHPANEL_CHART, savfile, format) == 0;
    }
    if (!ok)
        message(TEXT_SAVE_CHART, TEXT_CANNOT_WRITE);
}

int gccb(int panel, int control, int event, int /*callbackData*/, int /*eventData1*/, int /*eventData2*/)
{
    if (event != EVENT_COMMIT || panel != GraphPanel)
        return 0;
    Controller_Hold();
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
