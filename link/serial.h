// The serial link: one RS-232 port, one transaction at a time. A command frame
// (optional "#%02X" bus address, command text, two-digit checksum, CR) goes out up
// to three times until the device acknowledges with ACK; then the reply frame is
// read and its checksum checked. Errors stay in sererr and deverr.
#pragma once

#define SERIAL_ACK 0x06
#define SERIAL_NAK 0x15

#define SERIAL_BUFFER_SIZE 100   // 99 received bytes and the terminating zero
#define SERIAL_FRAME_SIZE 4096   // a command text is at most 4089 characters

extern int sererr;   // transport error: 0, 101..105, or a negative RS-232 status
extern int deverr;   // device error parsed from the latest reply

int serial_init(int port);
void serial_close(void);
void serial_tmo(double seconds);
char serial_cmdout(unsigned char address, const char *command);
char *serial_getcmd(void);

// The RS-232 status of the latest serial_init (0 when the port opened, else
// RS232_ERR_NO_DEVICE, _NO_PERMISSION, _BUSY, ...) and, in *number, its port.
int serial_open_failure(int *number);

// The statuses of a port that did not open because it is not there (an adapter
// unplugged), because the user may not open it, or because another program
// holds it. Any other negative status: no serial port that can be set up.
enum { SERIAL_OPEN_NO_DEVICE = -7, SERIAL_OPEN_NO_PERMISSION = -8, SERIAL_OPEN_BUSY = -9 };

// Port number n as the port list names it ("ttyUSB0", "COM3") and the device
// it opens ("/dev/ttyUSB0"); either is empty when n names none.
#define SERIAL_PORT_NAME_SIZE 64
#define SERIAL_PORT_PATH_SIZE 260
void serial_port_names(int number, char *name, int nameSize, char *path, int pathSize);
// Port number n as messages name it: "ttyUSB0 (/dev/ttyUSB0)", or "COM1"
// where the device only repeats the name (Rs232PortWithDevice).
#define SERIAL_PORT_LABEL_SIZE (SERIAL_PORT_NAME_SIZE + SERIAL_PORT_PATH_SIZE + 8)
void serial_port_label(int number, char *buf, int size);

// How many times serial_init has opened a port (each open costs the settle delay).
long serial_opens(void);

// 1 when the last serial_cmdout drew no byte at all from the device (no ACK,
// no NAK, nothing) in any of its transmissions: the device is not answering,
// or its port was lost (below).
int serial_silent(void);

// What the link shows of its traffic and how it waits. The window lights its
// two traffic lamps and keeps repainting while the link waits; a program
// without a window leaves the lamp hook empty and the link then simply sleeps.
enum { SERIAL_LAMP_TX = 0, SERIAL_LAMP_RX = 1 };
typedef void (*SerialLampHook)(int lamp, int on);
typedef void (*SerialWaitHook)(double seconds);
void serial_set_lamp_hook(SerialLampHook hook);   // null: no lamps
void serial_set_wait_hook(SerialWaitHook hook);   // null: a plain sleep
// Called with the command text at the start of every serial_cmdout on an open
// port, before anything is sent; the hook may run transactions of its own.
typedef void (*SerialSendHook)(const char *command);
void serial_set_send_hook(SerialSendHook hook);   // null: none
// Waits the given time the way the link waits (settle delay, reply polling).
void serial_wait(double seconds);
// 1 when reply bytes have arrived and are not yet read.
int serial_reply_pending(void);
// Reads and drops whatever arrives until the line has been quiet for the
// given time (at most 40 times that in all): the late answers that a slow
// device still owes to frames sent earlier. The read time-out is as before
// afterwards. Returns how many bytes were dropped.
int serial_quiet(double seconds);
// The port failed under the link (a USB adapter pulled out: the system reports
// the device gone, which a silent device never does). The link closes it at
// once, as serial_close does, so that every later transaction fails without
// waiting (sererr = RS232_ERR_PORT_LOST), and keeps its number here until the
// caller has ended the connection and calls serial_forget_lost. A successful
// serial_init forgets it as well. 0 when no port was lost.
int serial_lost(void);
void serial_forget_lost(void);

// The health of the link since the port was opened (serial_init starts them
// afresh): what happened to each transmission of a frame, and how late the
// answers came beyond their bytes' time on the line at 19200 Bd.
//   sent = acknowledged + refused + unanswered, one outcome each;
//   resends = the transmissions after the first of a command.
typedef struct {
    long sent;             // frames written to the line
    long acknowledged;     // answered with ACK
    long refused;          // answered with NAK or another byte
    long unanswered;       // no byte within the read time-out
    long checksumErrors;   // replies whose checksum was wrong or unreadable
    long resends;
    long lateDropped;      // answers that came after their frame was given up, dropped
    long answers;          // answer delays measured (an ACK and a reply each count)
    double delayMedian;    // seconds an answer came after its line time: median,
    double delayP95;       // and 95th percentile (0 while none measured)
    long polls;            // polls reported by serial_stats_poll
    double pollSeconds;    // the latest poll: how long it took,
    double pollWire;       // and its bytes' time on the line
} SerialStats;
void serial_stats(SerialStats *stats);
void serial_stats_reset(void);   // the address search does so once it found the device
// The window's poll reports its length here (the link cannot tell a poll apart).
void serial_stats_poll(double seconds, double wire);
// Line time of everything sent and received since the open (seconds): the
// poll takes it before and after to know its own wire time.
double serial_wire_seconds(void);
// How late the answers of the latest transactions came, summed (seconds)
// since the open: the poll's share of its time that the line did not need.
double serial_late_seconds(void);

// The figures above (and whether the port got low latency) as text in the
// current language, one "label: value" line each; returns its length.
int serial_stats_report(char *buf, int size);
// "on", "refused by the driver", ... for an RS232_LOW_LATENCY_ state.
const char *serial_low_latency_text(int state);

// The pause after a successful open. The program always uses 1.0 s; the test
// suite may shorten it.
void serial_set_settle_delay(double seconds);
double serial_settle_delay(void);
