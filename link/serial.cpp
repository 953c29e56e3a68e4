// The serial link to the device: one port, one transaction at a time. The frame
// is built on the stack and the reply lands in a static buffer, so a transaction
// allocates nothing.
#include "link/serial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/globals.h"
#include "link/rs232/rs232.h"

static_assert(int(SERIAL_OPEN_NO_DEVICE) == int(RS232_ERR_NO_DEVICE)
                  && int(SERIAL_OPEN_NO_PERMISSION) == int(RS232_ERR_NO_PERMISSION)
                  && int(SERIAL_OPEN_BUSY) == int(RS232_ERR_BUSY),
              "serial_open_failure passes the RS-232 status on");
static_assert(SERIAL_PORT_NAME_SIZE == RS232_NAME_SIZE && SERIAL_PORT_PATH_SIZE == RS232_PATH_SIZE);

int sererr = 0;
int deverr = 0;

#define SERIAL_TRIES 3
#define SERIAL_READ_TIMEOUT 0.25
#define SERIAL_BAUD 19200
#define SERIAL_INPUT_QUEUE 512
#define SERIAL_OUTPUT_QUEUE 4096
#define SERIAL_ERR_NOT_ACKNOWLEDGED 103
#define SERIAL_ERR_OPEN 105
#define SERIAL_BYTE_SECONDS (10.0 / SERIAL_BAUD)   // start, eight data, stop
#define SERIAL_DELAYS 1024                          // answer delays kept for the figures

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
static SerialSendHook send_hook = nullptr;

// ---- link health ------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

static SerialStats stats;
static double delays[SERIAL_DELAYS];   // the latest answer delays, a ring
static double wire_seconds = 0;        // line time of the bytes since the open
static double late_seconds = 0;        // what the answers took beyond it
static Clock::time_point ack_at;       // when the latest acknowledgement came
static int reply_owed = 0;             // the latest command was acknowledged, its reply not read

static double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// An answer of `bytes` bytes, asked for (or begun) at `from`, complete at `to`.
static void stats_answer(Clock::time_point from, Clock::time_point to, int bytes)
{
    const double late = std::max(0.0, seconds_between(from, to) - bytes * SERIAL_BYTE_SECONDS);
    delays[stats.answers % SERIAL_DELAYS] = late;
    stats.answers++;
    late_seconds += late;
}

void serial_stats_reset(void)
{
    stats = SerialStats{};
    wire_seconds = 0;
    late_seconds = 0;
}

void serial_stats(SerialStats *out)
{
    if (!out)
        return;
    *out = stats;
    const int n = int(std::min<long>(stats.answers, SERIAL_DELAYS));
    if (n == 0)
        return;
    double sorted[SERIAL_DELAYS];
    std::copy(delays, delays + n, sorted);
    std::sort(sorted, sorted + n);
    out->delayMedian = sorted[n / 2];
    out->delayP95 = sorted[std::min(n - 1, (n * 95 + 99) / 100 - 1)];
}

void serial_stats_poll(double seconds, double wire)
{
    stats.polls++;
    stats.pollSeconds = seconds;
    stats.pollWire = wire;
}

double serial_wire_seconds(void)
{
    return wire_seconds;
}

double serial_late_seconds(void)
{
    return late_seconds;
}

void serial_set_lamp_hook(SerialLampHook hook)
{
    lamp_hook = hook;
}

void serial_set_wait_hook(SerialWaitHook hook)
{
    wait_hook = hook;
}

void serial_set_send_hook(SerialSendHook hook)
{
    send_hook = hook;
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
    int dropped = 0, pending = 0;
    SetComTime(port, seconds);
    for (int byte; std::chrono::steady_clock::now() < giveUp && (byte = ComRdByte(port)) >= 0; dropped++) {
        pending = byte != '\r';
        stats.lateDropped += !pending;   // one answer each up to its CR
    }
    stats.lateDropped += pending;   // and one cut short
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
        serial_stats_reset();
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

// Waits until the output queue is empty or the library reports an error, at
// most the frame's line time and a read time-out: a driver that reports
// nonsense for its queue does not hold the link.
static void serial_drain(int length)
{
    const auto giveUp = Clock::now() + std::chrono::duration<double>(length * SERIAL_BYTE_SECONDS + read_timeout);
    while (GetOutQLen(port) > 0 && Clock::now() < giveUp)
        ;   // GetOutQLen itself waits for the port to write; this never spins
}

char serial_cmdout(unsigned char address, const char *command)
{
    // The hook's own transactions may reuse the buffer the command lies in:
    // what goes out is the command as it was. One too long for a frame is
    // refused below anyway.
    char kept[SERIAL_FRAME_SIZE];
    const size_t given = command ? strlen(command) : sizeof kept;
    if (port >= 0 && send_hook && given < sizeof kept) {
        memcpy(kept, command, given + 1);
        send_hook(kept);
        command = kept;
    }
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
        const Clock::time_point written = Clock::now();
        ComWrt(port, frame, length);
        serial_drain(length);
        reply = ComRdByte(port);   // a time-out here is an expected outcome
        stats.sent++;
        stats.resends += tries > 0;
        wire_seconds += length * SERIAL_BYTE_SECONDS;
        if (reply >= 0) {
            silent = 0;
            ack_at = Clock::now();
            stats_answer(written, ack_at, length + 1);
            wire_seconds += SERIAL_BYTE_SECONDS;
            if (reply == SERIAL_ACK)
                stats.acknowledged++;
            else
                stats.refused++;
        } else {
            timedOut++;
            stats.unanswered++;
        }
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
    reply_owed = reply == SERIAL_ACK;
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
    for (; unanswered > 0 && port >= 0; unanswered--) {
        if (ComRdTerm(port, scrap, sizeof scrap - 1, '\r') <= 0 || serial_port_failed())
            break;
        stats.lateDropped++;
    }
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
    // The lamp's drawing is the window's time, not the answer's.
    const Clock::time_point lamp = Clock::now();
    serial_lamp(SERIAL_LAMP_RX, 1);
    ack_at += Clock::now() - lamp;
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
    if (status == 0 && n > 0) {
        // A whole reply: how late it came after its acknowledgement.
        wire_seconds += (n + 1) * SERIAL_BYTE_SECONDS;
        if (reply_owed)
            stats_answer(ack_at, Clock::now(), n + 1);
        stats.checksumErrors += n > 2 && reply == empty_reply;
    }
    reply_owed = 0;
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

void serial_port_names(int number, char *name, int nameSize, char *path, int pathSize)
{
    if (nameSize > 0) {
        name[0] = '\0';
        Rs232PortShortName(number, name, nameSize);
    }
    if (pathSize > 0) {
        path[0] = '\0';
        Rs232PortName(number, path, pathSize);
    }
}

void serial_port_label(int number, char *buf, int size)
{
    if (size > 0 && Rs232PortWithDevice(number, buf, size) < 0)
        buf[0] = '\0';
}
