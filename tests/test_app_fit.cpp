// The main window on the screen it has: never larger than the available area,
// every control of the panel reachable by scrolling and by Tab (each Tab
// scrolls the focused control into view), and on a screen with room for the
// whole panel no scroll bar at all. ctest runs this on a laptop screen
// (1366 x 768) and a desktop screen (1920 x 1080) as well as on the default
// offscreen screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <set>

#include "base/catalogue.h"
#include "base/globals.h"
#include "controller/layout.h"
#include "controller/controller.h"
#include "tests/support/app_shell.h"
#include "ui/testing.h"

namespace {

using apptest::ShellTest;

// The part of the widget's rectangle that the scroll area shows.
bool inView(QScrollArea *scroller, QWidget *w)
{
    const QRect shown = scroller->viewport()->rect();
    const QRect at(w->mapTo(scroller->viewport(), QPoint(0, 0)), w->size());
    return shown.contains(at);
}

TEST_F(ShellTest, MainWindowFitsTheScreenAndEveryControlCanBeReached)
{
    start();
    ApplyConnectedLayout(MainPanel, 1);
    QWidget *window = ui_test_panel_widget(MainPanel);
    QWidget *canvas = ui_test_panel_canvas(MainPanel);
    auto *scroller = window->findChild<QScrollArea *>();
    ASSERT_NE(scroller, nullptr);
    const QRect avail = window->screen()->availableGeometry();
    const QSize panel = canvas->size();
    EXPECT_EQ(panel, QSize(663, 668));   // the panel keeps its pixel layout
    EXPECT_LE(window->width(), avail.width());
    EXPECT_LE(window->height(), avail.height());
    // The status line sits below the scrolling panel, in sight whatever is
    // scrolled into view.
    QWidget *line = window->layout()->count() > 1 ? window->layout()->itemAt(1)->widget() : nullptr;
    ASSERT_NE(line, nullptr);
    EXPECT_GT(line->height(), 0);
    EXPECT_GE(line->geometry().top(), scroller->geometry().bottom());
    EXPECT_EQ(line->geometry().bottom(), window->rect().bottom());
    const QSize whole = panel + QSize(0, line->height());
    if (avail.width() >= whole.width() && avail.height() >= whole.height()) {
        // Room for all of it: the window is the panel and the status line.
        EXPECT_EQ(window->size(), whole);
        EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
        EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
    } else {
        EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
        EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible()) << "the width still fits";
    }

    // Every control of the panel scrolls into view.
    std::set<QWidget *> focusable;
    for (int i = 0; i < CATALOGUE_SIZE; ++i) {
        if (CATALOGUE[i].panel != MAINPANEL)
            continue;
        QWidget *w = ui_test_widget(MainPanel, CATALOGUE[i].control);
        if (!w || !w->isVisibleTo(canvas))
            continue;
        SetCtrlAttribute(MainPanel, CATALOGUE[i].control, ATTR_DIMMED, 0);
        scroller->ensureWidgetVisible(w, 0, 0);
        EXPECT_TRUE(inView(scroller, w)) << CATALOGUE[i].name;
        if (w->focusPolicy() & Qt::TabFocus)
            focusable.insert(w);
    }
    ASSERT_GT(focusable.size(), 15u);

    // Tab walks through all of them, and each one it lands on is in view.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    scroller->verticalScrollBar()->setValue(0);
    ui_test_widget(MainPanel, MAINPANEL_COMPORT)->setFocus(Qt::TabFocusReason);
    std::set<QWidget *> reached;
    for (size_t k = 0; k < 3 * focusable.size() && reached.size() < focusable.size(); ++k) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        for (QWidget *w : focusable)
            if (w == focus || w->isAncestorOf(focus)) {
                reached.insert(w);
                EXPECT_TRUE(inView(scroller, w)) << w->metaObject()->className() << " at "
                                                 << w->y() << " not scrolled into view";
            }
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(reached.size(), focusable.size());
}

TEST_F(ShellTest, ChartWindowGrowsWithItsChart)
{
    start();
    DisplayPanel(GraphPanel);
    QWidget *window = ui_test_panel_widget(GraphPanel);
    QWidget *chart = ui_test_widget(GraphPanel, GRAPHPANEL_CHART);
    QWidget *csv = ui_test_widget(GraphPanel, GRAPHPANEL_SAVECSV);
    const QSize chartBefore = chart->size();
    const QPoint csvBefore = csv->pos();
    window->resize(window->size() + QSize(100, 60));
    QApplication::processEvents();
    EXPECT_EQ(chart->size(), chartBefore + QSize(100, 60));
    EXPECT_EQ(csv->pos(), csvBefore + QPoint(100, 60));   // the buttons stay in the corner
    int width = 0;
    GetPanelAttribute(GraphPanel, ATTR_WIDTH, &width);
    EXPECT_EQ(width, 640);   // the panel's own size, as designed
    HidePanel(GraphPanel);
}

// The chart window opens beside the main window where the screen has room
// for it, to the right first, else to the left; never over it then.
TEST_F(ShellTest, ChartWindowOpensBesideTheMainWindow)
{
    start();
    QWidget *main = ui_test_panel_widget(MainPanel);
    QWidget *chart = ui_test_panel_widget(GraphPanel);
    const QRect avail = main->screen()->availableGeometry();
    const int chartWidth = chart->frameGeometry().width();
    for (bool mainLeft : {true, false}) {
        SCOPED_TRACE(mainLeft ? "main window at the left" : "main window at the right");
        chart->setProperty("placed", false);
        main->move(mainLeft ? avail.left() : avail.right() + 1 - main->frameGeometry().width(), avail.top());
        SetCtrlVal(MainPanel, MAINPANEL_SHOWGRAPH, 1);
        ccb(MainPanel, MAINPANEL_SHOWGRAPH, EVENT_COMMIT, 0, 0, 0);
        ASSERT_TRUE(chart->isVisible());
        const QRect m = main->frameGeometry(), c = chart->frameGeometry();
        if (mainLeft && m.right() + chartWidth < avail.right() + 1)
            EXPECT_EQ(c.left(), m.right() + 1);
        else if (!mainLeft && m.left() - chartWidth >= avail.left())
            EXPECT_EQ(c.right() + 1, m.left());
        else
            EXPECT_GT(chartWidth + m.width(), avail.width()) << "no room beside it";
        if (chartWidth + m.width() <= avail.width()) {
            EXPECT_FALSE(c.intersects(m));
            EXPECT_TRUE(avail.contains(c));
        }
        SetCtrlVal(MainPanel, MAINPANEL_SHOWGRAPH, 0);
        ccb(MainPanel, MAINPANEL_SHOWGRAPH, EVENT_COMMIT, 0, 0, 0);
    }
}

} // namespace
