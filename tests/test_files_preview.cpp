// What a load will change, shown before it writes, and the comparison with a
// file: the device read as a save reads it, the table of the values that
// differ, and nothing written unless the user loads.
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

#include "controller/controller.h"
#include "tests/test_files_misc.h"

using namespace filestest;

namespace {

std::vector<std::vector<std::string>> tableRows()
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(ui_test_table_text());
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        size_t start = 0, tab;
        while ((tab = line.find('\t', start)) != std::string::npos) {
            cells.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        cells.push_back(line.substr(start));
        rows.push_back(cells);
    }
    return rows;
}

std::vector<std::string> column(const std::vector<std::vector<std::string>> &rows, size_t c)
{
    std::vector<std::string> out;
    for (size_t r = 1; r < rows.size(); r++)
        out.push_back(rows[r].size() > c ? rows[r][c] : "(none)");
    return out;
}

class Preview : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        prepare();
        ASSERT_EQ(Misc_SaveSettingsTo(path("set.dat").c_str(), nullptr), MISC_DONE);
        changeThree();
    }
    // The golden device as the test's file holds it; the shown maximum and the
    // working bias as a connect leaves them.
    void prepare()
    {
        setGoldenDevice(*sim);
        sim->setDescription("Bench 7");
        SetCtrlVal(MainPanel, MAINPANEL_IMAX, 40.0);
        ibias = 20.0;
        ismax = 40.0;
        sim->clearFrames();
    }
    void changeThree()
    {
        sim->setTempLimit(0, 0, 12.5);
        sim->setSgn(3, 99);
        sim->setPidItem(1, 2, 1.25);
        sim->clearFrames();
        ibias = 20.0;   // the working bias, as a poll leaves it (the save read the stored one)
    }
    // A number as the tables show it in the interface language of the tests
    // (German: a decimal comma, whatever the system's locale).
    static std::string decimal(const char *pointForm)
    {
        std::string s = pointForm;
        if (s.find('.') != std::string::npos)
            s[s.find('.')] = ',';
        return s;
    }
    // The load button's path with the table answered by reply; the frames of
    // the reads are forgotten when the table shows.
    int loadAnswering(const std::string &file, int reply)
    {
        ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, file.c_str());
        ui_test_queue_table_reply(reply, [this] { sim->clearFrames(); });
        return Misc_LoadSettings();
    }
};

TEST_F(Preview, ListsExactlyTheValuesThatDifferAndCancelWritesNothing)
{
    EXPECT_EQ(loadAnswering(path("set.dat"), 2), 1);
    ASSERT_EQ(ui_test_table_count(), 1);
    EXPECT_EQ(ui_test_table_title(), text(181));
    EXPECT_EQ(ui_test_table_message(), text(182) + "\n" + path("set.dat"));
    const auto rows = tableRows();
    ASSERT_EQ(rows.size(), 4u) << ui_test_table_text();
    EXPECT_EQ(rows[0], (std::vector<std::string>{text(184), text(185), text(186), text(187), text(188)}));
    EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"GTEMP/TEC1MIN", "LCD/SGN3", "PID2/I"}));
    // With the digits their fields show, in the interface language's style
    // (German here, whatever the system's locale).
    EXPECT_EQ(column(rows, 2), (std::vector<std::string>{"12,5", "99", "1,250"}));
    EXPECT_EQ(column(rows, 3), (std::vector<std::string>{"15,0", "31", "0,750"}));
    EXPECT_EQ(column(rows, 4), (std::vector<std::string>{"", "", ""}));
    // Meaning and unit in the window's words.
    char limit[64] = "", item[200] = "";
    GetCtrlVal(MainPanel, MAINPANEL_LIMITMIN, limit, sizeof limit);
    GetCtrlAttribute(MainPanel, MAINPANEL_ROWNAME_2, ATTR_TOOLTIP_TEXT, item, sizeof item);
    EXPECT_EQ(column(rows, 1)[0], std::string("TEC1 ") + limit);
    EXPECT_EQ(column(rows, 1)[1], text(201) + " 3");
    EXPECT_EQ(column(rows, 1)[2].rfind(std::string("TEC2 ") + item, 0), 0u) << column(rows, 1)[2];

    EXPECT_TRUE(sim->commands().empty()) << "Cancel: nothing written";
    EXPECT_EQ(sim->tempLimit(0, 0), 12.5);
    EXPECT_EQ(Misc_LastOutcome.result, MISC_CANCELLED);
    EXPECT_EQ(ui_test_popup_count(), 0);
    EXPECT_EQ(timerEnabled(), 0) << "the poll as it was before";

    // An English interface: decimal points.
    LoadPlatformTranslation("en");
    ui_test_reset();
    EXPECT_EQ(loadAnswering(path("set.dat"), 2), 1);
    const auto english = tableRows();
    LoadPlatformTranslation("de");
    EXPECT_EQ(column(english, 2), (std::vector<std::string>{"12.5", "99", "1.250"}));
    EXPECT_EQ(column(english, 3), (std::vector<std::string>{"15.0", "31", "0.750"}));
}

// Load writes what the load writes without the table, in the same order: the
// reads before it do not change the order of the potentiometer writes (the
// stored bias read is not the working bias the load compares with).
TEST_F(Preview, LoadWritesWhatTheLoadWroteBefore)
{
    std::string file = apptest::readFile(path("set.dat"));
    file.replace(file.find("PERM = 25"), 9, "PERM = 22");   // between the working and the stored bias
    apptest::writeFile(path("set.dat"), file);

    Misc_LoadSettingsFrom(path("set.dat").c_str(), nullptr, nullptr);
    const std::vector<std::string> direct = sim->commands();
    ASSERT_GT(direct.size(), 40u);

    restartSim(zk40sim::Options());
    sim->setTimeScale(0);
    connectDevice();
    prepare();
    changeThree();
    EXPECT_EQ(loadAnswering(path("set.dat"), 1), 1);
    EXPECT_EQ(ui_test_table_count(), 1);
    EXPECT_EQ(sim->commands(), direct);
    EXPECT_EQ(sim->tempLimit(0, 0), 15.0);
    EXPECT_EQ(sim->sgn(3), 31);
    for (const std::string &c : direct)
        EXPECT_EQ(c.find(','), std::string::npos) << c;
}

// A file the device already holds: a question; written only when asked to.
TEST_F(Preview, NothingDiffersAsksBeforeWritingAllTheSame)
{
    ASSERT_EQ(Misc_SaveSettingsTo(path("same.dat").c_str(), nullptr), MISC_DONE);
    for (int reply : {2, 1}) {
        SCOPED_TRACE(reply);
        ui_test_reset();
        ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("same.dat").c_str());
        ui_test_queue_popup_reply(reply);
        sim->clearFrames();
        EXPECT_EQ(Misc_LoadSettings(), 1);
        EXPECT_EQ(ui_test_table_count(), 0);
        ASSERT_GE(ui_test_popup_count(), 1);
        EXPECT_EQ(popupTitle(0), text(181));
        EXPECT_EQ(popupMessage(0), text(183) + "\n" + path("same.dat"));
        EXPECT_EQ(sent("DSW").size(), reply == 1 ? 1u : 0u);
        EXPECT_EQ(sent("PID 1 2 ").size(), reply == 1 ? 1u : 0u);
    }
}

// In English the same digits with a decimal point.
TEST_F(Preview, EnglishShowsTheDigitsWithADecimalPoint)
{
    SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, 1);
    CallCtrlCallback(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0);
    EXPECT_EQ(loadAnswering(path("set.dat"), 2), 1);
    const auto rows = tableRows();
    EXPECT_EQ(column(rows, 2), (std::vector<std::string>{"12.5", "99", "1.250"}));
    EXPECT_EQ(column(rows, 3), (std::vector<std::string>{"15.0", "31", "0.750"}));
}

// Values the tool sends outside a field's range, and values that are refused
// before they reach the device, are marked.
TEST_F(Preview, MarksValuesOutsideTheRangeAndValuesThatWillBeRefused)
{
    apptest::writeFile(path("odd.dat"), "[BIAS]\r\nPERM = 45\r\n\r\n[POTI]\r\nIMAX = 55\r\n\r\n"
                                        "[GTEMP]\r\nTEC1MAX = 50\r\nTEC1MIN = -60\r\nTEC1SNS = 3\r\n\r\n");
    EXPECT_EQ(loadAnswering(path("odd.dat"), 2), 1);
    const auto rows = tableRows();
    EXPECT_EQ(column(rows, 0),
              (std::vector<std::string>{"BIAS/PERM", "GTEMP/TEC1MIN", "GTEMP/TEC1SNS", "POTI/IMAX"}));
    EXPECT_EQ(column(rows, 4),
              (std::vector<std::string>{text(191), text(190) + " -50 \u2026 150", "", text(191)}));
    EXPECT_EQ(column(rows, 3), (std::vector<std::string>{"45,0", "-60,0", "PT1000", "55,0"}));
    EXPECT_EQ(column(rows, 2)[2], "NTC 100k") << "sensor types by their names";
    EXPECT_TRUE(sim->commands().empty());
}

// At a limit a value is taken; just beyond it, refused or held to the range.
TEST_F(Preview, MarksBeginJustBeyondTheLimits)
{
    const std::string refused = text(191), outside = text(190) + " -50 \u2026 150";
    const struct Case {
        const char *file;
        std::string note;
    } cases[] = {
        {"[BIAS]\r\nPERM = 40\r\n", ""},   // the maximum shown
        {"[BIAS]\r\nPERM = 40.1\r\n", refused},
        {"[BIAS]\r\nPERM = 0\r\n", ""},
        {"[BIAS]\r\nPERM = -0.1\r\n", refused},
        {"[POTI]\r\nIMAX = 50\r\n", ""},   // the source's maximum
        {"[POTI]\r\nIMAX = 50.1\r\n", refused},
        {"[GTEMP]\r\nTEC1MIN = -50\r\n", ""},
        {"[GTEMP]\r\nTEC1MIN = -50.1\r\n", outside},
        {"[GTEMP]\r\nTEC2MAX = 150\r\n", ""},
        {"[GTEMP]\r\nTEC2MAX = 150.1\r\n", outside},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ui_test_reset();
        apptest::writeFile(path("one.dat"), c.file);
        EXPECT_EQ(loadAnswering(path("one.dat"), 2), 1);
        const auto rows = tableRows();
        ASSERT_EQ(rows.size(), 2u) << ui_test_table_text();
        EXPECT_EQ(column(rows, 4), std::vector<std::string>{c.note});
    }
    EXPECT_TRUE(sim->commands().empty());
}

// Values that differ show digits that differ, in both tables.
TEST_F(Preview, ValuesThatDifferShowDigitsThatDiffer)
{
    sim->setPidItem(1, 2, 1.25);
    sim->setTempLimit(1, 1, 60.5);
    apptest::writeFile(path("near.dat"), "[GTEMP]\r\nTEC2MAX = 60.52\r\n\r\n[PID2]\r\nI = 1.2500123\r\n");
    EXPECT_EQ(loadAnswering(path("near.dat"), 2), 1);
    auto rows = tableRows();
    EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"GTEMP/TEC2MAX", "PID2/I"}));
    EXPECT_EQ(column(rows, 2), (std::vector<std::string>{decimal("60.5"), decimal("1.25")}));
    EXPECT_EQ(column(rows, 3), (std::vector<std::string>{decimal("60.52"), decimal("1.2500123")}));

    ui_test_reset();
    sim->clearFrames();
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("near.dat").c_str());
    ui_test_queue_table_reply(2);
    ASSERT_EQ(Misc_CompareFile(), 1);
    rows = tableRows();
    EXPECT_EQ(column(rows, 2), (std::vector<std::string>{decimal("60.5"), decimal("1.25")}));
    EXPECT_EQ(column(rows, 3), (std::vector<std::string>{decimal("60.52"), decimal("1.2500123")}));
}

// A file that is no parameter set, or holds nothing a load writes, and a
// device that stops answering while its values are read: a message, and
// nothing written.
TEST_F(Preview, BadFileOrSilentDeviceWritesNothing)
{
    apptest::writeFile(path("text.dat"), "hello\r\n");
    apptest::writeFile(path("id.dat"), "[COMMON]\r\nID = \"ZK40\"\r\nVERS = \"1\"\r\n\r\n");
    for (const char *name : {"text.dat", "id.dat"}) {
        SCOPED_TRACE(name);
        ui_test_reset();
        sim->clearFrames();
        ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path(name).c_str());
        ui_test_queue_popup_reply(1);
        EXPECT_EQ(Misc_LoadSettings(), 1);
        EXPECT_EQ(sim->commands(), std::vector<std::string>{"SNR"}) << "the dialog's serial number only";
        ASSERT_EQ(ui_test_popup_count(), 1);
        EXPECT_EQ(popupTitle(0), text(7));
        EXPECT_EQ(popupMessage(0), text(197) + "\n" + path(name));
    }

    ui_test_reset();
    sim->clearFrames();
    sim->setFaultAfter(1 + 10, zk40sim::Fault::Silent);   // the serial number and ten reads
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("set.dat").c_str());
    ui_test_queue_popup_reply(1);
    EXPECT_EQ(Misc_LoadSettings(), 1);
    EXPECT_EQ(ui_test_table_count(), 0);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupMessage(0), text(198));
    for (const std::string &f : sim->frames())
        EXPECT_TRUE(f.rfind("DSW", 0) != 0 && f.find("TMP 0 0 ") == std::string::npos) << f;
    EXPECT_EQ(sererr, 0) << "told once, not again by the next poll";
    sim->clearFaults();
}

// The device stores 8-bit text. A description in a UTF-8 editor's file is
// read as UTF-8: shown as written, and sent as the device's 8-bit characters
// where they all fit; one that does not fit is marked and not sent. The
// tool's own 8-bit files read as before, and a UTF-8 byte-order mark is no
// part of the file's first line.
TEST_F(Preview, DescriptionsAreShownAsWrittenAndSentAsTheDeviceStoresThem)
{
    struct {
        const char *name;
        std::string file;        // the bytes of the file's description line
        const char *shown;       // the table's file column (UTF-8)
        const char *sent;        // the DSW frame's text; null: not sent
        const char *unstorable;
    } cases[] = {
        {"utf8", "DESC = \"Pr\xC3\xBC" "fstand Linie 3 \xC2\xB7 Vorlage\"", "Prüfstand Linie 3 · Vorlage",
         "Pr\xFC" "fstand Linie 3 \xB7 Vorlage", nullptr},
        {"dash", "DESC = \"Pr\xC3\xBC" "fstand Linie 3 \xE2\x80\x93 Vorlage\"", "Prüfstand Linie 3 – Vorlage", nullptr,
         "–"},
        {"two", "DESC = \"\xE2\x80\x93 \xE2\x82\xAC \xE2\x80\x93\"", "– € –", nullptr, "–€"},
        {"latin1", "DESC = \"Pr\xFC" "fstand \xC3\"", "Prüfstand Ã", "Pr\xFC" "fstand \xC3", nullptr},
        {"bom", "\xEF\xBB\xBF[COMMON]\r\nDESC = \"Stra\xC3\x9F" "e\"", "Straße", "Stra\xDF" "e", nullptr},
    };
    // 52 characters once converted (104 bytes of UTF-8): the device keeps 51.
    std::string umlauts;
    for (int i = 0; i < 52; i++)
        umlauts += "\xC3\xA4";
    const std::string tooLong = "DESC = \"" + umlauts + "\"";
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ui_test_reset();
        const std::string file = path(std::string(c.name) + ".dat");
        const bool header = c.file.find("[COMMON]") != std::string::npos;
        apptest::writeFile(file, (header ? "" : "[COMMON]\r\n") + c.file + "\r\n\r\n[GTEMP]\r\nTEC1MIN = 4\r\n\r\n");
        ui_test_queue_popup_reply(1);
        EXPECT_EQ(loadAnswering(file, 1), 1);
        const auto rows = tableRows();
        ASSERT_EQ(column(rows, 0), (std::vector<std::string>{"COMMON/DESC", "GTEMP/TEC1MIN"}));
        EXPECT_EQ(column(rows, 3)[0], c.shown);
        EXPECT_EQ(column(rows, 4)[0], c.unstorable ? text(354) + " " + c.unstorable : "");
        EXPECT_EQ(sent("DSW"), c.sent ? std::vector<std::string>{std::string("DSW") + c.sent}
                                      : std::vector<std::string>{});
        EXPECT_EQ(sim->description(), c.sent ? c.sent : "Bench 7");
        EXPECT_EQ(sim->tempLimit(0, 0), 4.0) << "the rest is written";
        if (c.unstorable) {
            ASSERT_EQ(ui_test_popup_count(), 1);
            EXPECT_EQ(popupMessage(0), text(350) + "\n\n" + text(170) + " COMMON/DESC\n" + text(122) + " 1");
        } else {
            EXPECT_EQ(ui_test_popup_count(), 0) << popupMessage(0);
        }
        sim->setDescription("Bench 7");
        sim->setTempLimit(0, 0, 12.5);
        sim->clearFrames();
    }
    // Longer than the device keeps once converted: marked with what it keeps.
    ui_test_reset();
    apptest::writeFile(path("long.dat"), "[COMMON]\r\n" + tooLong + "\r\n\r\n");
    EXPECT_EQ(loadAnswering(path("long.dat"), 2), 1);
    const auto rows = tableRows();
    ASSERT_EQ(column(rows, 0), std::vector<std::string>{"COMMON/DESC"});
    EXPECT_EQ(column(rows, 3)[0], umlauts);
    EXPECT_EQ(column(rows, 4)[0], text(357) + " 51");
}

// A file saved as UTF-16 or UTF-32, with or without its byte-order mark:
// said so, and nothing written.
TEST_F(Preview, SixteenBitFilesAreNamedAndNotWritten)
{
    const std::string utf16le = std::string("\xFF\xFE[\0C\0O\0M\0", 10);
    const std::string utf16be = std::string("\0[\0G\0T\0", 8);
    const std::string utf32le = std::string("[\0\0\0G\0\0\0", 8);
    for (const std::string &content : {utf16le, utf16be, utf32le}) {
        ui_test_reset();
        sim->clearFrames();
        apptest::writeFile(path("wide.dat"), content + std::string("]\0\r\0\n\0", 6));
        ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("wide.dat").c_str());
        ui_test_queue_popup_reply(1);
        EXPECT_EQ(Misc_LoadSettings(), 1);
        EXPECT_EQ(sim->commands(), std::vector<std::string>{"SNR"}) << "nothing read or written";
        ASSERT_EQ(ui_test_popup_count(), 1);
        EXPECT_EQ(popupMessage(0), text(356) + "\n" + path("wide.dat"));
        EXPECT_EQ(ui_test_popup_is_error(0), 1);
    }
}

// Compare on the main panel: the same table, no write, in the user's locale.
TEST_F(Preview, CompareShowsTheTableAndWritesNothing)
{
    connected = 1;
    Set_Controls();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    QWidget *button = ui_test_widget(MainPanel, MAINPANEL_COMPARE);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("set.dat").c_str());
    ui_test_queue_table_reply(1, [this] { sim->clearFrames(); });   // there is no Load: it closes
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(ui_test_last_file_title(), text(192));
    ASSERT_EQ(ui_test_table_count(), 1);
    EXPECT_EQ(ui_test_table_title(), text(192));
    EXPECT_EQ(ui_test_table_message(), text(193) + "\n" + path("set.dat"));
    const auto rows = tableRows();
    EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"GTEMP/TEC1MIN", "LCD/SGN3", "PID2/I"}));
    EXPECT_EQ(column(rows, 2)[0], "12,5");
    EXPECT_TRUE(sim->commands().empty());
    EXPECT_EQ(sim->tempLimit(0, 0), 12.5);

    // The device holding the file's values: said so.
    sim->setTempLimit(0, 0, 15.0);
    sim->setSgn(3, 31);
    sim->setPidItem(1, 2, 0.75);
    ui_test_reset();
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, path("set.dat").c_str());
    ui_test_queue_popup_reply(1);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(ui_test_table_count(), 0);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(popupMessage(0), text(194) + "\n" + path("set.dat"));
    EXPECT_EQ(ui_test_popup_is_error(0), 0) << "no failure: no error icon";
    connected = 0;
}

} // namespace
