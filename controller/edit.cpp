// Parameter editing: every committed value goes to the device at once. A write
// the device does not take is never left looking taken: the control shows the
// device's value again (read back at once; the grid at the next poll's full read).
// A read-back that brings no number leaves the field marked unknown rather
// than showing a number the device did not give.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "access/pwd.h"
#include "base/catalogue.h"
#include "base/globals.h"
#include "controller/controller.h"
#include "controller/handlers.h"
#include "device/trans.h"
#include "link/serial.h"

#define RESOURCE_TEXT_SIZE 256
#define TEXT_ADDRESS_WRITTEN 55
#define TEXT_ADDRESS_NOT_WRITTEN 56
#define TEXT_UNSTORABLE_TYPED 355

// Both error registers clear: the latest transaction went through.
static int device_ok(void)
{
    return sererr == 0 && deverr == 0;
}

// ---- the grid -----------------------------------------------------------------------

// "PID %d %d %.6lf" with a decimal point whatever the C library's locale says.
static void grid_command(char *out, size_t size, int channel, int item, double value)
{
    int n = snprintf(out, size, "PID %d %d ", channel, item);
    if (n < 0 || size_t(n) >= size)
        return;
    std::to_chars_result r = std::to_chars(out + n, out + size - 1, value, std::chars_format::fixed, 6);
    *(r.ec == std::errc() ? r.ptr : out + n) = '\0';
}

void Edit_GridCommit(int control, int channel, int item)
{
    double v = 0.0;
    GetCtrlVal(MainPanel, control, &v);
    char command[96];
    grid_command(command, sizeof command, channel, item, v);
    // The reply is read whatever the acknowledgement said, and not examined.
    int taken = serial_cmdout(ladr, command) == SERIAL_ACK;
    serial_getcmd();
    taken = taken && device_ok();
    if (taken)
        DVAL[channel][item] = v;   // what the device holds now, for the recording
    else
        notfirst = 0;   // the next poll reads and shows every item again
    SetActiveCtrl(MainPanel, MAINPANEL_CONNECT);
    FocusOn = -1;
}

// Shows a value read back from the device as it is, or marks the field
// unknown when the read gave none.
static void show_read_back(int control, int read, double value)
{
    if (read)
        SetCtrlVal(MainPanel, control, value);
    else
        SetCtrlAttribute(MainPanel, control, ATTR_VALUE_UNKNOWN, 1);
}

// ---- temperature limits ----------------------------------------------------------------

// Moves one bound of a channel's item 0. When the range moved, item 0 is read
// back: the device keeps its setpoint, which the field then shows as it is
// (marked when the new range leaves it outside).
static void set_item0_range(int channel, int attribute, double v)
{
    const int control = PIDS[channel][0];
    double before = 0.0;
    GetCtrlAttribute(MainPanel, control, attribute, &before);
    SetCtrlAttribute(MainPanel, control, attribute, v);
    if (before == v || !connected)
        return;
    double held = 0.0;
    const int read = Poll_ReadGridItem(channel, 0, &held);
    DVAL[channel][0] = read ? held : NAN;   // unknown: an empty field in the recording
    show_read_back(control, read, held);
}

void Edit_Limit(int control)
{
    int at = 0;
    while (at < 6 && TMPS[at] != control)
        at++;
    if (at == 6)
        return;
    const int channel = at / 2, limit = at % 2;
    double v = 0.0;
    GetCtrlVal(MainPanel, control, &v);
    if (!Trans_SetGTemp(channel, limit, v)) {
        double held = Trans_GetGTemp(channel, limit);
        if (device_ok())
            v = held;
        show_read_back(control, device_ok(), held);
    }
    // Item 0 of the channel stays within the limit the device holds; channel
    // 1's limits also bound channel 2's item 0 until its own are committed.
    const int attribute = limit == 0 ? ATTR_MIN_VALUE : ATTR_MAX_VALUE;
    set_item0_range(channel, attribute, v);
    if (channel == 1)
        set_item0_range(2, attribute, v);
}

// ---- currents --------------------------------------------------------------------------

// Shows the bias values the device holds; the working value is read last, so
// the margin potentiometer is reckoned from it, as after a connect.
static void show_device_bias(int stored_too)
{
    if (stored_too) {
        double stored = Trans_GetIBias(1);
        show_read_back(MAINPANEL_IBIASSET, device_ok(), stored);
    }
    double working = Trans_GetIBias(0);
    show_read_back(MAINPANEL_IBIAS, device_ok(), working);
}

void Edit_StoredBias(void)
{
    double v = 0.0;
    GetCtrlVal(MainPanel, MAINPANEL_IBIASSET, &v);
    SetCtrlVal(MainPanel, MAINPANEL_IBIAS, v);
    if (!Trans_SetIBias(1, v))
        show_device_bias(1);
}

void Edit_ShowWorkingBias(void)
{
    show_device_bias(0);
}

void Edit_MaxCurrent(void)
{
    double v = 0.0, before = 0.0;
    GetCtrlVal(MainPanel, MAINPANEL_IMAX, &v);
    GetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_MAX_VALUE, &before);
    int written = Trans_SetIMax(v);
    double w = Trans_GetIMax();
    const int read = device_ok();
    // A failed read-back would give 0.05 and so refuse every later bias
    // write. The field is marked unknown; the bound of the biases stays where
    // the device surely is not exceeded.
    if (!read)
        w = written ? std::min(v, before) : before;
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, w);
    if (!read)
        SetCtrlAttribute(MainPanel, MAINPANEL_IMAX, ATTR_VALUE_UNKNOWN, 1);
    ismax = w;
    SetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_MAX_VALUE, w);
    SetCtrlAttribute(MainPanel, MAINPANEL_IBIASSET, ATTR_MAX_VALUE, w);
}

// ---- display settings and sensors -------------------------------------------------------

void Edit_Display(int control)
{
    const int isLcd = control == MAINPANEL_LCD;
    int v = 0;
    GetCtrlVal(MainPanel, control, &v);
    unsigned char setting = (unsigned char)(v & 0xFF);
    if (isLcd ? Trans_SetLCD(setting) : Trans_SetSCL(setting))
        return;
    unsigned char held = isLcd ? Trans_GetLCD() : Trans_GetSCL();
    // The ring has the items 0 and 1; the poll dims it for anything else.
    if (device_ok())
        SetCtrlVal(MainPanel, control, held <= 1 ? int(held) : 0);
}

void Edit_Sensor(int control)
{
    int channel = 0;
    while (channel < 3 && SNSS[channel] != control)
        channel++;
    if (channel == 3)
        return;
    int v = 0;
    GetCtrlVal(MainPanel, control, &v);
    if (Trans_SetSens((char)channel, (unsigned char)(v & 0xFF)))
        return;
    int held = Trans_GetSens((char)channel);
    if (device_ok())
        SetCtrlVal(MainPanel, control, held);
}

// ---- identity ---------------------------------------------------------------------------

void Edit_Address(void)
{
    if (!connected)
        return;
    int n = 0;
    GetCtrlVal(MainPanel, MAINPANEL_NEWADDRESS, &n);
    char number[16];
    snprintf(number, sizeof number, "%d", n);
    if (Trans_ChangeAdr(1, (unsigned char)(n & 0xFF))) {
        adr = n;
        SetCtrlVal(MainPanel, MAINPANEL_ADDRESS, n);
        Status_OutcomeWith(TEXT_ADDRESS_WRITTEN, number);
    } else {
        Status_OutcomeWith(TEXT_ADDRESS_NOT_WRITTEN, "");
    }
    Trans_ShowErrorText();
}

// A typed text with a character that the device's 8-bit text cannot hold is
// not written, and the status line names the character; the field keeps what
// was typed, to be corrected. 1 when it fits.
static int storable_text(int control)
{
    char unstorable[RESOURCE_TEXT_SIZE] = "";
    GetCtrlAttribute(MainPanel, control, ATTR_UNSTORABLE_TEXT, unstorable, sizeof unstorable);
    if (unstorable[0] == '\0')
        return 1;
    Status_OutcomeWith(TEXT_UNSTORABLE_TYPED, unstorable);
    return 0;
}

void Edit_Serial(void)
{
    HandlePWD(2);
    if (Check_User(2))
        return;
    if (!storable_text(MAINPANEL_NEWSERIAL))
        return;
    char text[RESOURCE_TEXT_SIZE];
    GetCtrlVal(MainPanel, MAINPANEL_NEWSERIAL, text, sizeof text);
    Text_KeepPrintable(text);
    if (Trans_SetSerial(text))
        SetCtrlVal(MainPanel, MAINPANEL_SERIAL, text);
    Trans_ShowErrorText();
}

void Edit_Desc(void)
{
    if (!storable_text(MAINPANEL_DESC))
        return;
    char text[RESOURCE_TEXT_SIZE];
    GetCtrlVal(MainPanel, MAINPANEL_DESC, text, sizeof text);
    Text_KeepPrintable(text);
    if (Trans_SetDesc(text))
        SetCtrlVal(MainPanel, MAINPANEL_DESC, text);
    Trans_ShowErrorText();
}
