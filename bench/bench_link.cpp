// Link transactions against the in-process simulator with 19200-baud pacing and
// a reply latency: time per transaction and per poll-sized batch of 27 commands,
// compared with the time the bytes need on the line.
//
// Counters:
//   wire_ms     line time of the bytes in both directions (10 bits a byte at
//               19200 baud) plus the simulator's latency (it waits before the
//               acknowledgement and again before the reply), per iteration
//               (the simulator takes each frame's wire time before it answers
//               and paces its own bytes, as a real line would)
//   ratio_wire  measured wall time / wire_ms (target: at most 1.05)
//   cpu_wall    process CPU time / wall time (no CPU burnt while waiting)
//   link_cpu_us CPU time of the link's thread per iteration
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "link/serial.h"
#include "sim/zk40sim.h"
#include "ui/ui_services.h"

namespace {

constexpr double kBaud = 19200.0;
constexpr int kPort = 1;
zk40sim::Simulator *sim = nullptr;

double clockSeconds(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::vector<std::string> pollBatch()
{
    std::vector<std::string> batch = {"STA", "ERR", "VAL 0", "VAL 3", "VAL 5",
                                      "LOG", "BCK", "SCL",   "PRF"};
    char command[16];
    for (int c = 0; c < 3; c++)
        for (int i = 9; i <= 14; i++) {
            std::snprintf(command, sizeof command, "PID %d %d", c, i);
            batch.push_back(command);
        }
    return batch;
}

bool transact(const std::string &command)
{
    if (serial_cmdout(0, command.c_str()) != SERIAL_ACK)
        return false;
    return serial_getcmd()[0] != '\0';
}

void runCommands(benchmark::State &state, const std::vector<std::string> &commands)
{
    int latencyMs = int(state.range(0));
    sim->setLatencyMs(latencyMs);
    long rx0 = sim->bytesReceived(), tx0 = sim->bytesSent();
    double wall0 = clockSeconds(CLOCK_MONOTONIC);
    double cpu0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double thread0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    long failures = 0;
    for (auto _ : state)
        for (const std::string &command : commands)
            failures += !transact(command);
    double wall = clockSeconds(CLOCK_MONOTONIC) - wall0;
    double cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    double thread = clockSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    double iterations = double(state.iterations());
    double transactions = iterations * double(commands.size());
    double rx = double(sim->bytesReceived() - rx0), tx = double(sim->bytesSent() - tx0);
    double latency = transactions * 2.0 * latencyMs / 1000.0;
    double wire = (rx + tx) * 10.0 / kBaud + latency;

    state.counters["wire_ms"] = 1000.0 * wire / iterations;
    state.counters["ratio_wire"] = wall / wire;
    state.counters["cpu_wall"] = cpu / wall;
    state.counters["link_cpu_us"] = 1e6 * thread / iterations;
    state.counters["bytes"] = (rx + tx) / iterations;
    if (failures)
        state.SkipWithError("transactions failed");
}

void BM_Transaction(benchmark::State &state)
{
    runCommands(state, {"STA"});
}

// The floor: the same transaction with the simulator answering at once, so the
// time is what the link, the pty and the simulator's thread add to the line.
void BM_TransactionUnpaced(benchmark::State &state)
{
    sim->setPacing(false);
    runCommands(state, {"STA"});
    sim->setPacing(true);
}

void BM_PollBatch(benchmark::State &state)
{
    static const std::vector<std::string> batch = pollBatch();
    runCommands(state, batch);
}

BENCHMARK(BM_Transaction)->Arg(0)->Arg(5)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_TransactionUnpaced)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);
BENCHMARK(BM_PollBatch)->Arg(0)->Arg(5)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    static char arg0[] = "bench_link";
    static char *uiArgv[] = {arg0, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (InitUserInterface(1, uiArgv) != 0) {
        std::fprintf(stderr, "bench_link: the user interface cannot start\n");
        return 1;
    }
    zk40sim::Options options;
    options.pacing = true;
    options.baud = int(kBaud);
    auto simulator = std::make_unique<zk40sim::Simulator>(options);
    if (!simulator->start()) {
        std::fprintf(stderr, "bench_link: the simulator cannot start\n");
        return 1;
    }
    sim = simulator.get();
    setenv("ZK40_COM1", sim->slavePath().c_str(), 1);
    serial_set_settle_delay(0.0);
    if (!serial_init(kPort)) {
        std::fprintf(stderr, "bench_link: COM1 cannot be opened (sererr %d)\n", sererr);
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    serial_close();
    sim = nullptr;
    return 0;
}
