// The window under Wine, connected to the simulator on COM1 (which
// scripts/test-windows.sh starts): each file dialog and message belongs to
// the window it was opened from, the status line names COM1 once, and the
// chart window's export row has no gap where SVG is not offered.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QWidget>

#include <cstdio>
#include <string>

#include "app/startup.h"
#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "link/rs232/rs232.h"
#include "tests/support/fixture.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

namespace {

class WinWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        zk40test::ensureUi();
        Rs232PortInfo com1{};
        com1.number = 1;
        std::snprintf(com1.name, sizeof com1.name, "COM1");
        std::snprintf(com1.path, sizeof com1.path, "\\\\.\\COM1");
        rs232_test_set_system_ports(&com1, 1);
        ASSERT_EQ(StartPanels(), 0);
        ui_test_reset();
    }
    void TearDown() override
    {
        if (connected)
            press(MainPanel, MAINPANEL_CONNECT);
        DiscardPermanentPanels();
        rs232_test_set_system_ports(nullptr, 0);
    }
    // A button pressed as a click does it, through the button's own signal.
    static void press(int panel, int control)
    {
        auto *button = qobject_cast<QAbstractButton *>(ui_test_widget(panel, control));
        ASSERT_NE(button, nullptr) << control;
        button->click();
    }
    static QWidget *windowOf(int panel, int control) { return ui_test_widget(panel, control)->window(); }
    static int left(int panel, int control)
    {
        int v = -1;
        GetCtrlAttribute(panel, control, ATTR_LEFT, &v);
        return v;
    }
};

TEST_F(WinWindow, DialogsBelongToTheirWindowAndTheStatusLineNamesCom1Once)
{
    SetCtrlVal(MainPanel, MAINPANEL_COMPORT, 1);
    SetCtrlVal(MainPanel, MAINPANEL_ADDRESS, 0);
    press(MainPanel, MAINPANEL_CONNECT);
    ASSERT_EQ(connected, 1) << "the simulator on COM1";
    EXPECT_EQ(std::string(Status_Field(0)), std::string("COM1, ") + Translate_Text(41) + " 0");

    press(MainPanel, MAINPANEL_SHOWGRAPH);
    QWidget *main = windowOf(MainPanel, MAINPANEL_SAVEFILE);
    QWidget *chart = windowOf(GraphPanel, GRAPHPANEL_SAVECSV);
    ASSERT_NE(main, chart);
    ASSERT_TRUE(chart->isVisible());

    ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
    press(GraphPanel, GRAPHPANEL_SAVECSV);
    EXPECT_EQ(ui_test_last_file_parent(), chart);
    ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
    press(GraphPanel, GRAPHPANEL_SAVEPDF);
    EXPECT_EQ(ui_test_last_file_parent(), chart);
    // A file that cannot be written: the message over the chart window too.
    const std::string missing =
        QDir::toNativeSeparators(qEnvironmentVariable("ZK40_TEST_ROOT") + "/no such folder/chart.csv").toStdString();
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, missing.c_str());
    ui_test_queue_popup_reply(1);
    press(GraphPanel, GRAPHPANEL_SAVECSV);
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(ui_test_last_popup_parent(), chart);

    spwd = 2;   // the parameter set's buttons, as after a login at level 2
    Set_Controls();
    const int dialogs = ui_test_file_dialog_count();
    ui_test_queue_file_reply(VAL_NO_FILE_SELECTED, nullptr);
    press(MainPanel, MAINPANEL_SAVEFILE);
    ASSERT_EQ(ui_test_file_dialog_count(), dialogs + 1);
    EXPECT_EQ(ui_test_last_file_parent(), main);
}

// This build has no SVG writer: PNG, PDF and CSV sit side by side at the
// right edge, one step apart.
TEST_F(WinWindow, ChartExportRowHasNoGapWithoutSvg)
{
    ASSERT_EQ(ImageFormatAvailable(VAL_SVG_FORMAT), 0);
    int visible = 1;
    GetCtrlAttribute(GraphPanel, GRAPHPANEL_SAVESVG, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);
    const int png = left(GraphPanel, GRAPHPANEL_SAVEPNG), pdf = left(GraphPanel, GRAPHPANEL_SAVEPDF),
              csv = left(GraphPanel, GRAPHPANEL_SAVECSV);
    EXPECT_EQ(csv - pdf, 82);
    EXPECT_EQ(pdf - png, 82);
}

} // namespace
