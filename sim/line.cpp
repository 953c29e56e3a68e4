// The simulator's side of the line: waits, pacing at the baud rate, reply
// latency, the adapter's latency timer, and the bytes written to the tool.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sim/simulator_p.h"

namespace zk40sim {

// Sleeps until the deadline; false when the simulator is stopping.
bool Simulator::Impl::waitUntil(Clock::time_point deadline)
{
    while (running) {
        // Held bytes go out when their time comes, whatever the device does meanwhile.
        if (!held.empty() && heldDue < deadline) {
            Clock::time_point due = heldDue;
            if (!waitUntil(due))
                return false;
            releaseHeld(false);
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return true;
        if (left.count() < 2000) {  // short waits: sleep precisely, stop is checked soon anyway
            std::this_thread::sleep_until(deadline);
            return running;
        }
        pollfd wake = {wakePipe[0], POLLIN, 0};
        int ms = static_cast<int>((left.count() - 1000) / 1000);
        if (poll(&wake, 1, ms) > 0)
            return false;  // stop() wrote to the pipe
    }
    return false;
}

bool Simulator::Impl::pacedNow() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return options.pacing;
}

int Simulator::Impl::latencyNowMs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return options.latencyMs;
}

// One of the separate delays, or the common latency when it is not set.
int Simulator::Impl::delayNowMs(bool beforeReply) const
{
    std::lock_guard<std::mutex> lock(mutex);
    int ms = beforeReply ? options.replyDelayMs : options.ackDelayMs;
    return ms >= 0 ? ms : options.latencyMs;
}

// One start bit, eight data bits, one stop bit: ten bits a byte.
Clock::duration Simulator::Impl::byteTime() const
{
    int baud = options.baud > 0 ? options.baud : 19200;  // fixed at construction
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / baud));
}

// A pty hands over the tool's frame at once; a real line takes the frame's
// wire time. When paced, the device sees the frame only after that time.
bool Simulator::Impl::waitForLine(size_t frameBytes)
{
    if (!pacedNow())
        return true;
    lineFreeAt = inputStart + byteTime() * static_cast<long>(frameBytes);
    return waitUntil(lineFreeAt);
}

// Where the next byte or pause begins: right after the previous one, as a UART
// sends a queued byte, so that late wake-ups do not add up; after an idle
// line, now.
Clock::time_point Simulator::Impl::lineStart() const
{
    Clock::time_point now = Clock::now();
    return now - lineFreeAt < std::chrono::milliseconds(2) ? lineFreeAt : now;
}

bool Simulator::Impl::pauseLine(std::chrono::milliseconds pause)
{
    if (pause.count() <= 0)
        return true;
    lineFreeAt = lineStart() + pause;
    return waitUntil(lineFreeAt);
}

bool Simulator::Impl::sendBytes(const std::string &bytes)
{
    if (bytes.empty())
        return true;
    if (!pacedNow())
        return toTool(bytes.data(), bytes.size());
    // Each byte goes out at its own deadline, counted from the first: no drift.
    Clock::duration perByte = byteTime();
    Clock::time_point start = lineStart();
    lineFreeAt = start + perByte * static_cast<long>(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!waitUntil(start + perByte * static_cast<long>(i + 1)))
            return false;
        if (!toTool(&bytes[i], 1))
            return false;
    }
    return true;
}

int Simulator::Impl::latencyTimerNowMs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return options.latencyTimerMs;
}

// Bytes on their way to the tool, through the adapter: at once, or held by
// its latency timer, which starts with the first byte that waits.
bool Simulator::Impl::toTool(const char *bytes, size_t count)
{
    const int timerMs = latencyTimerNowMs();
    if (timerMs <= 0)
        return releaseHeld(true) && writeAll(bytes, count);
    if (held.empty())
        heldDue = Clock::now() + std::chrono::milliseconds(timerMs);
    held.append(bytes, count);
    return true;
}

// Hands the held bytes to the tool once their time has come (or at once).
bool Simulator::Impl::releaseHeld(bool all)
{
    if (held.empty() || (!all && Clock::now() < heldDue))
        return true;
    std::string bytes;
    bytes.swap(held);
    return writeAll(bytes.data(), bytes.size());
}

bool Simulator::Impl::writeAll(const char *bytes, size_t count)
{
    Clock::time_point giveUp = Clock::now() + std::chrono::seconds(2);
    while (count > 0 && running) {
        ssize_t n;
        {
            // Counted under the lock with the write, so a client that has the bytes
            // never reads a smaller count.
            std::lock_guard<std::mutex> lock(mutex);
            n = write(masterFd, bytes, count);
            if (n > 0)
                sent += n;
        }
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (Clock::now() > giveUp)  // nobody reads the line: drop the rest
            return false;
        pollfd fds[2] = {{masterFd, POLLOUT, 0}, {wakePipe[0], POLLIN, 0}};
        poll(fds, 2, 100);
    }
    return count == 0;
}

} // namespace zk40sim
