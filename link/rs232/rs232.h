// RS-232 services over QSerialPort: the port operations that the serial link
// relies on. Ports are numbered as COM ports (1 = COM1). On Windows COMn is the
// system's COMn; elsewhere it is the device path in the environment variable
// ZK40_COMn when that is set, else /dev/ttyS<n-1>.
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
    RS232_ERR_PORT_LOST = -7,   // the port failed under the program (device node gone)
};

enum { RS232_PARITY_NONE = 0 };

// Device path of COM port n into buf (size bytes). Returns 0, or negative when
// n is below 1.
int Rs232PortName(int port, char *buf, int size);

// Opens the port with the line settings; deviceName empty or null = the standard
// name of the port number. Returns 0 when open, negative otherwise. No flow
// control is set up. Opening a port that is already open reopens it.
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
// 1 when the port failed under the program since it was opened: the system
// reported the device gone (a USB adapter pulled out), not a mere time-out.
// Such a port is closed at once; every call on it fails with
// RS232_ERR_PORT_LOST until it is opened again.
int ComPortLost(int port);
