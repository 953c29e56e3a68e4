// The port list of the main window (MAINPANEL_COMPORT): the serial ports the
// system has now, each under its number (link/rs232/rs232.h says how a device
// gets its number), labelled with its device name and adapter.
#pragma once

// Fills the list anew. The chosen port stays chosen while it is still there;
// else the first item is chosen.
void Ports_Fill(void);
