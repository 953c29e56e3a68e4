// Progress window of a long device operation: a bar, a line of text and a
// Cancel button, checked by the operation between its transactions. Modal for
// the whole application while it is open, so nothing else starts meanwhile.
#pragma once

// Opens the window (one at a time; a second begin replaces the first) with
// a title, a line of text and total steps. Returns 0, or a negative UIE_ code.
int ProgressBegin(const char *title, const char *text, int total);
// Shows that done steps are finished and lets the window repaint and take its
// Cancel click. Returns 1 once the user has cancelled, else 0.
int ProgressStep(int done);
// Closes the window.
void ProgressEnd(void);
