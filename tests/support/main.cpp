// Entry point of every test program. Each run gets a private folder under the
// system's temporary directory and points HOME, the XDG folders and TMPDIR into
// it before anything reads them: test programs running side by side (ctest -j
// runs the same program twice at once, under two locales) never share a
// settings file, a file-dialog history, a single-instance socket or a
// temporary file, and nothing lands in the user's own home. The folder is
// removed when the tests have run, or by a later run when this one was killed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Set in this process and inherited by what it starts; tells a test where the
// run's own folder is.
constexpr const char *kRootVariable = "ZK40_TEST_ROOT";

// A test program started by one of the tests (a death test's child, a second
// instance) works in the folder of the run that started it.
bool insideARun()
{
    const char *root = std::getenv(kRootVariable);
    std::error_code ec;
    return root && root[0] == '/' && fs::is_directory(root, ec);
}

constexpr const char *kRootPrefix = "zk40-test-";

std::string tempBase()
{
    const char *base = std::getenv("TMPDIR");
    return base && base[0] == '/' ? base : "/tmp";
}

// Creates the run's folder, zk40-test-<pid>-XXXXXX, and its layout; returns ""
// on failure.
std::string makeRoot()
{
    std::string pattern = tempBase() + "/" + kRootPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return "";
    const std::string root = pattern;
    const struct { const char *variable; const char *folder; } layout[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"},
        {"TEST_TMPDIR", "tmp"},
    };
    for (const auto &entry : layout) {
        const std::string path = root + "/" + entry.folder;
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec || chmod(path.c_str(), 0700) != 0)
            return "";
        setenv(entry.variable, path.c_str(), 1);
    }
    unsetenv("APPDATA");   // read before the XDG folders when set
    setenv(kRootVariable, root.c_str(), 1);
    return root;
}

// Removes the folder, opening up what tests left unreadable on the way.
void removeRoot(const fs::path &path)
{
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const fs::directory_entry &entry : fs::directory_iterator(path, ec))
            removeRoot(entry.path());
    }
    fs::remove(path, ec);
}

// A run that was killed (a time-out of the test runner, a crash) could not
// remove its folder; the next run does, once the process that made it is gone.
void removeAbandonedRoots()
{
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(tempBase(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, std::strlen(kRootPrefix), kRootPrefix) != 0)
            continue;
        char *end = nullptr;
        const long pid = std::strtol(name.c_str() + std::strlen(kRootPrefix), &end, 10);
        struct stat st {};
        if (pid <= 0 || *end != '-' || std::strlen(end) != 7 || lstat(entry.path().c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != getuid())
            continue;
        if (kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            removeRoot(entry.path());
    }
}

} // namespace

int main(int argc, char **argv)
{
    const bool child = insideARun();
    std::string root;
    if (!child) {
        removeAbandonedRoots();
        root = makeRoot();
        if (root.empty()) {
            std::perror("zk40 tests: cannot create a private folder");
            return 2;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
#ifdef GTEST_FLAG_GET
    const bool listing = GTEST_FLAG_GET(list_tests);
#else
    const bool listing = ::testing::GTEST_FLAG(list_tests);
#endif
    // A CTest entry runs a part of a program by its filter: one that selects
    // nothing (a suite renamed or moved) fails rather than passing empty.
    if (!listing && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "zk40 tests: no test matches the filter\n");
        result = 1;
    }
    if (!child)
        removeRoot(root);
    return result;
}
