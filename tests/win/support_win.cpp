// The shared test fixtures, for the tests that run on Windows: the platform
// started once, ports mapped through the environment, private folders.
#include "tests/support/fixture.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <string>

#include "app/hooks.h"
#include "link/rs232/rs232.h"
#include "ui/ui_services.h"

namespace zk40test {

void ensureUi()
{
    static bool started = false;
    if (started)
        return;
    static char arg0[] = "zk40-tests";
    static char *argv[] = {arg0, nullptr};
    ASSERT_EQ(InitUserInterface(1, argv), 0);
    rs232_test_set_system_ports(nullptr, 0);
    Window_InstallHooks();
    started = true;
}

void mapPort(int port, const std::string &path)
{
    qputenv(("ZK40_COM" + std::to_string(port)).c_str(), QByteArray::fromStdString(path));
}

std::string makeTempDir(const std::string &prefix)
{
    QTemporaryDir dir(QDir::tempPath() + "/" + QString::fromStdString(prefix) + "-XXXXXX");
    dir.setAutoRemove(false);
    return dir.isValid() ? QDir::toNativeSeparators(dir.path()).toStdString() : std::string();
}

} // namespace zk40test
