// The simulator's frame rules, faults, overrides and timing, seen from the wire.
#include <chrono>
#include <random>
#include <thread>

#include "tests/test_sim_port.h"

using namespace simtest;
using zk40sim::frame;

namespace {

using Clock = std::chrono::steady_clock;

// Gives the wall-clock milliseconds since `start` as a fraction, for the timing tests' lower
// bounds.
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

TEST(SimFrameHelpers, BuildTheFramesOfTheLink)
{
    // The checksum is the byte sum modulo 256 in two upper-case hex digits. For "IDN":
    // 0x49+0x44+0x4E = 0xDB. An addressed frame also sums its "#05" prefix: 0xDB+0x23+0x30+0x35 =
    // 0x163, giving 63. Address 0 gets no prefix.
    EXPECT_EQ(frame(5, "IDN"), "#05IDN63\r");
    EXPECT_EQ(frame(0, "IDN"), "IDNDB\r");
    EXPECT_EQ(frame(0, "STA"), "STAE8\r");
    EXPECT_EQ(frame(255, "IDN").substr(0, 3), "#FF");
    // 300 bytes of 0xFF sum to 76500, and 76500 mod 256 = 212. The sum must be taken on unsigned
    // bytes and kept to one byte.
    EXPECT_EQ(zk40sim::checksum(std::string(300, '\xFF')), (300 * 0xFF) % 256);
}

TEST_F(SimPortTest, AnswersWithAckAndACheckedReplyFrame)
{
    // `transact` returns the raw answer, an ACK then the reply frame; `replyText` takes the text
    // out of it.
    std::string answer = port->transact("IDNDB\r");
    EXPECT_NE(replyText(answer).find("ZK40"), std::string::npos);
    // `ask` returns only the reply text, which for STA is two hex characters.
    EXPECT_EQ(ask("STA").size(), 2u);
}

// One address case: the simulator's own address, whether it also answers frames without a prefix,
// the bytes sent, and whether an answer is expected.
struct AddressCase {
    int ownAddress;
    bool answerUnaddressed;
    std::string frameBytes;
    bool answered;
};

TEST_F(SimPortTest, AnswersOnlyFramesForItsAddress)
{
    // A frame for another address is ignored without a NAK, even when its checksum is wrong.
    // Lower-case hex address digits are accepted.
    const AddressCase cases[] = {
        {0, true, "IDNDB\r", true},
        {0, false, "IDNDB\r", false},
        {5, true, "#05IDN63\r", true},
        {5, true, "#06IDN64\r", false},
        {5, true, "IDNDB\r", true},       // the poll sends without prefix
        {5, false, "IDNDB\r", false},
        {5, true, "#06IDN00\r", false},   // another device's corrupt frame: not ours to refuse
        {255, true, frame(255, "IDN"), true},
        {255, true, "#ffIDN" + frame(0, "#ffIDN").substr(6, 2) + "\r", true},  // lower-case address digits
    };
    for (const AddressCase &c : cases) {
        zk40sim::Options options;
        options.address = c.ownAddress;
        options.answerUnaddressed = c.answerUnaddressed;
        // `startWith` restarts the simulator with the case's options, so each case sees only its
        // own address settings.
        startWith(options);
        // An answer is awaited with the default wait. Silence is checked with a 200 ms wait, since
        // no reply can end it earlier.
        std::string answer = c.answered ? port->transact(c.frameBytes) : port->transact(c.frameBytes, 200);
        if (c.answered)
            EXPECT_EQ(replyText(answer), "ZK40 Laser Diode Driver") << c.frameBytes;
        else
            EXPECT_EQ(answer, "") << c.frameBytes;
    }
}

TEST_F(SimPortTest, AcceptsLowerCaseChecksumDigits)
{
    EXPECT_EQ(replyText(port->transact("IDNdb\r")), "ZK40 Laser Diode Driver");
    // A checksum with lower-case letters on an addressed frame: "#0a" is address 10.
    zk40sim::Options options;
    options.address = 10;
    startWith(options);
    // The checksum is computed over the lower-case "#0a" prefix, and then its hex letters are
    // lowered too, so both the address and the checksum are in lower case.
    std::string sum = frame(0, "#0aIDN").substr(6, 2);
    for (char &c : sum)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(replyText(port->transact("#0aIDN" + sum + "\r")), "ZK40 Laser Diode Driver");
}

TEST_F(SimPortTest, RefusesBadFramesWithOneNakAndNoReply)
{
    // Each frame breaks one rule: a wrong checksum, non-hex checksum digits, too few characters, a
    // non-hex address digit, or an address with no command. Each gets a single NAK and no reply
    // frame. Nothing is executed, so the list of commands stays empty.
    const std::string bad[] = {"IDNDC\r", "IDNXY\r", "I\r", "#0GIDN00\r", "#05\r", "STA\r"};
    for (const std::string &bytes : bad) {
        EXPECT_EQ(port->transact(bytes), std::string(1, NAK)) << bytes;
        EXPECT_TRUE(port->silentFor(50)) << bytes;
    }
    EXPECT_TRUE(sim->commands().empty());
}

TEST_F(SimPortTest, OverlongFrameIsRefusedAndTheLineRecovers)
{
    // 5000 bytes with no end of frame get one NAK. The rest of that frame, up to its carriage
    // return, is then dropped silently, and the next frame is answered normally.
    port->send(std::string(5000, 'A'));
    EXPECT_EQ(port->readAnswer(30000), std::string(1, NAK));
    port->send("STILLPARTOFTHEOVERLONGFRAME\r");
    EXPECT_TRUE(port->silentFor(100));
    EXPECT_EQ(replyText(port->transact("IDNDB\r")), "ZK40 Laser Diode Driver");
}

TEST_F(SimPortTest, DiscardsGarbageAndSurvivesNoise)
{
    // Bytes before a frame, control and high bytes included, are discarded without stopping the
    // frame that follows.
    EXPECT_EQ(replyText(port->transact(std::string("\x00\xFF\x07\x1B", 4) + "IDNDB\r")),
              "ZK40 Laser Diode Driver");
    std::mt19937 random(42);
    std::string noise;
    for (int i = 0; i < 20000; ++i)
        noise.push_back(static_cast<char>(random() & 0xFF));
    // The device answers in order: whatever the noise provoked comes first, and
    // the identity's reply ends the stream, however late it all arrives.
    const long received = sim->bytesReceived();
    port->send(noise + "\r" + "IDNDB\r");
    const std::string identity = std::string(1, ACK) + zk40sim::frame(0, "ZK40 Laser Diode Driver");
    // Reads until the stream ends with the ACK and the identity frame, however many NAKs or
    // replies the noise caused first.
    const std::string got = port->readUntil([&](const std::string &g) { return RawPort::endsWith(g, identity); });
    EXPECT_TRUE(RawPort::endsWith(got, identity)) << got.size() << " bytes, ending " << got.substr(got.size() - std::min<size_t>(got.size(), 40));
    EXPECT_EQ(sim->bytesReceived(), received + long(noise.size()) + 1 + 6);
    EXPECT_TRUE(port->silentFor(100)) << "nothing after the reply";
}

TEST_F(SimPortTest, RecordsFramesCommandsAndBytes)
{
    zk40sim::Options options;
    options.address = 5;
    startWith(options);
    // Address 5 answers its own frame, ignores the one for 6, sends a NAK for the wrong checksum
    // E9 and executes STAE8. So the recorded frames hold all four, the commands hold only the two
    // executed, and the acknowledgements are ACK, NAK, ACK.
    port->transact("#05IDN63\r");
    port->transact("#06IDN64\r", 200);
    port->transact("STAE9\r");
    port->transact("STAE8\r");
    EXPECT_EQ(sim->frames(), (std::vector<std::string>{"#05IDN63", "#06IDN64", "STAE9", "STAE8"}));
    EXPECT_EQ(sim->commands(), (std::vector<std::string>{"IDN", "STA"}));
    EXPECT_EQ(sim->acknowledgements(), (std::string{ACK, NAK, ACK}));
    EXPECT_EQ(sim->bytesReceived(), 9 + 9 + 6 + 6);
    // Sent bytes: an ACK and a 26-byte IDN frame (23 characters, 2 checksum digits and a carriage
    // return), then one NAK, then an ACK and a 5-byte STA frame (2 characters, 2 digits, carriage
    // return).
    EXPECT_EQ(sim->bytesSent(), 1 + 26 + 1 + 1 + 5);
    sim->clearFrames();
    EXPECT_TRUE(sim->frames().empty());
    EXPECT_TRUE(sim->commands().empty());
}

TEST_F(SimPortTest, ChangedAddressHoldsFromTheNextFrame)
{
    zk40sim::Options options;
    options.address = 5;
    options.answerUnaddressed = false;
    startWith(options);
    // A level-2 login lets ADW write the address. The "OK" comes back under the old address 5, and
    // from the next frame on only address 7 is answered.
    ASSERT_EQ(replyText(port->transact(frame(5, "PWD0200002222"))), "OK");
    EXPECT_EQ(replyText(port->transact(frame(5, "ADW0107"))), "OK");
    EXPECT_EQ(port->transact(frame(5, "IDN"), 200), "");
    EXPECT_EQ(replyText(port->transact(frame(7, "IDN"))), "ZK40 Laser Diode Driver");
    EXPECT_EQ(sim->address(), 7);
    // Rejected with the range code 5.
    EXPECT_EQ(replyText(port->transact(frame(7, "ADW0207"))), "ERR: 5");
}

TEST_F(SimPortTest, FaultsDoWhatTheySayForTheirCount)
{
    struct FaultCase {
        zk40sim::Fault fault;
        std::string expected;  // the answer to IDN while the fault is active
    };
    const std::string identity = "ZK40 Laser Diode Driver";
    const std::string good = std::string(1, ACK) + frame(0, identity);
    char wrongSum[3];
    // A checksum off by 0x11, kept to one byte and printed as two upper-case digits; the array
    // holds those two and the terminating NUL.
    std::snprintf(wrongSum, sizeof wrongSum, "%02X", (zk40sim::checksum(identity) + 0x11) & 0xFF);
    const FaultCase cases[] = {
        {zk40sim::Fault::Nak, std::string(1, NAK)},
        {zk40sim::Fault::Silent, ""},
        {zk40sim::Fault::DropLine, ""},
        {zk40sim::Fault::BadChecksum, std::string(1, ACK) + identity + wrongSum + "\r"},
        {zk40sim::Fault::Truncated, std::string(1, ACK) + identity.substr(0, 12)},
        {zk40sim::Fault::DeviceError, std::string(1, ACK) + frame(0, "ERR: 5")},
    };
    for (const FaultCase &c : cases) {
        // A count of 2 means the fault acts on exactly two frames; the third IDN gets the normal
        // answer.
        sim->setFault(c.fault, 2, 5);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(port->transact("IDNDB\r", c.expected.empty() ? 300 : 30000), c.expected) << static_cast<int>(c.fault);
        EXPECT_EQ(port->transact("IDNDB\r"), good) << "after the count " << static_cast<int>(c.fault);
    }
    sim->setFault(zk40sim::Fault::Garbage, 1);
    // Garbage still sends the ACK, followed by at least two bytes that do not contain the identity
    // text.
    std::string garbage = port->transact("IDNDB\r");
    ASSERT_GE(garbage.size(), 3u);
    EXPECT_EQ(garbage[0], ACK);
    EXPECT_EQ(garbage.find(identity), std::string::npos);
}

TEST_F(SimPortTest, PermanentFaultsLastUntilCleared)
{
    // With no count given, the fault holds for every frame until `clearFaults`.
    sim->setFault(zk40sim::Fault::Nak);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(port->transact("IDNDB\r"), std::string(1, NAK));
    sim->clearFaults();
    EXPECT_EQ(replyText(port->transact("IDNDB\r")), "ZK40 Laser Diode Driver");

    // While the line is dropped the login frame gets no answer and is not executed, so the level
    // stays 0 until `restoreLine`.
    sim->setFault(zk40sim::Fault::DropLine);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(port->transact(frame(0, "PWD0200002222"), 150), "");
    EXPECT_EQ(sim->accessLevel(), 0) << "a dropped line executes nothing";
    sim->restoreLine();
    EXPECT_EQ(replyText(port->transact("IDNDB\r")), "ZK40 Laser Diode Driver");
}

TEST_F(SimPortTest, OverridesReplaceTheReply)
{
    const std::string sixty(60, 'S');
    // An override with a count of 1 replaces the next reply once; the following SNR answers the
    // stored serial again.
    sim->overrideReply("SNR", sixty, 1);
    EXPECT_EQ(ask("SNR"), sixty);
    EXPECT_EQ(ask("SNR"), "ZK40-000123") << "count of 1 used up";

    // Without a count the override lasts until `clearOverrides`.
    sim->overrideReply("PRF", "abc");
    EXPECT_EQ(ask("PRF"), "abc");
    EXPECT_EQ(ask("PRF"), "abc");
    sim->clearOverrides();
    EXPECT_NE(ask("PRF"), "abc");

    // A raw override is sent verbatim after the ACK, with no checksum computed, so these bytes can
    // carry lower-case checksum digits.
    sim->overrideRawReply("IDN", "ZK40 lowerdb\r", 1);  // lower-case checksum digits
    EXPECT_EQ(port->transact("IDNDB\r"), std::string(1, ACK) + "ZK40 lowerdb\r");
    sim->overrideRawReply("VER", "x\r", 1);
    EXPECT_EQ(port->transact(frame(0, "VER")), std::string(1, ACK) + "x\r");
    // An empty override still goes out as a frame: the checksum of no text is 00.
    sim->overrideReply("IDN", "", 1);
    EXPECT_EQ(port->transact("IDNDB\r"), std::string(1, ACK) + "00\r");
}

TEST_F(SimPortTest, PacingMakesAReplyTakeItsWireTime)
{
    zk40sim::Options options;
    options.pacing = true;
    // Each byte is counted as 10 bits on the wire. The bound allows 90 % of 27 × 10 / 1200 s,
    // about 202 ms.
    options.baud = 1200;  // 8.3 ms a byte: the 27 bytes of the IDN answer take about 225 ms
    startWith(options);
    auto start = Clock::now();
    std::string answer = port->transact("IDNDB\r");
    double elapsed = millisecondsSince(start);
    EXPECT_EQ(replyText(answer), "ZK40 Laser Diode Driver");
    EXPECT_GE(elapsed, 27 * 10.0 / 1200 * 1000 * 0.9);
}

TEST_F(SimPortTest, LatencyDelaysAcknowledgementAndReply)
{
    // Both bounds just under 120 and 240 ms show that the latency is paid once before the ACK and
    // again before the reply.
    sim->setLatencyMs(120);
    auto start = Clock::now();
    port->send("IDNDB\r");
    // The first byte, then the rest up to the frame's end: a busy machine may
    // hand over both at once, so neither read expects the other to be apart.
    std::string got = port->readUntil([](const std::string &g) { return !g.empty(); });
    double toAck = millisecondsSince(start);
    // Continues from the bytes already read, passed in as the starting text, until a carriage
    // return ends the frame.
    got = port->readUntil([](const std::string &g) { return g.size() > 1 && g.back() == '\r'; }, 30000, got);
    double toReply = millisecondsSince(start);
    EXPECT_EQ(got.substr(0, 1), std::string(1, ACK));
    EXPECT_GE(toAck, 110);
    EXPECT_GE(toReply, 230);
    EXPECT_EQ(got.substr(1), zk40sim::frame(0, "ZK40 Laser Diode Driver"));
}

// A USB adapter's latency timer: the answer waits in the adapter until the
// timer has run from its first byte on, then comes at once; bytes that join
// meanwhile (the reply right after the ACK) come with it.
TEST_F(SimPortTest, LatencyTimerHoldsTheAnswerFromItsFirstByteOn)
{
    sim->setLatencyTimerMs(100);
    // With no ACK delay and with 40 ms of it, the first byte can only come once the timer has run
    // 100 ms from when that byte was ready. The reply joins it in the same release; 5 ms is
    // allowed for timer slack.
    for (int ackDelay : {0, 40}) {
        SCOPED_TRACE(ackDelay);
        sim->setAckDelayMs(ackDelay);
        sim->setReplyDelayMs(0);
        auto start = Clock::now();
        port->send("IDNDB\r");
        std::string got = port->readUntil([](const std::string &g) { return !g.empty(); });
        const double first = millisecondsSince(start);
        got = port->readUntil([](const std::string &g) { return g.size() > 1 && g.back() == '\r'; }, 30000, got);
        EXPECT_GE(first, 100 + ackDelay - 5);
        EXPECT_EQ(got, std::string(1, ACK) + zk40sim::frame(0, "ZK40 Laser Diode Driver"));
    }
    // A reply that comes after the timer ran out waits for a timer of its own.
    sim->setAckDelayMs(0);
    // A 150 ms reply delay outlasts the 100 ms timer started by the ACK. The ACK therefore comes
    // alone, and the reply waits 100 ms more from when it is ready.
    sim->setReplyDelayMs(150);
    auto start = Clock::now();
    port->send("IDNDB\r");
    std::string got = port->readUntil([](const std::string &g) { return !g.empty(); });
    EXPECT_EQ(got, std::string(1, ACK));
    got = port->readUntil([](const std::string &g) { return g.size() > 1 && g.back() == '\r'; }, 30000, got);
    EXPECT_GE(millisecondsSince(start), 150 + 100 - 5);   // the reply waits from 150 ms on
    EXPECT_EQ(got.substr(1), zk40sim::frame(0, "ZK40 Laser Diode Driver"));
    // Timer and delays are set back before the closing plain IDN, which must then answer normally.
    sim->setLatencyTimerMs(0);
    sim->setAckDelayMs(-1);
    sim->setReplyDelayMs(-1);
    EXPECT_EQ(replyText(port->transact("IDNDB\r")), "ZK40 Laser Diode Driver");
}

TEST_F(SimPortTest, ClientMayCloseAndReopenThePort)
{
    for (int i = 0; i < 3; ++i) {
        // Assigning a new port closes the previous one, so the simulator sees the port closed and
        // reopened three times.
        port = std::make_unique<RawPort>(sim->slavePath());
        ASSERT_TRUE(port->isOpen());
        EXPECT_EQ(replyText(port->transact("IDNDB\r")), "ZK40 Laser Diode Driver");
    }
}

TEST(SimLifecycle, LinkIsCreatedReplacedAndRemoved)
{
    // The process id keeps the link name apart from other runs sharing the temporary directory.
    std::string link = testing::TempDir() + "zk40sim-link-" + std::to_string(getpid());
    // A dangling symlink at the path must be replaced by `start` with a link to the simulator's
    // device node.
    ASSERT_EQ(symlink("/nonexistent", link.c_str()), 0);  // a stale link from an earlier run
    zk40sim::Options options;
    options.linkPath = link;
    {
        zk40sim::Simulator sim(options);
        ASSERT_TRUE(sim.start());
        char target[256] = {};
        // Leaves room for the terminating zero, since `readlink` does not write one.
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(sim.slavePath(), target);
        RawPort port(link);
        EXPECT_EQ(replyText(port.transact("IDNDB\r")), "ZK40 Laser Diode Driver");
        sim.stop();
        // `stop` removes the link it made.
        EXPECT_NE(access(link.c_str(), F_OK), 0);
    }
    std::string file = link + ".file";
    FILE *plain = std::fopen(file.c_str(), "w");
    ASSERT_NE(plain, nullptr);
    std::fclose(plain);
    options.linkPath = file;
    // A regular file at the link path makes `start` fail and is left in place.
    zk40sim::Simulator refused(options);
    EXPECT_FALSE(refused.start()) << "a path that is no link is never replaced";
    EXPECT_EQ(access(file.c_str(), F_OK), 0);
    unlink(file.c_str());
}

TEST_F(SimPortTest, DroppedPortFailsTheClientAfterTheFramesItStillAnswers)
{
    // The first two frames are answered as usual.
    sim->dropPortAfter(2);
    EXPECT_EQ(replyText(port->transact("IDNDB\r")), "ZK40 Laser Diode Driver");
    EXPECT_EQ(replyText(port->transact("IDNDB\r")), "ZK40 Laser Diode Driver");
    EXPECT_FALSE(sim->portDropped());
    // The third write still succeeds because the simulator has not yet noticed it; once the port
    // is dropped, writes fail with EIO.
    EXPECT_EQ(port->tryWrite("IDNDB\r"), 0);
    // The simulator notices in its own time; a busy machine may take a while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!sim->portDropped() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(sim->portDropped()) << "the third frame pulls the adapter out";
    EXPECT_EQ(port->tryWrite("IDNDB\r"), EIO);
    EXPECT_EQ(sim->frames().size(), 3u) << "the frame that found it going is still recorded";
    EXPECT_NE(access(sim->slavePath().c_str(), F_OK), 0) << "the device node is gone";
}
