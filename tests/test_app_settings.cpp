// The user settings file, its folder, the sealed password and the master
// access code setting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/config.h"
#include "app/settings.h"
#include "files/pwdseal.h"
#include "files/sha256.h"
#include "tests/test_app_shell.h"

using namespace apptest;

namespace {

std::string hex(const unsigned char *p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

TEST(Sha256, StandardVectors)
{
    struct { std::string in; const char *digest; } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (auto &c : cases) {
        unsigned char out[SHA256_DIGEST_SIZE];
        Sha256_Digest(c.in.data(), c.in.size(), out);
        EXPECT_EQ(hex(out, sizeof out), c.digest) << "input of " << c.in.size() << " bytes";
    }
    // Fed in odd pieces, the same digest.
    Sha256 ctx;
    Sha256_Init(&ctx);
    std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    for (size_t i = 0; i < text.size(); i += 7)
        Sha256_Update(&ctx, text.data() + i, std::min<size_t>(7, text.size() - i));
    unsigned char out[SHA256_DIGEST_SIZE];
    Sha256_Final(&ctx, out);
    EXPECT_EQ(hex(out, sizeof out), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, HmacVectors)
{
    struct { std::string key, data; const char *mac; } cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (auto &c : cases) {
        unsigned char mac[SHA256_DIGEST_SIZE];
        HmacSha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac);
        EXPECT_EQ(hex(mac, sizeof mac), c.mac);
    }
}

TEST(PwdSeal, RoundTripAndTamperedFieldsAreRefused)
{
    unsigned char key[PWDSEAL_KEY_SIZE], other[PWDSEAL_KEY_SIZE];
    for (int i = 0; i < PWDSEAL_KEY_SIZE; i++) {
        key[i] = (unsigned char)(i * 7 + 1);
        other[i] = (unsigned char)(i * 7 + 2);
    }
    const unsigned char nonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    char field[PWDSEAL_LENGTH + 1];
    PwdSeal_SealWithKey(key, nonce, 0xDEADBEEF, field, sizeof field);
    ASSERT_EQ(strlen(field), size_t(PWDSEAL_LENGTH));
    EXPECT_EQ(std::string(field, 3), "P1:");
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

    char tmpl[] = "/tmp/zk40-cfg-XXXXXX";
    std::string dir = mkdtemp(tmpl);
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
        {"3 7 2 P1:00", 3, 3, 7, 2, 9},                 // damaged sealed field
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
    EXPECT_EQ(text.rfind("0 4 2 P1:", 0), 0u) << text;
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
    EXPECT_EQ(text.find("ABCD"), std::string::npos) << text;
    EXPECT_NE(text.find(" P1:"), std::string::npos) << text;
}

TEST_F(SettingsFile, MasterCodeIsStoredWithLevelFour)
{
    unsetenv("ZK40_MASTER_CODE");
    pwdr = 1;
    pwd = MASTER_ACCESS_CODE_DEFAULT;
    spwd = 1;
    adr = 2;
    ASSERT_EQ(Settings_Save(), 1);
    EXPECT_EQ(readFile(env.iniPath()).rfind("0 2 4 P1:", 0), 0u);
}

TEST_F(SettingsFile, BadFilesAreReadAsFarAsTheyGo)
{
    struct { std::string text; int port, adr, level, pwdr, lang; } cases[] = {
        {"", 0, 0, 0, 0, 0},
        {"\x01\xff garbage\n\x02", 0, 0, 0, 0, 0},
        {"5 9", 5, 9, 0, 0, 0},                         // only line 1: lang stays 0
        {"5 9\nnot a number", 5, 9, 0, 0, 0},
        {"5 9 3\n2", 5, 9, 3, 0, 2},
        {"5 9 3 P1:0011\n2", 5, 9, 3, 0, 2},            // damaged sealed field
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

} // namespace
