// The file dialogs and the proposed names that the window's file operations
// share (misc_files.h, misc_preview.h, the recording's export).
#pragma once

#define MISC_FILE_PATH_SIZE 260

// The path chosen in the last save dialog (parameter set or log export).
extern char savfile[MISC_FILE_PATH_SIZE];

// File names proposed from the serial number and a date: "%s_%04d%02d%02d.<ext>"
// (pattern != 0: "%s_*.<ext>"). Every character of the serial number other
// than letters, digits, ".", "_" and "-" becomes "_", and so does a leading
// ".", so that what the device sends never chooses a folder or a filter.
void Misc_ProposedName(char *out, int size, const char *serialNumber, int year, int month, int day,
                       const char *extension, int pattern);

// The save dialog with a proposed name, a filter such as "*.csv" and the title
// text titleText, until a new file or an overwrite the user agreed to is
// chosen; the path goes to savfile. 1 when a name was accepted, 0 when cancelled.
// The dialog starts in the folder last used for folderKind (MISC_FOLDER_...,
// misc_settings.h), which a chosen name sets.
int Misc_ChooseSaveFile(int folderKind, const char *proposal, const char *filter, int titleText);
