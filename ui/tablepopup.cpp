// A modal table of values: sortable by any column, resizable, copyable as
// tab-separated text, closed with Escape. Numbers are shown in the interface
// language's style and sort as numbers. Test facility: scripted answers, and the table
// as its Copy button gives it.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <deque>
#include <string>

#include "ui/testing.h"
#include "ui/ui_p.h"

namespace {

// This role holds the numeric value. Only cells given as numbers carry it, and Cell compares it to
// sort.
constexpr int kSortRole = Qt::UserRole + 1;
// Indexed by TableCell::mark: 1 is light yellow and 2 is light red. Entry 0 is never applied,
// because only marks 1 and 2 are used.
const QColor kMarkColours[] = {QColor(), QColor(0xFF, 0xE8, 0xA0), QColor(0xFF, 0xC0, 0xC0)};

// Numbers sort by value, texts by their text; a number sorts before a text.
class Cell : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // With two numbers, 9 sorts before 10, where text order would put "10" first. A number sorts
    // before a text, and two texts compare in the locale's order.
    bool operator<(const QTableWidgetItem &other) const override
    {
        const QVariant a = data(kSortRole), b = other.data(kSortRole);
        if (a.isValid() && b.isValid())
            return a.toDouble() < b.toDouble();
        if (a.isValid() != b.isValid())
            return a.isValid();
        return text().localeAwareCompare(other.text()) < 0;
    }
};

// A non-null text wins. Otherwise the number is shown with its decimals by shownNumber.
QString cellText(const TableCell &c)
{
    if (c.text)
        return QString::fromUtf8(c.text);
    return zk40ui::shownNumber(c.number, c.decimals);
}

// The rows (all of them, or only the selected ones) as lines of
// tab-separated cells, the header line first, in the order shown.
QString tableText(const QTableWidget &table, bool selectedOnly)
{
    // The header line always comes first, even when only selected rows follow.
    QStringList lines, cells;
    for (int c = 0; c < table.columnCount(); c++)
        cells << table.horizontalHeaderItem(c)->text();
    lines << cells.join('\t');
    for (int r = 0; r < table.rowCount(); r++) {
        bool selected = false;
        cells.clear();
        for (int c = 0; c < table.columnCount(); c++) {
            const QTableWidgetItem *item = table.item(r, c);
            cells << (item ? item->text() : QString());
            // A row counts as selected when any of its cells is. With row selection, that means
            // the whole row.
            selected = selected || (item && item->isSelected());
        }
        if (!selectedOnly || selected)
            lines << cells.join('\t');
    }
    // Every line ends with a newline. For example, headers A and B with one row of 1 and 2 give
    // "A\tB\n1\t2\n".
    return lines.join('\n') + '\n';
}

class TableDialog : public QDialog {
public:
    using QDialog::QDialog;
    QTableWidget *table = nullptr;

protected:
    // Copy takes the selected rows when there are any, and otherwise the whole table. Other keys
    // go to QDialog, which rejects on Escape.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Copy) && table) {
            const bool any = !table->selectedItems().isEmpty();
            QApplication::clipboard()->setText(tableText(*table, any));
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

// Test script: replies are taken from the front, one per table. shown counts every TablePopup that
// got as far as building its dialog.
struct TableScript {
    std::deque<std::pair<int, std::function<void()>>> replies;
    int shown = 0;
    std::string title, message, text;
} g_tables;

} // namespace

// cells holds rows times columns entries, row by row, and headers holds columns names. The result
// is 1 for accept and 2 for any other close, including Escape and the close button.
int TablePopup(const char *title, const char *message, int columns, const char *const *headers, int rows,
               const TableCell *cells, const char *acceptLabel, const char *closeLabel, const char *copyLabel)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    TableDialog dialog(zk40ui::dialogParent());
    dialog.setWindowTitle(QString::fromUtf8(title ? title : ""));
    dialog.setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(QString::fromUtf8(message ? message : ""), &dialog);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);

    auto *table = new QTableWidget(rows, columns, &dialog);
    dialog.table = table;
    QStringList names;
    for (int c = 0; c < columns; c++)
        names << QString::fromUtf8(headers[c]);
    table->setHorizontalHeaderLabels(names);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->verticalHeader()->hide();
    table->setWordWrap(false);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            // Row-major indexing: with 3 columns, the cell at row 1, column 2 is cells[5].
            const TableCell &cell = cells[r * columns + c];
            auto *item = new Cell(cellText(cell));
            // Text cells get no sort role, so they sort after all numbers.
            if (!cell.text)
                item->setData(kSortRole, cell.number);
            if (cell.mark > 0 && cell.mark < 3)
                item->setBackground(kMarkColours[cell.mark]);
            table->setItem(r, c, item);
        }
    // Sorting is switched on only after every item is placed, since with sorting on, setItem can
    // move rows while the table is filled. Rows then start in ascending order of column 0.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSortingEnabled(true);
    table->sortItems(0);
    layout->addWidget(table, 1);

    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *accept = nullptr;
    if (acceptLabel) {
        // There is an accept button only when a label is given. It is then the default, taken by
        // Enter.
        accept = buttons->addButton(QString::fromUtf8(acceptLabel), QDialogButtonBox::AcceptRole);
        accept->setDefault(true);
        accept->setAutoDefault(true);
    }
    QPushButton *close = buttons->addButton(QString::fromUtf8(closeLabel ? closeLabel : "Close"),
                                            QDialogButtonBox::RejectRole);
    // Without an accept button, Enter closes the dialog with result 2.
    if (!accept)
        close->setDefault(true);
    QPushButton *copy = buttons->addButton(QString::fromUtf8(copyLabel ? copyLabel : "Copy"),
                                           QDialogButtonBox::ActionRole);
    // The copy button never becomes the default on focus, so Enter never copies.
    copy->setAutoDefault(false);
    QObject::connect(copy, &QPushButton::clicked, table,
                     [table] { QApplication::clipboard()->setText(tableText(*table, false)); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Wide enough for the table, within the screen.
    const int width = table->horizontalHeader()->length() + 40;
    // For example, 10 rows give a height of 140 + 240 = 380. 30 rows would give 860, which is cut
    // to 640. The width is the header length plus 40, kept between 420 and 1000.
    dialog.resize(qBound(420, width, 1000), qBound(240, 140 + rows * 24, 640));
    (accept ? accept : close)->setFocus();

    // Recorded before exec, so tests see the table as first shown, sorted by column 0, whatever
    // sorting happens later.
    g_tables.shown++;
    g_tables.title = dialog.windowTitle().toStdString();
    g_tables.message = label->text().toStdString();
    g_tables.text = tableText(*table, false).toStdString();
    // The timer fires only once exec has started its event loop, so the dialog is open when the
    // scripted answer comes.
    if (!g_tables.replies.empty()) {
        // No structured binding: clang 14 (the fuzz build's) cannot capture one.
        int reply = g_tables.replies.front().first;
        std::function<void()> before = std::move(g_tables.replies.front().second);
        g_tables.replies.pop_front();
        // A reply of 1 accepts only when there is an accept button. Any other reply, or no accept
        // button, closes.
        QPushButton *answer = reply == 1 && accept ? accept : close;
        // before runs while the dialog is shown, then the button is clicked. With answer as the
        // timer's context, the call is dropped if the button is gone.
        QTimer::singleShot(0, answer, [answer, before] {
            if (before)
                before();
            answer->click();
        });
    }
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

// Replies are consumed in the order queued, one per TablePopup.
void ui_test_queue_table_reply(int reply, std::function<void()> before)
{
    g_tables.replies.push_back({reply, std::move(before)});
}
int ui_test_table_count(void) { return g_tables.shown; }
// These pointers stay valid until the next TablePopup or reset replaces the strings.
const char *ui_test_table_title(void) { return g_tables.title.c_str(); }
const char *ui_test_table_message(void) { return g_tables.message.c_str(); }
const char *ui_test_table_text(void) { return g_tables.text.c_str(); }
// Clears the queued replies, the count and the recorded texts together.
void ui_test_reset_tables(void) { g_tables = TableScript(); }
