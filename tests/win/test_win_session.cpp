// The window's session on Windows, under Wine: the real main panel on the
// Windows platform, its port list from the system (Wine's port key), and the
// simulators that scripts/test-windows.sh starts and drops:
//   1. connected on COM1, recording, polled; the file ZK40_WIN_READY tells
//      the script to drop the line (SIGUSR1) and remove COM1 from the key;
//   2. once the window waits for the device, ZK40_WIN_WAITING tells it to
//      start a simulator with the same serial number as COM<ZK40_WIN_NEW_PORT>
//      (frame log ZK40_WIN_NEW_FRAMES): found again there, nothing written on
//      the way, the charts and the recording go on after one gap;
//   3. values changed and a report written into ZK40_WIN_REPORT_DIR under a
//      name beyond ASCII, with ZK40_WIN_REPORT_EXPECTED listing what its
//      text must hold (the script reads the PDF's text with pdftotext);
//   4. Disconnect and Connect to the same device: the charts kept.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "files/misc_record.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"
#include "tests/support/fixture.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

namespace {

constexpr int kLongMs = 90000;   // Wine on a busy machine

std::string envText(const char *name)
{
    return qEnvironmentVariable(name).toStdString();
}

bool pumpUntil(const std::function<bool()> &condition, int limitMs = kLongMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return condition();
}

void touch(const char *variable)
{
    QFile f(qEnvironmentVariable(variable));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << variable;
}

void click(int control)
{
    auto *button = qobject_cast<QAbstractButton *>(ui_test_widget(MainPanel, control));
    ASSERT_NE(button, nullptr) << control;
    button->click();
}

void pollOnce()
{
    CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0);
}

int points(int panel, int control)
{
    int n = -1;
    GetStripChartPointCount(panel, control, &n);
    return n;
}

std::vector<std::string> lines(const QString &path)
{
    std::vector<std::string> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty())
            out.push_back(l.trimmed().toStdString());
    return out;
}

std::string number(double value)
{
    char buf[64] = "";
    NumberText(value, -1, buf, sizeof buf);
    return buf;
}

TEST(WinSession, FoundAgainUnderAnotherComNumberThenAReport)
{
    for (const char *v : {"ZK40_WIN_READY", "ZK40_WIN_WAITING", "ZK40_WIN_NEW_PORT", "ZK40_WIN_NEW_FRAMES",
                          "ZK40_WIN_REPORT_DIR", "ZK40_WIN_REPORT_EXPECTED"})
        ASSERT_FALSE(envText(v).empty()) << v << ": run by scripts/test-windows.sh";
    const int newPort = qEnvironmentVariableIntValue("ZK40_WIN_NEW_PORT");
    zk40test::ensureUi();
    rs232_test_set_system_ports(nullptr, -1);   // the system's own list: Wine's port key
    serial_set_settle_delay(0.05);
    ASSERT_EQ(StartPanels(), 0);

    // ---- 1. connected on COM1, recording, polled
    SetCtrlVal(MainPanel, MAINPANEL_COMPORT, 1);
    SetCtrlVal(MainPanel, MAINPANEL_ADDRESS, 0);
    ui_test_queue_popup_reply(1);
    click(MAINPANEL_CONNECT);
    ASSERT_TRUE(connected) << ui_test_popup_message(0);
    ui_test_forget_replies();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);   // the test polls
    const QString csv = QDir(qEnvironmentVariable("ZK40_WIN_REPORT_DIR")).filePath("Sitzung.csv");
    ui_test_reset();
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, QDir::toNativeSeparators(csv).toUtf8().constData());
    click(MAINPANEL_RECORD);
    ASSERT_TRUE(Misc_Recording());
    pollOnce();
    pollOnce();
    ASSERT_EQ(points(MainPanel, MAINPANEL_CHART), 3);

    // ---- 2. the line dropped; the device found again under another number
    ui_test_reset();
    ui_test_queue_popup_reply(1);   // a message box (which must not come) does not hang the run
    touch("ZK40_WIN_READY");
    ASSERT_TRUE(pumpUntil([] {
        pollOnce();
        return Reconnect_Waiting() != 0;
    })) << "the dropped line is seen as a lost port";
    EXPECT_EQ(ui_test_popup_count(), 0) << "a note, not the message box";
    const int atLoss = points(MainPanel, MAINPANEL_CHART);
    const int graphAtLoss = points(GraphPanel, GRAPHPANEL_CHART);
    touch("ZK40_WIN_WAITING");
    ASSERT_TRUE(pumpUntil([] { return connected != 0; })) << "found again on COM" << newPort;
    EXPECT_EQ(port, newPort);
    int shown = 0;
    GetCtrlVal(MainPanel, MAINPANEL_COMPORT, &shown);
    EXPECT_EQ(shown, newPort);
    EXPECT_EQ(ui_test_popup_count(), 0) << ui_test_popup_message(0);
    EXPECT_EQ(spwd, 0) << "no password remembered: level 0";
    EXPECT_EQ(std::string(Status_Field(3)), std::string(Translate_Text(332)));
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    const std::vector<std::string> reconnectFrames = lines(qEnvironmentVariable("ZK40_WIN_NEW_FRAMES"));
    ASSERT_FALSE(reconnectFrames.empty());
    for (const std::string &frame : reconnectFrames) {   // text and two checksum digits
        const std::string command = frame.substr(0, frame.size() - 2);
        EXPECT_TRUE(Trans_IsQuery(command.c_str())) << "the reconnect wrote: " << frame;
    }

    pollOnce();
    for (auto [panel, control, before] :
         {std::tuple{MainPanel, MAINPANEL_CHART, atLoss}, std::tuple{GraphPanel, GRAPHPANEL_CHART, graphAtLoss}}) {
        const int n = points(panel, control);
        ASSERT_GT(n, before) << "the history kept and going on";
        for (int k = 1; k < n; k++) {
            int gap = -1;
            GetStripChartGap(panel, control, k, &gap);
            EXPECT_EQ(gap, k == before ? 1 : 0) << "point " << k << " of " << n;
        }
    }
    const int total = points(MainPanel, MAINPANEL_CHART);
    ASSERT_TRUE(Misc_Recording()) << "the recording went on";
    Record_Stop();
    // A header, and a row for each poll after the connect's first: the same
    // file on both sides of the gap, no rows for it.
    EXPECT_EQ(lines(csv).size(), size_t(1 + total - 1));

    // ---- 3. values changed, and the report
    ASSERT_NE(Trans_SetPWD(2, 0x2222), 0);
    spwd = 2;
    Set_Controls();
    double limit = 0.0;
    GetCtrlVal(MainPanel, MAINPANEL_TEC1MIN, &limit);
    const double newLimit = limit == 20.5 ? 21.5 : 20.5;
    SetCtrlVal(MainPanel, MAINPANEL_TEC1MIN, newLimit);
    CallCtrlCallback(MainPanel, MAINPANEL_TEC1MIN, EVENT_COMMIT, 0, 0);
    char before[TEXT_SIZE] = "";
    GetCtrlVal(MainPanel, MAINPANEL_DESC, before, sizeof before);
    SetCtrlVal(MainPanel, MAINPANEL_DESC, "Pr\xfc" "fstand 3");   // Latin-1, as the device keeps it
    click(MAINPANEL_SETDESC);
    const size_t framesBefore = lines(qEnvironmentVariable("ZK40_WIN_NEW_FRAMES")).size();

    const QString pdf = QDir(qEnvironmentVariable("ZK40_WIN_REPORT_DIR")).filePath(QStringLiteral("Bericht Pr\u00fcfung.pdf"));
    ui_test_reset();
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, QDir::toNativeSeparators(pdf).toUtf8().constData());
    ui_test_queue_popup_reply(1);
    click(MAINPANEL_REPORT);
    EXPECT_EQ(ui_test_popup_count(), 0) << ui_test_popup_message(0);
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(QFile::exists(pdf.chopped(4) + "_found.dat"));
    EXPECT_TRUE(QFile::exists(pdf.chopped(4) + "_left.dat"));
    const std::vector<std::string> all = lines(qEnvironmentVariable("ZK40_WIN_NEW_FRAMES"));
    for (size_t i = framesBefore; i < all.size(); i++)
        EXPECT_TRUE(Trans_IsQuery(all[i].substr(0, all[i].size() - 2).c_str())) << "the report wrote: " << all[i];

    // What the PDF's text must hold: a line each, the needle and what follows
    // it on its line in that order (tab-separated). The operator is the
    // system user, which the script sets as USER.
    char serial[TEXT_SIZE] = "", identity[TEXT_SIZE] = "";
    GetCtrlVal(MainPanel, MAINPANEL_SERIAL, serial, sizeof serial);
    GetCtrlVal(MainPanel, MAINPANEL_DEVICEID, identity, sizeof identity);
    QFile expected(qEnvironmentVariable("ZK40_WIN_REPORT_EXPECTED"));
    ASSERT_TRUE(expected.open(QIODevice::WriteOnly));
    const QString text = QString::fromUtf8(Translate_Text(402)) + ":\t" + QString::fromLatin1(identity) + "\n" +
                         QString::fromUtf8(Translate_Text(404)) + ":\t" + QString::fromLatin1(serial) + "\n" +
                         QString::fromUtf8(Translate_Text(408)) + ":\t" + qEnvironmentVariable("USER") + "\n" +
                         "GTEMP/TEC1MIN\t" + QString::fromStdString(number(limit)) + "\t" +
                         QString::fromStdString(number(newLimit)) + "\n" + "COMMON/DESC\t" +
                         QString::fromLatin1(before) + "\t" + QString::fromLatin1("Pr\xfc" "fstand 3") + "\n";
    expected.write(text.toUtf8());
    expected.close();

    // ---- 4. Disconnect and Connect to the same device: the charts go on after a gap
    const int beforeDisconnect = points(MainPanel, MAINPANEL_CHART);
    ui_test_reset();
    ui_test_queue_popup_reply(1);
    ui_test_queue_popup_reply(1);
    click(MAINPANEL_CONNECT);   // disconnects (and logs out)
    EXPECT_FALSE(connected);
    SetCtrlVal(MainPanel, MAINPANEL_COMPORT, newPort);
    ui_test_queue_popup_reply(1);
    click(MAINPANEL_CONNECT);
    ASSERT_TRUE(connected) << ui_test_popup_message(0);
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    EXPECT_EQ(points(MainPanel, MAINPANEL_CHART), beforeDisconnect + 1) << "the same device: history kept";
    int gap = -1;
    GetStripChartGap(MainPanel, MAINPANEL_CHART, beforeDisconnect, &gap);
    EXPECT_EQ(gap, 1);
    ui_test_queue_popup_reply(1);
    ui_test_queue_popup_reply(1);
    click(MAINPANEL_CONNECT);
    EXPECT_FALSE(connected);
    serial_set_settle_delay(1.0);
}

} // namespace
