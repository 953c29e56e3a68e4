// Text typed by a user on its way to the device: the terminal's command, the
// serial number and the description.
#include "device/trans.h"

#include "base/globals.h"

#include <chrono>
#include <cstring>

#include "link/serial.h"

#define TERM_LOOKS 1000        // looks at the input queue before giving up
#define TERM_LOOK_PAUSE 0.001  // seconds between two looks
#define TERM_WAIT_MAX 1.0      // seconds: what the looks add up to on an idle machine

void Text_KeepPrintable(char *text)
{
    char *out = text;
    for (const char *in = text; *in; in++) {
        unsigned char c = (unsigned char)*in;
        if (c >= 0x20 && c != 0x7F)
            *out++ = *in;
    }
    *out = '\0';
}

char *Trans_SendText(unsigned char address, const char *text, int *acknowledged)
{
    char ack = serial_cmdout(address, text);
    if (acknowledged)
        *acknowledged = ack == SERIAL_ACK;
    // Waits until the reply begins to arrive: about one second at most, also
    // on a busy machine, where each pause takes longer than asked; not at all
    // when the port failed under the link or is not open.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(TERM_WAIT_MAX);
    for (int looks = 1; port >= 0 && !serial_reply_pending() && looks < TERM_LOOKS &&
                        std::chrono::steady_clock::now() < until;
         looks++)
        serial_wait(TERM_LOOK_PAUSE);
    return serial_getcmd();
}

// Commands that read: how many numbers a read takes after the name and a
// blank (-1: any), and how many hexadecimal digits a read packs straight
// after the name ("SGN05", "EPR0010"; -1: any). More makes it a write.
struct QueryForm {
    const char *name;
    int selectors;
    int packed;
};
static const QueryForm QUERIES[] = {
    {"IDN", 0, 0}, {"VER", 0, 0}, {"SNR", 0, 0}, {"DSR", 0, 0}, {"STA", 0, 0},  {"ERR", 0, 0},  {"PRF", 0, 0},
    {"RAW", 0, 0}, {"BCK", 0, 0}, {"SCL", 0, 0}, {"VAL", 1, 0}, {"LIB", 1, 0},  {"POT", 1, 0},  {"SNS", 1, 0},
    {"SGN", 1, 2}, {"LOG", 1, 0}, {"TMP", 2, 0}, {"PID", 2, 0}, {"EPR", 1, 4}, {"RMR", 1, 4},
};

// How many blank-separated words follow; -1 when one is no plain number.
static int count_numbers(const char *p)
{
    int n = 0;
    while (*p) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        const char *start = p;
        while (*p && *p != ' ')
            p++;
        for (const char *q = start; q < p; q++)
            if (!strchr("0123456789+-.eExXabcdefABCDEF", *q))
                return -1;
        n++;
    }
    return n;
}

static int hex_digits(const char *p)
{
    int n = 0;
    for (; *p; p++, n++)
        if (!strchr("0123456789abcdefABCDEF", *p))
            return -1;
    return n;
}

int Trans_IsQuery(const char *command)
{
    while (*command == ' ')
        command++;
    if (strncmp(command, "PWD", 3) == 0 || strncmp(command, "PWS", 3) == 0)
        return 1;   // access: log in or out, a password; no value of the set
    for (const QueryForm &q : QUERIES) {
        if (strncmp(command, q.name, 3) != 0)
            continue;
        const char *args = command + 3;
        if (*args != '\0' && *args != ' ') {
            // "SGN05" reads, "SGN05FF" and "LOGD" write.
            const int digits = hex_digits(args);
            return digits > 0 && digits <= q.packed;
        }
        const int n = count_numbers(args);
        return n >= 0 && n <= q.selectors;
    }
    return 0;
}
