// The terminal: any text the user types goes to the device as one framed
// command, and the raw reply is shown. Nothing is checked or shown as an error.
#include "app/catalogue.h"
#include "app/globals.h"
#include "controller/handlers.h"
#include "device/trans.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"

#define TERM_TEXT_SIZE 256
#define TERM_LOOKS 1000        // looks at the input queue before giving up
#define TERM_LOOK_PAUSE 0.001  // seconds between two looks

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

// Waits until the reply begins to arrive: about one second at most.
static void wait_for_reply(void)
{
    for (int looks = 1; GetInQLen(port) <= 0 && looks < TERM_LOOKS; looks++)
        Delay(TERM_LOOK_PAUSE);
}

void Term_Send(void)
{
    SetCtrlVal(MainPanel, MAINPANEL_TERMREPLY, "");
    char command[TERM_TEXT_SIZE];
    GetCtrlVal(MainPanel, MAINPANEL_TERMCMD, command, sizeof command);
    Text_KeepPrintable(command);
    if (!command[0])
        return;
    // While connected the device is at the connection's address: adr may hold
    // the one the settings file remembered.
    unsigned char address = connected ? ladr : (unsigned char)(adr & 0xFF);
    serial_cmdout(address, command);
    wait_for_reply();
    SetCtrlVal(MainPanel, MAINPANEL_TERMREPLY, serial_getcmd());
    // A typed command may have changed any grid item: the next poll reads
    // the whole grid, so the window shows what the device now holds.
    if (connected)
        notfirst = 0;
}
