// Text typed by a user on its way to the device: the terminal's command, the
// serial number and the description.
#include "device/trans.h"

#include "base/globals.h"

#include <chrono>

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
