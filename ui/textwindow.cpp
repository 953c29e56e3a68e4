// A small window of text beside the others, not modal: the user reads it while
// working in the main window, selects and copies from it, or copies it all
// with its button. Its owner sets the text again whenever it changes.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <map>

#include "ui/ui_p.h"

namespace {

// Tracks one open window through guarded pointers, which Qt sets to null once the widget is
// destroyed, so a stale entry shows up as a null dialog instead of a dangling pointer.
struct TextWindow {
    QPointer<QDialog> dialog;
    QPointer<QPlainTextEdit> text;
};

// Handles map to windows here; handles come from nextHandle (1, 2, 3, …) and are never reused, so
// an old handle cannot reach a newer window.
std::map<int, TextWindow> windows;
int nextHandle = 1;

// Gives null both for a handle never issued and for one whose dialog has since been destroyed (for
// instance with its parent window).
TextWindow *windowOf(int handle)
{
    auto it = windows.find(handle);
    return it != windows.end() && it->second.dialog ? &it->second : nullptr;
}

} // namespace

int TextWindowOpen(const char *title, const char *copyLabel, const char *closeLabel)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    // The main window owns the dialog, so it is deleted with the main window; windowOf then finds
    // a null dialog.
    auto *dialog = new QDialog(zk40ui::mainWindow());
    dialog->setWindowTitle(QString::fromUtf8(title ? title : ""));
    dialog->setModal(false);
    dialog->setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(dialog);
    auto *text = new QPlainTextEdit(dialog);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setMinimumSize(420, 260);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *copy = new QPushButton(QString::fromUtf8(copyLabel ? copyLabel : ""), dialog);
    auto *close = new QPushButton(QString::fromUtf8(closeLabel ? closeLabel : ""), dialog);
    // With auto-default off, a focused button does not become the dialog's default, so Enter
    // presses neither button.
    copy->setAutoDefault(false);
    close->setAutoDefault(false);
    copy->setObjectName("copy");
    close->setObjectName("close");
    buttons->addWidget(copy);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The text widget is the context object, so this connection ends when the text widget is
    // destroyed.
    QObject::connect(copy, &QPushButton::clicked, text, [text] { QApplication::clipboard()->setText(text->toPlainText()); });
    // Hiding keeps the dialog and its handle alive, so TextWindowShow can bring it back with its
    // text.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::hide);
    const int handle = nextHandle++;
    windows[handle] = TextWindow{dialog, text};
    dialog->show();
    dialog->raise();
    return handle;
}

int TextWindowSetText(int handle, const char *utf8)
{
    TextWindow *w = windowOf(handle);
    if (!w)
        return UIE_INVALID_PANEL;
    const QString text = QString::fromUtf8(utf8 ? utf8 : "");
    // Identical text returns early and leaves the cursor and scroll position exactly as they are.
    if (w->text->toPlainText() == text)
        return UIE_NO_ERROR;
    // A refresh keeps what the user has selected and where the view stands.
    QTextCursor cursor = w->text->textCursor();
    const int anchor = cursor.anchor(), position = cursor.position();
    const int scroll = w->text->verticalScrollBar()->value();
    w->text->setPlainText(text);
    const int end = int(text.size());
    cursor = w->text->textCursor();
    // Both ends are clamped to the new length: a selection from 10 to 50 in a new text of 30
    // characters becomes 10 to 30.
    cursor.setPosition(std::min(anchor, end));
    cursor.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
    w->text->setTextCursor(cursor);
    // setPlainText resets the view, so the old scroll value is put back; QScrollBar limits it to
    // the new, possibly shorter, range.
    w->text->verticalScrollBar()->setValue(scroll);
    return UIE_NO_ERROR;
}

int TextWindowShow(int handle)
{
    TextWindow *w = windowOf(handle);
    if (!w)
        return UIE_INVALID_PANEL;
    w->dialog->show();
    w->dialog->raise();
    w->dialog->activateWindow();
    return UIE_NO_ERROR;
}

int TextWindowShown(int handle)
{
    TextWindow *w = windowOf(handle);
    // An unknown or destroyed window counts as not shown, never as an error.
    return w && w->dialog->isVisible() ? 1 : 0;
}

int TextWindowGetText(int handle, char *buf, int size)
{
    TextWindow *w = windowOf(handle);
    if (!w)
        return UIE_INVALID_PANEL;
    zk40ui::copyOut(w->text->toPlainText(), buf, size);
    return UIE_NO_ERROR;
}

QWidget *ui_test_text_window(int handle)
{
    TextWindow *w = windowOf(handle);
    return w ? w->dialog.data() : nullptr;
}
