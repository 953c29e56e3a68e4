// zk40-ctl session: requests and replies operation by operation against the
// simulator (in-process, request by request), and the program itself over its
// standard input and output.
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "ctl/ctl.h"
#include "ctl/session.h"
#include "tests/support/files_misc.h"
#include "tests/support/program.h"

using namespace filestest;

namespace {

// Parses one reply line into an object and fails the test if the line is not valid JSON. On a
// parse error the document is null, so an empty object comes back and any later `holds` against it
// fails on its first expected member.
QJsonObject parse(const std::string &line)
{
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    // Each request gets exactly one reply line, handed over without its line end, so an embedded
    // newline means the reply spilled over several lines.
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line: " << line;
    return doc.object();
}

// Compact one-line JSON, used only in failure messages so a differing reply can be read in full.
std::string show(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Every member of expected is in reply with the same value.
::testing::AssertionResult holds(const QJsonObject &reply, const QJsonObject &expected)
{
    // Partial match: only the members named in `expected` are compared, and extra members in
    // `reply` are ignored. A member missing from `reply` reads as undefined, which never equals
    // any expected value, not even an expected null. So `"value":null` demands an explicit null.
    // The first differing key ends the check.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (reply.value(it.key()) != it.value())
            return ::testing::AssertionFailure() << "\"" << it.key().toStdString() << "\" differs: " << show(reply)
                                                 << "\nwanted " << show(expected);
    return ::testing::AssertionSuccess();
}

// Parses the expected text with no error check. A typo here gives an empty object, and `holds`
// then accepts any reply, so malformed expectations pass silently.
QJsonObject object(const std::string &json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// The built zk40-ctl executable, started as a separate process only in
// ProgramOverItsStandardStreams.
std::string programPath()
{
    return zk40test::builtProgram("zk40-ctl");
}

// Runs each test against the in-process simulator. It drives the session through `Session_Open`,
// `Session_Request` and `Session_Close` exactly as the program does, and reads back what reached
// the device.
class Session : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // The tool's texts must load before any request, because the tests compare reply messages
        // with `text(...)`. A failed load stops the test at once rather than producing a string of
        // message mismatches.
        ASSERT_EQ(Ctl_LoadTexts(env.resourceDir.c_str()), 1);
        setGoldenDevice(*sim);
        // The description holds a quote and a backslash, so `get COMMON/DESC` and `info` show
        // whether the reply escapes them correctly in JSON.
        sim->setDescription(DESC);
        Trans_Close();   // logged out: the session starts as a fresh connection
        // The connection flags are cleared together with the close, so `Session_Open` finds no
        // port open and opens and identifies the device itself.
        connected = portopen = 0;
        // Traffic from setting up the golden device is dropped, so the first test sees only IDN
        // and VER from the session's own opening.
        sim->clearFrames();
    }
    void TearDown() override
    {
        // Closes only a session that opened and was not already closed by the test. A test that
        // calls `Session_Close` itself clears `open` first.
        if (open)
            Session_Close();
        // Reinstalls the window's hooks before the base teardown, so the next test starts with
        // them in place.
        Window_InstallHooks();
        FilesTest::TearDown();
    }
    // Opens the session on COM1 (the simulator); the greeting.
    QJsonObject start(std::vector<const char *> words = {})
    {
        // argv is built as the program name, then the options, then the `session` command last,
        // the same shape as a real command line.
        std::vector<const char *> argv = {"zk40-ctl"};
        argv.insert(argv.end(), words.begin(), words.end());
        argv.push_back("session");
        CtlArgs args;
        CtlUsageError error;
        // The parser must accept the options, returning 1. A usage error here is a mistake in the
        // test itself, not in the session.
        EXPECT_EQ(Ctl_ParseArgs(int(argv.size()), argv.data(), nullptr, &args, &error), 1);
        std::string line;
        // `code` keeps the open's exit code. The greeting line is parsed even when the open fails,
        // which lets OpenFailures read the error message from it.
        code = Session_Open(args, &line);
        // Only a successful open counts as open, so TearDown never calls `Session_Close` after a
        // failed start.
        open = code == CTL_EXIT_DONE;
        return parse(line);
    }
    QJsonObject ask(const std::string &request)
    {
        // `end` becomes 1 when the request ended the session (close, or a lost port). `code` then
        // holds the exit code the program would return.
        int end = 0;
        const std::string line = Session_Request(request, &end, &code);
        ended = end;
        return parse(line);
    }
    // Logs in at level 2, which the set and load tests need before the device accepts writes.
    QJsonObject login() { return ask(R"({"op":"login","level":2,"password":"2222"})"); }
    // Picks out the recorded commands that write to the device. A command name's write form
    // carries one more argument, and so one more blank, than its read form. For example, "PID 0 1
    // 2.500000" has 3 blanks and counts as a write, while "PID 0 1" has 2 and is a read. The SGN
    // commands have no blanks, so length decides: "SGN05C8" (7 characters) is a write and "SGN05"
    // is a read. Every DSW counts as a write.
    std::vector<std::string> writesSent() const
    {
        std::vector<std::string> out;
        for (const std::string &c : sim->commands()) {
            const long blanks = std::count(c.begin(), c.end(), ' ');
            const std::string m = c.substr(0, 3);
            if (m == "DSW" || ((m == "LIB" || m == "POT" || m == "SNS") && blanks == 2) ||
                ((m == "TMP" || m == "PID") && blanks == 3) || ((m == "SCL" || m == "BCK") && blanks == 1) ||
                (m == "SGN" && c.size() == 7))
                out.push_back(c);
        }
        return out;
    }
    // -1 until the first open or request stores an exit code.
    int code = -1;
    int ended = 0;
    bool open = false;
    static constexpr const char *DESC = "Bench \"7\" C:\\lab unit";
};

} // namespace

TEST_F(Session, OpensWithAGreetingAndLogsOutAtClose)
{
    // Address 0 is given explicitly, so no address search takes place and the greeting reports 0.
    QJsonObject greeting = start({"--address", "0"});
    ASSERT_EQ(code, CTL_EXIT_DONE) << show(greeting);
    EXPECT_TRUE(holds(greeting, object(R"({"ok":true,"op":"open","address":0,"level":0,"port":"COM1",
                                           "version":"ZK40 FW 2.07"})")));
    EXPECT_EQ(greeting.value("identity").toString().toStdString(), GOLDEN_IDENTITY);
    // Without --login the open only identifies the device (IDN, then VER) and sends no password.
    EXPECT_EQ(sim->commands(), (std::vector<std::string>{"IDN", "VER"}));

    EXPECT_TRUE(holds(login(), object(R"({"ok":true,"level":2})")));
    EXPECT_EQ(sim->accessLevel(), 2);
    // The password 0 logs out, whatever the level asked for.
    EXPECT_TRUE(holds(ask(R"({"op":"login","level":3,"password":"0"})"), object(R"({"ok":true,"level":0})")));
    EXPECT_EQ(sim->accessLevel(), 0);
    EXPECT_TRUE(holds(login(), object(R"({"ok":true,"level":2})")));
    // The request's id is echoed back. A close request ends the session (`ended` is 1) with the
    // success code, but the logout comes only from `Session_Close`.
    QJsonObject closed = ask(R"({"op":"close","id":"last"})");
    EXPECT_TRUE(holds(closed, object(R"({"ok":true,"id":"last"})")));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(code, CTL_EXIT_DONE);
    Session_Close();
    // Cleared so TearDown does not close the session a second time.
    open = false;
    // The logout command is the last frame sent, and the access level is back at 0 afterwards.
    EXPECT_EQ(sim->commands().back(), "PWD0100000000") << "logged out as the window does";
    EXPECT_EQ(sim->accessLevel(), 0);
}

// The protocol operation by operation: each request and what its reply holds.
TEST_F(Session, RequestsAndTheirReplies)
{
    start();
    ASSERT_EQ(code, CTL_EXIT_DONE);
    // The status word 0x25 is 37 and the error word 0x85 is 133, as expected in the poll case
    // below. 0x85 sets bits 0, 2 and 7, and bit 7 appears by number as "b7".
    sim->setStatus(0x25);
    sim->setErrorWord(0x85);
    struct {
        const char *request;
        const char *reply;
    } cases[] = {
        // get, by the parameter-set file's keys in any letter case
        {R"({"op":"get","key":"PID1/W"})", R"({"ok":true,"key":"PID1/W","value":20.25})"},
        {R"({"op":"get","key":"gtemp/tec2min","id":4})", R"({"ok":true,"key":"GTEMP/TEC2MIN","value":-5.5,"id":4})"},
        {R"({"op":"get","key":"LCD/SGN3"})", R"({"ok":true,"key":"LCD/SGN3","value":31})"},
        {R"({"op":"get","key":"LCD/BACK"})", R"({"ok":true,"value":1})"},
        {R"({"op":"get","key":"POTI/IMAX"})", R"({"ok":true,"value":25.098039215686274})"},
        {R"({"op":"get","key":"BIAS/PERM"})", R"({"ok":true,"value":25})"},
        {R"({"op":"get","key":"GTEMP/TEC3SNS"})", R"({"ok":true,"value":3})"},
        {R"({"op":"get","key":"PID3/YMAX"})", R"({"ok":true,"key":"PID3/YMAX","value":92})"},
        {R"({"op":"get","key":"COMMON/DESC"})", R"({"ok":true,"value":"Bench \"7\" C:\\lab unit"})"},
        {R"({"op":"get","key":"COMMON/VERS"})", R"({"ok":true,"value":"ZK40 FW 2.07"})"},
        // bad requests: answered, nothing sent
        {R"({"op":"get","key":"PID4/W"})", R"({"ok":false,"error":2})"},
        {R"({"op":"get","key":"PID1/MODE"})", R"({"ok":false,"error":2})"},
        {R"({"op":"get","key":"GTEMP"})", R"({"ok":false,"error":2})"},
        {R"({"op":"get"})", R"({"ok":false,"error":2})"},
        {R"({"op":"get","key":7})", R"({"ok":false,"error":2})"},
        {R"({"op":"get","key":"PID1/W","value":3})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"PID1/P"})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"PID1/P","value":true})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"PID1/P","value":"2.5"})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"PID1/P","value":NaN})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"PID1/P","value":Infinity})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"PID1/P","value":1e999})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"PID1/W","value":50.5})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"PID2/W","value":-6})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"POTI/IMAX","value":50.1})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"POTI/IMAX","value":-1})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"BIAS/PERM","value":25.2})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"LCD/SGN1","value":2.5})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"LCD/SGN1","value":256})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"LCD/BACK","value":2})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"GTEMP/TEC1SNS","value":-1})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"COMMON/ID","value":"ZK40"})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"COMMON/DESC","value":12})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"COMMON/DESC","value":"two\nlines"})", R"({"ok":false,"error":2})"},
        {R"({"op":"set","key":"COMMON/DESC","value":"5 €"})", R"({"ok":false,"error":2})"},
        {R"({"op":"login","level":2,"password":2222})", R"({"ok":false,"error":2})"},
        {R"({"op":"login","level":5,"password":"2222"})", R"({"ok":false,"error":2})"},
        {R"({"op":"login","level":2,"password":"0x2222"})", R"({"ok":false,"error":2})"},
        {R"({"op":"login","level":2,"password":"123456789"})", R"({"ok":false,"error":2})"},
        {R"({"op":"send","text":""})", R"({"ok":false,"error":2})"},
        {R"({"op":"send","text":"STA\r"})", R"({"ok":false,"error":2})"},
        {R"({"op":"load","path":"x","verify":1})", R"({"ok":false,"error":2})"},
        {R"({"op":"frobnicate"})", R"({"ok":false,"error":2})"},
        {R"({"op":7})", R"({"ok":false,"error":2})"},
        {R"({"key":"PID1/W"})", R"({"ok":false,"error":2})"},
        {R"(["op","get"])", R"({"ok":false,"error":2})"},
        {R"({"op":"get","key":"PID1/W")", R"({"ok":false,"error":2})"},
        {"get PID1/W", R"({"ok":false,"error":2})"},
        // poll: the words with their bits by name, the live values, the channels
        {R"({"op":"poll"})", R"({"ok":true,"status":37,"status_bits":["LBO","ONOFF","ENAB"],"error_word":133,
                                  "error_bits":["TLBO","POW","b7"]})"},
        // send: the raw reply
        {R"({"op":"send","text":"SNR"})", R"({"ok":true,"reply":"ZK40-000123","acknowledged":true})"},
        {R"({"op":"send","text":"XYZ"})", R"({"ok":false,"error":1,"device_error":3,"reply":"ERR: 3"})"},
    };
    // Each case starts from an empty frame record, so `writesSent` sees only the traffic of that
    // one request.
    for (auto &c : cases) {
        sim->clearFrames();
        QJsonObject reply = ask(c.request);
        EXPECT_TRUE(holds(reply, object(c.reply))) << c.request;
        // None of these requests ends the session, not even the malformed ones. Each is answered
        // and the next line is read.
        EXPECT_EQ(ended, 0) << c.request;
        if (!reply.value("ok").toBool()) {
            // Every failed reply carries a non-empty message next to its error code.
            EXPECT_FALSE(reply.value("message").toString().isEmpty()) << c.request;
        }
        // No case writes to the device. Bad requests are refused before anything is sent, and the
        // passing get, poll and send cases only read.
        EXPECT_TRUE(writesSent().empty()) << c.request;
    }
    // The messages say what was wrong in the tool's words.
    EXPECT_EQ(ask(R"({"op":"set","key":"PID1/W","value":50.5})").value("message").toString().toStdString(),
              text(CTL_TEXT_INVALID) + " PID1/W = 50.5 (15 \u2026 50)");
    // An unknown op is quoted after the text, and so is a missing member's name on the next line.
    EXPECT_EQ(ask(R"({"op":"frob"})").value("message").toString().toStdString(),
              text(CTL_TEXT_UNKNOWN) + " \"frob\"");
    EXPECT_EQ(ask(R"({"op":"get"})").value("message").toString().toStdString(), text(CTL_TEXT_MISSING) + " \"key\"");
}

TEST_F(Session, PollGivesTheLiveValuesAndTheChannels)
{
    start();
    sim->clearFrames();
    QJsonObject poll = ask(R"({"op":"poll"})");
    ASSERT_TRUE(poll.value("ok").toBool()) << show(poll);
    // The current and monitor values are compared exactly. The voltage is the raw live value times
    // 0.953, so it is compared within 1e-9.
    EXPECT_EQ(poll.value("i_laser_mA").toDouble(), sim->liveValue(0));
    EXPECT_NEAR(poll.value("u_laser_V").toDouble(), sim->liveValue(3) * 0.953, 1e-9);
    EXPECT_EQ(poll.value("i_monitor_uA").toDouble(), sim->liveValue(5));
    EXPECT_EQ(poll.value("log_entries").toInteger(), sim->logCount());
    const QJsonObject channels = poll.value("channels").toObject();
    // There is one object per channel, TEC1 to TEC3, each with the seven members paired below with
    // the simulator's PID item numbers. W is item 0 and the rest are items 9 to 14.
    ASSERT_EQ(channels.size(), 3);
    const char *names[] = {"W", "E", "UTEC", "ITEC", "ADC", "T", "Y"};
    const int items[] = {0, 9, 10, 11, 12, 13, 14};
    for (int c = 0; c < 3; c++) {
        const QJsonObject channel = channels.value(QString("TEC%1").arg(c + 1)).toObject();
        ASSERT_EQ(channel.size(), 7) << show(channel);
        for (int k = 0; k < 7; k++)
            EXPECT_NEAR(channel.value(names[k]).toDouble(), sim->pidItem(c, items[k]), 5e-6) << c << names[k];
    }
    // What the window's poll asks, with each channel's set point.
    EXPECT_EQ(sim->commands().size(), 6u + 3u * 7u);
    // Six general queries come first, starting with STA, then seven PID items for each of the
    // three channels: 6 + 21 = 27 commands.
    EXPECT_EQ(sim->commands()[0], "STA");

    // A value the device does not give is null; the rest is read.
    sim->overrideReply("VAL 3", "ERR: 3", -1);
    // An empty reply to channel index 1, item 13, makes TEC2's T null, while the rest of the poll
    // still succeeds.
    sim->overrideReply("PID 1 13", "", -1);
    poll = ask(R"({"op":"poll"})");
    EXPECT_TRUE(poll.value("ok").toBool()) << show(poll);
    EXPECT_TRUE(poll.value("u_laser_V").isNull()) << show(poll);
    EXPECT_TRUE(poll.value("channels").toObject().value("TEC2").toObject().value("T").isNull()) << show(poll);
    // The override matches only channel 1's command, so TEC3's T is still read.
    EXPECT_FALSE(poll.value("channels").toObject().value("TEC3").toObject().value("T").isNull());
}

// A set answers with what the device holds after it, read back, and whether
// it was taken; what it sends is the window's grid write.
TEST_F(Session, SetIsReadBackAndConfirmed)
{
    start();
    // Below the access level: the device's error, passed on; the value it holds.
    sim->clearFrames();
    // Still logged out at level 0. The device refuses the write with its error 2, and the reply
    // carries the value read back (12.5) with `taken` false.
    QJsonObject refused = ask(R"({"op":"set","key":"PID1/P","value":2.5})");
    EXPECT_TRUE(holds(refused, object(R"({"ok":false,"error":1,"device_error":2,"key":"PID1/P","value":12.5,
                                          "taken":false})")));
    // The message is the translated device error text, not one of the tool's own texts.
    EXPECT_EQ(refused.value("message").toString().toStdString(), std::string(Translate_Text(22)));
    // The refused write left the device's value unchanged.
    EXPECT_EQ(sim->pidItem(0, 1), 12.5);

    // Level 2 from here on, so the writes below are accepted.
    login();
    struct {
        const char *request;
        const char *reply;
        std::vector<std::string> commands;
    } cases[] = {
        {R"({"op":"set","key":"PID1/P","value":2.5})", R"({"ok":true,"key":"PID1/P","value":2.5,"taken":true})",
         {"PID 0 1 2.500000", "PID 0 1"}},
        {R"({"op":"set","key":"pid3/w","value":33.125})", R"({"ok":true,"key":"PID3/W","value":33.125,"taken":true})",
         {"TMP 2 0", "TMP 2 1", "PID 2 0 33.125000", "PID 2 0"}},
        {R"({"op":"set","key":"GTEMP/TEC2MAX","value":45})", R"({"ok":true,"value":45,"taken":true})",
         {"TMP 1 1 45.000000", "TMP 1 1"}},
        {R"({"op":"set","key":"GTEMP/TEC1SNS","value":4})", R"({"ok":true,"value":4,"taken":true})",
         {"SNS 0 4", "SNS 0"}},
        {R"({"op":"set","key":"LCD/SGN5","value":200})", R"({"ok":true,"value":200,"taken":true})",
         {"SGN05C8", "SGN05"}},
        {R"({"op":"set","key":"LCD/SSCL","value":0})", R"({"ok":true,"value":0,"taken":true})", {"SCL 0", "SCL"}},
        {R"({"op":"set","key":"LCD/BACK","value":0})", R"({"ok":true,"value":0,"taken":true})", {"BCK 0", "BCK"}},
        {R"({"op":"set","key":"COMMON/DESC","value":"Stand 4 / Nord"})",
         R"({"ok":true,"value":"Stand 4 / Nord","taken":true})", {}},
        // The maximum current: potentiometer 0 first when the margin shrinks.
        {R"({"op":"set","key":"POTI/IMAX","value":40})", R"({"ok":true,"value":40,"taken":true})",
         {"LIB 0", "POT 1", "POT 1 204", "POT 0 102", "POT 1"}},
        {R"({"op":"set","key":"BIAS/PERM","value":30.04})", R"({"ok":true,"value":30,"taken":true})",
         {"LIB 0", "POT 1", "POT 0 51", "LIB 1 30.0", "LIB 1"}},
    };
    // Each case writes, then reads the same item back. The reply's value is the one read back, not
    // the one requested.
    for (auto &c : cases) {
        sim->clearFrames();
        EXPECT_TRUE(holds(ask(c.request), object(c.reply))) << c.request;
        // The commands are pinned only where a list is given. The description's traffic is not
        // checked.
        if (!c.commands.empty()) {
            EXPECT_EQ(sim->commands(), c.commands) << c.request;
        }
    }
    // The device holds the last written values after the loop, for example the SGN index 5 entry
    // sent as C8, which is 200 in hex.
    EXPECT_EQ(sim->pidItem(2, 0), 33.125);
    EXPECT_EQ(sim->tempLimit(1, 1), 45.0);
    EXPECT_EQ(sim->sgn(5), 200);
    EXPECT_EQ(sim->potentiometer(1), 204);
    EXPECT_EQ(sim->bias(1), 30.0);
    EXPECT_EQ(sim->description(), "Stand 4 / Nord");
}

TEST_F(Session, SetThatTheDeviceDoesNotTake)
{
    // --login logs in during the open, so no login request is needed.
    start({"--login", "2:2222"});
    ASSERT_EQ(code, CTL_EXIT_DONE);
    // Answered but not applied: taken false, with the value it keeps.
    sim->overrideReply("TMP 0 0 ", "OK", -1);
    EXPECT_TRUE(holds(ask(R"({"op":"set","key":"GTEMP/TEC1MIN","value":12})"),
                      object(R"({"ok":true,"value":15,"taken":false})")));
    // The SGN values too, which have no field in the window.
    sim->overrideReply("SGN0263", "OK", -1);   // 99, answered and not applied
    EXPECT_TRUE(holds(ask(R"({"op":"set","key":"LCD/SGN2","value":99})"),
                      object(R"({"ok":true,"value":21,"taken":false})")));
    // Not acknowledged: the tool's error, and what the device holds.
    sim->clearOverrides();
    // A refused (not acknowledged) write gives the tool's error 1, the translated text 17, and the
    // value read back afterwards, 60.5.
    sim->refuseCommand("TMP 1 1 ", -1);
    QJsonObject nak = ask(R"({"op":"set","key":"GTEMP/TEC2MAX","value":45})");
    EXPECT_TRUE(holds(nak, object(R"({"ok":false,"error":1,"value":60.5,"taken":false})"))) << show(nak);
    EXPECT_EQ(nak.value("message").toString().toStdString(), std::string(Translate_Text(17)));
    // A device that falls silent: no value, and the session goes on.
    sim->clearOverrides();
    // With the device silent there is nothing to read back, so the value is an explicit null. The
    // following get fails the same way.
    sim->setFault(zk40sim::Fault::Silent);
    QJsonObject silent = ask(R"({"op":"set","key":"PID1/P","value":3})");
    EXPECT_TRUE(holds(silent, object(R"({"ok":false,"error":1,"value":null,"taken":false})"))) << show(silent);
    EXPECT_TRUE(holds(ask(R"({"op":"get","key":"PID1/P"})"), object(R"({"ok":false,"error":1})")));
    // A set point's range cannot be read: said, and nothing written.
    sim->clearFrames();
    // Writing a set point first needs its range (TMP 0 0 and TMP 0 1). When that range cannot be
    // read, nothing is written, as `framesWith` shows.
    QJsonObject unbounded = ask(R"({"op":"set","key":"PID1/W","value":30})");
    EXPECT_TRUE(holds(unbounded, object(R"({"ok":false,"error":1,"taken":false})"))) << show(unbounded);
    EXPECT_EQ(unbounded.value("message").toString().toStdString(), std::string(Translate_Text(17)));
    EXPECT_EQ(framesWith("PID 0 0 30"), 0);
    // Silence ends only the request, not the session, unlike the lost port in
    // LostPortEndsTheSession.
    EXPECT_EQ(ended, 0);
    sim->clearFaults();
    // Once the fault is cleared, the same session answers normally again.
    EXPECT_TRUE(holds(ask(R"({"op":"get","key":"PID1/P"})"), object(R"({"ok":true})")));
}

TEST_F(Session, FilesLogInfoAndStats)
{
    start({"--login", "2:2222"});
    const std::string saved = path("saved.dat");
    EXPECT_TRUE(holds(ask(R"({"op":"save","path":")" + saved + R"("})"), object(R"({"ok":true})")));
    // The expected file is the golden file with its "lab\\tunit" text replaced by "lab unit", to
    // match the description this fixture stores.
    std::string golden = GOLDEN_FILE;
    golden.replace(golden.find("lab\\tunit"), 9, "lab unit");
    EXPECT_EQ(apptest::readFile(saved), golden);

    const std::string request = R"({"op":"diff","path":")" + saved + R"("})";
    // A diff against the file just saved finds nothing. Each of the two values changed next is
    // then listed with both sides as strings.
    EXPECT_TRUE(holds(ask(request), object(R"({"ok":true,"differences":[]})")));
    sim->setTempLimit(0, 0, 11.0);
    sim->setSgn(3, 99);
    EXPECT_TRUE(holds(ask(request), object(R"({"ok":true,"differences":[
        {"key":"GTEMP/TEC1MIN","device":"11","file":"15"},{"key":"LCD/SGN3","device":"99","file":"31"}]})")));

    sim->clearFrames();
    // Loading writes all 46 values, restoring the two changed ones. Verify finds nothing, so
    // `refused` is empty.
    EXPECT_TRUE(holds(ask(R"({"op":"load","path":")" + saved + R"(","verify":true})"),
                      object(R"({"ok":true,"taken":46,"refused":[]})")));
    EXPECT_EQ(sim->tempLimit(0, 0), 15.0);
    EXPECT_EQ(sim->sgn(3), 31);

    // A value the device refuses is named, as zk40-ctl load names it.
    sim->refuseCommand("TMP 1 1 60.500000", -1);
    QJsonObject refused = ask(R"({"op":"load","path":")" + saved + R"("})");
    EXPECT_TRUE(holds(refused, object(R"({"ok":false,"error":1,"refused":["GTEMP/TEC2MAX"],"taken":45})")))
        << show(refused);
    sim->clearOverrides();
    // Acknowledged but not held: verify names it (exit code 3's meaning).
    sim->overrideReply("TMP 0 0 ", "OK", -1);
    sim->setTempLimit(0, 0, 11.0);
    QJsonObject verify = ask(R"({"op":"load","path":")" + saved + R"(","verify":true})");
    EXPECT_TRUE(holds(verify, object(R"({"ok":false,"error":3,"differences":[
        {"key":"GTEMP/TEC1MIN","loaded":"15","device":"11"}]})"))) << show(verify);
    sim->clearOverrides();

    // A file with only COMMON/ID is readable but is not a parameter set.
    apptest::writeFile(path("none.dat"), "[COMMON]\r\nID = \"ZK40\"\r\n");
    struct {
        std::string request;
        int error;
        int text;
    } files[] = {
        {R"({"op":"load","path":")" + path("missing.dat") + R"("})", CTL_EXIT_FILE, CTL_TEXT_CANNOT_READ},
        {R"({"op":"load","path":")" + path("none.dat") + R"("})", CTL_EXIT_FILE, CTL_TEXT_NOT_A_SET},
        {R"({"op":"diff","path":")" + path("missing.dat") + R"("})", CTL_EXIT_FILE, CTL_TEXT_CANNOT_READ},
        {R"({"op":"save","path":")" + path("no-folder/x.dat") + R"("})", CTL_EXIT_FILE, CTL_TEXT_CANNOT_WRITE},
        {R"({"op":"save","path":")" + dir + R"("})", CTL_EXIT_FILE, CTL_TEXT_CANNOT_WRITE},
        {R"({"op":"load","path":""})", CTL_EXIT_FILE, CTL_TEXT_CANNOT_READ},
    };
    // Each file failure uses the file exit code and sends no frame. The file is checked before any
    // traffic, including a save to the folder itself and a load from an empty path.
    for (auto &f : files) {
        sim->clearFrames();
        QJsonObject reply = ask(f.request);
        EXPECT_EQ(reply.value("error").toInt(), f.error) << f.request << show(reply);
        EXPECT_NE(reply.value("message").toString().toStdString().find(text(f.text)), std::string::npos)
            << show(reply);
        EXPECT_TRUE(sim->frames().empty()) << f.request;
    }

    // With three entries on the device the log holds three arrays. Each entry's fields are split
    // on ';'.
    sim->setLogCount(3);
    QJsonObject log = ask(R"({"op":"log"})");
    ASSERT_TRUE(log.value("ok").toBool()) << show(log);
    const QJsonArray entries = log.value("entries").toArray();
    ASSERT_EQ(entries.size(), 3);
    // The device's entry 2 is read directly and must equal `entries[1]`, so the device numbers its
    // entries from 1.
    const QString second = QString::fromLatin1(Trans_SendText(ladr, "LOG 2", nullptr));
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(entries[1].toArray(), QJsonArray::fromStringList(second.split(';')));

    QJsonObject info = ask(R"({"op":"info"})");
    EXPECT_TRUE(holds(info, object(R"({"ok":true,"serial":"ZK40-000123","working_bias":20,"level":2,
                                       "version":"ZK40 FW 2.07","address":0})")));
    EXPECT_EQ(info.value("description").toString().toStdString(), DESC);
    // The info parameters are nested first by section, then by key.
    EXPECT_EQ(info.value("parameters").toObject().value("PID2").toObject().value("YMAX").toDouble(), 91.0);

    QJsonObject stats = ask(R"({"op":"stats"})");
    EXPECT_TRUE(holds(stats, object(R"({"ok":true,"port_opens":1})"))) << show(stats);
    // The requests count covers every ask since the open in this test, including this stats
    // request: save, 2 diffs, 3 loads, 6 file cases, log, info and stats, which makes 15. The 8
    // failures are 2 loads plus 6 file cases. The --login at open is not counted.
    EXPECT_EQ(stats.value("requests").toInt(), 15);
    EXPECT_EQ(stats.value("failed").toInt(), 8);
    // The link's counts over the session: the refused value's three tries among them.
    const QJsonObject link = stats.value("link").toObject();
    // The unanswered count is 0, so each frame sent was either acknowledged or refused, and the
    // two counts add up to frames_sent.
    EXPECT_EQ(link.value("refused").toInt(), 3) << show(stats);
    EXPECT_EQ(link.value("unanswered").toInt(), 0) << show(stats);
    EXPECT_EQ(link.value("frames_sent").toInt(),
              link.value("acknowledged").toInt() + link.value("refused").toInt())
        << show(stats);
    EXPECT_GT(link.value("acknowledged").toInt(), 200) << show(stats);
}

// The adapter pulled out: the request that met it is answered with the
// lost-port message, the session ends with exit code 1.
TEST_F(Session, LostPortEndsTheSession)
{
    // Opened at the default address, the simulator's port.
    start();
    const std::string device = sim->slavePath();
    sim->dropPortAfter(2);
    QJsonObject reply = ask(R"({"op":"poll","id":9})");
    EXPECT_TRUE(sim->portDropped());
    EXPECT_TRUE(holds(reply, object(R"({"ok":false,"error":1,"id":9})"))) << show(reply);
    // The message is text 32, the port name with the device path in parentheses, then text 33. The
    // request's id is still echoed back.
    EXPECT_EQ(reply.value("message").toString().toStdString(), text(32) + ": COM1 (" + device + "): " + text(33));
    // Unlike a silent device, a lost port ends the session with the device exit code.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(code, CTL_EXIT_DEVICE);
}

// --address -1 searches the address, and the session then speaks to the one found.
TEST_F(Session, SearchesTheAddress)
{
    // The simulator sits at address 5 and ignores unaddressed frames, so only a search that
    // reaches 5 gets an answer.
    zk40sim::Options options;
    options.address = 5;
    options.answerUnaddressed = false;
    restartSim(options);
    sim->setTimeScale(0);
    EXPECT_TRUE(holds(start({"--address", "-1"}), object(R"({"ok":true,"address":5})")));
    sim->clearFrames();
    EXPECT_TRUE(holds(ask(R"({"op":"get","key":"GTEMP/TEC1MAX"})"), object(R"({"ok":true})")));
    // After the search every frame carries address 5. The recorded frame equals the built frame
    // without its last character.
    const std::string tmp = zk40sim::frame(5, "TMP 0 1");
    EXPECT_EQ(sim->frames(), std::vector<std::string>{tmp.substr(0, tmp.size() - 1)});
}

TEST_F(Session, OpenFailures)
{
    // A device of another kind, a refused login, no device on the port.
    sim->setIdentity("XY99 power supply");
    // A device of another kind fails the open with the device code and a message containing text
    // 15.
    QJsonObject wrong = start();
    EXPECT_EQ(code, CTL_EXIT_DEVICE);
    EXPECT_TRUE(holds(wrong, object(R"({"ok":false,"error":1})")));
    EXPECT_NE(wrong.value("message").toString().toStdString().find(text(15)), std::string::npos) << show(wrong);

    sim->setIdentity(GOLDEN_IDENTITY);
    sim->clearFrames();
    // A wrong password fails the open too, and the device is logged out again before the session
    // gives up.
    QJsonObject refused = start({"--login", "2:DEADBEEF"});
    EXPECT_EQ(code, CTL_EXIT_DEVICE);
    EXPECT_NE(refused.value("message").toString().toStdString().find(text(CTL_TEXT_LOGIN_REFUSED)),
              std::string::npos)
        << show(refused);
    EXPECT_EQ(sim->commands().back(), "PWD0100000000") << "the failed login ends with the logout";

    // A port path that does not exist is reported with text 71. Each failed `start` left `open`
    // false, so there is nothing to close in between.
    QJsonObject missing = start({"--port", "/dev/no-such-tty"});
    EXPECT_EQ(code, CTL_EXIT_DEVICE);
    EXPECT_NE(missing.value("message").toString().toStdString().find(text(71)), std::string::npos)
        << show(missing);
}

// The program itself: requests on standard input, lines too long, the end of
// input that logs out, and a second session on the port that is in use.
TEST_F(Session, ProgramOverItsStandardStreams)
{
    QProcess first;
    // The program is started as a real process, so exit codes and standard streams are observed
    // directly.
    first.setProcessEnvironment(zk40test::headlessEnvironment());
    first.start(QString::fromStdString(programPath()),
                {"--port", QString::fromStdString(sim->slavePath()), "session"});
    ASSERT_TRUE(first.waitForStarted());
    // Waits up to 60 s at a time for a full line. On timeout it returns a non-JSON text that
    // `parse` then fails, so a hang shows up as a failure. The trailing newline is removed.
    auto nextLine = [&first]() {
        while (!first.canReadLine())
            if (!first.waitForReadyRead(60000))
                return std::string("(no line)");
        std::string line = first.readLine().toStdString();
        line.pop_back();
        return line;
    };
    EXPECT_TRUE(holds(parse(nextLine()), object(R"({"ok":true,"op":"open"})")));

    // A second session while the first holds the port.
    QProcess second;
    second.setProcessEnvironment(zk40test::headlessEnvironment());
    second.start(QString::fromStdString(programPath()),
                 {"--port", QString::fromStdString(sim->slavePath()), "session"});
    // The second program finds the port in use, prints one reply line containing text 73 and exits
    // with the device code, while the first keeps the port.
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), CTL_EXIT_DEVICE);
    std::string busy = second.readAllStandardOutput().toStdString();
    ASSERT_FALSE(busy.empty());
    busy.pop_back();
    QJsonObject busyReply = parse(busy);
    EXPECT_TRUE(holds(busyReply, object(R"({"ok":false,"error":1})")));
    EXPECT_NE(busyReply.value("message").toString().toStdString().find(text(73)), std::string::npos) << busy;

    // The send text alone is `SESSION_LINE_MAX` characters, so with its JSON framing the line is
    // over the limit.
    std::string longLine = R"({"op":"send","text":")" + std::string(SESSION_LINE_MAX, 'A') + "\"}\n";
    // After the get come a CR LF and a blank line. The blank line gets no reply, since only three
    // reply lines follow and the remaining output is empty.
    first.write(QByteArray::fromStdString(longLine + R"({"op":"get","key":"PID2/W"})" + "\r\n\r\n" +
                                          R"({"op":"send","text":"SNR"})"));
    first.closeWriteChannel();   // the last line without its line end, then the end of input
    // The oversized line is rejected as a bad request, with error 2 and the limit given as 64 KiB,
    // and the next line is still read.
    QJsonObject tooLong = parse(nextLine());
    EXPECT_TRUE(holds(tooLong, object(R"({"ok":false,"error":2})")));
    EXPECT_NE(tooLong.value("message").toString().toStdString().find("64 KiB"), std::string::npos);
    // The CR LF line end is accepted, and the get gives PID2/W's value of 21.25.
    EXPECT_TRUE(holds(parse(nextLine()), object(R"({"ok":true,"value":21.25})")));
    // The last request, with no line end before the end of input, is still answered.
    EXPECT_TRUE(holds(parse(nextLine()), object(R"({"ok":true,"reply":"ZK40-000123"})")));
    ASSERT_TRUE(first.waitForFinished(60000));
    // The end of input ends the session with the success code.
    EXPECT_EQ(first.exitCode(), CTL_EXIT_DONE) << first.readAllStandardError().toStdString();
    EXPECT_EQ(first.readAllStandardOutput().toStdString(), "") << "one line a request";
    EXPECT_EQ(sim->commands().back(), "PWD0100000000") << "the end of input logs out";
    // No part of the long line reached the device.
    for (const std::string &f : sim->commands())
        EXPECT_EQ(f.find("AAAA"), std::string::npos) << "the long line reached the device";
}
