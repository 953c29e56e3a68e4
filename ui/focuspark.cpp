// Where the focus rests after an entry has been taken: on no control. Keys
// typed there reach nothing (no button, no field, not the panel's default
// button); Tab and Shift+Tab go on from the control the focus came from, to
// the next or previous control in the panel's tab order.
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <map>

#include "ui/ui_p.h"

using namespace zk40ui;

namespace {

class FocusPark : public QWidget {
public:
    explicit FocusPark(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("focusPark"));
        setFocusPolicy(Qt::NoFocus);   // never a stop of the tab order itself
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(1, 1);
    }
    QPointer<QWidget> from;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease && e->type() != QEvent::ShortcutOverride)
            return QWidget::event(e);
        auto *k = static_cast<QKeyEvent *>(e);
        // Shortcuts with Ctrl or Alt stay the user's deliberate act.
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return QWidget::event(e);
        e->accept();
        if (e->type() == QEvent::KeyPress && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab))
            moveOn(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
        return true;
    }

private:
    // A control the tab order stops at (the widget that takes the focus for it).
    bool stop(QWidget *w) const
    {
        QWidget *top = window();
        return w && w != this && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() &&
               w->isEnabled() && w->isVisibleTo(top) && w->window() == top;
    }
    bool inFrom(QWidget *w) const { return from && (w == from || from->isAncestorOf(w)); }

    void moveOn(bool forward)
    {
        QWidget *start = from ? from.data() : this;
        QWidget *w = start;
        // Past the control the focus came from (its own parts included), then
        // to the first stop.
        for (int guard = 0; guard < 10000; guard++) {
            w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == start)
                return;
            if (!inFrom(w) && stop(w)) {
                w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return;
            }
        }
    }
};

std::map<int, QPointer<FocusPark>> parks;

} // namespace

int ParkFocus(int panel, int control)
{
    FIND_CONTROL(c, panel, control)
    Panel *p = findPanel(panel);
    if (!p || !p->window || !c->body)
        return UIE_INVALID_CONTROL;
    QPointer<FocusPark> &park = parks[panel];
    if (!park || park->window() != p->window)
        park = new FocusPark(p->window->canvas());
    park->from = c->body;
    // Beside the control, so that nothing scrolls away from it.
    QWidget *parent = park->parentWidget();
    park->move(parent->mapFromGlobal(c->body->mapToGlobal(QPoint(0, 0))));
    park->show();
    park->lower();
    park->setFocus(Qt::OtherFocusReason);
    return UIE_NO_ERROR;
}
