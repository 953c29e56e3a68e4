// Inside the RS-232 services: helpers of the port list (ports.cpp) that the
// core and the backends use as well.
#pragma once

#include <cstddef>

#include "link/rs232/rs232.h"

int rs232_set_status(int status);   // what GetRs232Err reports next; returns status
bool rs232_valid_port(int port);    // 1 to RS232_MAX_PORT
bool rs232_valid_settings(long baudRate, int parity, int dataBits, int stopBits, int inQ, int outQ);
// Copies UTF-8 text into a fixed field, cut at a character boundary.
void rs232_copy_field(char *field, size_t size, const char *text, size_t length);
