// The status poll and the connect on the real main panel (lamps, grid, both
// strip charts) against the simulator paced at 19200 baud, compared with the
// time their bytes need on a real line (10 bits a byte, both directions); and
// the CPU time that steady polling at the resource file's interval costs.
//
// Run from the build directory: ZK40_RESOURCE_DIR=$PWD ./bench/bench_poll
// (under Xvfb, or QT_QPA_PLATFORM=offscreen). BENCH_HIDE_GRAPH=1 keeps the chart
// window hidden during the CPU measurement, for comparison.
#include <benchmark/benchmark.h>

#include <QTimer>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "base/catalogue.h"
#include "base/globals.h"
#include "app/startup.h"
#include "controller/controller.h"
#include "link/serial.h"
#include "sim/zk40sim.h"
#include "ui/ui_services.h"

namespace {

constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 19200.0;

std::unique_ptr<zk40sim::Simulator> g_sim;

// The real panels once per process, in a private settings folder, with COM1
// leading to a paced simulator.
bool setUp()
{
    static int state = 0;   // 0 not tried, 1 ready, -1 failed
    if (state)
        return state > 0;
    state = -1;
    char tmpl[] = "/tmp/zk40-bench-XXXXXX";
    const char *home = mkdtemp(tmpl);
    if (!home)
        return false;
    setenv("HOME", home, 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("APPDATA");
    for (int n = 2; n <= 16; n++) {
        std::string name = "ZK40_COM" + std::to_string(n);
        setenv(name.c_str(), (std::string(home) + "/none").c_str(), 1);
    }
    zk40sim::Options options;
    options.pacing = true;
    options.baud = static_cast<int>(kBaud);
    g_sim = std::make_unique<zk40sim::Simulator>(options);
    if (!g_sim->start())
        return false;
    setenv("ZK40_COM1", g_sim->slavePath().c_str(), 1);
    static char arg0[] = "bench_poll";
    static char *argv[] = {arg0, nullptr};
    if (InitUserInterface(1, argv) != 0 || StartPanels() != 0)
        return false;
    state = 1;
    return true;
}

void clickConnect()
{
    SetCtrlVal(MainPanel, MAINPANEL_COMPORT, 1);
    SetCtrlVal(MainPanel, MAINPANEL_ADDRESS, 0);
    CallCtrlCallback(MainPanel, MAINPANEL_CONNECT, EVENT_COMMIT, 0, 0);
}

bool ensureConnected()
{
    if (!connected) {
        serial_set_settle_delay(0.01);
        clickConnect();
    }
    // The bench drives the poll itself.
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    return connected != 0;
}

double wireSeconds(long bytes)
{
    return bytes * kBitsPerByte / kBaud;
}

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// One poll as the timer delivers it, drawn. A function of its own, so that a
// profiler can be told to look at it alone (valgrind --toggle-collect).
[[gnu::noinline]] void measuredPoll()
{
    CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0);
    // The lamps were drawn during the poll; the grid and the charts are drawn
    // when the program is back in its event loop. Both belong to the poll.
    ProcessSystemEvents();
}

// One poll as the timer delivers it; first = all 15 grid items of each channel.
void pollBench(benchmark::State &state, bool first)
{
    if (!setUp() || !ensureConnected()) {
        state.SkipWithError("panels, simulator or connect failed");
        return;
    }
    DisplayPanel(GraphPanel);   // both charts drawn
    long bytes = 0;
    double elapsed = 0.0, cpu = 0.0;
    // On a machine shared with other work every wake-up of the link and of the
    // simulator's pacing can wait for a core; the fastest poll is the one
    // least disturbed, and its ratio the closest to the tool's own cost.
    double fastestRatio = 1e9;
    for (auto _ : state) {
        notfirst = first ? 0 : 9;
        ProcessSystemEvents();
        long b0 = g_sim->bytesReceived() + g_sim->bytesSent();
        double c0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        auto start = std::chrono::steady_clock::now();
        measuredPoll();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        long b = g_sim->bytesReceived() + g_sim->bytesSent() - b0;
        elapsed += seconds;
        bytes += b;
        if (b > 0)
            fastestRatio = std::min(fastestRatio, seconds / wireSeconds(b));
    }
    double n = static_cast<double>(state.iterations());
    state.counters["wire_ms"] = wireSeconds(bytes) / n * 1e3;
    state.counters["poll_ms"] = elapsed / n * 1e3;
    state.counters["tool_cpu_ms"] = cpu / n * 1e3;
    state.counters["ratio_to_wire"] = elapsed / wireSeconds(bytes);
    state.counters["fastest_ratio"] = fastestRatio;
}

void BM_FirstPoll(benchmark::State &state) { pollBench(state, true); }
void BM_SteadyPoll(benchmark::State &state) { pollBench(state, false); }

// The steady poll through a USB adapter whose latency timer is the argument
// (ms): against the wire time plus the adapter's floor, one timer for each of
// the two answers (acknowledgement, reply) of a transaction; and whether the
// status line says what the late answers cost.
void BM_SteadyPollLatencyTimer(benchmark::State &state)
{
    const int timerMs = int(state.range(0));
    if (!setUp() || !ensureConnected()) {
        state.SkipWithError("panels, simulator or connect failed");
        return;
    }
    g_sim->setLatencyTimerMs(timerMs);
    Status_Outcome("");
    pollBench(state, false);
    g_sim->setLatencyTimerMs(0);
    constexpr double kTransactions = 27;
    const double wire = state.counters["wire_ms"], poll = state.counters["poll_ms"];
    const double floor = wire + kTransactions * 2 * timerMs;
    state.counters["floor_ms"] = floor;
    state.counters["ratio_to_floor"] = poll / floor;
    state.counters["noted"] = Status_Field(3)[0] != '\0' ? 1 : 0;
    std::fprintf(stderr, "status line: %s\n", Status_Field(3));
}

// Steady polling by the timer at the resource file's interval, main window and
// chart window shown: CPU time of the tool's thread (and of the whole process,
// simulator thread included) per second of wall time.
void BM_SteadyPollingCpu(benchmark::State &state)
{
    if (!setUp() || !ensureConnected()) {
        state.SkipWithError("panels, simulator or connect failed");
        return;
    }
    if (getenv("BENCH_HIDE_GRAPH"))
        HidePanel(GraphPanel);
    else
        DisplayPanel(GraphPanel);
    double interval = 0.0;
    GetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_INTERVAL, &interval);
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 1);
    const double seconds = static_cast<double>(state.range(0));
    double thread = 0.0, process = 0.0, wall = 0.0;
    for (auto _ : state) {
        double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID), p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        auto start = std::chrono::steady_clock::now();
        // The program's own event loop, as the tool runs it.
        QTimer::singleShot(int(seconds * 1000), [] { QuitUserInterface(0); });
        RunUserInterface();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        thread += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
        process += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
    }
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    state.counters["interval_s"] = interval;
    state.counters["tool_cpu_percent"] = thread / wall * 100.0;
    state.counters["process_cpu_percent"] = process / wall * 100.0;
}

// One lamp lighting as the link does it (the value set, then drawn at once),
// on the real main panel with the chart window shown: the cost each
// transaction pays twice.
void BM_LampRepaint(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("panels or simulator failed");
        return;
    }
    DisplayPanel(MainPanel);
    DisplayPanel(GraphPanel);
    ProcessDrawEvents();
    int lit = 0;
    for (auto _ : state) {
        lit = !lit;
        SetCtrlVal(MainPanel, MAINPANEL_TXLED, lit);
        ProcessDrawEvents();
    }
    SetCtrlVal(MainPanel, MAINPANEL_TXLED, 0);
    ProcessDrawEvents();
}

// The connect with the shipped settle delay of 1.0 s, the first poll included,
// against 1.0 s plus the wire time of its bytes.
void BM_Connect(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("panels or simulator failed");
        return;
    }
    serial_set_settle_delay(1.0);
    long bytes = 0;
    double elapsed = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        if (connected)
            clickConnect();   // disconnect, untimed
        ProcessSystemEvents();
        long b0 = g_sim->bytesReceived() + g_sim->bytesSent();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        clickConnect();
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes += g_sim->bytesReceived() + g_sim->bytesSent() - b0;
        if (!connected) {
            state.SkipWithError("connect failed");
            break;
        }
    }
    double n = static_cast<double>(state.iterations());
    double reference = serial_settle_delay() + wireSeconds(bytes) / n;
    state.counters["wire_ms"] = wireSeconds(bytes) / n * 1e3;
    state.counters["connect_ms"] = elapsed / n * 1e3;
    state.counters["ratio_to_1s_plus_wire"] = elapsed / n / reference;
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
}

} // namespace

BENCHMARK(BM_FirstPoll)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SteadyPoll)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SteadyPollLatencyTimer)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SteadyPollingCpu)->Arg(20)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_LampRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Connect)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
