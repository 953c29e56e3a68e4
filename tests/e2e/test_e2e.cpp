// The real zk40-service on a real X server (its own Xvfb), driven with real X
// input: pointer moves, clicks and key presses go through the X server, as a
// user's would. The device is the zk40-sim program; what reached it is read
// from its frame log, what the tool shows from the window list and the screen.
// These are the checks that the offscreen platform of the other tests cannot
// make: how the display delivers input while the tool talks to the device.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "tests/e2e/layout.h"
#include "tests/e2e/xsession.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr int kLongMs = 60000;          // a generous limit for whatever the machine is doing
constexpr long kInputTakenMs = 1000;    // a click takes effect within this, whatever the device does
const char kMaster[] = "5A5A1234";      // the master access code of the tool and the device alike
const char kLogout[] = "PWD0100000000";

std::string text(int n)
{
    return controlOf("TRANSPANEL", "TEXT_" + std::to_string(n))["value"].toString().toStdString();
}

bool waitUntil(const std::function<bool()> &condition, int limitMs = kLongMs)
{
    const Clock::time_point t0 = Clock::now();
    while (!condition()) {
        if (msSince(t0) > limitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class EndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string tmpl = (fs::temp_directory_path() / "zk40-e2e-XXXXXX").string();
        suiteDir = mkdtemp(tmpl.data());
        x = new XSession;
        serverUp = x->start(suiteDir + "/xvfb.log");
    }
    static void TearDownTestSuite()
    {
        delete x;
        x = nullptr;
        std::error_code ec;
        fs::remove_all(suiteDir, ec);
    }

    void SetUp() override
    {
        ASSERT_TRUE(serverUp) << "Xvfb did not start (see " << suiteDir << "/xvfb.log)";
        dir = suiteDir + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir + "/home/.config");
        fs::create_directories(dir + "/run");
        fs::permissions(dir + "/run", fs::perms::owner_all);
        link = dir + "/com1";
        frameLog = dir + "/frames";
    }

    void TearDown() override
    {
        tool.stop();
        sim.stop();
        if (HasFailure()) {
            for (const char *f : {"tool.out", "sim.out"}) {
                std::ifstream in(dir + "/" + f);
                std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                std::printf("---- %s\n%s", f, all.c_str());
            }
            std::printf("---- frames\n");
            for (const std::string &f : frames())
                std::printf("%s\n", f.c_str());
        }
    }

    void startSim(std::vector<std::string> args = {})
    {
        std::vector<std::string> argv = {ZK40_E2E_SIM, "--pacing", "--link", link, "--frame-log", frameLog,
                                         "--master", kMaster};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(sim.start(argv, {}, dir + "/sim.out"));
        ASSERT_TRUE(waitUntil([&] { return access(link.c_str(), F_OK) == 0; })) << "the simulator's port";
    }

    void startTool(std::vector<std::string> env = {})
    {
        static int instances = 0;
        std::vector<std::string> all = {
            "DISPLAY=" + x->display(), "QT_QPA_PLATFORM=xcb", "HOME=" + dir + "/home",
            "XDG_CONFIG_HOME=" + dir + "/home/.config", "XDG_RUNTIME_DIR=" + dir + "/run", "TMPDIR=" + dir,
            "ZK40_COM1=" + link,
            "ZK40_MASTER_CODE=" + std::string(kMaster),
            "ZK40_INSTANCE_NAME=e2e-" + std::to_string(getpid()) + "-" + std::to_string(++instances),
            "ZK40_RESOURCE_DIR=" + resourceDir(), "WAYLAND_DISPLAY"};
        all.insert(all.end(), env.begin(), env.end());
        ASSERT_TRUE(tool.start({ZK40_E2E_SERVICE}, all, dir + "/tool.out", dir));
        ASSERT_TRUE(waitUntil([&] { return mainWindow().id != 0 || !tool.running(); }));
        ASSERT_NE(mainWindow().id, 0u) << "the main window is shown";
        ASSERT_TRUE(waitShown(Shown::NotConnected)) << "the main window is drawn, not connected";
    }

    // The main window's title carries the version after the panel's own title.
    Window mainWindow() { return x->window(title("MAINPANEL") + " " + ZK40_VERSION); }

    // The centre of a control on the screen, in the window of its panel.
    struct Point {
        int x, y;
    };
    Point at(const Window &w, const std::string &panelName, const std::string &name)
    {
        QJsonObject c = controlOf(panelName, name);
        return {w.x + c["left"].toInt() + c["width"].toInt() / 2, w.y + c["top"].toInt() + c["height"].toInt() / 2};
    }
    void clickOn(const std::string &name)
    {
        Point p = at(mainWindow(), "MAINPANEL", name);
        x->click(p.x, p.y);
    }
    // The pointer comes to rest on a control, as a user's does before a click:
    // the click that follows is then a press and a release and nothing else.
    void restOn(const std::string &name)
    {
        Point p = at(mainWindow(), "MAINPANEL", name);
        x->moveTo(p.x, p.y);
    }
    // The connect button shows the state of the connection by its colour:
    // red to connect, green (labelled as the disconnect) while connected.
    // Unknown while the window is not yet drawn.
    enum class Shown { Unknown, Connected, NotConnected };
    Shown shown()
    {
        Window w = mainWindow();
        if (w.id == 0)
            return Shown::Unknown;
        QJsonObject c = controlOf("MAINPANEL", "CONNECT");
        unsigned long rgb = x->pixel(w.x + c["left"].toInt() + 4, w.y + c["top"].toInt() + c["height"].toInt() / 2);
        int r = (int)(rgb >> 16) & 0xFF, g = (int)(rgb >> 8) & 0xFF, b = (int)rgb & 0xFF;
        if (g > 2 * r && g > 2 * b)
            return Shown::Connected;
        if (r > 2 * g && r > 2 * b)
            return Shown::NotConnected;
        return Shown::Unknown;
    }
    bool waitShown(Shown state, int limitMs = kLongMs)
    {
        return waitUntil([&] { return shown() == state; }, limitMs);
    }

    std::vector<std::string> frames() const
    {
        std::ifstream in(frameLog);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Index of the first frame from `from` on that begins with prefix, or -1.
    int frameFrom(size_t from, const std::string &prefix) const
    {
        std::vector<std::string> all = frames();
        for (size_t i = from; i < all.size(); i++)
            if (all[i].rfind(prefix, 0) == 0)
                return (int)i;
        return -1;
    }
    bool waitForFrame(size_t from, const std::string &prefix, int limitMs = kLongMs)
    {
        return waitUntil([&] { return frameFrom(from, prefix) >= 0; }, limitMs);
    }

    // Logs in with the master access code as a technician does: the login
    // button, a click into the password field, the code and Enter. Each step
    // waits for what the one before it brought, not for a time: the dialog
    // shown, focused and drawn; the code shown in the field before Enter (on
    // a busy machine a key sent ahead of the dialog's first drawing went to a
    // dialog that was not yet ready, and the login never came).
    void loginWithMaster()
    {
        clickOn("LOGIN");
        ASSERT_TRUE(waitUntil([&] { return x->window(title("PWDPANEL")).id != 0; })) << "the login dialog";
        const Window dialog = x->window(title("PWDPANEL"));
        x->focus(dialog);
        ASSERT_TRUE(waitUntil([&] { return x->focused() == dialog.id; })) << "the dialog has the focus";
        QJsonObject c = controlOf("PWDPANEL", "PASSWORD");
        const int fx = dialog.x + c["left"].toInt(), fy = dialog.y + c["top"].toInt();
        const int fw = c["width"].toInt(), fh = c["height"].toInt();
        // Pixels of the field's middle row that are not the white of its
        // inside: the text cursor, what the field shows, its buttons; each
        // character typed adds some.
        auto marked = [&] {
            const std::string row = x->pixels(fx + 2, fy + fh / 2, fw - 4, 1);
            int n = 0;
            for (size_t i = 0; i + 3 < row.size(); i += 4)   // 32-bit pixels
                n += (unsigned char)row[i] != 0xFF || (unsigned char)row[i + 1] != 0xFF ||
                     (unsigned char)row[i + 2] != 0xFF;
            return n;
        };
        ASSERT_TRUE(waitUntil([&] { return x->pixel(fx + fw / 2, fy + fh / 2) == 0xFFFFFF; })) << "the dialog is drawn";
        const int before = marked();
        size_t from = frames().size();
        x->click(fx + fw / 2, fy + fh / 2);
        x->type("5a5a1234");
        ASSERT_TRUE(waitUntil([&] { return marked() >= before + 12; })) << "the code shows in the field";
        x->key("Return");
        ASSERT_TRUE(waitForFrame(from, std::string("PWD01") + kMaster)) << "the login";
        ASSERT_TRUE(waitUntil([&] { return x->window(title("PWDPANEL")).id == 0; }));
    }

    // Connects with a click and waits until the first poll has begun.
    void connect()
    {
        size_t from = frames().size();
        clickOn("CONNECT");
        ASSERT_TRUE(waitForFrame(from, "IDN")) << "the connect reached the device";
        ASSERT_TRUE(waitForFrame(from, "STA")) << "the poll began";
        ASSERT_TRUE(waitShown(Shown::Connected));
    }

    // The device falls silent; returns once a poll has found it so, with the
    // index in the frame log where the polls of the silent device begin: from
    // there on each poll is one query sent three times.
    size_t silence()
    {
        size_t from = frames().size();
        sim.signal(SIGUSR2);
        size_t start = 0;
        EXPECT_TRUE(waitUntil([&] {
            std::vector<std::string> all = frames();
            for (size_t i = from; i + 2 < all.size(); i++)
                if (all[i] == all[i + 1] && all[i] == all[i + 2]) {
                    start = i + 3;
                    return true;
                }
            return false;
        })) << "the device fell silent";
        return start;
    }

    // Waits until the tool is in the middle of a poll of the silent device:
    // the second of its three transmissions has just arrived, so the tool
    // waits for an answer for half a second more and draws its lamps. Input
    // that arrives now must not be held back by that.
    void midSilentPoll(size_t start)
    {
        size_t target = 0;
        ASSERT_TRUE(waitUntil([&] {
            size_t n = frames().size();
            if (target == 0 || n > target)
                target = start + ((n - start) / 3 + 1) * 3 - 1;
            return n == target;
        })) << "the polls of the silent device go on";
    }

    static XSession *x;
    static bool serverUp;
    static std::string suiteDir;
    std::string dir, link, frameLog;
    Process sim, tool;
};

XSession *EndToEnd::x = nullptr;
bool EndToEnd::serverUp = false;
std::string EndToEnd::suiteDir;

TEST_F(EndToEnd, ConnectAndDisconnect)
{
    startSim();
    startTool();
    connect();

    size_t from = frames().size();
    clickOn("CONNECT");   // now labelled as the disconnect
    ASSERT_TRUE(waitForFrame(from, kLogout)) << "the disconnect logs out";
    EXPECT_TRUE(waitShown(Shown::NotConnected));

    // Not connected: the close request ends the tool without another frame.
    size_t after = frames().size();
    x->requestClose(mainWindow());
    EXPECT_EQ(tool.wait(kLongMs), 0);
    EXPECT_EQ(frames().size(), after);
}

// On a real display the traffic lamps show each transaction: TX while the
// frame waits for its acknowledgement, RX while the reply is read. A device
// that takes 150 ms for each answer keeps each lamp lit long enough to be seen
// on the screen, one without the other.
TEST_F(EndToEnd, TrafficLampsShowOnTheScreenDuringATransaction)
{
    startSim({"--ack-delay", "150", "--reply-delay", "150"});
    startTool();
    connect();
    auto lamp = [&](const char *name) {
        Point p = at(mainWindow(), "MAINPANEL", name);
        const unsigned long rgb = x->pixel(p.x, p.y);
        const int r = int(rgb >> 16) & 0xFF, g = int(rgb >> 8) & 0xFF;
        return name[0] == 'T' ? g > 0xA0 : r > 0xA0 && g > 0x80;   // the lit colours: green, amber
    };
    bool txOnly = false, rxOnly = false;
    EXPECT_TRUE(waitUntil([&] {
        const bool tx = lamp("TXLED"), rx = lamp("RXLED");
        txOnly = txOnly || (tx && !rx);
        rxOnly = rxOnly || (rx && !tx);
        return txOnly && rxOnly;
    })) << "TX alone " << txOnly << ", RX alone " << rxOnly;
}

// Each click lands while the tool waits for the silent device's answer, with
// the pointer already resting on the button: no other X event follows it that
// could wake the event loop. The second is the limit; three rounds are taken and their median is held to it,
// so that one round slowed by a busy machine does not decide. Input held back
// until some other X event arrives takes many seconds in every round.
TEST_F(EndToEnd, SilentDeviceTakesChartAndDisconnectWithinASecond)
{
    startSim();
    startTool();
    std::vector<long> chart, disconnect;
    for (int round = 0; round < 3; round++) {
        if (round > 0)
            sim.signal(SIGUSR2);   // the device answers again
        connect();
        const size_t start = silence();

        restOn("SHOWGRAPH");
        midSilentPoll(start);
        clickOn("SHOWGRAPH");
        Clock::time_point t0 = Clock::now();
        ASSERT_TRUE(waitUntil([&] { return x->window(title("GRAPHPANEL")).id != 0; })) << "the chart window";
        chart.push_back(msSince(t0));

        x->requestClose(x->window(title("GRAPHPANEL")));
        ASSERT_TRUE(waitUntil([&] { return x->window(title("GRAPHPANEL")).id == 0; }));

        restOn("CONNECT");
        midSilentPoll(start);
        size_t from = frames().size();
        ASSERT_EQ(shown(), Shown::Connected);
        clickOn("CONNECT");
        t0 = Clock::now();
        ASSERT_TRUE(waitShown(Shown::NotConnected)) << "disconnected";
        disconnect.push_back(msSince(t0));
        EXPECT_EQ(frameFrom(from, kLogout), -1) << "a silent device is not asked to log out";
        std::printf("round %d, click to effect with the device silent: chart %ld ms, disconnect %ld ms\n", round + 1,
                    chart.back(), disconnect.back());
    }
    std::sort(chart.begin(), chart.end());
    std::sort(disconnect.begin(), disconnect.end());
    EXPECT_LE(chart[1], kInputTakenMs) << "median of the chart's rounds";
    EXPECT_LE(disconnect[1], kInputTakenMs) << "median of the disconnect's rounds";
}

TEST_F(EndToEnd, AdapterPulledOutEndsTheConnectionWithOneMessage)
{
    startSim();
    // The wait for the device turned off in the settings (third line 0).
    fs::create_directories(dir + "/home/.config/ZK40 Service");
    std::ofstream(dir + "/home/.config/ZK40 Service/ZK40 Service.ini") << "1 0\n0\n0";
    startTool();
    connect();
    sim.signal(SIGUSR1);
    ASSERT_TRUE(waitUntil([&] { return x->window(text(32)).id != 0; })) << "the message";
    EXPECT_TRUE(waitShown(Shown::NotConnected)) << "the connection ended with the message";
    // The window manager's part: the new message gets the focus. Enter takes it.
    x->focus(x->window(text(32)));
    x->key("Return");
    ASSERT_TRUE(waitUntil([&] { return x->window(text(32)).id == 0; })) << "the message taken";

    // The adapter back in: a click connects again, and no second message came.
    sim.stop();
    startSim();
    connect();
    EXPECT_EQ(x->window(text(32)).id, 0u) << "one message only";
    size_t from = frames().size();
    x->requestClose(mainWindow());
    EXPECT_EQ(tool.wait(kLongMs), 0);
    EXPECT_GE(frameFrom(from, kLogout), 0);
}

// With the wait on (the default), the pulled adapter gives a note on the main
// window in place of the message, and the device back on its port is
// connected again by itself, with nothing written to it.
TEST_F(EndToEnd, AdapterPulledOutAndBackConnectsAgainByItself)
{
    startSim();
    startTool();
    connect();
    auto noteShown = [&] {
        Window w = mainWindow();
        QJsonObject c = controlOf("MAINPANEL", "LOSTNOTE");
        unsigned long rgb = x->pixel(w.x + c["left"].toInt() + c["width"].toInt() - 3, w.y + c["top"].toInt() + 2);
        int r = (int)(rgb >> 16) & 0xFF, g = (int)(rgb >> 8) & 0xFF, b = (int)rgb & 0xFF;
        return r > 150 && g < 60 && b < 60;
    };
    ASSERT_TRUE(waitForFrame(0, "PID 2 14")) << "the first poll read the whole grid";
    std::vector<std::string> connectFrames = frames();
    sim.signal(SIGUSR1);
    ASSERT_TRUE(waitUntil(noteShown)) << "the note on the main window";
    EXPECT_EQ(x->window(text(32)).id, 0u) << "no message box";

    sim.stop();
    size_t from = frames().size();
    startSim();   // the adapter back in
    ASSERT_TRUE(waitForFrame(from, "IDN")) << "the port that appeared was asked";
    ASSERT_TRUE(waitForFrame(from, "STA")) << "connected again: the poll goes on";
    EXPECT_TRUE(waitShown(Shown::Connected));
    EXPECT_TRUE(waitUntil([&] { return !noteShown(); })) << "the note went";
    EXPECT_EQ(x->window(text(32)).id, 0u) << "no message box";
    const std::set<std::string> known(connectFrames.begin(), connectFrames.end());
    std::vector<std::string> after = frames();
    for (size_t i = from; i < after.size(); i++)
        EXPECT_TRUE(known.count(after[i])) << "not sent by the connect or its polls: " << after[i];
}

TEST_F(EndToEnd, GermanDecimalCommaReachesTheDeviceAsAPoint)
{
    startSim();
    startTool({"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"});
    connect();

    // Log in with the master access code: the controller grid becomes editable.
    loginWithMaster();
    if (HasFatalFailure())
        return;

    size_t from = frames().size();
    clickOn("TEC1_ITEM1");
    x->key("a", true);
    x->type("2,5");
    x->key("Return");
    ASSERT_TRUE(waitForFrame(from, "PID 0 1 ")) << "the grid write";
    std::vector<std::string> all = frames();
    std::string written = all[(size_t)frameFrom(from, "PID 0 1 ")];
    EXPECT_EQ(written.substr(0, written.size() - 2), "PID 0 1 2.500000");
}

// The login as a technician types it: the dialog opens at the level last
// used (here the remembered login's) with the cursor in the password field,
// so the digits and Enter go straight in. Enter on an empty field sends
// nothing and keeps the dialog open.
TEST_F(EndToEnd, LoginByTypingAtOnce)
{
    startSim();
    fs::create_directories(dir + "/home/.config/ZK40 Service");
    std::ofstream(dir + "/home/.config/ZK40 Service/ZK40 Service.ini") << "1 0 2 00002222\n0\n";
    startTool();
    connect();

    clickOn("LOGIN");
    ASSERT_TRUE(waitUntil([&] { return x->window(title("PWDPANEL")).id != 0; })) << "the login dialog";
    x->focus(x->window(title("PWDPANEL")));   // as a window manager gives a new window the focus
    size_t from = frames().size();
    x->key("Return");   // nothing typed yet: the dialog stays, and what follows goes into it
    x->type("2222");
    x->key("Return");
    ASSERT_TRUE(waitForFrame(from, "PWD0200002222")) << "typed at once, at the level last used";
    EXPECT_EQ(frameFrom(from, "PWD"), frameFrom(from, "PWD0200002222")) << "the empty Enter sent nothing";
    EXPECT_TRUE(waitUntil([&] { return x->window(title("PWDPANEL")).id == 0; })) << "logged in, the dialog closes";
}

// A wheel turned over a field that writes to the device, the field clicked
// into first, changes nothing there: no frame goes out but the poll's. The
// arrow key still steps the field, and its one step is written.
TEST_F(EndToEnd, WheelOverAFocusedFieldWritesNothing)
{
    startSim();
    startTool();
    connect();
    loginWithMaster();
    if (HasFatalFailure())
        return;
    size_t from = 0;

    for (const char *name : {"TEC2_ITEM2", "TEC3_ITEM0", "TEC1MAX", "SENSOR2"}) {
        SCOPED_TRACE(name);
        clickOn(name);
        if (std::string(name) == "SENSOR2")
            x->key("Escape");   // the click opened the ring's list
        from = frames().size();
        x->wheel(1);
        x->wheel(-2);
        // Two polls later: any write of the wheel would have gone out by now.
        size_t sta = from;
        for (int polls = 0; polls < 2; polls++) {
            ASSERT_TRUE(waitForFrame(sta, "STA")) << "the poll goes on";
            sta = (size_t)frameFrom(sta, "STA") + 1;
        }
        for (size_t i = from; i < frames().size(); i++) {
            const std::string f = frames()[i];
            for (const char *write : {"PID 1 2 ", "PID 2 0 ", "TMP ", "SNS 1 "})
                EXPECT_NE(f.rfind(write, 0), 0u) << "written by the wheel: " << f;
        }
    }
    // The keys still step: one Up on TEC3 W, one write.
    clickOn("TEC3_ITEM0");
    from = frames().size();
    x->key("Up");
    ASSERT_TRUE(waitForFrame(from, "PID 2 0 ")) << "the arrow key steps the field";
}

// After a grid entry the focus rests on nothing that acts on a key: a second
// Enter (and a Space) leaves the connection alone, and Tab goes on to the
// grid's next cell, where typed digits go in and are written.
TEST_F(EndToEnd, EnterTwiceAfterAGridEntryKeepsTheConnectionAndTabGoesOn)
{
    startSim();
    startTool({"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"});
    connect();
    loginWithMaster();
    if (HasFatalFailure())
        return;

    size_t from = frames().size();
    clickOn("TEC3_ITEM1");
    x->key("a", true);
    x->type("10");
    x->key("Return");
    ASSERT_TRUE(waitForFrame(from, "PID 2 1 10.000000")) << "the grid write";
    x->key("Return");
    x->key("space");
    x->key("Return");
    // Two polls later any act of those keys would have reached the device.
    size_t sta = from;
    for (int polls = 0; polls < 2; polls++) {
        ASSERT_TRUE(waitForFrame(sta, "STA")) << "the poll goes on";
        sta = (size_t)frameFrom(sta, "STA") + 1;
    }
    EXPECT_EQ(frameFrom(from, "PWD"), -1) << "no logout";
    EXPECT_EQ(shown(), Shown::Connected);

    from = frames().size();
    clickOn("TEC1_ITEM1");
    x->key("a", true);
    x->type("15");
    x->key("Tab");
    x->type("0,6");
    x->key("Return");
    ASSERT_TRUE(waitForFrame(from, "PID 0 1 15.000000")) << "the entry, taken on Tab";
    ASSERT_TRUE(waitForFrame(from, "PID 0 2 0.600000")) << "typed into the next cell after Tab";
    EXPECT_EQ(shown(), Shown::Connected);
}

TEST_F(EndToEnd, CloseRequestWhileConnectedLogsOut)
{
    startSim();
    startTool();
    connect();
    size_t from = frames().size();
    x->requestClose(mainWindow());
    EXPECT_EQ(tool.wait(kLongMs), 0);
    int logout = frameFrom(from, kLogout);
    ASSERT_GE(logout, 0);
    EXPECT_EQ((size_t)logout, frames().size() - 1) << "the logout is the last frame";
}

} // namespace
