// The user settings file: two text lines.
//   line 1: "%d %d" (port, bus address), or with a remembered login
//           "%d %d %d" (port, address, level) + " " + the sealed password
//   line 2: "%d" (language index), no line break after it
//   line 3: "0" only when a lost port is not to wait for its device (the
//           default waits, and its file has no third line)
// Read field by field as "%d %d %d %8x" would: a field that cannot be read ends
// the line and the fields before it keep their values. A plain hexadecimal
// password (the older form) is read as well; it is sealed at the next write.
#pragma once

#include <cstdio>

#define SETTINGS_LINE_MAX 1022

// Reads one line of at most 1022 characters into buf (size >= 1023) and drops
// the rest of a longer line. 0 at the end of the file.
int Settings_ReadLine(FILE *f, char *buf, int size);

// Scans line 1 into the four fields in order; returns how many were read (0..4).
int Settings_ScanLine1(const char *line, int *port, int *adr, int *level, unsigned int *pwd);

// Opens the settings file and scans its first line as above. Returns the number
// of fields read, or -1 when the file cannot be opened.
int Settings_ReadLine1(int *port, int *adr, int *level, unsigned int *pwd);

// Start-up: port, adr, spwd, pwd, pwdr from line 1 and lang from line 2.
void Settings_Load(void);

// Exit: writes both lines (port from MAINPANEL_COMPORT, adr, the remembered
// login with its level). Returns 1 when the file was written.
int Settings_Save(void);
