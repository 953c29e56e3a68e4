// Handlers of the main panel's commits that live beside ccb: parameter editing,
// the terminal, the device log viewer and the about box.
#pragma once

// Calls handler with the control it serves, so one handler can take a row of
// the commit table for each of several controls.
template <void (*Handler)(int control), int Control>
void Handle_Control(void)
{
    Handler(Control);
}

// ---- parameter editing (edit.cpp) -------------------------------------------------
// Grid item of a channel committed: written as "PID %d %d %.6lf" to the device.
void Edit_GridCommit(int control, int channel, int item);
// One of the six temperature limits (TMPS), with the range of the grid's item 0.
void Edit_Limit(int control);
// The stored bias; the working field then shows the working bias the device reports.
void Edit_StoredBias(void);
// Writes the working bias; the field then shows what the device holds.
void Edit_WorkingBias(double value);
void Edit_MaxCurrent(void);
// MAINPANEL_LCD or MAINPANEL_SCL.
void Edit_Display(int control);
// One of the sensor rings (SNSS).
void Edit_Sensor(int control);
void Edit_Address(void);
void Edit_Serial(void);
void Edit_Desc(void);

// ---- terminal (terminal.cpp) --------------------------------------------------------
// Sends the command line to the device once and shows the raw reply: on the
// send button, and on Enter in the command line (leaving it sends nothing).
void Term_Send(void);

// ---- device log viewer (logview.cpp) ----------------------------------------------------
void LogView_Run(void);

// ---- about box (about.cpp) ----------------------------------------------------------------
void About_Show(void);
// Control callback of the about box's close button and timer.
int accb(int panel, int control, int event, int callbackData, int eventData1, int eventData2);
