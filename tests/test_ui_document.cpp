// Documents are written whole or not at all: a disk that fills while the PDF
// goes out, at its first bytes or only at its last, leaves no file, and no
// temporary one, and says so; a number for a reader takes the interface
// language's form.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <string>

#include "ui/ui_services.h"

namespace {

void initUi()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char arg0[] = "test_ui";
    static char *argv[] = {arg0, nullptr};
    ASSERT_EQ(InitUserInterface(1, argv), 0);
}

// A small document: its bytes go to the disk in one flush at the end.
int writeSmall(const std::string &path)
{
    const int doc = DocNew("Short");
    DocTitle(doc, "Short");
    DocLine(doc, "One line.");
    return DocWrite(doc, path.c_str());
}

// Writes with a file size limit, as a disk that has that much room left.
int writeWithRoom(const std::string &path, rlim_t room)
{
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);   // a write past it fails, as on a full disk
    struct rlimit limit = saved;
    limit.rlim_cur = room;
    setrlimit(RLIMIT_FSIZE, &limit);
    const int result = writeSmall(path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    return result;
}

TEST(Document, AFullDiskLeavesNoFileWhereverItFills)
{
    initUi();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string whole = dir.filePath("whole.pdf").toStdString();
    ASSERT_EQ(writeSmall(whole), UIE_NO_ERROR);
    const qint64 size = QFile(QString::fromStdString(whole)).size();
    ASSERT_GT(size, 1000);
    ASSERT_LT(size, 16384) << "small enough to go out in one flush at the end";
    QFile::remove(QString::fromStdString(whole));

    for (rlim_t room : {rlim_t(64), rlim_t(size - 64)}) {   // fills at once; fills only with the last bytes
        SCOPED_TRACE(room);
        const std::string path = dir.filePath("full.pdf").toStdString();
        EXPECT_EQ(writeWithRoom(path, room), UIE_FILE_WRITE);
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "no file, not even a temporary one";
    }
}

TEST(Document, NumbersForReadersFollowTheInterfaceLanguage)
{
    initUi();
    struct Case {
        const char *language;
        double value;
        int decimals;
        const char *text;
    };
    const QLocale saved;
    for (const Case &c : {Case{"de", 15.25, -1, "15,25"}, Case{"de", 1234567.5, 1, "1234567,5"},
                          Case{"en", 15.25, -1, "15.25"}, Case{"de", 0.1 + 0.2, -1, "0,3"}, Case{"de", 20, 0, "20"},
                          Case{"en", 0.0004, 1, "0.0"}}) {
        SCOPED_TRACE(std::string(c.language) + " " + c.text);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.language)));
        char buf[64] = "";
        ASSERT_EQ(NumberText(c.value, c.decimals, buf, sizeof buf), UIE_NO_ERROR);
        EXPECT_STREQ(buf, c.text);
    }
    char tiny[4] = "";
    NumberText(1234567.0, 0, tiny, sizeof tiny);
    EXPECT_EQ(std::string(tiny).size(), 3u) << "cut to the buffer, ended";
    QLocale::setDefault(saved);
}

} // namespace
