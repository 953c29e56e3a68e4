// The simulator's inner state, shared by its source files: the serving thread
// and its line, the pty, the frame helpers and what one frame is answered with.
#pragma once

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/device.h"
#include "sim/zk40sim.h"

namespace zk40sim {

using Clock = std::chrono::steady_clock;

constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
constexpr char kCr = 0x0D;
constexpr size_t kMaxFrame = 4096;
constexpr int kTickMs = 50;  // how often the model moves while the line is quiet

inline bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

inline std::string hex2(unsigned int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

struct ReplyOverride {
    std::string prefix;
    std::string bytes;
    int count;
    bool raw;
};

// What the device sends for one frame, worked out under the lock and sent after it.
struct Answer {
    bool ack = false;      // send ACK (else NAK, unless silent)
    bool silent = false;
    std::string refusal = std::string(1, kNak);   // sent when not acknowledging
    std::string reply;     // bytes after the ACK, CR included
    std::string afterNak;  // bytes sent a while after a NAK (refuseCommand)
    int afterNakDelayMs = 0;
};

struct Refusal {
    std::string prefix;
    int count;
    int errorCode;
    int delayMs;
};

struct Simulator::Impl {
    explicit Impl(const Options &o) : options(o)
    {
        device.address = o.address;
    }

    Options options;
    mutable std::mutex mutex;  // guards everything below except the fds and the thread
    Device device;

    Fault fault = Fault::None;
    int faultCount = 0;
    int faultCode = 0;
    std::vector<ReplyOverride> overrides;
    int faultAfter = -1;              // frames answered before the waiting fault starts
    Fault waitingFault = Fault::None;
    int waitingCount = 0, waitingCode = 0;
    std::vector<Refusal> explainedRefusals;
    std::vector<std::pair<std::string, int>> refusals;   // prefix, frames left (< 0: always)
    bool refuses(const std::string &command);

    // Switched off: after a number of answered frames or at a point in time.
    int silentFramesLeft = 0;   // > 0: counting down
    bool silentTimed = false;
    Clock::time_point silentAt;
    bool switchedOff = false;
    bool silenceDue();
    std::string ackOverride;   // sent in place of the acknowledgement
    int ackOverrideCount = 0;  // frames left for it; < 0 = always

    std::vector<std::string> frames;
    std::vector<double> frameStarts;   // parallel to frames
    std::vector<std::string> commands;
    std::string acks;
    long received = 0;
    long sent = 0;

    int masterFd = -1;
    int slaveKeepFd = -1;  // keeps the slave open so the master never sees EIO
    int wakePipe[2] = {-1, -1};
    std::string slavePath;
    std::thread thread;
    std::atomic<bool> running{false};

    std::string input;        // bytes of the frame being received
    Clock::time_point inputStart;  // when the first byte of that frame arrived
    Clock::time_point lineFreeAt;  // when the last paced byte or pause ended on the line
    std::string held;              // bytes the adapter's latency timer holds back
    Clock::time_point heldDue;     // when they go to the tool
    bool discarding = false;  // skipping an overlong frame up to its CR
    Clock::time_point lastModelTick;

    bool linkCreated = false;

    int frameLogFd = -1;
    std::atomic<int> dropAfter{-1};      // frames still answered before the port drops
    std::atomic<bool> dropRequested{false};
    std::atomic<bool> dropped{false};
    void dropLine();                     // on the serving thread only

    bool openPty();
    void removeLink();
    void closeAll();
    void serve();
    void moveModel();
    void onBytes(const char *bytes, size_t count);
    void onFrame(const std::string &raw);
    Answer answerFor(const std::string &raw);
    bool faultTakesFrame(Fault &which, int &code);
    bool takeOverride(const std::string &command, ReplyOverride &found);
    bool waitUntil(Clock::time_point deadline);
    bool sendBytes(const std::string &bytes);
    bool pacedNow() const;
    int latencyNowMs() const;
    int delayNowMs(bool beforeReply) const;
    bool writeAll(const char *bytes, size_t count);
    bool toTool(const char *bytes, size_t count);
    bool releaseHeld(bool all);
    int latencyTimerNowMs() const;
    Clock::duration byteTime() const;
    bool waitForLine(size_t frameBytes);
    Clock::time_point lineStart() const;
    bool pauseLine(std::chrono::milliseconds pause);
};

} // namespace zk40sim
