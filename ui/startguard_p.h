// Start of the platform: Qt ends the process with abort() when the platform
// plugin cannot start (no display, plugin missing). While a StartGuard lives,
// that fatal report ends the program instead with exit code -1 and one line on
// standard error; other messages of the start are held back and passed on once
// the start has succeeded.
#pragma once

#include <QString>
#include <QStringList>

namespace zk40ui {

class StartGuard {
public:
    StartGuard(int argc, char **argv);
    ~StartGuard();
    StartGuard(const StartGuard &) = delete;
    StartGuard &operator=(const StartGuard &) = delete;
};

// The line written when the platform cannot start (without the line end).
QString startFailureLine(const QString &program, const QString &platform, const QString &reason);

} // namespace zk40ui
