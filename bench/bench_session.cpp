// A script's set-and-read-back pairs against the simulator with 19200-baud
// pacing: 100 pairs in one zk40-ctl session, 100 pairs of zk40-ctl calls (a
// write and a read, each a run of its own), and the time their bytes need on
// the line.
//
// Counters (per run of 100 pairs):
//   wire_s      line time of the bytes in both directions (10 bits a byte at
//               19200 baud) plus the simulator's latency before each
//               acknowledgement and reply
//   run_s       from the first request written to the last reply read
//   ratio_wire  run_s / wire_s (target for the session: at most 1.1)
//   per_pair_ms run_s per pair
#include <benchmark/benchmark.h>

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
constexpr int kPairs = 100;
zk40sim::Simulator *sim = nullptr;
std::string program;

// zk40-ctl on the simulator's line; its standard input and output on pipes when asked.
pid_t start(const std::vector<std::string> &arguments, int *toChild = nullptr, FILE **fromChild = nullptr)
{
    std::vector<std::string> words = {"--port", sim->slavePath()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return zk40bench::startProgram(program, words, toChild, fromChild);
}

struct Line {
    long bytes;
    size_t frames;
};

Line line()
{
    return {sim->bytesReceived() + sim->bytesSent(), sim->frames().size()};
}

double wire(const Line &from, int latencyMs)
{
    const Line to = line();
    return double(to.bytes - from.bytes) * 10.0 / kBaud + double(to.frames - from.frames) * 2.0 * latencyMs / 1000.0;
}

std::string value(int k)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", 10.0 + 0.125 * (k % 16));
    return text;
}

void report(benchmark::State &state, double run, double wireTime)
{
    const double n = double(state.iterations());
    state.counters["wire_s"] = wireTime / n;
    state.counters["run_s"] = run / n;
    state.counters["ratio_wire"] = run / wireTime;
    state.counters["per_pair_ms"] = 1000.0 * run / n / kPairs;
}

// One session: the pairs are set requests, each written and read back by the session.
void BM_SessionPairs(benchmark::State &state)
{
    const int latencyMs = int(state.range(0));
    sim->setLatencyMs(latencyMs);
    double run = 0, wireTime = 0;
    for (auto _ : state) {
        int to = -1;
        FILE *from = nullptr;
        pid_t pid = start({"session"}, &to, &from);
        char reply[4096];
        const std::string login = "{\"op\":\"login\",\"level\":2,\"password\":\"2222\"}\n";
        if (pid < 0 || !std::fgets(reply, sizeof reply, from) || write(to, login.data(), login.size()) < 0 ||
            !std::fgets(reply, sizeof reply, from) || !std::strstr(reply, "\"ok\":true")) {
            state.SkipWithError("zk40-ctl session did not open");
            return;
        }
        sim->clearFrames();
        const Line before = line();
        const double t0 = zk40bench::now();
        for (int k = 0; k < kPairs; k++) {
            const std::string request = "{\"op\":\"set\",\"key\":\"PID1/P\",\"value\":" + value(k) + "}\n";
            if (write(to, request.data(), request.size()) < 0 || !std::fgets(reply, sizeof reply, from) ||
                !std::strstr(reply, "\"taken\":true")) {
                state.SkipWithError("a set was not taken");
                return;
            }
        }
        const double t1 = zk40bench::now();
        wireTime += wire(before, latencyMs);
        run += t1 - t0;
        state.SetIterationTime(t1 - t0);
        close(to);
        std::fclose(from);
        zk40bench::finish(pid);
    }
    report(state, run, wireTime);
}

// The same pairs as zk40-ctl calls: a send of the write, a send of the read.
void BM_CtlPairs(benchmark::State &state)
{
    const int latencyMs = int(state.range(0));
    sim->setLatencyMs(latencyMs);
    double run = 0, wireTime = 0;
    for (auto _ : state) {
        sim->clearFrames();
        const Line before = line();
        const double t0 = zk40bench::now();
        for (int k = 0; k < kPairs; k++) {
            if (zk40bench::finish(start({"--login", "2:2222", "send", "PID 0 1 " + value(k)})) != 0 ||
                zk40bench::finish(start({"send", "PID 0 1"})) != 0) {
                state.SkipWithError("zk40-ctl send failed");
                return;
            }
        }
        const double t1 = zk40bench::now();
        wireTime += wire(before, latencyMs);
        run += t1 - t0;
        state.SetIterationTime(t1 - t0);
    }
    report(state, run, wireTime);
}

BENCHMARK(BM_SessionPairs)->Arg(0)->Arg(5)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_CtlPairs)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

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
        std::fprintf(stderr, "bench_session: the simulator cannot start\n");
        return 1;
    }
    sim = simulator.get();
    sim->setTimeScale(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sim = nullptr;
    return 0;
}
