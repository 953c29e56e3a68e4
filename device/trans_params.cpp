// Parameter commands: serial number and description, operating counter, bias and
// maximum current (through the two potentiometers), sensors, temperature limits,
// display settings, SGN values and single EEPROM and RAM bytes.
#include <cstdio>

#include "device/trans.h"
#include "device/trans_step.h"
#include "link/serial.h"

char serial[TRANS_SERIAL_SIZE];
double ibias = 0.0;
double ismax = 0.0;
const double ihmax = 50.0;

static TransShownMaxHook shown_max_hook = nullptr;

void Trans_SetShownMaxHook(TransShownMaxHook hook)
{
    shown_max_hook = hook;
}

#define POT_MARGIN 0
#define POT_MAXIMUM 1

// ---- serial number and description ------------------------------------------------

// Both texts share `serial`; a failed read leaves the previous text.
static char *get_text(int cmd)
{
    if (trans_command("%s", CMDS[cmd]))
        snprintf(serial, sizeof serial, "%.*s", (int)sizeof serial - 1, recbuf);
    return serial;
}

// The device may take a while to store the text: its reply gets 2.0 s. A text
// longer than a command frame can carry is cut to fit.
static int set_text_slow(int cmd, const char *text)
{
    if (!trans_post("%s%s", CMDS[cmd], text ? text : ""))
        return 0;
    serial_tmo(2.0);
    trans_reply();
    serial_tmo(0.25);
    return trans_ok();
}

char *Trans_GetSerial(void) { return get_text(CMD_SNR); }
char *Trans_GetDesc(void) { return get_text(CMD_DSR); }
int Trans_SetSerial(const char *text) { return set_text_slow(CMD_SNW, text); }
int Trans_SetDesc(const char *text) { return set_text_slow(CMD_DSW, text); }

// ---- numbers read from a reply ----------------------------------------------------

// Each getter runs its query; only an error-free reply is scanned.
static int int_value(int replied_ok)
{
    int value = 0;
    if (replied_ok)
        trans_scan_int(&value);
    return value;
}

// A byte-sized setting that the device reports outside 0..255 is not read as
// its low eight bits: a wrapped value would show a setting the device does not hold.
static unsigned char byte_value(long value)
{
    if (value < 0 || value > 255) {
        sererr = TRANS_ERR_UNREADABLE;
        return 0;
    }
    return (unsigned char)value;
}

static unsigned char low_byte(int replied_ok)
{
    return byte_value(int_value(replied_ok));
}

static unsigned char low_byte_hex(int replied_ok, const char *format)
{
    unsigned value = 0;
    if (replied_ok)
        trans_scan_hex(format, &value);
    return byte_value((long)value);
}

static double double_value(int replied_ok)
{
    double value = 0.0;
    if (replied_ok)
        trans_scan_double(&value);
    return value;
}

int Trans_GetPerf(void)
{
    return int_value(trans_command("%s", CMDS[CMD_PRF]));
}

int Trans_GetSens(char channel)
{
    return int_value(trans_command("%s %d", CMDS[CMD_SNS], channel));
}

unsigned char Trans_GetPoti(char poti)
{
    return low_byte(trans_command("%s %d", CMDS[CMD_POT], poti));
}

unsigned char Trans_GetLCD(void)
{
    return low_byte(trans_command("%s", CMDS[CMD_BCK]));
}

unsigned char Trans_GetSCL(void)
{
    return low_byte(trans_command("%s", CMDS[CMD_SCL]));
}

unsigned char Trans_GetSGN(int index)
{
    return low_byte_hex(trans_command("%s%02X", CMDS[CMD_SGN], (unsigned)index), "%x");
}

unsigned char Trans_GetEEP(int address)
{
    return low_byte_hex(trans_command("%s%04X", CMDS[CMD_EPR], (unsigned)address), "%2x");
}

unsigned char Trans_GetRAM(int address)
{
    return low_byte_hex(trans_command("%s%04X", CMDS[CMD_RMR], (unsigned)address), "%2x");
}

double Trans_GetGTemp(int channel, int limit)
{
    return double_value(trans_command("%s %d %d", CMDS[CMD_TMP], channel, limit));
}

double Trans_GetIBias(char which)
{
    double value = 0.0;
    if (trans_command("%s %d", CMDS[CMD_LIB], which) && trans_scan_double(&value))
        ibias = value;
    return value;
}

// ---- plain settings ------------------------------------------------------------------

int Trans_SetSens(char channel, unsigned char type)
{
    return trans_command("%s %d %d", CMDS[CMD_SNS], channel, type);
}

int Trans_SetGTemp(int channel, int limit, double value)
{
    return trans_command("%s %d %d %.6lf", CMDS[CMD_TMP], channel, limit, value);
}

int Trans_SetLCD(unsigned char setting)
{
    return trans_command("%s %d", CMDS[CMD_BCK], setting);
}

int Trans_SetSCL(unsigned char setting)
{
    return trans_command("%s %d", CMDS[CMD_SCL], setting);
}

int Trans_SetSGN(int index, unsigned char value)
{
    return trans_command("%s%02X%02X", CMDS[CMD_SGN], (unsigned)index, value);
}

int Trans_SetEEP(int address, unsigned char value)
{
    return trans_command("%s%04X%02X", CMDS[CMD_EPW], (unsigned)address, value);
}

int Trans_SetRAM(int address, unsigned char value)
{
    return trans_command("%s%04X%02X", CMDS[CMD_RMW], (unsigned)address, value);
}

int Trans_SetPoti(char poti, unsigned char setting)
{
    return trans_command("%s %d %d", CMDS[CMD_POT], poti, setting);
}

// ---- bias and maximum current ------------------------------------------------------
//
// Potentiometer 1 holds the maximum current, potentiometer 0 the margin between
// maximum and bias, both in steps of ihmax / 255. Whenever the margin shrinks it
// is written before the other change, and when it grows only after it, so the
// device never sees a bias above its maximum on the way.

static unsigned char margin_setting(double maximum, double bias)
{
    return trans_pot_setting((maximum - bias) / ihmax * 255.0);
}

int Trans_SetIBias(char which, double value)
{
    double imax;
    if (shown_max_hook && shown_max_hook(&imax))
        ismax = imax;
    // A laser current below 0 or above the maximum is never sent.
    if (!(value >= 0.0) || value > ismax)
        return 0;
    unsigned char margin = margin_setting(ismax, value);
    if (value > ibias)
        Trans_SetPoti(POT_MARGIN, margin);
    if (!trans_send("%s %d %.1lf", CMDS[CMD_LIB], which, value))
        return 0;
    if (trans_ok()) {
        if (value < ibias)
            Trans_SetPoti(POT_MARGIN, margin);
        ibias = value;
    }
    return trans_ok();
}

unsigned char Trans_IMaxSetting(double value)
{
    return trans_pot_setting(value * 255.0 / ihmax);
}

double Trans_GetIMax(void)
{
    return Trans_GetPoti(POT_MAXIMUM) / 255.0 * ihmax + 0.05;
}

int Trans_SetIMax(double value)
{
    if (value > ihmax)
        return 0;
    unsigned char margin = margin_setting(value, ibias);
    if (value < ismax)
        Trans_SetPoti(POT_MARGIN, margin);
    int result = Trans_SetPoti(POT_MAXIMUM, Trans_IMaxSetting(value));
    if (!result)
        return 0;
    if (value > ismax)
        Trans_SetPoti(POT_MARGIN, margin);
    ismax = value;
    return result;
}
