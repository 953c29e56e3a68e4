// The system's own programs (zk40-ctl, zk40-sim, zk40-service), run by a test
// as a user would start them: from the build folder, without a display.
#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <string>

namespace zk40test {

// The program of that name in the build folder (ZK40_RESOURCE_DIR, where the
// programs lie beside their files).
std::string builtProgram(const std::string &name);

// This process's environment without a display of any kind (DISPLAY,
// WAYLAND_DISPLAY, QT_QPA_PLATFORM) and without a login (ZK40_LOGIN), then
// each "NAME=value" of extraEnv set.
QProcessEnvironment headlessEnvironment(const QStringList &extraEnv = {});

struct ProgramRun {
    int code = -1;   // the exit code; -1: not ended within two minutes, -2: crashed
    std::string out, err;
};

// Runs program with arguments in headlessEnvironment(extraEnv) to its end.
ProgramRun runProgram(const std::string &program, const QStringList &arguments,
                      const QStringList &extraEnv = {});

} // namespace zk40test
