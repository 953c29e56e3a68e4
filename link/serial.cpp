// The serial link to the device: one port, one transaction at a time. The frame
// is built on the stack and the reply lands in a static buffer, so a transaction
// allocates nothing.
#include "link/serial.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/globals.h"
#include "link/rs232/rs232.h"

int sererr = 0;
int deverr = 0;

#define SERIAL_TRIES 3
#define SERIAL_READ_TIMEOUT 0.25
#define SERIAL_BAUD 19200
#define SERIAL_INPUT_QUEUE 512
#define SERIAL_OUTPUT_QUEUE 4096
#define SERIAL_ERR_NOT_ACKNOWLEDGED 103
#define SERIAL_ERR_OPEN 105

static char buffer[SERIAL_BUFFER_SIZE];
static char empty_reply[1];
static double settle_delay = 1.0;
static int link_port = -1;   // the port this module opened, whatever `port` says now
static int silent = 0;       // the last serial_cmdout got no byte back at all
static int lost_port = 0;    // the port that failed under the link; 0 = none
static int open_tried = 0;   // the port of the latest serial_init, and
static int open_status = 0;  // its RS-232 status (0 when it opened)
static int unanswered = 0;   // transmissions of the acknowledged command that timed out
static double ack_took = 0;  // seconds from its first transmission to its acknowledgement
static double read_timeout = SERIAL_READ_TIMEOUT;
static long opens = 0;       // ports opened since the start
static SerialLampHook lamp_hook = nullptr;
static SerialWaitHook wait_hook = nullptr;

void serial_set_lamp_hook(SerialLampHook hook)
{
    lamp_hook = hook;
}

void serial_set_wait_hook(SerialWaitHook hook)
{
    wait_hook = hook;
}

void serial_wait(double seconds)
{
    if (wait_hook)
        wait_hook(seconds);
    else if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

int serial_reply_pending(void)
{
    return port >= 0 && GetInQLen(port) > 0;
}

static int serial_port_failed(void);

int serial_quiet(double seconds)
{
    if (port < 0 || !(seconds > 0))
        return 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(40 * seconds);
    int dropped = 0;
    SetComTime(port, seconds);
    while (std::chrono::steady_clock::now() < giveUp && ComRdByte(port) >= 0)
        dropped++;
    if (!serial_port_failed())
        SetComTime(port, read_timeout);
    return dropped;
}

void serial_set_settle_delay(double seconds)
{
    settle_delay = seconds;
}

double serial_settle_delay(void)
{
    return settle_delay;
}

static void serial_lamp(int lamp, int on)
{
    if (lamp_hook)
        lamp_hook(lamp, on);
}

static void serial_flush(void)
{
    FlushInQ(port);
    FlushOutQ(port);
}

int serial_silent(void)
{
    return silent;
}

int serial_lost(void)
{
    return lost_port;
}

void serial_forget_lost(void)
{
    lost_port = 0;
}

// Lets go of a port that failed under the link; 1 when it did.
static int serial_port_failed(void)
{
    if (port < 0 || !ComPortLost(port))
        return 0;
    lost_port = port;
    CloseCom(port);
    if (link_port == port)
        link_port = -1;
    port = -1;
    sererr = RS232_ERR_PORT_LOST;
    return 1;
}

int serial_open_failure(int *number)
{
    if (number)
        *number = open_tried;
    return open_status;
}

long serial_opens(void)
{
    return opens;
}

int serial_init(int n)
{
    if (port == n)
        CloseCom(n);
    // The link owns one port at a time: release one it opened under another number.
    if (link_port > 0 && link_port != n)
        CloseCom(link_port);
    link_port = -1;

    open_tried = n;
    open_status = OpenComConfig(n, "", SERIAL_BAUD, RS232_PARITY_NONE, 8, 1, SERIAL_INPUT_QUEUE,
                                SERIAL_OUTPUT_QUEUE);
    unanswered = 0;
    if (open_status == 0) {
        SetComTime(n, SERIAL_READ_TIMEOUT);
        read_timeout = SERIAL_READ_TIMEOUT;
        port = n;
        link_port = n;
        lost_port = 0;
        sererr = 0;
        opens++;
        serial_wait(settle_delay);   // the device needs a moment after the line comes up
    } else {
        port = -1;
        sererr = SERIAL_ERR_OPEN;
    }
    return port > 0;
}

void serial_close(void)
{
    // The port this link opened goes, even when `port` was changed meanwhile.
    if (link_port > 0 && link_port != port) {
        CloseCom(link_port);
        link_port = -1;
    }
    if (port < 0)
        return;
    CloseCom(port);
    if (link_port == port)
        link_port = -1;
    sererr = 0;
    port = -1;
}

void serial_tmo(double seconds)
{
    SetComTime(port, seconds);
    read_timeout = seconds;
}

// Frame: optional "#%02X" prefix, command text, "%02X" checksum over every byte
// before it, CR. Returns its length, or -1 when the text does not fit.
static int serial_frame(char *frame, unsigned char address, const char *command)
{
    if (!command)
        return -1;
    size_t length = strlen(command);
    if (length > SERIAL_FRAME_SIZE - 7)
        return -1;
    int n = 0;
    if (address != 0)
        n = snprintf(frame, SERIAL_FRAME_SIZE, "#%02X", address);
    memcpy(frame + n, command, length);
    n += int(length);
    unsigned int sum = 0;
    for (int i = 0; i < n; i++)
        sum += (unsigned char)frame[i];
    n += snprintf(frame + n, SERIAL_FRAME_SIZE - size_t(n), "%02X\r", sum & 0xFF);
    return n;
}

// Waits until the output queue is empty or the library reports an error.
static void serial_drain(void)
{
    while (GetOutQLen(port) > 0)
        ;   // GetOutQLen itself waits for the port to write; this never spins
}

char serial_cmdout(unsigned char address, const char *command)
{
    silent = lost_port != 0;   // nothing comes back from a lost port
    if (port < 0)
        return SERIAL_NAK;
    char frame[SERIAL_FRAME_SIZE];
    int length = serial_frame(frame, address, command);
    if (length < 0) {
        // Too long for a frame: nothing is sent, and the caller sees a refusal.
        sererr = SERIAL_ERR_NOT_ACKNOWLEDGED;
        return SERIAL_NAK;
    }
    serial_flush();
    silent = 1;
    if (serial_port_failed())
        return SERIAL_NAK;
    serial_lamp(SERIAL_LAMP_TX, 1);
    int reply = -1, timedOut = 0;
    const auto first = std::chrono::steady_clock::now();
    for (int tries = 0; tries < SERIAL_TRIES && reply != SERIAL_ACK; tries++) {
        ComWrt(port, frame, length);
        serial_drain();
        reply = ComRdByte(port);   // a time-out here is an expected outcome
        if (reply >= 0)
            silent = 0;
        else
            timedOut++;
        if (serial_port_failed())
            break;
        if (reply == SERIAL_ACK) {
            sererr = 0;
        } else {
            sererr = SERIAL_ERR_NOT_ACKNOWLEDGED;
            serial_flush();
        }
    }
    serial_lamp(SERIAL_LAMP_TX, 0);
    if (port < 0)
        return SERIAL_NAK;
    // A device that was only slow takes every frame that timed out as well,
    // and answers each of them later: the reply read drops those answers.
    unanswered = reply == SERIAL_ACK ? timedOut : 0;
    ack_took = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    FlushOutQ(port);   // the reply follows in the input queue: keep it
    // No byte at all (time-out, line error) is reported as a refusal.
    return reply >= 0 ? (char)reply : (char)SERIAL_NAK;
}

// Hexadecimal number of one or two digits after leading blanks; -1 when none.
static int serial_hex2(const char *text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    int value = -1;
    for (int i = 0; i < 2; i++) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            break;
        value = (value < 0 ? 0 : value * 16) + digit;
    }
    return value;
}

// Decimal number after leading blanks, as "%d" reads it; 0 when none.
static int serial_decimal(const char *text)
{
    char *end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (end == text)
        return 0;
    if (value > INT_MAX || (errno == ERANGE && value > 0))
        return INT_MAX;
    if (value < INT_MIN || (errno == ERANGE && value < 0))
        return INT_MIN;
    return int(value);
}

// Checks the frame of n received bytes in buffer. Returns the reply text, or the
// empty text when the checksum is wrong or unreadable (then an "ERR" in the
// bytes still yields deverr from the fourth character).
static char *serial_check(int n)
{
    if (n <= 2)
        return empty_reply;
    buffer[n] = 0;
    unsigned int sum = 0;
    for (int i = 0; i < n - 2; i++)
        sum += (unsigned char)buffer[i];
    int checksum = serial_hex2(buffer + n - 2);
    if (checksum == int(sum & 0xFF)) {
        buffer[n - 2] = 0;
        return buffer;
    }
    if (checksum < 0 && strstr(buffer, "ERR")) {
        int code = serial_hex2(buffer + 3);
        deverr = code < 0 ? 0 : code;
    }
    return empty_reply;
}

// Reads and drops the answers (acknowledgement and reply) that a slow device
// still owes to frames sent again after a time-out, so that they are not
// taken for the replies to the next commands. Each may come as late as the
// acknowledgement came; the wait ends at the first that does not come.
static void serial_drop_late_answers(void)
{
    char scrap[SERIAL_BUFFER_SIZE];
    SetComTime(port, ack_took + read_timeout);
    for (; unanswered > 0 && port >= 0; unanswered--)
        if (ComRdTerm(port, scrap, sizeof scrap - 1, '\r') <= 0 || serial_port_failed())
            break;
    unanswered = 0;
    if (port >= 0)
        SetComTime(port, read_timeout);
}

char *serial_getcmd(void)
{
    deverr = 0;
    empty_reply[0] = 0;   // callers may have written into it
    if (port < 0)
        return empty_reply;
    serial_lamp(SERIAL_LAMP_RX, 1);
    sererr = 0;
    int n = ComRdTerm(port, buffer, SERIAL_BUFFER_SIZE - 1, '\r');
    int status = GetRs232Err();
    if (serial_port_failed()) {
        serial_lamp(SERIAL_LAMP_RX, 0);
        return empty_reply;
    }
    if (n < 0)
        n = 0;
    char *reply = serial_check(n);
    sererr = status;
    if (sererr != 0) {
        FlushInQ(port);
    } else {
        if (reply != empty_reply && strlen(reply) > 5 && strstr(reply, "ERR"))
            deverr = serial_decimal(reply + 5);
        if (deverr == 2)
            spwd = 0;
    }
    serial_lamp(SERIAL_LAMP_RX, 0);
    if (unanswered > 0) {
        // The reply text is kept in buffer; the late answers go elsewhere.
        const int savedSererr = sererr;
        serial_drop_late_answers();
        if (port >= 0)
            sererr = savedSererr;
    }
    if (port >= 0)
        serial_flush();
    return reply;
}
