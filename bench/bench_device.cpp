// The full parameter read that the connect operation makes, against the simulator
// on a pty paced at 19200 baud in both directions, compared with the time the
// same bytes need on a real 19200-baud line (10 bits a byte, both directions).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "device/trans.h"
#include "link/serial.h"
#include "sim/zk40sim.h"
#include "ui/ui_services.h"

namespace {

// Times the connect's parameter read against the paced simulator on a pty. A run starts the user
// interface once, starts a simulator, points COM1 at its pty and opens the link. Each iteration
// times only the reads and takes the bytes in both directions from the simulator's counters.
constexpr int kPort = 1;
constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 19200.0;

void readParameters()
{
    benchmark::DoNotOptimize(Trans_GetID());
    benchmark::DoNotOptimize(Trans_GetVersion());
    benchmark::DoNotOptimize(Trans_GetLCD());
    benchmark::DoNotOptimize(Trans_GetSCL());
    benchmark::DoNotOptimize(Trans_GetSerial());
    benchmark::DoNotOptimize(Trans_GetDesc());
    benchmark::DoNotOptimize(Trans_GetIBias(1));
    benchmark::DoNotOptimize(Trans_GetIBias(0));
    benchmark::DoNotOptimize(Trans_GetPoti(1));
    // Three channels, 0 to 2, each with a sensor read and two GTemp reads, so 9 reads join the 9
    // single reads above, 18 in all.
    for (char c = 0; c < 3; c++) {
        benchmark::DoNotOptimize(Trans_GetSens(c));
        benchmark::DoNotOptimize(Trans_GetGTemp(c, 0));
        benchmark::DoNotOptimize(Trans_GetGTemp(c, 1));
    }
}

void BM_ConnectParameterRead(benchmark::State &state)
{
    static char arg0[] = "bench_device";
    static char *argv[] = {arg0, nullptr};
    // A function-local static, so the interface starts only once while the library calls this
    // function for each run; later runs reuse the first result.
    static bool uiStarted = InitUserInterface(1, argv) == 0;
    if (!uiStarted) {
        state.SkipWithError("user interface could not start");
        return;
    }
    zk40sim::Options options;
    options.pacing = true;
    options.baud = static_cast<int>(kBaud);
    auto sim = std::make_unique<zk40sim::Simulator>(options);
    if (!sim->start()) {
        state.SkipWithError("simulator could not start");
        return;
    }
    setenv("ZK40_COM1", sim->slavePath().c_str(), 1);
    // A 0.01 s pause after the port opens keeps set-up short; it comes before the timed loop.
    serial_set_settle_delay(0.01);
    if (!Trans_Init(kPort, 0)) {
        state.SkipWithError("link could not open the simulator's pty");
        return;
    }

    long toDevice = 0, fromDevice = 0, failures = 0;
    double elapsed = 0.0;
    for (auto _ : state) {
        long rx0 = sim->bytesReceived(), tx0 = sim->bytesSent();
        auto start = std::chrono::steady_clock::now();
        // Both error globals are cleared so a failure is charged to this iteration alone;
        // failed_reads counts iterations with any error, not single reads.
        sererr = deverr = 0;
        readParameters();
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        failures += (sererr != 0 || deverr != 0);
        toDevice += sim->bytesReceived() - rx0;
        fromDevice += sim->bytesSent() - tx0;
    }
    double n = static_cast<double>(state.iterations());
    // Mean bytes per iteration as line seconds: 600 bytes give 600 × 10 / 19200 = 0.3125 s, so a
    // ratio_to_wire of 1.0 means the reads took exactly the line time.
    double wire = (toDevice + fromDevice) / n * kBitsPerByte / kBaud;
    state.counters["bytes_to_device"] = toDevice / n;
    state.counters["bytes_from_device"] = fromDevice / n;
    state.counters["wire_ms"] = wire * 1e3;
    state.counters["ratio_to_wire"] = elapsed / n / wire;
    state.counters["failed_reads"] = static_cast<double>(failures);

    serial_close();
    sim.reset();
}

} // namespace

BENCHMARK(BM_ConnectParameterRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
