// zk40-ctl: its command line, the commands run in-process against the
// simulator on a pseudo-terminal, and the program itself without a display.
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "ctl/ctl.h"
#include "tests/test_files_misc.h"

using namespace filestest;

namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

std::string readAll(FILE *f)
{
    std::string text;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

std::string programPath()
{
    const char *dir = std::getenv("ZK40_RESOURCE_DIR");  // the build directory, beside the programs
    return std::string(dir ? dir : ".") + "/zk40-ctl";
}

// The program itself, with an environment of our own: no display of any kind.
Result runProgram(const QStringList &arguments, const QStringList &extraEnv = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZK40_LOGIN"})
        env.remove(name);
    for (const QString &pair : extraEnv)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(programPath()), arguments);
    Result r;
    if (!process.waitForFinished(120000))
        return r;
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    r.out = process.readAllStandardOutput().toStdString();
    r.err = process.readAllStandardError().toStdString();
    return r;
}

class Ctl : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        ASSERT_EQ(Ctl_LoadTexts(env.resourceDir.c_str()), 1);
        setGoldenDevice(*sim);
        sim->setDescription(DESC);
        serial_close();
        connected = portopen = 0;
        sim->clearFrames();
    }
    void TearDown() override
    {
        // The window's hooks again for whatever runs next in this program.
        Window_InstallHooks();
        FilesTest::TearDown();
    }
    // Parses and runs as the program does, in this process.
    Result run(std::vector<std::string> words)
    {
        std::vector<const char *> argv = {"zk40-ctl"};
        for (const std::string &w : words)
            argv.push_back(w.c_str());
        CtlArgs args;
        CtlUsageError error;
        Result r;
        if (!Ctl_ParseArgs(int(argv.size()), argv.data(), nullptr, &args, &error)) {
            r.code = CTL_EXIT_USAGE;
            r.err = text(error.text) + " " + error.argument;
            return r;
        }
        FILE *out = std::tmpfile(), *err = std::tmpfile();
        r.code = Ctl_Run(args, out, err);
        r.out = readAll(out);
        r.err = readAll(err);
        return r;
    }
    static constexpr const char *DESC = "Bench \"7\" C:\\lab unit";   // no tab: the line drops it
};

// The commands among these that write a value.
std::vector<std::string> writes(const std::vector<std::string> &commands)
{
    std::vector<std::string> out;
    for (const std::string &c : commands) {
        const long blanks = std::count(c.begin(), c.end(), ' ');
        const std::string m = c.substr(0, 3);
        if (m == "DSW" || ((m == "LIB" || m == "POT" || m == "SNS") && blanks == 2) ||
            ((m == "TMP" || m == "PID") && blanks == 3) || ((m == "SCL" || m == "BCK") && blanks == 1) ||
            (m == "SGN" && c.size() == 7))
            out.push_back(c);
    }
    return out;
}

// The golden set as the simulated line carries it (see the load tests).
std::string goldenSet()
{
    std::string s = GOLDEN_FILE;
    const std::string tab = "lab\\tunit";
    return s.replace(s.find(tab), tab.size(), "lab unit");
}

} // namespace

TEST(CtlArgs, BadCommandLinesAreUsageErrors)
{
    struct { std::vector<const char *> words; int text; const char *argument; } cases[] = {
        {{}, CTL_TEXT_MISSING, "COMMAND"},
        {{"frobnicate"}, CTL_TEXT_UNKNOWN, "frobnicate"},
        {{"save"}, CTL_TEXT_MISSING, "FILE"},
        {{"send"}, CTL_TEXT_MISSING, "TEXT"},
        {{"info", "extra"}, CTL_TEXT_UNKNOWN, "extra"},
        {{"save", "a", "b"}, CTL_TEXT_UNKNOWN, "b"},
        {{"--colour", "info"}, CTL_TEXT_UNKNOWN, "--colour"},
        {{"--port", "COM1", "--port=COM2", "info"}, CTL_TEXT_TWICE, "--port"},
        {{"--verify", "load", "x", "--verify"}, CTL_TEXT_TWICE, "--verify"},
        {{"info", "--port"}, CTL_TEXT_MISSING, "--port"},
        {{"--port=", "info"}, CTL_TEXT_INVALID, "--port="},
        {{"--address", "256", "info"}, CTL_TEXT_INVALID, "--address=256"},
        {{"--address", "-2", "info"}, CTL_TEXT_INVALID, "--address=-2"},
        {{"--address", "0x10", "info"}, CTL_TEXT_INVALID, "--address=0x10"},
        {{"--address=", "info"}, CTL_TEXT_INVALID, "--address="},
        {{"--json=1", "info"}, CTL_TEXT_INVALID, "--json=1"},
        {{"--verify", "save", "x"}, CTL_TEXT_INVALID, "--verify"},
        {{"--json", "log", "x"}, CTL_TEXT_INVALID, "--json"},
        {{"--json", "load", "x"}, CTL_TEXT_INVALID, "--json"},
        // A login that is not a level 1 to 4 and 1 to 8 hexadecimal digits;
        // the password is never repeated.
        {{"--login", "2:", "info"}, CTL_TEXT_LOGIN_FORM, "--login"},
        {{"--login", "2:123456789", "info"}, CTL_TEXT_LOGIN_FORM, "--login"},
        {{"--login", "2:0x2222", "info"}, CTL_TEXT_LOGIN_FORM, "--login"},
        {{"--login", "2: 2222", "info"}, CTL_TEXT_LOGIN_FORM, "--login"},
        {{"--login", "2:1234567G", "info"}, CTL_TEXT_LOGIN_FORM, "--login"},
        {{"--login", "5:12345678", "info"}, CTL_TEXT_LOGIN_FORM, "--login"},
        {{"--login", "12345678", "info"}, CTL_TEXT_LOGIN_FORM, "--login"},
        // Words with one dash are no options; values are checked in the order given.
        {{"-x"}, CTL_TEXT_UNKNOWN, "-x"},
        {{"-", "info"}, CTL_TEXT_UNKNOWN, "-"},
        {{"--colour=red", "info"}, CTL_TEXT_UNKNOWN, "--colour"},
        {{"--help=1"}, CTL_TEXT_INVALID, "--help=1"},
        {{"-h", "--help"}, CTL_TEXT_TWICE, "--help"},
        {{"--address", "300", "--address", "5", "info"}, CTL_TEXT_INVALID, "--address=300"},
        {{"--address", "5", "--port=", "info"}, CTL_TEXT_INVALID, "--port="},
    };
    for (auto &c : cases) {
        std::vector<const char *> argv = {"zk40-ctl"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        CtlArgs args;
        CtlUsageError error;
        std::string line;
        for (const char *w : c.words)
            line += std::string(w) + " ";
        EXPECT_EQ(Ctl_ParseArgs(int(argv.size()), argv.data(), nullptr, &args, &error), 0) << line;
        EXPECT_EQ(error.text, c.text) << line;
        EXPECT_EQ(error.argument, c.argument) << line;
    }
}

TEST(CtlArgs, GoodCommandLines)
{
    const char *argv[] = {"zk40-ctl", "load", "--port=/dev/ttyUSB3", "set.dat", "--address", "-1", "--verify"};
    CtlArgs args;
    CtlUsageError error;
    ASSERT_EQ(Ctl_ParseArgs(7, argv, nullptr, &args, &error), 1);
    EXPECT_EQ(args.command, "load");
    EXPECT_EQ(args.operand, "set.dat");
    EXPECT_EQ(args.port, "/dev/ttyUSB3");
    EXPECT_EQ(args.address, -1);
    EXPECT_EQ(args.verify, 1);
    EXPECT_EQ(args.login, 0);

    // The login from the environment, unless --login gives one; "--" ends the options.
    const char *send[] = {"zk40-ctl", "send", "--", "--odd text"};
    ASSERT_EQ(Ctl_ParseArgs(4, send, "3:0000abCD", &args, &error), 1);
    EXPECT_EQ(args.operand, "--odd text");
    EXPECT_EQ(args.login, 1);
    EXPECT_EQ(args.level, 3);
    EXPECT_EQ(args.password, 0xABCDu);
    const char *own[] = {"zk40-ctl", "--login", "1:00001111", "info"};
    ASSERT_EQ(Ctl_ParseArgs(4, own, "not a login", &args, &error), 1);
    EXPECT_EQ(args.level, 1);
    EXPECT_EQ(args.password, 0x1111u);
    // An operand or a value may start with one dash; "-h" asks for help.
    const char *dashes[] = {"zk40-ctl", "--address", "-1", "send", "-5"};
    ASSERT_EQ(Ctl_ParseArgs(5, dashes, nullptr, &args, &error), 1);
    EXPECT_EQ(args.address, -1);
    EXPECT_EQ(args.operand, "-5");
    // Bytes reach the device and the file system as they were given.
    const char *bytes[] = {"zk40-ctl", "--port=/tmp/\xE4\xFF", "send", "DSW \xB5\xE9"};
    ASSERT_EQ(Ctl_ParseArgs(4, bytes, nullptr, &args, &error), 1);
    EXPECT_EQ(args.port, "/tmp/\xE4\xFF");
    EXPECT_EQ(args.operand, "DSW \xB5\xE9");
    const char *help[] = {"zk40-ctl", "info", "-h"};
    ASSERT_EQ(Ctl_ParseArgs(3, help, nullptr, &args, &error), 1);
    EXPECT_EQ(args.help, 1);
    const char *bad[] = {"zk40-ctl", "info"};
    EXPECT_EQ(Ctl_ParseArgs(2, bad, "2:xyz", &args, &error), 0);
    EXPECT_EQ(error.argument, "ZK40_LOGIN");

    // Passwords as the login dialog takes them: 1 to 8 hexadecimal digits.
    struct { const char *login; int level; unsigned int password; } logins[] = {
        {"2:2222", 2, 0x2222u}, {"1:0", 1, 0u}, {"4:7C2E9A41", 4, 0x7C2E9A41u},
        {"3:abcdef1", 3, 0xABCDEF1u}, {"2:00002222", 2, 0x2222u}, {"1:FFFFFFFF", 1, 0xFFFFFFFFu},
    };
    for (auto &c : logins) {
        const char *argv[] = {"zk40-ctl", "--login", c.login, "info"};
        CtlArgs parsed;
        ASSERT_EQ(Ctl_ParseArgs(4, argv, nullptr, &parsed, &error), 1) << c.login;
        EXPECT_EQ(parsed.login, 1) << c.login;
        EXPECT_EQ(parsed.level, c.level) << c.login;
        EXPECT_EQ(parsed.password, c.password) << c.login;
    }
    EXPECT_NE(std::string(Ctl_HelpText()).find("password of 1 to 8\n"), std::string::npos);
}

// The same set, byte for byte, from the window's Save and from the command line.
TEST_F(Ctl, SaveGivesTheWindowsBytes)
{
    connectDevice();
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, path("window.dat").c_str());
    ASSERT_EQ(Misc_SaveSettings(), 1);
    Trans_Close();
    connected = portopen = 0;

    Result r = run({"save", path("ctl.dat")});
    EXPECT_EQ(r.code, CTL_EXIT_DONE) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(text(CTL_TEXT_SAVED)), std::string::npos) << r.err;
    const std::string window = apptest::readFile(path("window.dat"));
    EXPECT_EQ(window, goldenSet());
    EXPECT_EQ(apptest::readFile(path("ctl.dat")), window);
}

// A set loaded with --verify into a second device: the same writes as the
// window's Load, and every value equal afterwards.
TEST_F(Ctl, LoadVerifyIntoASecondDevice)
{
    ASSERT_EQ(run({"save", path("set.dat")}).code, CTL_EXIT_DONE);
    restartSim(zk40sim::Options());   // factory values
    sim->setTimeScale(0);
    Result r = run({"--login", "2:00002222", "load", path("set.dat"), "--verify"});
    EXPECT_EQ(r.code, CTL_EXIT_DONE) << r.err;
    EXPECT_EQ(r.out, "") << "no differences";
    EXPECT_NE(r.err.find(text(CTL_TEXT_VERIFIED)), std::string::npos) << r.err;
    EXPECT_EQ(sim->description(), DESC);
    EXPECT_EQ(sim->potentiometer(1), 128);
    EXPECT_EQ(sim->pidItem(2, 6), 92.0);
    EXPECT_EQ(sim->sgn(7), 71);
    EXPECT_EQ(sim->commands().back(), "PWD0100000000") << "logged out at the end";

    // The window loads the same file into the same factory device: the same
    // writes in the same order.
    const std::vector<std::string> ctlWrites = writes(sim->commands());
    EXPECT_EQ(std::count_if(ctlWrites.begin(), ctlWrites.end(), [](auto &c) { return c.rfind("PID", 0) == 0; }), 24);
    restartSim(zk40sim::Options());
    sim->setTimeScale(0);
    Window_InstallHooks();
    connectDevice();
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, Trans_GetPoti(1) * ihmax / 255 + 0.05);   // as the connect shows it
    Trans_GetIBias(0);
    sim->clearFrames();
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("set.dat").c_str());
    ui_test_queue_table_reply(1);   // the table of what the load changes: Load
    ASSERT_EQ(Misc_LoadSettings(), 1);
    EXPECT_EQ(ui_test_table_count(), 1);
    EXPECT_EQ(writes(sim->commands()), ctlWrites);
}

// diff: the device against a file, nothing written; exit 0 when it holds the
// file's values (within what command and reply carry), 3 with the keys that differ.
TEST_F(Ctl, DiffListsTheValuesThatDiffer)
{
    // 25.04 goes out as "25.0" (one decimal): the device holds it.
    std::string set = goldenSet();
    set.replace(set.find("PERM = 25"), 9, "PERM = 25.04");
    apptest::writeFile(path("set.dat"), set);
    Result same = run({"diff", path("set.dat")});
    EXPECT_EQ(same.code, CTL_EXIT_DONE) << same.err;
    EXPECT_EQ(same.out, "");
    EXPECT_NE(same.err.find(text(TEXT_ALL_EQUAL)), std::string::npos) << same.err;

    sim->setTempLimit(0, 0, 11.0);
    sim->setSgn(3, 99);
    sim->setPidItem(2, 3, 0.5);
    sim->clearFrames();
    Result r = run({"diff", path("set.dat")});
    EXPECT_EQ(r.code, CTL_EXIT_VERIFY) << r.err;
    EXPECT_EQ(r.out, "GTEMP/TEC1MIN\t11\t15\t\nLCD/SGN3\t99\t31\t\nPID3/D\t0.5\t0.375\t\n");
    EXPECT_NE(r.err.find(text(CTL_TEXT_DIFF_LEGEND) + " 3"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(text(CTL_TEXT_DIFFERENCES)), std::string::npos) << "not the legend of load --verify";
    EXPECT_TRUE(writes(sim->commands()).empty()) << "a diff writes nothing";
    EXPECT_EQ(sim->tempLimit(0, 0), 11.0);

    apptest::writeFile(path("none.dat"), "[COMMON]\r\nID = \"ZK40\"\r\n");
    EXPECT_EQ(run({"diff", path("none.dat")}).code, CTL_EXIT_FILE);
}

// A UTF-8 editor's description: shown as written, converted where the
// device can store it, marked where it cannot; a UTF-16 file is named.
TEST_F(Ctl, DiffShowsUtf8TextsAsWritten)
{
    apptest::writeFile(path("a.dat"), "[COMMON]\r\nDESC = \"Pr\xC3\xBC" "fstand\"\r\n\r\n");
    apptest::writeFile(path("b.dat"), "[COMMON]\r\nDESC = \"Linie 3 \xE2\x80\x93 Vorlage\"\r\n\r\n");
    Result a = run({"diff", path("a.dat")});
    EXPECT_EQ(a.code, CTL_EXIT_VERIFY) << a.err;
    EXPECT_EQ(a.out, "COMMON/DESC\t\"" + sim->description() + "\"\t\"Prüfstand\"\t\n");
    Result b = run({"diff", path("b.dat")});
    EXPECT_EQ(b.code, CTL_EXIT_VERIFY) << b.err;
    EXPECT_EQ(b.out, "COMMON/DESC\t\"" + sim->description() + "\"\t\"Linie 3 – Vorlage\"\t" + text(354) + " –\n");
    EXPECT_TRUE(writes(sim->commands()).empty());

    apptest::writeFile(path("w.dat"), std::string("\xFF\xFE[\0C\0", 6));
    for (const char *command : {"diff", "load"}) {
        Result w = run({command, path("w.dat")});
        EXPECT_EQ(w.code, CTL_EXIT_FILE) << command;
        EXPECT_EQ(w.err, "zk40-ctl: " + text(356) + " " + path("w.dat") + "\n") << command;
    }
}

// The file column holds the file's value as written, marked as the window's
// preview marks it: a value up to a limit is taken, one beyond it refused by
// the command layer or held to the field's range.
TEST_F(Ctl, DiffShowsTheFilesValueWithTheMarksOfTheLoad)
{
    const std::string refused = text(191), outside = text(190);
    const struct Case {
        const char *file;
        const char *row;
    } cases[] = {
        // The source's maximum current is 50.
        {"[POTI]\r\nIMAX = 50\r\n", "POTI/IMAX\t25.09803921568627\t50\t"},
        {"[POTI]\r\nIMAX = 60\r\n", "POTI/IMAX\t25.09803921568627\t60\t+refused"},
        {"[POTI]\r\nIMAX = -1\r\n", "POTI/IMAX\t25.09803921568627\t-1\t+outside -50"},
        // The stored bias up to the maximum shown (potentiometer 128: 25.15 mA).
        {"[BIAS]\r\nPERM = 25.1\r\n", "BIAS/PERM\t25\t25.1\t"},
        {"[BIAS]\r\nPERM = 25.2\r\n", "BIAS/PERM\t25\t25.2\t+refused"},
        {"[BIAS]\r\nPERM = -0.5\r\n", "BIAS/PERM\t25\t-0.5\t+refused"},
        // The limits' fields: -50 to 150.
        {"[GTEMP]\r\nTEC2MIN = -50\r\n", "GTEMP/TEC2MIN\t-5.5\t-50\t"},
        {"[GTEMP]\r\nTEC2MIN = -50.5\r\n", "GTEMP/TEC2MIN\t-5.5\t-50.5\t+outside -50 150"},
        {"[GTEMP]\r\nTEC3MAX = 150.25\r\n", "GTEMP/TEC3MAX\t70\t150.25\t+outside -50 150"},
        // A set point within the limits its channel holds (TEC1: 15 to 50).
        {"[PID1]\r\nW = 50\r\n", "PID1/W\t20.25\t50\t"},
        {"[PID1]\r\nW = 50.5\r\n", "PID1/W\t20.25\t50.5\t+outside 15 50"},
        {"[PID3]\r\nW = 9.5\r\n", "PID3/W\t22.25\t9.5\t+outside 10 70"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        apptest::writeFile(path("one.dat"), c.file);
        Result r = run({"diff", path("one.dat")});
        EXPECT_EQ(r.code, CTL_EXIT_VERIFY) << r.err;
        // The note: "+refused" or "+outside LO HI", in the language's words.
        std::string row = c.row;
        if (size_t at = row.find("+refused"); at != std::string::npos)
            row.replace(at, 8, refused);
        if (size_t at = row.find("+outside "); at != std::string::npos) {
            std::string lo = row.substr(at + 9, row.find(' ', at + 9) - at - 9);
            std::string hi = row.substr(row.rfind(' ') + 1);
            if (lo == "-50" && row.rfind("POTI", 0) == 0)
                lo = "0", hi = "50";
            row = row.substr(0, at) + outside + " " + lo + " \u2026 " + hi;
        }
        EXPECT_EQ(r.out, row + "\n");
    }
    EXPECT_TRUE(writes(sim->commands()).empty()) << "a diff writes nothing";
}

// The same rows for scripts: numbers as numbers, the mark as a word, the range
// of a bounded value; a device that holds everything gives an empty list.
TEST_F(Ctl, DiffAsJson)
{
    apptest::writeFile(path("odd.dat"), "[COMMON]\r\nDESC = \"Bench 9\"\r\n\r\n[POTI]\r\nIMAX = 60\r\n\r\n"
                                        "[GTEMP]\r\nTEC1MIN = -60\r\nTEC1MAX = 50\r\n\r\n[LCD]\r\nSGN3 = 99\r\n");
    Result r = run({"diff", path("odd.dat"), "--json"});
    EXPECT_EQ(r.code, CTL_EXIT_VERIFY) << r.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(doc.value("file").toString().toStdString(), path("odd.dat"));
    const QJsonArray rows = doc.value("differences").toArray();
    ASSERT_EQ(rows.size(), 4) << r.out;
    auto row = [&](int k) { return rows[k].toObject(); };
    // In the load's order.
    EXPECT_EQ(row(0).value("key").toString(), "COMMON/DESC");
    EXPECT_EQ(row(0).value("device").toString().toStdString(), DESC);
    EXPECT_EQ(row(0).value("file").toString(), "Bench 9");
    EXPECT_TRUE(row(0).value("mark").isNull());
    EXPECT_EQ(row(1).value("key").toString(), "POTI/IMAX");
    EXPECT_NEAR(row(1).value("device").toDouble(), 25.098, 0.001);
    EXPECT_EQ(row(1).value("file").toDouble(), 60.0);
    EXPECT_EQ(row(1).value("mark").toString(), "refused");
    EXPECT_FALSE(row(1).contains("range"));
    EXPECT_EQ(row(2).value("key").toString(), "GTEMP/TEC1MIN");
    EXPECT_EQ(row(2).value("device").toDouble(), 15.0);
    EXPECT_EQ(row(2).value("file").toDouble(), -60.0);
    EXPECT_EQ(row(2).value("mark").toString(), "bounded");
    EXPECT_EQ(row(2).value("range").toArray(), (QJsonArray{-50.0, 150.0}));
    EXPECT_EQ(row(3).value("key").toString(), "LCD/SGN3");
    EXPECT_EQ(row(3).value("device").toDouble(), 31.0);
    EXPECT_EQ(row(3).value("file").toDouble(), 99.0);
    EXPECT_TRUE(row(3).value("mark").isNull());

    apptest::writeFile(path("set.dat"), goldenSet());
    Result same = run({"diff", path("set.dat"), "--json"});
    EXPECT_EQ(same.code, CTL_EXIT_DONE) << same.err;
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(same.out)).object().value("differences").toArray().isEmpty())
        << same.out;
}

// The window's Compare marks the same values with the same notes (each in
// the language of its texts: the program's English, the window's German).
TEST_F(Ctl, DiffMarksAsTheWindowsCompareDoes)
{
    apptest::writeFile(path("odd.dat"), "[BIAS]\r\nPERM = 45\r\n\r\n[POTI]\r\nIMAX = 55\r\n\r\n"
                                        "[GTEMP]\r\nTEC2MIN = -60\r\nTEC3MAX = 90\r\n\r\n[PID1]\r\nW = 51\r\nP = 3\r\n");
    Result r = run({"diff", path("odd.dat")});
    ASSERT_EQ(r.code, CTL_EXIT_VERIFY) << r.err;
    // key -> note, with the notes' words as marks: the rows' order follows the
    // potentiometer writes, which follow the bias the command layer last saw.
    auto notes = [](const std::string &lines, bool headings) {
        const std::string refused = text(191), outside = text(190);
        std::map<std::string, std::string> out;
        std::istringstream in(lines);
        std::string line;
        if (headings)
            std::getline(in, line);
        while (std::getline(in, line)) {
            std::string note = line.substr(line.rfind('\t') + 1);
            if (note == refused)
                note = "refused";
            else if (note.rfind(outside, 0) == 0)
                note = "bounded" + note.substr(outside.size());
            out[line.substr(0, line.find('\t'))] = note;
        }
        return out;
    };
    const std::map<std::string, std::string> ctlNotes = notes(r.out, false);
    EXPECT_EQ(ctlNotes, (std::map<std::string, std::string>{{"BIAS/PERM", "refused"},
                                                            {"POTI/IMAX", "refused"},
                                                            {"GTEMP/TEC2MIN", "bounded -50 \u2026 150"},
                                                            {"GTEMP/TEC3MAX", ""},
                                                            {"PID1/W", "bounded 15 \u2026 50"},
                                                            {"PID1/P", ""}}));

    Window_InstallHooks();
    connectDevice();
    // The maximum shown and the set points' ranges as the connect sets them.
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, Trans_GetPoti(1) * ihmax / 255 + 0.05);
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 2; k++)
            SetCtrlAttribute(MainPanel, PIDS[c][0], k == 0 ? ATTR_MIN_VALUE : ATTR_MAX_VALUE, Trans_GetGTemp(c, k));
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("odd.dat").c_str());
    ui_test_queue_table_reply(2);
    ASSERT_EQ(Misc_CompareFile(), 1);
    ASSERT_EQ(ui_test_table_count(), 1);
    std::map<std::string, std::string> windowNotes;
    for (const auto &[key, note] : notes(ui_test_table_text(), true))
        windowNotes[key] = note;
    EXPECT_EQ(windowNotes, ctlNotes);
}

// A value the device acknowledges but does not hold: exit 3, and the value is named.
TEST_F(Ctl, VerifyNamesAValueTheDeviceDoesNotHold)
{
    apptest::writeFile(path("set.dat"), goldenSet());
    sim->setTempLimit(0, 0, 11.0);
    sim->overrideReply("TMP 0 0 ", "OK", -1);   // answered, not applied
    Result r = run({"load", path("set.dat"), "--verify"});
    EXPECT_EQ(r.code, CTL_EXIT_VERIFY) << r.err;
    EXPECT_EQ(r.out, "GTEMP/TEC1MIN\t15\t11\n");
    EXPECT_NE(r.err.find(text(CTL_TEXT_DIFFERENCES)), std::string::npos) << r.err;
}

// The device's replies carry fewer decimals than the writes: equal as far as
// both say, different beyond that.
TEST(CtlVerify, ComparesWithinThePrecisionOfCommandAndReply)
{
    auto value = [](const char *key, double number, double unit) {
        MiscValue v;
        v.section = "GTEMP";
        v.key = key;
        v.kind = MISC_DOUBLE;
        v.number = number;
        v.unit = unit;
        return v;
    };
    std::vector<MiscValue> sent = {value("TEC1MIN", 15.1234, 1e-6), value("TEC1MAX", 50.0, 1e-6),
                                   value("TEC2MIN", -5.5, 1e-6), value("TEC3MIN", 10.0, 1e-6)};
    std::vector<MiscValue> read = {value("TEC1MIN", 15.123, 1e-3), value("TEC1MAX", 50.001, 1e-3),
                                   value("TEC2MIN", -5.5, 1e-3)};
    std::vector<MiscDifference> d = Misc_CompareSettings(sent, read);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].name, "GTEMP/TEC1MAX");
    EXPECT_EQ(d[0].expected, "50");
    EXPECT_EQ(d[0].actual, "50.001");
    EXPECT_EQ(d[1].name, "GTEMP/TEC3MIN");
    EXPECT_EQ(d[1].actual, "") << "not read back at all";
}

// A value the device refused (no acknowledgement, an error reply) fails the
// load: exit 1, the values named on standard error, the count what it took.
TEST_F(Ctl, LoadRefusedInPartExitsOneAndNamesTheValues)
{
    apptest::writeFile(path("set.dat"), goldenSet());
    sim->setTempLimit(1, 1, 36.0);
    sim->refuseCommand("TMP 1 1 60.500000", -1);
    sim->overrideReply("SCL ", "ERR: 4", -1);
    Result r = run({"load", path("set.dat"), "--verify"});
    EXPECT_EQ(r.code, CTL_EXIT_DEVICE) << r.err;
    EXPECT_EQ(framesWith("TMP 1 1 60.500000"), 3);
    EXPECT_EQ(sim->tempLimit(1, 1), 36.0);
    EXPECT_NE(r.err.find("zk40-ctl: " + text(170) + " GTEMP/TEC2MAX, LCD/SSCL\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(text(TEXT_VALUES_TAKEN) + " 44\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(text(CTL_TEXT_LOADED)), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");

    // Taken in full: the count is every value of the set.
    restartSim(zk40sim::Options());
    sim->setTimeScale(0);
    Result all = run({"--login", "2:2222", "load", path("set.dat")});
    EXPECT_EQ(all.code, CTL_EXIT_DONE) << all.err;
    EXPECT_NE(all.err.find(text(CTL_TEXT_LOADED) + " " + path("set.dat") + " (46)\n"), std::string::npos) << all.err;
}

// A grid item not acknowledged stops each attempt there: the refused value,
// the 22 after it that were never sent and the count taken are all said.
TEST_F(Ctl, LoadStoppedAtAGridItemNamesWhatItDidNotSend)
{
    apptest::writeFile(path("set.dat"), goldenSet());
    sim->refuseCommand("PID 0 1 ", -1);
    Result r = run({"load", path("set.dat")});
    EXPECT_EQ(r.code, CTL_EXIT_DEVICE) << r.err;
    EXPECT_EQ(framesWith("PID 0 2 "), 0);
    std::string unsent;
    for (int c = 1; c <= 3; c++)
        for (const char *item : {"W", "P", "I", "D", "AS", "YMIN", "YMAX", "DXDT"})
            if (c > 1 || (std::string(item) != "W" && std::string(item) != "P"))
                unsent += (unsent.empty() ? "" : ", ") + ("PID" + std::to_string(c) + "/" + item);
    EXPECT_NE(r.err.find("zk40-ctl: " + text(170) + " PID1/P\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zk40-ctl: " + text(351) + " (22): " + unsent + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(text(TEXT_VALUES_TAKEN) + " 23\n"), std::string::npos) << r.err;
}

// The adapter pulled out during any command: exit 1 and one line that names
// the port and says that it was lost, as the window's message does.
TEST_F(Ctl, LostPortIsNamedForEveryCommand)
{
    apptest::writeFile(path("set.dat"), goldenSet());
    struct { std::vector<std::string> words; int frames; } cases[] = {
        {{"info"}, 3},
        {{"send", "SNR"}, 0},
        {{"save", path("saved.dat")}, 10},
        {{"load", path("set.dat")}, 8},
    };
    for (auto &c : cases) {
        restartSim(zk40sim::Options());
        sim->setTimeScale(0);
        const std::string device = sim->slavePath();
        sim->dropPortAfter(c.frames);
        Result r = run(c.words);
        EXPECT_TRUE(sim->portDropped()) << c.words[0];
        EXPECT_EQ(r.code, CTL_EXIT_DEVICE) << c.words[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("zk40-ctl: " + text(32) + ": COM1 (" + device + "): " + text(33) + "\n"),
                  std::string::npos)
            << c.words[0] << "\n" << r.err;
        EXPECT_EQ(serial_lost(), 0) << "forgotten at the end of the run";
    }
    EXPECT_FALSE(fs::exists(path("saved.dat")));
}

TEST_F(Ctl, DeviceLostMidLoadSaysHowFarItGot)
{
    apptest::writeFile(path("set.dat"), goldenSet());
    // IDN, VER, LIB 0, POT 1, SNR, then DSW, LIB 1 and two potentiometer writes.
    sim->setFaultAfter(9, zk40sim::Fault::Silent);
    Result r = run({"load", path("set.dat")});
    EXPECT_EQ(r.code, CTL_EXIT_DEVICE);
    EXPECT_NE(r.err.find(text(CTL_TEXT_STOPPED_AT) + " POTI/IMAX"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(text(TEXT_VALUES_TAKEN) + " 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(text(17)), std::string::npos) << "the tool's error text: " << r.err;
}

TEST_F(Ctl, SaveNeverLeavesAPartialFile)
{
    apptest::writeFile(path("set.dat"), "old");
    sim->setFaultAfter(20, zk40sim::Fault::Silent);
    Result r = run({"save", path("set.dat")});
    EXPECT_EQ(r.code, CTL_EXIT_DEVICE);
    EXPECT_EQ(apptest::readFile(path("set.dat")), "old");
    EXPECT_EQ(folder(), std::vector<std::string>{"set.dat"});
}

// The failing cases end with their exit code and the tool's text, and no bad
// input sends a frame.
TEST_F(Ctl, FailuresAndTheirExitCodes)
{
    apptest::writeFile(path("set.dat"), goldenSet());
    apptest::writeFile(path("garbage.dat"), std::string("\x7f" "ELF\0\x01[x]\xff\xfe=", 12) + std::string(5000, '\x9c'));
    {   // 100 MB, sparse
        FILE *f = std::fopen(path("huge.dat").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("[GTEMP]\r\nTEC1MIN = 12\r\n", f);
        std::fclose(f);
        std::filesystem::resize_file(path("huge.dat"), 100u << 20);
    }
    fs::create_directories(path("folder"));
    struct { std::vector<std::string> words; int code; int text; } noFrame[] = {
        {{"--port", path("no-such-tty"), "info"}, CTL_EXIT_DEVICE, 71},
        {{"--port", path("set.dat"), "info"}, CTL_EXIT_USAGE, CTL_TEXT_NOT_A_PORT},
        {{"--port", path("folder"), "info"}, CTL_EXIT_USAGE, CTL_TEXT_NOT_A_PORT},
        {{"load", path("missing.dat")}, CTL_EXIT_FILE, CTL_TEXT_CANNOT_READ},
        {{"load", path("folder")}, CTL_EXIT_FILE, CTL_TEXT_CANNOT_READ},
        {{"load", path("garbage.dat")}, CTL_EXIT_FILE, CTL_TEXT_NOT_A_SET},
        {{"load", path("huge.dat")}, CTL_EXIT_FILE, CTL_TEXT_NOT_A_SET},
        {{"save", path("folder")}, CTL_EXIT_FILE, CTL_TEXT_CANNOT_WRITE},
        {{"log", path("no-folder/x.log")}, CTL_EXIT_FILE, CTL_TEXT_CANNOT_WRITE},
        {{"send", "\t\r\n"}, CTL_EXIT_USAGE, CTL_TEXT_MISSING},
        {{"--login", "2:22222222G", "info"}, CTL_EXIT_USAGE, CTL_TEXT_LOGIN_FORM},
    };
    for (auto &c : noFrame) {
        Result r = run(c.words);
        EXPECT_EQ(r.code, c.code) << c.words[1] << "\n" << r.err;
        EXPECT_NE(r.err.find(text(c.text)), std::string::npos) << c.words[1] << "\n" << r.err;
        EXPECT_TRUE(sim->frames().empty()) << c.words[1];
    }

    Result refused = run({"--login", "2:DEADBEEF", "info"});
    EXPECT_EQ(refused.code, CTL_EXIT_DEVICE);
    EXPECT_NE(refused.err.find(text(CTL_TEXT_LOGIN_REFUSED)), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");

    sim->setIdentity("XY99 power supply");
    Result wrong = run({"save", path("x.dat")});
    EXPECT_EQ(wrong.code, CTL_EXIT_DEVICE);
    EXPECT_NE(wrong.err.find(text(15)), std::string::npos) << wrong.err;
    EXPECT_FALSE(fs::exists(path("x.dat")));
}

TEST_F(Ctl, InfoAsTextAndAsJson)
{
    Result text = run({"info"});
    ASSERT_EQ(text.code, CTL_EXIT_DONE) << text.err;
    EXPECT_NE(text.out.find("serial = ZK40-000123\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("working_bias = 20\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("GTEMP/TEC2MIN = -5.5\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("PID3/W = 22.25\n"), std::string::npos) << text.out;

    Result json = run({"info", "--json"});
    ASSERT_EQ(json.code, CTL_EXIT_DONE) << json.err;
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    QJsonObject o = doc.object();
    EXPECT_EQ(o["identity"].toString().toStdString(), GOLDEN_IDENTITY);
    EXPECT_EQ(o["description"].toString().toStdString(), DESC);
    EXPECT_EQ(o["serial"].toString(), "ZK40-000123");
    const QJsonObject parameters = o["parameters"].toObject();
    EXPECT_EQ(parameters["GTEMP"].toObject()["TEC2MAX"].toDouble(), 60.5);
    EXPECT_EQ(parameters["LCD"].toObject()["SGN3"].toInt(), 31);
    EXPECT_EQ(parameters["PID2"].toObject().size(), 8);
}

// --stats: the link's figures on standard error at the end, in the user's
// language; info --json carries them for scripts.
TEST_F(Ctl, LinkHealthOnStandardErrorAndInTheJson)
{
    Result plain = run({"send", "VER"});
    ASSERT_EQ(plain.code, CTL_EXIT_DONE) << plain.err;
    EXPECT_EQ(plain.err.find(text(244)), std::string::npos) << "only when asked";

    sim->setFault(zk40sim::Fault::Nak, 1);
    Result r = run({"--stats", "send", "VER"});
    ASSERT_EQ(r.code, CTL_EXIT_DONE) << r.err;
    for (const std::string &line : {text(244) + ": 2\n", "  " + text(245) + ": 1\n", "  " + text(246) + ": 1\n",
                                    "  " + text(247) + ": 0\n", text(249) + ": 1\n", text(255) + ": " + text(258) + "\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "in\n" << r.err;

    sim->clearFrames();
    Result json = run({"info", "--json"});
    ASSERT_EQ(json.code, CTL_EXIT_DONE) << json.err;
    const QJsonObject link = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object()["link"].toObject();
    const long frames = long(sim->frames().size());
    ASSERT_GT(frames, 30);
    EXPECT_EQ(link["frames_sent"].toDouble(), double(frames));
    EXPECT_EQ(link["acknowledged"].toDouble(), double(frames));
    for (const char *zero : {"refused", "unanswered", "checksum_errors", "resends", "late_answers_dropped"})
        EXPECT_EQ(link[zero].toDouble(-1), 0.0) << zero;
    EXPECT_GE(link["answer_delay_p95_ms"].toDouble(-1), link["answer_delay_median_ms"].toDouble(-1));
    EXPECT_GE(link["answer_delay_median_ms"].toDouble(-1), 0.0);
    EXPECT_EQ(link["low_latency"].toString(), "not asked");
}

TEST_F(Ctl, SendPrintsTheReply)
{
    Result r = run({"send", "SNR"});
    EXPECT_EQ(r.code, CTL_EXIT_DONE) << r.err;
    EXPECT_EQ(r.out, "ZK40-000123\n");
    EXPECT_EQ(sim->commands(), std::vector<std::string>{"SNR"}) << "nothing but the user's text";

    sim->clearFrames();
    Result log = run({"log", path("dev.log")});
    EXPECT_EQ(log.code, CTL_EXIT_DONE) << log.err;
    EXPECT_EQ(apptest::readFile(path("dev.log")).rfind("Nummer dd.hh:mm:ss.ms   Stat. Error Tlas  Tlbo  Tbrf  Ilas\r\n", 0), 0u);
}

// --address -1 tries the addresses in turn, says so on standard error and
// then works at the one that answered.
TEST_F(Ctl, AddressSearchFindsTheDevice)
{
    zk40sim::Options options;
    options.address = 5;
    options.answerUnaddressed = false;
    restartSim(options);
    sim->setTimeScale(0);
    Result r = run({"--address", "-1", "send", "SNR"});
    ASSERT_EQ(r.code, CTL_EXIT_DONE) << r.err;
    EXPECT_EQ(r.out, sim->serialNumber() + "\n");
    EXPECT_NE(r.err.find(text(CTL_TEXT_SEARCHING) + " 0 / 255"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(text(CTL_TEXT_FOUND) + " 5: " + sim->identity()), std::string::npos) << r.err;
    const std::string snr = zk40sim::frame(5, "SNR");
    EXPECT_EQ(sim->frames().back(), snr.substr(0, snr.size() - 1)) << "sent to the address found";
}

// A slow device, whose answer comes after the short tries at its own
// address, is found and used at its own address. At address 0 the answer is
// read one or two addresses on, and the search walks back to 0 as long as
// the answer came within its late limit (0.5 s) of address 0's last try:
// 200 ms leaves a busy machine room to read it late, 300 ms did not always.
TEST_F(Ctl, AddressSearchFindsASlowDeviceAtItsOwnAddress)
{
    const struct {
        int address, ackDelayMs;
    } cases[] = {{0, 200}, {7, 0}, {7, 60}, {7, 160}, {7, 240}, {7, 300}, {200, 160}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "device at " << c.address << ", acknowledging after " << c.ackDelayMs << " ms");
        zk40sim::Options options;
        options.address = c.address;
        options.answerUnaddressed = c.address == 0;
        options.ackDelayMs = c.ackDelayMs;
        restartSim(options);
        sim->setTimeScale(0);
        Result r = run({"--address", "-1", "send", "VER"});
        ASSERT_EQ(r.code, CTL_EXIT_DONE) << r.err;
        EXPECT_NE(r.err.find(text(CTL_TEXT_FOUND) + " " + std::to_string(c.address) + ": " + sim->identity()), std::string::npos)
            << r.err;
        const std::string ver = zk40sim::frame(c.address, "VER");
        EXPECT_EQ(sim->frames().back(), ver.substr(0, ver.size() - 1)) << "sent to the address found";
        EXPECT_EQ(r.out, "ZK40 FW 2.07\n");
    }
}

// The program itself: no display and no platform plugin needed, messages in
// the language of LANG, numbers with a decimal point whatever the locale.
TEST_F(Ctl, ProgramWithoutADisplay)
{
    Result version = runProgram({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "zk40-ctl " ZK40_VERSION "\n");
    EXPECT_EQ(version.err, "");
    for (const char *option : {"--help", "-h"}) {
        Result help = runProgram({option});
        EXPECT_EQ(help.code, 0) << option;
        EXPECT_EQ(help.out, Ctl_HelpText()) << option;
        EXPECT_EQ(help.err, "") << option;
    }
    EXPECT_EQ(std::string(Ctl_HelpText()).rfind("Usage: zk40-ctl [--port P]", 0), 0u);

    const QString port = QString::fromStdString(sim->slavePath());
    Result english = runProgram({"--port", port, "info"}, {"LC_ALL=C", "LANG=en_US.UTF-8"});
    ASSERT_EQ(english.code, 0) << english.err;
    EXPECT_NE(english.out.find("GTEMP/TEC2MIN = -5.5\n"), std::string::npos) << english.out;

    Result german = runProgram({"--port", port, "save", QString::fromStdString(path("de.dat"))},
                               {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"});
    ASSERT_EQ(german.code, 0) << german.err;
    EXPECT_NE(german.err.find("Parametersatz gespeichert"), std::string::npos) << german.err;
    EXPECT_EQ(apptest::readFile(path("de.dat")), goldenSet());
    Result germanInfo = runProgram({"--port", port, "info"}, {"LC_ALL=de_DE.UTF-8"});
    EXPECT_NE(germanInfo.out.find("GTEMP/TEC2MIN = -5.5\n"), std::string::npos) << germanInfo.out;

    Result usage = runProgram({"--address", "300", "info"}, {"LANG=de_DE.UTF-8"});
    EXPECT_EQ(usage.code, CTL_EXIT_USAGE);
    EXPECT_NE(usage.err.find("--address=300"), std::string::npos) << usage.err;

    // Neither Qt Widgets nor Qt Gui nor any X library is loaded.
    QProcess ldd;
    ldd.start("ldd", {QString::fromStdString(programPath())});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const std::string libraries = ldd.readAllStandardOutput().toStdString();
    EXPECT_NE(libraries.find("libQt6SerialPort"), std::string::npos) << libraries;
    for (const char *forbidden : {"libQt6Widgets", "libQt6Gui", "libX11", "libxcb", "libGL"})
        EXPECT_EQ(libraries.find(forbidden), std::string::npos) << forbidden << "\n" << libraries;
}

// Two runs on one port at once: the second finds it busy and sends nothing.
TEST_F(Ctl, SecondRunOnABusyPort)
{
    apptest::writeFile(path("set.dat"), goldenSet());
    sim->setPacing(true);
    const QString port = QString::fromStdString(sim->slavePath());
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    first.setProcessEnvironment(env);
    first.start(QString::fromStdString(programPath()),
                {"--port", port, "load", QString::fromStdString(path("set.dat")), "--verify"});
    // Each answer a little late, far within the read time-out: the first run
    // then holds the port for many seconds, longer than the second takes to
    // start on a busy machine.
    sim->setLatencyMs(40);
    ASSERT_TRUE(first.waitForStarted());
    // The first holds the port once it has sent its first frame. (Its start
    // and the settle delay take long on a busy machine: a generous bound.)
    (void)QTest::qWaitFor([&] { return !sim->frames().empty(); }, 120000);
    ASSERT_FALSE(sim->frames().empty());
    ASSERT_EQ(first.state(), QProcess::Running);
    Result second = runProgram({"--port", port, "info"});
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(second.code, CTL_EXIT_DEVICE);
    EXPECT_NE(second.err.find(text(73)), std::string::npos) << "in use by another program: " << second.err;
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    // Every frame the device saw was valid and the first run's: one identity
    // query at the start and one for the read-back.
    const std::vector<std::string> commands = sim->commands();
    EXPECT_EQ(sim->frames().size(), commands.size());
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "IDN"), 2);
}
