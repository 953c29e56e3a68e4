// The main panel's control callback and the panel callbacks.
#include <cstdlib>

#include "access/pwd.h"
#include "app/catalogue.h"
#include "app/globals.h"
#include "app/languages.h"
#include "controller/controller.h"
#include "controller/handlers.h"
#include "device/trans.h"

// Login: the dialog is always shown. Without a device nothing else happens, so
// the poll timer stays off and the control states stay as they are.
static void on_login(void)
{
    if (HandlePWD(99) == 0 && !connected)
        return;
    Trans_ShowErrorText();
    Set_Controls();
}

static void on_change_password(void)
{
    ChangePWD();
    Trans_ShowErrorText();
    Set_Controls();
}

// The chart window is hidden, never discarded: its traces go on meanwhile.
static void on_show_graph(void)
{
    int show = 0;
    GetCtrlVal(MainPanel, MAINPANEL_SHOWGRAPH, &show);
    if (show)
        DisplayPanel(GraphPanel);
    else
        HidePanel(GraphPanel);
}

// The exit handler saves the settings, logs out and closes the link.
static void on_quit(void)
{
    exit(0);
}

struct CommitHandler {
    int control;
    void (*handler)(void);
};

// Commits of the main panel by control. Controls without a row do nothing.
// Still to come here: connect/disconnect (MAINPANEL_CONNECT), the parameter-set
// files (MAINPANEL_LOADFILE, MAINPANEL_SAVEFILE).
static const CommitHandler COMMITS[] = {
    {MAINPANEL_LOGIN, on_login},
    {MAINPANEL_CHANGEPWD, on_change_password},
    {MAINPANEL_QUIT, on_quit},
    {MAINPANEL_LANGUAGE, Lang_Change},
    {MAINPANEL_SHOWGRAPH, on_show_graph},
    {MAINPANEL_TEC1MIN, Handle_Control<Edit_Limit, MAINPANEL_TEC1MIN>},
    {MAINPANEL_TEC1MAX, Handle_Control<Edit_Limit, MAINPANEL_TEC1MAX>},
    {MAINPANEL_TEC2MIN, Handle_Control<Edit_Limit, MAINPANEL_TEC2MIN>},
    {MAINPANEL_TEC2MAX, Handle_Control<Edit_Limit, MAINPANEL_TEC2MAX>},
    {MAINPANEL_TEC3MIN, Handle_Control<Edit_Limit, MAINPANEL_TEC3MIN>},
    {MAINPANEL_TEC3MAX, Handle_Control<Edit_Limit, MAINPANEL_TEC3MAX>},
    {MAINPANEL_IBIASSET, Edit_StoredBias},
    {MAINPANEL_IBIAS, Edit_WorkingBias},
    {MAINPANEL_IMAX, Edit_MaxCurrent},
    {MAINPANEL_SCL, Handle_Control<Edit_Display, MAINPANEL_SCL>},
    {MAINPANEL_LCD, Handle_Control<Edit_Display, MAINPANEL_LCD>},
    {MAINPANEL_SENSOR1, Handle_Control<Edit_Sensor, MAINPANEL_SENSOR1>},
    {MAINPANEL_SENSOR2, Handle_Control<Edit_Sensor, MAINPANEL_SENSOR2>},
    {MAINPANEL_SENSOR3, Handle_Control<Edit_Sensor, MAINPANEL_SENSOR3>},
    {MAINPANEL_SETADDRESS, Edit_Address},
    {MAINPANEL_SETSERIAL, Edit_Serial},
    {MAINPANEL_SETDESC, Edit_Desc},
    {MAINPANEL_TERMSEND, Term_Send},
    {MAINPANEL_TERMCMD, Term_Send},
    {MAINPANEL_LOG, LogView_Run},
    {MAINPANEL_ABOUT, About_Show},
};

static void commit(int control)
{
    for (const CommitHandler &c : COMMITS)
        if (c.control == control) {
            c.handler();
            return;
        }
}

int ccb(int panel, int control, int event, int /*callbackData*/, int /*eventData1*/,
        int /*eventData2*/)
{
    switch (event) {
    case EVENT_TIMER_TICK:
        // The status poll runs here.
        break;
    case EVENT_COMMIT:
        if (panel == MainPanel)
            commit(control);
        break;
    case EVENT_VAL_CHANGED:
    case EVENT_GOT_FOCUS:
    case EVENT_LOST_FOCUS:
        // Only MAINPANEL_IBIAS: writing the working bias and pausing the poll
        // while it has the focus.
        break;
    default:
        break;
    }
    return 0;
}

int iccb(int /*panel*/, int control, int event, int callbackData, int /*eventData1*/,
         int /*eventData2*/)
{
    if (callbackData == 0)
        return 0;
    int channel = callbackData / 100, item = callbackData % 100 - 1;
    switch (event) {
    case EVENT_GOT_FOCUS:
        // The poll leaves the value of the item being edited alone (items 0 to 8).
        FocusOn = item < 9 ? control : -1;
        break;
    case EVENT_COMMIT:
        Edit_GridCommit(control, channel, item);
        break;
    default:
        break;
    }
    return 0;
}

int pcb(int /*panel*/, int event, int /*callbackData*/, int /*eventData1*/, int /*eventData2*/)
{
    if (event == EVENT_CLOSE)
        exit(0);
    return 0;
}

int gpcb(int /*panel*/, int event, int /*callbackData*/, int /*eventData1*/, int /*eventData2*/)
{
    if (event == EVENT_CLOSE) {
        SetCtrlVal(MainPanel, MAINPANEL_SHOWGRAPH, 0);
        HidePanel(GraphPanel);
    }
    return 0;
}
