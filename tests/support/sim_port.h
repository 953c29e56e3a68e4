// The simulator's slave side opened with plain POSIX I/O, the way any serial
// client would, so the tests see exactly the bytes on the wire.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "sim/zk40sim.h"

namespace simtest {

constexpr char ACK = 0x06;
constexpr char NAK = 0x15;

class RawPort {
public:
    explicit RawPort(const std::string &path)
    {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return;
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    ~RawPort()
    {
        if (fd >= 0)
            close(fd);
    }
    RawPort(const RawPort &) = delete;
    RawPort &operator=(const RawPort &) = delete;

    bool isOpen() const { return fd >= 0; }

    void send(const std::string &bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                pollfd out = {fd, POLLOUT, 0};
                poll(&out, 1, 100);
            }
        }
    }

    // Reads until `complete` says the bytes are a whole answer, or until nothing
    // more arrives for quietMs, or the time-out. The defaults leave room for a
    // busy machine; a short time-out is for an answer that must not come.
    std::string readAnswer(int timeoutMs = 30000, int quietMs = 400)
    {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (complete(got))
                break;
            pollfd in = {fd, POLLIN, 0};
            int wait = got.empty() ? timeoutMs : quietMs;
            if (poll(&in, 1, wait) <= 0)
                break;
            char buffer[512];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    // Reads on from `got` until done(bytes so far) holds or timeoutMs pass:
    // waits for a condition, however late a busy machine delivers.
    std::string readUntil(const std::function<bool(const std::string &)> &done, int timeoutMs = 30000,
                          std::string got = {})
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done(got)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd in = {fd, POLLIN, 0};
            if (poll(&in, 1, int(left)) <= 0)
                break;
            char buffer[512];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    static bool endsWith(const std::string &got, const std::string &tail)
    {
        return got.size() >= tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0;
    }

    std::string transact(const std::string &frameBytes, int timeoutMs = 30000)
    {
        send(frameBytes);
        return readAnswer(timeoutMs);
    }

    // One write of the bytes: 0, or the errno it failed with.
    int tryWrite(const std::string &bytes)
    {
        return write(fd, bytes.data(), bytes.size()) < 0 ? errno : 0;
    }

    // Nothing at all within ms.
    bool silentFor(int ms)
    {
        pollfd in = {fd, POLLIN, 0};
        return poll(&in, 1, ms) == 0;
    }

private:
    static bool complete(const std::string &got)
    {
        if (got == std::string(1, NAK))
            return true;
        return got.size() >= 2 && got[0] == ACK && got.back() == '\r';
    }
    int fd = -1;
};

// Splits "ACK text checksum CR" into the text; fails the test when the frame is
// not an acknowledged reply with a correct upper-case checksum.
inline std::string replyText(const std::string &answer)
{
    EXPECT_GE(answer.size(), 4u) << "answer: " << answer;
    if (answer.size() < 4)
        return {};
    EXPECT_EQ(answer[0], ACK);
    EXPECT_EQ(answer.back(), '\r');
    std::string text = answer.substr(1, answer.size() - 4);
    std::string sum = answer.substr(answer.size() - 3, 2);
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", zk40sim::checksum(text));
    EXPECT_EQ(sum, expected) << "reply: " << text;
    return text;
}

// A simulator with a raw client on its slave; model time moves only by advance().
class SimPortTest : public ::testing::Test {
protected:
    void SetUp() override { startWith(zk40sim::Options()); }

    void startWith(zk40sim::Options options)
    {
        port.reset();
        sim.reset();
        options.timeScale = 0.0;
        sim = std::make_unique<zk40sim::Simulator>(options);
        ASSERT_TRUE(sim->start());
        port = std::make_unique<RawPort>(sim->slavePath());
        ASSERT_TRUE(port->isOpen());
    }

    // The reply text to a command sent without address prefix.
    std::string ask(const std::string &command, int address = 0)
    {
        return replyText(port->transact(zk40sim::frame(address, command)));
    }

    void login(int level)
    {
        static const char *const forms[] = {"PWD0100000000", "PWD0100001111", "PWD0200002222",
                                            "PWD0300003333", "PWD047C2E9A41"};
        ASSERT_EQ(ask(forms[level]), "OK");
        ASSERT_EQ(sim->accessLevel(), level);
    }

    std::unique_ptr<zk40sim::Simulator> sim;
    std::unique_ptr<RawPort> port;
};

} // namespace simtest
