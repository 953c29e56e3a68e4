// zk40-ctl load --verify, the program itself, against the simulator with
// 19200-baud pacing: its time on the line against the time its bytes need there,
// and its start-up without a display.
//
// Counters (per run):
//   wire_s      line time of the bytes in both directions (10 bits a byte at
//               19200 baud) plus the simulator's latency before each
//               acknowledgement and reply
//   run_s       from the first byte on the line to the program's exit
//   ratio_wire  run_s / wire_s (target: at most 1.05)
//   ratio_line  the same from the first to the last byte on the line, without
//               the program's exit
//   exit_ms     from the last byte on the line to the program's exit
//   startup_ms  from the program's start to its first byte on the line, less the
//               link's settle delay (1.0 s after the port opens)
//   total_s     the whole run
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/program.h"
#include "sim/zk40sim.h"

namespace {

constexpr double kBaud = 19200.0;
constexpr double kSettleDelay = 1.0;   // the link's pause after opening the port
zk40sim::Simulator *sim = nullptr;
std::string program, setFile;

// zk40-ctl on the simulator's line.
pid_t start(const std::vector<std::string> &arguments)
{
    std::vector<std::string> words = {"--port", sim->slavePath()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return zk40bench::startProgram(program, words);
}

void BM_LoadVerify(benchmark::State &state)
{
    const int latencyMs = int(state.range(0));
    sim->setLatencyMs(latencyMs);
    double wire = 0, run = 0, line = 0, startup = 0, total = 0, exit = 0;
    for (auto _ : state) {
        sim->clearFrames();
        const long rx0 = sim->bytesReceived(), tx0 = sim->bytesSent();
        const double t0 = zk40bench::now();
        pid_t pid = start({"--login", "2:00002222", "load", setFile, "--verify"});
        if (pid < 0) {
            state.SkipWithError("zk40-ctl cannot be started");
            return;
        }
        // The first byte on the line; a look every 0.2 ms.
        while (sim->bytesReceived() == rx0)
            usleep(200);
        const double t1 = zk40bench::now();
        // Until the program ends, noting when the line last carried a byte.
        long seen = -1;
        double last = t1;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            long bytes = sim->bytesReceived() + sim->bytesSent();
            if (bytes != seen) {
                seen = bytes;
                last = zk40bench::now();
            }
            usleep(200);
        }
        const double t2 = zk40bench::now();
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code != 0) {
            state.SkipWithError("zk40-ctl load --verify failed");
            return;
        }
        const double bytes = double(sim->bytesReceived() - rx0 + sim->bytesSent() - tx0);
        const double transactions = double(sim->frames().size());
        wire += bytes * 10.0 / kBaud + transactions * 2.0 * latencyMs / 1000.0;
        run += t2 - t1;
        line += last - t1;
        exit += t2 - last;
        startup += t1 - t0 - kSettleDelay;
        total += t2 - t0;
        state.SetIterationTime(t2 - t1);
    }
    const double n = double(state.iterations());
    state.counters["wire_s"] = wire / n;
    state.counters["run_s"] = run / n;
    state.counters["ratio_wire"] = run / wire;
    state.counters["ratio_line"] = line / wire;
    state.counters["exit_ms"] = 1000.0 * exit / n;
    state.counters["startup_ms"] = 1000.0 * startup / n;
    state.counters["total_s"] = total / n;
}

BENCHMARK(BM_LoadVerify)->Arg(0)->Arg(5)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    const char *dir = std::getenv("ZK40_RESOURCE_DIR");   // the build directory, beside the programs
    program = std::string(dir ? dir : ".") + "/zk40-ctl";
    zk40sim::Options options;
    options.pacing = true;
    options.baud = int(kBaud);
    auto simulator = std::make_unique<zk40sim::Simulator>(options);
    if (!simulator->start()) {
        std::fprintf(stderr, "bench_ctl: the simulator cannot start\n");
        return 1;
    }
    sim = simulator.get();
    sim->setTimeScale(0);
    char folder[] = "/tmp/zk40-bench-ctl-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    setFile = std::string(folder) + "/set.dat";
    if (zk40bench::finish(start({"save", setFile})) != 0) {
        std::fprintf(stderr, "bench_ctl: %s save failed\n", program.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(setFile.c_str());
    rmdir(folder);
    sim = nullptr;
    return 0;
}
