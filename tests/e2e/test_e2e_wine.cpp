// The Windows build of zk40-service under Wine, on an X server of its own,
// driven with real X input (XTEST) against the zk40-sim program behind Wine's
// COM1, next to the Linux build doing the same against a simulator of its
// own: what reaches the devices must be the same frames. Run by
// scripts/test-windows.sh, which prepares the Wine prefix and gives:
//   ZK40_WINEPREFIX       the prefix (its COM1 is the path ZK40_WIN_COM1)
//   ZK40_WIN_COM1         the path that Wine's COM1 names (a link to the pty)
//   ZK40_WIN_SERVICE      zk40-service.exe
//   ZK40_WIN_SCALE        the display scaling the prefix is set to (1, 1.5)
//   ZK40_WIN_SCREENSHOT   where the screenshot case writes the window (PNG)
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/e2e/layout.h"
#include "tests/e2e/xsession.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr int kLongMs = 120000;   // Wine's first window takes a while on a busy machine
const char kMaster[] = "5A5A1234";
const char kLogout[] = "PWD0100000000";

std::string env(const char *name)
{
    const char *v = getenv(name);
    return v ? v : "";
}

// A program by name, as the shell finds it on the PATH (the programs are
// started without a shell); empty when there is none.
std::string onPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

bool waitUntil(const std::function<bool()> &condition, int limitMs = kLongMs)
{
    const Clock::time_point t0 = Clock::now();
    while (!condition()) {
        if (msSince(t0) > limitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> readLines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One tool (the Linux or the Windows build) with a simulator of its own.
struct ToolRun {
    std::string dir, frameLog;
    Process sim, tool;
    std::vector<std::string> frames() const { return readLines(frameLog); }
    int frameFrom(size_t from, const std::string &prefix) const
    {
        const std::vector<std::string> all = frames();
        for (size_t i = from; i < all.size(); i++)
            if (all[i].rfind(prefix, 0) == 0)
                return int(i);
        return -1;
    }
    bool waitForFrame(size_t from, const std::string &prefix) const
    {
        return waitUntil([&] { return frameFrom(from, prefix) >= 0; });
    }
};

class WineEndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string tmpl = (fs::temp_directory_path() / "zk40-e2e-wine-XXXXXX").string();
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
        ASSERT_TRUE(serverUp) << "Xvfb did not start";
        ASSERT_FALSE(env("ZK40_WINEPREFIX").empty()) << "run by scripts/test-windows.sh";
        const std::string s = env("ZK40_WIN_SCALE");
        scale = s.empty() ? 1.0 : std::stod(s);
    }
    void TearDown() override
    {
        for (ToolRun *r : {&linux_, &wine}) {
            r->tool.stop();
            r->sim.stop();
            if (HasFailure() && !r->dir.empty())
                for (const char *f : {"tool.out", "sim.out"}) {
                    std::ifstream in(r->dir + "/" + f);
                    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    std::printf("---- %s/%s\n%s", r->dir.c_str(), f, all.c_str());
                }
        }
    }

    void startSim(ToolRun &r, const std::string &name, const std::string &link)
    {
        r.dir = suiteDir + "/" + name;
        fs::create_directories(r.dir + "/home/.config");
        r.frameLog = r.dir + "/frames";
        std::error_code ec;
        fs::remove(link, ec);
        ASSERT_TRUE(r.sim.start({env("ZK40_E2E_SIM"), "--pacing", "--link", link, "--frame-log", r.frameLog,
                                 "--master", kMaster},
                                {}, r.dir + "/sim.out"));
        ASSERT_TRUE(waitUntil([&] { return access(link.c_str(), F_OK) == 0; })) << "the simulator's port";
    }

    // The Windows build in the prefix; its COM1 is the simulator's pty.
    void startWineTool()
    {
        startSim(wine, "wine", env("ZK40_WIN_COM1"));
        std::vector<std::string> all = {"DISPLAY=" + x->display(), "WINEPREFIX=" + env("ZK40_WINEPREFIX"),
                                        "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=",
                                        "ZK40_MASTER_CODE=" + std::string(kMaster), "LANG=C.UTF-8", "LC_ALL",
                                        "ZK40_COM1", "ZK40_RESOURCE_DIR", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
        const std::string launcher = onPath("wine");
        ASSERT_FALSE(launcher.empty()) << "wine is not on the PATH";
        ASSERT_TRUE(wine.tool.start({launcher, env("ZK40_WIN_SERVICE")}, all, wine.dir + "/tool.out", wine.dir));
        ASSERT_TRUE(waitUntil([&] { return mainWindow().id != 0 || !wine.tool.running(); }));
        ASSERT_NE(mainWindow().id, 0u) << "the main window is shown";
        ASSERT_TRUE(waitUntil([&] { return findClient(); })) << "the main window is drawn, not connected";
    }

    // The Linux build, as tests/e2e runs it.
    void startLinuxTool()
    {
        startSim(linux_, "linux", suiteDir + "/linux-com1");
        std::vector<std::string> all = {"DISPLAY=" + x->display(), "QT_QPA_PLATFORM=xcb",
                                        "HOME=" + linux_.dir + "/home",
                                        "XDG_CONFIG_HOME=" + linux_.dir + "/home/.config", "TMPDIR=" + linux_.dir,
                                        "ZK40_COM1=" + suiteDir + "/linux-com1",
                                        "ZK40_MASTER_CODE=" + std::string(kMaster),
                                        "ZK40_INSTANCE_NAME=e2e-wine-" + std::to_string(getpid()),
                                        "ZK40_RESOURCE_DIR=" + resourceDir(), "WAYLAND_DISPLAY", "APPDATA"};
        ASSERT_TRUE(linux_.tool.start({env("ZK40_E2E_SERVICE")}, all, linux_.dir + "/tool.out", linux_.dir));
        ASSERT_TRUE(waitUntil([&] { return mainWindow().id != 0 || !linux_.tool.running(); }));
        ASSERT_TRUE(waitUntil([&] { return findClient(); }));
    }

    Window mainWindow() { return x->window(title("MAINPANEL") + " " + ZK40_VERSION); }

    // Where the window's client area begins on the screen: found by the red
    // of the connect button, since Wine and X frame a window differently.
    bool findClient()
    {
        Window w = mainWindow();
        if (w.id == 0)
            return false;
        QJsonObject c = controlOf("MAINPANEL", "CONNECT");
        const int cx = int(c["left"].toInt() * scale) + 4, cy = int((c["top"].toInt() + c["height"].toInt() / 2) * scale);
        for (int dy = 0; dy <= 60; dy++)
            for (int dx = 0; dx <= 12; dx++) {
                if (!isRed(x->pixel(w.x + cx + dx, w.y + cy + dy)))
                    continue;
                // The button's left edge: step back while still red.
                int left = w.x + cx + dx;
                while (left > w.x && isRed(x->pixel(left - 1, w.y + cy + dy)))
                    left--;
                originX = left - int(c["left"].toInt() * scale);
                originY = w.y + dy;
                return true;
            }
        return false;
    }
    static bool isRed(unsigned long rgb)
    {
        int r = int(rgb >> 16) & 0xFF, g = int(rgb >> 8) & 0xFF, b = int(rgb) & 0xFF;
        return r > 2 * g && r > 2 * b;
    }
    static bool isGreen(unsigned long rgb)
    {
        int r = int(rgb >> 16) & 0xFF, g = int(rgb >> 8) & 0xFF, b = int(rgb) & 0xFF;
        return g > 2 * r && g > 2 * b;
    }
    struct Point {
        int x, y;
    };
    Point at(int ox, int oy, const std::string &panelName, const std::string &name)
    {
        QJsonObject c = controlOf(panelName, name);
        return {ox + int((c["left"].toInt() + c["width"].toInt() / 2) * scale),
                oy + int((c["top"].toInt() + c["height"].toInt() / 2) * scale)};
    }
    void clickOn(const std::string &name)
    {
        Point p = at(originX, originY, "MAINPANEL", name);
        x->click(p.x, p.y);
    }
    bool connectedShown()
    {
        QJsonObject c = controlOf("MAINPANEL", "CONNECT");
        return isGreen(x->pixel(originX + int(c["left"].toInt() * scale) + 4,
                                originY + int((c["top"].toInt() + c["height"].toInt() / 2) * scale)));
    }

    // Connects with a click; returns the frames from the connect to the end
    // of the first poll (its last grid query).
    std::vector<std::string> connectAndFirstPoll(ToolRun &r)
    {
        const size_t from = r.frames().size();
        clickOn("CONNECT");
        EXPECT_TRUE(r.waitForFrame(from, "IDN")) << "the connect reached the device";
        EXPECT_TRUE(r.waitForFrame(from, "PID 2 14")) << "the first poll";
        EXPECT_TRUE(waitUntil([&] { return connectedShown(); })) << "shown as connected";
        std::vector<std::string> all = r.frames();
        const int end = r.frameFrom(from, "PID 2 14");
        return end < 0 ? std::vector<std::string>() : std::vector<std::string>(all.begin() + long(from), all.begin() + end + 1);
    }

    // The whole screen as a PNG, to see what a failed step left on it.
    void saveScreen(const std::string &path)
    {
        const int w = 1280, h = 1024;
        const std::string raw = x->pixels(0, 0, w, h);
        if (raw.size() == size_t(w) * size_t(h) * 4)
            QImage(reinterpret_cast<const uchar *>(raw.data()), w, h, w * 4, QImage::Format_RGB32)
                .copy()
                .save(QString::fromStdString(path), "PNG");
    }

    static XSession *x;
    static bool serverUp;
    static std::string suiteDir;
    double scale = 1.0;
    int originX = 0, originY = 0;
    ToolRun linux_, wine;
};

XSession *WineEndToEnd::x = nullptr;
bool WineEndToEnd::serverUp = false;
std::string WineEndToEnd::suiteDir;

// Connect, poll, a grid value typed and written, and the close request that
// logs out: the Windows build sends what the Linux build sends, and its
// settings file lands in the prefix's APPDATA.
TEST_F(WineEndToEnd, ConnectPollGridWriteAndQuitAsOnLinux)
{
    ASSERT_EQ(scale, 1.0) << "input at 100 % only";
    startLinuxTool();
    if (HasFatalFailure())
        return;
    const std::vector<std::string> expected = connectAndFirstPoll(linux_);
    ASSERT_GT(expected.size(), 10u);
    x->requestClose(mainWindow());
    ASSERT_EQ(linux_.tool.wait(kLongMs), 0);
    ASSERT_TRUE(waitUntil([&] { return mainWindow().id == 0; }));

    startWineTool();
    if (HasFatalFailure())
        return;
    const std::vector<std::string> got = connectAndFirstPoll(wine);
    EXPECT_EQ(got, expected) << "the connect and the first poll, frame by frame";

    // Log in with the master access code; the grid becomes editable.
    clickOn("LOGIN");
    ASSERT_TRUE(waitUntil([&] { return x->window(title("PWDPANEL")).id != 0; })) << "the login dialog";
    Window dialog = x->window(title("PWDPANEL"));
    x->focus(dialog);
    size_t from = wine.frames().size();
    // A click into the password field: Wine takes keys for a window of its
    // own once it was clicked, not on a focus given from outside (on Linux
    // the field has the focus when the dialog opens, e2e LoginByTypingAtOnce).
    Point field = at(dialog.x, dialog.y, "PWDPANEL", "PASSWORD");
    x->click(field.x, field.y);
    x->type("5a5a1234");
    x->key("Return");
    if (!wine.waitForFrame(from, std::string("PWD01") + kMaster)) {
        // Beside the suite's folder, which is removed at the end.
        const std::string shot = fs::path(suiteDir).parent_path().string() + "/wine-login-failed.png";
        saveScreen(shot);
        FAIL() << "the login (the screen: " << shot << ")";
    }
    ASSERT_TRUE(waitUntil([&] { return x->window(title("PWDPANEL")).id == 0; }));

    from = wine.frames().size();
    clickOn("TEC1_ITEM1");
    x->key("a", true);
    x->type("2.5");
    x->key("Return");
    ASSERT_TRUE(wine.waitForFrame(from, "PID 0 1 ")) << "the grid write";
    const std::string written = wine.frames()[size_t(wine.frameFrom(from, "PID 0 1 "))];
    EXPECT_EQ(written.substr(0, written.size() - 2), "PID 0 1 2.500000");

    from = wine.frames().size();
    x->requestClose(mainWindow());
    EXPECT_EQ(wine.tool.wait(kLongMs), 0);
    const int logout = wine.frameFrom(from, kLogout);
    ASSERT_GE(logout, 0) << "the close logs out";
    EXPECT_EQ(size_t(logout), wine.frames().size() - 1) << "the logout is the last frame";

    // The settings file: port 1, address 0, in the folder "ZK40 Service" of APPDATA.
    const std::string appdata = env("ZK40_WIN_APPDATA");
    ASSERT_FALSE(appdata.empty());
    const std::vector<std::string> settings = readLines(appdata + "/ZK40 Service/ZK40 Service.ini");
    ASSERT_FALSE(settings.empty()) << appdata;
    EXPECT_EQ(settings[0].rfind("1 0", 0), 0u) << settings[0];
}

// The main window connected, as the technician sees it, at the prefix's
// scaling: written to ZK40_WIN_SCREENSHOT.
TEST_F(WineEndToEnd, Screenshot)
{
    const std::string out = env("ZK40_WIN_SCREENSHOT");
    if (out.empty())
        GTEST_SKIP() << "no ZK40_WIN_SCREENSHOT";
    startWineTool();
    if (HasFatalFailure())
        return;
    connectAndFirstPoll(wine);
    // The fields show what the device gave: the serial number is drawn in
    // its field (dark text on the light indicator) before the picture is taken.
    auto textIn = [&](const char *name) {
        const QJsonObject c = controlOf("MAINPANEL", name);
        const int fx = originX + int(c["left"].toInt() * scale), fy = originY + int(c["top"].toInt() * scale);
        const int fw = int(c["width"].toInt() * scale), fh = int(c["height"].toInt() * scale);
        const std::string raw = x->pixels(fx, fy, fw, fh);
        int dark = 0;
        for (size_t i = 0; i + 3 < raw.size(); i += 4)
            dark += (uchar(raw[i]) + uchar(raw[i + 1]) + uchar(raw[i + 2])) / 3 < 100;
        return dark;
    };
    EXPECT_TRUE(waitUntil([&] { return textIn("SERIAL") > 20; })) << "the serial number is drawn";
    std::this_thread::sleep_for(std::chrono::seconds(3));   // a few points on the chart
    Window w = mainWindow();
    const int width = int(panel("MAINPANEL")["width"].toInt() * scale);
    const std::string raw = x->pixels(originX, originY, std::max(width, w.width - (originX - w.x)),
                                      w.height - (originY - w.y));
    const int shotW = std::max(width, w.width - (originX - w.x)), shotH = w.height - (originY - w.y);
    ASSERT_EQ(raw.size(), size_t(shotW) * size_t(shotH) * 4);
    QImage image(reinterpret_cast<const uchar *>(raw.data()), shotW, shotH, shotW * 4, QImage::Format_RGB32);
    ASSERT_TRUE(image.copy().save(QString::fromStdString(out), "PNG"));
    x->requestClose(mainWindow());
    EXPECT_EQ(wine.tool.wait(kLongMs), 0);
}

} // namespace
