// Documents: A4 pages in PDF, laid out from top to bottom as pieces are
// added (a title, headings, lines, tables, strip charts as drawn on screen),
// a new page wherever the next piece does not fit. The file is written whole
// or not at all.
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <map>
#include <memory>
#include <vector>

#include "ui/ui_p.h"

namespace {

enum Kind { TITLE, HEADING, LINE, TABLE, CHART };

// One element recorded by the Doc* calls and drawn later by DocWrite; only the fields its kind
// uses are set: text for TITLE, HEADING and LINE, columns and cells for TABLE, chart for CHART.
struct Piece {
    Kind kind;
    QString text;
    int columns = 0;
    QStringList cells;   // headings first, then the rows
    // Weak reference: if the widget is destroyed before DocWrite it reads as null, and
    // Layout::chart then skips the piece.
    QPointer<QWidget> chart;
};

struct Document {
    QString title;
    std::vector<Piece> pieces;
};

// Keyed by the handle DocNew returns; DocWrite removes the entry, so each handle is written at
// most once and then reads as unknown.
std::map<int, std::unique_ptr<Document>> documents;
int next_handle = 1;

// Null for an unknown or already written handle; add turns that into UIE_INVALID_ATTRIBUTE.
Document *find(int handle)
{
    auto it = documents.find(handle);
    return it == documents.end() ? nullptr : it->second.get();
}

constexpr int kDpi = 300;
constexpr double kMarginMm = 18.0;

// Millimetres to device pixels at kDpi, rounded to nearest: mm(3) = 3 * 300 / 25.4 = 35.43, plus
// 0.5, gives 35.
int mm(double millimetres)
{
    return int(millimetres * kDpi / 25.4 + 0.5);
}

// Lays the pieces out on the writer's pages.
class Layout {
public:
    Layout(QPdfWriter &writer, QPainter &painter) : writer_(writer), p_(painter)
    {
        // The page's paintable area inside the margins, in device pixels; every x, width and y_
        // below is measured against it.
        width_ = writer.width();
        height_ = writer.height();
        base_ = QFont(QStringLiteral("DejaVu Sans"));
        base_.setPointSizeF(9.5);
        // No ligatures: the text of the PDF reads back letter for letter
        // (a search for "ff" finds it).
        base_.setStyleStrategy(QFont::PreferNoShaping);
        base_.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    }

    void title(const QString &text) { block(text, 15, true, mm(3)); }
    void heading(const QString &text)
    {
        // Room for three heading lines, so a heading is not left alone at the foot of a page.
        need(lineHeight(11) * 3);
        // Added after need, so a heading that opens a new page still gets its space above.
        y_ += mm(3);
        block(text, 11, true, mm(1.5));
    }
    void line(const QString &text) { block(text, 9.5, false, mm(0.6)); }

    void table(int columns, const QStringList &cells)
    {
        if (columns <= 0)
            return;
        QFont font = base_, bold = base_;   // letter spacing as the base's
        font.setPointSizeF(8.5);
        bold.setPointSizeF(8.5);
        bold.setBold(true);
        const int pad = mm(1.2);
        // Columns as wide as their widest cell, scaled down to the page.
        std::vector<int> widths(size_t(columns), 0);
        for (int i = 0; i < cells.size(); i++) {
            p_.setFont(i < columns ? bold : font);
            // Three pads per cell: drawRow elides to the width minus two pads, and the third keeps
            // text off the neighbouring cell.
            const int w = p_.fontMetrics().horizontalAdvance(cells[i]) + 3 * pad;
            // Cell i belongs to column i % columns; the first columns cells are the headings,
            // measured in bold.
            widths[size_t(i % columns)] = std::max(widths[size_t(i % columns)], w);
        }
        int total = 0;
        for (int w : widths)
            total += w;
        // Scaled in proportion: widths 1200 and 1800 against a 2055-pixel page give 822 and 1233.
        if (total > width_)
            for (int &w : widths)
                w = int(double(w) * width_ / total);
        p_.setFont(font);
        const int rowHeight = p_.fontMetrics().height() + 2 * pad;
        // Row 0 is the header row; cells beyond the last full row are ignored.
        const int rows = int(cells.size()) / columns;
        for (int r = 0; r < rows; r++) {
            // A row that does not fit opens a page; on a continued table the header row is drawn
            // again above it.
            if (y_ + rowHeight > height_) {
                newPage();
                if (r > 0)
                    drawRow(cells, 0, columns, widths, rowHeight, bold, pad, true);   // the headings again
            }
            drawRow(cells, r, columns, widths, rowHeight, r == 0 ? bold : font, pad, r == 0);
        }
        y_ += mm(2);
    }

    void chart(QWidget *body)
    {
        if (!body)
            return;
        // Size on screen; a chart with an empty size has nothing to draw and is skipped.
        const QSize size = body->size();
        if (size.isEmpty())
            return;
        // Drawn as on screen, three times as fine, and fitted to the page's
        // width: its texts keep their size against the chart.
        const int fine = 3;
        QImage image(size * fine, QImage::Format_RGB32);
        // chartDraw paints in the chart's own coordinates while the image holds three times the
        // pixels.
        image.setDevicePixelRatio(fine);
        image.fill(Qt::white);
        {
            QPainter ip(&image);
            zk40ui::chartDraw(body, ip, QRect(QPoint(0, 0), size));
        }
        // Height kept in the chart's aspect ratio: a 600 by 200 chart on a 2055-pixel-wide page is
        // 685 pixels tall.
        const int h = int(double(size.height()) * width_ / size.width());
        need(h);
        p_.drawImage(QRect(0, y_, width_, h), image);
        y_ += h + mm(3);
    }

private:
    // Leaves the painter set to that font; every caller sets its own font before drawing.
    int lineHeight(double points)
    {
        QFont f = base_;
        f.setPointSizeF(points);
        p_.setFont(f);
        return p_.fontMetrics().height();
    }
    void need(int h)
    {
        // Only when something is already on the page, so a piece taller than a whole page is drawn
        // on the empty page instead of opening blank ones.
        if (y_ > 0 && y_ + h > height_)
            newPage();
    }
    void newPage()
    {
        writer_.newPage();
        y_ = 0;
    }
    void block(const QString &text, double points, bool bold, int after)
    {
        QFont f = base_;
        f.setPointSizeF(points);
        f.setBold(bold);
        p_.setFont(f);
        // The full page as room, so the measured height of the wrapped text does not depend on
        // where y_ stands.
        const QRect room(0, 0, width_, height_);
        QRect needed = p_.boundingRect(room, Qt::TextWordWrap, text);
        need(needed.height());
        // A block is never split: all of its text goes on one page.
        p_.drawText(QRect(0, y_, width_, needed.height()), Qt::TextWordWrap, text);
        y_ += needed.height() + after;
    }
    void drawRow(const QStringList &cells, int r, int columns, const std::vector<int> &widths, int h,
                 const QFont &font, int pad, bool head)
    {
        p_.setFont(font);
        int x = 0;
        for (int c = 0; c < columns; c++) {
            const QRect cell(x, y_, widths[size_t(c)], h);
            if (head)
                p_.fillRect(cell, QColor(0xE4, 0xE4, 0xE4));
            p_.setPen(QColor(0xA0, 0xA0, 0xA0));
            p_.drawRect(cell);
            p_.setPen(Qt::black);
            const QString text = p_.fontMetrics().elidedText(cells[r * columns + c], Qt::ElideRight,
                                                             cell.width() - 2 * pad);
            p_.drawText(cell.adjusted(pad, 0, -pad, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
            x += widths[size_t(c)];
        }
        y_ += h;
    }

    QPdfWriter &writer_;
    QPainter &p_;
    QFont base_;
    // y_ is where the next piece starts, counted from the top of the current page.
    int width_ = 0, height_ = 0, y_ = 0;
};

} // namespace

using namespace zk40ui;

int DocNew(const char *title)
{
    auto doc = std::make_unique<Document>();
    // A null title becomes an empty one.
    doc->title = QString::fromUtf8(title ? title : "");
    // Handles start at 1 and only grow, so a written document's handle is not handed out again.
    const int handle = next_handle++;
    documents[handle] = std::move(doc);
    return handle;
}

static int add(int handle, Piece piece)
{
    Document *doc = find(handle);
    if (!doc)
        return UIE_INVALID_ATTRIBUTE;
    doc->pieces.push_back(std::move(piece));
    return UIE_NO_ERROR;
}

int DocTitle(int doc, const char *text)
{
    return add(doc, Piece{TITLE, QString::fromUtf8(text ? text : ""), 0, {}, {}});
}

int DocHeading(int doc, const char *text)
{
    return add(doc, Piece{HEADING, QString::fromUtf8(text ? text : ""), 0, {}, {}});
}

int DocLine(int doc, const char *text)
{
    return add(doc, Piece{LINE, QString::fromUtf8(text ? text : ""), 0, {}, {}});
}

// headers must hold columns entries and cells rows * columns, row after row; null entries become
// empty strings. With columns zero or less nothing is copied and the layout skips the table.
int DocTable(int doc, int columns, const char *const *headers, int rows, const char *const *cells)
{
    Piece piece{TABLE, QString(), columns, {}, {}};
    for (int c = 0; c < columns; c++)
        piece.cells.append(QString::fromUtf8(headers[c] ? headers[c] : ""));
    for (int i = 0; i < rows * columns; i++)
        piece.cells.append(QString::fromUtf8(cells[i] ? cells[i] : ""));
    return add(doc, std::move(piece));
}

int DocChart(int doc, int panel, int control)
{
    FIND_CONTROL(c, panel, control)
    if (c->kind != CTRL_STRIP_CHART || !c->body)
        return UIE_INVALID_CONTROL;
    // The chart is drawn at DocWrite time, as it looks then, not as it looks now.
    return add(doc, Piece{CHART, QString(), 0, {}, QPointer<QWidget>(c->body)});
}

int DocWrite(int handle, const char *path)
{
    std::unique_ptr<Document> doc;
    auto it = documents.find(handle);
    if (it == documents.end())
        return UIE_INVALID_ATTRIBUTE;
    // Taken out before any other check: the handle is used up and the document freed even when the
    // path is empty or the write fails.
    doc = std::move(it->second);
    documents.erase(it);
    if (!path || !*path)
        return UIE_FILE_WRITE;
    QSaveFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly))
        return UIE_FILE_WRITE;
    bool ok = false;
    {
        // In its own scope, so the painter and the PDF writer are destroyed before the file is
        // flushed.
        QPdfWriter pdf(&file);
        pdf.setTitle(doc->title);
        pdf.setCreator(QStringLiteral("ZK40 Service"));
        // Set before painting, so the page size in device pixels matches what mm() computes.
        pdf.setResolution(kDpi);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
        QPainter p;
        ok = p.begin(&pdf);
        if (ok) {
            Layout layout(pdf, p);
            for (const Piece &piece : doc->pieces) {
                switch (piece.kind) {
                case TITLE: layout.title(piece.text); break;
                case HEADING: layout.heading(piece.text); break;
                case LINE: layout.line(piece.text); break;
                case TABLE: layout.table(piece.columns, piece.cells); break;
                case CHART: layout.chart(piece.chart); break;
                }
            }
            // The PDF is finished at end(); its result decides, together with the flush, whether
            // the file is kept.
            ok = p.end();
        }
    }
    // Flushed here, so that a full disk is seen before the rename (commit()
    // would rename a file cut short by a failed final flush).
    if (!ok || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return UIE_FILE_WRITE;
    }
    // Only here does the finished file take the place of the one at path.
    return file.commit() ? UIE_NO_ERROR : UIE_FILE_WRITE;
}
