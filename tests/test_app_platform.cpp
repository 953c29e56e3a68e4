// The real program on a platform that cannot start: it ends with -1 and one
// line on standard error, never with a signal.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include "tests/support/program.h"

namespace {

QString programPath()
{
    return QString::fromStdString(zk40test::builtProgram("zk40-service"));
}

// A display number that no X server on this machine serves (other programs
// may run their own servers at the usual small numbers).
std::string freeDisplay()
{
    for (int n = 900; n < 1000; n++)
        if (!QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(n)) && !QFileInfo::exists(QString("/tmp/.X%1-lock").arg(n)))
            return ":" + std::to_string(n);
    return ":999";
}

TEST(PlatformStart, NoDisplayOrNoPluginEndsWithMinusOneAndOneLine)
{
    const std::string unserved = freeDisplay();
    struct Case {
        const char *platform;   // QT_QPA_PLATFORM, or null for the default
        const char *display;    // DISPLAY, or null for none
        const char *mentions;
    } cases[] = {
        {"nonexistent", nullptr, "\"nonexistent\""},
        {"xcb", nullptr, "display"},
        {"xcb", unserved.c_str(), "display"},
        {nullptr, nullptr, "display"},
    };
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.platform ? c.platform : "(default)") + " DISPLAY=" + (c.display ? c.display : "(none)"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("APPDATA");
        env.remove("XDG_CONFIG_HOME");
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", home.path());
        if (c.platform)
            env.insert("QT_QPA_PLATFORM", c.platform);
        if (c.display)
            env.insert("DISPLAY", c.display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(programPath(), {});
        ASSERT_TRUE(program.waitForFinished(20000)) << program.errorString().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal";
        EXPECT_EQ(program.exitCode(), 255) << "exit(-1)";
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith("zk40-service: cannot start the user interface")) << err.toStdString();
        EXPECT_TRUE(err.contains(c.mentions)) << err.toStdString();
        EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    }
}

} // namespace
