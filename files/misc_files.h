// Parameter-set files and the export of the device's event log, as the
// window's buttons run them: each works on the connected device, asks for a
// file name with the file dialog and pauses the poll while it runs. The device
// halves, which a program without a window calls as well, are in misc_device.h.
#pragma once

#include <string>

#include "files/misc_device.h"
#include "files/misc_dialogs.h"

// How the last save, load or log export ended, for the window to report:
// the file, and for a load the number of values it sent to the device.
// MISC_NOTHING, or the result of the device half (MISC_DONE, ... in misc_device.h).
enum { MISC_NOTHING = -1 };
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

// The load-failure message for a load's result and report: why it failed,
// the values the device did not take, those not sent after them and the
// count it took.
std::string Misc_LoadFailureText(int result, const MiscLoadReport &report);
