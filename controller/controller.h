// The main panel's callbacks and the control states.
#pragma once

// Control callback of the main panel's controls and of its poll timer.
int ccb(int panel, int control, int event, int callbackData, int eventData1, int eventData2);
// Control callback of the 45 grid controls; the datum is channel * 100 + item + 1.
int iccb(int panel, int control, int event, int callbackData, int eventData1, int eventData2);
// Panel callbacks of the main window and of the chart window.
int pcb(int panel, int event, int callbackData, int eventData1, int eventData2);
int gpcb(int panel, int event, int callbackData, int eventData1, int eventData2);

// True when the current access level is below level (signed comparison).
int Check_User(int level);
// Recomputes dimming, editability, colours, visibility and (while not
// connected) the values of the main panel's controls, and switches the poll
// timer on exactly while connected.
void Set_Controls(void);
