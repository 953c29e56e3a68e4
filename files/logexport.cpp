// Export of the device's event log, device half: a heading line, then one line
// per entry with its ";" turned into blanks, every line ending in CR LF.
#include "files/misc_device.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/trans.h"
#include "link/serial.h"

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
// stopped answering (globerr) or the caller cancelled (*cancelled).
static int log_read(int count, std::string &text, const MiscHooks *hooks, int *cancelled)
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
        if (hooks && hooks->step && hooks->step(k) == 1) {
            *cancelled = 1;
            return 0;
        }
    }
    return 1;
}

int Misc_SaveLogTo(const char *path, const MiscHooks *hooks, int *entries)
{
    int cancelled = 0, count = 0, written = 0, empty = 0;
    globerr = 1;
    for (int pass = 0; pass < LOG_PASSES && globerr && !cancelled && !serial_lost(); pass++) {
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
        if (hooks && hooks->begin)
            hooks->begin(count > 0 ? count : 0);
        // Every entry is read before the file is touched, so a device lost on
        // the way leaves an existing file as it was.
        if (log_read(count, text, hooks, &cancelled))
            written = Misc_WriteWholeFile(path, text.data(), text.size());
        if (hooks && hooks->end)
            hooks->end();
    }
    if (entries)
        *entries = count;
    if (cancelled)
        return MISC_CANCELLED;
    if (empty)
        return MISC_EMPTY;
    if (written)
        return MISC_DONE;
    int result = globerr ? MISC_DEVICE_FAILED : MISC_FILE_FAILED;
    globerr = 1;
    return result;
}
