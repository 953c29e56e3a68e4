// The window of a panel: the panel's controls sit at their pixel positions on
// a canvas inside a scroll area, so a panel larger than the screen scrolls
// inside its window. The window never opens larger than the screen's
// available area, and focus moved by Tab (or by the program) scrolls the
// focused control into view. A resizable panel's canvas follows the window,
// and its anchored controls move or grow with it.
//
//   PanelWindow
//     QVBoxLayout       (room for a status line below the scroll area)
//       QScrollArea
//         canvas        (the panel: the controls' parent, design size)
#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/ui_p.h"

namespace zk40ui {

// The canvas tells its panel when its size changes, for the anchored controls.
class PanelCanvas : public QWidget {
public:
    PanelCanvas(int handle, QWidget *parent) : QWidget(parent), handle_(handle) {}

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        applyAnchors(handle_);
    }

private:
    int handle_;
};

// A scroll area that asks for room for the whole panel.
class PanelScroller : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        const int f = 2 * frameWidth();
        return widget() ? widget()->size() + QSize(f, f) : QScrollArea::sizeHint();
    }
};

// Focus that lands on a control out of sight (Tab, Shift+Tab, the program)
// scrolls it into view.
static void followFocus(QWidget *, QWidget *now)
{
    for (QWidget *w = now; w; w = w->parentWidget())
        if (auto *scroller = qobject_cast<QScrollArea *>(w)) {
            if (scroller->widget() && scroller->widget()->isAncestorOf(now))
                scroller->ensureWidgetVisible(now, 8, 8);
            return;
        }
}

PanelWindow::PanelWindow(int h, QWidget *parent)
    : QWidget(parent, parent ? Qt::Dialog : Qt::Window), handle(h)
{
    static bool following = false;
    if (!following) {
        QObject::connect(qApp, &QApplication::focusChanged, qApp, followFocus);
        following = true;
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroller_ = new PanelScroller(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setFocusPolicy(Qt::NoFocus);
    canvas_ = new PanelCanvas(h, scroller_);
    scroller_->setWidget(canvas_);
    layout->addWidget(scroller_, 1);
}

void PanelWindow::setPanelSize(QSize size)
{
    design_ = size.expandedTo(QSize(1, 1));
    if (resizable_) {
        canvas_->setMinimumSize(design_);
        resize(design_);
    } else {
        canvas_->setFixedSize(design_);
    }
    fitToScreen();
}

void PanelWindow::setResizable(bool on)
{
    resizable_ = on;
    scroller_->setWidgetResizable(on);
    if (on) {
        canvas_->setMinimumSize(design_);
        canvas_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    fitToScreen();
}

// The window's size for the whole panel: the canvas and whatever else the
// window's layout holds (a status line).
QSize PanelWindow::contentSize() const
{
    QSize size = design_;
    QLayout *l = layout();
    for (int i = 0; l && i < l->count(); ++i) {
        QWidget *w = l->itemAt(i)->widget();
        if (w && w != scroller_ && !w->isHidden())
            size.rheight() += std::clamp(w->sizeHint().height(), w->minimumHeight(), w->maximumHeight());
    }
    return size;
}

// What the window system adds around the window (title bar, borders): known
// once the window is mapped, else a typical size.
QSize PanelWindow::frameExtra() const
{
    if (QGuiApplication::platformName() == "offscreen")
        return QSize(0, 0);
    if (isVisible() && testAttribute(Qt::WA_Mapped))
        return frameGeometry().size() - size();
    return QSize(8, 36);
}

void PanelWindow::fitToScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize content = contentSize();
    QSize room = s ? s->availableGeometry().size() - frameExtra() : content;
    room = room.expandedTo(QSize(160, 120));
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize want = resizable_ ? size().expandedTo(design_) : content;
    QSize fit = want.boundedTo(room);
    // A scroll bar for one direction takes room from the other.
    if (fit.height() < want.height())
        fit.setWidth(std::min(want.width() + bar, room.width()));
    if (fit.width() < want.width())
        fit.setHeight(std::min(want.height() + bar, room.height()));
    if (!resizable_) {
        // Never larger than the panel; smaller when the screen asks for it.
        const bool cramped = fit != content;
        setMinimumSize(cramped ? QSize(160, 120).boundedTo(fit) : content);
        setMaximumSize(content + (cramped ? QSize(bar, bar) : QSize(0, 0)));
    } else {
        setMinimumSize(QSize(160, 120));
    }
    resize(fit);
}

int PanelWindow::placeBeside(const QWidget *other)
{
    QScreen *s = other ? other->screen() : nullptr;
    if (!s || !other->isVisible())
        return 0;
    const QRect avail = s->availableGeometry();
    const QRect beside = other->frameGeometry();
    // The size the window takes once its layout holds it.
    if (layout())
        layout()->activate();
    // The frame: as the window system drew it once shown, else as expected.
    const QSize frame = isVisible() ? frameGeometry().size() : size().expandedTo(minimumSize()) + frameExtra();
    int x;
    if (beside.right() + 1 + frame.width() <= avail.right() + 1)
        x = beside.right() + 1;
    else if (beside.left() - frame.width() >= avail.left())
        x = beside.left() - frame.width();
    else
        return 0;
    const int y = std::clamp(beside.top(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame.height()));
    move(x, y);
    return 1;
}

// Once the window is mapped its frame is known: it is sized again with it and
// moved so that the whole frame lies in the available area.
void PanelWindow::keepOnScreen()
{
    QScreen *s = screen();
    if (!s || !isVisible() || QGuiApplication::platformName() == "offscreen")
        return;
    fitToScreen();
    const QRect avail = s->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint at = frame.topLeft();
    at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - frame.width())));
    at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame.height())));
    if (at != frame.topLeft())
        move(at);
}

void PanelWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!isWindow())
        return;
    QTimer::singleShot(100, this, [this] { keepOnScreen(); });
}

// The enabled, visible button of the window that has the property (the
// default or the cancel button), if there is one.
static QPushButton *markedButton(QWidget *window, const char *property)
{
    for (QPushButton *b : window->findChildren<QPushButton *>())
        if (b->property(property).toBool() && b->isVisible() && b->isEnabled())
            return b;
    return nullptr;
}

// The close box asks the panel callback; a dialog without one is cancelled
// as by its cancel button.
void PanelWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    Panel *p = findPanel(handle);
    if (p && !p->callback) {
        if (QPushButton *cancel = markedButton(this, kCancelButton))
            cancel->click();
        return;
    }
    emitPanelEvent(handle, EVENT_CLOSE);
}

// A button with the focus takes Enter itself. Enter that a field passes on
// after its own commit presses the panel's default button (not whichever
// button the commit may have moved the focus to); Escape presses the cancel
// button.
void PanelWindow::keyPressEvent(QKeyEvent *event)
{
    QPushButton *target = nullptr;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        target = markedButton(this, kDefaultButton);
    else if (event->key() == Qt::Key_Escape)
        target = markedButton(this, kCancelButton);
    if (!target) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    target->click();
}

// ---- anchored controls -----------------------------------------------------------

// How far the canvas is from its design size.
static QSize growth(const Panel &p)
{
    return p.window ? p.window->canvas()->size() - p.window->panelSize() : QSize(0, 0);
}

static QRect anchored(const Control &c, QSize d)
{
    QRect g = c.anchorBase;
    if (c.anchor.contains("fill"))
        g.setSize(g.size() + d);
    if (c.anchor.contains("right"))
        g.translate(d.width(), 0);
    if (c.anchor.contains("bottom"))
        g.translate(0, d.height());
    return g;
}

void applyAnchors(int handle)
{
    Panel *p = findPanel(handle);
    if (!p)
        return;
    const QSize d = growth(*p).expandedTo(QSize(0, 0));
    for (auto &[id, c] : p->controls)
        if (!c.anchor.isEmpty() && c.body) {
            c.body->setGeometry(anchored(c, d));
            placeLabel(c);
        }
}

void anchorMoved(Control &c, int handle)
{
    if (c.anchor.isEmpty() || !c.body)
        return;
    Panel *p = findPanel(handle);
    const QSize d = p ? growth(*p).expandedTo(QSize(0, 0)) : QSize(0, 0);
    QRect g = c.body->geometry();
    if (c.anchor.contains("fill"))
        g.setSize(g.size() - d);
    if (c.anchor.contains("right"))
        g.translate(-d.width(), 0);
    if (c.anchor.contains("bottom"))
        g.translate(0, -d.height());
    c.anchorBase = g;
}

} // namespace zk40ui
