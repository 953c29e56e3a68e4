// Strip charts, drawn with QPainter. Each chart keeps its history in a ring
// buffer of its own: one time stamp and one value per trace for each plotted
// point. A chart that is not visible only fills its buffer; it draws what it
// holds when it is shown.
//
// The x axis shows the time elapsed since the chart was cleared, in seconds or
// minutes; a pause in the plotting (a dialog held open) leaves a gap in every
// trace. The y axis follows the values in view (autoscale with hysteresis, see
// chartAutoscale) or keeps the fixed range of the resource file.
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPaintEvent>
#include <QPainter>
#include <QSaveFile>
#ifdef ZK40_HAVE_SVG
#include <QSvgGenerator>
#endif
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "ui/testing.h"
#include "ui/ui_p.h"

namespace zk40ui {

// ---- clock --------------------------------------------------------------------------

static double g_clockShift = 0.0;   // seconds added by the test facility

// Seconds on a clock that never goes back.
static double monotonicSeconds()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.nsecsElapsed() * 1e-9 + g_clockShift;
}

static double wallClockMs() { return double(QDateTime::currentMSecsSinceEpoch()) + g_clockShift * 1000.0; }

void chartShiftClock(double seconds) { g_clockShift += seconds; }

// ---- scales -------------------------------------------------------------------------

// 1, 2 or 5 times a power of ten, the smallest not below raw (raw itself
// where that would be beyond the largest double).
double tidyStep(double raw)
{
    if (!(raw > 0) || !std::isfinite(raw))
        return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9))
            return std::isfinite(m * power) ? m * power : raw;
    return std::isfinite(10.0 * power) ? 10.0 * power : raw;
}

// The distance from |x| to the next double towards zero, doubled: at least the
// spacing of doubles at that magnitude. A step below it cannot move a value there.
static double spacingAt(double x)
{
    x = std::fabs(x);
    if (!std::isfinite(x))
        return HUGE_VAL;
    return x > 0 ? 2 * (x - std::nextafter(x, 0.0)) : 0.0;
}

// Ticks at the multiples of step from lo to hi, at most maxTicks of them, each
// above the one before. A step that cannot move a value at this magnitude, or
// that would give more ticks than that, gives way to a coarser tidy one, so
// the ticks end whatever the range; a range with fewer than two such ticks
// shows its two ends; no ticks for a range that is no number.
std::vector<double> chartTicks(double lo, double hi, double step, int maxTicks)
{
    std::vector<double> ticks;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi >= lo) || maxTicks < 3)
        return ticks;
    const double least =
        std::max(4 * spacingAt(std::max(std::fabs(lo), std::fabs(hi))), (hi / 2 - lo / 2) / ((maxTicks - 2) / 2.0));
    if (!(step >= least) || !std::isfinite(step))
        step = tidyStep(least);
    if (!(step >= least) || !std::isfinite(step)) {   // no tidy step that large
        ticks.push_back(lo);
        if (hi > lo)
            ticks.push_back(hi);
        return ticks;
    }
    const double q = lo / step;
    const double first = std::ceil(q - std::max(1e-9, 4 * spacingAt(q))) * step;
    for (int i = 0; i < maxTicks; ++i) {
        const double v = std::fma(double(i), step, first);   // no overflow on the way
        if (!std::isfinite(v) || !(v <= hi + step * 1e-6) || (!ticks.empty() && !(v > ticks.back())))
            break;
        ticks.push_back(v);
    }
    // A range narrower than any step that moves its values shows its ends.
    if (ticks.size() < 2 && hi > lo)
        ticks = {lo, hi};
    else if (ticks.empty())   // one value that no multiple of the step meets
        ticks = {lo};
    return ticks;
}

// The range that shows lo..hi with a margin, widened to at least minSpan,
// its ends on tidy ticks (about five intervals). The span is never below what
// the doubles at the values' magnitude can step through, and the ends stay
// finite.
static ChartRange tidyRange(double lo, double hi, double minSpan)
{
    if (!(minSpan > 0) || !std::isfinite(minSpan))
        minSpan = 1.0;
    // Nor below what normal doubles can step through: a subnormal span loses
    // its half and its margin to rounding, and the range would close up.
    minSpan = std::max({minSpan, 64 * spacingAt(std::max(std::fabs(lo), std::fabs(hi))), 64 * DBL_MIN});
    double span = hi - lo;
    if (!std::isfinite(span)) {   // values near the ends of the double range
        const double step = tidyStep(hi / 5 - lo / 5);
        return {lo, hi, step};
    }
    if (span < minSpan) {
        const double mid = lo / 2 + hi / 2;
        lo = mid - minSpan / 2;
        hi = mid + minSpan / 2;
        span = minSpan;
    }
    lo -= span * 0.05;
    hi += span * 0.05;
    lo = std::max(lo, -DBL_MAX);
    hi = std::min(hi, DBL_MAX);
    const double step = tidyStep(hi / 5 - lo / 5);
    ChartRange r{std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
    r.lo = std::max(r.lo, -DBL_MAX);
    r.hi = std::min(r.hi, DBL_MAX);
    if (!(r.hi > r.lo))   // steps too small to tell the ends apart
        r = {lo, hi, hi / 5 - lo / 5};
    return r;
}

bool chartAutoscale(const double *values, int count, double minSpan, ChartRange *range)
{
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int i = 0; i < count; ++i)
        if (std::isfinite(values[i])) {
            lo = std::min(lo, values[i]);
            hi = std::max(hi, values[i]);
        }
    if (lo > hi)
        return false;   // nothing to show: the scale stays
    const ChartRange wanted = tidyRange(lo, hi, minSpan);
    const bool valid = range->hi > range->lo;
    // Kept while every value fits and the range is not far too wide for them,
    // so the scale does not jump at every point.
    if (valid && lo >= range->lo && hi <= range->hi && (wanted.hi - wanted.lo) * 3 >= range->hi - range->lo)
        return false;
    if (valid && wanted.lo == range->lo && wanted.hi == range->hi)
        return false;
    *range = wanted;
    return true;
}

// ---- the chart ----------------------------------------------------------------------

class StripChart : public QWidget {
public:
    StripChart(const QJsonObject &cfg, QWidget *parent) : QWidget(parent)
    {
        capacity_ = std::clamp(cfg["points"].toInt(300), 2, 100000);
        fixed_ = {cfg["yMin"].toDouble(0), cfg["yMax"].toDouble(100), 0};
        if (!(fixed_.hi > fixed_.lo))
            fixed_.hi = fixed_.lo + 1;
        fixed_.step = tidyStep((fixed_.hi - fixed_.lo) / 5);
        autoscale_ = cfg["autoscale"].toBool(true);
        minSpan_ = cfg["minSpan"].toDouble(1.0);
        interval_ = std::max(0.01, cfg["interval"].toDouble(1.0));
        xName_ = cfg["xName"].toString();
        yName_ = cfg["yName"].toString();
        for (const QJsonValue v : cfg["traceNames"].toArray())
            names_.append(v.toString());
        for (const QJsonValue v : cfg["traceColors"].toArray())
            colours_.append(QColor(v.toString()));
        for (const QJsonValue v : cfg["traceStyles"].toArray())
            dashed_.append(v.toString() == "dash");
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setTraceCount(cfg["traces"].toInt(1));
    }

    void setTraceCount(int n)
    {
        traces_ = std::clamp(n, 1, 16);
        values_.assign(size_t(traces_) * size_t(capacity_), 0.0);
        times_.assign(size_t(capacity_), 0.0);
        gapBefore_.assign(size_t(capacity_), 0);
        clear();
    }
    int traceCount() const { return traces_; }
    int pointCount() const { return count_; }
    double last(int trace) const
    {
        if (count_ == 0 || trace < 0 || trace >= traces_)
            return 0.0;
        return at(trace, slot(count_ - 1));
    }

    void plot(const double *values, int n)
    {
        const double now = monotonicSeconds();
        if (count_ == 0) {
            start_ = now;
            startEpochMs_ = wallClockMs();
            meanStep_ = interval_;
        }
        const double t = now - start_;
        const int head = (first_ + count_) % capacity_;
        bool gap = false;
        if (count_ > 0) {
            // A step much longer than the usual one is a pause, drawn as a gap.
            const double step = t - times_[size_t(slot(count_ - 1))];
            gap = step > std::max(2.0 * interval_, 3.0 * meanStep_);
            if (!gap && !breakNext_)
                meanStep_ += (step - meanStep_) * 0.2;
            gap = gap || breakNext_;
        }
        breakNext_ = false;
        for (int k = 0; k < traces_; ++k) {
            // A value that is no number keeps the trace where it was.
            const double v = k < n && std::isfinite(values[k]) ? values[k] : count_ ? last(k) : 0.0;
            values_[size_t(k) * size_t(capacity_) + size_t(head)] = v;
        }
        times_[size_t(head)] = t;
        gapBefore_[size_t(head)] = gap;
        if (count_ < capacity_)
            ++count_;
        else
            first_ = (first_ + 1) % capacity_;
        rescale();
        if (isVisible())
            update();
    }

    // The next point starts a new stretch of every trace, however soon it comes.
    void breakTraces() { breakNext_ = count_ > 0; }
    bool gapBefore(int k) const { return k > 0 && k < count_ && gapBefore_[size_t(slot(k))]; }

    void clear()
    {
        first_ = 0;
        count_ = 0;
        breakNext_ = false;
        range_ = {0, 0, 0};
        rescale();
        update();
    }

    void setAutoscale(bool on)
    {
        autoscale_ = on;
        range_ = {0, 0, 0};
        rescale();
        update();
    }
    bool autoscale() const { return autoscale_; }
    ChartRange yRange() const { return autoscale_ && range_.hi > range_.lo ? range_ : fixed_; }

    // Point k (0 = oldest): seconds since the chart was cleared, local time and values.
    bool point(int k, double *elapsed, double *epochMs, double *values, int n) const
    {
        if (k < 0 || k >= count_)
            return false;
        const double t = times_[size_t(slot(k))];
        if (elapsed)
            *elapsed = t;
        if (epochMs)
            *epochMs = startEpochMs_ + t * 1000.0;
        for (int i = 0; values && i < n; ++i)
            values[i] = i < traces_ ? at(i, slot(k)) : NAN;
        return true;
    }

    void setAxisName(int axis, const QString &name)
    {
        (axis == 0 ? xName_ : yName_) = name;
        update();
    }
    void setTraceName(int trace, const QString &name)
    {
        if (trace < 0 || trace >= 16)
            return;
        while (names_.size() <= trace)
            names_.append(QString());
        names_[trace] = name;
        update();
    }
    QString traceName(int trace) const
    {
        if (trace >= 0 && trace < names_.size() && !names_[trace].isEmpty())
            return names_[trace];
        return QString("Trace %1").arg(trace + 1);
    }

    // Draws the chart as it is on screen into any paint device of that size.
    void render(QPainter &p, const QRect &area) const;

    // The time axis as drawn: its end and start, and whether it counts minutes.
    void timeAxis(double *lo, double *hi, bool *minutes) const
    {
        const double tLast = count_ ? times_[size_t(slot(count_ - 1))] : 0.0;
        const double tFirst = count_ ? times_[size_t(slot(0))] : 0.0;
        // The time axis grows with the history up to its length, then scrolls.
        *hi = std::max(tLast, tFirst + std::min(60.0, interval_ * (capacity_ - 1)));
        *lo = tFirst;
        *minutes = *hi >= 600;
    }
    // The title of an axis as drawn (0 time, 1 values): the time axis adds its unit.
    QString axisTitle(int axis) const
    {
        if (axis != 0)
            return yName_;
        double lo, hi;
        bool minutes;
        timeAxis(&lo, &hi, &minutes);
        return xName_.isEmpty() ? QString() : xName_ + (minutes ? " (min)" : " (s)");
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        render(p, rect());
    }

private:
    int slot(int k) const { return (first_ + k) % capacity_; }
    double at(int trace, int s) const { return values_[size_t(trace) * size_t(capacity_) + size_t(s)]; }

    void rescale()
    {
        if (!autoscale_ || count_ == 0)
            return;
        // Only the values in view count; the buffer is contiguous from first_.
        scratch_.clear();
        for (int k = 0; k < traces_; ++k)
            for (int i = 0; i < count_; ++i)
                scratch_.push_back(at(k, slot(i)));
        chartAutoscale(scratch_.data(), int(scratch_.size()), minSpan_, &range_);
    }

    QColor colour(int trace) const
    {
        if (trace < colours_.size() && colours_[trace].isValid())
            return colours_[trace];
        static const QColor fallback[] = {Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkMagenta};
        return fallback[trace % 4];
    }
    QPen pen(int trace) const
    {
        QPen pen(colour(trace), 1.5);
        if (trace < dashed_.size() && dashed_[trace])
            pen.setDashPattern({4, 2.5});
        return pen;
    }

    int capacity_ = 300, traces_ = 1, first_ = 0, count_ = 0;
    std::vector<double> values_, times_, scratch_;
    std::vector<char> gapBefore_;
    bool breakNext_ = false;
    double start_ = 0, startEpochMs_ = 0, meanStep_ = 1, interval_ = 1, minSpan_ = 1;
    ChartRange fixed_{0, 100, 20}, range_{0, 0, 0};
    bool autoscale_ = true;
    QString xName_, yName_;
    QStringList names_;
    QList<QColor> colours_;
    QList<bool> dashed_;
};

// Decimals that tell ticks of this step apart.
static int decimalsFor(double step)
{
    if (!(step > 0) || !std::isfinite(step))
        return 0;
    return std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
}

void StripChart::render(QPainter &p, const QRect &area) const
{
    p.save();
    p.fillRect(area, Qt::white);
    QFont small = font();
    small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.9));
    const QFontMetrics fm(small);
    const int lh = fm.height();
    p.setFont(small);

    // Legend entries: a sample of the trace's line, then its name; in rows.
    struct Entry { int trace, x, row, width; };
    std::vector<Entry> legend;
    const int sample = 16, spacing = 9;
    int lx = 0, row = 0;
    for (int k = 0; k < traces_; ++k) {
        const int w = sample + 3 + fm.horizontalAdvance(traceName(k));
        if (lx > 0 && lx + w > area.width() - 8) {
            lx = 0;
            ++row;
        }
        legend.push_back({k, lx, row, w});
        lx += w + spacing;
    }
    const int legendHeight = (row + 1) * lh + 4;

    // Axis scales.
    const ChartRange y = yRange();
    const std::vector<double> yTicks = chartTicks(y.lo, y.hi, y.step);
    const int yDecimals = decimalsFor(yTicks.size() > 1 ? yTicks[1] - yTicks[0] : y.step);
    // Each label is formatted once: a value far from zero takes long to write out.
    std::vector<QString> yLabels;
    yLabels.reserve(yTicks.size());
    int labelWidth = 0;
    for (double v : yTicks) {
        yLabels.push_back(shownNumber(v, yDecimals));
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(yLabels.back()));
    }
    double xLo, xHi;
    bool minutes;
    timeAxis(&xLo, &xHi, &minutes);
    const double unit = minutes ? 60.0 : 1.0;
    const double xStep = tidyStep((xHi - xLo) / unit / 6) * unit;
    const std::vector<double> xTicks = chartTicks(xLo, xHi, xStep);
    const QString xTitle = axisTitle(0);

    const int left = area.left() + (yName_.isEmpty() ? 4 : lh + 4) + labelWidth + 6;
    const int top = area.top() + lh / 2 + 2;
    const int right = area.right() - fm.horizontalAdvance("0000") / 2 - 4;
    const int bottom = area.bottom() - legendHeight - (xTitle.isEmpty() ? 0 : lh) - lh - 6;
    const QRectF plot(left, top, std::max(10, right - left), std::max(10, bottom - top));
    // Far outside the plot a point is held to a band around it: the clip hides
    // it either way, and the painter is never handed a coordinate it cannot draw.
    auto inBand = [](double c) { return std::isnan(c) ? 0.0 : std::clamp(c, -1e5, 1e5); };
    const double xHalf = xHi / 2 - xLo / 2, yHalf = y.hi / 2 - y.lo / 2;
    auto px = [&](double t) {
        return inBand(plot.left() + (xHalf > 0 ? (t / 2 - xLo / 2) / xHalf * plot.width() : 0.0));
    };
    auto py = [&](double v) {
        return inBand(plot.bottom() - (yHalf > 0 ? (v / 2 - y.lo / 2) / yHalf * plot.height() : 0.0));
    };

    // Grid and tick labels.
    p.setPen(QColor(225, 225, 225));
    for (double v : yTicks)
        p.drawLine(QPointF(plot.left(), py(v)), QPointF(plot.right(), py(v)));
    for (double t : xTicks)
        p.drawLine(QPointF(px(t), plot.top()), QPointF(px(t), plot.bottom()));
    p.setPen(QColor(70, 70, 70));
    p.drawRect(plot);
    for (size_t i = 0; i < yTicks.size(); ++i)
        p.drawText(QRectF(area.left(), py(yTicks[i]) - lh / 2.0, left - 4 - area.left(), lh),
                   Qt::AlignRight | Qt::AlignVCenter, yLabels[i]);
    const int xDecimals = decimalsFor((xTicks.size() > 1 ? xTicks[1] - xTicks[0] : xStep) / unit);
    for (double t : xTicks)
        p.drawText(QRectF(px(t) - 40, plot.bottom() + 2, 80, lh), Qt::AlignHCenter | Qt::AlignTop,
                   shownNumber(t / unit, xDecimals));
    QFont bold = small;
    bold.setBold(true);
    p.setFont(bold);
    if (!xTitle.isEmpty())
        p.drawText(QRectF(plot.left(), plot.bottom() + lh + 2, plot.width(), lh), Qt::AlignHCenter, xTitle);
    if (!yName_.isEmpty()) {
        p.save();
        p.translate(area.left() + 2, plot.center().y());
        p.rotate(-90);
        p.drawText(QRectF(-plot.height() / 2, 0, plot.height(), lh), Qt::AlignHCenter | Qt::AlignTop, yName_);
        p.restore();
    }
    p.setFont(small);

    // Traces, split at the gaps.
    p.save();
    p.setClipRect(plot.adjusted(-1, -1, 1, 1));
    p.setRenderHint(QPainter::Antialiasing, true);
    QPolygonF line;
    line.reserve(count_);
    for (int k = 0; k < traces_; ++k) {
        p.setPen(pen(k));
        line.clear();
        for (int i = 0; i < count_; ++i) {
            const int s = slot(i);
            if (gapBefore_[size_t(s)] && i > 0) {
                p.drawPolyline(line);
                line.clear();
            }
            line.append(QPointF(px(times_[size_t(s)]), py(at(k, s))));
        }
        if (line.size() == 1)
            p.drawPoint(line.first());
        else
            p.drawPolyline(line);
    }
    p.restore();

    // Legend, centred under the axis title.
    const int legendTop = area.bottom() - legendHeight + 3;
    for (int r = 0; r <= row; ++r) {
        int rowWidth = 0;
        for (const Entry &e : legend)
            if (e.row == r)
                rowWidth = e.x + e.width;
        const int x0 = area.left() + (area.width() - rowWidth) / 2;
        for (const Entry &e : legend) {
            if (e.row != r)
                continue;
            const double yMid = legendTop + r * lh + lh / 2.0;
            p.save();
            p.setRenderHint(QPainter::Antialiasing, true);
            QPen linePen = pen(e.trace);
            linePen.setWidthF(2.0);
            p.setPen(linePen);
            p.drawLine(QPointF(x0 + e.x, yMid), QPointF(x0 + e.x + sample, yMid));
            p.restore();
            p.setPen(QColor(40, 40, 40));
            p.drawText(QRectF(x0 + e.x + sample + 3, legendTop + r * lh, e.width - sample - 3, lh),
                       Qt::AlignLeft | Qt::AlignVCenter, traceName(e.trace));
        }
    }
    p.restore();
}

static StripChart *asChart(QWidget *w) { return static_cast<StripChart *>(w); }

QWidget *newStripChart(const QJsonObject &cfg, QWidget *parent) { return new StripChart(cfg, parent); }
void chartPlot(QWidget *w, const double *values, int count) { asChart(w)->plot(values, count); }
void chartClear(QWidget *w) { asChart(w)->clear(); }
void chartBreak(QWidget *w) { asChart(w)->breakTraces(); }
void chartDraw(QWidget *w, QPainter &p, const QRect &area) { asChart(w)->render(p, area); }
bool chartGapBefore(QWidget *w, int k) { return asChart(w)->gapBefore(k); }
void chartSetTraceCount(QWidget *w, int count) { asChart(w)->setTraceCount(count); }
int chartTraceCount(QWidget *w) { return asChart(w)->traceCount(); }
int chartPointCount(QWidget *w) { return asChart(w)->pointCount(); }
double chartLast(QWidget *w, int trace) { return asChart(w)->last(trace); }
void chartSetAxisName(QWidget *w, int axis, const QString &name) { asChart(w)->setAxisName(axis, name); }
QString chartAxisTitle(QWidget *w, int axis) { return asChart(w)->axisTitle(axis); }
void chartSetTraceName(QWidget *w, int trace, const QString &name) { asChart(w)->setTraceName(trace, name); }
QString chartTraceName(QWidget *w, int trace) { return asChart(w)->traceName(trace); }
void chartSetAutoscale(QWidget *w, bool on) { asChart(w)->setAutoscale(on); }
bool chartAutoscaleOn(QWidget *w) { return asChart(w)->autoscale(); }
ChartRange chartYRange(QWidget *w) { return asChart(w)->yRange(); }
bool chartPoint(QWidget *w, int k, double *elapsed, double *epochMs, double *values, int n)
{
    return asChart(w)->point(k, elapsed, epochMs, values, n);
}

// The stamp's font, and the height of the strip above the chart that holds
// it (0 without a stamp): the stamp never covers the plot or its frame.
static QFont stampFont(const QFont &font)
{
    QFont small = font;
    small.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.9));
    return small;
}

static int stampHeight(const QFont &font, const QString &stamp)
{
    return stamp.isEmpty() ? 0 : QFontMetrics(stampFont(font)).height() + 4;
}

// The stamp right-aligned in the white strip along the top of the image.
static void drawStamp(QPainter &p, const QFont &font, const QSize &size, const QString &stamp)
{
    if (stamp.isEmpty())
        return;
    const int margin = 3;
    const QRect strip(0, 0, size.width(), stampHeight(font, stamp));
    p.save();
    p.setFont(stampFont(font));
    p.fillRect(strip, Qt::white);
    p.setPen(QColor(40, 40, 40));
    p.drawText(strip.adjusted(margin, 0, -margin, 0), Qt::AlignRight | Qt::AlignVCenter, stamp);
    p.restore();
}

bool chartImageFormat(int format)
{
#ifdef ZK40_HAVE_SVG
    if (format == VAL_SVG_FORMAT)
        return true;
#endif
    return format == VAL_PNG_FORMAT || format == VAL_PDF_FORMAT;
}

// The chart as it is on screen, into a PNG, PDF or SVG file, with the stamp (if
// any) right-aligned in a strip above it; written whole or not at all. The vector forms
// keep lines and texts as such; the PDF page has the chart's size at the
// screen's 96 dots per inch.
int chartSaveImage(QWidget *w, const QString &path, int format, const QString &stamp)
{
    if (!chartImageFormat(format))
        return UIE_FILE_WRITE;
    StripChart *chart = asChart(w);
    const QSize size = chart->size();
    // The stamp has a strip of its own above the chart.
    const int strip = stampHeight(chart->font(), stamp);
    const QSize whole = size + QSize(0, strip);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return UIE_FILE_WRITE;
    bool ok = false;
    if (format == VAL_PDF_FORMAT) {
        QPdfWriter pdf(&file);
        pdf.setTitle(chart->window()->windowTitle());
        pdf.setCreator(QStringLiteral("ZK40 Service"));
        pdf.setResolution(96);
        pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(whole) * 72.0 / 96.0, QPageSize::Point),
                                      QPageLayout::Portrait, QMarginsF()));
        QPainter p;
        ok = p.begin(&pdf);
        if (ok) {
            p.translate(0, strip);
            chart->render(p, QRect(QPoint(0, 0), size));
            p.translate(0, -strip);
            drawStamp(p, chart->font(), whole, stamp);
            ok = p.end();
        }
    } else if (format == VAL_SVG_FORMAT) {
#ifdef ZK40_HAVE_SVG
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(whole);
        svg.setViewBox(QRect(QPoint(0, 0), whole));
        svg.setTitle(chart->window()->windowTitle());
        QPainter p;
        ok = p.begin(&svg);
        if (ok) {
            p.translate(0, strip);
            chart->render(p, QRect(QPoint(0, 0), size));
            p.translate(0, -strip);
            drawStamp(p, chart->font(), whole, stamp);
            ok = p.end();
        }
#endif
    } else {
        const qreal dpr = chart->devicePixelRatioF();
        QImage image((QSizeF(whole) * dpr).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        QPainter p(&image);
        p.translate(0, strip);
        chart->render(p, QRect(QPoint(0, 0), size));
        p.translate(0, -strip);
        drawStamp(p, chart->font(), whole, stamp);
        p.end();
        ok = image.save(&file, "PNG");
    }
    if (!ok) {
        file.cancelWriting();
        return UIE_FILE_WRITE;
    }
    return file.commit() ? UIE_NO_ERROR : UIE_FILE_WRITE;
}

} // namespace zk40ui

// The title a strip chart draws on an axis (0 time, 1 values); empty when the
// control is no chart.
QString ui_test_chart_axis_title(int panel, int control, int axis)
{
    zk40ui::Control *c = zk40ui::findControl(panel, control);
    if (!c || c->kind != CTRL_STRIP_CHART || !c->body)
        return QString();
    return zk40ui::chartAxisTitle(c->body, axis);
}
