// Entry point of the Windows test programs: each run works in a private
// folder of its own under the temporary folder. APPDATA, TEMP and TMP point
// into it, so the user's own settings are never read or written, and it is
// removed at the end.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QTemporaryDir root(QDir::tempPath() + "/zk40-test-XXXXXX");
    if (!root.isValid()) {
        std::fprintf(stderr, "zk40 tests: cannot create a private folder\n");
        return 2;
    }
    const QString appdata = root.filePath("appdata"), tmp = root.filePath("tmp");
    QDir().mkpath(appdata);
    QDir().mkpath(tmp);
    qputenv("APPDATA", QDir::toNativeSeparators(appdata).toUtf8());
    qputenv("TEMP", QDir::toNativeSeparators(tmp).toUtf8());
    qputenv("TMP", QDir::toNativeSeparators(tmp).toUtf8());
    qputenv("ZK40_TEST_ROOT", QDir::toNativeSeparators(root.path()).toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A CTest entry runs a part of a program by its filter: one that selects
    // nothing fails rather than passing empty.
    if (!GTEST_FLAG_GET(list_tests) && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "zk40 tests: no test matches the filter\n");
        return 1;
    }
    return result;
}
