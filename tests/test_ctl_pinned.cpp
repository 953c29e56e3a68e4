// zk40-ctl's pinned values: the exit code of every kind of failure as the
// program itself returns it (language files missing included), and the
// tolerance of --verify for whole numbers, decimals and the description.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "files/misc_device.h"
#include "tests/support/files_misc.h"
#include "tests/support/program.h"

using namespace filestest;

namespace {

using CtlRun = zk40test::ProgramRun;

std::string ctlProgram()
{
    return zk40test::builtProgram("zk40-ctl");
}

// Messages in English, numbers with a decimal point.
CtlRun runCtl(const std::string &program, const QStringList &arguments, const QStringList &extraEnv = {})
{
    return zk40test::runProgram(program, arguments, QStringList{"LC_ALL=C", "LANG=en_US.UTF-8"} + extraEnv);
}

class CtlExit : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        setGoldenDevice(*sim);
        serial_close();   // the program opens the port itself
        connected = portopen = 0;
        sim->clearFrames();
    }
};

// The codes are those that --help and the manual page promise, as numbers.
TEST_F(CtlExit, EveryFailureEndsWithItsDocumentedCode)
{
    std::string set = GOLDEN_FILE;
    const std::string tab = "lab\\tunit";
    set.replace(set.find(tab), tab.size(), "lab unit");
    apptest::writeFile(path("set.dat"), set);
    const QString port = QString::fromStdString(sim->slavePath());
    auto file = [&](const char *name) { return QString::fromStdString(path(name)); };
    sim->setTempLimit(0, 0, 11.0);
    sim->overrideReply("TMP 0 0 ", "OK", -1);   // answered, not applied: the device keeps 11 where the file says 15
    const struct Case {
        const char *what;
        QStringList arguments;
        int code;
        const char *says;   // a part of standard error
    } cases[] = {
        {"help", {"--help"}, 0, ""},
        {"an unknown option", {"--frobnicate", "info"}, 2, "--frobnicate"},
        {"an address out of range", {"--address", "300", "info"}, 2, "--address=300"},
        {"a port that does not exist", {"--port", file("no-such-tty"), "info"}, 1, ""},
        {"a file that cannot be read", {"--port", port, "load", file("missing.dat")}, 4, ""},
        {"a file that cannot be written", {"--port", port, "save", file("no-folder/x.dat")}, 4, ""},
        {"a verify that finds a difference", {"--port", port, "load", file("set.dat"), "--verify"}, 3,
         "GTEMP/TEC1MIN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CtlRun r = runCtl(ctlProgram(), c.arguments);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE((r.err + r.out).find(c.says), std::string::npos) << r.err;
    }
    sim->clearOverrides();
}

// A program whose language files are nowhere to be found says so and ends
// with the file code, before it touches any port.
TEST_F(CtlExit, MissingLanguageFilesEndWithTheFileCode)
{
    const std::string bin = env.root + "/bin";
    fs::create_directories(bin);
    const std::string copy = bin + "/zk40-ctl";
    fs::copy_file(ctlProgram(), copy);
    fs::permissions(copy, fs::perms::owner_all);
    const QString port = QString::fromStdString(sim->slavePath());
    const std::string empty = env.root + "/no-resources";
    fs::create_directories(empty);
    const CtlRun r = runCtl(copy, {"--port", port, "info"}, {QString::fromStdString("ZK40_RESOURCE_DIR=" + empty)});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(r.err, "zk40-ctl: no language file (Deutsch.lwl, English.lwl) found\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(sim->frames().empty());
    // The same copy with the files beside it works.
    for (const char *name : {"Deutsch.lwl", "English.lwl"})
        fs::copy_file(env.resourceDir + "/" + name, bin + "/" + name);
    const CtlRun works = runCtl(copy, {"--port", port, "info"}, {QString::fromStdString("ZK40_RESOURCE_DIR=" + empty)});
    EXPECT_EQ(works.code, 0) << works.err;
}

MiscValue value(int kind, double number, double unit, const std::string &text = "")
{
    MiscValue v;
    v.section = "S";
    v.key = "K";
    v.kind = kind;
    v.number = number;
    v.unit = unit;
    v.text = text;
    return v;
}

// Whole numbers must match exactly; decimals within half the coarser of the
// two precisions (plus a part in 1e9 of the value); a description as far as
// the device keeps it (51 characters).
TEST(CtlVerifyTolerance, EachKindOfValue)
{
    const std::string longText(60, 'd');
    const struct Case {
        const char *what;
        MiscValue sent, read;
        bool same;
    } cases[] = {
        {"whole, equal", value(MISC_INT, 5, 1), value(MISC_INT, 5, 1), true},
        {"whole, one apart", value(MISC_INT, 5, 1), value(MISC_INT, 6, 1), false},
        {"whole, a fraction apart", value(MISC_INT, 5, 1), value(MISC_INT, 5.001, 1), false},
        {"decimal, within half a unit of the reply", value(MISC_DOUBLE, 20.0, 1e-6), value(MISC_DOUBLE, 20.0004, 1e-3), true},
        {"decimal, beyond half a unit of the reply", value(MISC_DOUBLE, 20.0, 1e-6), value(MISC_DOUBLE, 20.0006, 1e-3), false},
        {"decimal, within half a unit of the write", value(MISC_DOUBLE, 20.0, 1.0), value(MISC_DOUBLE, 20.4, 1e-3), true},
        {"decimal, beyond half a unit of the write", value(MISC_DOUBLE, 20.0, 1.0), value(MISC_DOUBLE, 20.6, 1e-3), false},
        {"decimal, a part in 1e9 of a large value", value(MISC_DOUBLE, 1e6, 1e-9), value(MISC_DOUBLE, 1e6 + 9e-4, 1e-9), true},
        {"decimal, two parts in 1e9 of a large value", value(MISC_DOUBLE, 1e6, 1e-9), value(MISC_DOUBLE, 1e6 + 2e-3, 1e-9), false},
        {"negative decimals", value(MISC_DOUBLE, -5.5, 1e-6), value(MISC_DOUBLE, -5.5004, 1e-3), true},
        {"text, equal", value(MISC_TEXT, 0, 0, "Lab 4"), value(MISC_TEXT, 0, 0, "Lab 4"), true},
        {"text, different", value(MISC_TEXT, 0, 0, "Lab 4"), value(MISC_TEXT, 0, 0, "Lab 5"), false},
        {"text, cut to 51 characters", value(MISC_TEXT, 0, 0, longText), value(MISC_TEXT, 0, 0, longText.substr(0, 51)), true},
        {"text, cut to 50 characters", value(MISC_TEXT, 0, 0, longText), value(MISC_TEXT, 0, 0, longText.substr(0, 50)), false},
        {"text, 51 characters kept whole", value(MISC_TEXT, 0, 0, longText.substr(0, 51)), value(MISC_TEXT, 0, 0, longText.substr(0, 51)), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<MiscDifference> d = Misc_CompareSettings({c.sent}, {c.read});
        EXPECT_EQ(d.empty(), c.same);
        if (!d.empty()) {
            EXPECT_EQ(d[0].name, "S/K");
        }
    }
}

} // namespace
