#include "ui/startguard_p.h"

#include <QMessageLogContext>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zk40ui {

namespace {

struct Held {
    QtMsgType type;
    QString category;
    QString message;
};

QtMessageHandler g_previous = nullptr;
std::vector<Held> g_held;
QString g_program;
QString g_platform;

void onStartMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        g_held.push_back({type, QString::fromUtf8(context.category ? context.category : ""), message});
        return;
    }
    // The first thing Qt said is the cause (for example "could not connect to
    // display"); its closing report only says that no plugin could start.
    QString reason = g_held.empty() ? message.section('\n', 0, 0) : g_held.front().message;
    QByteArray line = startFailureLine(g_program, g_platform, reason).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    // Nothing of the half-built application may run on the way out.
    std::_Exit(-1);
}

} // namespace

QString startFailureLine(const QString &program, const QString &platform, const QString &reason)
{
    QString line = program + QStringLiteral(": cannot start the user interface");
    line += platform.isEmpty() ? QStringLiteral(" (no display or no platform plugin)")
                               : QStringLiteral(" on platform \"%1\" (no display or no such plugin)").arg(platform);
    QString why = reason.simplified();
    if (!why.isEmpty())
        line += QStringLiteral(": ") + why;
    return line;
}

StartGuard::StartGuard(int argc, char **argv)
{
    g_held.clear();
    g_program = argc > 0 && argv && argv[0] ? QString::fromLocal8Bit(argv[0]).section('/', -1) : QStringLiteral("zk40");
    g_platform = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
    for (int i = 1; i + 1 < argc && argv; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            g_platform = QString::fromLocal8Bit(argv[i + 1]);
    g_previous = qInstallMessageHandler(onStartMessage);
}

StartGuard::~StartGuard()
{
    qInstallMessageHandler(g_previous);
    // The start went well: what Qt said on the way is passed on as usual.
    std::vector<Held> held;
    held.swap(g_held);
    for (const Held &h : held) {
        QByteArray category = h.category.toUtf8();
        QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? nullptr : category.constData());
        qt_message_output(h.type, context, h.message);
    }
}

} // namespace zk40ui
