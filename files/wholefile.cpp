// Files written as a whole: a temporary file beside the target, renamed over
// it only when completely written.
#include "files/misc_device.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#ifndef _WIN32
static int write_all(int fd, const char *data, unsigned long size)
{
    while (size > 0) {
        ssize_t w = write(fd, data, size);
        if (w <= 0)
            return 0;
        data += w;
        size -= (unsigned long)w;
    }
    return 1;
}
#endif

int Misc_WriteWholeFile(const char *path, const char *data, unsigned long size)
{
    if (!path || !*path)
        return 0;
    std::string tmp;
    int ok = 0;
#ifndef _WIN32
    // A fresh name beside the target; 0666 less the user's umask, as for any
    // file the user creates.
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        tmp = std::string(path) + ".tmp" + std::to_string((long)getpid()) + "-" + std::to_string(attempt);
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST)
            return 0;
    }
    if (fd < 0)
        return 0;
    ok = write_all(fd, data, size) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = 0;
#else
    tmp = std::string(path) + ".tmp";
    if (FILE *f = fopen(tmp.c_str(), "wb")) {
        ok = fwrite(data, 1, size, f) == size;
        if (fclose(f) != 0)
            ok = 0;
    }
#endif
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(tmp, path, ec);
        if (!ec)
            return 1;
    }
    std::filesystem::remove(tmp, ec);
    return 0;
}

// ---- numbers on the wire, whatever the locale ------------------------------------------

// Reads a number from the start of a reply as "%lf" would in the C locale.
