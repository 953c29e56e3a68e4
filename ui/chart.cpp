// Strip charts over Qt Charts. The history lives in a ring buffer of our own;
// each plotted point hands every series its whole window in one replace(),
// because appending to an attached series point by point is far slower.
// A chart that is not visible keeps only its buffer and catches up when shown.
#include <QChart>
#include <QChartView>
#include <QJsonArray>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>

#include <cmath>
#include <vector>

#include "ui/ui_p.h"

namespace zk40ui {

class StripChart : public QChartView {
public:
    StripChart(const QJsonObject &cfg, QWidget *parent) : QChartView(parent)
    {
        capacity_ = std::clamp(cfg["points"].toInt(300), 2, 100000);
        yMin_ = cfg["yMin"].toDouble(0);
        yMax_ = cfg["yMax"].toDouble(100);
        for (const QJsonValue v : cfg["traceNames"].toArray())
            names_.append(v.toString());
        for (const QJsonValue v : cfg["traceColors"].toArray())
            colours_.append(QColor(v.toString()));

        chart_ = new QChart();
        chart_->setMargins(QMargins(2, 2, 2, 2));
        chart_->legend()->setAlignment(Qt::AlignBottom);
        chart_->setBackgroundRoundness(0);
        x_ = new QValueAxis(chart_);
        x_->setRange(0, capacity_ - 1);
        x_->setLabelFormat("%d");
        x_->setTitleText(cfg["xName"].toString());
        y_ = new QValueAxis(chart_);
        y_->setRange(yMin_, yMax_ > yMin_ ? yMax_ : yMin_ + 1);
        y_->setTitleText(cfg["yName"].toString());
        chart_->addAxis(x_, Qt::AlignBottom);
        chart_->addAxis(y_, Qt::AlignLeft);
        setChart(chart_); // the view owns the chart
        setRenderHint(QPainter::Antialiasing, false);
        setFocusPolicy(Qt::NoFocus);
        setTraceCount(std::clamp(cfg["traces"].toInt(1), 1, 16));
    }

    void setTraceCount(int n)
    {
        n = std::clamp(n, 1, 16);
        while (series_.size() > n) {
            QLineSeries *s = series_.takeLast();
            chart_->removeSeries(s);
            delete s; // removeSeries hands ownership back
        }
        while (series_.size() < n) {
            auto *s = new QLineSeries();
            const int i = int(series_.size());
            s->setName(i < names_.size() ? names_[i] : QString("Trace %1").arg(i + 1));
            if (i < colours_.size() && colours_[i].isValid())
                s->setColor(colours_[i]);
            chart_->addSeries(s);
            s->attachAxis(x_);
            s->attachAxis(y_);
            series_.append(s);
        }
        buffer_.assign(size_t(n) * size_t(capacity_), 0.0);
        clear();
    }
    int traceCount() const { return int(series_.size()); }
    int pointCount() const { return count_; }
    double last(int trace)
    {
        if (count_ == 0 || trace < 0 || trace >= traceCount())
            return 0.0;
        return at(trace, (head_ + capacity_ - 1) % capacity_);
    }

    void plot(const double *values, int n)
    {
        const int traces = traceCount();
        const int prev = (head_ + capacity_ - 1) % capacity_;
        for (int t = 0; t < traces; ++t) {
            double v = t < n && std::isfinite(values[t]) ? values[t]
                       : count_ ? at(t, prev)
                                : 0.0;
            at(t, head_) = v;
        }
        head_ = (head_ + 1) % capacity_;
        count_ = std::min(count_ + 1, capacity_);
        refreshWhenSeen();
    }

    void clear()
    {
        head_ = 0;
        count_ = 0;
        refreshWhenSeen();
    }

    void setAxisName(int axis, const QString &name) { (axis == 0 ? x_ : y_)->setTitleText(name); }
    void setTraceName(int trace, const QString &name)
    {
        while (names_.size() <= trace)
            names_.append(QString());
        names_[trace] = name;
        if (trace < series_.size())
            series_[trace]->setName(name);
    }
    QString traceName(int trace) const { return trace < series_.size() ? series_[trace]->name() : QString(); }

protected:
    void showEvent(QShowEvent *event) override
    {
        QChartView::showEvent(event);
        if (stale_)
            refresh();
    }

private:
    double &at(int trace, int slot) { return buffer_[size_t(trace) * size_t(capacity_) + size_t(slot)]; }

    void refreshWhenSeen()
    {
        if (isVisible())
            refresh();
        else
            stale_ = true;
    }

    void refresh()
    {
        stale_ = false;
        const int oldest = (head_ - count_ + capacity_) % capacity_;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (int t = 0; t < traceCount(); ++t) {
            points_.resize(count_);
            for (int k = 0; k < count_; ++k) {
                const double v = at(t, (oldest + k) % capacity_);
                points_[k] = QPointF(k, v);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            series_[t]->replace(points_);
        }
        // Without a fixed range from the resource the y axis follows the data.
        if (yMax_ <= yMin_ && count_ > 0) {
            const double pad = hi > lo ? (hi - lo) * 0.05 : 1.0;
            y_->setRange(lo - pad, hi + pad);
        }
    }

    QChart *chart_ = nullptr;
    QValueAxis *x_ = nullptr, *y_ = nullptr;
    QList<QLineSeries *> series_;
    QStringList names_;
    QList<QColor> colours_;
    std::vector<double> buffer_;
    QList<QPointF> points_;
    int capacity_ = 300, head_ = 0, count_ = 0;
    double yMin_ = 0, yMax_ = 100;
    bool stale_ = false;
};

static StripChart *asChart(QWidget *w) { return dynamic_cast<StripChart *>(w); }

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

} // namespace zk40ui
