// A ZK40 laser-diode driver in software. It speaks the device's RS-232 protocol on
// the master side of a pseudo-terminal; the tool opens the slave side like a
// serial port. Runs in its own thread, in-process for tests or in the zk40-sim
// program. All public members may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zk40sim {

// Faults the device can be told to commit. Each is active for a number of
// frames (count) or until cleared (count < 0).
enum class Fault {
    None,
    Nak,           // answer every frame with NAK
    Silent,        // answer nothing at all
    BadChecksum,   // ACK, then a reply whose checksum is wrong
    Garbage,       // ACK, then bytes that are no reply frame
    Truncated,     // ACK, then a reply cut before its checksum and CR
    DeviceError,   // ACK, then "ERR" with the configured error code
    DropLine,      // a dead line: input is discarded, nothing answered, until restoreLine()
    AckByte,       // answer with the byte given as the fault's code in place of ACK; nothing follows
    ErrorCutOff,   // ACK, then "ERR: code" with its checksum but no CR: the reply never ends
};

struct Options {
    int address = 0;               // own bus address; 0 = none
    bool answerUnaddressed = true; // answer frames without address prefix
    bool pacing = false;           // pace bytes at the baud rate
    int baud = 19200;
    int latencyMs = 0;             // before the acknowledgement and before the reply
    std::string linkPath;          // symlink to the slave path, when not empty
    double timeScale = 1.0;        // model seconds per wall-clock second; 0 = model time only moves by advance()
    // Falls silent for good (a device switched off) after answering this many
    // frames, or this long after start; 0 = never.
    int silentAfterFrames = 0;
    int silentAfterMs = 0;
    int ackDelayMs = -1;           // before the acknowledgement; -1 = latencyMs
    int replyDelayMs = -1;         // between acknowledgement and reply; -1 = latencyMs
    // A USB adapter's latency timer: bytes towards the tool are held until this
    // many ms have passed since the first of them began to wait; 0 = none.
    int latencyTimerMs = 0;
    // File that every received frame is appended to, one line each as on the
    // wire without its CR, as soon as it is complete; none when empty.
    std::string frameLog;
};

// The line as the tool set it up on its side of the pty.
struct LineSettings {
    bool ok = false;       // false when the settings could not be read
    int baud = 0;          // input and output speed, when they agree; else -1
    int dataBits = 0;
    bool parity = false;
    int stopBits = 0;
    bool hardwareFlow = false;   // RTS/CTS
    bool softwareFlow = false;   // XON/XOFF in either direction
};

class Simulator {
public:
    explicit Simulator(const Options &options = Options());
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    bool start();            // opens the pty and starts serving; false on failure
    void stop();
    std::string slavePath() const;

    // Timing and faults
    void setPacing(bool on);
    void setLatencyMs(int ms);
    void setFault(Fault fault, int count = -1, int deviceErrorCode = 0);
    void clearFaults();
    // Ends a dropped line (Fault::DropLine): the device answers again.
    void restoreLine();
    // Falls silent after answering `frames` more frames addressed to it, or `ms`
    // from now, whichever comes first (0 = no limit of that kind; both 0 = never).
    // Silent means no ACK, no NAK, no reply. wakeUp() makes it answer again.
    void fallSilentAfter(int frames, int ms);
    void wakeUp();
    bool isSilent() const;
    void setTimeScale(double modelSecondsPerSecond);
    // Moves the device's model time on (thermal model, operating counter, periodic log).
    void advance(double seconds);
    // Separate delays before the acknowledgement and before the reply (ms; -1 = latency).
    void setAckDelayMs(int ms);
    void setReplyDelayMs(int ms);
    void setLatencyTimerMs(int ms);   // as Options::latencyTimerMs
    // Bytes to send in place of the acknowledgement for the next count frames
    // (count < 0 = always); the frame is refused and nothing follows them.
    void overrideAck(const std::string &bytes, int count = -1);
    // Sends bytes on the line now, unasked (stale bytes, line noise).
    void injectBytes(const std::string &bytes);
    // The adapter pulled out: the pseudo-terminal is closed at the device's end
    // and its link removed, so the tool's port fails (reads end, writes fail,
    // the device node is gone). Nothing is served afterwards; stop() does the
    // same. dropPortAfter answers `frames` more frames and drops the port when
    // the next one arrives, before answering it.
    void dropPort();
    void dropPortAfter(int frames);
    bool portDropped() const;
    LineSettings lineSettings() const;

    // Address
    void setAddress(int address);
    int address() const;

    // Reply text to use for the next frames whose command starts with prefix,
    // instead of what the device would answer (checksum added). count < 0 = always.
    void overrideReply(const std::string &prefix, const std::string &replyText, int count = -1);
    // Raw bytes to send after ACK instead of a reply frame (nothing added).
    void overrideRawReply(const std::string &prefix, const std::string &bytes, int count = -1);
    void clearOverrides();
    // Answers NAK to the next `count` frames whose command starts with prefix
    // (count < 0 = always); cleared by clearOverrides().
    void refuseCommand(const std::string &prefix, int count = -1);

    // Frames received, as sent on the wire without the CR (address prefix and
    // checksum included), oldest first; acknowledgements() has the ACK/NAK bytes sent.
    std::vector<std::string> frames() const;
    std::vector<std::string> commands() const;  // command texts of valid frames for this device
    // When the first byte of each of frames() arrived, in seconds on the steady
    // clock (std::chrono::steady_clock), for measuring the gaps between frames.
    std::vector<double> frameStarts() const;
    void clearFrames();
    std::string acknowledgements() const;  // every ACK/NAK byte sent, oldest first
    long bytesReceived() const;
    long bytesSent() const;

    // Device state, for tests and demonstration
    void setPassword(int level, unsigned int password);
    unsigned int password(int level) const;
    void setMasterCode(unsigned int code);
    int accessLevel() const;
    int potentiometer(int index) const;
    void setPotentiometer(int index, int value);
    double bias(int which) const;
    void setBias(int which, double value);
    double tempLimit(int channel, int limit) const;
    int sensorType(int channel) const;
    double pidItem(int channel, int item) const;
    void setPidItem(int channel, int item, double value);
    int lcd() const;
    int scl() const;
    void setLcd(int value);
    void setScl(int value);
    int sgn(int index) const;
    std::string serialNumber() const;
    void setSerialNumber(const std::string &text);
    std::string description() const;
    void setDescription(const std::string &text);
    std::string identity() const;
    void setIdentity(const std::string &text);
    int logCount() const;
    void addLogEntry(const std::string &entry);   // fields separated by ";"
    void clearLog();
    // Replaces the log by n numbered entries.
    void setLogCount(int n);
    unsigned int status() const;
    void setStatus(unsigned int statusWord);
    void setErrorWord(unsigned int errorWord);
    double liveValue(int index) const;      // what VAL index answers
    void setLaserOn(bool on);

    // More device state for tests.
    void setTempLimit(int channel, int limit, double value);
    void setSensorType(int channel, int type);
    void setSgn(int index, int value);
    // The next `frames` frames are answered as usual, then the fault starts
    // (as setFault(fault, count, deviceErrorCode)). setFault and clearFaults
    // drop a fault still waiting.
    void setFaultAfter(int frames, Fault fault, int count = -1, int deviceErrorCode = 0);
    // Like refuseCommand, count times (> 0); then the last refused frame is
    // followed, after delayMs, by the reply "ERR: code" as if the device
    // explained its refusal.
    void refuseCommandExplained(const std::string &prefix, int count, int deviceErrorCode, int delayMs);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Frame helpers shared with the tests: "%02X" checksum of the bytes.
unsigned char checksum(const std::string &bytes);
std::string frame(int address, const std::string &command);   // with checksum and CR

} // namespace zk40sim
