#include "files/misc_settings.h"

#include <QByteArray>
#include <QDir>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <cstring>

#include "ui/ui_services.h"

#ifdef _WIN32
#define SEP "\\"
#else
#define SEP "/"
#endif

#define SETTINGS_FOLDER "ZK40 Service"
#define SETTINGS_FILE "ZK40 Service.ini"
#define KEY_FILE "ZK40 Service.key"

// An environment variable as UTF-8 (Windows keeps the environment in UTF-16),
// empty when unset.
static QByteArray env_value(const char *name)
{
    return qEnvironmentVariable(name).toUtf8();
}

static const QFileDevice::Permissions PRIVATE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
static const QFileDevice::Permissions PRIVATE_FOLDER = PRIVATE | QFileDevice::ExeOwner;

// Creates each missing folder of path; the ones created here are private.
static void make_private_folders(const QString &path)
{
    QString built;
    const QStringList parts = QDir::fromNativeSeparators(path).split('/');
    for (int i = 0; i < parts.size(); i++) {
        built += (i > 0 ? QStringLiteral("/") : QString()) + parts[i];
        if (parts[i].isEmpty() || (i == 0 && parts[i].endsWith(':')) || QDir(built).exists())
            continue;
        if (!QDir().mkdir(built, PRIVATE_FOLDER))
            return;
    }
}

// Folder of the settings: <APPDATA>/ZK40 Service; elsewhere than on Windows,
// without APPDATA, the user's configuration folder (XDG_CONFIG_HOME, else
// ~/.config)/ZK40 Service; else the program's own folder. 1 when the folder
// fits into buf.
static int settings_folder(char *buf, int size)
{
    const QByteArray appdata = env_value("APPDATA");
#ifdef _WIN32
    const QByteArray xdg, home;
#else
    QByteArray xdg = env_value("XDG_CONFIG_HOME");
    const QByteArray home = env_value("HOME");
    if (!xdg.startsWith('/'))
        xdg.clear();   // a relative XDG folder is to be ignored
#endif
    QString folder;
    if (!appdata.isEmpty())
        folder = QString::fromUtf8(appdata) + QStringLiteral("/" SETTINGS_FOLDER);
    else if (!xdg.isEmpty())
        folder = QString::fromUtf8(xdg) + QStringLiteral("/" SETTINGS_FOLDER);
    else if (!home.isEmpty())
        folder = QString::fromUtf8(home) + QStringLiteral("/.config/" SETTINGS_FOLDER);
    else {
        char dir[MISC_PATH_SIZE] = "";
        GetProjectDir(dir, sizeof dir);
        int n = snprintf(buf, size_t(size), "%s", dir);
        return n >= 0 && n < size;
    }
    const QByteArray native = QDir::toNativeSeparators(QDir::cleanPath(folder)).toUtf8();
    if (native.size() >= size)
        return 0;
    std::memcpy(buf, native.constData(), size_t(native.size()) + 1);
    make_private_folders(folder);
    return 1;
}

char *misc_settings_path(char *out, const char *file)
{
    char folder[MISC_PATH_SIZE];
    out[0] = '\0';
    if (!settings_folder(folder, sizeof folder))
        return out;
    int n = snprintf(out, MISC_PATH_SIZE, "%s" SEP "%s", folder, file);
    if (n < 0 || n >= MISC_PATH_SIZE)
        out[0] = '\0';
    return out;
}

char *GetINIFileName(void)
{
    static char path[MISC_PATH_SIZE];
    return misc_settings_path(path, SETTINGS_FILE);
}

char *Misc_KeyFileName(void)
{
    static char path[MISC_PATH_SIZE];
    return misc_settings_path(path, KEY_FILE);
}

int Misc_WritePrivateFile(const char *path, const void *data, size_t size)
{
    if (!path || !*path)
        return 0;
    // Replaced as a whole; readable and writable by its owner only, before a
    // byte of it is written.
    QSaveFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.setPermissions(PRIVATE);
    // The buffer goes out here, so that a full disk is seen before the
    // rename (commit() would rename a file cut short by a failed final flush).
    if (file.write(static_cast<const char *>(data), qint64(size)) != qint64(size) || !file.flush()
        || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return 0;
    }
    return file.commit() ? 1 : 0;
}
