// The window says what it is doing: the status line in both languages,
// dialogs that Escape cancels, and values a technician can read (grid
// tooltips with units, the names of set status bits, log columns).
#include <QLineEdit>
#include <QTreeWidget>

#include "controller/ports.h"
#include "link/rs232/rs232.h"
#include "tests/test_controller_device.h"

using namespace devtest;

namespace {

class Window : public DeviceTest {
protected:
    void chooseLanguage(int index)
    {
        SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, index);
        ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
    }
    static std::string field(int n) { return Status_Field(n); }
};

// A port whose device path only repeats its name (Windows' "COM7" or
// "\\\\.\\COM7") is named once; a path of its own is shown after the name.
TEST_F(Window, StatusLineNamesAPortOnce)
{
    struct {
        const char *path;
        std::string shown;
    } cases[] = {
        {"COM7", " – COM7"},
        {"\\\\.\\com7", " – COM7"},
        {"/dev/ttyS6", " – COM7 (/dev/ttyS6)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        Rs232PortInfo port{};
        port.number = 7;
        snprintf(port.name, sizeof port.name, "COM7");
        snprintf(port.path, sizeof port.path, "%s", c.path);
        rs232_test_set_system_ports(&port, 1);
        unsetenv("ZK40_COM7");
        Ports_Fill();
        ASSERT_EQ(SetCtrlVal(MainPanel, MAINPANEL_COMPORT, 7), 0);
        Status_Update();
        EXPECT_EQ(field(0), translated(40) + c.shown);
    }
    rs232_test_set_system_ports(nullptr, 0);
}

// Every number the window shows has the interface language's decimal
// separator: the fields, the tooltip of a marked value and the status line.
// Typed input takes either separator, and the device gets a point.
TEST_F(Window, NumbersShowTheInterfaceLanguagesDecimalSeparator)
{
    connectAt(2);
    const struct {
        int language;
        const char *limit, *typed, *setPoint, *limited, *range;
    } cases[] = {
        {0, "50,0", "20.5", "25,500", "begrenzt auf 50,000 °C", "15,000 … 50,000 °C"},
        {0, "50,0", "20,5", "25,500", "begrenzt auf 50,000 °C", "15,000 … 50,000 °C"},
        {1, "50.0", "20,5", "25.500", "limited to 50.000 °C", "15.000 … 50.000 °C"},
        {1, "50.0", "20.5", "25.500", "limited to 50.000 °C", "15.000 … 50.000 °C"},
    };
    auto shown = [](int control) {
        return ui_test_widget(MainPanel, control)->findChild<QLineEdit *>()->text().toStdString();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + " " + c.typed);
        chooseLanguage(c.language);
        sim->setTempLimit(1, 0, 15.0);
        EXPECT_EQ(shown(MAINPANEL_TEC1MAX), c.limit);
        typeInto(MAINPANEL_TEC2MIN, c.typed);
        EXPECT_DOUBLE_EQ(sim->tempLimit(1, 0), 20.5) << "a point on the wire";
        typeInto(PIDS[0][0], "25.5");
        EXPECT_EQ(shown(PIDS[0][0]), c.setPoint);
        typeInto(PIDS[0][0], "99");
        EXPECT_EQ(field(3), c.limited);
        SetCtrlVal(MainPanel, PIDS[0][0], 60.0);   // as a device may hold it
        EXPECT_NE(ui_test_tooltip(MainPanel, PIDS[0][0]).toStdString().find(c.range), std::string::npos)
            << ui_test_tooltip(MainPanel, PIDS[0][0]).toStdString();
    }
}

// A description wider than its field shows whole in the tooltip; one that
// fits needs none.
TEST_F(Window, DescriptionTooltipShowsTheWholeText)
{
    const std::string longText = "Pruefstand Linie 3, Vorlage fuer Kunde Nord-Ost 12";   // 50: the device keeps 51
    sim->setDescription(longText);
    connectAt(0);
    char tip[300] = "";
    GetCtrlAttribute(MainPanel, MAINPANEL_DESC, ATTR_TOOLTIP_TEXT, tip, sizeof tip);
    EXPECT_EQ(std::string(tip), longText);
    SetCtrlVal(MainPanel, MAINPANEL_DESC, "Bench 7");
    GetCtrlAttribute(MainPanel, MAINPANEL_DESC, ATTR_TOOLTIP_TEXT, tip, sizeof tip);
    EXPECT_EQ(std::string(tip), "");
}

TEST_F(Window, StatusLineAfterConnectSaveAndLoadInBothLanguages)
{
    sim->setTimeScale(0);
    env.writeIni("1 0 2 00002222\n0");   // remembered login at level 2
    char path[260] = "";
    Rs232PortName(1, path, sizeof path);
    struct {
        int language;
        const char *level;   // the words of the language itself, not only "some text"
    } cases[] = {{0, "Ebene 2: Service"}, {1, "Level 2: service"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.language);
        const std::string file = env.root + "/set" + std::to_string(c.language) + ".dat";
        chooseLanguage(c.language);
        EXPECT_EQ(field(0), translated(40) + " – COM1 (" + path + ")");
        connectPanel();
        EXPECT_EQ(field(0), std::string("COM1 (") + path + "), " + translated(41) + " 0");
        EXPECT_EQ(field(1), c.level);

        ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, file.c_str());
        click(MainPanel, MAINPANEL_SAVEFILE);
        EXPECT_EQ(field(3), translated(48) + " " + file);

        // The device holds the file's values: the load asks whether to write all the same.
        ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, file.c_str());
        ui_test_queue_popup_reply(1);
        click(MainPanel, MAINPANEL_LOADFILE);
        ASSERT_EQ(ui_test_popup_count(), 1);
        EXPECT_EQ(std::string(ui_test_popup_message(0)), translated(183) + "\n" + file);
        EXPECT_EQ(field(3).rfind(translated(49) + " " + file + ": ", 0), 0u) << field(3);
        // The values sent: at least the 24 controller parameters, the limits
        // and the sensors.
        const std::string tail = " " + translated(50);
        ASSERT_GT(field(3).size(), tail.size());
        EXPECT_EQ(field(3).substr(field(3).size() - tail.size()), tail);
        const size_t colon = field(3).rfind(": ");
        EXPECT_GE(std::atoi(field(3).c_str() + colon + 2), 24 + 6 + 3) << field(3);
        EXPECT_EQ(ui_test_popup_count(), 1);
        ui_test_reset();

        disconnectPanel();
        EXPECT_EQ(field(1), c.language == 0 ? "Ebene 0: nicht angemeldet" : "Level 0: not logged in");
    }
}

// The address in the status line is the one the connection speaks to, not
// the one the settings file remembers (which the connect takes over for the
// next connect).
TEST_F(Window, StatusLineShowsTheConnectionsAddress)
{
    env.writeIni("1 5\n0");   // port 1, address 5 remembered
    connectPanel(0);
    char path[260] = "";
    Rs232PortName(1, path, sizeof path);
    ASSERT_EQ(adr, 5) << "the remembered address, taken over by the connect";
    EXPECT_EQ(field(0), std::string("COM1 (") + path + "), " + translated(41) + " 0");
}

TEST_F(Window, AddressWriteOutcomeAndTheNewAddress)
{
    connectAt(2);
    SetCtrlVal(MainPanel, MAINPANEL_NEWADDRESS, 7);
    click(MainPanel, MAINPANEL_SETADDRESS);
    ASSERT_EQ(sim->address(), 7);
    EXPECT_EQ(field(3), translated(55) + " 7");
    char path[260] = "";
    Rs232PortName(1, path, sizeof path);
    EXPECT_EQ(field(0), std::string("COM1 (") + path + "), " + translated(41) + " 7");
}

// Escape cancels every dialog: nothing is sent, nothing changes.
TEST_F(Window, EscapeClosesEveryDialog)
{
    connectAt(2);
    sim->setLogCount(3);
    struct {
        const char *name;
        int opener, marker;
        const char *never;
    } cases[] = {
        {"login", MAINPANEL_LOGIN, PWDPANEL_PASSWORD, "PWD"},
        {"password change", MAINPANEL_CHANGEPWD, PWDPANEL_PASSWORD, "PWS"},
        {"log viewer", MAINPANEL_LOG, LOGPANEL_DELETE, "LOGD"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim->clearFrames();
        const int marker = c.marker;
        User user([marker] { return panelWith(marker); },
                  {[](int panel) {
                      if (QLineEdit *edit = ui_test_widget(panel, PWDPANEL_PASSWORD)
                                                ? ui_test_widget(panel, PWDPANEL_PASSWORD)->findChild<QLineEdit *>()
                                                : nullptr) {
                          edit->setFocus();
                          QTest::keyClicks(edit, "12");   // half typed, then Escape in the field
                          QTest::keyClick(edit, Qt::Key_Escape);
                      } else {
                          QTest::keyClick(ui_test_panel_widget(panel), Qt::Key_Escape);
                      }
                  }});
        SetCtrlAttribute(MainPanel, MAINPANEL_LOG, ATTR_DIMMED, 0);
        click(MainPanel, c.opener);
        EXPECT_EQ(user.done(), 1u);
        EXPECT_EQ(panelWith(c.marker), 0) << "closed";
        EXPECT_TRUE(sent(c.never).empty());
        EXPECT_EQ(spwd, 2);
    }
    // The about box has no loop of its own.
    click(MainPanel, MAINPANEL_ABOUT);
    ASSERT_GT(aph, 0);
    QTest::keyClick(ui_test_panel_widget(aph), Qt::Key_Escape);
    EXPECT_EQ(aph, -1);
}

TEST_F(Window, GridToolTipsNameTheRowAndItsUnitInEitherLanguage)
{
    connectAt(0);
    struct {
        int language, channel, item;
        const char *tip;
    } cases[] = {
        {0, 1, 0, "TEC2 W: Sollwert der Temperatur (°C)"},
        {0, 0, 1, "TEC1 P: Proportionalbeiwert (%/K)"},
        {1, 0, 1, "TEC1 P: Proportional gain (%/K)"},
        {1, 2, 14, "TEC3 Y: Controller output (plotted) (%)"},
    };
    for (auto &c : cases) {
        chooseLanguage(c.language);
        EXPECT_EQ(ui_test_tooltip(MainPanel, PIDS[c.channel][c.item]).toStdString(), c.tip);
    }
}

TEST_F(Window, StatusWordsNameTheirSetBits)
{
    connectAt(0);
    struct {
        const char *sta, *err, *shown, *bits, *errorBits;
    } cases[] = {
        {"25", "0", "0x25", "ENAB ONOFF LBO", ""},
        {"C0", "83", "0xC0", "Bit 7 6", "Bit 7 TLAS TLBO"},
        {"0", "A9", "0x00", "", "Bit 7 5 3 TLBO"},   // a run of unnamed bits broken by an unset one
        {"45", "0C", "0x45", "Bit 6 ONOFF LBO", "Bit 3 POW"},
    };
    for (auto &c : cases) {
        sim->overrideReply("STA", c.sta, 1);
        sim->overrideReply("ERR", c.err, 1);
        ccb(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0, 0);
        EXPECT_EQ(ui_test_widget(MainPanel, MAINPANEL_STATUS)->findChild<QLineEdit *>()->text().toStdString(),
                  c.shown);
        EXPECT_EQ(text(MAINPANEL_STATUSBITS), c.bits);
        EXPECT_EQ(text(MAINPANEL_ERRORBITS), c.errorBits);
    }
    disconnectPanel();
    EXPECT_EQ(text(MAINPANEL_STATUSBITS), "");
}

TEST_F(Window, LogViewerShowsItsColumnHeadings)
{
    connectAt(1);
    sim->clearLog();
    sim->addLogEntry("1;00:00:00:01.200;24;00;25.00;25.00;25.00;20.0");
    std::vector<std::string> headings, first;
    User user([] { return panelWith(LOGPANEL_DELETE); }, {[&](int panel) {
                  auto *table = qobject_cast<QTreeWidget *>(ui_test_widget(panel, LOGPANEL_TEXT));
                  ASSERT_NE(table, nullptr);
                  for (int i = 0; i < table->columnCount(); i++) {
                      headings.push_back(table->headerItem()->text(i).toStdString());
                      first.push_back(table->topLevelItem(0)->text(i).toStdString());
                  }
                  click(panel, LOGPANEL_CLOSE);
              }});
    SetCtrlAttribute(MainPanel, MAINPANEL_LOG, ATTR_DIMMED, 0);
    click(MainPanel, MAINPANEL_LOG);
    ASSERT_EQ(user.done(), 1u);
    std::string joined;
    for (const std::string &h : headings)
        joined += (joined.empty() ? "" : ";") + h;
    EXPECT_EQ(joined, translated(64));
    EXPECT_EQ(first, (std::vector<std::string>{"1", "00:00:00:01.200", "24", "00", "25.00", "25.00", "25.00", "20.0"}));
}

} // namespace
