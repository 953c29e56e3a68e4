// The window's address search on the real main panel against the simulator
// paced at 19200 baud, as a ratio to the time its frames and time-outs need on
// the line: the settle pause once, then for each address that does not answer
// three identity frames and three read time-outs of 0.05 s, and for the
// address that answers its frame, the acknowledgement and the reply (the
// search's confirmation of the answer is not line time: it is what the
// search costs beyond it).
//
// Counters (per run):
//   search_s     from the click to the connect's own identity query after the
//                search (found), or to the end of the click (no device)
//   wire_s       what the line needs for it (above)
//   ratio_wire   search_s / wire_s (target: at most 1.1)
//   opens        ports opened during the click
// BM_SearchOpenPerAddress measures the search as it was done before: the port
// opened again (with its settle pause) at every address, for the addresses
// 0 to 5 with the device at 5; per_address_s is the cost of one silent address,
// from which the figures for address 200 and for no device are extrapolated
// (extrapolated_200_s, extrapolated_none_s).
//
// Run from the build directory: ZK40_RESOURCE_DIR=$PWD QT_QPA_PLATFORM=offscreen ./bench/bench_search
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "app/startup.h"
#include "base/catalogue.h"
#include "base/globals.h"
#include "device/trans.h"
#include "link/serial.h"
#include "sim/zk40sim.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

namespace {

constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 19200.0;
constexpr double kSettle = 1.0;   // the shipped settle delay
std::unique_ptr<zk40sim::Simulator> g_sim;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool setUp()
{
    static int state = 0;
    if (state)
        return state > 0;
    state = -1;
    char tmpl[] = "/tmp/zk40-bench-XXXXXX";
    const char *home = mkdtemp(tmpl);
    if (!home)
        return false;
    setenv("HOME", home, 1);
    unsetenv("XDG_CONFIG_HOME");
    zk40sim::Options options;
    options.pacing = true;
    options.baud = static_cast<int>(kBaud);
    options.answerUnaddressed = false;   // a device at 200 does not answer address 0
    g_sim = std::make_unique<zk40sim::Simulator>(options);
    if (!g_sim->start())
        return false;
    setenv("ZK40_COM1", g_sim->slavePath().c_str(), 1);
    static char arg0[] = "bench_search";
    static char *argv[] = {arg0, nullptr};
    if (InitUserInterface(1, argv) != 0 || StartPanels() != 0)
        return false;
    serial_set_settle_delay(kSettle);
    state = 1;
    return true;
}

double wireOf(const std::string &bytes)
{
    return double(bytes.size()) * kBitsPerByte / kBaud;
}

// What the line needs for a search that ends at found (-1: none answers).
double searchWire(int found)
{
    double wire = kSettle;
    const int last = found < 0 ? TRANS_SEARCH_LAST : found - 1;
    for (int a = 0; a <= last; a++)
        wire += Trans_SearchAddressSeconds(a);
    if (found >= 0) {
        const std::string reply = g_sim->identity();
        wire += wireOf(zk40sim::frame(found, "IDN")) + wireOf("\x06") + wireOf(reply + "00\r");
    }
    return wire;
}

void disconnectIfConnected()
{
    if (connected)
        CallCtrlCallback(MainPanel, MAINPANEL_CONNECT, EVENT_COMMIT, 0, 0);
    ui_test_forget_replies();
}

void BM_WindowSearch(benchmark::State &state)
{
    const int address = int(state.range(0));   // -1: no device
    if (!setUp()) {
        state.SkipWithError("panels or simulator failed");
        return;
    }
    double search = 0.0, wire = 0.0;
    long opens = 0;
    for (auto _ : state) {
        disconnectIfConnected();
        g_sim->clearFaults();
        if (address < 0)
            g_sim->setFault(zk40sim::Fault::Silent);
        else
            g_sim->setAddress(address);
        g_sim->clearFrames();
        ui_test_queue_popup_reply(1);   // the error box of a search without answer
        SetCtrlVal(MainPanel, MAINPANEL_COMPORT, 1);
        SetCtrlVal(MainPanel, MAINPANEL_ADDRESS, -1);
        const long opened = serial_opens();
        const double start = now();
        CallCtrlCallback(MainPanel, MAINPANEL_CONNECT, EVENT_COMMIT, 0, 0);
        double end = now();
        opens += serial_opens() - opened;
        if (address >= 0) {
            // The connect's own identity query follows the search's last
            // frame and its confirmation.
            const std::vector<double> starts = g_sim->frameStarts();
            const size_t n = size_t(address) * 3 + 2;
            if (starts.size() <= n || !connected) {
                state.SkipWithError("the search did not find the device");
                return;
            }
            end = starts[n];
        }
        search += end - start;
        wire += searchWire(address);
    }
    disconnectIfConnected();
    g_sim->clearFaults();
    g_sim->setAddress(0);
    state.counters["search_s"] = search / double(state.iterations());
    state.counters["wire_s"] = wire / double(state.iterations());
    state.counters["ratio_wire"] = search / wire;
    state.counters["opens"] = double(opens) / double(state.iterations());
}
BENCHMARK(BM_WindowSearch)->Arg(200)->Arg(-1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The search as it was: Trans_Init at every address, then the identity query
// with the short time-out.
void BM_SearchOpenPerAddress(benchmark::State &state)
{
    constexpr int kFound = 5;
    if (!setUp()) {
        state.SkipWithError("panels or simulator failed");
        return;
    }
    disconnectIfConnected();
    double elapsed = 0.0;
    for (auto _ : state) {
        g_sim->clearFaults();
        g_sim->setAddress(kFound);
        const double start = now();
        int found = -1;
        for (int a = 0; a <= TRANS_SEARCH_LAST && found < 0; a++) {
            if (!Trans_Init(1, (unsigned char)a))
                continue;
            serial_tmo(0.05);
            if (Trans_GetID()[0] != '\0')
                found = a;
        }
        elapsed += now() - start;
        if (found != kFound) {
            state.SkipWithError("the device was not found");
            return;
        }
    }
    Trans_Close();
    g_sim->setAddress(0);
    const double run = elapsed / double(state.iterations());
    // The found address costs an open and one answered query; the others an
    // open and three unanswered queries each.
    const double found = kSettle + wireOf(zk40sim::frame(kFound, "IDN")) + wireOf("\x06" + g_sim->identity() + "00\r");
    const double perAddress = (run - found) / kFound;
    state.counters["run_s"] = run;
    state.counters["per_address_s"] = perAddress;
    state.counters["extrapolated_200_s"] = perAddress * 200 + found;
    state.counters["extrapolated_none_s"] = perAddress * 256;
    state.counters["ratio_200"] = (perAddress * 200 + found) / searchWire(200);
    state.counters["ratio_none"] = perAddress * 256 / searchWire(-1);
}
BENCHMARK(BM_SearchOpenPerAddress)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
