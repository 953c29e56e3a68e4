// Control states from the connection and the access level, on the real main panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/controller.h"
#include "tests/test_app_shell.h"

using namespace apptest;

namespace {

// Painted on MAINPANEL_DEVICEID by SetUp. No control starts with this colour, so a control in
// indicator mode that shows it must have taken its background from DEVICEID.
const int INDICATOR = 0x123456;   // a colour no control has by itself

// v starts at -1 so that a read which writes nothing shows as -1, not as 0, which would pass for
// "not dimmed" or "not visible".
int attr(int control, int attribute)
{
    int v = -1;
    GetCtrlAttribute(MainPanel, control, attribute, &v);
    return v;
}

// Reads the value as a double, for integer controls too, so that snapshot() and the value checks
// compare one type.
double dval(int control)
{
    double v = -1;
    GetCtrlVal(MainPanel, control, &v);
    return v;
}

// The controls with their rules, as the technician's guide states them:
// dimmed when not connected or below dimFrom; operable from editFrom.
struct Rule {
    int control;
    int dimFrom;    // 0: by the connection alone
    int editFrom;   // 0: mode and colour are not level-gated
};

// Twenty-eight named rows come first. Of each PIDS column's 15 items, the first eight are editable
// from level 2 and the other seven are not level-gated. Every TMPS and SNSS control is editable
// from level 2, and LEDS follow the connection alone.
std::vector<Rule> rules()
{
    std::vector<Rule> r = {
        {MAINPANEL_DEVICEID, 0, 0}, {MAINPANEL_LOADFILE, 2, 0}, {MAINPANEL_SAVEFILE, 2, 0}, {MAINPANEL_COMPARE, 2, 0},
        {MAINPANEL_VERSION, 0, 0}, {MAINPANEL_SERIAL, 0, 0}, {MAINPANEL_DESC, 0, 1},
        {MAINPANEL_SETDESC, 1, 0}, {MAINPANEL_SETADDRESS, 2, 0}, {MAINPANEL_SETSERIAL, 4, 0},
        {MAINPANEL_NEWSERIAL, 0, 4}, {MAINPANEL_LOGIN, 0, 0}, {MAINPANEL_CHANGEPWD, 2, 0},
        {MAINPANEL_TERMREPLY, 0, 0}, {MAINPANEL_TERMCMD, 0, 0}, {MAINPANEL_TERMSEND, 0, 0},
        {MAINPANEL_VAL3, 0, 0}, {MAINPANEL_VAL0, 0, 0}, {MAINPANEL_VAL5, 0, 0},
        {MAINPANEL_NEWADDRESS, 0, 2}, {MAINPANEL_ERROR, 0, 0}, {MAINPANEL_STATUS, 0, 0},
        {MAINPANEL_PERF, 0, 0}, {MAINPANEL_IBIAS, 0, 1}, {MAINPANEL_IBIASSET, 0, 2},
        {MAINPANEL_IMAX, 0, 2}, {MAINPANEL_LCD, 0, 0}, {MAINPANEL_SCL, 0, 0},
    };
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 15; i++)
            r.push_back({PIDS[k][i], 0, i < 8 ? 2 : 0});
    for (int c : TMPS)
        r.push_back({c, 0, 2});
    for (int c : SNSS)
        r.push_back({c, 0, 2});
    for (int c : LEDS)
        r.push_back({c, 0, 0});
    return r;
}

class ControlStates : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        start();
        SetCtrlAttribute(MainPanel, MAINPANEL_DEVICEID, ATTR_TEXT_BGCOLOR, INDICATOR);
    }

    // All four globals are written before Set_Controls runs, so set(1, 2) means connected at level
    // 2 with both display settings at 0.
    void set(int isConnected, int level, int lcdValue = 0, int sclValue = 0)
    {
        connected = isConnected;
        spwd = level;
        lcd = lcdValue;
        scl = sclValue;
        Set_Controls();
    }

    // Every attribute and value that Set_Controls may touch, for comparisons.
    std::vector<double> snapshot()
    {
        // Holds four attributes of each main-panel control, the value of the numeric ones and the
        // timer's enabled state, all as doubles, so two snapshots compare with one EXPECT_EQ.
        std::vector<double> s;
        for (int i = 0; i < CATALOGUE_SIZE; i++) {
            if (CATALOGUE[i].panel != MAINPANEL)
                continue;
            int c = CATALOGUE[i].control;
            for (int a : {ATTR_DIMMED, ATTR_VISIBLE, ATTR_CTRL_MODE, ATTR_TEXT_BGCOLOR})
                s.push_back(attr(c, a));
            if (CATALOGUE[i].valueType == VAL_DOUBLE || CATALOGUE[i].valueType == VAL_INTEGER)
                s.push_back(dval(c));
        }
        s.push_back(attr(MAINPANEL_TIMER, ATTR_ENABLED));
        return s;
    }
};

TEST_F(ControlStates, TableRowsAtEachConnectionAndLevel)
{
    // Level -1 and the disconnected rows at levels 4 and 2 check that a lost connection dims
    // controls whatever the level.
    struct { int connected, level; } cases[] = {
        {0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {0, 4}, {1, -1}, {0, 2},
    };
    for (auto &c : cases) {
        set(c.connected, c.level);
        SCOPED_TRACE("connected " + std::to_string(c.connected) + " level " + std::to_string(c.level));
        for (const Rule &r : rules()) {
            // For example, connected at level 1, MAINPANEL_LOADFILE (dimFrom 2) gives !1 || (2 &&
            // 1 < 2) = 1, so it is dimmed, while MAINPANEL_DEVICEID (dimFrom 0) gives 0.
            int dimmed = !c.connected || (r.dimFrom && c.level < r.dimFrom);
            EXPECT_EQ(attr(r.control, ATTR_DIMMED), dimmed) << "control " << r.control;
            if (!r.editFrom)
                continue;
            // Below editFrom the control is an indicator carrying the colour read from DEVICEID,
            // as MAINPANEL_IBIASSET is at level 1.
            int editable = c.level >= r.editFrom;
            EXPECT_EQ(attr(r.control, ATTR_CTRL_MODE), editable ? VAL_HOT : VAL_INDICATOR)
                << "control " << r.control;
            EXPECT_EQ(attr(r.control, ATTR_TEXT_BGCOLOR), editable ? VAL_WHITE : INDICATOR)
                << "control " << r.control;
        }
        // The port controls work the other way round: they are dimmed exactly while connected.
        for (int c2 : {MAINPANEL_COMPORT, MAINPANEL_ADDRESS})
            EXPECT_EQ(attr(c2, ATTR_DIMMED), c.connected) << "port controls";
        EXPECT_EQ(attr(MAINPANEL_TIMER, ATTR_ENABLED), c.connected);
        // NOMASTER is shown at every level below 4, -1 included.
        EXPECT_EQ(attr(MAINPANEL_NOMASTER, ATTR_VISIBLE), c.level < 4);
    }
}

TEST_F(ControlStates, LevelThreeLooksLikeLevelTwoAndRepeatingChangesNothing)
{
    set(1, 2);
    // Level 3 must give the same attributes and values as level 2. The second half calls
    // Set_Controls twice on one state to show that a repeat changes nothing.
    std::vector<double> two = snapshot();
    set(1, 3);
    EXPECT_EQ(snapshot(), two);
    set(0, 1);
    std::vector<double> once = snapshot();
    Set_Controls();
    EXPECT_EQ(snapshot(), once);
}

TEST_F(ControlStates, NotConnectedZeroesTheValues)
{
    set(1, 4);
    // Doubles and integers are kept apart so that each control is set with a value of its own
    // type, here while connected at level 4.
    struct { int control; double value; } doubles[] = {
        {MAINPANEL_VAL0, 1.5}, {MAINPANEL_VAL3, 2.5}, {MAINPANEL_VAL5, 3.5},
        {PIDS[1][3], 4.5}, {PIDS[2][12], 5.5}, {TMPS[4], 6.5},
        {MAINPANEL_IBIAS, 7.5}, {MAINPANEL_IBIASSET, 8.5}, {MAINPANEL_IMAX, 9.5},
    };
    struct { int control; int value; } ints[] = {
        {MAINPANEL_STATUS, 17}, {MAINPANEL_ERROR, 3}, {MAINPANEL_PERF, 99},
        {SNSS[1], 3}, {LEDS[2], 1},
    };
    for (auto &d : doubles)
        SetCtrlVal(MainPanel, d.control, d.value);
    for (auto &i : ints)
        SetCtrlVal(MainPanel, i.control, i.value);

    Set_Controls();   // connected: values stay
    for (auto &d : doubles)
        EXPECT_DOUBLE_EQ(dval(d.control), d.value) << d.control;
    for (auto &i : ints)
        EXPECT_DOUBLE_EQ(dval(i.control), i.value) << i.control;

    set(0, 4);
    // After the disconnect every one of them reads 0, the integer controls as well.
    for (auto &d : doubles)
        EXPECT_DOUBLE_EQ(dval(d.control), 0.0) << d.control;
    for (auto &i : ints)
        EXPECT_DOUBLE_EQ(dval(i.control), 0.0) << i.control;
}

TEST_F(ControlStates, GridItemZeroAcceptsZeroAfterADisconnect)
{
    set(1, 2);
    // Item zero of each column gets the range 15 to 80 and the value 25. After the disconnect the
    // minimum must be 0, the maximum still 80 and the value 0, so the lowered minimum lets the
    // zero be held.
    for (int k = 0; k < 3; k++) {
        SetCtrlAttribute(MainPanel, PIDS[k][0], ATTR_MAX_VALUE, 80.0);
        SetCtrlAttribute(MainPanel, PIDS[k][0], ATTR_MIN_VALUE, 15.0);
        SetCtrlVal(MainPanel, PIDS[k][0], 25.0);
    }
    set(0, 0);
    for (int k = 0; k < 3; k++) {
        double min = -1, max = -1;
        GetCtrlAttribute(MainPanel, PIDS[k][0], ATTR_MIN_VALUE, &min);
        GetCtrlAttribute(MainPanel, PIDS[k][0], ATTR_MAX_VALUE, &max);
        EXPECT_DOUBLE_EQ(min, 0.0);
        EXPECT_DOUBLE_EQ(max, 80.0);
        EXPECT_DOUBLE_EQ(dval(PIDS[k][0]), 0.0) << "channel " << k;
    }
}

// A device value that none of the ring's items holds dims the ring, which
// shows that value (as its number), not an item it is not.
TEST_F(ControlStates, DisplaySettingsAboveOneAreDimmedAndShowTheirValue)
{
    // The fields are lcd, scl, the expected dimming, then the expected values. Values 0 and 1
    // leave a ring undimmed: {2, 1} dims only LCD, {0, 255} only SCL, and {7, 9} both, each ring
    // showing its number.
    struct { int lcd, scl; int lcdDim, sclDim; int lcdVal, sclVal; } cases[] = {
        {1, 0, 0, 0, 1, 0}, {2, 1, 1, 0, 2, 1}, {0, 255, 0, 1, 0, 255}, {7, 9, 1, 1, 7, 9},
    };
    for (auto &c : cases) {
        set(1, 2, c.lcd, c.scl);
        EXPECT_EQ(attr(MAINPANEL_LCD, ATTR_DIMMED), c.lcdDim) << c.lcd;
        EXPECT_EQ(attr(MAINPANEL_SCL, ATTR_DIMMED), c.sclDim) << c.scl;
        EXPECT_DOUBLE_EQ(dval(MAINPANEL_LCD), c.lcdVal) << c.lcd;
        EXPECT_DOUBLE_EQ(dval(MAINPANEL_SCL), c.sclVal) << c.scl;
    }
    set(0, 2, 1, 1);
    // Disconnected, both rings read 0 although 1 was passed.
    EXPECT_DOUBLE_EQ(dval(MAINPANEL_LCD), 0);
    EXPECT_DOUBLE_EQ(dval(MAINPANEL_SCL), 0);
}

TEST_F(ControlStates, GridValuesKeepTheirModeAndLogButtonIsOnlyDimmed)
{
    // PIDS[0][9] lies past the first eight items, so the mode and colour put on it here must
    // survive both level 4 and level 0.
    SetCtrlAttribute(MainPanel, PIDS[0][9], ATTR_CTRL_MODE, VAL_HOT);
    SetCtrlAttribute(MainPanel, PIDS[0][9], ATTR_TEXT_BGCOLOR, 0xABCDEF);
    set(1, 4);
    EXPECT_EQ(attr(PIDS[0][9], ATTR_CTRL_MODE), VAL_HOT);
    EXPECT_EQ(attr(PIDS[0][9], ATTR_TEXT_BGCOLOR), 0xABCDEF);
    set(1, 0);
    EXPECT_EQ(attr(PIDS[0][9], ATTR_CTRL_MODE), VAL_HOT);

    // While connected, MAINPANEL_LOG keeps whichever dimming it had before, 0 or 1; a disconnect
    // always dims it.
    for (int before : {0, 1}) {
        SetCtrlAttribute(MainPanel, MAINPANEL_LOG, ATTR_DIMMED, before);
        set(1, 2);
        EXPECT_EQ(attr(MAINPANEL_LOG, ATTR_DIMMED), before) << "connected: left alone";
        set(0, 2);
        EXPECT_EQ(attr(MAINPANEL_LOG, ATTR_DIMMED), 1);
    }
}

TEST_F(ControlStates, IndicatorColourIsReadAtEveryCall)
{
    set(1, 0);
    EXPECT_EQ(attr(MAINPANEL_DESC, ATTR_TEXT_BGCOLOR), INDICATOR);
    // A new DEVICEID colour must show up on the very next call, on MAINPANEL_DESC and TMPS[3]
    // alike, so the colour is not kept from an earlier call.
    SetCtrlAttribute(MainPanel, MAINPANEL_DEVICEID, ATTR_TEXT_BGCOLOR, 0x654321);
    Set_Controls();
    EXPECT_EQ(attr(MAINPANEL_DESC, ATTR_TEXT_BGCOLOR), 0x654321);
    EXPECT_EQ(attr(TMPS[3], ATTR_TEXT_BGCOLOR), 0x654321);
}

TEST(CheckUser, SignedComparison)
{
    // Check_User(n) must be nonzero exactly when spwd < n, compared as signed values, so level -1
    // against 0 and -5 against 1 both count as below.
    struct { int level, n, below; } cases[] = {
        {0, 1, 1}, {1, 1, 0}, {2, 4, 1}, {4, 4, 0}, {-1, 0, 1}, {-5, 1, 1}, {3, 2, 0},
    };
    // spwd is a global that other tests rely on, so it is saved and put back.
    int saved = spwd;
    for (auto &c : cases) {
        spwd = c.level;
        EXPECT_EQ(Check_User(c.n) != 0, c.below != 0) << c.level << " < " << c.n;
    }
    spwd = saved;
}

} // namespace
