// The device log viewer: lists the device's event log, exports it and clears
// it in the device. A modal panel whose loop takes its own controls' commits.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "controller/handlers.h"
#include "device/trans.h"
#include "files/misc_files.h"
#include "link/serial.h"
#include "ui/ui_services.h"

#define LOG_RESOURCE_FILE "ZK40 Service.uir"
// Entries in a row that do not come back end the read: a count the device did
// not mean (or a device that went away) must not hold the window for hours.
#define LOG_MAX_MISSES 3

static void text_copy(char *dst, int n)
{
    snprintf(dst, TEXT_SLOT_SIZE, "%s", Translate_Text(n));
}

// The number of entries, or -1 when the device gave none.
static int log_count(void)
{
    if (serial_cmdout(ladr, "LOG") != SERIAL_ACK)
        return -1;
    const char *reply = serial_getcmd();
    char *end = nullptr;
    errno = 0;
    long n = strtol(reply, &end, 10);
    if (end == reply || errno == ERANGE || n > INT_MAX)
        return -1;
    return n < 0 ? 0 : int(n);
}

// One entry as a line of the list (fields separated by blanks), or 0 when
// the device did not give it.
static int log_entry(int j, char *line, size_t size)
{
    char command[32];
    snprintf(command, sizeof command, "LOG %d", j);
    if (serial_cmdout(ladr, command) != SERIAL_ACK)
        return 0;
    const char *reply = serial_getcmd();
    if (sererr != 0 || deverr != 0 || !reply[0])
        return 0;
    snprintf(line, size, "%s", reply);
    for (char *c = line; *c; c++)
        if (*c == ';')
            *c = ' ';
    return 1;
}

// Reads the entries into the list, with a progress window that can cancel.
static void log_read(int panel)
{
    int n = log_count();
    if (n <= 0)
        return;
    char title[TEXT_SLOT_SIZE], cancel[TEXT_SLOT_SIZE];
    text_copy(title, TEXT_LOG_HEADING);
    text_copy(cancel, TEXT_CANCEL);
    char done[32];
    snprintf(done, sizeof done, "0 / %d", n);
    int progress = ProgressOpen(title, done, n, cancel);
    int misses = 0;
    for (int j = 1; j <= n && misses < LOG_MAX_MISSES && !serial_lost(); j++) {
        snprintf(done, sizeof done, "%d / %d", j - 1, n);
        if (ProgressUpdate(progress, done, j - 1))
            break;
        char line[SERIAL_BUFFER_SIZE];
        if (!log_entry(j, line, sizeof line)) {
            misses++;
            continue;
        }
        misses = 0;
        InsertTextBoxLine(panel, LOGPANEL_TEXT, -1, line);
    }
    ProgressClose(progress);
}

// Asks first, with no as the answer that Enter gives; on yes clears the log
// in the device and says on the status line whether it did. 1 when the
// viewer closes.
static int log_delete(void)
{
    char title[TEXT_SLOT_SIZE], message[TEXT_SLOT_SIZE], yes[TEXT_SLOT_SIZE], no[TEXT_SLOT_SIZE];
    text_copy(title, TEXT_DELETE_LOG_TITLE);
    text_copy(message, TEXT_DELETE_LOG_QUESTION);
    text_copy(yes, TEXT_YES);
    text_copy(no, TEXT_NO);
    if (DestructivePopup(title, message, yes, no) != VAL_GENERIC_POPUP_BTN1)
        return 0;
    // The reply is read whatever the acknowledgement said.
    int acked = serial_cmdout(ladr, "LOGD") == SERIAL_ACK;
    serial_getcmd();
    if (!acked)
        sererr = TRANS_ERR_NO_ACK;   // the reply read left its time-out there
    const int deleted = sererr == 0 && deverr == 0;
    Status_OutcomeWith(deleted ? TEXT_LOG_DELETED : TEXT_LOG_NOT_DELETED, "");
    Trans_ShowErrorText();
    return 1;
}

void LogView_Run(void)
{
    int panel = LoadPanel(0, LOG_RESOURCE_FILE, LOGPANEL);
    if (panel <= 0)
        return;
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    LocalizePanel(panel, lwlfile);
    char heading[TEXT_SLOT_SIZE];
    text_copy(heading, TEXT_LOG_HEADING);
    SetCtrlVal(panel, LOGPANEL_INFO, heading);
    text_copy(heading, TEXT_LOG_COLUMNS);
    SetCtrlAttribute(panel, LOGPANEL_TEXT, ATTR_COLUMN_HEADINGS, heading);
    log_read(panel);
    SetCtrlAttribute(panel, LOGPANEL_DELETE, ATTR_DIMMED, Check_User(2) ? 1 : 0);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    // A viewer whose port went away while it read is not shown.
    if (!serial_lost())
        InstallPopup(panel);
    while (!serial_lost()) {
        int p = 0, c = 0;
        if (GetUserEvent(1, &p, &c) != EVENT_COMMIT)
            break;   // the platform stopped waiting: leave like close
        if (p != panel)
            continue;
        if (c == LOGPANEL_CLOSE)
            break;
        if (c == LOGPANEL_SAVE)
            Status_FileOutcome(Misc_SaveLog());
        if (c == LOGPANEL_DELETE && log_delete())
            break;
    }
    RemovePopup(panel);
    DiscardPanel(panel);
}
