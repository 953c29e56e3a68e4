// The simulator's serving thread: bytes into frames, the frame rules, faults,
// overrides and refusals, and the answer of the device to each frame.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sim/simulator_p.h"

namespace zk40sim {

namespace {

// A received frame taken apart. Unparseable frames have ok == false.
struct ParsedFrame {
    // Set only when any address prefix is well formed and at least one command byte and two hex
    // checksum digits follow; the other fields mean nothing while this is false.
    bool ok = false;
    bool hasAddress = false;
    // The two hex digits after '#', 0..255; it stays 0 when the frame has no prefix.
    int address = 0;
    std::string command;
    // True when the two trailing digits equal the checksum of everything before them, the '#' and
    // address included.
    bool checksumOk = false;
};

// Expects "[#HH]command CC" with the CR already stripped by onBytes. Example: "#0AVER" plus two
// digits gives address 10 and command "VER", and the checksum is taken over "#0AVER".
ParsedFrame parseFrame(const std::string &raw)
{
    ParsedFrame frame;
    size_t start = 0;
    if (!raw.empty() && raw[0] == '#') {
        // A '#' without two hex digits after it makes the whole frame unparseable rather than
        // unaddressed.
        if (raw.size() < 3 || !isHexDigit(raw[1]) || !isHexDigit(raw[2]))
            return frame;
        frame.hasAddress = true;
        frame.address = hexValue(raw[1]) * 16 + hexValue(raw[2]);
        start = 3;
    }
    // Example: "#0A1" has 4 bytes, fewer than 3 + 3, so it is rejected.
    if (raw.size() < start + 3)  // at least one command byte and two checksum digits
        return frame;
    char high = raw[raw.size() - 2], low = raw[raw.size() - 1];
    if (!isHexDigit(high) || !isHexDigit(low))
        return frame;
    frame.ok = true;
    // For "#0AVER12" (8 bytes) this is substr(3, 3), which is "VER".
    frame.command = raw.substr(start, raw.size() - 2 - start);
    unsigned int sent = static_cast<unsigned int>(hexValue(high) * 16 + hexValue(low));
    frame.checksumOk = sent == checksum(raw.substr(0, raw.size() - 2));
    return frame;
}

} // namespace

// lastModelTick moves on even when timeScale is 0, so time spent frozen is never applied later as
// one jump. The clock is read before the lock so that waiting for the mutex does not count as
// model time.
void Simulator::Impl::moveModel()
{
    Clock::time_point now = Clock::now();
    double seconds = std::chrono::duration<double>(now - lastModelTick).count();
    lastModelTick = now;
    std::lock_guard<std::mutex> lock(mutex);
    if (options.timeScale > 0)
        device.advance(seconds * options.timeScale);
}

void Simulator::Impl::serve()
{
    char buffer[4096];
    while (running) {
        if (dropRequested && !dropped)
            dropLine();
        // A dropped line's fd is -1, which poll() leaves alone.
        pollfd fds[2] = {{masterFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        // While bytes are held, poll wakes by the latency timer's deadline. The +1 lands it just
        // after heldDue instead of just before. Example: 3.4 ms left truncates to 3 and becomes 4.
        int waitMs = kTickMs;
        if (!held.empty())
            waitMs = std::clamp(int(std::chrono::duration_cast<std::chrono::milliseconds>(heldDue - Clock::now()).count()) + 1, 0, kTickMs);
        int ready = poll(fds, 2, waitMs);
        // Called after every poll, frames or not; it sends nothing until heldDue has passed.
        releaseHeld(false);
        if (!running)
            break;
        // The model advances on timeouts too, so the device's state moves with no traffic on the
        // line.
        moveModel();
        if (ready <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            // The wake pipe is non-blocking, so this loop ends with -1 once it is empty.
            while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
            }
        }
        // After dropLine the loop still runs, advancing the model, until stop.
        if (masterFd < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(masterFd, buffer, sizeof buffer);
            if (n > 0)
                onBytes(buffer, static_cast<size_t>(n));
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Should not happen while the slave is held open; avoid spinning if it does.
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        }
    }
}

void Simulator::Impl::onBytes(const char *bytes, size_t count)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        received += static_cast<long>(count);
    }
    // The loop also ends when a frame has dropped the line, so the rest of this read is lost.
    for (size_t i = 0; i < count && running && !dropped; ++i) {
        char c = bytes[i];
        if (c == kCr) {
            // The CR that ends an overlong frame only ends the discarding; a lone CR with empty
            // input is ignored. If waitForLine fails because the simulator is stopping, the frame
            // is not handled.
            if (discarding)
                discarding = false;
            else if (!input.empty() && waitForLine(input.size() + 1))
                onFrame(input);
            input.clear();
            continue;
        }
        if (discarding)
            continue;
        unsigned char u = static_cast<unsigned char>(c);
        // Line noise, LF or garbage is never part of a frame; inside one, the
        // device's 8-bit text characters (Latin-1) are.
        if (u < 0x20 || u == 0x7F || (u > 0x7F && input.empty()))
            continue;
        // The first byte's time feeds waitForLine's pacing and frameStarts.
        if (input.empty())
            inputStart = Clock::now();
        input.push_back(c);
        // A frame that reaches kMaxFrame gets one NAK at once. Its remaining bytes are skipped up
        // to the next CR.
        if (input.size() >= kMaxFrame) {
            input.clear();
            discarding = true;
            {
                std::lock_guard<std::mutex> lock(mutex);
                acks.push_back(kNak);
            }
            sendBytes(std::string(1, kNak));
        }
    }
}

// Uses up one frame of the active fault, if there is one.
bool Simulator::Impl::faultTakesFrame(Fault &which, int &code)
{
    // faultAfter counts frames until the waiting fault is armed. At 0 it takes effect on this very
    // frame, and -1 leaves nothing pending.
    if (faultAfter == 0) {
        fault = waitingFault;
        faultCount = waitingCount;
        faultCode = waitingCode;
        faultAfter = -1;
    } else if (faultAfter > 0) {
        faultAfter--;
    }
    if (fault == Fault::None)
        return false;
    which = fault;
    code = faultCode;
    // Only a positive count runs out. Example: with count 2, both frames return true and the
    // second clears the fault.
    if (faultCount > 0 && --faultCount == 0)
        fault = Fault::None;
    return true;
}

// The first entry in list order whose prefix begins the command wins; an empty prefix matches
// every command. A count of 0 or less is never used up.
bool Simulator::Impl::takeOverride(const std::string &command, ReplyOverride &found)
{
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (command.compare(0, it->prefix.size(), it->prefix) != 0)
            continue;
        found = *it;
        if (it->count > 0 && --it->count == 0)
            overrides.erase(it);
        return true;
    }
    return false;
}

static std::string replyFrame(const std::string &text)
{
    // The text, two hex checksum digits over the text, then CR.
    return text + hex2(checksum(text)) + kCr;
}

bool Simulator::Impl::refuses(const std::string &command)
{
    for (auto it = refusals.begin(); it != refusals.end(); ++it) {
        if (command.compare(0, it->first.size(), it->first) != 0)
            continue;
        if (it->second > 0 && --it->second == 0)
            refusals.erase(it);
        return true;
    }
    return false;
}

// Whether the device has fallen silent; uses up one answered frame of the count.
bool Simulator::Impl::silenceDue()
{
    // The time limit is checked only when a frame arrives; once switched off the device stays
    // silent here.
    if (!switchedOff && silentTimed && Clock::now() >= silentAt)
        switchedOff = true;
    if (switchedOff)
        return true;
    // Example: with 2 left, the first and second frames are answered, the second switches off, and
    // the third finds it silent.
    if (silentFramesLeft > 0 && --silentFramesLeft == 0)
        switchedOff = true;  // the next frame finds it silent
    return false;
}

// The order of the checks sets precedence: address, silence, silencing faults, NAK fault or bad
// frame, refusals, ack-byte, ACK override, explained refusals, and only then ACK and reply.
// Returning the Answer as built is the not-acknowledged case.
Answer Simulator::Impl::answerFor(const std::string &raw)
{
    Answer answer;
    ParsedFrame parsed = parseFrame(raw);
    if (parsed.ok) {
        // An unparseable frame skips this check, so it is answered whatever its address.
        bool forMe = parsed.hasAddress ? parsed.address == device.address : options.answerUnaddressed;
        // A frame for another address consumes no fault or silence count.
        if (!forMe) {
            answer.silent = true;
            return answer;
        }
    }
    if (silenceDue()) {
        answer.silent = true;
        return answer;
    }
    Fault which = Fault::None;
    int code = 0;
    bool faulty = faultTakesFrame(which, code);
    if (faulty && (which == Fault::Silent || which == Fault::DropLine)) {
        answer.silent = true;
        return answer;
    }
    // faultTakesFrame has already run, so a damaged frame still uses up one frame of the fault.
    if ((faulty && which == Fault::Nak) || !parsed.ok || !parsed.checksumOk)
        return answer;  // NAK
    if (refuses(parsed.command))
        return answer;
    if (faulty && which == Fault::AckByte) {
        answer.refusal = std::string(1, static_cast<char>(code));
        return answer;
    }
    if (ackOverrideCount != 0) {
        if (ackOverrideCount > 0)
            --ackOverrideCount;
        answer.refusal = ackOverride;
        return answer;
    }
    // Each matching frame is refused. On the frame that uses up a positive count, a nonzero
    // errorCode adds an "ERR: n" frame after the NAK, delayMs later.
    for (auto it = explainedRefusals.begin(); it != explainedRefusals.end(); ++it) {
        if (parsed.command.compare(0, it->prefix.size(), it->prefix) != 0)
            continue;
        if (it->count > 0 && --it->count == 0) {
            if (it->errorCode != 0) {
                answer.afterNak = replyFrame("ERR: " + std::to_string(it->errorCode));
                answer.afterNakDelayMs = it->delayMs;
            }
            explainedRefusals.erase(it);
        }
        return answer;  // NAK
    }

    answer.ack = true;
    // Only acknowledged commands are recorded, and this happens before any reply is built.
    commands.push_back(parsed.command);
    if (faulty && which == Fault::DeviceError) {
        answer.reply = replyFrame("ERR: " + std::to_string(code));
        return answer;
    }
    if (faulty && which == Fault::ErrorCutOff) {
        answer.reply = replyFrame("ERR: " + std::to_string(code));
        answer.reply.pop_back();  // the CR never comes
        return answer;
    }
    ReplyOverride override;
    if (takeOverride(parsed.command, override)) {
        // The device does not execute an overridden command; --ignore relies on this.
        answer.reply = override.raw ? override.bytes : replyFrame(override.bytes);
        return answer;
    }
    std::string text = device.execute(parsed.command);
    answer.reply = replyFrame(text);
    // Reply-corrupting faults act after execute, so the command still changes the device's state.
    if (!faulty)
        return answer;
    if (which == Fault::BadChecksum) {
        // Example: checksum 0xF5 plus 0x11 is 0x106, masked to 0x06.
        unsigned int wrong = (checksum(text) + 0x11u) & 0xFFu;
        answer.reply = text + hex2(wrong) + kCr;
    } else if (which == Fault::Garbage) {
        answer.reply = std::string("\x02\x7F#?~garbage~?#zz") + kCr;
    } else if (which == Fault::Truncated) {
        // This is half the text rounded up, with no checksum or CR: "ABC" gives "AB".
        answer.reply = text.substr(0, (text.size() + 1) / 2);
    }
    return answer;
}

// Every decision is made under the mutex; pauses and sends run after the lock is released, since
// they can sleep for long.
void Simulator::Impl::onFrame(const std::string &raw)
{
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(raw);
        frameStarts.push_back(std::chrono::duration<double>(inputStart.time_since_epoch()).count());
        if (frameLogFd >= 0) {
            std::string line = raw + "\n";
            if (write(frameLogFd, line.data(), line.size()) < 0) {
                // A log that cannot be written loses the line; the device goes on.
            }
        }
        // dropAfter is -1 when off, and a positive value counts down; at 0 the line drops on this
        // frame, which has already been logged.
        int left = dropAfter;
        if (left == 0) {
            dropAfter = -1;
            dropLine();
            return;
        }
        if (left > 0)
            dropAfter = left - 1;
        // answerFor is not called, so no count is consumed.
        if (fault == Fault::DropLine && faultCount < 0)
            return;  // the line is down: the frame is lost without a trace on the wire
        answer = answerFor(raw);
        if (!answer.silent)
            acks += answer.ack ? std::string(1, kAck) : answer.refusal;
    }
    if (answer.silent)
        return;
    // Stopping during any pause or send abandons the rest of the answer.
    if (!pauseLine(std::chrono::milliseconds(delayNowMs(false))))
        return;
    if (!sendBytes(answer.ack ? std::string(1, kAck) : answer.refusal))
        return;
    if (!answer.ack) {
        if (!answer.afterNak.empty() && pauseLine(std::chrono::milliseconds(answer.afterNakDelayMs)))
            sendBytes(answer.afterNak);
        return;
    }
    if (!pauseLine(std::chrono::milliseconds(delayNowMs(true))))
        return;
    sendBytes(answer.reply);
    std::lock_guard<std::mutex> lock(mutex);
    // Nothing here checks whether sending the reply succeeded, so the switch happens either way;
    // this frame was already checked against the old address.
    if (device.newAddressPending >= 0) {  // ADW: the new address holds from the next frame
        device.address = device.newAddressPending;
        device.newAddressPending = -1;
    }
}

} // namespace zk40sim
