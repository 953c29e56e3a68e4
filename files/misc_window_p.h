// Internals shared by the window's parts of the file operations: the dialogs and
// the progress window (misc_dialogs.cpp), the outcome (misc_files.cpp) and the
// preview of a load (misc_preview.cpp), used by misc_files.cpp, misc_preview.cpp
// and misc_log.cpp.
#pragma once

#include "files/misc_device.h"

// Shows the save dialog with the proposed name and filter (title text 12)
// until a new file or an overwrite the user agreed to is chosen; the path goes
// to savfile. 1 when a name was accepted, 0 when the dialog was cancelled.
// folderKind (MISC_FOLDER_...) chooses the folder the dialog starts in and
// that a chosen name is remembered for.
int misc_choose_save_file(int folderKind, const char *proposal, const char *filter);
// The load dialog for an existing file (the path goes to path, 260 bytes),
// started in and remembered for folderKind. 1 when one was chosen.
int misc_choose_file(int folderKind, const char *pattern, const char *filter, const char *title, char *path);
// The proposed name for the connected device and today: "<serial>_<date>.<ext>"
// or, with pattern set, "<serial>_*.<ext>".
void misc_propose(char *out, int size, const char *extension, int pattern);
// The poll timer is switched off for the operation; the returned state goes
// back with misc_resume_poll.
int misc_pause_poll(void);
void misc_resume_poll(int wasEnabled);
// The window's hooks for a device half: a progress window with the title and
// text and a translated Cancel button for each pass, and loaded values shown
// on the main panel.
const MiscHooks *misc_window_hooks(const char *title, const char *text);
// Records how the operation ended (Misc_LastOutcome).
void misc_outcome(int kind, int result, const char *path, int values);
// Message box with translated title and message texts.
void misc_fail(int titleText, int messageText);

// What a load of the file at path would change, read from the device and shown
// in a table with Load (the default) and Cancel; when nothing differs, a
// question whether to write all the same. MISC_DONE when the user chose to
// load, MISC_CANCELLED when not, or the failure (MISC_FILE_FAILED,
// MISC_NOT_A_SET, MISC_DEVICE_FAILED, already told to the user) when the file
// or the device's values could not be read. Sends no write. The caller pauses
// the poll around it. shown receives the values the table showed the load
// would write (empty when the device was not read).
int misc_preview_load(const char *path, std::vector<MiscPlanned> *shown);
