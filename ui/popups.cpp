// Message popups and the file dialog, with the scripted replies of the test
// facility: the real dialog is built and shown, and a zero-time timer answers it.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstring>

#include <deque>
#include <string>
#include <vector>

#include "ui/testing.h"
#include "ui/ui_p.h"

namespace {

// One scripted answer for FileSelectPopup. hasPath is false for a reply queued with a null path,
// which counts as a cancel whatever result says.
struct FileReply {
    int result;
    QString path;
    bool hasPath;
};

// Test-facility state shared by the popups and the file dialog: reply queues consumed from the
// front, a record of every popup shown, and details of the last file dialog. ui_test_reset
// replaces the whole struct.
struct Script {
    std::deque<int> popupReplies;
    std::deque<FileReply> fileReplies;
    std::vector<std::string> titles, messages;
    std::vector<int> errors;   // 1 where the popup carried the error icon
    // These describe only the most recent file dialog and are overwritten by each one.
    std::string fileTitle, fileDefault, fileFilter, fileFilters, fileDirectory;
    QWidget *fileParent = nullptr, *popupParent = nullptr;
    // While this is 0, the last-file getters return null.
    int fileDialogs = 0;
} g_script;

// A bounds-checked lookup. The pointer can become invalid once a later popup is recorded, because
// push_back may reallocate the vector.
const char *entry(const std::vector<std::string> &list, int index)
{
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)].c_str() : nullptr;
}

// Records the popup and sets its default and escape buttons. It then takes one scripted reply if
// there is one, runs the box and maps the clicked button to 1 or 2. The zero-time timer fires only
// inside exec's event loop, so the click reaches a shown box. Because the button is the timer's
// context, the call is dropped if the button no longer exists.
int runMessageBox(QMessageBox &box, QPushButton *first, QPushButton *second, QPushButton *preferred = nullptr)
{
    g_script.titles.push_back(box.windowTitle().toStdString());
    g_script.messages.push_back(box.text().toStdString());
    g_script.popupParent = box.parentWidget();
    g_script.errors.push_back(box.icon() == QMessageBox::Critical);
    box.setDefaultButton(preferred ? preferred : first);
    // With one button, Escape closes the box as that button.
    box.setEscapeButton(second ? second : first);
    if (!g_script.popupReplies.empty()) {
        const int reply = g_script.popupReplies.front();
        g_script.popupReplies.pop_front();
        // Reply 2 clicks the second button when one exists; any other reply clicks the first.
        QPushButton *answer = reply == 2 && second ? second : first;
        QTimer::singleShot(0, answer, [answer] { answer->click(); });
    }
    zk40ui::ModalScope modal;
    box.exec();
    // 2 only when a second button exists and was the one clicked, which includes Escape;
    // everything else is 1.
    return box.clickedButton() == second && second ? 2 : 1;
}

} // namespace

// An Information box with one OK button; once the box has been shown, 0 is always returned.
int MessagePopup(const char *title, const char *message)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(title ? title : ""),
                    QString::fromUtf8(message ? message : ""), QMessageBox::NoButton, zk40ui::dialogParent());
    QPushButton *ok = box.addButton(QMessageBox::Ok);
    runMessageBox(box, ok, nullptr);
    return 0;
}

// Like MessagePopup but with the Critical icon, which the script records as an error popup.
int ErrorPopup(const char *title, const char *message)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(title ? title : ""),
                    QString::fromUtf8(message ? message : ""), QMessageBox::NoButton, zk40ui::dialogParent());
    QPushButton *ok = box.addButton(QMessageBox::Ok);
    runMessageBox(box, ok, nullptr);
    return 0;
}

// Returns 1 for button1 and 2 for button2. A null label becomes "OK" or "Cancel", while an empty
// label stays empty.
int GenericMessagePopup(const char *title, const char *message, const char *button1, const char *button2)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(title ? title : ""),
                    QString::fromUtf8(message ? message : ""), QMessageBox::NoButton, zk40ui::dialogParent());
    QPushButton *first = box.addButton(QString::fromUtf8(button1 ? button1 : "OK"), QMessageBox::AcceptRole);
    QPushButton *second = box.addButton(QString::fromUtf8(button2 ? button2 : "Cancel"), QMessageBox::RejectRole);
    return runMessageBox(box, first, second);
}

int DestructivePopup(const char *title, const char *message, const char *yesButton, const char *noButton)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(title ? title : ""),
                    QString::fromUtf8(message ? message : ""), QMessageBox::NoButton, zk40ui::dialogParent());
    QPushButton *yes = box.addButton(QString::fromUtf8(yesButton ? yesButton : "OK"), QMessageBox::DestructiveRole);
    QPushButton *no = box.addButton(QString::fromUtf8(noButton ? noButton : "Cancel"), QMessageBox::RejectRole);
    // The No button is both default and escape, so neither Enter nor Escape confirms the
    // destructive choice.
    return runMessageBox(box, yes, no, no);
}

// ---- file dialog ------------------------------------------------------------------

namespace zk40ui {

// The extension of a filter such as "*.dat" ("dat"), or empty.
QString filterExtension(const QString &filter)
{
    // "All parameter sets (*.dat)": the pattern is the part in brackets.
    QString f = filter.trimmed();
    // Example: "All parameter sets (*.dat)" narrows to "*.dat" and gives "dat"; "*.*" gives empty
    // because the part after the dot holds '*'; "*" has no dot and also gives empty.
    const int open = f.lastIndexOf('('), close = f.lastIndexOf(')');
    if (open >= 0 && close > open)
        f = f.mid(open + 1, close - open - 1).trimmed();
    const int dot = f.lastIndexOf('.');
    if (dot < 0 || f.mid(dot + 1).contains('*') || f.mid(dot + 1).isEmpty())
        return QString();
    return f.mid(dot + 1);
}

// The file name the dialog ends with: the fixed extension appended when the
// user typed a name without it; the result says whether the file exists.
int finishFileChoice(QString path, bool restrictExtension, const QString &extension, char *pathOut)
{
    // Cleared first so that every refusal leaves an empty string.
    if (pathOut)
        pathOut[0] = '\0';
    if (path.isEmpty())
        return VAL_NO_FILE_SELECTED;
    // The comparison ignores case. With extension "dat": "run" becomes "run.dat", "RUN.DAT" stays
    // as it is, and "run.txt" becomes "run.txt.dat".
    if (restrictExtension && !extension.isEmpty() &&
        QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) != 0)
        path += "." + extension;
    const QByteArray bytes = QDir::toNativeSeparators(path).toLocal8Bit();
    // A cut path would name another file: refuse it rather than write elsewhere.
    if (bytes.size() > 259 || !pathOut)
        return VAL_NO_FILE_SELECTED;
    memcpy(pathOut, bytes.constData(), size_t(bytes.size()) + 1);
    // The check runs on the amended path. A directory is not a file and so counts as new.
    return QFileInfo(path).isFile() ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

} // namespace zk40ui

int FileSelectPopup(const char *directory, const char *defaultName, const char *filter, const char *title,
                    int buttonLabel, int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char *pathOut)
{
    (void)restrictDirectory; // the user may still browse; the chosen path is what counts
    (void)allowCancel;       // closing the window always means "no file"
    // Cleared before the qApp check, so even UIE_NOT_INITIALISED leaves an empty string.
    if (pathOut)
        pathOut[0] = '\0';
    if (!qApp)
        return UIE_NOT_INITIALISED;
    const QString dir = directory && *directory ? QString::fromUtf8(directory) : QDir::currentPath();
    const QString name = QString::fromUtf8(defaultName ? defaultName : "");
    // A null or empty filter becomes "*.*", which has no extension, so no suffix is forced.
    const QString pattern = QString::fromUtf8(filter && *filter ? filter : "*.*");
    const QString extension = zk40ui::filterExtension(pattern);
    // Any label other than VAL_LOAD_BUTTON gives a save dialog that accepts a new name; a load
    // requires an existing file.
    const bool save = buttonLabel != VAL_LOAD_BUTTON;

    // Recorded before the dialog runs, so a test can inspect a dialog even after it was cancelled.
    g_script.fileDialogs++;
    g_script.fileTitle = title ? title : "";
    g_script.fileDefault = name.toStdString();
    g_script.fileFilter = pattern.toStdString();
    g_script.fileDirectory = dir.toStdString();

    QFileDialog dialog(zk40ui::dialogParent(), QString::fromUtf8(title ? title : ""), dir);
    g_script.fileParent = dialog.parentWidget();
    // Windows users get the system's dialog, with their Desktop and Documents;
    // a dialog the test facility answers is Qt's own, which it can close.
#ifdef _WIN32
    if (!g_script.fileReplies.empty())
#endif
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, !allowMakeDirectory);
    // The caller asks its own, translated question before an existing file is replaced.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList filters;
    if (name.contains('*') || name.contains('?'))
        filters << name; // a name pattern narrows the list, it is no file name
    filters << pattern;
    // Example: name "*.log", filter "*.dat" and no extension restriction give the list "*.log",
    // "*.dat", "*".
    if (!restrictExtension)
        filters << "*";
    dialog.setNameFilters(filters);
    // Read back from the dialog, so it is the list the dialog actually holds.
    g_script.fileFilters = dialog.nameFilters().join('\n').toStdString();
    if (restrictExtension && !extension.isEmpty())
        dialog.setDefaultSuffix(extension);
    if (!name.isEmpty() && !name.contains('*') && !name.contains('?'))
        dialog.selectFile(name);

    QString scripted;
    bool scriptedCancel = false, scriptedRun = false;
    if (!g_script.fileReplies.empty()) {
        FileReply r = g_script.fileReplies.front();
        g_script.fileReplies.pop_front();
        scriptedRun = true;
        scriptedCancel = r.result == VAL_NO_FILE_SELECTED || !r.hasPath;
        scripted = r.path;
        // The scripted answer bypasses the dialog's own checks (a load of a
        // missing file would open a second, unanswered message box).
        QTimer::singleShot(0, &dialog, [&dialog, scriptedCancel] {
            static_cast<QDialog &>(dialog).done(scriptedCancel ? QDialog::Rejected : QDialog::Accepted);
        });
    }
    int accepted = 0;
    {
        zk40ui::ModalScope modal;
        accepted = dialog.exec();
    }
    // A scripted cancel gives no file, whatever exec returned.
    if (accepted != QDialog::Accepted || scriptedCancel)
        return VAL_NO_FILE_SELECTED;
    // The scripted path is taken as given. An empty selection gives an empty string, which
    // finishFileChoice turns into VAL_NO_FILE_SELECTED.
    QString chosen = scriptedRun ? scripted : dialog.selectedFiles().value(0);
    // A relative path is resolved against the starting directory, not the working directory.
    if (QFileInfo(chosen).isRelative())
        chosen = QDir(dir).filePath(chosen);
    return zk40ui::finishFileChoice(chosen, restrictExtension, extension, pathOut);
}

// ---- test facility ------------------------------------------------------------------

void ui_test_queue_popup_reply(int reply) { g_script.popupReplies.push_back(reply); }

void ui_test_queue_file_reply(int result, const char *path)
{
    g_script.fileReplies.push_back({result, QString::fromUtf8(path ? path : ""), path != nullptr});
}

// Counts both queues together.
int ui_test_pending_replies(void) { return int(g_script.popupReplies.size() + g_script.fileReplies.size()); }
int ui_test_popup_count(void) { return int(g_script.titles.size()); }
const char *ui_test_popup_title(int index) { return entry(g_script.titles, index); }
const char *ui_test_popup_message(int index) { return entry(g_script.messages, index); }
// -1 when the index is out of range, otherwise 1 or 0.
int ui_test_popup_is_error(int index)
{
    return index >= 0 && size_t(index) < g_script.errors.size() ? g_script.errors[size_t(index)] : -1;
}
// Null until the first file dialog; the pointer holds until the next dialog or a reset.
const char *ui_test_last_file_title(void) { return g_script.fileDialogs ? g_script.fileTitle.c_str() : nullptr; }
const char *ui_test_last_file_default(void) { return g_script.fileDialogs ? g_script.fileDefault.c_str() : nullptr; }
const char *ui_test_last_file_filter(void) { return g_script.fileDialogs ? g_script.fileFilter.c_str() : nullptr; }
const char *ui_test_last_file_filters(void) { return g_script.fileDialogs ? g_script.fileFilters.c_str() : nullptr; }
int ui_test_file_dialog_count(void) { return g_script.fileDialogs; }
const char *ui_test_last_file_directory(void)
{
    return g_script.fileDialogs ? g_script.fileDirectory.c_str() : nullptr;
}
QWidget *ui_test_last_file_parent(void) { return g_script.fileParent; }
QWidget *ui_test_last_popup_parent(void) { return g_script.popupParent; }

// Drops the queued replies but keeps the records of what was shown.
void ui_test_forget_replies(void)
{
    g_script.popupReplies.clear();
    g_script.fileReplies.clear();
}

void ui_test_reset(void)
{
    // Clears all popup and file-dialog state before the tables are reset.
    g_script = Script();
    ui_test_reset_tables();
}
