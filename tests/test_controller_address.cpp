// A device at a bus address other than 0 that answers only frames carrying
// its own address: everything the window does while connected reaches it.
#include <filesystem>

#include "tests/support/app_shell.h"
#include "tests/support/controller_device.h"

using namespace devtest;

namespace {

class Address : public DeviceTest {};

TEST_F(Address, EveryFrameWhileConnectedCarriesTheConnectionsAddress)
{
    restartSim([] {
        zk40sim::Options o;
        o.address = 3;
        o.answerUnaddressed = false;
        return o;
    }());
    sim->setTimeScale(0);
    sim->setLogCount(2);
    sim->setPidItem(1, 4, 0.75);
    connectAt(2, 3);

    // A poll reads the live values and the grid.
    sim->setStatus(0x25);
    ccb(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0, 0);
    EXPECT_FALSE(Poll_IsSilent());
    int status = 0;
    GetCtrlVal(MainPanel, MAINPANEL_STATUS, &status);
    EXPECT_EQ(status, 0x25);
    EXPECT_DOUBLE_EQ(DVAL[1][4], 0.75) << "the connect's full grid read";

    // A grid edit.
    typeInto(PIDS[0][1], "4.5");
    EXPECT_DOUBLE_EQ(sim->pidItem(0, 1), 4.5);

    // The log viewer lists what the device holds.
    int listed = -1;
    User user([] { return panelWith(LOGPANEL_DELETE); },
              {[&](int panel) { GetNumTextBoxLines(panel, LOGPANEL_TEXT, &listed); },
               [](int panel) { click(panel, LOGPANEL_CLOSE); }});
    SetCtrlAttribute(MainPanel, MAINPANEL_LOG, ATTR_DIMMED, 0);
    click(MainPanel, MAINPANEL_LOG);
    EXPECT_EQ(user.done(), 2u);
    EXPECT_EQ(listed, 2);

    // A parameter set saved from it holds the grid.
    const std::string file = env.root + "/set.dat";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, file.c_str());
    click(MainPanel, MAINPANEL_SAVEFILE);
    EXPECT_NE(apptest::readFile(file).find("AS = 0.75"), std::string::npos) << apptest::readFile(file);
    EXPECT_EQ(ui_test_popup_count(), 0);

    const std::vector<std::string> frames = sim->frames();
    ASSERT_GT(frames.size(), 60u);
    for (const std::string &f : frames)
        ASSERT_EQ(f.rfind("#03", 0), 0u) << f;
    EXPECT_EQ(sim->commands().size(), frames.size()) << "every frame was the device's";
}

} // namespace
