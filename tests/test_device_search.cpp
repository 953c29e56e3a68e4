// The address search against the simulator: one open and one settle pause,
// then the identity query to 0, 1, 2, ... with the short time-out, until an
// address answers.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/globals.h"
#include "device/trans.h"
#include "link/serial.h"
#include "tests/support/fixture.h"

using zk40sim::Fault;

namespace {

class Search : public zk40test::SimTest {
protected:
    void TearDown() override
    {
        Trans_Close();
        SimTest::TearDown();
    }
    // Each address as the search calls progress with it, and the time left.
    static std::vector<int> seen;
    static std::vector<double> left;
    static int cancelAt;
    static int progress(int address, double secondsLeft)
    {
        seen.push_back(address);
        left.push_back(secondsLeft);
        return address == cancelAt ? 1 : 0;
    }
    int search(int last, int *found)
    {
        seen.clear();
        left.clear();
        return Trans_SearchAddress(kPort, last, progress, found);
    }
    void deviceAt(int address)
    {
        zk40sim::Options o;
        o.address = address;
        o.answerUnaddressed = address == 0;
        restartSim(o);
        sim->setTimeScale(0);
    }
    // The frame that carries IDN to address a, as the simulator logs it (no CR).
    static std::string idn(int a)
    {
        std::string f = zk40sim::frame(a, "IDN");
        return f.substr(0, f.size() - 1);
    }
    // The frames are identity queries to the addresses 0, 1, ... last in
    // order, up to three tries each (on a busy machine the link may discard a
    // try before the simulator has read it). How many addresses got all three.
    static int expectQueriesInOrder(const std::vector<std::string> &frames, int last)
    {
        int address = 0, tries = 0, full = 0;
        for (const std::string &f : frames) {
            while (address <= last && f != idn(address)) {
                full += tries == 3;
                address++;
                tries = 0;
            }
            EXPECT_LE(address, last) << "unexpected frame " << f;
            if (address > last)
                break;
            EXPECT_LT(tries, 3) << "a fourth try at " << address;
            tries++;
        }
        EXPECT_EQ(address, last) << "the last frame went to the last address";
        EXPECT_GT(tries, 0);
        return full + (tries == 3);
    }
};
std::vector<int> Search::seen;
std::vector<double> Search::left;
int Search::cancelAt = -1;

// Found at the first and at a far address: three tries at each silent address
// before it, the addresses in order, the port opened once.
TEST_F(Search, FindsTheDeviceOpeningThePortOnce)
{
    for (int address : {0, 200}) {
        SCOPED_TRACE(address);
        deviceAt(address);
        cancelAt = -1;
        const long opens = serial_opens();
        int found = -2;
        EXPECT_EQ(search(TRANS_SEARCH_LAST, &found), TRANS_SEARCH_FOUND);
        EXPECT_EQ(found, address);
        EXPECT_EQ(serial_opens() - opens, 1);
        const std::vector<std::string> frames = sim->frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back(), idn(address));
        // Found, and asked again to confirm: twice, the last two frames.
        EXPECT_EQ(std::count(frames.begin(), frames.end(), idn(address)), 2);
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(frames[frames.size() - 2], idn(address));
        EXPECT_GE(expectQueriesInOrder(std::vector<std::string>(frames.begin(), frames.end() - 1), address), address * 9 / 10)
            << "three tries at a silent address";
        ASSERT_EQ(seen.size(), size_t(address) + 1);
        for (int a = 0; a <= address; a++)
            EXPECT_EQ(seen[size_t(a)], a);
        // The port stays open at the address, with the normal time-out.
        EXPECT_EQ(ladr, address);
        EXPECT_NE(std::string(Trans_GetID()), "");
        Trans_Close();
    }
    // Before the first address the time left is what the line needs for all
    // 256: three frames and three reads of 0.05 s each.
    ASSERT_FALSE(left.empty());
    double wire = 0.0;
    for (int a = 0; a <= 255; a++)
        wire += 3 * ((a ? 9 : 6) * 10.0 / 19200 + 0.05);   // [#aa]IDN, checksum, CR
    EXPECT_NEAR(left[0], wire, 0.01);
    EXPECT_NEAR(Trans_SearchAddressSeconds(5), 3 * (9 * 10.0 / 19200 + 0.05), 1e-9);

    // After the search the link reads with its normal time-out again: a query
    // the device leaves unanswered waits three times 0.25 s.
    deviceAt(0);
    int found = -1;
    ASSERT_EQ(Trans_SearchAddress(kPort, 0, nullptr, &found), TRANS_SEARCH_FOUND);
    sim->setFault(Fault::Silent);
    const auto start = std::chrono::steady_clock::now();
    Trans_GetID();
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.74);
}

// The time left: the line's need for every address before the first has been
// tried, then the average so far times the addresses still to go.
TEST(SearchTimeLeft, FromTheLineThenFromTheAverage)
{
    const double unaddressed = 3 * (6 * 10.0 / 19200 + 0.05), addressed = 3 * (9 * 10.0 / 19200 + 0.05);
    EXPECT_DOUBLE_EQ(Trans_SearchAddressSeconds(0), unaddressed);
    EXPECT_DOUBLE_EQ(Trans_SearchAddressSeconds(255), addressed);
    const struct Case {
        const char *what;
        int a, first, last;
        double elapsed, left;
    } cases[] = {
        {"before the first of all 256", 0, 0, 255, 0.0, unaddressed + 255 * addressed},
        {"before the first, time already spent", 0, 0, 255, 7.0, unaddressed + 255 * addressed},
        {"one address only", 0, 0, 0, 0.0, unaddressed},
        {"a search from 10", 10, 10, 20, 0.0, 11 * addressed},
        {"one done in 0.2 s, 255 to go", 1, 0, 255, 0.2, 0.2 * 255},
        {"ten done in 3 s, 246 to go", 10, 0, 255, 3.0, 0.3 * 246},
        {"the last address", 255, 0, 255, 51.0, 0.2},
        {"from 10: five done in 1 s", 15, 10, 20, 1.0, 0.2 * 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(Trans_SearchSecondsLeft(c.a, c.first, c.last, c.elapsed), c.left, 1e-9);
    }
}

// A slow device answers after the three short tries at its own address, so
// that its answer is read at a later address; it is still found, and left
// open, at its own address, whatever the delay within what the link takes.
TEST_F(Search, ASlowDeviceIsFoundAtItsOwnAddress)
{
    const struct {
        int address, ackDelayMs;
    } cases[] = {
        {0, 0}, {0, 160}, {0, 300}, {7, 0}, {7, 60}, {7, 160}, {7, 240}, {7, 300}, {200, 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "device at " << c.address << ", acknowledging after " << c.ackDelayMs << " ms");
        deviceAt(c.address);
        sim->setAckDelayMs(c.ackDelayMs);
        cancelAt = -1;
        int found = -2;
        EXPECT_EQ(search(TRANS_SEARCH_LAST, &found), TRANS_SEARCH_FOUND);
        EXPECT_EQ(found, c.address);
        EXPECT_EQ(ladr, c.address);
        // The next command goes to the device found, and nothing stale answers it.
        sim->clearFrames();
        EXPECT_NE(std::string(Trans_GetVersion()), "");
        EXPECT_EQ(sererr, 0);
        const std::vector<std::string> frames = sim->frames();
        ASSERT_FALSE(frames.empty());
        const std::string ver = zk40sim::frame(c.address, "VER");
        EXPECT_EQ(frames.back(), ver.substr(0, ver.size() - 1));
        Trans_Close();
    }
}

// No device: every address is tried, three times each, and the search gives
// -1 after address 255; each try waits the short time-out.
TEST_F(Search, NoDeviceGivesMinusOneAfterEveryAddress)
{
    sim->setFault(Fault::Silent);
    cancelAt = -1;
    const long opens = serial_opens();
    const auto start = std::chrono::steady_clock::now();
    int found = 0;
    EXPECT_EQ(search(TRANS_SEARCH_LAST, &found), TRANS_SEARCH_NONE);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(found, -1);
    EXPECT_EQ(serial_opens() - opens, 1);
    EXPECT_GE(expectQueriesInOrder(sim->frames(), 255), 230);
    EXPECT_EQ(seen.back(), 255);
    EXPECT_GE(elapsed, 256 * 3 * 0.05 * 0.98);
    // The time left came down as the addresses went by.
    EXPECT_LT(left.back(), left[128]);
    EXPECT_LT(left[128], left[1]);
}

// A device that answers with bytes that are no reply frame, or with nothing
// at all once cancelled, is not found.
TEST_F(Search, GarbageIsNoAnswerAndCancelStopsBeforeTheNextAddress)
{
    sim->setFault(Fault::Garbage);
    cancelAt = -1;
    int found = 0;
    EXPECT_EQ(search(3, &found), TRANS_SEARCH_NONE);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));

    sim->setFault(Fault::Silent);
    sim->clearFrames();
    cancelAt = 2;
    EXPECT_EQ(search(TRANS_SEARCH_LAST, &found), TRANS_SEARCH_CANCELLED);
    cancelAt = -1;
    EXPECT_EQ(found, -1);
    expectQueriesInOrder(sim->frames(), 1);   // addresses 0 and 1, none after them
}

TEST_F(Search, PortThatDoesNotOpen)
{
    zk40test::mapPort(kPort, "/nonexistent/zk40");
    cancelAt = -1;
    int found = 0;
    EXPECT_EQ(search(TRANS_SEARCH_LAST, &found), TRANS_SEARCH_PORT_FAILED);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(sererr, TRANS_ERR_PORT);
    EXPECT_TRUE(seen.empty());
    sererr = 0;
}

} // namespace
