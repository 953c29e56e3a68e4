// Shared set-up of the file-operation tests: the real panels, the simulator
// on COM1 with a link opened as a connect leaves it, a folder for the files,
// and readers for what the device and the dialogs saw.
#pragma once

#include "controller/controller.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "device/trans.h"
#include "files/misc_files.h"
#include "files/misc_preview.h"
#include "link/serial.h"
#include "tests/test_app_shell.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

namespace filestest {

namespace fs = std::filesystem;

class FilesTest : public zk40test::SimTest {
protected:
    void SetUp() override
    {
        zk40test::SimTest::SetUp();
        env.setUp(false);   // COM1 is the simulator
        ASSERT_EQ(StartPanels(), 0);
        ui_test_reset();
        dir = env.root + "/sets";
        fs::create_directories(dir);
        sim->setTimeScale(0);   // nothing moves or logs by itself
        connectDevice();
    }

    void TearDown() override
    {
        env.tearDown();
        zk40test::SimTest::TearDown();
        haslcd = 0;
        globerr = 0;
        sererr = deverr = 0;
    }

    // As a connect leaves things: link open, device marked connected, logged
    // in at level 2 (the file buttons need it), display settings present.
    void connectDevice()
    {
        ASSERT_NE(Trans_Init(kPort, 0), 0);
        connected = portopen = 1;
        haslcd = 1;
        ASSERT_EQ(Trans_SetPWD(2, 0x2222), 1);
        spwd = 2;
        sererr = deverr = 0;
        // The session's as-found copy, which its first write would read, is
        // read now: the device then sees only the test's own traffic.
        Session_TakeAsFound();
        sererr = deverr = 0;
        sim->clearFrames();
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Commands of valid frames that start with prefix.
    std::vector<std::string> sent(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &c : sim->commands())
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    // Frames on the wire (acknowledged or not) that carry text.
    int framesWith(const std::string &text) const
    {
        int n = 0;
        for (const std::string &f : sim->frames())
            n += f.find(text) != std::string::npos;
        return n;
    }

    // Names in the folder, so that left-over temporary files show.
    std::vector<std::string> folder() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string text(int n) { return Translate_Text(n); }

    static std::string popupTitle(int i) { return ui_test_popup_title(i) ? ui_test_popup_title(i) : "(none)"; }
    static std::string popupMessage(int i)
    {
        return ui_test_popup_message(i) ? ui_test_popup_message(i) : "(none)";
    }

    // Today's proposed name for the simulator's serial number (tests run
    // twice across midnight only by bad luck: both days are accepted).
    static bool isTodaysName(const std::string &serialNumber, const std::string &name, const char *ext)
    {
        for (int back = 0; back < 2; back++) {
            time_t t = time(nullptr) - back * 3600;
            struct tm tm {};
            localtime_r(&t, &tm);
            char expect[128];
            snprintf(expect, sizeof expect, "%s_%04d%02d%02d.%s", serialNumber.c_str(), tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, ext);
            if (name == expect)
                return true;
        }
        return false;
    }

    // Progress windows on screen now.
    static int progressShown()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<QProgressDialog *>(w) && w->isVisible();
        return n;
    }

    int timerEnabled() const
    {
        int v = -1;
        GetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, &v);
        return v;
    }

    double ctrlDouble(int control) const
    {
        double v = -12345;
        GetCtrlVal(MainPanel, control, &v);
        return v;
    }

    int ctrlInt(int control) const
    {
        int v = -12345;
        GetCtrlVal(MainPanel, control, &v);
        return v;
    }

    std::string ctrlText(int control) const
    {
        char buf[300] = "";
        GetCtrlVal(MainPanel, control, buf, sizeof buf);
        return buf;
    }

    apptest::ShellEnv env;
    std::string dir;
};

// Samples the poll timer's state while an operation runs its event loops.
class TimerWatch {
public:
    TimerWatch()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            int v = -1;
            GetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, &v);
            if (seen.empty() || seen.back() != char('0' + v))
                seen += char('0' + v);
        });
        timer.start();
    }
    // The states seen, each change once: "10" = on (file dialog), then off.
    std::string seen;

private:
    QTimer timer;
};

} // namespace filestest

namespace filestest {

// A device with known parameters, and the file saving it must give.
inline const char GOLDEN_IDENTITY[] =
    "ZK40 Laser Diode Driver, three TEC channels, 50 A source, calibrated on bench 7 (QA 2014)";
inline const char GOLDEN_DESC[] = "Bench \"7\" C:\\lab\tunit";

inline void setGoldenDevice(zk40sim::Simulator &s)
{
    s.setIdentity(GOLDEN_IDENTITY);
    s.setDescription(GOLDEN_DESC);
    s.setBias(0, 20.0);
    s.setBias(1, 25.0);
    s.setPotentiometer(1, 128);
    const double limits[3][2] = {{15, 50}, {-5.5, 60.5}, {10, 70}};
    for (int c = 0; c < 3; c++) {
        s.setTempLimit(c, 0, limits[c][0]);
        s.setTempLimit(c, 1, limits[c][1]);
        s.setSensorType(c, c + 1);
        const double items[8] = {20.25 + c, 12.5, 0.75, 0.125 * (c + 1), 0.1, -80, 90.0 + c, 2.5};
        for (int i = 0; i < 8; i++)
            s.setPidItem(c, i, items[i]);
    }
    s.setLcd(129);
    s.setScl(1);
    for (int i = 0; i < 8; i++)
        s.setSgn(i, 10 * i + 1);
}

inline std::string pidSection(int n, const char *d, const char *w, const char *ymax)
{
    return "[PID" + std::to_string(n) + "]\r\nAS = 0.1\r\nD = " + d + "\r\nDXDT = 2.5\r\nI = 0.75\r\nP = 12.5\r\nW = " +
           w + "\r\nYMAX = " + ymax + "\r\nYMIN = -80\r\n\r\n";
}

inline const std::string GOLDEN_LCD = "[LCD]\r\n"
                                      "BACK = 1\r\n"
                                      "SGN0 = 1\r\nSGN1 = 11\r\nSGN2 = 21\r\nSGN3 = 31\r\n"
                                      "SGN4 = 41\r\nSGN5 = 51\r\nSGN6 = 61\r\nSGN7 = 71\r\n"
                                      "SSCL = 1\r\n"
                                      "\r\n";

inline const std::string GOLDEN_HEAD = "[BIAS]\r\n"
                                       "PERM = 25\r\n"
                                       "\r\n"
                                       "[COMMON]\r\n"
                                       "DESC = \"Bench \\\"7\\\" C:\\\\lab\\tunit\"\r\n"
                                       "ID Line0001 = \"ZK40 Laser Diode Driver, three TEC channels, 50 A source, "
                                       "calibrated on bench 7 \"\r\n"
                                       "ID Line0002 = \"(QA 2014)\"\r\n"
                                       "VERS = \"ZK40 FW 2.07\"\r\n"
                                       "\r\n"
                                       "[GTEMP]\r\n"
                                       "TEC1MAX = 50\r\nTEC1MIN = 15\r\nTEC1SNS = 1\r\n"
                                       "TEC2MAX = 60.5\r\nTEC2MIN = -5.5\r\nTEC2SNS = 2\r\n"
                                       "TEC3MAX = 70\r\nTEC3MIN = 10\r\nTEC3SNS = 3\r\n"
                                       "\r\n";

inline const std::string GOLDEN_TAIL = pidSection(1, "0.125", "20.25", "90") + pidSection(2, "0.25", "21.25", "91") +
                                       pidSection(3, "0.375", "22.25", "92") +
                                       "[POTI]\r\n"
                                       "IMAX = 25.09803921568627\r\n"
                                       "\r\n";

inline const std::string GOLDEN_FILE = GOLDEN_HEAD + GOLDEN_LCD + GOLDEN_TAIL;
inline const std::string GOLDEN_FILE_NO_LCD = GOLDEN_HEAD + GOLDEN_TAIL;

} // namespace filestest
