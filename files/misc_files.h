// Parameter-set files and the export of the device's event log. Each works on
// the connected device, asks for a file name with the file dialog and pauses
// the poll while it runs.
#pragma once

#define MISC_FILE_PATH_SIZE 260

// The path chosen in the last save dialog (parameter set or log export).
extern char savfile[MISC_FILE_PATH_SIZE];
// Error flag of the file operations: non-zero when the current (or last)
// attempt failed. Kept between operations.
extern int globerr;

// How the last save, load or log export ended, for the window to report:
// the file, and for a load the number of values it sent to the device.
enum { MISC_NOTHING, MISC_DONE, MISC_CANCELLED, MISC_FAILED, MISC_EMPTY };
struct MiscOutcome {
    int result;   // MISC_...; MISC_NOTHING when no file was chosen
    int kind;     // 'S' save, 'L' load, 'E' log export
    int values;
    char path[MISC_FILE_PATH_SIZE];
};
extern MiscOutcome Misc_LastOutcome;

// Reads the device's parameter set and writes it into a file the user names.
// 1 when a name was accepted and the save was carried out, 0 otherwise.
int Misc_SaveSettings(void);
// Reads a parameter-set file the user chooses and writes it into the device
// and the main panel. 1 when a file was chosen and loaded, 0 otherwise.
int Misc_LoadSettings(void);
// Reads the whole event log from the device and writes it into a text file.
// 1 when a name was accepted and the export was carried out, 0 otherwise.
int Misc_SaveLog(void);

// File names proposed from the serial number and a date: "%s_%04d%02d%02d.<ext>"
// (pattern != 0: "%s_*.<ext>"). Every character of the serial number other
// than letters, digits, ".", "_" and "-" becomes "_", and so does a leading
// ".", so that what the device sends never chooses a folder or a filter.
void Misc_ProposedName(char *out, int size, const char *serialNumber, int year, int month, int day,
                       const char *extension, int pattern);

// Replaces the file at path by size bytes of data, with the permissions of an
// ordinary user file: a temporary file in the same folder is written first and
// renamed over the target only when complete. 1 on success; otherwise 0 and an
// existing file is left as it was.
int Misc_WriteWholeFile(const char *path, const char *data, unsigned long size);
