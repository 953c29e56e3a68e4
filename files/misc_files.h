// Parameter-set files and the export of the device's event log. Each works on
// the connected device, asks for a file name with the file dialog and pauses
// the poll while it runs.
#pragma once

// Reads the device's parameter set and writes it into a file the user names.
// 1 when a name was accepted and the save was carried out, 0 otherwise.
int Misc_SaveSettings(void);
// Reads a parameter-set file the user chooses and writes it into the device
// and the main panel. 1 when a file was chosen and loaded, 0 otherwise.
int Misc_LoadSettings(void);
// Reads the whole event log from the device and writes it into a text file.
// 1 when a name was accepted and the export was carried out, 0 otherwise.
int Misc_SaveLog(void);
