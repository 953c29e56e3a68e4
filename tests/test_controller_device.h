// The main panel with a device connected to the simulator, for the tests of
// editing, the terminal, the log viewer and the about box: start-up on the real
// panels, the link open over the pty, and the user's part played through the
// real widgets.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "link/serial.h"
#include "tests/support/panel.h"
#include "tests/support/user.h"
#include "tests/test_app_shell.h"
#include "ui/ui_services.h"
#include "ui/testing.h"

namespace devtest {

// The loaded panel (other than the permanent ones) that carries this control.
inline int panelWith(int control)
{
    for (int h = 1; h < 100000; h++) {
        if (h == MainPanel || h == GraphPanel || h == TransPanel)
            continue;
        QWidget *w = ui_test_panel_widget(h);
        if (w && w->isVisible() && ui_test_widget(h, control))
            return h;
    }
    return 0;
}

using User = zk40test::User;

inline void click(int panel, int control)
{
    QWidget *w = ui_test_widget(panel, control);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton);
}

class DeviceTest : public zk40test::PanelTest {
protected:
    void SetUp() override
    {
        zk40test::PanelTest::SetUp();
        startPanels();
        ui_test_reset();
    }
    void TearDown() override
    {
        aph = -1;   // the about box goes with the main panel
        zk40test::PanelTest::TearDown();
    }

    // Connected through the real connect button, then logged in at level; the
    // poll timer left off so that only the test's own traffic reaches the device.
    void connectAt(int level, int address = 0)
    {
        connectPanel(address);
        static const unsigned int passwords[] = {0, 0x1111, 0x2222, 0x3333, 0x7C2E9A41};
        if (level > 0) {
            ASSERT_NE(Trans_SetPWD(level == 4 ? 1 : level, passwords[level]), 0);
        }
        spwd = level;
        Set_Controls();
        SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
        // The session's as-found copy, which its first write would read, is
        // read now: the device then sees only the test's own traffic.
        Session_TakeAsFound();
        sim->clearFrames();
        ui_test_reset();
    }

    // Text typed into a field of the main panel as a user would: click in,
    // select what is there, type, and Enter when asked.
    void typeInto(int control, const char *text, bool enter = true)
    {
        QWidget *w = ui_test_widget(MainPanel, control);
        ASSERT_NE(w, nullptr);
        QLineEdit *edit = qobject_cast<QLineEdit *>(w);
        if (!edit)
            edit = w->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(w->isEnabled()) << "control " << control << " is dimmed";
        QTest::mouseClick(edit, Qt::LeftButton);
        w->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        if (enter)
            QTest::keyClick(edit, Qt::Key_Return);
    }

    // Picks the next item of a ring with the keyboard.
    void nextItem(int control)
    {
        auto *combo = qobject_cast<QComboBox *>(ui_test_widget(MainPanel, control));
        ASSERT_NE(combo, nullptr);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
    }

    double value(int control, int panel = 0)
    {
        double v = -1;
        GetCtrlVal(panel ? panel : MainPanel, control, &v);
        return v;
    }
    double attribute(int control, int attr)
    {
        double v = -1;
        GetCtrlAttribute(MainPanel, control, attr, &v);
        return v;
    }
    std::string text(int control, int panel = 0)
    {
        char buf[300] = "";
        GetCtrlVal(panel ? panel : MainPanel, control, buf, sizeof buf);
        return buf;
    }

    // Command texts the device received that start with prefix.
    std::vector<std::string> sent(const std::string &prefix)
    {
        std::vector<std::string> out;
        for (const std::string &c : sim->commands())
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
};

inline std::string translated(int n)
{
    return Translate_Text(n);
}

} // namespace devtest
