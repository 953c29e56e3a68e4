// Process-wide state shared by the modules. Everything runs on the one
// user-interface thread, so plain globals are enough.
#pragma once

// Start-up, settings and shutdown
extern int port;            // COM port (1 = COM1); -1 while no port is open; 0 = none stored
extern int adr;             // bus address of the main panel and terminal; -1 asks for a search
extern int spwd;            // current access level 0..4
extern unsigned int pwd;    // remembered password
extern int pwdr;            // 1 when a remembered login was read from the settings file
extern int lang;            // index of the chosen language
extern int waitfordevice;   // a lost port waits for the device to come back (1, the default)

// Panel handles, -1 until loaded
extern int MainPanel;
extern int GraphPanel;
extern int TransPanel;
extern int aph;             // about box

// Connection and polling
extern int connected;
extern int portopen;
extern int haslcd;
extern int notfirst;
extern int MeasureInProgress;
extern int FocusOn;
extern int lcd;
extern int scl;
extern double DVAL[3][15];

// Languages
extern char language[64];
extern char lwlfile[260];

// ZK40_VERSION, the version appended to titles ("1.13"), comes from the build
// files (the project's VERSION), the one place that names it.
#ifndef ZK40_VERSION
#error "ZK40_VERSION is defined by the build (CMakeLists.txt)"
#endif
