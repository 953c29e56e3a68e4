// The command set against the simulator over a pty: exact frames on the wire,
// reply parsing, potentiometer order, login, address change, error texts.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QTest>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "device/trans.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"
#include "tests/support/fixture.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

using zk40sim::Fault;
using Commands = std::vector<std::string>;

namespace {

const char kUir[] = "ZK40 Service.uir";

class DeviceTest : public zk40test::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // Bus address 0 here; FramesGoToTheBusAddress shows that a nonzero address given to
        // Trans_Init goes into every frame.
        ASSERT_EQ(Trans_Init(kPort, 0), 1);
        // The driver's globals keep their values from one test to the next, so each test starts
        // from zeroed registers, currents, text and flags.
        sererr = deverr = 0;
        ibias = ismax = 0.0;
        // Emptied so a test can tell a fresh serial or description read from a text left over from
        // an earlier test.
        serial[0] = '\0';
        connected = portopen = 0;
    }
    void TearDown() override
    {
        // Cleared so that any later Trans_Close sends no logout frame;
        // CloseLogsOutOnlyWhileConnected shows the logout goes out only while both flags are set.
        connected = portopen = 0;
        // Tests shorten or lengthen the reply wait, so this puts back the quarter second that the
        // text-write test treats as the normal read wait.
        serial_tmo(0.25);
        SimTest::TearDown();
    }
    // Logs in at level 2 (the simulator's password for it) and forgets the frame.
    void login()
    {
        ASSERT_EQ(Trans_SetPWD(2, 0x2222), 1);
        // Forgets the login frame, so commands() in the test holds only what was sent after it.
        sim->clearFrames();
    }
    // The most recent command the simulator received, or an empty string when nothing was recorded
    // since the last clearFrames.
    std::string lastCommand() const
    {
        Commands c = sim->commands();
        return c.empty() ? std::string() : c.back();
    }
};

// A real panel from the resource file, discarded at the end of the scope.
struct LoadedPanel {
    // Points at a global panel handle such as MainPanel or TransPanel, so loading here makes the
    // panel visible to the driver under test.
    int *handle;
    LoadedPanel(int *h, int resource) : handle(h)
    {
        *handle = LoadPanel(0, kUir, resource);
    }
    // Discards only a handle that really loaded, then sets the global to -1;
    // SetIBiasWithoutMainPanel asserts that value.
    ~LoadedPanel()
    {
        if (*handle > 0)
            DiscardPanel(*handle);
        *handle = -1;
    }
};

// Translated text number n as a std::string, used to compare error texts and popup contents.
std::string text(int n)
{
    return Translate_Text(n);
}

} // namespace

// ---- command texts and replies ----------------------------------------------------

TEST_F(DeviceTest, EveryOperationSendsItsCommandAndReadsItsReply)
{
    // The write commands in the table need a login at level 2.
    login();
    struct Case {
        const char *command;
        std::function<double()> call;
        double expected;
    };
    // The cases run in order and build on each other: a value written by a setter is read back by
    // the next getter, and each case expects the exact command text. Arguments are formatted per
    // command: 200 goes out as hex C8 in SGN03C8, 20.0 as 20.000000 and the password as eight hex
    // digits. The EEPROM read of 0x1A before any write expects (26*37+11)&0xFF = 973 & 255 = 205.
    const Case cases[] = {
        {"IDN", [] { return std::strcmp(Trans_GetID(), "ZK40 Laser Diode Driver") == 0; }, 1},
        {"VER", [] { return std::strcmp(Trans_GetVersion(), "ZK40 FW 2.07") == 0; }, 1},
        {"SNR", [] { return std::strcmp(Trans_GetSerial(), "ZK40-000123") == 0; }, 1},
        {"DSR", [] { return std::strcmp(Trans_GetDesc(), "Laser diode driver, bench unit") == 0; }, 1},
        {"PRF", [] { return Trans_GetPerf() >= 0; }, 1},
        {"LIB 1", [] { return Trans_GetIBias(1); }, 20.0},
        {"POT 1", [] { return Trans_GetPoti(1); }, 204},
        {"POT 0 77", [] { return Trans_SetPoti(0, 77); }, 1},
        {"POT 0", [] { return Trans_GetPoti(0); }, 77},
        {"SNS 1", [] { return Trans_GetSens(1); }, 1},
        {"SNS 2 5", [] { return Trans_SetSens(2, 5); }, 1},
        {"SNS 2", [] { return Trans_GetSens(2); }, 5},
        {"TMP 0 1", [] { return Trans_GetGTemp(0, 1); }, 50.0},
        {"TMP 0 0 20.000000", [] { return Trans_SetGTemp(0, 0, 20.0); }, 1},
        {"TMP 0 0", [] { return Trans_GetGTemp(0, 0); }, 20.0},
        {"BCK", [] { return Trans_GetLCD(); }, 128},
        {"BCK 7", [] { return Trans_SetLCD(7); }, 1},
        {"SCL", [] { return Trans_GetSCL(); }, 1},
        {"SCL 0", [] { return Trans_SetSCL(0); }, 1},
        {"SGN03", [] { return Trans_GetSGN(3); }, 0x40},
        {"SGN03C8", [] { return Trans_SetSGN(3, 200); }, 1},
        {"SGN03", [] { return Trans_GetSGN(3); }, 200},
        {"EPR001A", [] { return Trans_GetEEP(0x1A); }, (26 * 37 + 11) & 0xFF},
        {"EPW001A5A", [] { return Trans_SetEEP(0x1A, 0x5A); }, 1},
        {"EPR001A", [] { return Trans_GetEEP(0x1A); }, 0x5A},
        {"RMW01107F", [] { return Trans_SetRAM(0x110, 0x7F); }, 1},
        {"RMR0110", [] { return Trans_GetRAM(0x110); }, 0x7F},
        {"PWS020000ABCD", [] { return Trans_ChangePWD(2, 0xABCD); }, 1},
    };
    // Each case checks the result, the last command and both error registers; SCOPED_TRACE names
    // the command in any failure.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_DOUBLE_EQ(c.call(), c.expected);
        EXPECT_EQ(lastCommand(), c.command);
        EXPECT_EQ(sererr, 0);
        EXPECT_EQ(deverr, 0);
    }
    // ibias was last stored by the bias read LIB 1, which answered 20.0.
    EXPECT_EQ(ibias, 20.0);
    EXPECT_EQ(sim->sgn(3), 200);
    EXPECT_EQ(sim->password(2), 0xABCDu);
}

TEST_F(DeviceTest, FramesGoToTheBusAddress)
{
    zk40sim::Options options;
    options.address = 0x2A;
    options.answerUnaddressed = false;
    // With answerUnaddressed false, the simulator answers only frames that carry its own address
    // 0x2A, so a reply here shows the driver used it.
    restartSim(options);
    ASSERT_EQ(Trans_Init(kPort, 0x2A), 1);
    EXPECT_EQ(ladr, 0x2A);
    EXPECT_STREQ(Trans_GetID(), "ZK40 Laser Diode Driver");
    // The expected frame comes from the simulator's own framing: a '#', two hex digits of address,
    // then the command.
    std::string wire = zk40sim::frame(0x2A, "IDN");
    wire.pop_back();   // frames() are recorded without the CR
    EXPECT_EQ(wire.substr(0, 6), "#2AIDN");
    EXPECT_EQ(sim->frames().back(), wire);
}

TEST_F(DeviceTest, InitOnAPortThatCannotOpenFails)
{
    // Filling the reply buffer first means the empty text expected at the end cannot come from a
    // buffer that was empty anyway.
    ASSERT_STREQ(Trans_GetID(), "ZK40 Laser Diode Driver");   // a text from before
    // Port 9 is mapped to a path that does not exist, so opening it must fail.
    zk40test::mapPort(9, "/nonexistent/zk40-port");
    EXPECT_EQ(Trans_Init(9, 5), 0);
    EXPECT_EQ(isinit, 0);
    EXPECT_EQ(sererr, TRANS_ERR_PORT);
    EXPECT_EQ(ladr, 0) << "the address is taken only with an open port";
    sim->clearFrames();
    // With no open port the read sends nothing and returns an empty text.
    EXPECT_STREQ(Trans_GetID(), "");
    EXPECT_TRUE(sim->frames().empty());
}

TEST_F(DeviceTest, UnacknowledgedCommandGivesEmptyTextAndCode103)
{
    // The reply buffer holds a text from before: a refused command empties it.
    ASSERT_STREQ(Trans_GetID(), "ZK40 Laser Diode Driver");
    // Shortens the wait so each refused command gives up quickly instead of using the whole normal
    // timeout.
    serial_tmo(0.05);
    sim->setFault(Fault::Nak);
    EXPECT_STREQ(Trans_GetID(), "");
    EXPECT_EQ(sererr, TRANS_ERR_NO_ACK);
    // A refused setter and a refused getter both return 0 and leave TRANS_ERR_NO_ACK in sererr.
    EXPECT_EQ(Trans_SetLCD(3), 0);
    EXPECT_EQ(Trans_GetPoti(1), 0);
    EXPECT_EQ(sererr, TRANS_ERR_NO_ACK);
}

// ---- serial number and description --------------------------------------------

TEST_F(DeviceTest, SerialAndDescriptionShareOneBufferOf51Characters)
{
    // Sixty characters against a text limit of 51, so the cut shows.
    const std::string sixty(60, 'S');
    sim->setSerialNumber(sixty);
    char *first = Trans_GetSerial();
    EXPECT_EQ(std::string(first), sixty.substr(0, 51));
    EXPECT_EQ(std::string(serial), sixty.substr(0, 51));

    // The description read returns the same pointer as the serial read and overwrites its text, so
    // a caller must copy a text before the next read.
    char *second = Trans_GetDesc();
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Laser diode driver, bench unit");

    // A failed read leaves the last text in place.
    sim->overrideReply("SNR", "ERR: 3", 1);
    EXPECT_STREQ(Trans_GetSerial(), "Laser diode driver, bench unit");
    EXPECT_EQ(deverr, 3);
}

TEST_F(DeviceTest, WritingSerialAndDescriptionSendsTheTextDirectly)
{
    // Text writes follow a login at level 4 with the password the simulator expects for that
    // level.
    ASSERT_EQ(Trans_SetPWD(4, 0x7C2E9A41u), 1);
    EXPECT_EQ(Trans_SetSerial("ZK40-777"), 1);
    EXPECT_EQ(lastCommand(), "SNWZK40-777");
    EXPECT_EQ(sim->serialNumber(), "ZK40-777");
    EXPECT_EQ(Trans_SetDesc("Lab 3"), 1);
    EXPECT_EQ(lastCommand(), "DSWLab 3");
    EXPECT_EQ(sim->description(), "Lab 3");

    // The device refuses a text that is too long for it.
    EXPECT_EQ(Trans_SetDesc(std::string(70, 'D').c_str()), 0);
    EXPECT_NE(deverr, 0);
    EXPECT_EQ(sim->description(), "Lab 3");
}

// The reply to a serial-number or description write gets 2.0 s; the reads after
// it are back at 0.25 s.
TEST_F(DeviceTest, TextWritesWaitTwoSecondsForTheReply)
{
    ASSERT_EQ(Trans_SetPWD(4, 0x7C2E9A41u), 1);
    struct Case {
        const char *name;
        std::function<int()> call;
        int replyDelayMs;
        int result;
    };
    // The delays fall on both sides of each wait: 1.6 s passes and 2.4 s fails against the 2.0 s
    // write wait, while 0.40 s fails and 0.12 s passes against the 0.25 s read wait. The last two
    // cases show that the long wait ends with the write.
    const Case cases[] = {
        {"serial number, reply after 1.6 s", [] { return Trans_SetSerial("ZK40-778"); }, 1600, 1},
        {"description, reply after 1.6 s", [] { return Trans_SetDesc("Lab 4"); }, 1600, 1},
        {"serial number, reply after 2.4 s", [] { return Trans_SetSerial("ZK40-779"); }, 2400, 0},
        // A read after it has the quarter second again (with room on both
        // sides for a busy machine).
        {"a read after it, reply after 0.40 s", [] { return Trans_GetSerial()[0] == 'Z'; }, 400, 0},
        {"a read after it, reply after 0.12 s", [] { return Trans_GetSerial()[0] == 'Z'; }, 120, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim->setReplyDelayMs(c.replyDelayMs);
        // Emptied because a failed read leaves the old text in place, so a leftover serial
        // starting with Z could otherwise pass the read cases.
        serial[0] = '\0';
        sererr = deverr = 0;
        const long sentBefore = sim->bytesSent();
        EXPECT_EQ(c.call(), c.result);
        // A success leaves sererr at 0; each failing case here is a timeout.
        EXPECT_EQ(sererr, c.result ? 0 : RS232_ERR_TIMEOUT);
        sim->setReplyDelayMs(-1);
        // The late reply (after its acknowledgement) has reached the port
        // before the next command, which starts by discarding it.
        if (!c.result) {
            // Sending more than sentBefore + 1 bytes means more than the acknowledgement has gone
            // out, and a nonzero input queue means the late reply reached the port; the wait gives
            // up after 30000 ms.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return sim->bytesSent() > sentBefore + 1 && GetInQLen(kPort) > 0; }, 30000));
        }
    }
    // The write answered after 2.4 s was still carried out by the simulator, although the driver
    // gave up on its reply.
    EXPECT_EQ(sim->serialNumber(), "ZK40-779");
    EXPECT_EQ(sim->description(), "Lab 4");
}

TEST_F(DeviceTest, TextLongerThanAFrameIsCutToFit)
{
    // Far longer than any frame can carry.
    const std::string huge(6000, 'x');
    Trans_SetDesc(huge.c_str());
    std::string sent = lastCommand();
    // 4089 is the 3 letters of DSW plus 4086 characters of the text; the rest is dropped.
    ASSERT_EQ(sent.size(), 4089u);
    EXPECT_EQ(sent, "DSW" + huge.substr(0, 4086));
}

// ---- maximum current and potentiometers -----------------------------------------

TEST_F(DeviceTest, SetIMaxWritesTheShrinkingMarginFirst)
{
    // Potentiometer values in these tests fit current * 255 / 50, rounded. A maximum of 25 gives
    // 127.5, sent as 128 to potentiometer 1, and the margin 25 - 10 = 15 gives 76.5, sent as 77 to
    // potentiometer 0.
    login();
    ibias = 10.0;
    ismax = 40.0;
    EXPECT_EQ(Trans_SetIMax(25.0), 1);
    // The margin drops from 40 - 10 = 30 to 15, so potentiometer 0 is written before the new
    // maximum.
    EXPECT_EQ(sim->commands(), (Commands{"POT 0 77", "POT 1 128"}));
    EXPECT_EQ(ismax, 25.0);
    EXPECT_NEAR(Trans_GetIMax(), 25.148, 0.001);
}

TEST_F(DeviceTest, SetIMaxWritesTheGrowingMarginAfterAndRefusesAbove50)
{
    login();
    ibias = 10.0;
    ismax = 40.0;
    EXPECT_EQ(Trans_SetIMax(50.0), 1);
    // Here the margin grows from 30 to 40, so the maximum goes first: 50 gives 255, and the margin
    // 40 gives 204.
    EXPECT_EQ(sim->commands(), (Commands{"POT 1 255", "POT 0 204"}));
    EXPECT_EQ(ismax, 50.0);

    sim->clearFrames();
    EXPECT_EQ(Trans_SetIMax(50.0), 1);
    EXPECT_EQ(sim->commands(), (Commands{"POT 1 255"})) << "an unchanged maximum writes only potentiometer 1";

    sim->clearFrames();
    // Above 50 the call returns 0 before sending any frame, and neither ismax nor sererr changes.
    EXPECT_EQ(Trans_SetIMax(50.1), 0);
    EXPECT_TRUE(sim->frames().empty());
    EXPECT_EQ(ismax, 50.0);
    EXPECT_EQ(sererr, 0);
}

TEST_F(DeviceTest, SetIMaxClampsSettingsInsteadOfWrapping)
{
    login();
    ibias = 30.0;
    ismax = 40.0;
    EXPECT_EQ(Trans_SetIMax(20.0), 1);   // below the bias: the margin is negative
    // The margin 20 - 30 = -10 is sent as 0 rather than wrapped, and the maximum 20 as 102.
    EXPECT_EQ(sim->commands(), (Commands{"POT 0 0", "POT 1 102"}));

    sim->clearFrames();
    // A negative maximum sets both potentiometers to 0, and the call still reports success.
    EXPECT_EQ(Trans_SetIMax(-5.0), 1);
    EXPECT_EQ(sim->commands(), (Commands{"POT 0 0", "POT 1 0"}));
}

TEST_F(DeviceTest, SetIMaxFailingOnPotentiometer1KeepsIsmax)
{
    login();
    ibias = 10.0;
    ismax = 20.0;
    // The margin grows from 10 to 20, so potentiometer 1 goes first with 153 (30 * 5.1); its
    // refusal ends the call before the margin is written.
    sim->overrideReply("POT 1", "ERR: 3", 1);
    EXPECT_EQ(Trans_SetIMax(30.0), 0);
    EXPECT_EQ(sim->commands(), (Commands{"POT 1 153"})) << "no margin write after a refused maximum";
    EXPECT_EQ(ismax, 20.0);
    EXPECT_EQ(deverr, 3);
}

// ---- bias current ---------------------------------------------------------------

class BiasTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // MAINPANEL is loaded and its maximum control set to 40. The bias tests take the maximum
        // from there, although SetUp left ismax at 0.
        panel = std::make_unique<LoadedPanel>(&MainPanel, MAINPANEL);
        ASSERT_GT(MainPanel, 0) << "the resource file must carry MAINPANEL";
        SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
        login();
    }
    void TearDown() override
    {
        panel.reset();
        DeviceTest::TearDown();
    }
    std::unique_ptr<LoadedPanel> panel;
};

TEST_F(BiasTest, RisingBiasShrinksTheMarginFirst)
{
    ibias = 20.0;
    EXPECT_EQ(Trans_SetIBias(0, 30.0), 1);
    // The bias rises from 20 to 30, so the margin shrinks from 20 to 10 and goes out first as 51;
    // afterwards ismax holds the panel's 40.
    EXPECT_EQ(sim->commands(), (Commands{"POT 0 51", "LIB 0 30.0"}));
    EXPECT_EQ(ibias, 30.0);
    EXPECT_EQ(ismax, 40.0);
    EXPECT_EQ(sim->bias(0), 30.0);
}

TEST_F(BiasTest, FallingBiasGrowsTheMarginAfterAnErrorFreeReply)
{
    ibias = 35.0;
    EXPECT_EQ(Trans_SetIBias(1, 30.0), 1);
    // A falling bias is sent first; the margin 40 - 30 = 10 follows as 51.
    EXPECT_EQ(sim->commands(), (Commands{"LIB 1 30.0", "POT 0 51"}));
    EXPECT_EQ(ibias, 30.0);

    sim->clearFrames();
    ibias = 35.0;
    // When the device refuses the bias, no margin write follows, ibias keeps 35, and deverr holds
    // code 4.
    sim->overrideReply("LIB", "ERR: 4", 1);
    EXPECT_EQ(Trans_SetIBias(0, 30.0), 0);
    EXPECT_EQ(sim->commands(), (Commands{"LIB 0 30.0"}));
    EXPECT_EQ(ibias, 35.0);
    EXPECT_EQ(deverr, 4);
}

TEST_F(BiasTest, FailedMarginWriteAfterTheBiasShowsInTheResult)
{
    ibias = 35.0;
    // The bias is taken but the margin is refused: the call reports 0 while ibias already holds
    // the new value.
    sim->overrideReply("POT 0", "ERR: 3", 1);
    EXPECT_EQ(Trans_SetIBias(0, 30.0), 0);
    EXPECT_EQ(sim->commands(), (Commands{"LIB 0 30.0", "POT 0 51"}));
    EXPECT_EQ(ibias, 30.0) << "the bias itself was taken";
}

TEST_F(BiasTest, BiasOutsideZeroToTheMaximumOrUnchangedBias)
{
    ibias = 20.0;
    // 40.5 is above the panel maximum of 40 and the negatives are below zero; both channels refuse
    // all three without sending a frame.
    for (double refused : {40.5, -5.0, -0.01}) {
        EXPECT_EQ(Trans_SetIBias(0, refused), 0) << refused;
        EXPECT_EQ(Trans_SetIBias(1, refused), 0) << refused;
    }
    EXPECT_TRUE(sim->frames().empty());
    EXPECT_EQ(sererr, 0);

    // An unchanged bias still sends LIB but writes no margin.
    EXPECT_EQ(Trans_SetIBias(0, 20.0), 1);
    EXPECT_EQ(sim->commands(), (Commands{"LIB 0 20.0"}));
}

TEST_F(DeviceTest, SetIBiasWithoutMainPanelKeepsIsmax)
{
    login();
    // Relies on LoadedPanel having set MainPanel to -1 and on no panel being loaded in this
    // fixture.
    ASSERT_EQ(MainPanel, -1);
    ismax = 40.0;
    ibias = 20.0;
    EXPECT_EQ(Trans_SetIBias(0, 25.0), 1);
    EXPECT_EQ(ismax, 40.0);
    // Without the panel, the preset ismax of 40 gives the margin 40 - 25 = 15, sent as 77 before
    // the bias.
    EXPECT_EQ(sim->commands(), (Commands{"POT 0 77", "LIB 0 25.0"}));
}

// ---- login, logout, address ---------------------------------------------------------

TEST_F(DeviceTest, LoginFormsAndRefusals)
{
    struct Case {
        const char *override;   // reply text put in place of the device's, or null
        unsigned int password;
        int result;
        int deverr;
    };
    // Only the simulator's own answer to the right password is accepted. A bare ERR, or a reply
    // with extra characters around its text, gives 0 with no device code; only ERR: 3 sets deverr.
    const Case cases[] = {
        {nullptr, 0x2222, 1, 0},
        {nullptr, 0x1234, 0, 0},     // the device answers "----"
        {"ERR", 0x2222, 0, 0},       // "ERR" without a code
        {"OK ERR", 0x2222, 0, 0},
        {"ERR: 3", 0x2222, 0, 3},
        {"x----x", 0x2222, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.override ? c.override : "device");
        sererr = deverr = 0;
        // Clearing overrides first keeps one case's replacement reply from answering the next
        // case.
        sim->clearOverrides();
        if (c.override)
            sim->overrideReply("PWD", c.override);
        EXPECT_EQ(Trans_SetPWD(2, c.password), c.result);
        char expected[32];
        snprintf(expected, sizeof expected, "PWD02%08X", c.password);
        EXPECT_EQ(lastCommand(), expected);
        EXPECT_EQ(sererr, 0);
        EXPECT_EQ(deverr, c.deverr);
    }
    EXPECT_EQ(spwd, 0) << "the operation leaves the access level to its callers";
}

TEST_F(DeviceTest, CloseLogsOutOnlyWhileConnected)
{
    struct Case {
        int connected, portopen;
        bool logout;
    } cases[] = {{0, 0, false}, {1, 0, false}, {0, 1, false}, {1, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "connected " << c.connected << " portopen " << c.portopen);
        // Init runs again on each pass because Trans_Close closed the port in the pass before.
        ASSERT_EQ(Trans_Init(kPort, 0), 1);
        login();
        connected = c.connected;
        portopen = c.portopen;
        Trans_Close();
        // The logout is PWD with level 01 and eight zero digits; after it the simulator reports
        // level 0, and without it the level 2 from the login stays.
        EXPECT_EQ(sim->commands(), c.logout ? Commands{"PWD0100000000"} : Commands{});
        EXPECT_EQ(sim->accessLevel(), c.logout ? 0 : 2);
        EXPECT_EQ(port, -1) << "the port is closed in every case";
        EXPECT_EQ(sererr, 0);
    }
}

// The logout's reply is read even when the device refuses the logout: the read
// starts by clearing the device code, which closing the port does not touch.
TEST_F(DeviceTest, CloseReadsTheLogoutReplyWhateverTheAcknowledgement)
{
    serial_tmo(0.05);
    connected = portopen = 1;
    sim->setFault(Fault::Nak);
    // A stale device code: its return to 0 shows that the logout reply was read.
    deverr = 9;
    Trans_Close();
    EXPECT_EQ(sim->frames().size(), 3u);
    EXPECT_EQ(deverr, 0);
    sim->clearFaults();
    // With faults cleared, the empty ID can only come from the closed port.
    EXPECT_STREQ(Trans_GetID(), "") << "the port is closed";
}

TEST_F(DeviceTest, AcknowledgedAddressChangeMovesOnEvenWithADeviceError)
{
    serial_tmo(0.5);   // an acknowledgement is awaited: room for a busy machine
    // The device acknowledges ADW and then answers ERR: 3. The call reports 0, yet ladr still
    // moves to 7, and the next frame goes to address 07.
    sim->overrideReply("ADW", "ERR: 3", 1);
    EXPECT_EQ(Trans_ChangeAdr(1, 7), 0);
    EXPECT_EQ(lastCommand(), "ADW0107");
    EXPECT_EQ(deverr, 3);
    EXPECT_EQ(ladr, 7);
    Trans_GetID();
    EXPECT_EQ(sim->frames().back().substr(0, 6), "#07IDN");
}

TEST_F(DeviceTest, AddressChangeTakesTheNewAddress)
{
    login();
    EXPECT_EQ(Trans_ChangeAdr(1, 5), 1);
    EXPECT_EQ(ladr, 5);
    EXPECT_EQ(sim->address(), 5);
    EXPECT_STREQ(Trans_GetID(), "ZK40 Laser Diode Driver");
    // The recorded frame now starts with the new address 05.
    EXPECT_EQ(sim->frames().back(), "#05IDN63");

    // Not acknowledged: the address stays.
    serial_tmo(0.05);
    sim->setFault(Fault::Nak);
    // A refused address change keeps ladr at 5.
    EXPECT_EQ(Trans_ChangeAdr(1, 9), 0);
    EXPECT_EQ(ladr, 5);
    EXPECT_EQ(sererr, TRANS_ERR_NO_ACK);
}

// ---- bad replies ----------------------------------------------------------------------

TEST_F(DeviceTest, BadRepliesFailWithoutOverrunningTheBuffers)
{
    serial_tmo(0.5);   // room for a late acknowledgement on a busy machine
    struct Reply {
        const char *name;
        std::string bytes;   // raw bytes after ACK
    };
    const std::string longText(300, '7');
    // Each reply below is sent after the acknowledgement to every getter; each must make the
    // getter return 0 with sererr or deverr set.
    const Reply replies[] = {
        {"empty", "00\r"},
        {"nothing but CR", "\r"},
        {"too long", longText + "\r"},
        {"too long, no CR", std::string(1500, '7')},
        {"wrong checksum", "1234\r"},
        {"not hexadecimal checksum", "12zz\r"},
        {"letters", "xyz" + zk40sim::frame(0, "xyz").substr(3, 2) + "\r"},
        {"ERR without number", "ERR" + zk40sim::frame(0, "ERR").substr(3, 2) + "\r"},
        {"device error", "ERR: 5" + zk40sim::frame(0, "ERR: 5").substr(6, 2) + "\r"},
        {"binary", std::string("\x01\xff\x80\x00\x7f", 5) + "\r"},
        {"silence", ""},
    };
    struct Getter {
        const char *prefix;
        std::function<double()> call;
    };
    const Getter getters[] = {
        {"PRF", [] { return Trans_GetPerf(); }},
        {"POT", [] { return Trans_GetPoti(1); }},
        {"SNS", [] { return Trans_GetSens(0); }},
        {"TMP", [] { return Trans_GetGTemp(1, 0); }},
        {"LIB", [] { return Trans_GetIBias(0); }},
        {"BCK", [] { return Trans_GetLCD(); }},
        {"SCL", [] { return Trans_GetSCL(); }},
        {"SGN", [] { return Trans_GetSGN(1); }},
        {"EPR", [] { return Trans_GetEEP(2); }},
        {"RMR", [] { return Trans_GetRAM(2); }},
    };
    for (const Reply &r : replies) {
        for (const Getter &g : getters) {
            SCOPED_TRACE(std::string(r.name) + " to " + g.prefix);
            sim->clearOverrides();
            sim->overrideRawReply(g.prefix, r.bytes, 1);
            sererr = deverr = 0;
            // A value that a successful bias read would replace; it must survive a failed LIB
            // read.
            ibias = 12.5;
            EXPECT_EQ(g.call(), 0.0);
            EXPECT_TRUE(sererr != 0 || deverr != 0);
            EXPECT_EQ(ibias, 12.5);
            // A length below the buffer size shows that a terminator stayed inside recbuf, even
            // for the 300- and 1500-character replies.
            EXPECT_LT(std::strlen(recbuf), sizeof recbuf);
        }
    }
}

TEST_F(DeviceTest, ReplyScanning)
{
    struct Case {
        const char *prefix;
        const char *reply;
        std::function<double()> call;
        double expected;
        int sererr;
    };
    // "4711 h" and "23.5 C" show that text after the number is ignored, and " -12" that a leading
    // space is skipped. "300" is refused rather than brought into 0..255, and EPR reads at most
    // two hex digits, so ABC gives 0xAB.
    const Case cases[] = {
        {"PRF", "abc", [] { return Trans_GetPerf(); }, 0, TRANS_ERR_UNREADABLE},
        {"PRF", "4711 h", [] { return Trans_GetPerf(); }, 4711, 0},
        {"PRF", " -12", [] { return Trans_GetPerf(); }, -12, 0},
        {"POT", "255", [] { return Trans_GetPoti(1); }, 255, 0},
        {"POT", "300", [] { return Trans_GetPoti(1); }, 0, TRANS_ERR_UNREADABLE},  // not wrapped
        {"POT", "-1", [] { return Trans_GetPoti(1); }, 0, TRANS_ERR_UNREADABLE},
        {"BCK", "256", [] { return Trans_GetLCD(); }, 0, TRANS_ERR_UNREADABLE},
        {"BCK", "x1", [] { return Trans_GetLCD(); }, 0, TRANS_ERR_UNREADABLE},
        {"SGN", "FF", [] { return Trans_GetSGN(0); }, 0xFF, 0},
        {"SGN", "1FF", [] { return Trans_GetSGN(0); }, 0, TRANS_ERR_UNREADABLE},
        {"SGN", "zz", [] { return Trans_GetSGN(0); }, 0, TRANS_ERR_UNREADABLE},
        {"SGN", "ERR", [] { return Trans_GetSGN(0); }, 0, TRANS_ERR_UNREADABLE},  // not 0x0E
        {"EPR", "ABC", [] { return Trans_GetEEP(0); }, 0xAB, 0},         // at most two digits
        {"RMR", "7", [] { return Trans_GetRAM(0); }, 7, 0},
        {"TMP", "23.5 C", [] { return Trans_GetGTemp(2, 1); }, 23.5, 0},
        {"TMP", "", [] { return Trans_GetGTemp(2, 1); }, 0, TRANS_ERR_UNREADABLE},
        {"LIB", "-", [] { return Trans_GetIBias(1); }, 0, TRANS_ERR_UNREADABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + " <- \"" + c.reply + "\"");
        sim->clearOverrides();
        sim->overrideReply(c.prefix, c.reply, 1);
        sererr = deverr = 0;
        EXPECT_DOUBLE_EQ(c.call(), c.expected);
        EXPECT_EQ(sererr, c.sererr);
        // None of these replies carries a device code, so deverr stays 0 even when the read fails.
        EXPECT_EQ(deverr, 0);
    }
}

TEST_F(DeviceTest, SetterFailsOnAnyError)
{
    login();
    sim->overrideReply("SCL", "ERR: 2", 1);
    EXPECT_EQ(Trans_SetSCL(1), 0);
    EXPECT_EQ(deverr, 2);
    serial_tmo(0.5);   // an acknowledgement is awaited: room for a busy machine
    // Only the next reply is truncated: the setter fails with a negative sererr, and the following
    // setter succeeds, so the failure does not carry over.
    sim->setFault(Fault::Truncated, 1);
    EXPECT_EQ(Trans_SetLCD(1), 0);
    EXPECT_LT(sererr, 0);
    EXPECT_EQ(Trans_SetLCD(2), 1);
    EXPECT_EQ(sim->lcd(), 2);
}

// ---- error texts ------------------------------------------------------------------------

class ErrorTextTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // TRANSPANEL holds the translated texts, including TRANSPANEL_TEXT_17; popups recorded by
        // earlier tests are reset.
        panel = std::make_unique<LoadedPanel>(&TransPanel, TRANSPANEL);
        ASSERT_GT(TransPanel, 0) << "the resource file must carry TRANSPANEL";
        ui_test_reset();
    }
    void TearDown() override
    {
        panel.reset();
        sererr = deverr = 0;
        DeviceTest::TearDown();
    }
    std::unique_ptr<LoadedPanel> panel;
};

TEST_F(ErrorTextTest, TextByCodeWithTheDeviceCodeFirst)
{
    struct Case {
        int deverr, sererr, text;   // text 0: the fixed "Kein Fehler"
    };
    // deverr is looked at first, and any nonzero device code picks the text: 2 with 105 gives 22,
    // 1 with 104 gives the no-error text, and 9 with 103 gives 18. With deverr 0 the serial code
    // picks it; 100, 103 and 104 share text 17, and 7, -1, -3, 99 and 106 fall to 18.
    const Case cases[] = {
        {0, 0, 0},     {1, 0, 0},     {2, 0, 22},   {3, 0, 21},   {4, 0, 20},
        {5, 0, 19},    {7, 0, 18},    {-1, 0, 18},  {0, 100, 17}, {0, 101, 16},
        {0, 102, 15},  {0, 103, 17},  {0, 104, 17}, {0, 105, 14}, {0, -3, 18},
        {0, 99, 18},   {0, 106, 18},  {2, 105, 22}, {1, 104, 0},  {9, 103, 18},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "deverr " << c.deverr << " sererr " << c.sererr);
        std::string expected = c.text ? text(c.text) : "Kein Fehler";
        // Stops a case whose text number did not translate.
        ASSERT_NE(expected, "???");
        deverr = c.deverr;
        sererr = c.sererr;
        EXPECT_EQ(std::string(TransGetErrorText()), expected);
        // The text is built in recbuf and that pointer is returned, so it replaces any reply held
        // there.
        EXPECT_EQ(TransGetErrorText(), recbuf);
    }
    EXPECT_NE(text(17), text(18));
}

TEST_F(ErrorTextTest, TranslatedTextIsCopiedLiterally)
{
    char saved[TEXT_SIZE];
    snprintf(saved, sizeof saved, "%s", Translate_Text(17));
    // printf conversions are put into the translation of text 17 to show they come out unchanged;
    // the saved text is restored afterwards for later tests.
    SetCtrlVal(TransPanel, TRANSPANEL_TEXT_17, "Fehler %d %s %n 100%");
    sererr = TRANS_ERR_UNREADABLE;
    EXPECT_STREQ(TransGetErrorText(), "Fehler %d %s %n 100%");
    SetCtrlVal(TransPanel, TRANSPANEL_TEXT_17, saved);
}

TEST_F(ErrorTextTest, ShowErrorTextShowsOneBoxAndClearsBothRegisters)
{
    // With both registers at 0, no box appears.
    Trans_ShowErrorText();
    EXPECT_EQ(ui_test_popup_count(), 0);

    deverr = 3;
    sererr = TRANS_ERR_NO_ACK;
    // Queues the answer for the box that the next call opens.
    ui_test_queue_popup_reply(1);
    Trans_ShowErrorText();
    ASSERT_EQ(ui_test_popup_count(), 1);
    // The title is text 13, and the message is chosen as in TransGetErrorText: deverr 3 gives text
    // 21.
    EXPECT_EQ(std::string(ui_test_popup_title(0)), text(13));
    EXPECT_EQ(std::string(ui_test_popup_message(0)), text(21));
    EXPECT_EQ(sererr, 0);
    EXPECT_EQ(deverr, 0);

    // A serial code with no text of its own still opens a box, showing text 18.
    sererr = -7;
    ui_test_queue_popup_reply(1);
    Trans_ShowErrorText();
    ASSERT_EQ(ui_test_popup_count(), 2);
    EXPECT_EQ(std::string(ui_test_popup_message(1)), text(18));
    EXPECT_EQ(sererr, 0);
}

TEST_F(ErrorTextTest, ErrorFromARealTransactionIsShown)
{
    // A single BCK read is refused with device code 2; the box then shows text 22, as for deverr 2
    // in the table.
    sim->overrideReply("BCK", "ERR: 2", 1);
    EXPECT_EQ(Trans_GetLCD(), 0);
    ui_test_queue_popup_reply(1);
    Trans_ShowErrorText();
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(std::string(ui_test_popup_message(0)), text(22));
}
