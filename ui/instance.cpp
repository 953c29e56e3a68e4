// Single instance: the first start listens on a per-user local socket; a later
// start asks it to bring its main window to the front and then gives way.
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include "ui/ui_p.h"

static QString instanceName()
{
    // ZK40_INSTANCE_NAME lets tests run side by side without meeting each other.
    const QByteArray env = qgetenv("ZK40_INSTANCE_NAME");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    QByteArray user = qgetenv("USER");
    if (user.isEmpty())
        user = qgetenv("USERNAME");
    return "zk40-service-" + QString::fromLocal8Bit(user.toHex());
}

static void raiseMainWindow()
{
    if (QWidget *w = zk40ui::mainWindow()) {
        w->showNormal();
        zk40ui::raiseWindow(w);
        w->activateWindow();
    }
}

int CheckForDuplicateAppInstance(void)
{
    if (!qApp)
        return UIE_NOT_INITIALISED;
    static QLocalServer *server = nullptr;
    if (server)
        return 0; // this process is the first instance already
    const QString name = instanceName();
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500)) {
            probe.write("raise\n");
            probe.waitForBytesWritten(500);
            probe.disconnectFromServer();
            return 1;
        }
    }
    server = new QLocalServer(qApp);
    // Only this user may reach the socket.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        QLocalServer::removeServer(name); // left over from a crashed run
        server->listen(name);
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [] {
        while (QLocalSocket *peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] {
                if (peer->readAll().startsWith("raise"))
                    raiseMainWindow();
            });
        }
    });
    return 0;
}
