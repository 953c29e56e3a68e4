// RS-232 services: the one core of the interface in rs232.h, over the
// primitives of a system's backend (rs232_backend.h). One port per number,
// used from the one user-interface thread.
//
// The core keeps, per port, the time-out, whether the port was lost, and a
// small buffer of what the backend has read and no caller has taken yet (the
// queries and flushes below include it). Every wait is a backend's blocking
// wait bounded by what is left of the call's deadline, never a polling loop.
#include "link/rs232/rs232.h"
#include "link/rs232/rs232_backend.h"
#include "link/rs232/rs232_p.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr double kDefaultTimeout = 10.0;   // seconds, until SetComTime
constexpr int kChunk = 512;                // bytes taken from the backend per read

using Clock = std::chrono::steady_clock;

struct LineEnd {
    void operator()(Rs232Line *line) const { rs232_line_destroy(line); }
};

struct ComPort {
    std::unique_ptr<Rs232Line, LineEnd> line;   // the backend's, created at the first open, kept
    double timeout = kDefaultTimeout;
    bool lost = false;           // failed under the program since it was opened
    int lowLatency = RS232_LOW_LATENCY_NOT_ASKED;
    char pending[kChunk];        // read from the backend, not yet taken
    int head = 0, tail = 0;
    int buffered() const { return tail - head; }
};

std::map<int, ComPort> comPorts;   // by port number, created on first open

int fakeOutputQueue = -1;          // see rs232_test_set_output_queue

// The open port of a number, or null.
ComPort *openPort(int port)
{
    if (!rs232_valid_port(port))
        return nullptr;
    auto it = comPorts.find(port);
    return it != comPorts.end() && it->second.line && rs232_line_is_open(it->second.line.get()) ? &it->second : nullptr;
}

// Status of a call on a port that is not open: one that failed stays failed.
int notOpen(int port)
{
    auto it = rs232_valid_port(port) ? comPorts.find(port) : comPorts.end();
    return rs232_set_status(it != comPorts.end() && it->second.lost ? RS232_ERR_PORT_LOST : RS232_ERR_NOT_OPEN);
}

void closePort(ComPort &com)
{
    rs232_line_close(com.line.get());
    com.head = com.tail = 0;
}

// After a primitive failed with status: a port whose device is gone is closed
// at once, so that nothing more waits on it, and reports RS232_ERR_PORT_LOST
// from now on. Returns the status recorded.
int failed(ComPort &com, int status)
{
    if (status != RS232_ERR_TIMEOUT && (status == RS232_ERR_PORT_LOST || com.lost || rs232_line_lost(com.line.get()))) {
        com.lost = true;
        closePort(com);
        return rs232_set_status(RS232_ERR_PORT_LOST);
    }
    // Only the codes of rs232.h leave the core.
    if (status != RS232_ERR_TIMEOUT && status != RS232_ERR_WRITE)
        status = RS232_ERR_READ;
    return rs232_set_status(status);
}

int msOf(double seconds)
{
    const double ms = seconds * 1000.0 + 0.5;
    return ms >= double(INT_MAX - 1) ? INT_MAX - 1 : int(ms);
}

Clock::time_point deadlineOf(const ComPort &com)
{
    return Clock::now() + std::chrono::milliseconds(msOf(com.timeout));
}

// What is left of a deadline, rounded up: a wait never ends before it.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left >= INT_MAX - 1 ? INT_MAX - 1 : int(left);
}

// Until at least one byte is buffered or the deadline passes: RS232_OK or the
// status recorded. A wait with nothing left of the deadline still takes what
// the driver already holds.
int waitForByte(ComPort &com, Clock::time_point deadline)
{
    while (com.buffered() == 0) {
        com.head = com.tail = 0;
        const int ms = remainingMs(deadline);
        const int got = rs232_line_read(com.line.get(), com.pending, kChunk, ms);
        if (got < 0)
            return failed(com, got);
        com.tail = got < kChunk ? got : kChunk;
        if (got == 0 && ms == 0)
            return rs232_set_status(RS232_ERR_TIMEOUT);
    }
    return RS232_OK;
}

} // namespace

void rs232_mark_lost(int port)
{
    if (rs232_valid_port(port))
        comPorts[port].lost = true;
}

int OpenComConfig(int port, const char *deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize)
{
    if (!rs232_valid_port(port)
        || !rs232_valid_settings(baudRate, parity, dataBits, stopBits, inputQueueSize, outputQueueSize))
        return rs232_set_status(RS232_ERR_BAD_ARGUMENT);

    char name[RS232_PATH_SIZE];
    if (deviceName && *deviceName)
        std::snprintf(name, sizeof name, "%s", deviceName);
    else if (Rs232PortName(port, name, sizeof name) < 0)
        return rs232_set_status(RS232_ERR_NO_DEVICE);

    ComPort &com = comPorts[port];
    if (!com.line)
        com.line.reset(rs232_line_create(port));
    closePort(com);
    com.lost = false;
    com.timeout = kDefaultTimeout;

    const Rs232LineSettings settings{baudRate, parity, dataBits, stopBits, inputQueueSize, outputQueueSize, com.timeout};
    const int status = rs232_line_open(com.line.get(), name, settings);
    if (status != RS232_OK) {
        rs232_line_close(com.line.get());
        return rs232_set_status(status);
    }
    com.lowLatency = rs232_line_low_latency(com.line.get(), name);
    return rs232_set_status(RS232_OK);
}

int OpenCom(int port, const char *deviceName)
{
    return OpenComConfig(port, deviceName, 9600, RS232_PARITY_NONE, 8, 1, 512, 512);
}

int CloseCom(int port)
{
    if (ComPort *com = openPort(port))
        closePort(*com);
    return rs232_set_status(RS232_OK);
}

int SetComTime(int port, double timeoutSeconds)
{
    if (!(timeoutSeconds >= 0.0 && timeoutSeconds <= 1.0e6))
        return rs232_set_status(RS232_ERR_BAD_ARGUMENT);
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    com->timeout = timeoutSeconds;
    return rs232_set_status(RS232_OK);
}

int ComWrt(int port, const char *bytes, int count)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    if (!bytes || count < 0)
        return rs232_set_status(RS232_ERR_BAD_ARGUMENT);
    const int written = rs232_line_write(com->line.get(), bytes, count, com->timeout);
    if (written < 0)
        return failed(*com, written == RS232_ERR_TIMEOUT ? RS232_ERR_WRITE : written);
    if (written != count)
        return rs232_set_status(RS232_ERR_WRITE);   // the write's time-out passed
    rs232_set_status(RS232_OK);
    return count;
}

void rs232_test_set_output_queue(int length)
{
    fakeOutputQueue = length;
}

int GetOutQLen(int port)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    const int queued = rs232_line_drain(com->line.get(), com->timeout);
    if (queued < 0)
        return failed(*com, queued);
    rs232_set_status(RS232_OK);
    return fakeOutputQueue >= 0 ? fakeOutputQueue : queued;
}

int GetInQLen(int port)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    const int queued = rs232_line_input_queue(com->line.get());
    if (queued < 0)
        return failed(*com, queued);
    rs232_set_status(RS232_OK);
    return queued > INT_MAX - com->buffered() ? INT_MAX : com->buffered() + queued;
}

int ComRdByte(int port)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    const int status = waitForByte(*com, deadlineOf(*com));
    if (status != RS232_OK)
        return status;
    rs232_set_status(RS232_OK);
    return int(static_cast<unsigned char>(com->pending[com->head++]));
}

int ComRdTerm(int port, char *buffer, int maxCount, int terminator)
{
    ComPort *com = openPort(port);
    if (!com) {
        notOpen(port);
        return 0;
    }
    if (!buffer || maxCount < 0) {
        rs232_set_status(RS232_ERR_BAD_ARGUMENT);
        return 0;
    }
    const Clock::time_point deadline = deadlineOf(*com);
    int count = 0;
    while (count < maxCount) {
        if (waitForByte(*com, deadline) != RS232_OK)
            return count;
        const char byte = com->pending[com->head++];
        if (static_cast<unsigned char>(byte) == terminator)
            break;
        buffer[count++] = byte;
    }
    rs232_set_status(RS232_OK);
    return count;
}

int FlushInQ(int port)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    com->head = com->tail = 0;
    const int status = rs232_line_purge(com->line.get(), true);
    return status < 0 ? failed(*com, status) : rs232_set_status(RS232_OK);
}

// Discards what is still waiting to be sent. A driver that reports an empty
// output queue has sent everything, and is left alone: a pseudo-terminal (the
// simulator, a serial-over-network bridge, Wine's COM ports) always reports 0,
// and a flush there takes back written bytes that the other end has not read
// yet (they are still in the kernel's hand-over buffer), so a frame the device
// was about to read would vanish, as it never does on a wire. A driver that
// cannot tell is flushed.
int FlushOutQ(int port)
{
    ComPort *com = openPort(port);
    if (!com)
        return notOpen(port);
    const int queued = rs232_line_output_queue(com->line.get());
    if (queued < 0 && queued != RS232_QUEUE_UNKNOWN)
        return failed(*com, queued);
    if (queued != 0) {
        const int status = rs232_line_purge(com->line.get(), false);
        if (status < 0)
            return failed(*com, status);
    }
    return rs232_set_status(RS232_OK);
}

int ComLowLatency(int port)
{
    ComPort *com = openPort(port);
    return com ? com->lowLatency : RS232_LOW_LATENCY_NOT_ASKED;
}

int Rs232LatencyTimer(const char *name)
{
    // A plain device name: nothing that reaches another place.
    if (!name || !*name || std::strchr(name, '/') || std::strstr(name, ".."))
        return -1;
    return rs232_latency_timer(name);
}

int ComPortLost(int port)
{
    auto it = rs232_valid_port(port) ? comPorts.find(port) : comPorts.end();
    return it != comPorts.end() && it->second.lost ? 1 : 0;
}
