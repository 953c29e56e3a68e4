// The table popup on real widgets: Enter takes the default button, Escape
// closes, a header click sorts (numbers by value), Ctrl+C copies.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "ui/testing.h"
#include "ui/ui_services.h"

namespace {

void startUi()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char arg0[] = "test_ui";
    static char *argv[] = {arg0, nullptr};
    ASSERT_EQ(InitUserInterface(1, argv), 0);
}

// Runs act on the open table once it is shown, then shows it.
int showTable(const char *accept, std::function<void(QWidget *dialog, QTableWidget *table)> act)
{
    QTimer::singleShot(0, [act] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        act(dialog, dialog->findChild<QTableWidget *>());
    });
    static const char *const heads[] = {"Key", "Value"};
    TableCell cells[6];
    cells[0].text = "B";
    cells[1].number = 10.0;
    cells[2].text = "C";
    cells[3].number = 9.5;
    cells[4].text = "A";
    cells[5].number = 100.0;
    cells[5].mark = 2;
    return TablePopup("Title", "Message", 2, heads, 3, cells, accept, "Close", "Copy");
}

TEST(UiTable, KeysSortingAndCopy)
{
    startUi();
    // Enter in the table (where the technician reads): the accept button, the
    // dialog's default; Escape: closed.
    EXPECT_EQ(showTable("Load",
                        [](QWidget *d, QTableWidget *t) {
                            t->setFocus();
                            QTest::keyClick(t, Qt::Key_Return);
                            if (d->isVisible())
                                QTest::keyClick(d, Qt::Key_Escape);   // Enter did nothing
                        }),
              1);
    EXPECT_EQ(showTable("Load", [](QWidget *d, QTableWidget *) { QTest::keyClick(d, Qt::Key_Escape); }), 2);
    EXPECT_EQ(showTable(nullptr, [](QWidget *d, QTableWidget *) { QTest::keyClick(d, Qt::Key_Return); }), 2)
        << "without an accept button Enter closes";

    // Sorted by the first column; a click on the second sorts by value, not by text.
    QString byKey, byValue, copied;
    showTable("Load", [&](QWidget *d, QTableWidget *t) {
        ASSERT_NE(t, nullptr);
        for (int r = 0; r < 3; r++)
            byKey += t->item(r, 0)->text();
        QTest::mouseClick(t->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(t->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
        for (int r = 0; r < 3; r++)
            byValue += t->item(r, 0)->text();
        t->selectAll();
        QTest::keyClick(d, Qt::Key_C, Qt::ControlModifier);
        copied = QApplication::clipboard()->text();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(byKey, "ABC");
    EXPECT_EQ(byValue, "CBA") << "9.5 < 10 < 100";
    EXPECT_EQ(copied, QString("Key\tValue\nC\t9.5\nB\t10\nA\t100\n"));
    EXPECT_EQ(QString(ui_test_table_text()), QString("Key\tValue\nA\t100\nB\t10\nC\t9.5\n"));
}

} // namespace
