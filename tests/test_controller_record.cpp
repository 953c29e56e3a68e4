// Recording live data to CSV and the chart window's export, on the real panels
// against the simulator: the rows equal what the panel shows, with a decimal
// point whatever the locale; no row for a silent device; a target that cannot
// be written stops the recording with one message; the disconnect closes the file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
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
#include "device/trans.h"
#include "controller/controller.h"
#include "files/misc_record.h"
#include "tests/support/csv.h"
#include "tests/support/panel.h"
#include "ui/testing.h"

namespace fs = std::filesystem;
using zk40test::PanelTest;

namespace {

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
    EXPECT_EQ(textVal(MAINPANEL_RECSTATE), translated(82) + " run.csv, 3 " + translated(83));
    click(MainPanel, MAINPANEL_RECORD);   // Stop
    EXPECT_FALSE(Misc_Recording());
    EXPECT_EQ(label(MAINPANEL_RECORD), translated(80));
    // Where the rows went and how many, the whole path in the tooltip; the
    // line has room for all of it.
    EXPECT_EQ(textVal(MAINPANEL_RECSTATE), translated(161) + " run.csv: 3 " + translated(83));
    EXPECT_EQ(ui_test_tooltip(MainPanel, MAINPANEL_RECSTATE).toStdString(), path);
    auto *line = qobject_cast<QLabel *>(ui_test_widget(MainPanel, MAINPANEL_RECSTATE));
    ASSERT_NE(line, nullptr);
    line->setText(QString::fromStdString(translated(82) + " ZK40-0815-A_20261216-120000.csv, 123456 " +
                                         translated(83) + " " + translated(160)));
    EXPECT_LE(line->heightForWidth(line->width()), line->height()) << "the line is not cut off";

    const auto rows = zk40test::readCsvRows(path);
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
    const auto rows = zk40test::readCsvRows(path);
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
    EXPECT_EQ(zk40test::readCsvRows(env.root + "/kept.csv").size(), 3u);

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
    const auto rows = zk40test::readCsvRows(path);
    EXPECT_EQ(rows.size(), 2u);
}

// Every column of a row against the panel after that poll: the words, the
// live values, the log count the device holds, and per channel W, T and Y as
// the fields show them; a field that shows "?" is an empty column.
void expectRowIsThePanel(const std::vector<std::string> &row, int logCount)
{
    ASSERT_EQ(row.size(), 17u);
    EXPECT_TRUE(std::regex_match(row[0], std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}([+-]\\d\\d:\\d\\d)?")))
        << row[0];
    EXPECT_GE(number(row[1]), 0.0);
    auto word = [](int control) {
        int v = -1;
        GetCtrlVal(MainPanel, control, &v);
        return v;
    };
    EXPECT_EQ(std::stoi(row[2], nullptr, 16), word(MAINPANEL_STATUS));
    EXPECT_EQ(std::stoi(row[3], nullptr, 16), word(MAINPANEL_ERROR));
    EXPECT_EQ(row[7], std::to_string(logCount));
    const int numeric[] = {MAINPANEL_VAL0, MAINPANEL_VAL3, MAINPANEL_VAL5};
    std::vector<int> fields(numeric, numeric + 3);
    for (int c = 0; c < 3; c++)
        for (int item : {0, 13, 14})
            fields.push_back(PIDS[c][item]);
    const size_t columns[] = {4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (size_t k = 0; k < fields.size(); k++) {
        SCOPED_TRACE("column " + std::to_string(columns[k]));
        int unknown = -1;
        GetCtrlAttribute(MainPanel, fields[k], ATTR_VALUE_UNKNOWN, &unknown);
        if (unknown) {
            EXPECT_EQ(row[columns[k]], "");
            continue;
        }
        double shown = NAN;
        GetCtrlVal(MainPanel, fields[k], &shown);
        ASSERT_NE(row[columns[k]], "");
        EXPECT_NEAR(number(row[columns[k]]), shown, 1e-9 * std::max(1.0, std::fabs(shown)));
    }
}

// W of TEC2 and TEC3 edited during a recording: the rows after the edit carry
// what the device took; a write the device refused, whose read-back it
// refuses too, leaves W unknown and its column empty, never the last number.
TEST_F(Record, EditedSetPointsAreRecordedAsTheDeviceTookThem)
{
    sim->setTimeScale(0);
    startRecording();
    ASSERT_NE(Trans_SetPWD(2, 0x2222), 0);
    spwd = 2;
    Set_Controls();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    auto typeInto = [](int control, const char *text) {
        QWidget *box = ui_test_widget(MainPanel, control);
        QLineEdit *edit = box->findChild<QLineEdit *>();
        QTest::mouseClick(edit, Qt::LeftButton);
        box->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    auto typeW = [&](int channel, const char *text) { typeInto(PIDS[channel][0], text); };
    struct Step {
        std::function<void()> act;
        const char *w2, *w3;   // the W columns of the row after the step
    } steps[] = {
        {[] {}, "35", "40"},
        {[&] { typeW(1, "36.5"); typeW(2, "41.25"); }, "36.5", "41.25"},
        {[] {}, "36.5", "41.25"},
        {[&] {
             sim->refuseCommand("PID 2 0", -1);   // the write and the next poll's read
             typeW(2, "42");
         },
         "36.5", ""},
        {[&] {
             sim->clearOverrides();
             typeW(2, "39");
         },
         "36.5", "39"},
        // A limit below W: W is read back, and that read is refused.
        {[&] {
             sim->refuseCommand("PID 2 0", -1);
             typeInto(MAINPANEL_TEC3MAX, "38");
         },
         "36.5", ""},
        {[&] {
             sim->clearOverrides();
             typeW(2, "37.5");
         },
         "36.5", "37.5"},
    };
    int n = 0;
    for (Step &s : steps) {
        SCOPED_TRACE("row " + std::to_string(++n));
        s.act();
        pollOnce();
        const auto rows = zk40test::readCsvRows(path);
        ASSERT_EQ(rows.size(), size_t(n) + 1);
        EXPECT_EQ(rows.back()[11], s.w2);
        EXPECT_EQ(rows.back()[14], s.w3);
        expectRowIsThePanel(rows.back(), sim->logCount());
    }
    EXPECT_DOUBLE_EQ(sim->pidItem(1, 0), 36.5);
    EXPECT_DOUBLE_EQ(sim->pidItem(2, 0), 37.5);
    EXPECT_DOUBLE_EQ(sim->tempLimit(2, 1), 38.0);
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
    EXPECT_EQ(std::string(Status_Field(3)), translated(48) + " " + png) << "the status line says where";
    EXPECT_TRUE(std::regex_match(std::string(ui_test_last_file_default()), std::regex(".+_[0-9]{8}-[0-9]{6}\\.png")));
    QImage image(QString::fromStdString(png));
    QWidget *chart = ui_test_widget(GraphPanel, GRAPHPANEL_CHART);
    EXPECT_EQ(image.width(), chart->width() * chart->devicePixelRatioF());
    EXPECT_GT(image.height(), chart->height() * chart->devicePixelRatioF()) << "and the stamp's strip";

    // A long path keeps the words before it and its file name in sight.
    std::string deep = env.root;
    while (deep.size() < 200)   // within the 260 characters of a path
        deep += "/folder-of-a-long-path";
    QDir().mkpath(QString::fromStdString(deep));
    const std::string svg = deep + "/chart.svg";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, svg.c_str());
    click(GraphPanel, GRAPHPANEL_SAVESVG);
    EXPECT_EQ(std::string(Status_Field(3)), translated(48) + " " + svg);
    const QString shown = ui_test_status_field_shown(MainPanel, 3);
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(translated(48) + " …"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/chart.svg")) << shown.toStdString();
    EXPECT_LT(shown.size(), int(svg.size()));
    char whole[1024] = "";
    GetStatusLineField(MainPanel, 3, whole, sizeof whole);
    EXPECT_EQ(std::string(whole), translated(48) + " " + svg) << "the tooltip's text";

    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, csv.c_str());
    click(GraphPanel, GRAPHPANEL_SAVECSV);
    EXPECT_EQ(std::string(Status_Field(3)), translated(48) + " " + csv);
    int points = 0;
    GetStripChartPointCount(GraphPanel, GRAPHPANEL_CHART, &points);
    ASSERT_GE(points, 5);   // the connect's poll and four more
    const auto rows = zk40test::readCsvRows(csv);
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
    EXPECT_EQ(ui_test_file_dialog_count(), 5);   // PNG, SVG, CSV, CSV again: asked, then cancelled
    EXPECT_EQ(std::string(Status_Field(3)), "") << "an export not made leaves no outcome";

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

// PNG and SVG carry the unit's serial number and the date in the top right
// corner; the chart itself is drawn as it is on screen.
TEST_F(Record, ChartImagesCarryTheUnitAndTheDate)
{
    connectPanel();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    for (int k = 0; k < 3; k++)
        pollOnce();
    click(MainPanel, MAINPANEL_SHOWGRAPH);
    ui_test_reset();
    int month = 0, day = 0, year = 0;
    GetSystemDate(&month, &day, &year);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%s  %04d-%02d-%02d", sim->serialNumber().c_str(), year, month, day);

    const std::string svg = env.root + "/chart.svg";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, svg.c_str());
    click(GraphPanel, GRAPHPANEL_SAVESVG);
    std::ifstream in(svg, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(std::string(">") + stamp + "<"), std::string::npos) << stamp;

    const std::string png = env.root + "/chart.png", plain = env.root + "/plain.png";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, png.c_str());
    click(GraphPanel, GRAPHPANEL_SAVEPNG);
    ASSERT_EQ(SaveStripChartImage(GraphPanel, GRAPHPANEL_CHART, plain.c_str(), VAL_PNG_FORMAT), 0);
    // The stamp has a strip of its own above the chart: below it the image is
    // the chart pixel for pixel, so the stamp covers neither plot nor frame.
    const QImage stamped(QString::fromStdString(png)), chart(QString::fromStdString(plain));
    ASSERT_EQ(stamped.width(), chart.width());
    const int strip = stamped.height() - chart.height();
    const double dpr = ui_test_widget(GraphPanel, GRAPHPANEL_CHART)->devicePixelRatioF();
    ASSERT_GT(strip, int(8 * dpr)) << "room for a line of text";
    ASSERT_LT(strip, int(30 * dpr)) << "one line";
    EXPECT_TRUE(stamped.copy(0, strip, chart.width(), chart.height()) == chart) << "the chart untouched";
    QRect inked;
    for (int y = 0; y < strip; y++)
        for (int x = 0; x < chart.width(); x++)
            if (stamped.pixel(x, y) != qRgb(255, 255, 255))
                inked |= QRect(x, y, 1, 1);
    ASSERT_FALSE(inked.isEmpty()) << "no stamp in the image";
    EXPECT_GE(inked.left(), chart.width() / 2) << "right half";
    EXPECT_GT(inked.right(), chart.width() - int(12 * dpr)) << "up to the right edge";

    // The PDF's page holds the strip too.
    const std::string pdf = env.root + "/chart.pdf";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, pdf.c_str());
    click(GraphPanel, GRAPHPANEL_SAVEPDF);
    std::ifstream pin(pdf, std::ios::binary);
    std::stringstream pdfText;
    pdfText << pin.rdbuf();
    const QSize shown = ui_test_widget(GraphPanel, GRAPHPANEL_CHART)->size();
    const std::regex box("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]");
    std::smatch m;
    const std::string pdfBody = pdfText.str();
    ASSERT_TRUE(std::regex_search(pdfBody, m, box)) << "a page size";
    EXPECT_GT(std::stod(m[2]), shown.height() * 72.0 / 96.0 + 4) << "taller than the chart: the strip";
}

} // namespace
