// Control states from the connection and the access level. Every call
// recomputes everything, so calling it twice changes nothing.
#include "base/catalogue.h"
#include "base/globals.h"
#include "controller/controller.h"
#include "ui/ui_services.h"

int Check_User(int level)
{
    return spwd < level;
}

enum Zero { ZERO_NONE, ZERO_INT, ZERO_DOUBLE };
enum Dim {
    DIM_OFFLINE,        // dimmed when not connected (or below dimBelow)
    DIM_ONLINE,         // dimmed when connected
    DIM_OFFLINE_ONLY,   // made dimmed when not connected, else left alone
    DIM_LIVE,           // a polled value: dimmed (stale) also while the device does not answer
};
enum Special { PLAIN, TIMER, DISPLAY_LCD, DISPLAY_SCL };

struct ControlRow {
    int control;        // single control, when list is null
    const int *list;    // or a run of controls
    int count;
    int dim;            // Dim
    int dimBelow;       // also dimmed below this level; 0 = by the connection only
    int editFrom;       // operable from this level; 0 = mode and colour untouched
    int zero;           // value while not connected
    int special;
};

#define ONE(c) c, nullptr, 1
#define RUN(p, n) 0, p, n

// In the order they are applied.
static const ControlRow ROWS[] = {
    {ONE(MAINPANEL_DEVICEID), DIM_OFFLINE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_LOADFILE), DIM_OFFLINE, 2, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_SAVEFILE), DIM_OFFLINE, 2, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_COMPARE), DIM_OFFLINE, 2, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_REPORT), DIM_OFFLINE, 1, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_VERSION), DIM_OFFLINE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_SERIAL), DIM_OFFLINE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_DESC), DIM_OFFLINE, 0, 1, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_SETDESC), DIM_OFFLINE, 1, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_SETADDRESS), DIM_OFFLINE, 2, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_SETSERIAL), DIM_OFFLINE, 4, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_NEWSERIAL), DIM_OFFLINE, 0, 4, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_LOGIN), DIM_OFFLINE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_CHANGEPWD), DIM_OFFLINE, 2, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_TERMREPLY), DIM_OFFLINE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_TERMCMD), DIM_OFFLINE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_TERMSEND), DIM_OFFLINE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_VAL3), DIM_LIVE, 0, 0, ZERO_DOUBLE, PLAIN},
    {ONE(MAINPANEL_VAL0), DIM_LIVE, 0, 0, ZERO_DOUBLE, PLAIN},
    {ONE(MAINPANEL_VAL5), DIM_LIVE, 0, 0, ZERO_DOUBLE, PLAIN},
    {ONE(MAINPANEL_NEWADDRESS), DIM_OFFLINE, 0, 2, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_ERROR), DIM_LIVE, 0, 0, ZERO_INT, PLAIN},
    {ONE(MAINPANEL_STATUS), DIM_LIVE, 0, 0, ZERO_INT, PLAIN},
    {ONE(MAINPANEL_COMPORT), DIM_ONLINE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_ADDRESS), DIM_ONLINE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_TIMER), DIM_OFFLINE, 0, 0, ZERO_NONE, TIMER},
    {RUN(&PIDS[0][0], 8), DIM_OFFLINE, 0, 2, ZERO_DOUBLE, PLAIN},
    {RUN(&PIDS[1][0], 8), DIM_OFFLINE, 0, 2, ZERO_DOUBLE, PLAIN},
    {RUN(&PIDS[2][0], 8), DIM_OFFLINE, 0, 2, ZERO_DOUBLE, PLAIN},
    {ONE(PIDS[0][8]), DIM_OFFLINE, 0, 0, ZERO_DOUBLE, PLAIN},
    {ONE(PIDS[1][8]), DIM_OFFLINE, 0, 0, ZERO_DOUBLE, PLAIN},
    {ONE(PIDS[2][8]), DIM_OFFLINE, 0, 0, ZERO_DOUBLE, PLAIN},
    {RUN(&PIDS[0][9], 6), DIM_LIVE, 0, 0, ZERO_DOUBLE, PLAIN},
    {RUN(&PIDS[1][9], 6), DIM_LIVE, 0, 0, ZERO_DOUBLE, PLAIN},
    {RUN(&PIDS[2][9], 6), DIM_LIVE, 0, 0, ZERO_DOUBLE, PLAIN},
    {RUN(TMPS, 6), DIM_OFFLINE, 0, 2, ZERO_DOUBLE, PLAIN},
    {RUN(SNSS, 3), DIM_OFFLINE, 0, 2, ZERO_INT, PLAIN},
    {ONE(MAINPANEL_LCD), DIM_OFFLINE, 0, 0, ZERO_INT, DISPLAY_LCD},
    {ONE(MAINPANEL_SCL), DIM_OFFLINE, 0, 0, ZERO_INT, DISPLAY_SCL},
    {ONE(MAINPANEL_PERF), DIM_LIVE, 0, 0, ZERO_INT, PLAIN},
    {ONE(MAINPANEL_IBIAS), DIM_OFFLINE, 0, 1, ZERO_DOUBLE, PLAIN},
    {ONE(MAINPANEL_IBIASSET), DIM_OFFLINE, 0, 2, ZERO_DOUBLE, PLAIN},
    {ONE(MAINPANEL_IMAX), DIM_OFFLINE, 0, 2, ZERO_DOUBLE, PLAIN},
    {RUN(LEDS, 5), DIM_LIVE, 0, 0, ZERO_INT, PLAIN},
    {ONE(MAINPANEL_LOG), DIM_OFFLINE_ONLY, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_RECORD), DIM_OFFLINE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_READAGAIN), DIM_OFFLINE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_STATUSBITS), DIM_LIVE, 0, 0, ZERO_NONE, PLAIN},
    {ONE(MAINPANEL_ERRORBITS), DIM_LIVE, 0, 0, ZERO_NONE, PLAIN},
};

// Grid item 0 of a channel: its minimum follows the channel's lower limit while
// connected, so it is lowered to 0 before the value 0 is set.
static int is_grid_item0(int control)
{
    return control == PIDS[0][0] || control == PIDS[1][0] || control == PIDS[2][0];
}

static void apply(const ControlRow *row, int control, int indicatorColour)
{
    int setting = row->special == DISPLAY_LCD ? lcd : row->special == DISPLAY_SCL ? scl : 0;

    if (row->special == TIMER) {
        SetCtrlAttribute(MainPanel, control, ATTR_ENABLED, connected ? 1 : 0);
        return;
    }

    int dimmed;
    switch (row->dim) {
    case DIM_ONLINE:
        dimmed = connected != 0;
        break;
    case DIM_OFFLINE_ONLY:
        if (!connected)
            SetCtrlAttribute(MainPanel, control, ATTR_DIMMED, 1);
        return;
    case DIM_LIVE:
        dimmed = !connected || Poll_IsSilent() || Poll_IsPaused();
        break;
    default:
        dimmed = !connected || (row->dimBelow && Check_User(row->dimBelow)) ||
                 (row->special != PLAIN && setting > 1);
        break;
    }
    SetCtrlAttribute(MainPanel, control, ATTR_DIMMED, dimmed);

    if (row->editFrom) {
        int editable = !Check_User(row->editFrom);
        SetCtrlAttribute(MainPanel, control, ATTR_CTRL_MODE, editable ? VAL_HOT : VAL_INDICATOR);
        SetCtrlAttribute(MainPanel, control, ATTR_TEXT_BGCOLOR,
                         editable ? (int)VAL_WHITE : indicatorColour);
    }

    // A device value above 1 dims a display setting, which shows it as its
    // number: none of the ring's items holds it.
    if (row->special != PLAIN)
        SetCtrlVal(MainPanel, control, setting);

    if (connected)
        return;
    if (row->zero == ZERO_DOUBLE) {
        if (is_grid_item0(control))
            SetCtrlAttribute(MainPanel, control, ATTR_MIN_VALUE, 0.0);
        SetCtrlVal(MainPanel, control, 0.0);
    } else if (row->zero == ZERO_INT) {
        SetCtrlVal(MainPanel, control, 0);
    }
}

static void for_each_control(const ControlRow &row, void (*f)(const ControlRow *, int, int), int datum)
{
    if (!row.list)
        f(&row, row.control, datum);
    else
        for (int i = 0; i < row.count; i++)
            f(&row, row.list[i], datum);
}

static void dim_live(const ControlRow *, int control, int dimmed)
{
    SetCtrlAttribute(MainPanel, control, ATTR_DIMMED, dimmed);
}

void Set_LiveControls(void)
{
    const int stale = !connected || Poll_IsSilent() || Poll_IsPaused();
    for (const ControlRow &row : ROWS)
        if (row.dim == DIM_LIVE)
            for_each_control(row, dim_live, stale);
}

void Set_Controls(void)
{
    int indicatorColour = VAL_LT_GRAY;
    GetCtrlAttribute(MainPanel, MAINPANEL_DEVICEID, ATTR_TEXT_BGCOLOR, &indicatorColour);

    for (const ControlRow &row : ROWS)
        for_each_control(row, apply, indicatorColour);
    SetCtrlAttribute(MainPanel, MAINPANEL_NOMASTER, ATTR_VISIBLE, Check_User(4) ? 1 : 0);
    if (!connected) {
        Poll_ShowPaused(0);
        // Whatever ended the connection (the user, a lost port) ends the
        // recording; a wait for the lost device keeps it for the device's return.
        if (!Reconnect_Waiting())
            Record_Stop();
        Describe_DeviceWord(MAINPANEL_STATUS, -1);
        Describe_DeviceWord(MAINPANEL_ERROR, -1);
    }
}
