// The terminal: any text the user types goes to the device as one framed
// command, and the raw reply is shown, with what the tool knows of an error
// code it carries. Nothing is shown as an error box. The command line keeps
// the commands sent (Up and Down in it bring them back).
#include <cstdio>
#include <cstring>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "controller/handlers.h"
#include "device/trans.h"
#include "link/serial.h"
#include "ui/ui_services.h"

#define TERM_TEXT_SIZE 256
// Short names of the device's error codes 2 to 5, texts 172 to 175.
#define DEVICE_ERROR_NAMED_FIRST 2
#define DEVICE_ERROR_NAMED_LAST 5

// The device's queries: a command of this name with this many blank-separated
// arguments only asks and changes nothing. Everything else may change a value.
static const struct {
    const char *name;
    int arguments;
} QUERIES[] = {
    {"IDN", 0}, {"VER", 0}, {"SNR", 0}, {"DSR", 0}, {"STA", 0}, {"ERR", 0}, {"PRF", 0},
    {"BCK", 0}, {"SCL", 0}, {"LOG", 0}, {"LOG", 1}, {"VAL", 1}, {"LIB", 1}, {"POT", 1},
    {"SNS", 1}, {"PID", 2}, {"TMP", 2},
};
// Queries whose argument follows the name without a blank: SGN and its
// index, EEPROM and RAM reads and their address.
static const struct {
    const char *name;
    size_t length;
} PACKED_QUERIES[] = {{"SGN", 5}, {"EPR", 7}, {"RMR", 7}};

static int is_query(const char *command)
{
    for (const auto &q : PACKED_QUERIES)
        if (strncmp(command, q.name, 3) == 0 && strlen(command) == q.length)
            return 1;
    char name[TERM_TEXT_SIZE] = "";
    int arguments = -1;
    char word[TERM_TEXT_SIZE];
    for (const char *p = command; sscanf(p, "%255s", word) == 1;) {
        if (arguments < 0)
            snprintf(name, sizeof name, "%s", word);
        arguments++;
        p = strstr(p, word) + strlen(word);
    }
    for (const auto &q : QUERIES)
        if (strcmp(name, q.name) == 0 && arguments == q.arguments)
            return 1;
    return 0;
}

// The reply as shown: "ERR: 3" becomes "ERR: 3 (unknown command)".
static void show_reply(const char *reply, int code)
{
    char shown[TRANS_RECBUF_SIZE + TERM_TEXT_SIZE];
    if (code >= DEVICE_ERROR_NAMED_FIRST && code <= DEVICE_ERROR_NAMED_LAST)
        snprintf(shown, sizeof shown, "%s (%s)", reply,
                 Translate_Text(TEXT_DEVICE_ERROR_NAMES + code - DEVICE_ERROR_NAMED_FIRST));
    else
        snprintf(shown, sizeof shown, "%s", reply);
    SetCtrlVal(MainPanel, MAINPANEL_TERMREPLY, shown);
}

void Term_Send(void)
{
    SetCtrlVal(MainPanel, MAINPANEL_TERMREPLY, "");
    char command[TERM_TEXT_SIZE];
    GetCtrlVal(MainPanel, MAINPANEL_TERMCMD, command, sizeof command);
    Text_KeepPrintable(command);
    if (!command[0])
        return;
    AppendCtrlHistory(MainPanel, MAINPANEL_TERMCMD, command);
    // While connected the device is at the connection's address: adr may hold
    // the one the settings file remembered.
    unsigned char address = connected ? ladr : (unsigned char)(adr & 0xFF);
    int acknowledged = 0;
    char reply[TRANS_RECBUF_SIZE];
    snprintf(reply, sizeof reply, "%s", Trans_SendText(address, command, &acknowledged));
    show_reply(reply, deverr);
    // A command the device took may have changed any value the window shows:
    // everything is read again, the grid with the next poll. A query, or a
    // command the device refused, changed nothing. The terminal's own outcome
    // stays in the error registers, as it would without the read.
    if (connected && acknowledged && deverr == 0 && !is_query(command)) {
        const int commandSererr = sererr, commandDeverr = deverr;
        Connect_ReadParameters();
        sererr = commandSererr;
        deverr = commandDeverr;
    }
}
