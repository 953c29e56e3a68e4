// A USB adapter pulled out under the tool, wherever the program is at that
// moment, with the wait for the device turned off in the settings (the wait
// has tests of its own): the connection ends at once with one message that names the port,
// nothing is written half, and a connect works again once the adapter is back.
// (A device that merely falls silent keeps its note and recovers by itself:
// see the poll's tests.)
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/controller_device.h"

using namespace devtest;

namespace {

namespace fs = std::filesystem;

class PortLoss : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        waitfordevice = 0;   // the message and the end of the connection, without the wait
        dir = env.root + "/sets";
        fs::create_directories(dir);
    }

    // Pulls the adapter out after the device answered `frames` more frames,
    // runs the user's action, and answers whatever popups come up.
    void pullOutDuring(int frames, const std::function<void()> &action)
    {
        device = sim->slavePath();
        ui_test_reset();
        for (int i = 0; i < 3; i++)
            ui_test_queue_popup_reply(1);
        sim->dropPortAfter(frames);
        action();
        ui_test_forget_replies();
        ASSERT_TRUE(sim->portDropped()) << "the action never reached the frame that pulls the adapter out";
    }

    // The one message, the connection ended as a disconnect ends it, and the
    // tool ready for the adapter's return.
    // `questions`: popups the action asks before the loss (overwrite?).
    void expectEndedOnceAndReconnects(int address = 0, int questions = 0)
    {
        EXPECT_FALSE(connected);
        EXPECT_EQ(serial_lost(), 0);
        const int shown = ui_test_popup_count();
        ASSERT_EQ(shown, questions + 1) << ui_test_popup_message(shown - 1);
        EXPECT_EQ(std::string(ui_test_popup_title(questions)), translated(32));
        const std::string message = ui_test_popup_message(questions);
        EXPECT_EQ(message, "COM1 (" + device + "): " + translated(33));
        EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 0) << "no poll of a port that is gone";
        EXPECT_EQ(attr(MAINPANEL_NOANSWER, ATTR_VISIBLE), 0) << "not shown as a silent device";
        EXPECT_EQ(textVal(MAINPANEL_DEVICEID), "");
        EXPECT_EQ(intVal(MAINPANEL_COMPORT), 1);
        EXPECT_EQ(intVal(MAINPANEL_ADDRESS), address) << "the address stays as chosen";
        EXPECT_EQ(ui_test_cursor(), VAL_DEFAULT_CURSOR);

        restartSim(zk40sim::Options());   // the adapter back in
        ui_test_reset();
        EXPECT_TRUE(clickConnect(address));
        EXPECT_EQ(ui_test_popup_count(), 0);
    }

    std::string file(const std::string &name) { return dir + "/" + name; }
    std::vector<std::string> filesInDir()
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string contents(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir;
    std::string device;   // the lost port's device path
};

TEST_F(PortLoss, DuringThePollTheConnectionEndsAtOnce)
{
    connectAt(0);
    pullOutDuring(4, [&] {
        SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 1);
        ASSERT_TRUE(pumpUntil([] { return !connected; }, 20000));
    });
    expectEndedOnceAndReconnects();
}

TEST_F(PortLoss, DuringTheConnect)
{
    for (int frames : {0, 3, 9}) {
        SCOPED_TRACE(frames);
        pullOutDuring(frames, [&] { EXPECT_FALSE(clickConnect()); });
        expectEndedOnceAndReconnects();
        disconnectPanel();
    }
}

TEST_F(PortLoss, DuringTheAddressSearch)
{
    zk40sim::Options far;
    far.address = 7;
    far.answerUnaddressed = false;
    restartSim(far);
    pullOutDuring(4, [&] { EXPECT_FALSE(clickConnect(-1)); });
    EXPECT_LT(sim->frames().size(), 6u) << "the search stopped where the adapter went";
    expectEndedOnceAndReconnects(-1);
}

TEST_F(PortLoss, DuringASaveTheFileStaysAsItWas)
{
    connectAt(2);
    std::ofstream(file("set.dat")) << "old";
    pullOutDuring(6, [&] {
        ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, file("set.dat").c_str());
        click(MainPanel, MAINPANEL_SAVEFILE);
    });
    EXPECT_EQ(contents(file("set.dat")), "old");
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"set.dat"}) << "no half-written file beside it";
    expectEndedOnceAndReconnects(0, 1);
}

TEST_F(PortLoss, DuringALoad)
{
    connectAt(2);
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, file("set.dat").c_str());
    click(MainPanel, MAINPANEL_SAVEFILE);
    ASSERT_TRUE(fs::exists(file("set.dat")));
    pullOutDuring(6, [&] {
        ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, file("set.dat").c_str());
        click(MainPanel, MAINPANEL_LOADFILE);
    });
    expectEndedOnceAndReconnects();
}

TEST_F(PortLoss, DuringTheLogReadTheViewerCloses)
{
    connectAt(2);
    sim->setLogCount(30);
    SetCtrlAttribute(MainPanel, MAINPANEL_LOG, ATTR_DIMMED, 0);
    pullOutDuring(5, [&] { click(MainPanel, MAINPANEL_LOG); });
    EXPECT_EQ(panelWith(LOGPANEL_DELETE), 0);
    expectEndedOnceAndReconnects();
}

TEST_F(PortLoss, DuringATerminalCommand)
{
    connectAt(0);
    SetCtrlVal(MainPanel, MAINPANEL_TERMREPLY, "old");
    pullOutDuring(0, [&] { typeInto(MAINPANEL_TERMCMD, "VER"); });
    EXPECT_EQ(textVal(MAINPANEL_TERMREPLY), "");
    expectEndedOnceAndReconnects();
}

// After a lost line the status line names the port, says "not connected" and
// shows level 0, in either language; an outcome shown before goes with the
// next action (here: the change of language).
TEST_F(PortLoss, StatusLineAfterALostLineInBothLanguages)
{
    for (int language : {1, 0}) {   // English, Deutsch
        SCOPED_TRACE(language);
        connectAt(2);
        click(MainPanel, MAINPANEL_READAGAIN);
        ASSERT_EQ(std::string(Status_Field(3)), translated(63));
        SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, language);
        ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
        EXPECT_EQ(std::string(Status_Field(3)), "") << "the last outcome went with the next action";
        pullOutDuring(4, [&] {
            SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 1);
            ASSERT_TRUE(pumpUntil([] { return !connected; }, 20000));
        });
        char shown[2][600] = {};
        for (int f = 0; f < 2; f++)
            GetStatusLineField(MainPanel, f, shown[f], sizeof shown[f]);
        EXPECT_EQ(std::string(shown[0]).rfind(translated(40) + " – COM1", 0), 0u) << shown[0];
        EXPECT_EQ(std::string(shown[1]), translated(42) + " 0: " + translated(43));
        restartSim(zk40sim::Options());   // the adapter back in
        ui_test_reset();
    }
    EXPECT_EQ(translated(40), "Nicht verbunden");
}

// A click on connect while the adapter is still out says that the port is not
// there, and the port leaves the list. Once the adapter is back, the next
// click finds it again and connects, with nothing chosen by hand.
TEST_F(PortLoss, AConnectWhileTheAdapterIsOutThenOnceItIsBack)
{
    // COM1 by a name that goes with the adapter: the pty number it sets free
    // can be taken at once by another program's pty on a busy machine, and the
    // port would seem to be back.
    zk40sim::Options options;
    options.linkPath = env.root + "/adapter";
    restartSim(options);
    zk40test::mapPort(1, options.linkPath);
    connectAt(0);
    pullOutDuring(4, [&] {
        SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 1);
        ASSERT_TRUE(pumpUntil([] { return !connected; }, 20000));
    });
    device = options.linkPath;
    ui_test_reset();
    EXPECT_FALSE(clickConnect(0));
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_NE(std::string(ui_test_popup_message(0)).find(device), std::string::npos) << ui_test_popup_message(0);
    int items = -1;
    GetNumListItems(MainPanel, MAINPANEL_COMPORT, &items);
    EXPECT_EQ(items, 0) << "the port that is gone left the list";

    restartSim(zk40sim::Options());   // the adapter back in
    ui_test_reset();
    ui_test_queue_popup_reply(1);
    QTest::mouseClick(ui_test_widget(MainPanel, MAINPANEL_CONNECT), Qt::LeftButton);
    ui_test_forget_replies();
    EXPECT_TRUE(connected);
    EXPECT_EQ(ui_test_popup_count(), 0) << ui_test_popup_message(0);
    EXPECT_EQ(intVal(MAINPANEL_COMPORT), 1);
}

} // namespace
