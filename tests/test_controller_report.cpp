// The service report against the simulator: the PDF's text (pdftotext) names
// the device, the operator and every changed key with both values; the
// parameter sets as found and as left lie beside it and load; a silent device
// gives the as-found part only, and a folder that cannot be written a message.
// Nothing is written to the device.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/test_controller_device.h"

using namespace devtest;

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The PDF's text, its layout kept (a table row stays on one line).
std::string pdfText(const std::string &pdf)
{
    const std::string out = pdf + ".txt";
    const std::string command = "pdftotext -layout '" + pdf + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command << " (poppler-utils, scripts/setup.sh)";
    return readAll(out);
}

// The line of text that holds needle, or "".
std::string lineWith(const std::string &text, const std::string &needle)
{
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.find(needle) != std::string::npos)
            return l;
    return "";
}

class Report : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        for (const char *name : {"USER", "LOGNAME"}) {
            const char *v = getenv(name);
            saved.emplace_back(name, v ? v : "");
        }
        setenv("USER", "tech-anna", 1);
        setenv("LOGNAME", "not-the-user", 1);   // USER names the system user first
    }
    void TearDown() override
    {
        for (const auto &[name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
        DeviceTest::TearDown();
    }
    // The report into path through the real button; popups answered with OK.
    void makeReport(const std::string &path)
    {
        ui_test_reset();
        ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, path.c_str());
        ui_test_queue_popup_reply(1);
        click(MainPanel, MAINPANEL_REPORT);
        ui_test_forget_replies();
    }
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(Report, NamesTheDeviceTheOperatorAndEveryChangeWithBothValues)
{
    sim->setTempLimit(0, 0, 15.0);
    sim->setDescription("before");
    connectAt(2);
    sim->overrideReply("STA", "25", 1);   // LBO, ONOFF, ENAB at one poll
    sim->overrideReply("ERR", "04", 1);   // POW
    CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0);
    typeInto(MAINPANEL_TEC1MIN, "20");
    typeInto(MAINPANEL_DESC, "after", false);
    click(MainPanel, MAINPANEL_SETDESC);
    sim->setLogCount(2);
    sim->clearFrames();

    const std::string pdf = env.root + "/Bericht Prüfstand.pdf";
    makeReport(pdf);
    for (const std::string &c : sim->commands())
        EXPECT_TRUE(Trans_IsQuery(c.c_str())) << "the report only reads: " << c;
    ASSERT_TRUE(fs::exists(pdf)) << ui_test_popup_message(0);
    EXPECT_EQ(ui_test_popup_count(), 0) << ui_test_popup_message(0);
    EXPECT_EQ(readAll(pdf).rfind("%PDF", 0), 0u);

    const std::string text = pdfText(pdf);
    EXPECT_NE(lineWith(text, translated(402)).find("ZK40 Laser Diode Driver"), std::string::npos) << text;
    EXPECT_NE(lineWith(text, translated(404)).find(sim->serialNumber()), std::string::npos);
    EXPECT_NE(lineWith(text, translated(408)).find("tech-anna"), std::string::npos);
    EXPECT_NE(lineWith(text, translated(409) + ":").find("2"), std::string::npos) << text;
    EXPECT_NE(lineWith(text, translated(407)).find(std::string("ZK40 Service ") + ZK40_VERSION), std::string::npos);
    // Key, meaning, unit, as found, as left: in this order on the key's row.
    const std::string limit = lineWith(text, "GTEMP/TEC1MIN");
    ASSERT_FALSE(limit.empty()) << text;
    const size_t key = limit.find("GTEMP/TEC1MIN"), unit = limit.find("°C", key), found = limit.find(" 15", key),
                 left = limit.find(" 20", key);
    EXPECT_TRUE(key < unit && unit < found && found < left && left != std::string::npos) << limit;
    const std::string desc = lineWith(text, "COMMON/DESC");
    EXPECT_LT(desc.find("before"), desc.find("after")) << desc;
    EXPECT_TRUE(lineWith(text, "GTEMP/TEC2MIN").empty()) << "unchanged values are not listed";
    EXPECT_NE(lineWith(text, translated(425) + ":").find("LBO, ONOFF, ENAB"), std::string::npos) << text;
    EXPECT_NE(lineWith(text, translated(426) + ":").find("POW"), std::string::npos) << text;
    EXPECT_EQ(lineWith(text, "1 00.").rfind("1 00.", 0), 0u) << "the event log's entries, one a line";
    EXPECT_EQ(lineWith(text, "2 00.").rfind("2 00.", 0), 0u);

    // Beside it, both sets in the tool's own format.
    const std::string foundSet = readAll(env.root + "/Bericht Prüfstand_found.dat");
    const std::string leftSet = readAll(env.root + "/Bericht Prüfstand_left.dat");
    EXPECT_NE(foundSet.find("TEC1MIN = 15\r\n"), std::string::npos) << foundSet;
    EXPECT_NE(leftSet.find("TEC1MIN = 20\r\n"), std::string::npos) << leftSet;
    EXPECT_NE(foundSet.find("DESC = \"before\""), std::string::npos);
    EXPECT_NE(leftSet.find("DESC = \"after\""), std::string::npos);
    EXPECT_EQ(foundSet.rfind("[BIAS]\r\n", 0), 0u);
}

// Every number a person reads in the report is in the interface language's
// form; the link's figures are the session's, taken before the report's own
// reads; the sets beside it keep the file format's decimal point.
TEST_F(Report, NumbersAndTheLinkFiguresInTheInterfaceLanguage)
{
    sim->setTempLimit(0, 0, 15.25);
    connectAt(2);
    typeInto(MAINPANEL_TEC1MIN, "20");
    // Outcomes of each kind, in counts that differ: two NAKs, a reply with a
    // wrong checksum, a frame with no answer.
    sim->setFault(zk40sim::Fault::Nak, 2);
    CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0);
    sim->setFault(zk40sim::Fault::BadChecksum, 1);
    CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0);
    sim->setFault(zk40sim::Fault::Silent, 1);
    CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0);
    sim->clearFaults();
    CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0);

    struct Case {
        int language;
        const char *point;
    };
    for (const Case &c : {Case{0, ","}, Case{1, "."}}) {   // Deutsch, English
        SCOPED_TRACE(c.language);
        SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, c.language);
        ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
        SerialStats s;
        serial_stats(&s);
        ASSERT_GT(s.polls, 0);
        ASSERT_TRUE(s.refused > 0 && s.checksumErrors > 0 && s.unanswered > 0 && s.resends > 0);
        const std::string pdf = env.root + "/numbers" + std::to_string(c.language) + ".pdf";
        makeReport(pdf);
        ASSERT_EQ(ui_test_popup_count(), 0) << ui_test_popup_message(0);
        const std::string text = pdfText(pdf);

        const std::string limit = lineWith(text, "GTEMP/TEC1MIN");
        EXPECT_NE(limit.find(std::string(" 15") + c.point + "25 "), std::string::npos) << limit;
        EXPECT_NE(limit.find(" 20"), std::string::npos) << limit;
        EXPECT_NE(readAll(env.root + "/numbers" + std::to_string(c.language) + "_found.dat").find("TEC1MIN = 15.25\r\n"),
                  std::string::npos);

        EXPECT_NE(lineWith(text, translated(259)), "") << "the link's heading";
        for (auto [label, value] : {std::pair{244, s.sent}, std::pair{245, s.acknowledged},
                                    std::pair{246, s.refused}, std::pair{247, s.unanswered},
                                    std::pair{248, s.checksumErrors}, std::pair{249, s.resends},
                                    std::pair{250, s.lateDropped}}) {
            const std::string l = lineWith(text, translated(label) + ":");
            EXPECT_NE(l.find(translated(label) + ": " + std::to_string(value)), std::string::npos)
                << translated(label) << " in: " << l;
            EXPECT_EQ(l.substr(l.find_last_not_of(' ') + 1 - std::to_string(value).size()), std::to_string(value)) << l;
        }
        // The delays and the poll with the language's decimal separator.
        const std::string sep = c.point[0] == '.' ? "\\." : ",";
        for (int label : {251, 252}) {
            const std::string l = lineWith(text, translated(label) + ":");
            EXPECT_TRUE(std::regex_search(l, std::regex(": [0-9]+" + sep + "[0-9] ms"))) << l;
        }
        char median[32];
        NumberText(s.delayMedian * 1000.0, 1, median, sizeof median);
        EXPECT_NE(lineWith(text, translated(251) + ":").find(std::string(median) + " ms"), std::string::npos) << median;
        const std::string poll = lineWith(text, translated(253) + ":");
        EXPECT_TRUE(std::regex_search(poll, std::regex(": [0-9]+" + sep + "[0-9]{3} s, " + translated(254) + " [0-9]+" +
                                                       sep + "[0-9]{3} s \\([0-9]+" + sep + "[0-9]{2} ")))
            << poll;
        char took[32];
        NumberText(s.pollSeconds, 3, took, sizeof took);
        EXPECT_NE(poll.find(std::string(": ") + took + " s"), std::string::npos) << took;
    }
}

TEST_F(Report, NothingChangedAndTheLanguage)
{
    for (int language : {0, 1}) {   // Deutsch, English
        SCOPED_TRACE(language);
        SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, language);
        ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
        if (!connected)
            connectPanel();
        spwd = 1;
        Set_Controls();
        const std::string pdf = env.root + "/same" + std::to_string(language) + ".pdf";
        makeReport(pdf);
        const std::string text = pdfText(pdf);
        EXPECT_NE(text.find(translated(416)), std::string::npos) << text;
        EXPECT_NE(text.find(translated(400)), std::string::npos);
        EXPECT_EQ(readAll(env.root + "/same" + std::to_string(language) + "_found.dat"),
                  readAll(env.root + "/same" + std::to_string(language) + "_left.dat"))
            << "without a write, as found is as left";
    }
    EXPECT_EQ(translated(416), "No value was changed.");
}

TEST_F(Report, ASilentDeviceGivesTheAsFoundPartOnly)
{
    connectAt(2);
    typeInto(MAINPANEL_TEC1MIN, "20");
    sim->setFault(zk40sim::Fault::Silent);
    const std::string pdf = env.root + "/silent.pdf";
    makeReport(pdf);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(std::string(ui_test_popup_message(0)), translated(422));
    EXPECT_TRUE(fs::exists(env.root + "/silent_found.dat"));
    EXPECT_FALSE(fs::exists(env.root + "/silent_left.dat"));
    EXPECT_NE(pdfText(pdf).find(translated(422).substr(0, 20)), std::string::npos);
    sim->clearFaults();
}

TEST_F(Report, AFolderThatCannotBeWrittenIsSaid)
{
    connectAt(1);
    const std::string pdf = env.root + "/no-such-folder/r.pdf";
    makeReport(pdf);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(std::string(ui_test_popup_message(0)), translated(424) + " " + pdf);
    EXPECT_FALSE(fs::exists(env.root + "/no-such-folder"));
}

// A disk that fills under the PDF, and a set that cannot go beside it: the
// message names the file that was not written, and no file is left half
// written or reported as done.
TEST_F(Report, AFullDiskOrASetInTheWayIsSaid)
{
    connectAt(1);
    const std::string dir = env.root + "/Prüfberichte";
    fs::create_directories(dir);
    {
        SCOPED_TRACE("the disk fills");
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails, as on a full disk
        struct rlimit small = saved;
        small.rlim_cur = 512;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        makeReport(dir + "/voll.pdf");
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
        ASSERT_EQ(ui_test_popup_count(), 1);
        EXPECT_EQ(std::string(ui_test_popup_message(0)), translated(424) + " " + dir + "/voll.pdf");
        EXPECT_TRUE(fs::is_empty(dir)) << "nothing left behind, not even a temporary file";
        EXPECT_EQ(std::string(Status_Field(3)).find(translated(423)), std::string::npos) << "not said to be written";
    }
    {
        SCOPED_TRACE("a folder where the set as found goes");
        fs::create_directories(dir + "/r_found.dat");
        makeReport(dir + "/r.pdf");
        ASSERT_EQ(ui_test_popup_count(), 1);
        EXPECT_EQ(std::string(ui_test_popup_message(0)), translated(424) + " " + dir + "/r_found.dat");
        EXPECT_FALSE(fs::exists(dir + "/r_left.dat"));
    }
}

TEST_F(Report, NeedsLevelOne)
{
    connectAt(0);
    EXPECT_EQ(attr(MAINPANEL_REPORT, ATTR_DIMMED), 1);
    spwd = 1;
    Set_Controls();
    EXPECT_EQ(attr(MAINPANEL_REPORT, ATTR_DIMMED), 0);
}

} // namespace
