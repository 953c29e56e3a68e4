// The port list of the main window (MAINPANEL_COMPORT): the serial ports the
// system has now, each under its number (link/rs232/rs232.h says how a device
// gets its number), labelled with its device name and adapter.
#pragma once

// Fills the list anew. The chosen port stays chosen while it is still there;
// else the port last connected to, when it is there again; else the first item.
void Ports_Fill(void);
// Notes the port the user connects to (its number).
void Ports_Remember(int number);
// 1 when the list holds no port (all of them gone at the last fill).
int Ports_Empty(void);
// The list's tooltip: the chosen port's whole label and, for a USB adapter,
// whether the connection got low latency, or the adapter's latency timer.
void Ports_ShowLatency(void);
