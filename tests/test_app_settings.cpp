// The user settings file, its folder, the sealed password and the master
// access code setting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "access/config.h"
#include "files/settings.h"
#include "files/pwdseal.h"
#include "tests/test_app_shell.h"

using namespace apptest;

namespace {

TEST(PwdSeal, RoundTripAndTamperedFieldsAreRefused)
{
    unsigned char key[PWDSEAL_KEY_SIZE], other[PWDSEAL_KEY_SIZE];
    for (int i = 0; i < PWDSEAL_KEY_SIZE; i++) {
        key[i] = (unsigned char)(i * 7 + 1);
        other[i] = (unsigned char)(i * 7 + 2);
    }
    unsigned char nonce[PWDSEAL_NONCE_SIZE];
    for (int i = 0; i < PWDSEAL_NONCE_SIZE; i++)
        nonce[i] = (unsigned char)(i + 1);
    char field[PWDSEAL_LENGTH + 1];
    PwdSeal_SealWithKey(key, nonce, 0xDEADBEEF, field, sizeof field);
    ASSERT_EQ(strlen(field), size_t(PWDSEAL_LENGTH));
    EXPECT_EQ(std::string(field, 3), "S1:");
    EXPECT_EQ(std::string(field).find("DEADBEEF"), std::string::npos);
    unsigned int v = 0;
    unsigned int plain;
    EXPECT_NE(sscanf(field, "%8x", &plain), 1) << "a sealed field must not read as a plain number";

    ASSERT_TRUE(PwdSeal_OpenWithKey(key, field, &v));
    EXPECT_EQ(v, 0xDEADBEEFu);
    EXPECT_FALSE(PwdSeal_OpenWithKey(other, field, &v)) << "another key";

    // Every single changed digit (nonce, sealed password or tag) is detected.
    for (int i = 3; i < PWDSEAL_LENGTH; i++) {
        std::string bad = field;
        bad[i] = bad[i] == '0' ? '1' : '0';
        unsigned int w = 0x5555;
        EXPECT_FALSE(PwdSeal_OpenWithKey(key, bad.c_str(), &w)) << "digit " << i;
        EXPECT_EQ(w, 0x5555u);
    }
    // Cut short, or running on into more characters.
    EXPECT_FALSE(PwdSeal_OpenWithKey(key, std::string(field, 30).c_str(), &v));
    EXPECT_FALSE(PwdSeal_OpenWithKey(key, (std::string(field) + "7").c_str(), &v));
    EXPECT_TRUE(PwdSeal_OpenWithKey(key, (std::string(field) + "\r\n").c_str(), &v));
}

TEST(MasterCode, ParsingFileAndEnvironment)
{
    struct { const char *text; int ok; unsigned int value; } cases[] = {
        {"0x7C2E9A41", 1, 0x7C2E9A41}, {"7c2e9a41", 1, 0x7C2E9A41}, {"  0X1 ", 1, 1},
        {"FFFFFFFF", 1, 0xFFFFFFFF}, {"123456789", 0, 0}, {"", 0, 0}, {"0x", 0, 0},
        {"12G4", 0, 0}, {"-1", 0, 0}, {"1 2", 0, 0},
    };
    for (auto &c : cases) {
        unsigned int v = 0;
        EXPECT_EQ(Config_ParseHex(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }

    std::string dir = zk40test::makeTempDir("zk40-cfg");
    std::string path = dir + "/ZK40 Service.cfg";
    unsigned int v = 0;
    EXPECT_FALSE(Config_ReadMasterCodeFile(path.c_str(), &v)) << "missing file";
    writeFile(path, "# installation\nOther = 1\nMasterAccessCode = 0x12345678\n");
    ASSERT_TRUE(Config_ReadMasterCodeFile(path.c_str(), &v));
    EXPECT_EQ(v, 0x12345678u);
    writeFile(path, "MasterAccessCode = nonsense\n");
    EXPECT_FALSE(Config_ReadMasterCodeFile(path.c_str(), &v));
    fs::remove_all(dir);

    unsetenv("ZK40_MASTER_CODE");
    EXPECT_EQ(MasterAccessCode(), MASTER_ACCESS_CODE_DEFAULT);
    setenv("ZK40_MASTER_CODE", "0xA5A5A5A5", 1);
    EXPECT_EQ(MasterAccessCode(), 0xA5A5A5A5u);
    setenv("ZK40_MASTER_CODE", "not hex", 1);
    EXPECT_EQ(MasterAccessCode(), MASTER_ACCESS_CODE_DEFAULT);
    unsetenv("ZK40_MASTER_CODE");
}

TEST(SettingsLine, FieldsReadInOrderUntilOneFails)
{
    struct { const char *line; int fields; int port, adr, level; unsigned int pwd; } cases[] = {
        {"3 7", 2, 3, 7, -9, 9},
        {"3 7 2", 3, 3, 7, 2, 9},
        {"3 7 2 ABCD1234", 4, 3, 7, 2, 0xABCD1234},
        {"  4\t5   1   00000001", 4, 4, 5, 1, 1},
        {"3 7 2 123456789", 4, 3, 7, 2, 0x12345678},   // at most 8 digits
        {"3 7 2 xyz", 3, 3, 7, 2, 9},
        {"3 x 2 1", 1, 3, -9, -9, 9},
        {"garbage", 0, -9, -9, -9, 9},
        {"", 0, -9, -9, -9, 9},
        {"99999999999 1", 0, -9, -9, -9, 9},            // beyond int: not read
        {"-1 -1 -1 -1", 4, -1, -1, -1, 0xFFFFFFFF},
        {"3 7 2 S1:00", 3, 3, 7, 2, 9},                 // damaged sealed field
        {"3 7 2 P1:0001020304050607deadbeef0011223344556677", 3, 3, 7, 2, 9},   // the older sealed form
    };
    for (auto &c : cases) {
        int p = -9, a = -9, l = -9;
        unsigned int w = 9;
        EXPECT_EQ(Settings_ScanLine1(c.line, &p, &a, &l, &w), c.fields) << c.line;
        EXPECT_EQ(p, c.port) << c.line;
        EXPECT_EQ(a, c.adr) << c.line;
        EXPECT_EQ(l, c.level) << c.line;
        EXPECT_EQ(w, c.pwd) << c.line;
    }
}

// Settings file on disk, without panels.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { env.setUp(); }
    void TearDown() override { env.tearDown(); }
    ShellEnv env;
};

TEST_F(SettingsFile, FolderFollowsAppdataThenXdgThenHome)
{
    EXPECT_EQ(std::string(GetINIFileName()), env.iniPath());
    EXPECT_TRUE(fs::is_directory(env.settingsDir()));
    EXPECT_EQ(fileMode(env.settingsDir()), 0700);

    std::string xdg = env.root + "/xdg";
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    EXPECT_EQ(std::string(GetINIFileName()), xdg + "/ZK40 Service/ZK40 Service.ini");
    EXPECT_EQ(fileMode(xdg + "/ZK40 Service"), 0700);
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    EXPECT_EQ(std::string(GetINIFileName()), env.iniPath()) << "a relative XDG folder is ignored";

    std::string appdata = env.root + "/appdata";
    fs::create_directories(appdata);
    setenv("APPDATA", appdata.c_str(), 1);
    EXPECT_EQ(std::string(GetINIFileName()), appdata + "/ZK40 Service/ZK40 Service.ini");
    setenv("APPDATA", "", 1);
    EXPECT_EQ(std::string(GetINIFileName()), env.iniPath()) << "an empty APPDATA counts as absent";
}

TEST_F(SettingsFile, PathThatDoesNotFitIsEmptyNotCut)
{
    std::string deep = env.root + "/" + std::string(200, 'd') + "/" + std::string(40, 'e');
    setenv("APPDATA", deep.c_str(), 1);
    EXPECT_STREQ(GetINIFileName(), "");
    pwdr = 0;
    EXPECT_EQ(Settings_Save(), 0);
    Settings_Load();   // nothing to read, nothing breaks
    EXPECT_EQ(port, 0);
}

TEST_F(SettingsFile, SealedPasswordRoundTripAndPrivateFiles)
{
    port = 0;
    adr = 4;
    spwd = 2;
    pwd = 0xDEADBEEF;
    pwdr = 1;
    lang = 1;
    ASSERT_EQ(Settings_Save(), 1);
    std::string text = readFile(env.iniPath());
    EXPECT_EQ(text.find("DEADBEEF"), std::string::npos);
    EXPECT_EQ(text.find("deadbeef"), std::string::npos);
    EXPECT_EQ(text.rfind("0 4 2 S1:", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n1") << "no line break after line 2";
    EXPECT_EQ(fileMode(env.iniPath()), 0600);
    EXPECT_EQ(fileMode(env.settingsDir() + "/ZK40 Service.key"), 0600);

    resetGlobals();
    Settings_Load();
    EXPECT_EQ(adr, 4);
    EXPECT_EQ(spwd, 2);
    EXPECT_EQ(pwd, 0xDEADBEEFu);
    EXPECT_EQ(pwdr, 1);
    EXPECT_EQ(lang, 1);

    // A second write seals anew with another nonce; the key stays.
    std::string key = readFile(env.settingsDir() + "/ZK40 Service.key");
    ASSERT_EQ(Settings_Save(), 1);
    EXPECT_NE(readFile(env.iniPath()), text);
    EXPECT_EQ(readFile(env.settingsDir() + "/ZK40 Service.key"), key);

    // Without the key the field cannot be opened: the fields before it stay.
    fs::remove(env.settingsDir() + "/ZK40 Service.key");
    resetGlobals();
    Settings_Load();
    EXPECT_EQ(adr, 4);
    EXPECT_EQ(spwd, 2);
    EXPECT_EQ(pwd, 0u);
    EXPECT_EQ(pwdr, 0);
    EXPECT_EQ(lang, 1);
}

TEST_F(SettingsFile, PlainPasswordIsReadAndRewrittenSealed)
{
    env.writeIni("3 7 1 0000ABCD\n0");
    Settings_Load();
    EXPECT_EQ(pwdr, 1);
    EXPECT_EQ(pwd, 0xABCDu);
    EXPECT_EQ(spwd, 1);
    ASSERT_EQ(Settings_Save(), 1);
    std::string text = readFile(env.iniPath());
    // The password as written ("0000ABCD") is gone; a shorter piece such as
    // "ABCD" turns up in one sealed field in about 700 by chance.
    EXPECT_EQ(text.find("0000ABCD"), std::string::npos) << text;
    EXPECT_NE(text.find(" S1:"), std::string::npos) << text;
}

TEST_F(SettingsFile, MasterCodeIsStoredWithLevelFour)
{
    unsetenv("ZK40_MASTER_CODE");
    pwdr = 1;
    pwd = MASTER_ACCESS_CODE_DEFAULT;
    spwd = 1;
    adr = 2;
    ASSERT_EQ(Settings_Save(), 1);
    EXPECT_EQ(readFile(env.iniPath()).rfind("0 2 4 S1:", 0), 0u);
}

TEST_F(SettingsFile, BadFilesAreReadAsFarAsTheyGo)
{
    struct { std::string text; int port, adr, level, pwdr, lang; } cases[] = {
        {"", 0, 0, 0, 0, 0},
        {"\x01\xff garbage\n\x02", 0, 0, 0, 0, 0},
        {"5 9", 5, 9, 0, 0, 0},                         // only line 1: lang stays 0
        {"5 9\nnot a number", 5, 9, 0, 0, 0},
        {"5 9 3\n2", 5, 9, 3, 0, 2},
        {"5 9 3 S1:0011\n2", 5, 9, 3, 0, 2},            // damaged sealed field
        {"5 9 3 P1:0001020304050607deadbeef0011223344556677\n2", 5, 9, 3, 0, 2},   // older sealed form
        // Line 1 longer than 1022 characters: its rest is not taken for line 2.
        {"6 1" + std::string(1500, ' ') + "7\n1", 6, 1, 0, 0, 1},
        {std::string(5000, '9') + "\n1", 0, 0, 0, 0, 1},
        {"6 1\n" + std::string(3000, '8'), 6, 1, 0, 0, 0},
    };
    for (auto &c : cases) {
        resetGlobals();
        env.writeIni(c.text);
        Settings_Load();
        EXPECT_EQ(port, c.port) << c.text.substr(0, 40);
        EXPECT_EQ(adr, c.adr) << c.text.substr(0, 40);
        EXPECT_EQ(spwd, c.level) << c.text.substr(0, 40);
        EXPECT_EQ(pwdr, c.pwdr) << c.text.substr(0, 40);
        EXPECT_EQ(lang, c.lang) << c.text.substr(0, 40);
    }
}

TEST_F(SettingsFile, UnreadableFileGivesTheDefaults)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    env.writeIni("5 9 2\n1");
    chmod(env.iniPath().c_str(), 0);
    Settings_Load();
    EXPECT_EQ(port, 0);
    EXPECT_EQ(lang, 0);
}

TEST_F(SettingsFile, FailedWriteLeavesTheGoodFileWhole)
{
    env.writeIni("5 9\n1");
    adr = 3;
    // A folder that takes no new file: the write is skipped, the old file stays.
    if (geteuid() != 0) {
        chmod(env.settingsDir().c_str(), 0500);
        EXPECT_EQ(Settings_Save(), 0);
        chmod(env.settingsDir().c_str(), 0700);
        EXPECT_EQ(readFile(env.iniPath()), "5 9\n1");
    }
    // A target that cannot be replaced (a folder in its place) keeps what is
    // there, and no temporary file is left behind.
    fs::remove(env.iniPath());
    fs::create_directories(env.iniPath() + "/keep");
    EXPECT_EQ(Settings_Save(), 0);
    EXPECT_TRUE(fs::is_directory(env.iniPath() + "/keep"));
    int entries = 0;
    for (auto &e : fs::directory_iterator(env.settingsDir()))
        entries += e.path().filename().string().rfind("ZK40 Service.ini.", 0) == 0;
    EXPECT_EQ(entries, 0);
}

// A key file that is not exactly 64 hex digits (and a line end) is no key: the
// field does not open, nothing breaks, and the next write makes a good key.
TEST_F(SettingsFile, KeyFileOfTheWrongFormOpensNothing)
{
    pwdr = 1;
    pwd = 0xCAFE0001;
    spwd = 1;
    adr = 3;
    ASSERT_EQ(Settings_Save(), 1);
    const std::string keyPath = env.settingsDir() + "/ZK40 Service.key";
    const std::string key = readFile(keyPath);
    ASSERT_EQ(key.size(), 65u);
    const std::string sealed = readFile(env.iniPath());

    const std::string bad[] = {
        "", key.substr(0, 63), key.substr(0, 64) + "0", key + "00", std::string(64, 'g'),
        std::string(100000, 'A'), std::string("\0", 1) + key.substr(1),
    };
    for (const std::string &k : bad) {
        SCOPED_TRACE(k.size());
        writeFile(keyPath, k);
        env.writeIni(sealed);
        resetGlobals();
        Settings_Load();
        EXPECT_EQ(adr, 3);
        EXPECT_EQ(spwd, 1);
        EXPECT_EQ(pwdr, 0);
        EXPECT_EQ(pwd, 0u);
    }
    // The same key with a Windows line end still opens.
    writeFile(keyPath, key.substr(0, 64) + "\r\n");
    resetGlobals();
    Settings_Load();
    EXPECT_EQ(pwdr, 1);
    EXPECT_EQ(pwd, 0xCAFE0001u);

    // A bad key is replaced at the next write, and the field opens again.
    writeFile(keyPath, "short");
    pwdr = 1;
    pwd = 0xCAFE0002;
    ASSERT_EQ(Settings_Save(), 1);
    EXPECT_EQ(readFile(keyPath).size(), 65u);
    resetGlobals();
    Settings_Load();
    EXPECT_EQ(pwdr, 1);
    EXPECT_EQ(pwd, 0xCAFE0002u);
}

} // namespace
