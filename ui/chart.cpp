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
#include <cmath>
#include <vector>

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

// 1, 2 or 5 times a power of ten, the smallest not below raw.
double tidyStep(double raw)
{
    if (!(raw > 0) || !std::isfinite(raw))
        return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9))
            return m * power;
    return 10.0 * power;
}

// The range that shows lo..hi with a margin, widened to at least minSpan,
// its ends on tidy ticks (about five intervals).
static ChartRange tidyRange(double lo, double hi, double minSpan)
{
    if (!(minSpan > 0))
        minSpan = 1.0;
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
    const double step = tidyStep((hi - lo) / 5);
    ChartRange r{std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
    if (!(r.hi > r.lo))   // steps too small to tell the ends apart
        r = {lo, hi, (hi - lo) / 5};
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
            if (!gap)
                meanStep_ += (step - meanStep_) * 0.2;
        }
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

    void clear()
    {
        first_ = 0;
        count_ = 0;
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
    const int yDecimals = decimalsFor(y.step);
    int labelWidth = 0;
    for (double v = y.lo; v <= y.hi + y.step * 0.5; v += y.step)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(QString::number(v, 'f', yDecimals)));
    const double tLast = count_ ? times_[size_t(slot(count_ - 1))] : 0.0;
    const double tFirst = count_ ? times_[size_t(slot(0))] : 0.0;
    // The time axis grows with the history up to its length, then scrolls.
    const double xHi = std::max(tLast, tFirst + std::min(60.0, interval_ * (capacity_ - 1)));
    const double xLo = tFirst;
    const bool minutes = xHi >= 600;
    const double unit = minutes ? 60.0 : 1.0;
    const double xStep = tidyStep((xHi - xLo) / unit / 6) * unit;
    const QString xTitle = xName_.isEmpty() ? QString() : xName_ + (minutes ? " (min)" : " (s)");

    const int left = area.left() + (yName_.isEmpty() ? 4 : lh + 4) + labelWidth + 6;
    const int top = area.top() + lh / 2 + 2;
    const int right = area.right() - fm.horizontalAdvance("0000") / 2 - 4;
    const int bottom = area.bottom() - legendHeight - (xTitle.isEmpty() ? 0 : lh) - lh - 6;
    const QRectF plot(left, top, std::max(10, right - left), std::max(10, bottom - top));
    auto px = [&](double t) { return plot.left() + (t - xLo) / (xHi - xLo) * plot.width(); };
    auto py = [&](double v) { return plot.bottom() - (v - y.lo) / (y.hi - y.lo) * plot.height(); };

    // Grid and tick labels.
    p.setPen(QColor(225, 225, 225));
    for (double v = y.lo; v <= y.hi + y.step * 0.5; v += y.step)
        p.drawLine(QPointF(plot.left(), py(v)), QPointF(plot.right(), py(v)));
    const double firstTick = std::ceil(xLo / xStep - 1e-9) * xStep;
    for (double t = firstTick; t <= xHi + xStep * 1e-6; t += xStep)
        p.drawLine(QPointF(px(t), plot.top()), QPointF(px(t), plot.bottom()));
    p.setPen(QColor(70, 70, 70));
    p.drawRect(plot);
    for (double v = y.lo; v <= y.hi + y.step * 0.5; v += y.step)
        p.drawText(QRectF(area.left(), py(v) - lh / 2.0, left - 4 - area.left(), lh), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v, 'f', yDecimals));
    const int xDecimals = decimalsFor(xStep / unit);
    for (double t = firstTick; t <= xHi + xStep * 1e-6; t += xStep)
        p.drawText(QRectF(px(t) - 40, plot.bottom() + 2, 80, lh), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(t / unit, 'f', xDecimals));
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
void chartSetTraceCount(QWidget *w, int count) { asChart(w)->setTraceCount(count); }
int chartTraceCount(QWidget *w) { return asChart(w)->traceCount(); }
int chartPointCount(QWidget *w) { return asChart(w)->pointCount(); }
double chartLast(QWidget *w, int trace) { return asChart(w)->last(trace); }
void chartSetAxisName(QWidget *w, int axis, const QString &name) { asChart(w)->setAxisName(axis, name); }
void chartSetTraceName(QWidget *w, int trace, const QString &name) { asChart(w)->setTraceName(trace, name); }
QString chartTraceName(QWidget *w, int trace) { return asChart(w)->traceName(trace); }
void chartSetAutoscale(QWidget *w, bool on) { asChart(w)->setAutoscale(on); }
bool chartAutoscaleOn(QWidget *w) { return asChart(w)->autoscale(); }
ChartRange chartYRange(QWidget *w) { return asChart(w)->yRange(); }
bool chartPoint(QWidget *w, int k, double *elapsed, double *epochMs, double *values, int n)
{
    return asChart(w)->point(k, elapsed, epochMs, values, n);
}

bool chartImageFormat(int format)
{
#ifdef ZK40_HAVE_SVG
    if (format == VAL_SVG_FORMAT)
        return true;
#endif
    return format == VAL_PNG_FORMAT || format == VAL_PDF_FORMAT;
}

// The chart as it is on screen, into a PNG, PDF or SVG file; written whole or
// not at all. The vector forms keep lines and texts as such; the PDF page has
// the chart's size at the screen's 96 dots per inch.
int chartSaveImage(QWidget *w, const QString &path, int format)
{
    if (!chartImageFormat(format))
        return UIE_FILE_WRITE;
    StripChart *chart = asChart(w);
    const QSize size = chart->size();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return UIE_FILE_WRITE;
    bool ok = false;
    if (format == VAL_PDF_FORMAT) {
        QPdfWriter pdf(&file);
        pdf.setTitle(chart->window()->windowTitle());
        pdf.setCreator(QStringLiteral("ZK40 Service"));
        pdf.setResolution(96);
        pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(size) * 72.0 / 96.0, QPageSize::Point),
                                      QPageLayout::Portrait, QMarginsF()));
        QPainter p;
        ok = p.begin(&pdf);
        if (ok) {
            chart->render(p, QRect(QPoint(0, 0), size));
            ok = p.end();
        }
    } else if (format == VAL_SVG_FORMAT) {
#ifdef ZK40_HAVE_SVG
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(chart->window()->windowTitle());
        QPainter p;
        ok = p.begin(&svg);
        if (ok) {
            chart->render(p, QRect(QPoint(0, 0), size));
            ok = p.end();
        }
#endif
    } else {
        const qreal dpr = chart->devicePixelRatioF();
        QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        QPainter p(&image);
        chart->render(p, QRect(QPoint(0, 0), size));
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
