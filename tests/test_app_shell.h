// Shared set-up of the application-shell tests: a private settings folder
// (HOME and XDG_CONFIG_HOME in a temporary directory, no APPDATA), serial
// ports mapped away from real hardware, fresh globals, and the start-up run
// in-process on the real resource and language files.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/catalogue.h"
#include "base/globals.h"
#include "app/startup.h"
#include "files/misc_settings.h"
#include "tests/support/fixture.h"
#include "ui/ui_services.h"

namespace apptest {

namespace fs = std::filesystem;

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline int fileMode(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Resets the process-wide state that start-up and the shell read.
inline void resetGlobals()
{
    port = 0;
    adr = 0;
    spwd = 0;
    pwd = 0;
    pwdr = 0;
    lang = 0;
    waitfordevice = 1;
    connected = 0;
    portopen = 0;
    lcd = 0;
    scl = 0;
    FocusOn = -1;
    snprintf(language, sizeof language, "%s", "Deutsch");
    lwlfile[0] = '\0';
}

// A temporary home for the settings, and the environment around it.
class ShellEnv {
public:
    void setUp(bool mapCom1 = true)
    {
        zk40test::ensureUi();
        if (!getenv("ZK40_RESOURCE_DIR"))
            setenv("ZK40_RESOURCE_DIR", fs::current_path().c_str(), 1);
        resourceDir = getenv("ZK40_RESOURCE_DIR");
        root = zk40test::makeTempDir("zk40-app");
        home = root + "/home";
        fs::create_directories(home);
        saveEnv("HOME");
        saveEnv("ZK40_RESOURCE_DIR");
        saveEnv("XDG_CONFIG_HOME");
        saveEnv("APPDATA");
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("APPDATA");
        // No probe of real hardware: every port leads nowhere unless a test maps it.
        for (int n = mapCom1 ? 1 : 2; n <= 16; n++)
            zk40test::mapPort(n, root + "/no-such-tty" + std::to_string(n));
        oldCwd = fs::current_path();
        resetGlobals();
    }

    void tearDown()
    {
        DiscardPermanentPanels();
        fs::current_path(oldCwd);
        for (auto &[name, value] : saved)
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        saved.clear();
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, ec);
        fs::permissions(settingsDir(), fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
        resetGlobals();
    }

    std::string settingsDir() const { return home + "/.config/ZK40 Service"; }
    std::string iniPath() const { return settingsDir() + "/ZK40 Service.ini"; }

    void writeIni(const std::string &text)
    {
        fs::create_directories(settingsDir());
        writeFile(iniPath(), text);
    }

    // A resource folder of our own: the real resource file and these language
    // files (copied from the real ones, or none). The working directory holds
    // every real language file and one more, which must not count.
    void languageDir(std::initializer_list<std::pair<const char *, const char *>> files)
    {
        std::string dir = root + "/res", cwd = root + "/cwd";
        fs::create_directories(dir);
        fs::create_directories(cwd);
        fs::copy_file(resourceDir + "/ZK40 Service.uir", dir + "/ZK40 Service.uir");
        for (auto &[from, to] : files)
            fs::copy_file(resourceDir + "/" + from, dir + "/" + to, fs::copy_options::overwrite_existing);
        for (const char *name : {"Deutsch.lwl", "English.lwl"})
            fs::copy_file(resourceDir + "/" + name, cwd + "/" + name);
        fs::copy_file(resourceDir + "/English.lwl", cwd + "/Aardvark.lwl");
        setenv("ZK40_RESOURCE_DIR", dir.c_str(), 1);
        fs::current_path(cwd);
    }

    std::string root, home, resourceDir;

private:
    void saveEnv(const char *name)
    {
        const char *v = getenv(name);
        saved[name] = {v != nullptr, v ? v : ""};
    }
    std::map<std::string, std::pair<bool, std::string>> saved;
    fs::path oldCwd;
};

// Start-up on the real panels, with the shell environment above.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { env.setUp(); }
    void TearDown() override { env.tearDown(); }
    void start() { ASSERT_EQ(StartPanels(), 0); }
    ShellEnv env;
};

} // namespace apptest
