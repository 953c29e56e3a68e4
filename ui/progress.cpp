// Progress window with a Cancel button for long device operations. The caller
// works between transactions and asks after each step whether Cancel was
// pressed; meanwhile the window repaints and takes its own clicks, and no
// control callback starts (a poll tick waits until the window is gone).
#include <QApplication>
#include <QPointer>
#include <QProgressDialog>

#include <algorithm>
#include <map>

#include "ui/testing.h"
#include "ui/ui_p.h"

namespace {
std::map<int, QPointer<QProgressDialog>> g_progress;
int g_nextProgress = 1;

QProgressDialog *progressOf(int handle)
{
    auto it = g_progress.find(handle);
    return it == g_progress.end() ? nullptr : it->second.data();
}

// Repaints and takes the window's clicks; control callbacks are held back.
void serviceWindow()
{
    zk40ui::CallbackHold hold;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
} // namespace

int OpenProgress(const char *title, const char *cancelLabel)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    auto *dialog = new QProgressDialog(zk40ui::mainWindow());
    dialog->setWindowTitle(QString::fromUtf8(title ? title : ""));
    dialog->setCancelButtonText(QString::fromUtf8(cancelLabel ? cancelLabel : ""));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setMinimumWidth(320);
    dialog->setRange(0, 0);
    {
        zk40ui::CallbackHold hold;
        dialog->show();
    }
    serviceWindow();
    const int handle = g_nextProgress++;
    g_progress[handle] = dialog;
    return handle;
}

int UpdateProgress(int handle, int done, int total)
{
    QProgressDialog *dialog = progressOf(handle);
    if (!dialog)
        return UIE_INVALID_PANEL;
    {
        // setValue of a modal window processes events itself.
        zk40ui::CallbackHold hold;
        if (total > 0) {
            dialog->setRange(0, total);
            dialog->setValue(std::clamp(done, 0, total));
        }
        dialog->setLabelText(QStringLiteral("%1 / %2").arg(done).arg(total));
    }
    serviceWindow();
    return dialog->wasCanceled() ? 1 : 0;
}

int CloseProgress(int handle)
{
    auto it = g_progress.find(handle);
    if (it == g_progress.end())
        return UIE_INVALID_PANEL;
    QPointer<QProgressDialog> dialog = it->second;
    g_progress.erase(it);
    if (dialog) {
        dialog->hide();
        dialog->deleteLater();
    }
    return UIE_NO_ERROR;
}

QWidget *ui_test_progress_widget(void)
{
    for (auto it = g_progress.rbegin(); it != g_progress.rend(); ++it)
        if (it->second)
            return it->second.data();
    return nullptr;
}
