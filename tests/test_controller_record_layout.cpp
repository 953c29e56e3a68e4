// The recording's layout, column by column: every name of the header in its
// place, every field of a row against what the panel shows (each channel with
// values of its own, so that no two columns can stand in for each other), the
// elapsed seconds against the rows' time stamps, and a disk that fills up
// mid-recording.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <QTest>
#include <QWidget>

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "files/misc_record.h"
#include "tests/support/csv.h"
#include "tests/support/panel.h"
#include "ui/testing.h"

namespace fs = std::filesystem;
using zk40test::PanelTest;

namespace {

double number(const std::string &field)
{
    double v = NAN;
    std::from_chars(field.data(), field.data() + field.size(), v);
    return v;
}

// Milliseconds since 1970 of "2024-03-01T14:25:01.123+01:00".
double stampMs(const std::string &s)
{
    struct tm t = {};
    int ms = 0, oh = 0, om = 0;
    char sign = '+';
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                    &t.tm_min, &t.tm_sec, &ms, &sign, &oh, &om) < 7)
        return NAN;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    const double offset = (sign == '-' ? -1 : 1) * (oh * 3600.0 + om * 60.0);
    return (double(timegm(&t)) - offset) * 1000.0 + ms;
}

double nowMs()
{
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

class RecordLayout : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        path = env.root + "/layout.csv";
    }
    void pollOnce() { CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0); }
    void startRecording()
    {
        connectPanel();
        SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
        ui_test_reset();
        ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, path.c_str());
        QWidget *button = ui_test_widget(MainPanel, MAINPANEL_RECORD);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(Misc_Recording());
    }
    std::string path;
};

TEST_F(RecordLayout, EveryColumnByNameAndPlace)
{
    sim->setTimeScale(0);
    // Set points of their own for each channel, read at the connect.
    sim->setPidItem(0, 0, 21.5);
    sim->setPidItem(1, 0, 27.25);
    sim->setPidItem(2, 0, 33.125);
    startRecording();
    sim->overrideReply("STA", "2B", 1);
    sim->overrideReply("ERR", "05", 1);
    sim->overrideReply("VAL 0", "45.5", 1);
    sim->overrideReply("VAL 3", "20.0", 1);
    sim->overrideReply("VAL 5", "-7.25", 1);
    sim->overrideReply("LOG", "9", 1);
    const char *actual[3] = {"21.75", "27.5", "33.375"};
    const char *output[3] = {"-11.5", "22.5", "-33.5"};
    for (int c = 0; c < 3; c++) {
        sim->overrideReply("PID " + std::to_string(c) + " 13", actual[c], 1);
        sim->overrideReply("PID " + std::to_string(c) + " 14", output[c], 1);
    }
    pollOnce();
    Misc_RecordClose();

    const auto rows = zk40test::readCsvRows(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"time", "elapsed_s", "status_hex", "error_hex", "i_laser_mA",
                                                 "u_laser_V", "i_monitor_uA", "log_entries", "tec1_w_degC",
                                                 "tec1_t_degC", "tec1_y_pct", "tec2_w_degC", "tec2_t_degC",
                                                 "tec2_y_pct", "tec3_w_degC", "tec3_t_degC", "tec3_y_pct"}));
    const auto &r = rows[1];
    ASSERT_EQ(r.size(), 17u);
    EXPECT_EQ(r[2], "0x2B");
    EXPECT_EQ(intVal(MAINPANEL_STATUS), 0x2B);
    EXPECT_EQ(r[3], "0x05");
    EXPECT_EQ(intVal(MAINPANEL_ERROR), 0x05);
    EXPECT_EQ(number(r[4]), doubleVal(MAINPANEL_VAL0));
    EXPECT_EQ(r[4], "45.5");
    EXPECT_NEAR(number(r[5]), doubleVal(MAINPANEL_VAL3), 1e-9);
    EXPECT_EQ(r[5], "19.06");   // 20.0 x 0.953, as shown
    EXPECT_EQ(number(r[6]), doubleVal(MAINPANEL_VAL5));
    EXPECT_EQ(r[6], "-7.25");
    EXPECT_EQ(r[7], "9");
    const char *set[3] = {"21.5", "27.25", "33.125"};
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(number(r[size_t(8 + 3 * c)]), doubleVal(PIDS[c][0]));
        EXPECT_EQ(r[size_t(8 + 3 * c)], set[c]);
        EXPECT_NEAR(number(r[size_t(9 + 3 * c)]), doubleVal(PIDS[c][13]), 1e-9);
        EXPECT_EQ(r[size_t(9 + 3 * c)], actual[c]);
        EXPECT_NEAR(number(r[size_t(10 + 3 * c)]), doubleVal(PIDS[c][14]), 1e-9);
        EXPECT_EQ(r[size_t(10 + 3 * c)], output[c]);
    }
}

// An empty event log is a count of its own: 0, never an empty field, which
// stands for a count the device did not give.
TEST_F(RecordLayout, AnEmptyEventLogIsRecordedAsZero)
{
    sim->setTimeScale(0);
    startRecording();
    sim->overrideReply("LOG", "0", 1);
    pollOnce();
    Misc_RecordClose();
    const auto rows = zk40test::readCsvRows(path);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1].size(), 17u);
    EXPECT_EQ(rows[1][7], "0");
}

// The elapsed seconds count from the start of the recording, and each row's
// time stamp is that start plus its elapsed seconds.
TEST_F(RecordLayout, ElapsedSecondsMatchTheRowTimes)
{
    const double before = nowMs();
    startRecording();
    const double after = nowMs();
    pollOnce();
    // Time passes between the rows: at least 400 ms, however long it takes.
    const double first = nowMs();
    while (nowMs() < first + 400)
        QTest::qWait(20);
    pollOnce();
    Misc_RecordClose();
    const auto rows = zk40test::readCsvRows(path);
    ASSERT_EQ(rows.size(), 3u);
    const double e1 = number(rows[1][1]), e2 = number(rows[2][1]);
    const double t1 = stampMs(rows[1][0]), t2 = stampMs(rows[2][0]);
    ASSERT_TRUE(std::isfinite(e1) && std::isfinite(e2) && std::isfinite(t1) && std::isfinite(t2));
    EXPECT_GE(e1, 0.0);
    EXPECT_GE(e2 - e1, 0.4) << "seconds, not milliseconds or minutes";
    EXPECT_NEAR((t2 - t1) / 1000.0, e2 - e1, 0.01);
    // The start the rows imply lies within the click that opened the file.
    for (double start : {t1 - e1 * 1000.0, t2 - e2 * 1000.0}) {
        EXPECT_GE(start, before - 10);
        EXPECT_LE(start, after + 10);
    }
    EXPECT_EQ(rows[1][1].find('.'), rows[1][1].size() - 4) << "three decimals: " << rows[1][1];
}

// A disk that fills up mid-recording: the recording stops with its message,
// and the rows written before stay whole.
TEST_F(RecordLayout, FullDiskStopsTheRecordingWithItsMessage)
{
    startRecording();
    pollOnce();
    pollOnce();
    const auto size = fs::file_size(path);
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit full = saved;
    full.rlim_cur = size;   // not one byte more fits
    ui_test_queue_popup_reply(1);
    auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &full);
    pollOnce();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(Misc_Recording());
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(std::string(ui_test_popup_message(0)), Translate_Text(84));
    char label[260] = "";
    GetCtrlAttribute(MainPanel, MAINPANEL_RECORD, ATTR_LABEL_TEXT, label, sizeof label);
    EXPECT_EQ(std::string(label), Translate_Text(80));
    const auto rows = zk40test::readCsvRows(path);
    ASSERT_EQ(rows.size(), 3u) << "the header and the two rows";
    EXPECT_EQ(rows[2].size(), 17u);
    pollOnce();
    EXPECT_EQ(ui_test_popup_count(), 1) << "told once";
}

} // namespace
