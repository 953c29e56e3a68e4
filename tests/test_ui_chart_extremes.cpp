// Strip charts fed with extreme device values: every loop over ticks ends,
// the ticks stay apart, the autoscale finds a range its step can move
// through, and the chart is drawn whole, never freezing the window.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ui/ui_p.h"
#include "ui/ui_services.h"

namespace {

using zk40ui::ChartRange;

void initUi()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char arg0[] = "test_ui";
    static char *argv[] = {arg0, nullptr};
    ASSERT_EQ(InitUserInterface(1, argv), 0);
}

// Ticks in order, apart, within the range (give or take one step at the ends),
// and never more than the limit.
void expectSoundTicks(const std::vector<double> &ticks, double lo, double hi)
{
    ASSERT_FALSE(ticks.empty());
    EXPECT_LE(ticks.size(), 100u);
    for (size_t i = 1; i < ticks.size(); ++i)
        ASSERT_GT(ticks[i], ticks[i - 1]) << "tick " << i;
    for (double t : ticks)
        EXPECT_TRUE(std::isfinite(t));
    if (hi > lo) {
        // At least two ticks, and they span the range: none more than a step
        // outside it, none a step short of either end.
        ASSERT_GE(ticks.size(), 2u);
        const double step = ticks[1] - ticks[0];
        EXPECT_GE(ticks.front(), lo - step);
        EXPECT_LE(ticks.front(), lo + step);
        EXPECT_LE(ticks.back(), hi + step);
        EXPECT_GE(ticks.back(), hi - step);
    }
}

TEST(ChartTicks, EndAndStayApartWhateverTheRangeAndStep)
{
    const struct Case {
        const char *what;
        double lo, hi, step;
        size_t count;   // 0: any count the checks allow
    } cases[] = {
        {"a tidy range", 0, 100, 20, 6},
        {"a negative range", -60, 40, 20, 6},
        {"step below the spacing at 1e16", 1e16, 1e16 + 2, 0.5, 2},
        {"step below the spacing at 1e16, a wider range", 1e16, 1e16 + 100, 0.5, 6},
        {"step below the spacing at -1e16", -1e16 - 4, -1e16, 0.5, 0},
        {"step below the spacing at 2e15", 2e15, 2e15 + 1, 0.1, 0},
        {"step far too fine for the range", 0, 1e12, 1e-3, 0},
        {"the whole double range", -DBL_MAX, DBL_MAX, 1, 0},
        {"near the largest double", DBL_MAX / 2, DBL_MAX, 1, 0},
        {"subnormal values", 1e-320, 2e-320, 1e-323, 0},
        {"a zero step", 0, 1, 0, 0},
        {"a negative step", 0, 1, -1, 0},
        {"no step", 0, 1, NAN, 0},
        {"an infinite step", 0, 1, INFINITY, 0},
        {"one value", 5, 5, 1, 1},
        {"one value at zero, a zero step", 0, 0, 0, 1},
        {"one value at zero, a negative step", 0, 0, -1, 1},
        {"one value off the step", 5, 5, 2, 1},
        {"one huge value just off the step", 4.1410356681522016e+204, 4.1410356681522016e+204,
         4.1407868967340823e+204, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> ticks = zk40ui::chartTicks(c.lo, c.hi, c.step);
        expectSoundTicks(ticks, c.lo, c.hi);
        if (c.count) {
            EXPECT_EQ(ticks.size(), c.count);
        }
    }
    EXPECT_EQ(zk40ui::chartTicks(0, 100, 20), (std::vector<double>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(zk40ui::chartTicks(3, 17, 5), (std::vector<double>{5, 10, 15})) << "only ticks inside the range";
    // A range that is no number has no ticks.
    EXPECT_TRUE(zk40ui::chartTicks(NAN, 1, 1).empty());
    EXPECT_TRUE(zk40ui::chartTicks(0, INFINITY, 1).empty());
    EXPECT_TRUE(zk40ui::chartTicks(-INFINITY, 0, 1).empty());
    EXPECT_TRUE(zk40ui::chartTicks(1, 0, 1).empty());
}

TEST(ChartTicks, AutoscaleOfExtremeValuesGivesARangeItsStepMovesThrough)
{
    const struct Case {
        const char *what;
        std::vector<double> values;
    } cases[] = {
        {"1e16 and 1e16 + 2", {1e16, 1e16 + 2}},
        {"-1e16 and -1e16 - 2", {-1e16, -1e16 - 2}},
        {"2e15 and a quarter more", {2e15, 2e15 + 0.25}},
        {"one value at 9e15", {9e15, 9e15, 9e15}},
        {"1e300 nearly equal", {1e300, 1e300 * (1 + 1e-15)}},
        {"the largest double", {DBL_MAX, DBL_MAX}},
        {"the lowest double", {-DBL_MAX}},
        {"both ends of the double range", {-DBL_MAX, DBL_MAX}},
        {"both ends and zero", {DBL_MAX, 0, -DBL_MAX}},
        {"the smallest normal doubles", {DBL_MIN, 2 * DBL_MIN}},
        {"a subnormal and zero", {4.9e-324, 0}},
        {"no numbers among them", {NAN, 1e16, INFINITY, 1e16 + 2, -INFINITY}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChartRange r{0, 0, 0};
        ASSERT_TRUE(zk40ui::chartAutoscale(c.values.data(), int(c.values.size()), 1.0, &r));
        ASSERT_TRUE(std::isfinite(r.lo) && std::isfinite(r.hi) && std::isfinite(r.step));
        ASSERT_GT(r.hi, r.lo);
        ASSERT_GT(r.step, 0);
        EXPECT_GT(r.lo + r.step, r.lo) << "the step moves a value at this magnitude";
        EXPECT_LT(r.hi - r.step, r.hi);
        for (double v : c.values)
            if (std::isfinite(v)) {
                EXPECT_GE(v, r.lo);
                EXPECT_LE(v, r.hi);
            }
        const std::vector<double> ticks = zk40ui::chartTicks(r.lo, r.hi, r.step);
        expectSoundTicks(ticks, r.lo, r.hi);
        EXPECT_GE(ticks.size(), 2u) << "the range shows at least its two ends";
        ChartRange again = r;
        EXPECT_FALSE(zk40ui::chartAutoscale(c.values.data(), int(c.values.size()), 1.0, &again))
            << "the same values keep the range";
    }
}

// A least span too small for normal doubles (a chart setting of any value):
// the range still opens around the values.
TEST(ChartTicks, AutoscaleWithATinyLeastSpanStillOpensARange)
{
    for (double minSpan : {4.9e-324, 1e-310, DBL_MIN}) {
        for (const std::vector<double> &values : {std::vector<double>{0, 0}, std::vector<double>{-1e-320, 0}}) {
            SCOPED_TRACE(::testing::Message() << minSpan << " " << values[0]);
            ChartRange r{0, 0, 0};
            ASSERT_TRUE(zk40ui::chartAutoscale(values.data(), int(values.size()), minSpan, &r));
            EXPECT_GT(r.hi, r.lo);
            EXPECT_GT(r.step, 0);
            EXPECT_GT(r.lo + r.step, r.lo);
            EXPECT_LE(r.lo, values[0]);
            EXPECT_GE(r.hi, values[1]);
        }
    }
}

std::unique_ptr<QWidget> chart(bool autoscale, double yMin, double yMax)
{
    QJsonObject cfg{{"traces", 2},         {"points", 50},     {"interval", 1.0},
                    {"autoscale", autoscale}, {"yMin", yMin},   {"yMax", yMax},
                    {"xName", "Time"},     {"yName", "Value"}, {"traceColors", QJsonArray{"#D02020", "#108010"}}};
    std::unique_ptr<QWidget> w(zk40ui::newStripChart(cfg, nullptr));
    w->resize(320, 200);
    return w;
}

// Drawing is the loop that froze the window: each chart here is painted whole
// (a loop that does not end holds the test until its time-out).
TEST(ChartTicks, ChartsOfExtremeValuesAreDrawn)
{
    initUi();
    const struct Case {
        const char *what;
        double a, b;
    } cases[] = {
        {"1e16 and 1e16 + 2", 1e16, 1e16 + 2},
        {"2e15 and a quarter more", 2e15, 2e15 + 0.25},
        {"both ends of the double range", -DBL_MAX, DBL_MAX},
        {"the largest double twice", DBL_MAX, DBL_MAX},
        {"subnormals", 1e-320, 2e-320},
        {"no number, then a value", NAN, 1e16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto w = chart(true, 0, 100);
        for (int k = 0; k < 3; ++k) {
            const double v[2] = {c.a, c.b};
            zk40ui::chartPlot(w.get(), v, 2);
        }
        const ChartRange r = zk40ui::chartYRange(w.get());
        EXPECT_TRUE(std::isfinite(r.lo) && std::isfinite(r.hi));
        EXPECT_GT(r.hi, r.lo);
        for (double v : {c.a, c.b})
            if (std::isfinite(v)) {
                EXPECT_GE(v, r.lo);
                EXPECT_LE(v, r.hi);
            }
        EXPECT_FALSE(w->grab().toImage().isNull());
    }
}

TEST(ChartTicks, FixedRangesOfAnySizeAndAFarClockAreDrawn)
{
    initUi();
    const struct Case {
        const char *what;
        double yMin, yMax;
    } cases[] = {
        {"the whole double range", -DBL_MAX, DBL_MAX},
        {"two units at 1e16", 1e16, 1e16 + 2},
        {"a subnormal range", 0, 1e-320},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto w = chart(false, c.yMin, c.yMax);
        const double v[2] = {1, 2};
        zk40ui::chartPlot(w.get(), v, 2);
        EXPECT_FALSE(w->grab().toImage().isNull());
    }
    // Times so far on that two polls fall on one double.
    auto w = chart(true, 0, 100);
    zk40ui::chartShiftClock(1e16);
    const double v[2] = {20, 30};
    zk40ui::chartPlot(w.get(), v, 2);
    zk40ui::chartPlot(w.get(), v, 2);
    const QImage image = w->grab().toImage();
    zk40ui::chartShiftClock(-1e16);
    EXPECT_FALSE(image.isNull());
}

// The autoscale keeps its range while the values fit and the range is no more
// than three times the height they want; beyond that, or when a value leaves
// it, the range follows them.
TEST(ChartTicks, AutoscaleHysteresisAtItsBounds)
{
    const struct Case {
        const char *what;
        ChartRange before;
        std::vector<double> values;
        bool changes;
        ChartRange after;
    } cases[] = {
        {"three times the wanted height is kept", {0, 120, 20}, {12, 47}, false, {0, 120, 20}},
        {"more than three times is not", {0, 150, 50}, {12, 47}, true, {10, 50, 10}},
        {"values on the ends still fit", {10, 50, 10}, {10, 50}, false, {10, 50, 10}},
        {"a value just above", {10, 50, 10}, {12, 50.001}, true, {10, 60, 10}},
        {"a value just below", {10, 50, 10}, {9.999, 47}, true, {0, 50, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChartRange r = c.before;
        EXPECT_EQ(zk40ui::chartAutoscale(c.values.data(), int(c.values.size()), 1.0, &r), c.changes);
        EXPECT_DOUBLE_EQ(r.lo, c.after.lo);
        EXPECT_DOUBLE_EQ(r.hi, c.after.hi);
        EXPECT_DOUBLE_EQ(r.step, c.after.step);
    }
}

} // namespace
