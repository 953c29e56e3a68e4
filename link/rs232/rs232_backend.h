// Inside the RS-232 services: the few primitives that each system's backend
// (rs232_posix.cpp over Qt Serial Port, rs232_win32.cpp over the Win32
// communications API) supplies to the one core (rs232.cpp). The core writes
// the interface of rs232.h once: its argument checks and status codes, the
// port map, the byte and terminator reads against their deadlines, the input
// buffer, the flush rules and what a lost port does. A backend only talks to
// the system.
//
// A primitive that fails returns a negative RS232_ERR_ code: RS232_ERR_PORT_LOST
// when the backend knows the device is gone; another code (RS232_ERR_READ,
// RS232_ERR_WRITE) leaves the core to ask rs232_line_lost; RS232_ERR_TIMEOUT
// is a wait that ended without what it waited for. After RS232_ERR_PORT_LOST
// the core closes the line.
#pragma once

#include <vector>

#include "link/rs232/rs232.h"

// One system port as the backend keeps it; the core holds one per port number,
// created at the number's first open and kept (and reopened) from then on.
struct Rs232Line;

struct Rs232LineSettings {
    long baudRate;
    int parity;          // RS232_PARITY_NONE, 1 odd, 2 even, 3 mark, 4 space
    int dataBits;        // 5 to 8
    int stopBits;        // 1 or 2
    int inputQueueSize;
    int outputQueueSize;
    double timeout;      // seconds: the port's time-out right after the open
};

// What rs232_line_output_queue returns when the driver cannot tell.
constexpr int RS232_QUEUE_UNKNOWN = -1;

Rs232Line *rs232_line_create(int port);
void rs232_line_destroy(Rs232Line *line);   // closed first where still open
// Opens the device at path with the settings, the queues emptied. RS232_OK, or
// why not: RS232_ERR_NO_DEVICE, _NO_PERMISSION, _BUSY, _OPEN_FAILED.
int rs232_line_open(Rs232Line *line, const char *path, const Rs232LineSettings &settings);
void rs232_line_close(Rs232Line *line);   // a line that is not open is no fault
bool rs232_line_is_open(const Rs232Line *line);
// Hands count bytes to the driver; a backend whose writes block gives up
// after their line time and the time-out (seconds). The count taken (fewer:
// the write timed out), or negative.
int rs232_line_write(Rs232Line *line, const char *bytes, int count, double timeout);
// Takes up to size received bytes into buffer, waiting up to waitMs for the
// first when none is there (0: only what the driver holds now). The count
// taken, 0 when none came (a backend may come back early: the core asks again
// for the rest of its time), or negative.
int rs232_line_read(Rs232Line *line, char *buffer, int size, int waitMs);
int rs232_line_input_queue(Rs232Line *line);    // bytes received, not yet read; or negative
// Bytes still to be sent, now, without waiting: RS232_QUEUE_UNKNOWN when the
// driver cannot tell, negative (another code) on failure.
int rs232_line_output_queue(Rs232Line *line);
// Lets what is still to be sent go out, waiting up to about the time-out
// (seconds) in blocking waits, never in a polling loop; then the bytes still
// to be sent, or negative.
int rs232_line_drain(Rs232Line *line, double timeout);
// Discards what was received and not read (input) or what is still to be sent.
int rs232_line_purge(Rs232Line *line, bool input);
// Whether the device behind the line is gone (a USB adapter pulled out, the
// far end of a pseudo-terminal closed) rather than merely silent. Asked after
// a primitive failed; a failure that is not the device's end is cleared.
bool rs232_line_lost(Rs232Line *line);
// Asks the driver for low latency where the system has such a request and the
// device at path wants it: an RS232_LOW_LATENCY_ state.
int rs232_line_low_latency(Rs232Line *line, const char *path);

// The latency timer (ms) the driver reports for the port of that name (a
// plain name, checked by the core), or -1.
int rs232_latency_timer(const char *name);

// The serial ports the system reports now, unnumbered: name, device path and
// the adapter's description where the system has one. Opens nothing.
std::vector<Rs232PortInfo> rs232_system_ports();

// For a backend that learns outside any call (from the event loop) that the
// device of the port is gone: the port reports RS232_ERR_PORT_LOST from now
// on. The backend closes the line once it safely can.
void rs232_mark_lost(int port);
