// The main panel's control callback and the panel callbacks.
#include <cstdio>
#include <cstdlib>

#include "access/pwd.h"
#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "controller/languages.h"
#include "controller/ports.h"
#include "controller/controller.h"
#include "controller/handlers.h"
#include "device/trans.h"
#include "files/misc_files.h"
#include "files/misc_preview.h"
#include "ui/ui_services.h"

// ---- the guard over device traffic (see controller.h) ---------------------------

static int busy = 0;          // handlers running, nested ones included
static int first_poll = 0;    // the connect delivers its first poll itself

void Controller_Hold(void)
{
    busy++;
}

// Starts the poll timer afresh, if it runs: ticks that came due while the
// device was busy are dropped, and the next poll waits a full interval.
static void restart_poll_timer(void)
{
    int enabled = 0;
    if (MainPanel <= 0)
        return;
    GetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, &enabled);
    if (!enabled)
        return;
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 1);
}

void Controller_Release(void)
{
    if (busy > 0 && --busy == 0) {
        Connect_PortLost();
        restart_poll_timer();
        Status_Update();
    }
}

int Controller_Busy(void)
{
    return busy > 0 || MeasureInProgress;
}

// The connect's first poll runs inside the connect handler, so it passes the guard.
void Controller_FirstPoll(void)
{
    first_poll = 1;
    CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0);
    first_poll = 0;
}

// The poll would run at its next tick.
static int poll_can_run(void)
{
    int enabled = 0;
    GetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, &enabled);
    return enabled && busy == 0 && !MeasureInProgress;
}

#define MODAL_WAITS_MAX 16
static int set_aside[MODAL_WAITS_MAX];   // holds set aside by each dialog loop's wait
static int waits = 0;

void Controller_Modal(int state)
{
    if (MainPanel <= 0)
        return;
    switch (state) {
    case UI_MODAL_OPEN:
        if (connected && !poll_can_run())
            Poll_ShowPaused(1);
        break;
    case UI_WAIT_BEGIN: {
        // Only the hold of the one handler that runs the dialog is set aside:
        // deeper in, an operation may be half done.
        const int aside = busy == 1 && !MeasureInProgress && waits < MODAL_WAITS_MAX ? 1 : 0;
        if (waits < MODAL_WAITS_MAX)
            set_aside[waits] = aside;
        waits++;
        busy -= aside;
        if (aside && poll_can_run())
            Poll_ShowPaused(0);   // the next poll comes as usual
        break;
    }
    case UI_WAIT_END:
        if (waits > 0) {
            waits--;
            if (waits < MODAL_WAITS_MAX)
                busy += set_aside[waits];
        }
        break;
    default:
        break;
    }
}

// The watch for a lost device: it asks a port that appeared only while
// nothing else talks to the device or holds a dialog open.
static void on_watch(void)
{
    if (MeasureInProgress || busy > 0)
        return;
    Controller_Hold();
    Reconnect_Watch();
    Controller_Release();
}

static void on_tick(void)
{
    if (MeasureInProgress || (busy > 0 && !first_poll))
        return;   // dropped, not replayed
    // The timer keeps its beat: the next poll is due an interval after this
    // one began (at once when it took longer), not an interval after its end.
    Poll_Run();
    if (!first_poll && busy == 0)
        Connect_PortLost();
    if (!first_poll)
        Record_ReportFailure();
}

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
    const int changed = ChangePWD();
    Trans_ShowErrorText();
    if (changed) {
        char level[16];
        snprintf(level, sizeof level, "%d", changed);
        Status_OutcomeWith(TEXT_PASSWORD_CHANGED, level);
    }
    Set_Controls();
}

// ---- working bias ------------------------------------------------------------

// The working bias is a laser current: it is written on a commit (Enter, a spin
// step, leaving the field after typing) and on leaving the field, never per
// keystroke. Leaving after typing brings both a lost-focus and a commit of
// the same value: that value is written once. A field that shows "?" holds
// no value the user sees, and writes nothing until a value is typed into it
// (typing ends the mark). An entry outside 0 to the maximum is refused by the
// field, which shows the device's value again: nothing is written then either.
static int ibias_armed = 0;     // a write of ibias_last needs no repeat
static double ibias_last = 0.0;

static void ibias_write(void)
{
    int unknown = 0;
    GetCtrlAttribute(MainPanel, MAINPANEL_IBIAS, ATTR_VALUE_UNKNOWN, &unknown);
    if (unknown)
        return;
    double value = 0.0;
    GetCtrlVal(MainPanel, MAINPANEL_IBIAS, &value);
    if (ibias_armed && value == ibias_last)
        return;
    // The field then shows what the device holds.
    if (connected) {
        Edit_WorkingBias(value);
        GetCtrlVal(MainPanel, MAINPANEL_IBIAS, &value);
    }
    ibias_armed = 1;
    ibias_last = value;
}

static void ibias_commit(void)
{
    ibias_write();
}

static void ibias_event(int event)
{
    switch (event) {
    case EVENT_GOT_FOCUS:
        // No poll while the user edits the working bias.
        SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
        ibias_armed = 0;
        break;
    case EVENT_LOST_FOCUS:
        if (connected)
            SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 1);
        ibias_write();
        break;
    case EVENT_VAL_CHANGED:
        ibias_armed = 0;   // a new value: its commit writes it
        break;
    case EVENT_VAL_REFUSED:
        // The field shows the device's value again; leaving it writes nothing.
        GetCtrlVal(MainPanel, MAINPANEL_IBIAS, &ibias_last);
        ibias_armed = 1;
        break;
    }
}

// The texts that code sets follow the language too.
static void on_language(void)
{
    Lang_Change();
    Status_Localize();
    Link_Localize();
    Grid_Describe();
    Reconnect_Localize();
}

// The chart window is hidden, never discarded: its traces go on meanwhile.
static void on_show_graph(void)
{
    int show = 0;
    GetCtrlVal(MainPanel, MAINPANEL_SHOWGRAPH, &show);
    if (show)
        DisplayPanelBeside(GraphPanel, MainPanel);
    else
        HidePanel(GraphPanel);
}

// Ends the event loop: main then runs the shutdown (save the settings, log
// out, close the link, discard the panels) while the platform is still whole,
// and the program ends with 0.
static void on_quit(void)
{
    QuitUserInterface(0);
}

struct CommitHandler {
    int control;
    void (*handler)(void);
};

// Commits of the main panel by control. Controls without a row do nothing.
static const CommitHandler COMMITS[] = {
    {MAINPANEL_CONNECT, Connect_Toggle},
    {MAINPANEL_LOSTCANCEL, Reconnect_Cancel},
    {MAINPANEL_IBIAS, ibias_commit},
    {MAINPANEL_LOGIN, on_login},
    {MAINPANEL_CHANGEPWD, on_change_password},
    {MAINPANEL_QUIT, on_quit},
    {MAINPANEL_LANGUAGE, [] { on_language(); Record_ShowState(); }},
    {MAINPANEL_RECORD, Record_Toggle},
    {MAINPANEL_READAGAIN, Connect_ReadAgain},
    {MAINPANEL_SHOWGRAPH, on_show_graph},
    {MAINPANEL_TEC1MIN, Handle_Control<Edit_Limit, MAINPANEL_TEC1MIN>},
    {MAINPANEL_TEC1MAX, Handle_Control<Edit_Limit, MAINPANEL_TEC1MAX>},
    {MAINPANEL_TEC2MIN, Handle_Control<Edit_Limit, MAINPANEL_TEC2MIN>},
    {MAINPANEL_TEC2MAX, Handle_Control<Edit_Limit, MAINPANEL_TEC2MAX>},
    {MAINPANEL_TEC3MIN, Handle_Control<Edit_Limit, MAINPANEL_TEC3MIN>},
    {MAINPANEL_TEC3MAX, Handle_Control<Edit_Limit, MAINPANEL_TEC3MAX>},
    {MAINPANEL_IBIASSET, Edit_StoredBias},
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
    {MAINPANEL_LOADFILE, [] { Status_FileOutcome(Misc_LoadSettings()); Edit_SetRanges(); }},
    {MAINPANEL_SAVEFILE, [] { Status_FileOutcome(Misc_SaveSettings()); }},
    {MAINPANEL_COMPARE, [] { Misc_CompareFile(); }},
    {MAINPANEL_REPORT, Report_Make},
};

static void commit(int control)
{
    for (const CommitHandler &c : COMMITS)
        if (c.control == control) {
            c.handler();
            return;
        }
}

int ccb(int panel, int control, int event, int /*callbackData*/, int eventData1, int eventData2)
{
    if (event == EVENT_TIMER_TICK) {
        if (control == MAINPANEL_WATCH && panel == MainPanel)
            on_watch();
        else
            on_tick();
        return 0;
    }
    Controller_Hold();
    switch (event) {
    case EVENT_COMMIT:
        if (panel != MainPanel)
            break;
        Status_NewAction();
        if (eventData1 == VAL_COMMIT_LIMITED)
            Status_NoteLimited(panel, control);
        commit(control);
        break;
    case EVENT_VAL_REFUSED:
        if (panel == MainPanel)
            Status_NoteRefused(panel, control, eventData1, eventData2);
        if (control == MAINPANEL_IBIAS)
            ibias_event(event);
        break;
    case EVENT_VAL_CHANGED:
    case EVENT_GOT_FOCUS:
    case EVENT_LOST_FOCUS:
        if (control == MAINPANEL_IBIAS)
            ibias_event(event);
        break;
    case EVENT_LIST_OPENING:
        // The port list shows the ports there are now: an adapter plugged in
        // since the start can be chosen.
        if (panel == MainPanel && control == MAINPANEL_COMPORT)
            Ports_Fill();
        break;
    default:
        break;
    }
    Controller_Release();
    return 0;
}

// The grid controls' events, under the guard (iccb below).
static int grid_event(int panel, int control, int event, int callbackData, int eventData1,
                      int eventData2)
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
        Status_NewAction();
        if (eventData1 == VAL_COMMIT_LIMITED)
            Status_NoteLimited(panel, control);
        Edit_GridCommit(control, channel, item);
        break;
    case EVENT_VAL_REFUSED:
        Status_NoteRefused(panel, control, eventData1, eventData2);
        break;
    default:
        break;
    }
    return 0;
}

int iccb(int panel, int control, int event, int callbackData, int eventData1, int eventData2)
{
    Controller_Hold();
    grid_event(panel, control, event, callbackData, eventData1, eventData2);
    Controller_Release();
    return 0;
}

int pcb(int /*panel*/, int event, int /*callbackData*/, int eventData1, int /*eventData2*/)
{
    if (event == EVENT_CLOSE)
        on_quit();
    if (event == EVENT_STATUS_CLICK && eventData1 == 0)
        Link_Show();   // the port's field: the link's health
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
