#include "tests/support/fixture.h"

#include <cstdlib>
#include <string>

#include "app/hooks.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"
#include "ui/ui_services.h"

namespace zk40test {

void ensureUi()
{
    static bool started = false;
    if (started)
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char arg0[] = "zk40-tests";
    static char *argv[] = {arg0, nullptr};
    ASSERT_EQ(InitUserInterface(1, argv), 0);
    // The machine's own serial ports stay out of the tests: a test lists the
    // ports it maps (ZK40_COMn) or gives a list of its own.
    rs232_test_set_system_ports(nullptr, 0);
    // The lamps, error boxes and texts of the window, as its start-up installs them.
    Window_InstallHooks();
    started = true;
}

void mapPort(int port, const std::string &path)
{
    std::string name = "ZK40_COM" + std::to_string(port);
    setenv(name.c_str(), path.c_str(), 1);
}

std::string makeTempDir(const std::string &prefix)
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "cannot create " << pattern;
    return pattern;
}

void SimTest::SetUp()
{
    ensureUi();
    shippedSettleDelay = serial_settle_delay();
    serial_set_settle_delay(0.01);
    restartSim(zk40sim::Options());
}

void SimTest::restartSim(const zk40sim::Options &options)
{
    serial_close();
    sim.reset();
    sim = std::make_unique<zk40sim::Simulator>(options);
    ASSERT_TRUE(sim->start());
    mapPort(kPort, sim->slavePath());
}

void SimTest::TearDown()
{
    serial_close();
    sim.reset();
    // Put back what was there, not a value of our own: the test of the shipped
    // delay must see the program's value whatever ran before it.
    serial_set_settle_delay(shippedSettleDelay);
}

} // namespace zk40test
