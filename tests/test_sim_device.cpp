// The simulated device's commands, access rules, thermal model and log, over the wire.
#include <cstdio>

#include "tests/support/sim_port.h"

using namespace simtest;

namespace {

// Pairs one command with the exact reply text that `ask` must return for it.
struct Exchange {
    const char *command;
    const char *reply;
};

} // namespace

TEST_F(SimPortTest, RepliesErrorCodesFromTheSixthCharacter)
{
    // The cases follow one pattern: a name the device does not know gets code 3, even in lower
    // case. A known name with missing, extra or malformed arguments gets 4. Well-formed values
    // outside their range get 5; for example, "VAL 6" is one past the last readable value 5.
    const Exchange cases[] = {
        {"XYZ", "ERR: 3"}, {"idn", "ERR: 3"}, {"IDNX", "ERR: 4"}, {"VAL", "ERR: 4"},
        {"VAL 6", "ERR: 5"}, {"VAL x", "ERR: 4"}, {"VAL  1", "ERR: 4"}, {"PID 0", "ERR: 4"},
        {"PID 3 0", "ERR: 5"}, {"PID 0 15", "ERR: 5"}, {"PID 0 1.5", "ERR: 4"}, {"LIB 2", "ERR: 5"},
        {"POT 2", "ERR: 5"}, {"TMP 0 2", "ERR: 5"}, {"SGN08", "ERR: 5"}, {"SGN3", "ERR: 4"},
        {"EPR1A", "ERR: 4"}, {"EPR1000", "ERR: 5"}, {"RMR0800", "ERR: 5"}, {"PWD01", "ERR: 4"},
        {"PWDZZ00001111", "ERR: 4"}, {"LOG 0", "ERR: 5"}, {"LOG 999", "ERR: 5"}, {"LOGX", "ERR: 4"},
        // numbers no int holds are no channel, item or entry number
        {"PID 1e300 0", "ERR: 4"}, {"VAL -3e9", "ERR: 4"}, {"LOG 1e19", "ERR: 4"}, {"TMP 0 9e99", "ERR: 4"},
    };
    // Each command is sent over the wire through `ask`, one at a time, so any error state left by
    // one case would show up in the next reply.
    for (const Exchange &c : cases) {
        std::string reply = ask(c.command);
        EXPECT_EQ(reply, c.reply) << c.command;
        int code = 0;
        // Adding 5 skips the five characters of "ERR: ", so the code starts at the sixth
        // character. For "ERR: 4", `sscanf` reads 4 and returns 1 only if a number really starts
        // there.
        EXPECT_EQ(std::sscanf(reply.c_str() + 5, "%d", &code), 1);
    }
}

TEST_F(SimPortTest, WritesNeedTheirLevel)
{
    // `level` is the lowest login level at which the write is accepted; every level below it must
    // get "ERR: 2".
    struct LevelCase {
        const char *command;
        int level;
    };
    const LevelCase cases[] = {
        {"DSW Bench", 1}, {"LIB 0 10.0", 1}, {"LIB 1 10.0", 2}, {"PID 0 0 30.0", 2}, {"TMP 0 0 10.0", 2},
        {"SNS 0 2", 2}, {"POT 0 10", 1}, {"POT 1 200", 2}, {"BCK 5", 0}, {"SCL 0", 0}, {"SGN0101", 2}, {"ADW0100", 2},
        {"LOGD", 2}, {"EPW000011", 2}, {"RMW000011", 2}, {"DEF", 2}, {"PWS0200002222", 2}, {"SNW X1", 4},
    };
    for (const LevelCase &c : cases) {
        // Tries every level from 0 to 4 and logs in afresh each time. A case needing level 2
        // therefore expects "ERR: 2" at 0 and 1, and "OK" at 2, 3 and 4.
        for (int level = 0; level <= 4; ++level) {
            login(level);
            std::string reply = ask(c.command);
            if (level < c.level)
                EXPECT_EQ(reply, "ERR: 2") << c.command << " at level " << level;
            else
                EXPECT_EQ(reply, "OK") << c.command << " at level " << level;
        }
    }
}

TEST_F(SimPortTest, LoginForms)
{
    // The form is "PWD", two digits for the level, then eight hex digits. A wrong password answers
    // "----" and leaves the level at 0.
    EXPECT_EQ(ask("PWD0200002223"), "----");
    EXPECT_EQ(sim->accessLevel(), 0);
    EXPECT_EQ(ask("PWD0100002222"), "----") << "a password only opens its own level";
    EXPECT_EQ(ask("PWD0400002222"), "----");
    EXPECT_EQ(ask("PWD0300003333"), "OK");
    EXPECT_EQ(sim->accessLevel(), 3);
    EXPECT_EQ(ask("PWD017C2E9A41"), "OK") << "the master code gives level 4 at any level";
    EXPECT_EQ(sim->accessLevel(), 4);
    // A zero password logs out and drops the level back to 0.
    EXPECT_EQ(ask("PWD0100000000"), "OK");
    EXPECT_EQ(sim->accessLevel(), 0);

    // Once the master code is replaced, only the new one gives level 4; the old one is refused
    // like any wrong password.
    sim->setMasterCode(0x12345678);
    EXPECT_EQ(ask("PWD047C2E9A41"), "----");
    EXPECT_EQ(ask("PWD0412345678"), "OK");
    EXPECT_EQ(sim->accessLevel(), 4);
    // RST also drops the login to level 0.
    EXPECT_EQ(ask("RST"), "OK");
    EXPECT_EQ(sim->accessLevel(), 0);
}

TEST_F(SimPortTest, PasswordChangeNeedsThatLevel)
{
    login(1);
    EXPECT_EQ(ask("PWS0200005555"), "ERR: 2");
    // A level-1 login may change its own password. The eight digits are read as hex, so "000A0B0C"
    // reads back as 0x000A0B0C.
    EXPECT_EQ(ask("PWS01000A0B0C"), "OK");
    EXPECT_EQ(sim->password(1), 0x000A0B0Cu);
    EXPECT_EQ(ask("PWS0100000000"), "ERR: 5") << "0 is the logout password";
    login(2);
    EXPECT_EQ(ask("PWS0200005555"), "OK");
    // After the change, the old level-2 password no longer logs in and the new one does.
    EXPECT_EQ(ask("PWD0200002222"), "----");
    EXPECT_EQ(ask("PWD0200005555"), "OK");
    EXPECT_EQ(ask("PWS0400000001"), "ERR: 2") << "only level 4 changes the master code";
}

TEST_F(SimPortTest, WrittenValuesReadBackInTheToolsFormats)
{
    login(4);
    // Each case writes a value, then reads it back with the read form and compares the exact text.
    // This pins the formats: PID values to six decimals, LIB to one decimal ("12.34" gives
    // "12.3"), TMP to three decimals, and byte cells to two upper-case hex digits ("5a" gives
    // "5A"). Text after SNW or DSW is stored verbatim, so "SNW ZK40-4711" keeps its leading space.
    const struct {
        const char *write;
        const char *read;
        const char *reply;
    } cases[] = {
        {"PID 1 2 0.75000000", "PID 1 2", "0.750000"},
        {"PID 2 5 -20.000000", "PID 2 5", "-20.000000"},
        {"LIB 0 12.34", "LIB 0", "12.3"},
        {"LIB 1 7.0", "LIB 1", "7.0"},
        {"POT 0 77", "POT 0", "77"},
        {"POT 1 255", "POT 1", "255"},
        {"SNS 2 3", "SNS 2", "3"},
        {"TMP 0 1 60.500000", "TMP 0 1", "60.500"},
        {"BCK 7", "BCK", "7"},
        {"SCL 0", "SCL", "0"},
        {"SGN03C8", "SGN03", "C8"},
        {"EPW001AAB", "EPR001A", "AB"},
        {"RMW07FF5a", "RMR07FF", "5A"},
        {"SNW ZK40-4711", "SNR", " ZK40-4711"},
        {"DSWLab bench 3", "DSR", "Lab bench 3"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ask(c.write), "OK") << c.write;
        EXPECT_EQ(ask(c.read), c.reply) << c.read;
    }
    // A potentiometer takes 0 to 255, as the accepted "POT 1 255" shows, so 256 is a range error.
    EXPECT_EQ(ask("POT 0 256"), "ERR: 5");
    EXPECT_EQ(ask("LIB 0 50.1"), "ERR: 5");
    EXPECT_EQ(ask("PID 0 13 20.0"), "ERR: 5") << "measured items are read-only";
    // A 64-character serial number is over the length the device accepts.
    EXPECT_EQ(ask("SNW" + std::string(64, 'N')), "ERR: 5");
    // The failed writes above changed nothing: the simulator still holds 77 and 0xC8 from the
    // accepted ones.
    EXPECT_EQ(sim->potentiometer(0), 77);
    EXPECT_EQ(sim->sgn(3), 0xC8);

    // DEF brings the written values back to their defaults: potentiometer 0 to 102 and PID 1 item
    // 2 to 0.5.
    EXPECT_EQ(ask("DEF"), "OK");
    EXPECT_EQ(ask("POT 0"), "102");
    EXPECT_EQ(ask("PID 1 2"), "0.500000");
    EXPECT_EQ(sim->accessLevel(), 4) << "factory defaults keep the login";
}

TEST_F(SimPortTest, PolledRepliesScanWithTheToolsFormats)
{
    // STA answers a hex status word. The test checks that it parses with %x and that the laser-on
    // bit and the enabled bit are set in the starting state.
    unsigned int word = 0;
    EXPECT_EQ(std::sscanf(ask("STA").c_str(), "%x", &word), 1);
    EXPECT_TRUE(word & 0x04u) << "laser on";
    EXPECT_TRUE(word & 0x20u) << "enabled";
    EXPECT_EQ(std::sscanf(ask("ERR").c_str(), "%x", &word), 1);
    for (int n = 0; n <= 5; ++n) {
        double value = -1;
        EXPECT_EQ(std::sscanf(ask("VAL " + std::to_string(n)).c_str(), "%lf", &value), 1) << n;
    }
    // Every item 0 to 14 of channels 0 to 2 must answer a number that %lf can read.
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 15; ++i) {
            double value = 0;
            EXPECT_EQ(std::sscanf(ask("PID " + std::to_string(c) + " " + std::to_string(i)).c_str(), "%lf", &value), 1);
        }
    }
    int count = 0;
    EXPECT_EQ(std::sscanf(ask("PRF").c_str(), "%d", &count), 1);
    EXPECT_GT(count, 0);
    // RAW must give exactly eight space-separated integers; each one overwrites `count`, since
    // only the number of fields matters here.
    EXPECT_EQ(std::sscanf(ask("RAW").c_str(), "%d %d %d %d %d %d %d %d", &count, &count, &count, &count, &count,
                          &count, &count, &count),
              8);
    EXPECT_EQ(std::sscanf(ask("EPR0000").c_str(), "%2x", &word), 1);
}

// Shows that the laser current read by VAL 0 is the working bias set by LIB 0, printed to three
// decimals, and that it falls to 0.000 with the laser off.
TEST_F(SimPortTest, LaserCurrentFollowsTheWorkingBias)
{
    login(1);
    ASSERT_EQ(ask("LIB 0 12.5"), "OK");
    EXPECT_EQ(ask("VAL 0"), "12.500");
    EXPECT_DOUBLE_EQ(sim->liveValue(0), 12.5);
    sim->setLaserOn(false);
    EXPECT_EQ(ask("VAL 0"), "0.000");
    EXPECT_FALSE(sim->status() & 0x04u);

    sim->setLaserOn(true);
    sim->setPotentiometer(1, 51);  // maximum 10 A, below the working bias
    unsigned int errors = 0;
    // With the limit below the 12.5 A bias, the error word sets bit 0x04.
    std::sscanf(ask("ERR").c_str(), "%x", &errors);
    EXPECT_TRUE(errors & 0x04u) << "POW";
}

TEST_F(SimPortTest, ThermalModelSettlesOnTheSetpointAndRaisesLimitErrors)
{
    login(2);
    ASSERT_EQ(ask("PID 0 0 45.000000"), "OK");
    // Item 13 is read as the measured temperature and item 14 as the controller output. After 5
    // simulated seconds the temperature has risen and the output is positive.
    double start = sim->pidItem(0, 13);
    sim->advance(5);
    double early = sim->pidItem(0, 13);
    EXPECT_GT(early, start);
    EXPECT_GT(sim->pidItem(0, 14), 0.0) << "the controller heats";
    sim->advance(300);
    double settled = 0;
    ASSERT_EQ(std::sscanf(ask("PID 0 13").c_str(), "%lf", &settled), 1);
    EXPECT_NEAR(settled, 45.0, 0.3);
    unsigned int status = 0, errors = 0;
    std::sscanf(ask("STA").c_str(), "%x", &status);
    EXPECT_TRUE(status & 0x02u) << "LAS: the laser channel is in regulation";

    // Sets a limit of 40.0 on channel 0 item 1, below the 45 reached. This sets error bit 0x02 and
    // status bit 0x08 at once.
    ASSERT_EQ(ask("TMP 0 1 40.000000"), "OK");
    std::sscanf(ask("ERR").c_str(), "%x", &errors);
    EXPECT_TRUE(errors & 0x02u) << "TLAS";
    std::sscanf(ask("STA").c_str(), "%x", &status);
    EXPECT_TRUE(status & 0x08u) << "ERR1";

    ASSERT_EQ(ask("PID 0 0 20.000000"), "OK");  // cooling below ambient
    ASSERT_EQ(ask("PID 0 7 0.5"), "OK");         // ramp the setpoint at 0.5 K/s
    sim->advance(4);
    // From 45 towards 20 at 0.5 K/s, 4 s moves the ramped setpoint in item 8 by 2 K, to 43.
    EXPECT_NEAR(sim->pidItem(0, 8), 43.0, 0.3) << "ramped setpoint";
    sim->advance(400);
    EXPECT_NEAR(sim->pidItem(0, 13), 20.0, 0.3);
    // A negative output means the controller is cooling.
    EXPECT_LT(sim->pidItem(0, 14), 0.0);
}

// With YMAX at 10 % the output stays pinned at exactly 10 however far the 80 setpoint is. The
// temperature settles near 31, which is the 6 K above ambient the code comment gives for that
// output, so about 25 plus 6.
TEST_F(SimPortTest, OutputLimitsBoundTheController)
{
    login(2);
    ASSERT_EQ(ask("PID 1 6 10.0"), "OK");  // YMAX 10 %: at most 30 W... here 3 W, 6 K above ambient
    ASSERT_EQ(ask("PID 1 0 80.0"), "OK");
    sim->advance(300);
    EXPECT_NEAR(sim->pidItem(1, 14), 10.0, 1e-9);
    EXPECT_NEAR(sim->pidItem(1, 13), 31.0, 0.3);
}

TEST_F(SimPortTest, EventLogGrowsAndClears)
{
    int count = 0;
    // LOG with no number answers the number of entries. The starting log already holds at least
    // three.
    ASSERT_EQ(std::sscanf(ask("LOG").c_str(), "%d", &count), 1);
    EXPECT_GE(count, 3);
    // 65 simulated seconds must add at least two periodic entries.
    sim->advance(65);
    int grown = 0;
    std::sscanf(ask("LOG").c_str(), "%d", &grown);
    EXPECT_GE(grown, count + 2) << "periodic entries";

    // Entries are numbered from 1, so the newest one is number `grown`.
    std::string entry = ask("LOG " + std::to_string(grown));
    int number = 0, days = 0, hours = 0, minutes = 0, seconds = 0, ms = 0;
    unsigned int stat = 0, err = 0;
    double tlas = 0, tlbo = 0, tbrf = 0, ilas = 0;
    // An entry is the number; an uptime as days.hours:minutes:seconds.ms; status and error words
    // in hex; and four values, of which the last must be 20.0 in the starting setup. All 12 fields
    // must parse.
    EXPECT_EQ(std::sscanf(entry.c_str(), "%d;%d.%d:%d:%d.%d;%x;%x;%lf;%lf;%lf;%lf", &number, &days, &hours,
                          &minutes, &seconds, &ms, &stat, &err, &tlas, &tlbo, &tbrf, &ilas),
              12)
        << entry;
    EXPECT_EQ(number, grown);
    EXPECT_EQ(ilas, 20.0);

    // `addLogEntry` stores its text verbatim as the next entry.
    sim->addLogEntry("a;b;c");
    EXPECT_EQ(ask("LOG " + std::to_string(grown + 1)), "a;b;c");
    login(2);
    // LOGD needs level 2 and empties the log, so LOG counts 0 and entry 1 becomes a range error.
    EXPECT_EQ(ask("LOGD"), "OK");
    EXPECT_EQ(ask("LOG"), "0");
    EXPECT_EQ(ask("LOG 1"), "ERR: 5");
}

TEST_F(SimPortTest, StateChangeIsLogged)
{
    int before = sim->logCount();
    // One change of the laser state, plus a tenth of a simulated second, must add exactly one
    // entry. That entry's status word has the laser-on bit 0x04 clear.
    sim->setLaserOn(false);
    sim->advance(0.1);
    ASSERT_EQ(sim->logCount(), before + 1);
    unsigned int stat = 1;
    std::string entry = ask("LOG " + std::to_string(before + 1));
    // The %*d fields skip the number and the uptime, so only the status word is stored.
    std::sscanf(entry.c_str(), "%*d;%*d.%*d:%*d:%*d.%*d;%x", &stat);
    EXPECT_EQ(stat & 0x04u, 0u) << entry;
}

TEST_F(SimPortTest, OperatingCounterGrowsWithRunTime)
{
    // The counter read by PRF counts simulated seconds of run time: `advance(120)` adds exactly
    // 120.
    long before = std::stol(ask("PRF"));
    sim->advance(120);
    EXPECT_EQ(std::stol(ask("PRF")), before + 120);
}
