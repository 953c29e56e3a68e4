// Recording costs: one row of the live-data recording as the poll writes it
// (formatted, checked against a removed file, handed to the system), with the
// main panel's state line updated; and a recording of 100,000 rows (a day at
// one poll a second is 86,400), which must leave the process's memory where
// it was and give a file of exactly that many rows.
//
// Run from the build directory: ZK40_RESOURCE_DIR=$PWD ./bench/bench_record
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/catalogue.h"
#include "base/globals.h"
#include "app/startup.h"
#include "controller/controller.h"
#include "files/misc_record.h"
#include "ui/ui_services.h"

namespace {

std::string g_dir;

// The real panels in a private settings folder; the file goes there too.
bool setUp()
{
    static int state = 0;   // 0 not tried, 1 ready, -1 failed
    if (state)
        return state > 0;
    state = -1;
    char tmpl[] = "/tmp/zk40-bench-record-XXXXXX";
    const char *home = mkdtemp(tmpl);
    if (!home)
        return false;
    g_dir = home;
    setenv("HOME", home, 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("APPDATA");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (int n = 1; n <= 16; n++)
        setenv(("ZK40_COM" + std::to_string(n)).c_str(), (g_dir + "/none").c_str(), 1);
    static char arg0[] = "bench_record";
    static char *argv[] = {arg0, nullptr};
    if (InitUserInterface(1, argv) != 0 || StartPanels() != 0)
        return false;
    state = 1;
    return true;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

RecordSample sampleAt(long k)
{
    RecordSample s;
    s.status = 0x25;
    s.error = 0;
    s.val0 = 24.52 + 0.001 * double(k % 100);
    s.val3 = 10.0 * 0.953;
    s.val5 = 312.0;
    s.logCount = 3;
    for (int c = 0; c < 3; c++) {
        s.setpoint[c] = 25.0 + 5 * c;
        s.actual[c] = 25.0 + 5 * c + 0.01 * std::sin(double(k) / 30.0);
        s.output[c] = 31.4 + 8 * c + std::cos(double(k) / 20.0);
    }
    return s;
}

// One row as a poll writes it, state line included: CPU per row, and what
// that is in percent of one core at one poll a second.
void BM_RecordRow(benchmark::State &state)
{
    if (!setUp() || !Misc_RecordOpen((g_dir + "/row.csv").c_str())) {
        state.SkipWithError("panels or file not ready");
        return;
    }
    DisplayPanel(MainPanel);
    long k = 0;
    const double cpu0 = cpuSeconds();
    for (auto _ : state) {
        const RecordSample s = sampleAt(k++);
        Record_Poll(&s);
        ProcessDrawEvents();   // the state line's repaint belongs to the row
    }
    const double perRow = (cpuSeconds() - cpu0) / double(state.iterations());
    Record_Stop();
    state.counters["cpu_us_per_row"] = perRow * 1e6;
    state.counters["core_percent_at_1Hz"] = perRow * 100.0;
}

// 100,000 rows into one file: memory before and after, the rows read back.
void BM_Record100k(benchmark::State &state)
{
    const long rows = 100000;
    if (!setUp()) {
        state.SkipWithError("panels not ready");
        return;
    }
    const std::string path = g_dir + "/day.csv";
    for (auto _ : state) {
        if (!Misc_RecordOpen(path.c_str())) {
            state.SkipWithError("file not created");
            return;
        }
        const long rss0 = residentKiB();
        for (long k = 0; k < rows; k++) {
            const RecordSample s = sampleAt(k);
            if (!Misc_RecordWrite(&s)) {
                state.SkipWithError("write failed");
                return;
            }
        }
        const long rss1 = residentKiB();
        Misc_RecordClose();
        std::ifstream in(path, std::ios::binary);
        long lines = 0;
        std::string line;
        while (std::getline(in, line))
            lines++;
        state.counters["rows_read_back"] = double(lines - 1);
        state.counters["rss_growth_KiB"] = double(rss1 - rss0);
        in.clear();
        in.seekg(0, std::ios::end);
        state.counters["file_MiB"] = double(in.tellg()) / (1024.0 * 1024.0);
        if (lines - 1 != rows)
            state.SkipWithError("rows lost");
    }
}

} // namespace

BENCHMARK(BM_RecordRow)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_Record100k)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
