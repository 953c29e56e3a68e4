// Parameter editing: every committed value goes to the device at once through
// the one write path (device/trans_write.h), and the field then shows what the
// device holds: "?" when that is not known, and a note on the status line when
// the device did not take what was entered. The ranges that follow the
// device's limits are set in one place (Edit_SetRanges).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "access/pwd.h"
#include "base/catalogue.h"
#include "base/globals.h"
#include "controller/controller.h"
#include "controller/handlers.h"
#include "device/trans.h"
#include "device/trans_write.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "ui/ui_services.h"
#include "link/serial.h"

#define RESOURCE_TEXT_SIZE 256

#define VALUE_TEXT_SIZE 128

// Both error registers clear: the latest transaction went through.
static int device_ok(void)
{
    return sererr == 0 && deverr == 0;
}

// ---- what the device holds after a write ----------------------------------------------

// "Nicht übernommen: TEC2 Tmax 45.0 °C – Gerät hat 50.0 °C"
static void note_not_taken(const char *name, const char *written, const char *held)
{
    char holds[TEXT_SIZE], detail[3 * VALUE_TEXT_SIZE + TEXT_SIZE];
    snprintf(holds, sizeof holds, "%s", Translate_Text(TEXT_DEVICE_HOLDS));
    snprintf(detail, sizeof detail, "%s %s \u2013 %s %s", name, written, holds, held);
    Status_OutcomeWith(TEXT_NOT_TAKEN_BY_DEVICE, detail);
}

// A numeric field after its write: the value the device holds, "?" when that
// is not known, and a note when the device did not take what the field showed.
static void show_number(int control, const char *name, const TransWrite &w)
{
    char written[VALUE_TEXT_SIZE] = "", held[VALUE_TEXT_SIZE] = "";
    GetCtrlAttribute(MainPanel, control, ATTR_VALUE_TEXT, written, sizeof written);
    if (w.heldKnown)
        SetCtrlVal(MainPanel, control, w.held);
    else
        SetCtrlAttribute(MainPanel, control, ATTR_VALUE_UNKNOWN, 1);
    if (w.outcome == TRANS_WRITE_TAKEN)
        return;
    GetCtrlAttribute(MainPanel, control, ATTR_VALUE_TEXT, held, sizeof held);
    note_not_taken(name, written, held);
}

// The item a ring shows, by its label ("PT100"); a value without an item by its number.
static void ring_text(int control, char *out, size_t size)
{
    int index = -1, value = 0;
    GetCtrlVal(MainPanel, control, &value);
    snprintf(out, size, "%d", value);
    if (GetCtrlIndex(MainPanel, control, &index) >= 0 && index >= 0)
        GetLabelFromIndex(MainPanel, control, index, out, (int)size);
}

static void show_ring(int control, const char *name, const TransWrite &w)
{
    char written[VALUE_TEXT_SIZE] = "", held[VALUE_TEXT_SIZE] = "?";
    ring_text(control, written, sizeof written);
    if (w.heldKnown) {
        // The display rings have the items 0 and 1; the poll dims them for anything else.
        const int display = control == MAINPANEL_LCD || control == MAINPANEL_SCL;
        SetCtrlVal(MainPanel, control, display && w.held > 1 ? 0 : (int)w.held);
        ring_text(control, held, sizeof held);
    }
    if (w.outcome != TRANS_WRITE_TAKEN)
        note_not_taken(name, written, held);
}

static void label_of(int control, char *out, size_t size)
{
    out[0] = '\0';
    GetCtrlAttribute(MainPanel, control, ATTR_LABEL_TEXT, out, (int)size);
}

// ---- ranges from the device's limits ------------------------------------------------------

void Edit_SetRanges(void)
{
    if (MainPanel <= 0)
        return;
    // Each channel's set point lies within that channel's own limits.
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 2; k++) {
            int unknown = 0;
            GetCtrlAttribute(MainPanel, TMPS[2 * c + k], ATTR_VALUE_UNKNOWN, &unknown);
            if (unknown)
                continue;   // the range stays where it was
            double t = 0.0;
            GetCtrlVal(MainPanel, TMPS[2 * c + k], &t);
            SetCtrlAttribute(MainPanel, PIDS[c][0], k == 0 ? ATTR_MIN_VALUE : ATTR_MAX_VALUE, t);
        }
    // Both laser currents stay within the maximum. A maximum that could not be
    // read holds the least the device surely allows under its "?".
    double imax = 0.0;
    GetCtrlVal(MainPanel, MAINPANEL_IMAX, &imax);
    SetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_MAX_VALUE, imax);
    SetCtrlAttribute(MainPanel, MAINPANEL_IBIASSET, ATTR_MAX_VALUE, imax);
}

// ---- the grid -----------------------------------------------------------------------

void Edit_GridCommit(int control, int channel, int item)
{
    double v = 0.0;
    GetCtrlVal(MainPanel, control, &v);
    TransWrite w;
    Trans_WritePID(channel, item, v, &w);
    char name[32];
    snprintf(name, sizeof name, "TEC%d %s", channel + 1, item >= 0 && item < 8 ? PIDVAL[item] : "?");
    show_number(control, name, w);
    DVAL[channel][item] = w.heldKnown ? w.held : NAN;   // the recording takes the device's value
    if (!w.heldKnown)
        notfirst = 0;   // the next poll reads every item again
    // Entered with Enter, the focus leaves the item for nothing that acts on a
    // key: a further edit of it is a new got-focus, and Tab goes on through
    // the grid from it. Entered by leaving it (Tab, a click), the focus goes
    // where the user sent it.
    if (GetActiveCtrl(MainPanel) == control)
        ParkFocus(MainPanel, control);
    FocusOn = -1;
}

// ---- temperature limits ----------------------------------------------------------------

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
    TransWrite w;
    Trans_WriteLimit(channel, limit, v, &w);
    char name[32];
    snprintf(name, sizeof name, "TEC%d %s", channel + 1, limit == 0 ? "Tmin" : "Tmax");
    show_number(control, name, w);
    const int item0 = PIDS[channel][0], attribute = limit == 0 ? ATTR_MIN_VALUE : ATTR_MAX_VALUE;
    double before = 0.0, after = 0.0;
    GetCtrlAttribute(MainPanel, item0, attribute, &before);
    Edit_SetRanges();
    GetCtrlAttribute(MainPanel, item0, attribute, &after);
    // The device keeps its set point when its range moves, or moves it into
    // the range: item 0 is read back and shown as it is (marked when outside).
    if (before == after || !connected || !w.heldKnown)
        return;
    double held = 0.0;
    const int read = Trans_GetPID(channel, 0, &held);
    DVAL[channel][0] = read ? held : NAN;   // unknown: an empty field in the recording
    if (read)
        SetCtrlVal(MainPanel, item0, held);
    else
        SetCtrlAttribute(MainPanel, item0, ATTR_VALUE_UNKNOWN, 1);
}

// ---- currents --------------------------------------------------------------------------

static void write_bias(int which, double v)
{
    const int control = which ? MAINPANEL_IBIASSET : MAINPANEL_IBIAS;
    TransWrite w;
    Trans_WriteBias(which, v, &w);
    char name[VALUE_TEXT_SIZE];
    label_of(control, name, sizeof name);
    show_number(control, name, w);
}

void Edit_WorkingBias(double v)
{
    write_bias(0, v);
}

// The stored bias is the value the device starts with; the working field
// keeps showing the current that flows, as the device reports it.
void Edit_StoredBias(void)
{
    double v = 0.0;
    GetCtrlVal(MainPanel, MAINPANEL_IBIASSET, &v);
    write_bias(1, v);
    if (serial_silent())
        return;   // no answer: the working field keeps the last value the device gave
    const double working = Trans_GetIBias(0);
    if (device_ok())
        SetCtrlVal(MainPanel, MAINPANEL_IBIAS, working);
    else
        SetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_VALUE_UNKNOWN, 1);
}

void Edit_MaxCurrent(void)
{
    double v = 0.0, before = 0.0;
    GetCtrlVal(MainPanel, MAINPANEL_IMAX, &v);
    GetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_MAX_VALUE, &before);
    TransWrite w;
    Trans_WriteIMax(v, &w);
    char name[VALUE_TEXT_SIZE];
    label_of(MAINPANEL_IMAX, name, sizeof name);
    show_number(MAINPANEL_IMAX, name, w);
    // A failed read-back would give 0.05 and so refuse every later bias
    // write. Under its "?" the field holds the bound the device surely does
    // not exceed.
    double bound = w.held;
    if (!w.heldKnown) {
        bound = w.accepted ? std::min(v, before) : before;
        SetCtrlVal(MainPanel, MAINPANEL_IMAX, bound);
        SetCtrlAttribute(MainPanel, MAINPANEL_IMAX, ATTR_VALUE_UNKNOWN, 1);
    }
    ismax = bound;
    Edit_SetRanges();
}

// ---- display settings and sensors -------------------------------------------------------

void Edit_Display(int control)
{
    const int isLcd = control == MAINPANEL_LCD;
    int v = 0;
    GetCtrlVal(MainPanel, control, &v);
    TransWrite w;
    if (isLcd)
        Trans_WriteLCD(v & 0xFF, &w);
    else
        Trans_WriteSCL(v & 0xFF, &w);
    char name[VALUE_TEXT_SIZE];
    label_of(control, name, sizeof name);
    show_ring(control, name, w);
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
    TransWrite w;
    Trans_WriteSensor(channel, v & 0xFF, &w);
    char name[32];
    snprintf(name, sizeof name, "Sensor TEC%d", channel + 1);
    show_ring(control, name, w);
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
    TransWrite w;
    if (Trans_WriteAddress(n, &w)) {
        adr = n;
        SetCtrlVal(MainPanel, MAINPANEL_ADDRESS, n);
        Status_OutcomeWith(TEXT_ADDRESS_WRITTEN, number);
    } else {
        Status_OutcomeWith(TEXT_ADDRESS_NOT_WRITTEN, "");
        // Where the device listens is not known once it stopped answering.
        if (!w.heldKnown)
            SetCtrlAttribute(MainPanel, MAINPANEL_NEWADDRESS, ATTR_VALUE_UNKNOWN, 1);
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

// A text field after its write: the text the device holds, "?" when that is
// not known, and a note when the device did not take the text written.
static void show_text(int control, const char *name, const TransWrite &w)
{
    if (w.heldKnown)
        SetCtrlVal(MainPanel, control, w.heldText);
    else
        SetCtrlVal(MainPanel, control, "?");
    if (w.outcome != TRANS_WRITE_TAKEN)
        note_not_taken(name, w.writtenText, w.heldKnown ? w.heldText : "?");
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
    TransWrite w;
    Trans_WriteSerial(text, &w);
    char name[VALUE_TEXT_SIZE];
    label_of(MAINPANEL_SERIAL, name, sizeof name);
    show_text(MAINPANEL_SERIAL, name, w);
    Trans_ShowErrorText();
}

void Edit_Desc(void)
{
    if (!storable_text(MAINPANEL_DESC))
        return;
    char text[RESOURCE_TEXT_SIZE];
    GetCtrlVal(MainPanel, MAINPANEL_DESC, text, sizeof text);
    Text_KeepPrintable(text);
    TransWrite w;
    Trans_WriteDesc(text, &w);
    char name[VALUE_TEXT_SIZE];
    label_of(MAINPANEL_DESC, name, sizeof name);
    show_text(MAINPANEL_DESC, name, w);
    Trans_ShowErrorText();
}
