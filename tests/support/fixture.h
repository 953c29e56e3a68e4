// Shared test fixtures: the platform started offscreen, and a device simulator
// on a real pseudo-terminal that the link reaches as COM1.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/zk40sim.h"

namespace zk40test {

// Starts the user-interface platform once per process (QT_QPA_PLATFORM=offscreen
// is set by the test runner; it is forced here as well) and installs the
// window's hooks in the lower layers. The system reports no serial ports from
// then on (rs232_test_set_system_ports).
void ensureUi();

// Points COMn at path for the link (ZK40_COMn).
void mapPort(int port, const std::string &path);

// Creates a new folder prefix-XXXXXX in the run's private temporary folder
// (TMPDIR, set up by the test programs' entry point) and returns its path.
std::string makeTempDir(const std::string &prefix);

// A simulator serving on a pty that the link opens as COM1. The settle delay
// after an open is shortened for speed; the shipped 1.0 s has a test of its own.
class SimTest : public ::testing::Test {
protected:
    static constexpr int kPort = 1;
    void SetUp() override;
    void TearDown() override;
    // Restart with other options (address, pacing, ...).
    void restartSim(const zk40sim::Options &options);
    std::unique_ptr<zk40sim::Simulator> sim;

private:
    double shippedSettleDelay = 0.0;
};

} // namespace zk40test
