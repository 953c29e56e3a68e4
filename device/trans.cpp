// Connection, identification, passwords, bus address and the error texts.
#include "device/trans.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "device/trans_step.h"
#include "link/serial.h"

const char CMDS[TRANS_CMD_COUNT][4] = {
    "IDN", "VER", "SNW", "SNR", "DSW", "DSR", "PWD",
    "PWS", "ADW", "RAW", "VAL", "PID", "LIB", "POT",
    "SNS", "TMP", "STA", "ERR", "BCK", "SCL", "SGN",
    "PRF", "RST", "DEF", "EPW", "EPR", "RMW", "RMR",
};

unsigned char ladr = 0;
int isinit = 0;

static TransErrorHook error_hook = nullptr;

void Trans_SetErrorHook(TransErrorHook hook)
{
    error_hook = hook;
}

// Shown for device code 1 and when nothing is pending; never translated.
static const char NO_ERROR_TEXT[] = "Kein Fehler";

// Error code -> number of its translated text; text 0 stands for NO_ERROR_TEXT.
struct ErrorText {
    int code;
    int text;
};

static const ErrorText DEVICE_ERROR_TEXTS[] = {
    {1, 0},
    {2, TEXT_ACCESS_DENIED},
    {3, TEXT_DEVICE_ERROR_3},
    {4, TEXT_DEVICE_ERROR_4},
    {5, TEXT_DEVICE_ERROR_5},
};

static const ErrorText TRANSPORT_ERROR_TEXTS[] = {
    {TRANS_ERR_MALFORMED, TEXT_TRANSMISSION_ERROR},
    {TRANS_ERR_NO_ANSWER, TEXT_NOT_ANSWERING},
    {TRANS_ERR_WRONG_DEVICE, TEXT_NOT_A_ZK40},
    {TRANS_ERR_NO_ACK, TEXT_TRANSMISSION_ERROR},
    {TRANS_ERR_UNREADABLE, TEXT_TRANSMISSION_ERROR},
    {TRANS_ERR_PORT, TEXT_PORT},
};

int Trans_Init(int portNumber, unsigned char address)
{
    if (serial_init(portNumber)) {
        isinit = 1;
        ladr = address;
    } else {
        isinit = 0;
    }
    return isinit;
}

void Trans_Close(void)
{
    if (connected && portopen) {
        // Logout: level 1 with an all-zero password. The reply is read whatever
        // the acknowledgement, so the device's answer does not linger on the line.
        trans_post("%s0100000000", CMDS[CMD_PWD]);
        trans_reply();
    }
    serial_close();
}

static int error_text_number(const ErrorText *table, size_t count, int code)
{
    for (size_t i = 0; i < count; i++)
        if (table[i].code == code)
            return table[i].text;
    return TEXT_OTHER_ERROR;
}

// Why the port did not open, by the RS-232 status of the open.
static const ErrorText OPEN_FAILURE_TEXTS[] = {
    {SERIAL_OPEN_NO_DEVICE, TEXT_PORT_MISSING},
    {SERIAL_OPEN_NO_PERMISSION, TEXT_PORT_PERMISSION},
    {SERIAL_OPEN_BUSY, TEXT_PORT_BUSY},
};

// After a failed open: a line that names the port, its device and the cause
// ("ttyUSB0 (/dev/ttyUSB0): ..."), so the user knows what to do about it.
static void append_open_failure(char *text, size_t size)
{
    int number = 0;
    int status = serial_open_failure(&number);
    if (status == 0 || number < 1)
        return;
    char named[SERIAL_PORT_LABEL_SIZE] = "";
    serial_port_label(number, named, sizeof named);
    int cause = TEXT_PORT_NOT_SERIAL;
    for (const ErrorText &e : OPEN_FAILURE_TEXTS)
        if (e.code == status)
            cause = e.text;
    size_t used = strlen(text);
    snprintf(text + used, size - used, "\n%s: %s", named, Translate_Text(cause));
}

char *TransGetErrorText(void)
{
    int text = 0;
    if (deverr != 0)
        text = error_text_number(DEVICE_ERROR_TEXTS, std::size(DEVICE_ERROR_TEXTS), deverr);
    else if (sererr != 0)
        text = error_text_number(TRANSPORT_ERROR_TEXTS, std::size(TRANSPORT_ERROR_TEXTS), sererr);
    // Translated texts are copied as they stand: a '%' in them means nothing.
    snprintf(recbuf, sizeof recbuf, "%s", text ? Translate_Text(text) : NO_ERROR_TEXT);
    if (deverr == 0 && sererr == TRANS_ERR_PORT)
        append_open_failure(recbuf, sizeof recbuf);
    return recbuf;
}

void Trans_ShowErrorText(void)
{
    // A port that failed under the link is reported once, by whoever ends the
    // connection for it; what failed along with it is not reported on its own.
    if (serial_lost()) {
        sererr = 0;
        deverr = 0;
        return;
    }
    if ((deverr != 0 || sererr != 0) && error_hook) {
        // Translate_Text answers in one buffer: copy each text before the next.
        char title[TEXT_SLOT_SIZE];
        char message[TRANS_RECBUF_SIZE];
        snprintf(title, sizeof title, "%s", Translate_Text(TEXT_ERROR_TITLE));
        snprintf(message, sizeof message, "%s", TransGetErrorText());
        error_hook(title, message);
    }
    sererr = 0;
    deverr = 0;
}

char *Trans_GetID(void)
{
    trans_send("%s", CMDS[CMD_IDN]);
    return recbuf;
}

char *Trans_GetVersion(void)
{
    trans_send("%s", CMDS[CMD_VER]);
    return recbuf;
}

int Trans_SetPWD(int level, unsigned int password)
{
    if (!trans_command("%s%02X%08X", CMDS[CMD_PWD], (unsigned)level, password))
        return 0;
    return strstr(recbuf, "ERR") == nullptr && strstr(recbuf, "----") == nullptr;
}

int Trans_ChangePWD(int level, unsigned int password)
{
    return trans_command("%s%02X%08X", CMDS[CMD_PWS], (unsigned)level, password);
}

int Trans_ChangeAdr(unsigned char selector, unsigned char address)
{
    if (!trans_send("%s%02X%02X", CMDS[CMD_ADW], selector, address))
        return 0;
    // The device took the frame: from now on it listens at the new address,
    // whatever its reply says.
    ladr = address;
    return trans_ok();
}
