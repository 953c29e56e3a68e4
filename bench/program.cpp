/*
 * Starts helper programs for a benchmark through posix_spawn and waits for their exit codes, and
 * reads a monotonic clock for timing. The child gets this process's environment minus the display
 * and login variables. Its standard error always goes to /dev/null. Its standard input and output
 * are pipes only when both out-parameters are given.
 */
#include "bench/program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

extern char **environ;

namespace zk40bench {

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

namespace {

std::vector<char *> environment()
{
    std::vector<char *> env;
    // Each compared length counts the '=', so only those exact names are dropped. The kept
    // pointers are borrowed from environ, not copied.
    for (char **e = environ; *e; e++)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0 &&
            std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "ZK40_LOGIN=", 11) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

} // namespace

pid_t startProgram(const std::string &program, const std::vector<std::string> &arguments, int *toChild,
                   FILE **fromChild)
{
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // The pointers point into words, which must outlive the posix_spawn call.
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char *> env = environment();
    const bool piped = toChild && fromChild;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (piped && (pipe(in) != 0 || pipe(out) != 0))
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (piped) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child closes the parent's pipe ends, so a closed toChild reaches it as end of input.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn, unlike posix_spawnp, does no PATH search, so program must be a path.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (piped) {
        // The parent drops the child's ends, so reading fromChild ends once the child exits.
        close(in[0]);
        close(out[1]);
        *toChild = in[1];
        *fromChild = fdopen(out[0], "r");
    }
    return pid;
}

int finish(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace zk40bench
