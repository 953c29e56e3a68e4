// The progress window of long operations: a label, a bar and a Cancel button.
// The caller works between updates; each update lets the window take its input,
// so a Cancel takes effect at the caller's next check.
#include <QApplication>
#include <QProgressDialog>

#include <map>
#include <memory>
#include <string>

#include "ui/testing.h"
#include "ui/ui_p.h"

namespace {

std::map<int, std::unique_ptr<QProgressDialog>> g_windows;
int g_next = 1;
int g_cancelAt = -1;      // scripted cancel at this update of the next window
int g_updates = 0;        // updates of the last window
std::string g_lastText;

} // namespace

int ProgressOpen(const char *title, const char *text, int maximum, const char *cancelLabel)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    auto dialog = std::make_unique<QProgressDialog>(zk40ui::dialogParent());
    dialog->setWindowTitle(QString::fromUtf8(title ? title : ""));
    dialog->setLabelText(QString::fromUtf8(text ? text : ""));
    dialog->setCancelButtonText(QString::fromUtf8(cancelLabel && *cancelLabel ? cancelLabel : "Cancel"));
    dialog->setRange(0, maximum > 0 ? maximum : 1);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setValue(0);
    dialog->show();
    g_updates = 0;
    g_lastText = text ? text : "";
    const int handle = g_next++;
    g_windows[handle] = std::move(dialog);
    zk40ui::notifyModal(UI_MODAL_OPEN);
    QApplication::processEvents();
    return handle;
}

int ProgressUpdate(int handle, const char *text, int value)
{
    auto it = g_windows.find(handle);
    if (it == g_windows.end())
        return UIE_INVALID_PANEL;
    QProgressDialog *dialog = it->second.get();
    if (text) {
        dialog->setLabelText(QString::fromUtf8(text));
        g_lastText = text;
    }
    dialog->setValue(std::min(value, dialog->maximum()));
    if (++g_updates == g_cancelAt) {
        g_cancelAt = -1;
        dialog->cancel();
    }
    // The window is modal: only its Cancel button takes input here.
    QApplication::processEvents();
    return dialog->wasCanceled() ? 1 : 0;
}

int ProgressClose(int handle)
{
    auto it = g_windows.find(handle);
    if (it == g_windows.end())
        return UIE_INVALID_PANEL;
    it->second->hide();
    g_windows.erase(it);
    zk40ui::notifyModal(UI_MODAL_CLOSE);
    return 0;
}

void ui_test_cancel_progress_at(int n) { g_cancelAt = n; }
int ui_test_progress_updates(void) { return g_updates; }
const char *ui_test_progress_text(void) { return g_lastText.c_str(); }

QWidget *ui_test_progress_widget(void)
{
    return g_windows.empty() ? nullptr : g_windows.rbegin()->second.get();
}
