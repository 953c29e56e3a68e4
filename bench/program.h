// zk40-ctl and the other programs, started by a benchmark without a display.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zk40bench {

// Seconds on the monotonic clock.
double now();

// Starts program with arguments (argv[0] is the program), in this process's
// environment without a display of any kind (DISPLAY, WAYLAND_DISPLAY,
// QT_QPA_PLATFORM) and without a login (ZK40_LOGIN). Its standard error goes to
// /dev/null, and its standard output too unless toChild and fromChild are
// given: then its standard input and output are pipes, written through
// *toChild and read through *fromChild. Returns its process id, -1 when it
// could not be started.
pid_t startProgram(const std::string &program, const std::vector<std::string> &arguments,
                   int *toChild = nullptr, FILE **fromChild = nullptr);

// Waits for the program's end: its exit code, -1 when it ended by a signal.
int finish(pid_t pid);

} // namespace zk40bench
