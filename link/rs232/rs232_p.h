// Inside the RS-232 services: what each system's backend gives the shared
// port-list code (ports.cpp).
#pragma once

#include <cstddef>
#include <vector>

#include "link/rs232/rs232.h"

// The serial ports the system reports now, unnumbered: name, device path and
// the adapter's description where the system has one. Opens nothing.
std::vector<Rs232PortInfo> rs232_system_ports();

// Shared by both backends (ports.cpp).
int rs232_set_status(int status);   // what GetRs232Err reports next; returns status
bool rs232_valid_port(int port);    // 1 to RS232_MAX_PORT
bool rs232_valid_settings(long baudRate, int parity, int dataBits, int stopBits, int inQ, int outQ);
// Copies UTF-8 text into a fixed field, cut at a character boundary.
void rs232_copy_field(char *field, size_t size, const char *text, size_t length);
