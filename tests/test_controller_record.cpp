// Recording live data to CSV and the chart window's export, on the real panels
// against the simulator: the rows equal what the panel shows, with a decimal
// point whatever the locale; no row for a silent device; a target that cannot
// be written stops the recording with one message; the disconnect closes the file.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "files/misc_record.h"
#include "tests/support/panel.h"
#include "ui/testing.h"

namespace fs = std::filesystem;
using zk40test::PanelTest;

namespace {

std::vector<std::vector<std::string>> readCsv(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos)
            break;
        std::vector<std::string> fields;
        std::stringstream line(text.substr(at, end - at));
        std::string f;
        while (std::getline(line, f, ','))
            fields.push_back(f);
        if (!text.empty() && text[end - 1] == ',')
            fields.push_back("");
        rows.push_back(fields);
        at = end + 2;
    }
    return rows;
}

// A number in the file: decimal point, whatever the locale of the test run.
double number(const std::string &field)
{
    double v = NAN;
    std::from_chars(field.data(), field.data() + field.size(), v);
    return v;
}

std::string translated(int n)
{
    return Translate_Text(n);
}

class Record : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        path = env.root + "/run.csv";
    }
    void pollOnce() { CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0); }
    void click(int panel, int control)
    {
        QWidget *button = ui_test_widget(panel, control);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Connected, the poll timer off, recording into path.
    void startRecording()
    {
        connectPanel();
        SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
        ui_test_reset();
        ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, path.c_str());
        click(MainPanel, MAINPANEL_RECORD);
        ASSERT_TRUE(Misc_Recording());
    }
    std::string label(int control)
    {
        char buf[260] = "";
        GetCtrlAttribute(MainPanel, control, ATTR_LABEL_TEXT, buf, sizeof buf);
        return buf;
    }
    std::string path;
};

TEST_F(Record, ThreePollsGiveAHeaderAndThreeRowsThatEqualThePanel)
{
    sim->setTimeScale(0);
    startRecording();
    // Proposed: the serial number and the date and time of the recording.
    EXPECT_TRUE(std::regex_match(std::string(ui_test_last_file_default()),
                                 std::regex("[A-Za-z0-9._-]+_[0-9]{8}-[0-9]{6}\\.csv")))
        << ui_test_last_file_default();
    EXPECT_STREQ(ui_test_last_file_filter(), "*.csv");
    EXPECT_EQ(label(MAINPANEL_RECORD), translated(81));

    std::vector<std::vector<double>> shown;
    const char *status[] = {"25", "1F", "0"};
    for (int k = 0; k < 3; k++) {
        sim->overrideReply("STA", status[k], 1);
        sim->overrideReply("ERR", "07", 1);
        sim->overrideReply("VAL 0", std::to_string(20 + k) + ".25", 1);
        sim->overrideReply("VAL 3", "10.0", 1);
        sim->overrideReply("VAL 5", "-3.5", 1);
        sim->overrideReply("LOG", "3", 1);
        sim->overrideReply("PID 1 14", "-40.5", 1);
        pollOnce();
        shown.push_back({double(intVal(MAINPANEL_STATUS)), double(intVal(MAINPANEL_ERROR)),
                         doubleVal(MAINPANEL_VAL0), doubleVal(MAINPANEL_VAL3), doubleVal(MAINPANEL_VAL5),
                         doubleVal(PIDS[0][0]), doubleVal(PIDS[0][13]), doubleVal(PIDS[0][14]),
                         doubleVal(PIDS[1][14]), doubleVal(PIDS[2][13])});
    }
    click(MainPanel, MAINPANEL_RECORD);   // Stop
    EXPECT_FALSE(Misc_Recording());
    EXPECT_EQ(label(MAINPANEL_RECORD), translated(80));

    const auto rows = readCsv(path);
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(rows[0].size(), 17u);
    EXPECT_EQ(rows[0][0], "time");
    EXPECT_EQ(rows[0][4], "i_laser_mA");
    EXPECT_EQ(rows[0][16], "tec3_y_pct");
    double lastElapsed = -1;
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const auto &r = rows[size_t(k) + 1];
        ASSERT_EQ(r.size(), 17u);
        EXPECT_TRUE(std::regex_match(r[0], std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}([+-]\\d\\d:\\d\\d)?")))
            << r[0];
        EXPECT_GT(number(r[1]), lastElapsed);
        lastElapsed = number(r[1]);
        EXPECT_EQ(std::stoi(r[2], nullptr, 16), int(shown[size_t(k)][0]));
        EXPECT_EQ(r[3], "0x07");
        EXPECT_DOUBLE_EQ(number(r[4]), shown[size_t(k)][2]);
        EXPECT_EQ(r[5], "9.53");   // 10.0 x 0.953, as shown
        EXPECT_NEAR(number(r[5]), shown[size_t(k)][3], 1e-9);
        EXPECT_DOUBLE_EQ(number(r[6]), shown[size_t(k)][4]);
        EXPECT_EQ(r[7], "3");
        EXPECT_DOUBLE_EQ(number(r[8]), shown[size_t(k)][5]);    // TEC1 set point
        EXPECT_NEAR(number(r[9]), shown[size_t(k)][6], 1e-6);   // TEC1 T
        EXPECT_NEAR(number(r[10]), shown[size_t(k)][7], 1e-6);  // TEC1 Y
        EXPECT_EQ(r[13], "-40.5");                              // TEC2 Y
        EXPECT_NEAR(number(r[15]), shown[size_t(k)][9], 1e-6);  // TEC3 T
        for (const std::string &f : r)
            EXPECT_EQ(f.find(';'), std::string::npos);
    }
    EXPECT_EQ(rows[1][2], "0x25");
}

TEST_F(Record, SilentDeviceGivesNoRowAndAFailedQueryAnEmptyField)
{
    startRecording();
    pollOnce();
    sim->refuseCommand("VAL 3", 3);
    pollOnce();
    sim->fallSilentAfter(1, 0);
    pollOnce();   // ends at ERR: no row
    EXPECT_EQ(attr(MAINPANEL_NOANSWER, ATTR_VISIBLE), 1);
    EXPECT_EQ(Misc_RecordRows(), 2);
    EXPECT_TRUE(Misc_Recording());
    const auto rows = readCsv(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2][5], "");   // not read in that poll: nothing, not the last value
    EXPECT_NE(rows[2][4], "");
    EXPECT_EQ(ui_test_popup_count(), 0);
}

TEST_F(Record, RemovedFileOrFolderStopsTheRecordingWithOneMessageAndKeepsTheRows)
{
    const std::string dir = env.root + "/vanishing";
    fs::create_directories(dir);
    path = dir + "/run.csv";
    startRecording();
    pollOnce();
    pollOnce();
    fs::rename(path, env.root + "/kept.csv");   // the rows written so far survive a move
    fs::remove_all(dir);
    ui_test_queue_popup_reply(1);
    pollOnce();
    EXPECT_FALSE(Misc_Recording());
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(std::string(ui_test_popup_message(0)), translated(84));
    EXPECT_EQ(label(MAINPANEL_RECORD), translated(80));
    pollOnce();
    EXPECT_EQ(ui_test_popup_count(), 1);   // told once
    EXPECT_EQ(readCsv(env.root + "/kept.csv").size(), 3u);

    // A target that cannot be created (here: a folder of that name).
    ui_test_reset();
    fs::create_directories(env.root + "/taken.csv");
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, (env.root + "/taken.csv").c_str());
    ui_test_queue_popup_reply(1);
    click(MainPanel, MAINPANEL_RECORD);
    EXPECT_FALSE(Misc_Recording());
    ASSERT_GE(ui_test_popup_count(), 1);
    EXPECT_EQ(std::string(ui_test_popup_message(ui_test_popup_count() - 1)), translated(86));
}

TEST_F(Record, DisconnectClosesTheFile)
{
    startRecording();
    pollOnce();
    disconnectPanel();
    EXPECT_FALSE(Misc_Recording());
    EXPECT_EQ(attr(MAINPANEL_RECORD, ATTR_DIMMED), 1);
    EXPECT_EQ(label(MAINPANEL_RECORD), translated(80));
    const auto rows = readCsv(path);
    EXPECT_EQ(rows.size(), 2u);
}

TEST(RecordName, SerialNumberIsMadeSafe)
{
    const struct { const char *serial; const char *name; } cases[] = {
        {"ZK40-000123", "ZK40-000123_20240301-142501.csv"},
        {"", "ZK40_20240301-142501.csv"},
        {"../etc/x", "_._etc_x_20240301-142501.csv"},
        {"a/b\\c d", "a_b_c_d_20240301-142501.csv"},
    };
    for (const auto &c : cases) {
        char out[260];
        Misc_RecordName(out, sizeof out, c.serial, 2024, 3, 1, 14, 25, 1, "csv");
        EXPECT_STREQ(out, c.name) << c.serial;
    }
}

// ---- the chart window's export ---------------------------------------------------------------

TEST_F(Record, ChartExportsReadBackAsImageAndRows)
{
    connectPanel();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    for (int k = 0; k < 4; k++)
        pollOnce();
    click(MainPanel, MAINPANEL_SHOWGRAPH);
    ui_test_reset();

    const std::string png = env.root + "/chart.png", csv = env.root + "/chart.csv";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, png.c_str());
    click(GraphPanel, GRAPHPANEL_SAVEPNG);
    EXPECT_TRUE(std::regex_match(std::string(ui_test_last_file_default()), std::regex(".+_[0-9]{8}-[0-9]{6}\\.png")));
    QImage image(QString::fromStdString(png));
    QWidget *chart = ui_test_widget(GraphPanel, GRAPHPANEL_CHART);
    EXPECT_EQ(image.size(), chart->size() * chart->devicePixelRatioF());

    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, csv.c_str());
    click(GraphPanel, GRAPHPANEL_SAVECSV);
    int points = 0;
    GetStripChartPointCount(GraphPanel, GRAPHPANEL_CHART, &points);
    ASSERT_GE(points, 5);   // the connect's poll and four more
    const auto rows = readCsv(csv);
    ASSERT_EQ(rows.size(), size_t(points) + 1);
    ASSERT_EQ(rows[0].size(), 8u);
    EXPECT_EQ(rows[0][2], "tec1_t_degC");
    double v[6];
    GetStripChartPoint(GraphPanel, GRAPHPANEL_CHART, points - 1, nullptr, nullptr, v, 6);
    EXPECT_NEAR(number(rows.back()[3]), v[1], 1e-6);

    // An existing file is replaced only after the question.
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, csv.c_str());
    ui_test_queue_popup_reply(2);   // no
    ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
    click(GraphPanel, GRAPHPANEL_SAVECSV);
    EXPECT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(std::string(ui_test_popup_message(0)), translated(3));
    EXPECT_EQ(ui_test_file_dialog_count(), 4);   // PNG, CSV, CSV again: asked, then cancelled

    // The vector export as PDF, offered on every system; SVG where it exists.
    const std::string pdf = env.root + "/chart.pdf";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, pdf.c_str());
    click(GraphPanel, GRAPHPANEL_SAVEPDF);
    EXPECT_TRUE(std::regex_match(std::string(ui_test_last_file_default()), std::regex(".+_[0-9]{8}-[0-9]{6}\\.pdf")));
    QFile pdfFile(QString::fromStdString(pdf));
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdfFile.readAll().startsWith("%PDF-"));
    int visible = 0;
    GetCtrlAttribute(GraphPanel, GRAPHPANEL_SAVEPDF, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 1);
    GetCtrlAttribute(GraphPanel, GRAPHPANEL_SAVESVG, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, ImageFormatAvailable(VAL_SVG_FORMAT));

    // The fixed scale.
    click(GraphPanel, GRAPHPANEL_FIXED);
    double lo = 0, hi = 0;
    ui_test_chart_range(GraphPanel, GRAPHPANEL_CHART, &lo, &hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 100.0);
}

} // namespace
