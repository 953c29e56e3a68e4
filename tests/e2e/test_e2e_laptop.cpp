// The main window on a laptop's screen, as a technician has it: 1366 x 768
// with a window manager (openbox: title bar and frame) and a 40-pixel taskbar
// along the bottom, reserved with _NET_WM_STRUT by a dock window of the test.
// The whole frame, title bar included, lies in the 1366 x 728 that is left,
// the panel shows without a scroll bar, in German and in English, and the
// first real click on the recording button opens its dialog.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/e2e/layout.h"
#include "tests/e2e/xsession.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr int kLongMs = 60000;
constexpr int kScreenWidth = 1366, kScreenHeight = 768, kTaskbar = 40;

bool waitUntil(const std::function<bool()> &condition, int limitMs = kLongMs)
{
    const Clock::time_point t0 = Clock::now();
    while (!condition()) {
        if (msSince(t0) > limitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Text n of a language: the resource file's German, or a language file's.
std::string text(int n, const std::string &languageFile)
{
    if (languageFile.empty())
        return controlOf("TRANSPANEL", "TEXT_" + std::to_string(n))["value"].toString().toStdString();
    QFile f(QString::fromStdString(resourceDir() + "/" + languageFile));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << languageFile;
    const QString all = QString::fromUtf8(f.readAll());
    const QRegularExpression entry(QString("\\[TRANSPANEL_TEXT_%1\\][^\\[]*?Default = \"([^\"]*)\"").arg(n));
    return entry.match(all).captured(1).toStdString();
}

class LaptopScreen : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string tmpl = (fs::temp_directory_path() / "zk40-e2e-laptop-XXXXXX").string();
        suiteDir = mkdtemp(tmpl.data());
        fs::create_directories(suiteDir + "/wm/.config");
        x = new XSession;
        if (!x->start(suiteDir + "/xvfb.log", std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"))
            failed = "Xvfb did not start";
        else if (!x->reserveBottom(kTaskbar))
            failed = "no taskbar";
        else if (!x->startWindowManager(suiteDir + "/openbox.log", suiteDir + "/wm"))
            failed = "openbox did not start";
        else if (!waitUntil([] { return x->workArea().height == kScreenHeight - kTaskbar; }))
            failed = "the taskbar's room was not kept free";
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
        ASSERT_TRUE(failed.empty()) << failed;
        dir = suiteDir + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir + "/home/.config/ZK40 Service");
        fs::create_directories(dir + "/run");
        fs::permissions(dir + "/run", fs::perms::owner_all);
        link = dir + "/com1";
        frameLog = dir + "/frames";
    }
    void TearDown() override
    {
        tool.stop();
        sim.stop();
        if (HasFailure())
            for (const char *f : {"tool.out", "sim.out"}) {
                std::ifstream in(dir + "/" + f);
                std::printf("---- %s\n%s", f, std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            }
    }

    // The simulator on COM1 and the tool in the language of index `language`
    // (the settings file's second line).
    void start(int language, std::vector<std::string> args = {})
    {
        ASSERT_TRUE(sim.start({ZK40_E2E_SIM, "--link", link, "--frame-log", frameLog}, {}, dir + "/sim.out"));
        ASSERT_TRUE(waitUntil([&] { return access(link.c_str(), F_OK) == 0; })) << "the simulator's port";
        std::ofstream(dir + "/home/.config/ZK40 Service/ZK40 Service.ini") << "1 0\n" << language << "\n";
        std::vector<std::string> argv = {ZK40_E2E_SERVICE};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(tool.start(argv,
                               {"DISPLAY=" + x->display(), "QT_QPA_PLATFORM=xcb", "HOME=" + dir + "/home",
                                "XDG_CONFIG_HOME=" + dir + "/home/.config", "XDG_RUNTIME_DIR=" + dir + "/run",
                                "TMPDIR=" + dir, "ZK40_COM1=" + link,
                                "ZK40_INSTANCE_NAME=e2e-laptop-" + std::to_string(getpid()) + "-" +
                                    std::to_string(language) + std::to_string(args.size()),
                                "ZK40_RESOURCE_DIR=" + resourceDir(), "WAYLAND_DISPLAY"},
                               dir + "/tool.out", dir));
        ASSERT_TRUE(waitUntil([&] { return main().inside.id != 0 || !tool.running(); }));
        ASSERT_NE(main().inside.id, 0u) << "the main window is shown and managed";
    }

    XSession::Client main() { return x->client(title("MAINPANEL") + " " + ZK40_VERSION); }

    // The frame, title bar included, inside the work area, and the window as
    // large as the panel: the panel then needs no scroll bar (a window that
    // scrolls is wider than the panel by the bar).
    bool fits()
    {
        const XSession::Client c = main();
        const Window area = x->workArea();
        return c.inside.id != 0 && c.frame.height > c.inside.height && c.frame.x >= area.x &&
               c.frame.y >= area.y && c.frame.x + c.frame.width <= area.x + area.width &&
               c.frame.y + c.frame.height <= area.y + area.height && c.inside.width == panel("MAINPANEL")["width"].toInt() &&
               c.inside.height > panel("MAINPANEL")["height"].toInt();
    }
    void expectFits()
    {
        const Window area = x->workArea();
        EXPECT_EQ(area.height, kScreenHeight - kTaskbar) << "the taskbar's room is kept free";
        // The window is placed and sized again once its frame is known.
        EXPECT_TRUE(waitUntil([&] { return fits(); }, 10000));
        const XSession::Client c = main();
        EXPECT_LE(c.frame.y + c.frame.height, area.y + area.height)
            << "frame " << c.frame.width << "x" << c.frame.height << "+" << c.frame.x << "+" << c.frame.y;
        EXPECT_GT(c.frame.height - c.inside.height, 10) << "a title bar";
        EXPECT_EQ(c.inside.width, panel("MAINPANEL")["width"].toInt()) << "no vertical scroll bar";
        EXPECT_GT(c.inside.height, panel("MAINPANEL")["height"].toInt()) << "the panel and the status line";
    }

    bool framesHave(const std::string &prefix)
    {
        std::ifstream in(frameLog);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    void clickOn(const std::string &name)
    {
        const XSession::Client c = main();
        const QJsonObject b = controlOf("MAINPANEL", name);
        x->click(c.inside.x + b["left"].toInt() + b["width"].toInt() / 2,
                 c.inside.y + b["top"].toInt() + b["height"].toInt() / 2);
    }

    static XSession *x;
    static std::string failed;   // what of the desktop did not come up
    static std::string suiteDir;
    std::string dir, link, frameLog;
    Process sim, tool;
};

XSession *LaptopScreen::x = nullptr;
std::string LaptopScreen::failed;
std::string LaptopScreen::suiteDir;

TEST_F(LaptopScreen, MainWindowFitsAndTheFirstClickOnRecordOpensItsDialog)
{
    struct Case {
        const char *name;
        int language;
        const char *languageFile;
    } cases[] = {{"Deutsch", 0, ""}, {"English", 1, "English.lwl"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.language);
        if (HasFatalFailure())
            return;
        expectFits();

        clickOn("CONNECT");
        ASSERT_TRUE(waitUntil([&] { return framesHave("STA"); })) << "connected: the poll began";
        const std::string dialog = text(85, c.languageFile);
        ASSERT_FALSE(dialog.empty());
        clickOn("RECORD");
        EXPECT_TRUE(waitUntil([&] { return x->client(dialog).inside.id != 0; }, 20000))
            << "the first click opens \"" << dialog << "\"";
        expectFits();   // connected: three channels, the same size
        tool.stop();
        sim.stop();
        std::error_code ec;
        fs::remove(frameLog, ec);
    }
}

// A size asked for on the command line that is larger than the screen's
// work area gives way to it.
TEST_F(LaptopScreen, LargerGeometryAskedForStillFits)
{
    start(0, {"-geometry", "900x1000+0+0"});
    if (HasFatalFailure())
        return;
    expectFits();
}

} // namespace
