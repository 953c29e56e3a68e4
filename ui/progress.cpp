// The progress window: a QProgressDialog, application-modal, shown at once.
#include <QApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include "ui/progress.h"
#include "ui/testing.h"
#include "ui/ui_p.h"

namespace {

QPointer<QProgressDialog> g_progress;
int g_cancelAt = -1;   // test facility: step at which Cancel is clicked
int g_shown = 0;
int g_lastTotal = 0;

} // namespace

int ProgressBegin(const char *title, const char *text, int total)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    ProgressEnd();
    auto *dialog = new QProgressDialog(zk40ui::mainWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString::fromUtf8(title ? title : ""));
    dialog->setLabelText(QString::fromUtf8(text ? text : ""));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setRange(0, total > 0 ? total : 0);
    dialog->setValue(0);
    dialog->show();
    g_progress = dialog;
    g_shown++;
    g_lastTotal = total;
    ProcessDrawEvents();
    return 0;
}

int ProgressStep(int done)
{
    if (!g_progress)
        return 0;
    // Callbacks of other controls wait until the operation is over; the modal
    // window keeps the user's clicks to itself.
    zk40ui::CallbackHold hold;
    if (done <= g_progress->maximum())
        g_progress->setValue(done);
    if (g_cancelAt >= 0 && done >= g_cancelAt) {
        g_cancelAt = -1;
        if (QPushButton *cancel = g_progress->findChild<QPushButton *>())
            cancel->click();
    }
    QApplication::processEvents();
    return g_progress && g_progress->wasCanceled() ? 1 : 0;
}

void ProgressEnd(void)
{
    if (g_progress)
        g_progress->close();
    g_progress = nullptr;
}

void ui_test_cancel_progress_at(int step) { g_cancelAt = step; }
int ui_test_progress_count(void) { return g_shown; }
int ui_test_progress_total(void) { return g_lastTotal; }
int ui_test_progress_open(void) { return g_progress ? 1 : 0; }
