// Export of the device's event log into a text file: a heading line, then one
// line per entry with its ";" turned into blanks, every line ending in CR LF.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/globals.h"
#include "app/texts.h"
#include "device/trans.h"
#include "files/misc_files.h"
#include "files/misc_p.h"
#include "link/serial.h"
#include "ui/userint.h"

#define TEXT_FAILED 2
#define TEXT_LOG_FAILED_TITLE 6
#define TEXT_SAVE_TITLE 12
#define LOG_PASSES 3

static const char LOG_HEADING_FORMAT[] = "Nummer dd.hh:mm:ss.ms   Stat. Error Tlas  %s%sIlas\r\n";

// Reads the number of entries: 1 when the device gave one.
static int log_count(int *count)
{
    if (serial_cmdout(ladr, "LOG") != SERIAL_ACK)
        return 0;
    const char *reply = serial_getcmd();
    if (sererr != 0)
        return 0;
    char *end = nullptr;
    long n = strtol(reply, &end, 10);
    if (end == reply || n < -2147483647L - 1 || n > 2147483647L)
        return 0;
    *count = (int)n;
    return 1;
}

// Reads entries 1..count into text after the heading. 0 when the device
// stopped answering (globerr) or the user cancelled (*cancelled).
static int log_read(int count, std::string &text, int *cancelled)
{
    char heading[128];
    snprintf(heading, sizeof heading, LOG_HEADING_FORMAT, "Tlbo  ", "Tbrf  ");
    text = heading;
    for (int k = 1; k <= count; k++) {
        char command[24];
        snprintf(command, sizeof command, "LOG %d", k);
        if (serial_cmdout(ladr, command) != SERIAL_ACK) {
            globerr = 1;
            return 0;
        }
        std::string entry = serial_getcmd();
        if (sererr != 0) {
            globerr = 1;
            return 0;
        }
        for (char &c : entry)
            if (c == ';')
                c = ' ';
        text += entry + "\r\n";
        if (misc_progress(k)) {
            *cancelled = 1;
            return 0;
        }
    }
    return 1;
}

int Misc_SaveLog(void)
{
    char proposal[MISC_FILE_PATH_SIZE];
    misc_propose(proposal, sizeof proposal, "log", 0);
    misc_outcome('E', MISC_NOTHING, "", 0);
    if (!misc_choose_save_file(proposal, "*.log"))
        return 0;

    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    globerr = 1;
    int poll = misc_pause_poll();
    int cancelled = 0, count = 0, written = 0, empty = 0;
    char title[TEXT_SLOT_SIZE];
    snprintf(title, sizeof title, "%s", Translate_Text(TEXT_SAVE_TITLE));
    for (int pass = 0; pass < LOG_PASSES && globerr && !cancelled; pass++) {
        globerr = 0;
        std::string text;
        if (!log_count(&count)) {
            globerr = 1;
            continue;
        }
        // An empty log writes no file, and that is no failure.
        if (count == 0) {
            empty = 1;
            break;
        }
        misc_progress_open(title, savfile, count > 0 ? count : 0);
        // Every entry is read before the file is touched, so a device lost on
        // the way leaves an existing file as it was.
        if (log_read(count, text, &cancelled))
            written = Misc_WriteWholeFile(savfile, text.data(), text.size());
        misc_progress_close();
    }
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    if (!cancelled && !empty && !written) {
        globerr = 1;
        misc_fail(TEXT_LOG_FAILED_TITLE, TEXT_FAILED);
    }
    misc_outcome('E', cancelled ? MISC_CANCELLED : written ? MISC_DONE : empty ? MISC_EMPTY : MISC_FAILED,
                 savfile, count);
    misc_resume_poll(poll);
    return 1;
}
