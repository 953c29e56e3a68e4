// The port list of the main window on a list of ports that the test gives in
// place of the system's: numbers that keep their adapter, the list read again
// when it opens and when a connect finds its port gone, and the connect's
// message that names the port, its device and the cause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>

#include <QComboBox>
#include <QTest>

#include <string>
#include <vector>

#include "files/settings.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "controller/handlers.h"
#include "link/rs232/rs232.h"
#include "tests/test_app_shell.h"
#include "ui/testing.h"

using namespace apptest;

namespace {

Rs232PortInfo systemPort(const char *name, const std::string &path, const char *description = "")
{
    Rs232PortInfo p{};
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.path, sizeof p.path, "%s", path.c_str());
    snprintf(p.description, sizeof p.description, "%s", description);
    return p;
}

class PortListTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The system's list alone decides (no ZK40_COMn takes a number).
        for (int n = 1; n <= 16; n++)
            unsetenv(("ZK40_COM" + std::to_string(n)).c_str());
    }
    void TearDown() override
    {
        rs232_test_set_system_ports(nullptr, 0);
        ShellTest::TearDown();
    }
    void report(const std::vector<Rs232PortInfo> &ports)
    {
        rs232_test_set_system_ports(ports.data(), int(ports.size()));
    }
    std::vector<std::string> labels()
    {
        int n = 0;
        GetNumListItems(MainPanel, MAINPANEL_COMPORT, &n);
        std::vector<std::string> out;
        for (int i = 0; i < n; i++) {
            char buf[400] = "";
            GetLabelFromIndex(MainPanel, MAINPANEL_COMPORT, i, buf, sizeof buf);
            out.push_back(buf);
        }
        return out;
    }
    int chosen()
    {
        int v = -1;
        GetCtrlVal(MainPanel, MAINPANEL_COMPORT, &v);
        return v;
    }
    // Opens the list as the user does, with a click, and closes it again.
    void openList()
    {
        auto *ring = qobject_cast<QComboBox *>(ui_test_widget(MainPanel, MAINPANEL_COMPORT));
        ASSERT_NE(ring, nullptr);
        QTest::mouseClick(ring, Qt::LeftButton);
        ring->hidePopup();
    }
    // Connects and returns the message shown (empty when none).
    std::string connectMessage()
    {
        int shown = ui_test_popup_count();
        ui_test_queue_popup_reply(1);
        ccb(MainPanel, MAINPANEL_CONNECT, EVENT_COMMIT, 0, 0, 0);
        ui_test_forget_replies();
        return ui_test_popup_count() > shown ? ui_test_popup_message(shown) : "";
    }
};

TEST_F(PortListTest, StoredNumberKeepsItsAdapterAndTheListIsReadAgainWhenOpened)
{
    report({systemPort("ttyS0", "/dev/ttyS0"), systemPort("ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART")});
    env.writeIni("101 0\n0");
    start();
    EXPECT_EQ(labels(), (std::vector<std::string>{"ttyS0", "ttyUSB0 \u2013 FT232R USB UART"}));
    EXPECT_EQ(chosen(), 101);

    // Adapters plugged in after the start appear when the list is opened; the
    // chosen one stays chosen, under its number.
    report({systemPort("ttyS0", "/dev/ttyS0"), systemPort("ttyACM0", "/dev/ttyACM0", "Arduino \u00dcno"),
            systemPort("ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART")});
    openList();
    EXPECT_EQ(labels(), (std::vector<std::string>{"ttyS0", "ttyUSB0 \u2013 FT232R USB UART",
                                                  "ttyACM0 \u2013 Arduino \u00dcno"}));
    EXPECT_EQ(chosen(), 101);
    ASSERT_EQ(Settings_Save(), 1);
    EXPECT_EQ(readFile(env.iniPath()), "101 0\n0");

    // The chosen adapter pulled out: the first port there is.
    report({systemPort("ttyACM0", "/dev/ttyACM0", "Arduino \u00dcno")});
    openList();
    EXPECT_EQ(labels(), (std::vector<std::string>{"ttyACM0 \u2013 Arduino \u00dcno"}));
    EXPECT_EQ(chosen(), 201);
}

TEST_F(PortListTest, ConnectToAPortThatIsGoneSaysSoAndReadsTheListAgain)
{
    const std::string gone = env.root + "/adapter 1 \u00fc";   // blanks and a non-ASCII letter
    report({systemPort("ttyUSB0", gone, "FT232R USB UART")});
    start();
    ASSERT_EQ(chosen(), 101);
    report({systemPort("ttyACM0", "/dev/ttyACM0", "Arduino")});   // plugged in meanwhile

    std::string message = connectMessage();
    std::string text14 = Translate_Text(14), text71 = Translate_Text(71);
    EXPECT_NE(message.find(text14), std::string::npos) << message;
    EXPECT_NE(message.find("ttyUSB0 (" + gone + "): " + text71), std::string::npos) << message;
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(labels(), (std::vector<std::string>{"ttyACM0 \u2013 Arduino"}));
    EXPECT_EQ(chosen(), 201);
}

TEST_F(PortListTest, PortThatAnotherProgramHoldsSaysSo)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string pty = ptsname(master);
    zk40test::mapPort(3, pty);
    zk40test::mapPort(250, pty);
    ASSERT_EQ(OpenComConfig(250, "", 19200, RS232_PARITY_NONE, 8, 1, 512, 4096), 0);   // the other holder
    start();
    ASSERT_EQ(chosen(), 3);

    std::string message = connectMessage();
    EXPECT_NE(message.find("COM3 (" + pty + "): " + Translate_Text(73)), std::string::npos) << message;
    EXPECT_EQ(labels().size(), 2u) << "a port in use stays in the list";
    CloseCom(250);
    close(master);
    unsetenv("ZK40_COM250");
}

} // namespace
