// Text boxes: a list of lines. A plain box shows them as text; a box whose
// resource entry asks for "columns" shows them as a table under column
// headings, each line split at its blanks (the last column takes the rest).
// Either way the lines themselves are kept as given.
#include <QHeaderView>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>

#include "ui/ui_p.h"

namespace zk40ui {

// The body is either a column table or a plain text box. Exactly one of these casts succeeds for a
// built text box.
static QTreeWidget *asTable(const Control &ctrl) { return qobject_cast<QTreeWidget *>(ctrl.body.data()); }
static QPlainTextEdit *asText(const Control &ctrl) { return qobject_cast<QPlainTextEdit *>(ctrl.body.data()); }

// Splits at runs of blanks, and extra fields join the last column with one space. With 3 columns,
// "a  b c d e" gives a, b and "c d e". The line as given is kept under Qt::UserRole, so its
// spacing survives.
static QTreeWidgetItem *row(QTreeWidget *table, const QString &line)
{
    // A table with no headings yet is treated as having one column.
    const int columns = std::max(1, table->columnCount());
    static const QRegularExpression blanks("\\s+");
    QStringList fields = line.trimmed().split(blanks, Qt::SkipEmptyParts);
    while (fields.size() > columns) {
        fields[columns - 1] += " " + fields.takeAt(columns);
    }
    auto *item = new QTreeWidgetItem(fields);
    item->setData(0, Qt::UserRole, line);
    return item;
}

QWidget *newTextBox(Control &ctrl, const QJsonObject &e, QWidget *parent)
{
    QWidget *body = nullptr;
    if (e["columns"].toBool()) {
        auto *table = new QTreeWidget(parent);
        table->setRootIsDecorated(false);
        table->setUniformRowHeights(true);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->header()->setStretchLastSection(true);
        body = table;
    } else {
        auto *box = new QPlainTextEdit(parent);
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        body = box;
    }
    // body is set before the text is filled in, because setTextBoxText finds the widget through
    // ctrl.body.
    ctrl.body = body;
    const QString text = e["value"].toString();
    if (!text.isEmpty())
        setTextBoxText(ctrl, text);
    return body;
}

void setTextBoxText(Control &ctrl, const QString &text)
{
    if (QTreeWidget *table = asTable(ctrl)) {
        table->clear();
        ctrl.lineCount = 0;
        // Each piece between newlines becomes a row, so "a\n" gives two rows, the second empty.
        if (!text.isEmpty())
            for (const QString &line : text.split('\n'))
                textBoxInsert(ctrl, -1, line);
        return;
    }
    QPlainTextEdit *box = asText(ctrl);
    box->setPlainText(text);
    // An empty text counts as 0 lines, although the document still holds one empty block.
    ctrl.lineCount = text.isEmpty() ? 0 : box->document()->blockCount();
}

void textBoxInsert(Control &ctrl, int index, const QString &line)
{
    // An index below 0 or past the end appends.
    if (index < 0 || index > ctrl.lineCount)
        index = ctrl.lineCount;
    if (QTreeWidget *table = asTable(ctrl)) {
        table->insertTopLevelItem(index, row(table, line));
    } else {
        QPlainTextEdit *box = asText(ctrl);
        // With no lines yet, the document's single empty block is replaced, so no blank first line
        // is left behind.
        if (ctrl.lineCount == 0) {
            box->setPlainText(line);
        } else if (index == ctrl.lineCount) {
            box->appendPlainText(line);
        } else {
            // The new line and a newline go in at the start of block index, which pushes the old
            // line there down by one.
            QTextCursor cur(box->document()->findBlockByNumber(index));
            cur.insertText(line + "\n");
        }
    }
    ++ctrl.lineCount;
}

QString textBoxLine(const Control &ctrl, int index)
{
    if (QTreeWidget *table = asTable(ctrl)) {
        QTreeWidgetItem *item = table->topLevelItem(index);
        // An index with no row gives an empty string. In the plain box, findBlockByNumber returns
        // an invalid block, whose text is empty too.
        return item ? item->data(0, Qt::UserRole).toString() : QString();
    }
    return asText(ctrl)->document()->findBlockByNumber(index).text();
}

QString textBoxText(const Control &ctrl)
{
    if (!ctrl.lineCount)
        return QString();
    // The plain box gives its document's text. The table rebuilds the text from the lines it kept
    // as given.
    if (!asTable(ctrl))
        return asText(ctrl)->toPlainText();
    QStringList lines;
    for (int i = 0; i < ctrl.lineCount; i++)
        lines.append(textBoxLine(ctrl, i));
    return lines.join('\n');
}

bool textBoxSetHeadings(Control &ctrl, const QString &headings)
{
    QTreeWidget *table = asTable(ctrl);
    if (!table)
        return false;
    // For example, "Name;Size;Date" gives three columns. The method returns false for a box
    // without columns.
    const QStringList names = headings.split(';');
    table->setHeaderLabels(names);
    // Lines shown before keep their text; they are split anew for the columns.
    const QString text = textBoxText(ctrl);
    setTextBoxText(ctrl, text);
    return true;
}

} // namespace zk40ui
