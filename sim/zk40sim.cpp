// The simulator's controls: starting and stopping it, the frame helpers, and
// what the tests set and read (faults, timing, overrides, the device's state and
// the recording). The pty is in pty.cpp, the serving thread in serve.cpp, the
// line's timing in line.cpp.
#include "sim/zk40sim.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "sim/simulator_p.h"

namespace zk40sim {

// Adds every byte as unsigned and keeps the low 8 bits: "AB" is 65 + 66 = 131 = 0x83, and an empty
// string gives 0.
unsigned char checksum(const std::string &bytes)
{
    unsigned int sum = 0;
    for (unsigned char c : bytes)
        sum += c;
    return static_cast<unsigned char>(sum & 0xFFu);
}

// The checksum covers the "#xx" prefix as well as the command: frame(0x12, "STA") sums "#12STA" to
// 366, whose low byte is 0x6E, giving "#12STA6E" and a CR. Address 0 sends no prefix.
std::string frame(int address, const std::string &command)
{
    std::string text;
    if (address != 0) {
        text.push_back('#');
        // hex2 keeps only the low byte, so address 0x112 is written as "12".
        text += hex2(static_cast<unsigned int>(address));
    }
    text += command;
    return text + hex2(checksum(text)) + kCr;
}

Simulator::Simulator(const Options &options) : d(std::make_unique<Impl>(options)) {}

// Stopping here joins the serving thread before Impl is destroyed, since that thread works on d.
Simulator::~Simulator() { stop(); }

// Calling start while running changes nothing and reports success.
bool Simulator::start()
{
    if (d->running)
        return true;
    // closeAll releases whatever openPty managed to open before it failed.
    if (!d->openPty()) {
        d->closeAll();
        return false;
    }
    // The log is opened for appending, so frames from earlier runs stay in it; if it cannot be
    // opened, start fails and the pty is closed again.
    if (!d->options.frameLog.empty()) {
        d->frameLogFd = open(d->options.frameLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (d->frameLogFd < 0) {
            d->closeAll();
            return false;
        }
    }
    // The model's clock starts now, so the first tick does not count the time before start.
    d->lastModelTick = Clock::now();
    // The silence from the options is armed before the thread serves its first frame;
    // fallSilentAfter takes the lock itself.
    if (d->options.silentAfterFrames > 0 || d->options.silentAfterMs > 0)
        fallSilentAfter(d->options.silentAfterFrames, d->options.silentAfterMs);
    d->running = true;
    d->thread = std::thread([this] { d->serve(); });
    return true;
}

void Simulator::stop()
{
    // exchange lets only the call that flips running from true write a wake byte; a second stop,
    // such as the destructor's after an explicit one, writes nothing and finds the thread already
    // joined.
    if (d->running.exchange(false)) {
        char wake = 'x';
        if (write(d->wakePipe[1], &wake, 1) < 0) {
            // The pipe cannot be full of anything but wake bytes: the thread wakes anyway.
        }
    }
    if (d->thread.joinable())
        d->thread.join();
    d->closeAll();
}

std::string Simulator::slavePath() const { return d->slavePath; }

// Each use holds the mutex for the rest of the member's body; the descriptors and the thread are
// not guarded by it.
#define LOCKED std::lock_guard<std::mutex> lock(d->mutex)

void Simulator::setPacing(bool on) { LOCKED; d->options.pacing = on; }
// Negative values clamp to 0 here and in setTimeScale and setLatencyTimerMs, while the two delays
// below turn any negative value into -1, meaning use latencyMs.
void Simulator::setLatencyMs(int ms) { LOCKED; d->options.latencyMs = ms < 0 ? 0 : ms; }
void Simulator::setTimeScale(double scale) { LOCKED; d->options.timeScale = scale < 0 ? 0 : scale; }
void Simulator::setAckDelayMs(int ms) { LOCKED; d->options.ackDelayMs = ms < 0 ? -1 : ms; }
void Simulator::setReplyDelayMs(int ms) { LOCKED; d->options.replyDelayMs = ms < 0 ? -1 : ms; }
void Simulator::setLatencyTimerMs(int ms) { LOCKED; d->options.latencyTimerMs = ms < 0 ? 0 : ms; }

// A count of 0 sends no override; clearOverrides also sets the count to 0.
void Simulator::overrideAck(const std::string &bytes, int count)
{
    LOCKED;
    d->ackOverride = bytes;
    d->ackOverrideCount = count;
}

// The bytes are written from the caller's thread through writeAll, not through toTool; when the
// simulator is not running, nothing is written.
void Simulator::injectBytes(const std::string &bytes)
{
    if (d->running)
        d->writeAll(bytes.data(), bytes.size());
}

// With no serving thread, the line is dropped on the calling thread; otherwise the request is
// flagged, the thread is woken, and the caller polls for up to about 5000 sleeps of 1 ms,
// returning even if the drop has not happened by then.
void Simulator::dropPort()
{
    if (!d->running) {
        d->dropLine();
        return;
    }
    d->dropRequested = true;
    char wake = 'd';
    if (write(d->wakePipe[1], &wake, 1) < 0) {
        // A full pipe wakes the thread all the same.
    }
    // The serving thread closes the line; wait until it has.
    for (int i = 0; i < 5000 && !d->dropped; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Any negative count becomes -1; the member is atomic, so no lock is taken.
void Simulator::dropPortAfter(int frames) { d->dropAfter = frames < 0 ? -1 : frames; }

bool Simulator::portDropped() const { return d->dropped; }

// Maps termios speed codes to baud rates; any speed not listed gives 0.
static int baudOf(speed_t speed)
{
    static const struct { speed_t code; int baud; } kSpeeds[] = {
        {B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200},
        {B38400, 38400}, {B57600, 57600}, {B115200, 115200},
    };
    for (const auto &entry : kSpeeds)
        if (entry.code == speed)
            return entry.baud;
    return 0;
}

// The tool's settings on its side of the pty are read back through the simulator's own slave
// descriptor; ok stays false when that descriptor is closed or tcgetattr fails.
LineSettings Simulator::lineSettings() const
{
    LineSettings line;
    termios tio{};
    if (d->slaveKeepFd < 0 || tcgetattr(d->slaveKeepFd, &tio) != 0)
        return line;
    line.ok = true;
    int in = baudOf(cfgetispeed(&tio)), out = baudOf(cfgetospeed(&tio));
    // Input and output rates that differ give -1; both unlisted give 0 on both sides and so report
    // 0.
    line.baud = in == out ? out : -1;
    switch (tio.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    // CS8 and any other size are reported as 8 bits.
    default: line.dataBits = 8; break;
    }
    line.parity = (tio.c_cflag & PARENB) != 0;
    line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    line.hardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
    line.softwareFlow = (tio.c_iflag & (IXON | IXOFF)) != 0;
    return line;
}

// A count of 0 means no fault at all; a fault waiting from setFaultAfter is cancelled either way.
void Simulator::setFault(Fault fault, int count, int deviceErrorCode)
{
    LOCKED;
    d->fault = count == 0 ? Fault::None : fault;
    d->faultCount = count;
    d->faultCode = deviceErrorCode;
    d->faultAfter = -1;
}

void Simulator::clearFaults() { setFault(Fault::None, -1, 0); }

// Only DropLine is ended; any other active fault stays.
void Simulator::restoreLine()
{
    LOCKED;
    if (d->fault == Fault::DropLine)
        d->fault = Fault::None;
}

// frames <= 0 sets no frame limit, and ms <= 0 leaves silentTimed false, so silentAt, which is
// still set, is never checked.
void Simulator::fallSilentAfter(int frames, int ms)
{
    LOCKED;
    d->switchedOff = false;
    d->silentFramesLeft = frames > 0 ? frames : 0;
    d->silentTimed = ms > 0;
    d->silentAt = Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
}

void Simulator::wakeUp()
{
    LOCKED;
    d->switchedOff = false;
    d->silentFramesLeft = 0;
    d->silentTimed = false;
}

// A timed silence counts once its moment has passed, even before any frame has arrived.
bool Simulator::isSilent() const
{
    LOCKED;
    return d->switchedOff || (d->silentTimed && Clock::now() >= d->silentAt);
}

void Simulator::advance(double seconds) { LOCKED; d->device.advance(seconds); }

// The address is kept to 0..255, so 0x1FF becomes 0xFF.
void Simulator::setAddress(int address) { LOCKED; d->device.address = address & 0xFF; }
int Simulator::address() const { LOCKED; return d->device.address; }

void Simulator::overrideReply(const std::string &prefix, const std::string &replyText, int count)
{
    LOCKED;
    d->overrides.push_back({prefix, replyText, count, false});
}

void Simulator::overrideRawReply(const std::string &prefix, const std::string &bytes, int count)
{
    LOCKED;
    d->overrides.push_back({prefix, bytes, count, true});
}

// The acknowledgement override and the plain refusals are cleared too; entries from
// refuseCommandExplained stay.
void Simulator::clearOverrides()
{
    LOCKED;
    d->overrides.clear();
    d->ackOverrideCount = 0;
    d->refusals.clear();
}

// A count of 0 adds nothing; a negative count is stored as is and means always.
void Simulator::refuseCommand(const std::string &prefix, int count)
{
    LOCKED;
    if (count != 0)
        d->refusals.emplace_back(prefix, count);
}

// These getters return copies taken under the lock, so the caller holds a snapshot while the
// thread keeps recording.
std::vector<std::string> Simulator::frames() const { LOCKED; return d->frames; }
std::vector<std::string> Simulator::commands() const { LOCKED; return d->commands; }
std::vector<double> Simulator::frameStarts() const { LOCKED; return d->frameStarts; }
std::string Simulator::acknowledgements() const { LOCKED; return d->acks; }

// The recordings are cleared together, so frames and frameStarts stay parallel; the byte counters
// are kept.
void Simulator::clearFrames()
{
    LOCKED;
    d->frames.clear();
    d->frameStarts.clear();
    d->commands.clear();
    d->acks.clear();
}

long Simulator::bytesReceived() const { LOCKED; return d->received; }
long Simulator::bytesSent() const { LOCKED; return d->sent; }

// Levels 1 to 3 index passwords directly, so slot 0 is never set here; level 4 is the master code,
// and other levels are ignored.
void Simulator::setPassword(int level, unsigned int password)
{
    LOCKED;
    if (level >= 1 && level <= 3)
        d->device.passwords[static_cast<size_t>(level)] = password;
    else if (level == 4)
        d->device.masterCode = password;
}

unsigned int Simulator::password(int level) const
{
    LOCKED;
    if (level >= 1 && level <= 3)
        return d->device.passwords[static_cast<size_t>(level)];
    return level == 4 ? d->device.masterCode : 0;
}

void Simulator::setMasterCode(unsigned int code) { LOCKED; d->device.masterCode = code; }
int Simulator::accessLevel() const { LOCKED; return d->device.accessLevel; }

// index & 1 maps any index to 0 or 1, so 2 reads pot 0 and 3 reads pot 1; stored values keep their
// low byte.
int Simulator::potentiometer(int index) const { LOCKED; return d->device.pots[index & 1]; }
void Simulator::setPotentiometer(int index, int value) { LOCKED; d->device.pots[index & 1] = value & 0xFF; }
double Simulator::bias(int which) const { LOCKED; return d->device.bias[which & 1]; }
void Simulator::setBias(int which, double value) { LOCKED; d->device.bias[which & 1] = value; }

// at() throws std::out_of_range for a channel that does not exist, while the limit index is folded
// to 0 or 1.
double Simulator::tempLimit(int channel, int limit) const
{
    LOCKED;
    return d->device.tec.at(static_cast<size_t>(channel)).limits[limit & 1];
}

int Simulator::sensorType(int channel) const
{
    LOCKED;
    return d->device.tec.at(static_cast<size_t>(channel)).sensorType;
}

double Simulator::pidItem(int channel, int item) const { LOCKED; return d->device.pidItem(channel, item); }
void Simulator::setPidItem(int channel, int item, double value) { LOCKED; d->device.setPidItem(channel, item, value); }
int Simulator::lcd() const { LOCKED; return d->device.lcd; }
int Simulator::scl() const { LOCKED; return d->device.scl; }
void Simulator::setLcd(int value) { LOCKED; d->device.lcd = value & 0xFF; }
void Simulator::setScl(int value) { LOCKED; d->device.scl = value & 0xFF; }
int Simulator::sgn(int index) const { LOCKED; return d->device.sgn.at(static_cast<size_t>(index)); }
std::string Simulator::serialNumber() const { LOCKED; return d->device.serialNumber; }
void Simulator::setSerialNumber(const std::string &text) { LOCKED; d->device.serialNumber = text; }
std::string Simulator::description() const { LOCKED; return d->device.description; }
void Simulator::setDescription(const std::string &text) { LOCKED; d->device.description = text; }
std::string Simulator::identity() const { LOCKED; return d->device.identity; }
void Simulator::setIdentity(const std::string &text) { LOCKED; d->device.identity = text; }
int Simulator::logCount() const { LOCKED; return static_cast<int>(d->device.log.size()); }
void Simulator::addLogEntry(const std::string &entry) { LOCKED; d->device.addRawLogEntry(entry); }
void Simulator::clearLog() { LOCKED; d->device.log.clear(); }

// Zero or a negative n leaves the log empty; each entry gets the same field text and is added
// through addLogEntry, not the raw variant used by addLogEntry above.
void Simulator::setLogCount(int n)
{
    LOCKED;
    d->device.log.clear();
    for (int i = 1; i <= n; i++)
        d->device.addLogEntry("00;00;25.00;25.00;25.00;0.0");
}
unsigned int Simulator::status() const { LOCKED; return d->device.statusWord(); }

// Only the low byte is kept, so 0x1A5 is stored as 0xA5; the forced flag stays set from then on,
// here and in setErrorWord.
void Simulator::setStatus(unsigned int statusWord)
{
    LOCKED;
    d->device.statusOverride = statusWord & 0xFFu;
    d->device.statusForced = true;
}

void Simulator::setErrorWord(unsigned int errorWord)
{
    LOCKED;
    d->device.errorOverride = errorWord & 0xFFu;
    d->device.errorForced = true;
}
double Simulator::liveValue(int index) const { LOCKED; return d->device.liveValue(index); }
void Simulator::setLaserOn(bool on) { LOCKED; d->device.laserOn = on; }

#undef LOCKED

// Test state added later; same locking as above.
#define LOCKED std::lock_guard<std::mutex> lock(d->mutex)

void Simulator::setTempLimit(int channel, int limit, double value)
{
    LOCKED;
    d->device.tec.at(static_cast<size_t>(channel)).limits[limit & 1] = value;
}

void Simulator::setSensorType(int channel, int type)
{
    LOCKED;
    d->device.tec.at(static_cast<size_t>(channel)).sensorType = type;
}

// Out-of-range indices throw std::out_of_range; the value keeps its low byte.
void Simulator::setSgn(int index, int value) { LOCKED; d->device.sgn.at(static_cast<size_t>(index)) = value & 0xFF; }

// A negative frame count becomes 0; the currently active fault is left alone until the waiting one
// starts.
void Simulator::setFaultAfter(int frames, Fault fault, int count, int deviceErrorCode)
{
    LOCKED;
    d->waitingFault = fault;
    d->waitingCount = count;
    d->waitingCode = deviceErrorCode;
    d->faultAfter = frames < 0 ? 0 : frames;
}

// A count of 0 adds nothing, and a negative delay becomes 0.
void Simulator::refuseCommandExplained(const std::string &prefix, int count, int deviceErrorCode, int delayMs)
{
    LOCKED;
    if (count != 0)
        d->explainedRefusals.push_back({prefix, count, deviceErrorCode, delayMs < 0 ? 0 : delayMs});
}

#undef LOCKED

} // namespace zk40sim
