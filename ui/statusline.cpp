// The status line of a panel window: a row of text fields along the bottom,
// below the panel's own (scrolling) area, which keeps its size and absolute
// layout. The window grows by the line's height when the line is added.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

#include "ui/ui_p.h"

namespace zk40ui {

namespace {

constexpr int kLineHeight = 24;
constexpr int kTextInset = 4;

// A field that shows as much of its text as fits; the whole text is its
// tooltip. A path in it is cut at its front, so the words before it and the
// file name at its end stay in sight (see elided). The
// last field asks for little room, so that the fields before it keep their
// whole text while the line has room for it, and it takes the rest.
class StatusField : public QLabel {
public:
    bool last = true;
    int panel = 0, index = 0;
    QString hint;   // what a click on it does, below the text in its tooltip
    QSize sizeHint() const override
    {
        // The text is drawn 4 px in from either side of the frame.
        const QSize hint = QLabel::sizeHint() + QSize(2 * kTextInset, 0);
        return last ? QSize(std::min(hint.width(), 60), hint.height()) : hint;
    }
    QSize minimumSizeHint() const override { return QSize(8, QLabel::minimumSizeHint().height()); }

    explicit StatusField(QWidget *parent) : QLabel(parent)
    {
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Sunken);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    void setFieldText(const QString &text)
    {
        setText(text);
        setToolTip(hint.isEmpty() ? text : text + "\n" + hint);
        setVisible(!text.isEmpty());
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emitPanelEvent(panel, EVENT_STATUS_CLICK, index);
    }
    void paintEvent(QPaintEvent *event) override
    {
        QFrame::paintEvent(event);
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QRect r = contentsRect().adjusted(kTextInset, 0, -kTextInset, 0);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, elided(text(), fontMetrics(), r.width()));
    }

public:
    // "Saved to …/sets/ZK40-0815_20261216.dat": the words in front of the
    // path are kept while there is room for some of it, and the path loses
    // its start. A text without a path loses its end.
    static QString elided(const QString &text, const QFontMetrics &fm, int width)
    {
        if (fm.horizontalAdvance(text) <= width)
            return text;
        static const QRegularExpression pathStart(QStringLiteral("(^|[\\s(])([A-Za-z]:)?[/\\\\]"));
        const QRegularExpressionMatch m = pathStart.match(text);
        if (!m.hasMatch())
            return fm.elidedText(text, Qt::ElideRight, width);
        const int at = m.capturedStart(0) + m.capturedLength(1);
        const QString words = text.left(at);
        const int room = width - fm.horizontalAdvance(words);
        if (room < fm.horizontalAdvance(QStringLiteral("…/abcdef")))
            return fm.elidedText(text, Qt::ElideLeft, width);
        return words + fm.elidedText(text.mid(at), Qt::ElideLeft, room);
    }
};

QList<StatusField *> fieldsOf(QWidget *line)
{
    return line->findChildren<StatusField *>(Qt::FindDirectChildrenOnly);
}

// The line goes into the window's layout below the scroll area, so it stays
// in sight whatever part of the panel is scrolled into view; the window grows
// by its height.
QWidget *ensureLine(PanelWindow *w)
{
    if (w->statusLine)
        return w->statusLine;
    auto *line = new QWidget(w);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(2, 1, 2, 2);
    layout->setSpacing(3);
    line->setFixedHeight(kLineHeight);
    w->statusLine = line;
    w->layout()->addWidget(line);
    line->show();
    w->fitToScreen();
    return line;
}

StatusField *field(PanelWindow *w, int index)
{
    QWidget *line = ensureLine(w);
    auto *layout = static_cast<QHBoxLayout *>(line->layout());
    QList<StatusField *> fields = fieldsOf(line);
    while (fields.size() <= index) {
        if (!fields.isEmpty()) {
            layout->setStretch(layout->count() - 1, 0);   // only the last field stretches
            fields.last()->last = false;
            fields.last()->updateGeometry();
        }
        auto *f = new StatusField(line);
        f->panel = w->handle;
        f->index = int(fields.size());
        f->setVisible(false);
        layout->addWidget(f, 1);
        fields.append(f);
    }
    return fields[index];
}

} // namespace

} // namespace zk40ui

using namespace zk40ui;

int SetStatusLineField(int panel, int field, const char *text, int colour)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window || p->parent != 0)
        return UIE_INVALID_PANEL;
    if (field < 0 || field > 15)
        return UIE_INDEX_OUT_OF_RANGE;
    StatusField *f = zk40ui::field(p->window, field);
    QPalette pal = f->palette();
    pal.setColor(QPalette::WindowText, colour >= 0 ? QColor::fromRgb(QRgb(colour & 0xFFFFFF))
                                                   : p->window->palette().color(QPalette::WindowText));
    f->setPalette(pal);
    f->setFieldText(QString::fromUtf8(text ? text : ""));
    return UIE_NO_ERROR;
}

int SetStatusLineFieldHint(int panel, int field, const char *hint)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window || p->parent != 0)
        return UIE_INVALID_PANEL;
    if (field < 0 || field > 15)
        return UIE_INDEX_OUT_OF_RANGE;
    StatusField *f = zk40ui::field(p->window, field);
    f->hint = QString::fromUtf8(hint ? hint : "");
    f->setCursor(f->hint.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    f->setFieldText(f->text());
    return UIE_NO_ERROR;
}

QWidget *ui_test_status_field(int panel, int field)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window || !p->window->statusLine)
        return nullptr;
    QList<StatusField *> fields = fieldsOf(p->window->statusLine);
    return field >= 0 && field < fields.size() ? fields[field] : nullptr;
}

QString ui_test_status_field_shown(int panel, int field)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window || !p->window->statusLine)
        return QString();
    QList<StatusField *> fields = fieldsOf(p->window->statusLine);
    if (field < 0 || field >= fields.size())
        return QString();
    StatusField *f = fields[field];
    const int width = f->contentsRect().width() - 2 * kTextInset;
    return StatusField::elided(f->text(), f->fontMetrics(), width);
}

int GetStatusLineField(int panel, int field, char *buf, int size)
{
    Panel *p = findPanel(panel);
    if (!p || !p->window)
        return UIE_INVALID_PANEL;
    QList<StatusField *> fields = p->window->statusLine ? fieldsOf(p->window->statusLine) : QList<StatusField *>();
    if (field < 0 || field >= fields.size())
        return UIE_INDEX_OUT_OF_RANGE;
    copyOut(fields[field]->text(), buf, size);
    return UIE_NO_ERROR;
}
