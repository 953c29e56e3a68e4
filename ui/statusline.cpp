// The status line of a panel window: a row of text fields along the bottom,
// below the panel's own (scrolling) area, which keeps its size and absolute
// layout. The window grows by the line's height when the line is added.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

#include "ui/ui_p.h"

namespace zk40ui {

namespace {

constexpr int kLineHeight = 24;
constexpr int kTextInset = 4;

// A field that shows as much of its text as fits, cut in the middle (paths
// keep their start and their file name); the whole text is its tooltip. The
// last field asks for little room, so that the fields before it keep their
// whole text while the line has room for it, and it takes the rest.
class StatusField : public QLabel {
public:
    bool last = true;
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
        setToolTip(text);
        setVisible(!text.isEmpty());
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QFrame::paintEvent(event);
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QRect r = contentsRect().adjusted(kTextInset, 0, -kTextInset, 0);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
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
