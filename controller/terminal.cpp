// The terminal: any text the user types goes to the device as one framed
// command, and the raw reply is shown. Nothing is checked or shown as an error.
#include "base/catalogue.h"
#include "base/globals.h"
#include "controller/handlers.h"
#include "device/trans.h"

#define TERM_TEXT_SIZE 256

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
    SetCtrlVal(MainPanel, MAINPANEL_TERMREPLY, Trans_SendText(address, command, nullptr));
    // A typed command may have changed any grid item: the next poll reads
    // the whole grid, so the window shows what the device now holds.
    if (connected)
        notfirst = 0;
}
