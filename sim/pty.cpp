// The simulator's pseudo-terminal: opening it, the stable link to its slave,
// and dropping the line as a pulled-out adapter would.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/simulator_p.h"

namespace zk40sim {

bool Simulator::Impl::openPty()
{
    masterFd = posix_openpt(O_RDWR | O_NOCTTY);
    if (masterFd < 0)
        return false;
    if (grantpt(masterFd) != 0 || unlockpt(masterFd) != 0)
        return false;
    const char *name = ptsname(masterFd);
    if (!name)
        return false;
    slavePath = name;
    slaveKeepFd = open(name, O_RDWR | O_NOCTTY);
    if (slaveKeepFd < 0)
        return false;
    termios tio{};
    if (tcgetattr(slaveKeepFd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B19200);
    cfsetospeed(&tio, B19200);
    if (tcsetattr(slaveKeepFd, TCSANOW, &tio) != 0)
        return false;
    fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);
    if (pipe(wakePipe) != 0)
        return false;
    fcntl(wakePipe[0], F_SETFL, fcntl(wakePipe[0], F_GETFL) | O_NONBLOCK);
    if (!options.linkPath.empty()) {
        // An old link (from an earlier run) is replaced; anything else at that path
        // is left alone, so a mistyped --link never deletes a file or a device.
        struct stat existing {};
        if (lstat(options.linkPath.c_str(), &existing) == 0) {
            if (!S_ISLNK(existing.st_mode)) {
                errno = EEXIST;
                return false;
            }
            unlink(options.linkPath.c_str());
        }
        if (symlink(slavePath.c_str(), options.linkPath.c_str()) != 0)
            return false;
        linkCreated = true;
    }
    return true;
}

// Removes the link only while it still points at this simulator's slave.
void Simulator::Impl::removeLink()
{
    if (!linkCreated)
        return;
    linkCreated = false;
    char target[512] = {};
    ssize_t n = readlink(options.linkPath.c_str(), target, sizeof target - 1);
    if (n > 0 && slavePath == std::string(target, static_cast<size_t>(n)))
        unlink(options.linkPath.c_str());
}

// The pty's device end closes and the link goes: the tool's port has failed.
void Simulator::Impl::dropLine()
{
    for (int *fd : {&masterFd, &slaveKeepFd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    removeLink();
    input.clear();
    held.clear();
    dropped = true;
}

void Simulator::Impl::closeAll()
{
    for (int *fd : {&masterFd, &slaveKeepFd, &wakePipe[0], &wakePipe[1], &frameLogFd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    removeLink();
}

} // namespace zk40sim
