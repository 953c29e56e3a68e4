// RS-232 services over QSerialPort: the port operations that the serial link
// relies on, and the list of the ports the system has. Ports are known by a
// number (the number the settings file keeps); see Rs232PortNumberOf for how a
// device gets its number, and Rs232PortName for the device a number opens.
//
// Every call records its status, read back with GetRs232Err(): 0 on success,
// a negative code on failure (time-out, line error, port not open).
#pragma once

enum {
    RS232_OK = 0,
    RS232_ERR_NOT_OPEN = -2,
    RS232_ERR_OPEN_FAILED = -3,
    RS232_ERR_TIMEOUT = -99,
    RS232_ERR_WRITE = -4,
    RS232_ERR_READ = -5,
    RS232_ERR_BAD_ARGUMENT = -6,
    // Why a port did not open (RS232_ERR_OPEN_FAILED: it is no serial port
    // that can be set up, or another cause).
    RS232_ERR_NO_DEVICE = -7,        // no such device (adapter unplugged)
    RS232_ERR_NO_PERMISSION = -8,    // the user may not open it (Linux: group dialout)
    RS232_ERR_BUSY = -9,             // another program holds it
    RS232_ERR_PORT_LOST = -10,       // the port failed under the program (device node gone)
};

#define RS232_MAX_PORT 9999
#define RS232_NAME_SIZE 64
#define RS232_PATH_SIZE 260
#define RS232_DESC_SIZE 128
#define RS232_LABEL_SIZE (RS232_NAME_SIZE + RS232_PATH_SIZE + 8)

enum { RS232_PARITY_NONE = 0 };

// ---- the ports the system has --------------------------------------------------
typedef struct {
    int number;                         // the port's number (1 or more)
    char name[RS232_NAME_SIZE];         // "ttyUSB0", "COM3"; "COM1" for a ZK40_COM1 mapping
    char path[RS232_PATH_SIZE];         // the device opened: "/dev/ttyUSB0"
    char description[RS232_DESC_SIZE];  // the adapter as the system names it, or ""
} Rs232PortInfo;

// The number a device name has by its own, so that the number stands for the
// same device as long as that device exists:
//   COM<n>                                              n (Windows)
//   ttyS<k>, ttyUSB<k>, ttyACM<k>, ttyAMA<k>, rfcomm<k>  1+k, 101+k, 201+k, 301+k, 401+k
//                                                       (k from 0 to 99, no leading zero)
// 0 for any other name: Rs232NumberPorts numbers those from 1001 on.
int Rs232PortNumberOf(const char *name);

// Numbers the ports that the system reports: by Rs232PortNumberOf, the others
// from 1001 on in the order of their names. Sorts them by number. Returns count.
int Rs232NumberPorts(Rs232PortInfo *ports, int count);

// The ports there are now, sorted by number (at most max): those the system
// reports (read anew on every call; nothing is opened), and every ZK40_COMn
// that names a path that exists, as number n and name "COMn". A number that
// ZK40_COMn maps is that path's alone: the system's port of that number is
// left out. Returns how many were written.
int Rs232ListPorts(Rs232PortInfo *out, int max);

// The text a port list shows for a port: its name and, when known, its
// adapter's description ("ttyUSB0 – FT232R USB UART"); a mapped COMn shows its path.
void Rs232PortLabel(const Rs232PortInfo *port, char *buf, int size);

// Device path of port n into buf (size bytes): ZK40_COMn when set and not
// empty; else the path of port n in the latest list (or an earlier one, for a
// port gone since); else on Windows COMn, and
// elsewhere the device that Rs232PortNumberOf numbers n ("/dev/ttyUSB0" for
// 101). Returns 0, or negative (buf empty) when n names no device.
int Rs232PortName(int port, char *buf, int size);
// The name of port n as the list shows it ("ttyUSB0", "COM3"); 0 or negative.
int Rs232PortShortName(int port, char *buf, int size);
// Port n as messages and the status line name it: its name with its device
// ("ttyUSB0 (/dev/ttyUSB0)", "COM1 (/tmp/sim-port)"), the name alone when the
// device only repeats it ("COM1", "\\.\COM1") or is not known. 0 or negative.
int Rs232PortWithDevice(int port, char *buf, int size);

// Test seam: the driver reports this output-queue length (GetOutQLen) whatever
// it holds, as a faulty driver may; negative: what it holds again.
void rs232_test_set_output_queue(int length);

// Test seam: the ports the system reports are these (count < 0: the system's own again).
void rs232_test_set_system_ports(const Rs232PortInfo *ports, int count);

// ---- opening and using a port -----------------------------------------------------

// Opens the port with the line settings; deviceName empty or null = the standard
// name of the port number. Returns 0 when open, negative otherwise. No flow
// control is set up. Opening a port that is already open reopens it. A port
// that does not open gives RS232_ERR_NO_DEVICE, _NO_PERMISSION, _BUSY or
// _OPEN_FAILED.
int OpenComConfig(int port, const char *deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);
// Opens with the default settings (9600 8N1), as the port probe does.
int OpenCom(int port, const char *deviceName);
int CloseCom(int port);              // a port that is not open is no fault
int SetComTime(int port, double timeoutSeconds);
int ComWrt(int port, const char *bytes, int count);    // count written, or negative
// Bytes still waiting to be sent, or negative. Pending bytes get up to the
// time-out to go out first (a blocking wait, no polling), so a caller that
// waits for 0 in a loop does not spin.
int GetOutQLen(int port);
int GetInQLen(int port);             // bytes received and not yet read, or negative
int ComRdByte(int port);             // next byte 0..255, or negative after the time-out
// Stores bytes up to the terminator (not stored), maxCount or the time-out;
// returns the number stored. Status: 0 when it ended at the terminator or at
// maxCount, RS232_ERR_TIMEOUT after the time-out.
int ComRdTerm(int port, char *buffer, int maxCount, int terminator);
int FlushInQ(int port);
int FlushOutQ(int port);
int GetRs232Err(void);
// Low latency: a USB adapter holds what it receives up to its latency timer
// (often 16 ms) before it hands it on, a delay on every answer. Opening a USB
// adapter or modem (ttyUSB, ttyACM) on Linux asks the serial driver for low
// latency; a driver that refuses leaves the port as it was (no failure).
enum {
    RS232_LOW_LATENCY_NOT_ASKED = 0,   // no USB adapter, or a system without the request
    RS232_LOW_LATENCY_ON = 1,
    RS232_LOW_LATENCY_REFUSED = -1,    // the driver refused it
};
int ComLowLatency(int port);   // what the open of the port got
// The latency timer (ms) that a USB adapter's driver reports for the port of
// that name ("ttyUSB0"), read without opening it; -1 when none is known.
int Rs232LatencyTimer(const char *name);

// 1 when the port failed under the program since it was opened: the system
// reported the device gone (a USB adapter pulled out), not a mere time-out.
// Such a port is closed at once; every call on it fails with
// RS232_ERR_PORT_LOST until it is opened again.
int ComPortLost(int port);
