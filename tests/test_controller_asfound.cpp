// The session's parameter set as found: read whole (as a save reads it) just
// before the session's first write, not at the connect, and only once; a
// session that writes nothing has none. Which commands count as writes.
#include <set>

#include "files/misc_device.h"
#include "tests/support/controller_device.h"

using namespace devtest;

namespace {

class AsFound : public DeviceTest {
protected:
    // Connected at level 2 as a user connects, the copy not taken yet.
    void connectFresh()
    {
        connectPanel();
        spwd = 2;
        ASSERT_NE(Trans_SetPWD(2, 0x2222), 0);
        Set_Controls();
        SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
        sim->clearFrames();
        ui_test_reset();
    }
    static std::string valueOf(const std::vector<MiscValue> &set, const std::string &section, const std::string &key)
    {
        for (const MiscValue &v : set)
            if (v.section == section && v.key == key)
                return v.kind == MISC_TEXT ? v.text : std::to_string(v.number);
        return "(none)";
    }
    int countPrefix(const std::string &prefix) { return (int)sent(prefix).size(); }
};

TEST_F(AsFound, ReadBeforeTheFirstWriteOnlyAndKeepsTheValuesAsTheyWere)
{
    sim->setTempLimit(0, 0, 15.0);
    sim->setDescription("before");
    connectFresh();
    // The connect read no more than it always did: no display signs, no copy.
    EXPECT_EQ(Session_AsFound(nullptr), SESSION_NOT_READ);

    typeInto(MAINPANEL_TERMCMD, "TMP 0 0");   // a plain query in the terminal
    EXPECT_EQ(Session_AsFound(nullptr), SESSION_NOT_READ);
    EXPECT_EQ(countPrefix("SGN"), 0);

    sim->clearFrames();
    typeInto(MAINPANEL_TEC1MIN, "20");
    ASSERT_EQ(Session_AsFound(nullptr), SESSION_READ);
    const std::vector<std::string> commands = sim->commands();
    size_t write = 0;
    while (write < commands.size() && commands[write].rfind("TMP 0 0 ", 0) != 0)
        write++;
    std::string all;
    for (const std::string &c : commands)
        all += c + " | ";
    ASSERT_LT(write, commands.size()) << "the limit was written: " << all;
    // Every read of a save came first, the display signs last of them.
    std::set<std::string> before(commands.begin(), commands.begin() + (long)write);
    for (const char *read : {"IDN", "VER", "DSR", "LIB 1", "POT 1", "TMP 0 0", "TMP 2 1", "SNS 2", "PID 0 0",
                             "PID 2 7", "SCL", "BCK", "SGN00", "SGN07"})
        EXPECT_TRUE(before.count(read)) << read << " before the first write";
    EXPECT_DOUBLE_EQ(sim->tempLimit(0, 0), 20.0);

    std::vector<MiscValue> set;
    Session_AsFound(&set);
    EXPECT_EQ(valueOf(set, "GTEMP", "TEC1MIN"), std::to_string(15.0)) << "as found, not as written";
    EXPECT_EQ(valueOf(set, "COMMON", "DESC"), "before");

    // A second write takes no second copy.
    sim->clearFrames();
    typeInto(MAINPANEL_DESC, "after", false);
    click(MainPanel, MAINPANEL_SETDESC);
    EXPECT_EQ(countPrefix("SGN"), 0);
    Session_AsFound(&set);
    EXPECT_EQ(valueOf(set, "COMMON", "DESC"), "before");
}

TEST_F(AsFound, TheSameDeviceKeepsItsSessionAnotherBeginsANewOne)
{
    connectFresh();
    typeInto(MAINPANEL_TERMCMD, "SCL 1");   // a write typed into the terminal
    ASSERT_EQ(Session_AsFound(nullptr), SESSION_READ);
    disconnectPanel();
    connectFresh();
    EXPECT_EQ(Session_AsFound(nullptr), SESSION_READ) << "the same serial number: the same session";
    disconnectPanel();
    sim->setSerialNumber("ZK40-000999");
    connectFresh();
    EXPECT_EQ(Session_AsFound(nullptr), SESSION_NOT_READ) << "another device";
}

TEST_F(AsFound, ASilentDeviceGivesTheCopyInPart)
{
    connectFresh();
    sim->fallSilentAfter(5, 0);
    typeInto(MAINPANEL_TEC1MIN, "20");
    EXPECT_EQ(Session_AsFound(nullptr), SESSION_READ_IN_PART);
    sim->wakeUp();
}

TEST(CommandKinds, QueriesLeaveTheDeviceAsItWas)
{
    for (const char *query : {"IDN", "VER", "SNR", "DSR", "STA", "ERR", "PRF", "BCK", "SCL", "VAL 3", "LIB 1", "POT 1",
                              "SNS 2", "SGN05", "SGN 5", "LOG", "LOG 12", "TMP 0 1", "PID 2 14", "EPR0010",
                              "RMR00FF", "PWD0200002222", "PWS0200001234", " STA"})
        EXPECT_EQ(Trans_IsQuery(query), 1) << query;
    for (const char *write : {"PID 0 1 1.50000000", "TMP 0 0 20.000000", "SNS 0 3", "BCK 1", "SCL 1", "SGN05FF",
                              "LIB 1 20.0", "POT 1 200", "SNWABC", "DSWtext", "ADW0105",
                              "EPW001001", "RMW00FF01", "LOGD", "RST", "DEF", "XYZ", "", "SCLx", "PID 0 1 a"})
        EXPECT_EQ(Trans_IsQuery(write), 0) << write;
}

} // namespace
