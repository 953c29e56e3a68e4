// The main panel's callbacks and the control states.
//
// One guard over all device traffic. Qt delivers timer ticks inside every
// nested event loop (message boxes, file dialogs, the dialog loops, the
// progress window), so the poll must not rely on the timer being off:
//   - ccb and iccb count every event they handle other than a timer tick as
//     busy for as long as its handler runs, dialogs and nested loops included.
//     A tick that arrives while anything is busy is dropped.
//   - A tick that arrives while a poll runs is dropped as well (MeasureInProgress).
//   - When the last busy handler or a poll ends, the poll timer (if it runs) is
//     started afresh: ticks that came due meanwhile are forgotten, and the next
//     poll comes a full interval later.
// A handler in ccb or iccb needs nothing of its own for this. Code that talks to
// the device from anywhere else (a callback of another panel, for instance)
// wraps its work in Controller_Hold / Controller_Release.
#pragma once

#include <cstddef>

#include <vector>

// Control callback of the main panel's controls and of its poll timer.
int ccb(int panel, int control, int event, int callbackData, int eventData1, int eventData2);
// Control callback of the 45 grid controls; the datum is channel * 100 + item + 1.
int iccb(int panel, int control, int event, int callbackData, int eventData1, int eventData2);
// Panel callbacks of the main window and of the chart window.
int pcb(int panel, int event, int callbackData, int eventData1, int eventData2);
int gpcb(int panel, int event, int callbackData, int eventData1, int eventData2);
// Control callback of the chart window's fixed-scale toggle and export buttons.
int gccb(int panel, int control, int event, int callbackData, int eventData1, int eventData2);

// True when the current access level is below level (signed comparison).
int Check_User(int level);
// Recomputes dimming, editability, colours, visibility and (while not
// connected) the values of the main panel's controls, and switches the poll
// timer on exactly while connected.
void Set_Controls(void);

// The guard (see above). Hold may nest; every Hold needs its Release.
void Controller_Hold(void);
void Controller_Release(void);
// 1 while a handler or a poll runs.
int Controller_Busy(void);
// Delivers the connect's first poll as a timer tick to ccb, past the guard.
void Controller_FirstPoll(void);
// The user interface's modal hook (SetModalHook). A dialog that opens while
// the poll cannot run marks the live values as paused. A dialog loop that
// waits for the user on behalf of one handler does no device traffic while
// it waits: for that time the handler's hold is set aside, so the poll goes
// on behind the dialog, and the hold returns before the dialog acts.
void Controller_Modal(int state);

// Connect or disconnect, as a commit of MAINPANEL_CONNECT does (connect.cpp).
void Connect_Toggle(void);
// When the link lost its port (serial_lost): ends the connection as a
// disconnect does, without the logout there is no line for, leaves the port
// and address as they are for a new connect, and tells the user once which
// port was lost. Runs when a handler or a poll has ended.
void Connect_PortLost(void);
// Ends the connection as a disconnect does (no logout where there is no line):
// stops the poll and the recording, clears the identity, level 0.
void Connect_End(void);
// The connect's steps after an accepted identity, on the port that is open,
// for a device found again: nothing is written but the remembered login, and
// the charts go on. 1 when connected.
int Connect_Resume(const char *id);
// "ttyUSB0 (/dev/ttyUSB0)": port n as the list names it, with its device.
void Connect_PortName(int n, char *out, size_t size);

// The session's parameter set as found (session.cpp). Connected: called at
// the end of every connect; another device than the session's begins a new
// session. BeforeSend is the link's send hook: before the first command of a
// session that is no plain query (Trans_IsQuery) it reads the whole set as a
// save does. AsFound copies it into *values (may be null) and tells what
// there is: SESSION_NOT_READ (nothing written yet: as found is as left),
// SESSION_READ, or SESSION_READ_IN_PART (the device did not give it all).
enum { SESSION_NOT_READ = 0, SESSION_READ = 1, SESSION_READ_IN_PART = 2 };
struct MiscValue;
void Session_Connected(void);
void Session_BeforeSend(const char *command);
// Reads the copy now, unless the session has one.
void Session_TakeAsFound(void);
// The panels go, and the session with them.
void Session_End(void);
// The status and error bits set at some poll of the session (poll.cpp notes
// every word it read; negative: none read).
void Session_NoteWords(int status, int error);
void Session_WordsSeen(int *status, int *error);
// When the session began (seconds since 1970).
long long Session_Start(void);
// The service report (report.cpp): the commit of MAINPANEL_REPORT.
void Report_Make(void);
int Session_AsFound(std::vector<MiscValue> *values);

// Waiting for a lost device (reconnect.cpp). Begin: the port of a connected
// device was lost; if its serial number is known, the main panel notes that
// it waits for that device, the poll stops, the charts and a running
// recording stay, and the port list is watched: 1 when waiting. Every port
// that appears is asked, at the same bus address, for the identity and the
// serial number; the same device is connected again (Connect_Resume), another
// serial number ends the wait with a message. Cancel (the note's button, or
// Disconnect) ends it as a lost port ends a connection, without the message.
int Reconnect_Begin(int lostPort);
int Reconnect_Waiting(void);
// The panels go: no more waiting, nothing shown.
void Reconnect_Forget(void);
void Reconnect_Cancel(void);
// One look at the port list (the watch timer's tick).
void Reconnect_Watch(void);
// The note in the current language.
void Reconnect_Localize(void);

// One poll of the connected device (poll.cpp); ccb runs it on a timer tick
// that passes the guard. A poll ends at the first query that draws no byte at
// all from the device, and the main panel then notes that the device does not
// answer, until a later poll finds it answering again.
void Poll_Run(void);
// Shows or hides that note, and shows the live values and lamps as stale
// (dimmed) while it lasts; 1 while it is shown.
void Poll_ShowSilent(int silent);
int Poll_IsSilent(void);
// The poll is held back (a dialog, a file operation): the live values and
// lamps are shown as stale and the recording line says so, until the next
// poll has read them again. 1 while so.
void Poll_ShowPaused(int paused);
int Poll_IsPaused(void);

// Recording live data (record.cpp). Toggle: the commit of MAINPANEL_RECORD
// (asks for a file and starts, or stops). Poll: one row after a completed
// poll. A write that fails stops the recording; ReportFailure, called once the
// poll has ended, tells the user once. Stop closes the file (disconnect, a
// lost port, quit). ShowState sets the button's label and the state line.
struct RecordSample;
void Record_Toggle(void);
void Record_Poll(const RecordSample *sample);
void Record_ReportFailure(void);
void Record_Stop(void);
void Record_ShowState(void);
// Reads one grid item from the device: 1 with *value when it answered with a
// number, 0 when its reply was missing or no number.
int Poll_ReadGridItem(int channel, int item, double *value);

// The ranges that follow the device's limits (edit.cpp): each channel's set
// point (grid item 0) within that channel's Tmin and Tmax, both laser
// currents within the maximum current, all as the fields show what the
// device holds. Called after anything changed a limit or the maximum.
void Edit_SetRanges(void);

// Re-reads the device's texts, parameters and whole grid as a connect does,
// without logging out (connect.cpp).
void Connect_ReadAgain(void);
// What Read again reads (texts, currents, limits, sensors, display settings),
// read again with nothing said on the status line, and the whole grid with
// the next poll. 0 when the device stopped answering on the way.
int Connect_ReadParameters(void);
// Dims the live values and lamps while not connected or while the device does
// not answer (controls.cpp).
void Set_LiveControls(void);

// ---- the status line (statusline.cpp) ----------------------------------------------
// Shows what changed of port and address, access level and the device's
// silence; the controller calls it whenever it is idle again.
// The link's health (linkview.cpp): the Link window, opened by a click on the
// status line's port field and refreshed after every poll; the poll's time
// against its time on the line; the note, once a connection, that answers come
// late (a USB adapter's latency timer) and what it costs.
void Link_Show(void);
void Link_Refresh(void);
int Link_Window(void);        // its text window, 0 until first shown
void Link_Localize(void);     // the port field's hint, in the current language
void Link_PollBegins(void);
void Link_PollEnds(int complete);   // complete: the poll ran to its end

void Status_Update(void);
// After a change of language: every field anew, and the texts of marked fields.
void Status_Localize(void);
// A new action of the user begins: the outcome of the last one goes.
void Status_NewAction(void);
// The outcome field: a text, or a translated text followed by a detail.
void Status_Outcome(const char *text);
void Status_OutcomeWith(int textNumber, const char *detail);
// "limited to 40.0 mA" for a committed entry the field had to bound.
void Status_NoteLimited(int panel, int control);
// An entry the control did not take (reason VAL_REFUSED_..., detail its
// eventData2): nothing was written.
void Status_NoteRefused(int panel, int control, int reason, int detail);
// The outcome of a save, load or log export (Misc_LastOutcome); chosen is the
// operation's result (0: no file was chosen, nothing to report).
void Status_FileOutcome(int chosen);
// What a field of the line shows now (0 port, 1 level, 2 silence, 3 outcome).
const char *Status_Field(int field);

// ---- readable values (describe.cpp) --------------------------------------------------
// Tooltips of the grid fields from their row (name, meaning, unit) in the
// current language.
void Grid_Describe(void);
// Shows the status or error word (MAINPANEL_STATUS, MAINPANEL_ERROR) with the
// names of its set bits on the line under it; a negative word empties both.
void Describe_DeviceWord(int control, int word);
