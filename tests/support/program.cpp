/*
 * Runs a built program headless and collects its exit code and output. The program's path is taken
 * from ZK40_RESOURCE_DIR, or from the current folder when that variable is unset. The child gets
 * the system environment without the display variables and ZK40_LOGIN, plus the given NAME=value
 * pairs.
 */
#include "tests/support/program.h"

#include <QProcess>

#include <cstdlib>

namespace zk40test {

std::string builtProgram(const std::string &name)
{
    const char *dir = std::getenv("ZK40_RESOURCE_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

QProcessEnvironment headlessEnvironment(const QStringList &extraEnv)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZK40_LOGIN"})
        env.remove(name);
    // Each pair splits at its first '=', so "A=b=c" sets A to "b=c".
    for (const QString &pair : extraEnv)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    return env;
}

ProgramRun runProgram(const std::string &program, const QStringList &arguments, const QStringList &extraEnv)
{
    QProcess process;
    process.setProcessEnvironment(headlessEnvironment(extraEnv));
    process.start(QString::fromStdString(program), arguments);
    ProgramRun r;
    // After two minutes without finishing, r returns with no code or output set.
    if (!process.waitForFinished(120000))
        return r;
    // A crash gives -2 in place of an exit code.
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    r.out = process.readAllStandardOutput().toStdString();
    r.err = process.readAllStandardError().toStdString();
    return r;
}

} // namespace zk40test
