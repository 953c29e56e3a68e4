// Any doubles as chart values: the autoscale, with its hysteresis over a
// sequence of value sets, and the tick layout of any range and step must end
// with a finite range that holds the values and ticks in order and apart; a
// real strip chart is fed the same values and drawn offscreen. A tick loop
// that stops advancing shows as a time-out.
//
// Speed: the charts are drawn by the same code as their paint event, into
// one small image kept for the whole run, so that an input costs the chart's
// own drawing and not a widget's paint machinery (a first render polishes the
// widget and sets up its paint device each time). The canvas is small but
// still gives the plot, its ticks and the legend room of their own.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QWidget>

#include "ui/ui_p.h"
#include "ui/ui_services.h"

static QWidget *g_auto = nullptr;
static QImage *g_canvas = nullptr;
static const QSize kCanvas(160, 100);

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (InitUserInterface(*argc, *argv) != 0)
        abort();
    QJsonObject cfg{{"traces", 2}, {"points", 8}, {"interval", 1.0}, {"xName", "t"}, {"yName", "v"}};
    g_auto = zk40ui::newStripChart(cfg, nullptr);
    g_auto->resize(kCanvas);
    g_canvas = new QImage(kCanvas, QImage::Format_RGB32);
    return 0;
}

// A broken invariant names its line, then ends the run as a crash.
#define check(ok) checkAt((ok), __LINE__)
static void checkAt(bool ok, int line)
{
    if (!ok) {
        fprintf(stderr, "fuzz_chart: check at line %d failed\n", line);
        abort();
    }
}

static void checkTicks(double lo, double hi, double step)
{
    const std::vector<double> ticks = zk40ui::chartTicks(lo, hi, step);
    check(ticks.size() <= 100);
    for (size_t i = 1; i < ticks.size(); ++i)
        check(ticks[i] > ticks[i - 1]);
    for (double t : ticks)
        check(std::isfinite(t));
    if (std::isfinite(lo) && std::isfinite(hi) && hi >= lo)
        check(!ticks.empty());
}

static void draw(QWidget *chart)
{
    QPainter painter(g_canvas);
    zk40ui::chartDraw(chart, painter, QRect(QPoint(0, 0), kCanvas));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<double> v(size / sizeof(double));
    if (!v.empty())
        memcpy(v.data(), data, v.size() * sizeof(double));
    if (v.size() < 3)
        return 0;

    // Any range and step.
    checkTicks(v[0], v[1], v[2]);

    // The autoscale over the values in two sets: the first half, then all.
    const double minSpan = v[0];
    zk40ui::ChartRange r{0, 0, 0};
    const int halves[2] = {int(v.size() - 1) / 2, int(v.size() - 1)};
    for (int n : halves) {
        const double *values = v.data() + 1;
        zk40ui::chartAutoscale(values, n, minSpan, &r);
        bool any = false;
        for (int i = 0; i < n; ++i)
            any = any || std::isfinite(values[i]);
        if (!any)
            continue;
        check(std::isfinite(r.lo) && std::isfinite(r.hi) && std::isfinite(r.step));
        check(r.hi > r.lo && r.step > 0);
        check(r.lo + r.step > r.lo);
        for (int i = 0; i < n; ++i)
            if (std::isfinite(values[i]))
                check(values[i] >= r.lo && values[i] <= r.hi);
        checkTicks(r.lo, r.hi, r.step);
        zk40ui::ChartRange again = r;
        check(!zk40ui::chartAutoscale(values, n, minSpan, &again));
    }

    // The real charts: values in pairs, then drawn.
    zk40ui::chartClear(g_auto);
    for (size_t i = 0; i + 1 < v.size() && i < 16; i += 2)
        zk40ui::chartPlot(g_auto, v.data() + i, 2);
    draw(g_auto);
    // A fixed range of the first two values (those a resource file can hold).
    QJsonObject cfg{{"traces", 2}, {"points", 8}, {"autoscale", false}, {"xName", "t"}, {"yName", "v"}};
    if (std::isfinite(v[0]))
        cfg["yMin"] = v[0];
    if (std::isfinite(v[1]))
        cfg["yMax"] = v[1];
    std::unique_ptr<QWidget> fixed(zk40ui::newStripChart(cfg, nullptr));
    fixed->resize(kCanvas);
    zk40ui::chartPlot(fixed.get(), v.data() + 1, 2);
    draw(fixed.get());
    return 0;
}
