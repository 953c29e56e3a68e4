// Files on Windows: where the settings file lives (APPDATA, else beside the
// program), and files written whole under names with blanks and letters
// beyond ASCII, which the programs hand around as UTF-8.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

#include "files/misc_device.h"
#include "files/misc_settings.h"
#include "tests/support/fixture.h"

namespace {

// The private folder that main makes for each run; the folders these tests make under it go away
// with it.
QString root()
{
    return qEnvironmentVariable("ZK40_TEST_ROOT");
}

// On a failed open this gives a marker that no expected content equals, so the comparison fails
// and the marker shows in the message.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(WinSettings, FileLivesInTheZk40FolderOfAppdata)
{
    zk40test::ensureUi();
    const QString appdata = root() + "/Anwendungsdaten Müller";
    ASSERT_TRUE(QDir().mkpath(appdata));
    // APPDATA names a folder with a blank and an umlaut, passed as UTF-8; GetINIFileName's result
    // is read back as UTF-8 below.
    qputenv("APPDATA", QDir::toNativeSeparators(appdata).toUtf8());
    const QString path = QString::fromUtf8(GetINIFileName());
    EXPECT_EQ(path.toStdString(), (QDir::toNativeSeparators(appdata) + "\\ZK40 Service\\ZK40 Service.ini").toStdString());
    EXPECT_TRUE(QFileInfo(appdata + "/ZK40 Service").isDir()) << "the folder is made";
    const char text[] = "3,2\r\n0\r\n";
    // sizeof text counts the terminating NUL, so minus one writes the 8 visible bytes and nothing
    // more.
    ASSERT_EQ(Misc_WritePrivateFile(GetINIFileName(), text, sizeof text - 1), 1);
    EXPECT_EQ(readAll(appdata + "/ZK40 Service/ZK40 Service.ini"), QByteArray(text));
}

TEST(WinSettings, WithoutAppdataTheFileLiesBesideTheProgram)
{
    zk40test::ensureUi();
    // APPDATA is put back right after the lookup, before any check, so later tests find it set
    // whatever this one's outcome.
    const QByteArray saved = qgetenv("APPDATA");
    qunsetenv("APPDATA");
    const QString path = QString::fromUtf8(GetINIFileName());
    qputenv("APPDATA", saved);
    EXPECT_EQ(path.toStdString(),
              (QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + "\\ZK40 Service.ini").toStdString());
}

TEST(WinFiles, WholeFilesUnderBlanksAndUmlauts)
{
    const QString folder = root() + "/Prüfstand Ä 2";
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string path = (folder + "/Satz ö 1.dat").toStdString();
    const std::string first = "[LASER]\r\nIMAX=1\r\n", second = "[LASER]\r\nIMAX=2\r\n";
    ASSERT_EQ(Misc_WriteWholeFile(path.c_str(), first.data(), first.size()), 1);
    EXPECT_EQ(readAll(QString::fromStdString(path)), QByteArray::fromStdString(first));
    // A second whole write to the same name must replace the first, not append to it.
    ASSERT_EQ(Misc_WriteWholeFile(path.c_str(), second.data(), second.size()), 1);
    EXPECT_EQ(readAll(QString::fromStdString(path)), QByteArray::fromStdString(second)) << "replaced";
    // After both writes the folder holds only the target file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"Satz ö 1.dat"}) << "no temporary file is left";
    // A folder that does not exist: nothing is written, and it says so.
    const std::string missing = (folder + "/fehlt/Satz.dat").toStdString();
    // The missing parent folder is not created: the call returns 0 and no file appears.
    EXPECT_EQ(Misc_WriteWholeFile(missing.c_str(), first.data(), first.size()), 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(missing)));
}

} // namespace
