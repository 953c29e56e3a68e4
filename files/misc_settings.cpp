#include "files/misc_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "ui/ui_services.h"

namespace fs = std::filesystem;

#ifdef _WIN32
#define SEP "\\"
#else
#define SEP "/"
#endif

#define SETTINGS_FOLDER "ZK40 Service"
#define SETTINGS_FILE "ZK40 Service.ini"
#define KEY_FILE "ZK40 Service.key"

static const char *env_value(const char *name)
{
    const char *v = getenv(name);
    return v && *v ? v : nullptr;
}

// Creates each missing folder of path; the ones created here are private.
static void make_private_folders(const char *path)
{
    std::error_code ec;
    fs::path target(path), built;
    for (const fs::path &part : target) {
        built /= part;
        if (fs::exists(built, ec))
            continue;
        if (!fs::create_directory(built, ec))
            return;
        fs::permissions(built, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
}

// Folder of the settings: <APPDATA>/ZK40 Service, else the user's configuration
// folder (XDG_CONFIG_HOME, else ~/.config)/ZK40 Service, else the program's own
// folder. 1 when the folder fits into buf.
static int settings_folder(char *buf, int size)
{
    const char *appdata = env_value("APPDATA");
    const char *xdg = env_value("XDG_CONFIG_HOME");
    const char *home = env_value("HOME");
    int n;
    if (xdg && xdg[0] != '/')
        xdg = nullptr;   // a relative XDG folder is to be ignored
    if (appdata)
        n = snprintf(buf, size, "%s" SEP SETTINGS_FOLDER, appdata);
    else if (xdg)
        n = snprintf(buf, size, "%s" SEP SETTINGS_FOLDER, xdg);
    else if (home)
        n = snprintf(buf, size, "%s" SEP ".config" SEP SETTINGS_FOLDER, home);
    else {
        char dir[MISC_PATH_SIZE] = "";
        GetProjectDir(dir, sizeof dir);
        n = snprintf(buf, size, "%s", dir);
        return n >= 0 && n < size;
    }
    if (n < 0 || n >= size)
        return 0;
    make_private_folders(buf);
    return 1;
}

static char *compose(char *out, const char *file)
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
    return compose(path, SETTINGS_FILE);
}

char *Misc_KeyFileName(void)
{
    static char path[MISC_PATH_SIZE];
    return compose(path, KEY_FILE);
}

int Misc_WritePrivateFile(const char *path, const void *data, size_t size)
{
    if (!path || !*path)
        return 0;
    std::string tmp = std::string(path) + ".XXXXXX";
#ifndef _WIN32
    int fd = mkstemp(tmp.data());   // created 0600
    if (fd < 0)
        return 0;
    const char *p = (const char *)data;
    size_t left = size;
    int ok = 1;
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w <= 0) {
            ok = 0;
            break;
        }
        p += w;
        left -= (size_t)w;
    }
    if (ok && fsync(fd) != 0)
        ok = 0;
    if (close(fd) != 0)
        ok = 0;
#else
    tmp.resize(tmp.size() - 7);
    tmp += ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f)
        return 0;
    int ok = fwrite(data, 1, size, f) == size;
    if (fclose(f) != 0)
        ok = 0;
#endif
    std::error_code ec;
    if (ok) {
        fs::rename(tmp, path, ec);
        if (!ec)
            return 1;
    }
    fs::remove(tmp, ec);
    return 0;
}
