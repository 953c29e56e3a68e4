// Start-up and shutdown of the program.
#pragma once

#define STARTUP_RESOURCE_FILE "ZK40 service.uir"

// The whole start-up before the event loop: starts the platform, keeps the
// program to one instance, then StartPanels. 0 to go on running, 1 when
// another instance runs (the program then ends with 0), -1 on failure.
int StartSystem(int argc, char **argv);

// Loads the three permanent panels and sets them up from the ports, the user
// settings and the language files, shows the main window and installs the grid
// callbacks. 0, or -1 when a panel cannot be loaded (nothing is left loaded).
int StartPanels(void);

// Runs the event loop until the quit button or the main window's close box
// ends it, then the shutdown (CloseSystem). Returns the exit code, 0.
int RunSystem(void);

// The exit handler: saves the settings, closes the link (logging out a
// connected device) and discards the panels. Runs once; later calls do nothing.
void CloseSystem(void);

// Discards the permanent panels and sets their handles back to -1.
void DiscardPermanentPanels(void);
