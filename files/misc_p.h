// Internals shared by the file operations (misc_files.cpp, misc_log.cpp).
#pragma once

// Shows the save dialog with the proposed name and filter (title text 12)
// until a new file or an overwrite the user agreed to is chosen; the path goes
// to savfile. 1 when a name was accepted, 0 when the dialog was cancelled.
int misc_choose_save_file(const char *proposal, const char *filter);
// The proposed name for the connected device and today: "<serial>_<date>.<ext>"
// or, with pattern set, "<serial>_*.<ext>".
void misc_propose(char *out, int size, const char *extension, int pattern);
// The poll timer is switched off for the operation; the returned state goes
// back with misc_resume_poll.
int misc_pause_poll(void);
void misc_resume_poll(int wasEnabled);
// The progress window of the operation, with its translated Cancel button:
// open with the total steps, report each finished step (1 once the user has
// cancelled), close at the end.
void misc_progress_open(const char *title, const char *text, int total);
int misc_progress(int done);
void misc_progress_close(void);
// Records how the operation ended (Misc_LastOutcome).
void misc_outcome(int kind, int result, const char *path, int values);
// Message box with translated title and message texts.
void misc_fail(int titleText, int messageText);
