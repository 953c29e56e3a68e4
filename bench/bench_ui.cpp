// User-interface costs: plotting on the two strip charts at the poll rate, and
// bringing up the three permanent panels from the shipped resource file.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <string>
#include <ctime>

#include "base/catalogue.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

namespace {

void startUi()
{
    static bool started = false;
    if (started)
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char arg0[] = "bench_ui";
    static char *argv[] = {arg0, nullptr};
    InitUserInterface(1, argv);
    started = true;
}

double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

const char *kResource = "ZK40 service.uir";
enum { MAIN_CHART = MAINPANEL_CHART, GRAPH_CHART = GRAPHPANEL_CHART };

// Both chart panels from the real resource file; false (and the benchmark
// marked failed) when they cannot be loaded.
bool loadChartPanels(benchmark::State &state, int *main, int *graph)
{
    *main = LoadPanel(0, kResource, MAINPANEL);
    *graph = LoadPanel(0, kResource, GRAPHPANEL);
    if (*main > 0 && *graph > 0)
        return true;
    state.SkipWithError(("cannot load panels from the resource file (set ZK40_RESOURCE_DIR): " +
                         std::to_string(*main) + " " + std::to_string(*graph)).c_str());
    return false;
}

// One poll's plot: a point on six traces of both charts with a full history,
// including the repaint. Reported as % of one core at 10 points per second.
void BM_PlotSixTracesTwoCharts(benchmark::State &state)
{
    startUi();
    int main = 0, graph = 0;
    if (!loadChartPanels(state, &main, &graph))
        return;
    DisplayPanel(main);
    DisplayPanel(graph);
    SetCtrlAttribute(main, MAIN_CHART, ATTR_NUM_TRACES, 6);
    SetCtrlAttribute(graph, GRAPH_CHART, ATTR_NUM_TRACES, 6);
    double v[6];
    auto plot = [&](int i) {
        for (int t = 0; t < 6; ++t)
            v[t] = 20 + 10 * std::sin(i * 0.05 + t);
        PlotStripChart(main, MAIN_CHART, v, 6);
        PlotStripChart(graph, GRAPH_CHART, v, 6);
        ui_test_panel_widget(main)->repaint();
        ui_test_panel_widget(graph)->repaint();
    };
    for (int i = 0; i < 400; ++i) // fill the history
        PlotStripChart(main, MAIN_CHART, v, 6), PlotStripChart(graph, GRAPH_CHART, v, 6);
    int i = 0;
    const double cpu0 = cpuSeconds();
    for (auto _ : state)
        plot(i++);
    const double perPoint = (cpuSeconds() - cpu0) / double(state.iterations());
    state.counters["cpu_ms_per_point"] = perPoint * 1e3;
    state.counters["core_pct_at_10Hz"] = perPoint * 10 * 100;
    DiscardPanel(main);
    DiscardPanel(graph);
}
BENCHMARK(BM_PlotSixTracesTwoCharts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the chart window hidden: only the buffer and the main chart.
void BM_PlotWithChartWindowHidden(benchmark::State &state)
{
    startUi();
    int main = 0, graph = 0;
    if (!loadChartPanels(state, &main, &graph))
        return;
    DisplayPanel(main);
    double v[6] = {20, 21, 22, 23, 24, 25};
    for (int i = 0; i < 400; ++i)
        PlotStripChart(main, MAIN_CHART, v, 6);
    const double cpu0 = cpuSeconds();
    for (auto _ : state) {
        v[0] += 0.01;
        PlotStripChart(main, MAIN_CHART, v, 6);
        PlotStripChart(graph, GRAPH_CHART, v, 6);
        ui_test_panel_widget(main)->repaint();
    }
    const double perPoint = (cpuSeconds() - cpu0) / double(state.iterations());
    state.counters["core_pct_at_10Hz"] = perPoint * 10 * 100;
    DiscardPanel(main);
    DiscardPanel(graph);
}
BENCHMARK(BM_PlotWithChartWindowHidden)->Unit(benchmark::kMillisecond)->UseRealTime();

// Load, localise and show MAINPANEL, GRAPHPANEL and TRANSPANEL.
void BM_LoadLocaliseShowPermanentPanels(benchmark::State &state)
{
    startUi();
    const QString dir = qEnvironmentVariableIsSet("ZK40_RESOURCE_DIR")
                            ? qEnvironmentVariable("ZK40_RESOURCE_DIR")
                            : QCoreApplication::applicationDirPath();
    const QByteArray lwl = (dir + "/English.lwl").toUtf8();
    for (auto _ : state) {
        const int panels[3] = {LoadPanel(0, kResource, MAINPANEL), LoadPanel(0, kResource, GRAPHPANEL),
                               LoadPanel(0, kResource, TRANSPANEL)};
        if (panels[0] <= 0 || panels[1] <= 0 || panels[2] <= 0) {
            state.SkipWithError("resource file not found (set ZK40_RESOURCE_DIR)");
            return;
        }
        for (int p : panels)
            LocalizePanel(p, lwl.constData());
        DisplayPanel(panels[0]);
        DisplayPanel(panels[1]);
        ui_test_panel_widget(panels[0])->repaint();
        ui_test_panel_widget(panels[1])->repaint();
        state.PauseTiming();
        for (int p : panels)
            DiscardPanel(p);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadLocaliseShowPermanentPanels)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
