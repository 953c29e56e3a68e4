// The file buttons of the connected main panel, clicked as a user would: the
// saved set, and a loaded set showing in the grid after the next poll.
#include <QTest>
#include <QWidget>

#include "tests/support/panel.h"
#include "tests/support/files_misc.h"

namespace {

class FilesPanel : public zk40test::PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        sim->setTimeScale(0);
        filestest::setGoldenDevice(*sim);
        sim->setDescription("Bench \"7\" C:\\lab unit");   // the simulated line carries no tab
        env.writeIni("1 0 2 00002222\n0");   // remembered login at level 2
        connectPanel();
        ASSERT_EQ(spwd, 2);
        dir = env.root + "/sets";
        std::filesystem::create_directories(dir);
    }
    void click(int control)
    {
        QWidget *button = ui_test_widget(MainPanel, control);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::string dir;
};

} // namespace

TEST_F(FilesPanel, SaveAndLoadButtons)
{
    EXPECT_EQ(attr(MAINPANEL_SAVEFILE, ATTR_DIMMED), 0);
    EXPECT_EQ(attr(MAINPANEL_LOADFILE, ATTR_DIMMED), 0);
    const std::string file = dir + "/set.dat";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, file.c_str());
    click(MAINPANEL_SAVEFILE);
    std::string expect = filestest::GOLDEN_FILE;
    const std::string tab = "lab\\tunit";
    expect.replace(expect.find(tab), tab.size(), "lab unit");
    EXPECT_EQ(apptest::readFile(file), expect);
    EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 1);

    // A set with other controller values: the grid shows them after the next
    // poll (items 0 to 8 are otherwise read only at the connect).
    ASSERT_EQ(doubleVal(PIDS[1][0]), 21.25);
    ASSERT_EQ(doubleVal(PIDS[2][6]), 92.0);
    const std::string other = dir + "/other.dat";
    apptest::writeFile(other, "[PID2]\r\nW = 44.5\r\n\r\n[PID3]\r\nYMAX = 55\r\n\r\n");
    ui_test_queue_file_reply(VAL_EXISTING_FILE_SELECTED, other.c_str());
    ui_test_queue_table_reply(1);
    click(MAINPANEL_LOADFILE);
    EXPECT_EQ(sim->pidItem(1, 0), 44.5);
    EXPECT_EQ(sim->pidItem(2, 6), 55.0);
    EXPECT_EQ(ui_test_popup_count(), 0);
    EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), 1) << "polling again";
    EXPECT_TRUE(pumpUntil([] { return doubleVal(PIDS[1][0]) == 44.5 && doubleVal(PIDS[2][6]) == 55.0; }, 30000))
        << doubleVal(PIDS[1][0]) << " " << doubleVal(PIDS[2][6]);
}
