// The folder each kind of file was last chosen in, remembered across starts in
// a file of its own beside the settings file (which keeps its two lines):
// one line "<kind> = <folder>" per kind, UTF-8.
#include "files/misc_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdio>

#define FOLDERS_FILE "ZK40 Service.folders"

static const char *const KIND_NAMES[MISC_FOLDER_KINDS] = {"sets", "logs", "recordings", "charts"};

char *Misc_FoldersFileName(void)
{
    static char path[MISC_PATH_SIZE];
    return misc_settings_path(path, FOLDERS_FILE);
}

// The remembered folders, by kind; empty where none was used yet.
static void read_folders(QString folders[MISC_FOLDER_KINDS])
{
    QFile file(QString::fromUtf8(Misc_FoldersFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split('\n');
    for (const QString &line : lines) {
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        for (int k = 0; k < MISC_FOLDER_KINDS; k++)
            if (key == QLatin1String(KIND_NAMES[k]))
                folders[k] = value;
    }
}

const char *Misc_StartFolder(int kind)
{
    static QByteArray chosen;
    QString folders[MISC_FOLDER_KINDS];
    read_folders(folders);
    QString folder = kind >= 0 && kind < MISC_FOLDER_KINDS ? folders[kind] : QString();
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!QFileInfo(folder).isDir())
            folder = QDir::homePath();
    } else if (!QFileInfo(folder).isDir()) {
        folder = QDir::homePath();   // moved or removed since
    }
    chosen = QDir::toNativeSeparators(folder).toUtf8();
    return chosen.constData();
}

void Misc_RememberFolder(int kind, const char *path)
{
    if (kind < 0 || kind >= MISC_FOLDER_KINDS || !path || !*path)
        return;
    QString folders[MISC_FOLDER_KINDS];
    read_folders(folders);
    const QString folder = QFileInfo(QString::fromLocal8Bit(path)).absolutePath();
    if (folders[kind] == folder)
        return;
    folders[kind] = folder;
    QByteArray text;
    for (int k = 0; k < MISC_FOLDER_KINDS; k++)
        if (!folders[k].isEmpty())
            text += QByteArray(KIND_NAMES[k]) + " = " + folders[k].toUtf8() + "\n";
    Misc_WritePrivateFile(Misc_FoldersFileName(), text.constData(), size_t(text.size()));
}
