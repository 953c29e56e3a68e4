// Where the program's own files (the resource file, the language files) are
// found: the same folders in the same order for every one of them, and never
// the working directory, so the program behaves alike wherever it is started.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QPointer>
#include <QTranslator>

#include <cstring>

#include "ui/testing.h"
#include "ui/ui_p.h"

namespace zk40ui {

static QString g_testProgramDir;

static QString programDir()
{
    if (!g_testProgramDir.isEmpty())
        return g_testProgramDir;
    if (qApp)
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
}

QStringList resourceDirs()
{
    QStringList dirs;
    const QString env = qEnvironmentVariable("ZK40_RESOURCE_DIR");
    if (!env.isEmpty())
        dirs << QDir::cleanPath(env);
    const QString program = programDir();
    if (!program.isEmpty()) {
        dirs << QDir::cleanPath(program);
        dirs << QDir::cleanPath(program + QStringLiteral("/../share/zk40-service"));
    }
    return dirs;
}

// fileName in dir, its letter case ignored; empty when dir does not hold it.
static QString fileIn(const QDir &dir, const QString &fileName)
{
    if (QFileInfo(dir.filePath(fileName)).isFile())
        return dir.filePath(fileName);
    if (fileName.contains('/'))
        return QString();
    for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

QString findResourceFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return QString();
    if (QFileInfo(fileName).isAbsolute())
        return fileName;
    for (const QString &dir : resourceDirs()) {
        const QString path = fileIn(QDir(dir), fileName);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

} // namespace zk40ui

using namespace zk40ui;

int FindResourceFile(const char *fileName, char *path, int size)
{
    const QString found = findResourceFile(QString::fromUtf8(fileName ? fileName : ""));
    copyOut(QDir::toNativeSeparators(found), path, size);
    return found.isEmpty() ? UIE_RESOURCE_FILE : UIE_NO_ERROR;
}

int GetResourceSearchPath(char *buf, int size)
{
    QStringList dirs = resourceDirs();
    for (QString &dir : dirs)
        dir = QDir::toNativeSeparators(dir);
    copyOut(dirs.join(QStringLiteral(", ")), buf, size);
    return UIE_NO_ERROR;
}

static QPointer<QTranslator> g_platformTranslator;

int LoadPlatformTranslation(const char *code)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    if (g_platformTranslator) {
        QCoreApplication::removeTranslator(g_platformTranslator);
        delete g_platformTranslator;
    }
    const QString lang = QString::fromUtf8(code ? code : "").trimmed().toLower();
    // Numbers the window formats through the locale (its tables) follow the
    // interface language, not the system's.
    static const QRegularExpression localeName(QStringLiteral("^[a-z]{2,3}(_[a-z]{2})?$"));
    QLocale::setDefault(localeName.match(lang).hasMatch() ? QLocale(lang) : QLocale::c());
    zk40ui::reshowNumbers();
    if (lang.isEmpty() || lang == QLatin1String("en"))
        return UIE_NO_ERROR;
    // A code is a name part, never a path.
    static const QRegularExpression plain(QStringLiteral("^[a-z]{2,3}(_[a-z]{2})?$"));
    if (!plain.match(lang).hasMatch())
        return UIE_FILE_READ;
    auto *translator = new QTranslator(qApp);
    const QString name = QStringLiteral("qtbase_") + lang;
    const QStringList dirs = {zk40ui::programDir() + QStringLiteral("/translations"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString &dir : dirs)
        if (translator->load(name, dir)) {
            QCoreApplication::installTranslator(translator);
            g_platformTranslator = translator;
            return UIE_NO_ERROR;
        }
    delete translator;
    return UIE_FILE_READ;
}

QString ui_test_platform_translation_file(void)
{
    return g_platformTranslator ? g_platformTranslator->filePath() : QString();
}

void ui_test_set_program_dir(const char *dir)
{
    g_testProgramDir = dir ? QString::fromUtf8(dir) : QString();
}
