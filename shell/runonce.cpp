#include "runonce.h"

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QWidget>

#include <pwd.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcRunOnce, "velmora.runonce")

const QByteArray kRaise = "raise\n";
const QByteArray kDone = "ok\n";

QString currentUser()
{
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(geteuid());
}

void restore(QWidget *window)
{
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

} // namespace

RunOnce::RunOnce(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{
}

RunOnce::~RunOnce()
{
    if (m_server)
        m_server->close();
}

QString RunOnce::defaultName()
{
    // In the user's own runtime folder (only its owner may enter it): in the shared temp folder another local user
    // could listen under the name first and make every start of this user end silently.
    const QString name = QStringLiteral("{C8631F8E-13C9-4FA0-BEFA-F08186BDB712}-") + currentUser();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(name);
}

bool RunOnce::checkPrevInstance(int waitMs)
{
    // Two starts at the same moment take turns, so exactly one of them becomes the first instance.
    QLockFile lock((QDir::isAbsolutePath(m_name) ? m_name : QDir::temp().filePath(m_name)) + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(waitMs * 2);
    if (!locked)
        qCWarning(lcRunOnce) << "instance lock not taken:" << lock.error();
    if (askRunningInstance(waitMs))
        return true;
    listen();
    return false;
}

bool RunOnce::askRunningInstance(int waitMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(waitMs))
        return false;
    socket.write(kRaise);
    socket.waitForBytesWritten(waitMs);
    // Waiting for the answer lets the first instance take the request before this one ends; a first instance that is
    // busy still counts as running.
    while (!socket.canReadLine() && socket.waitForReadyRead(waitMs)) {
    }
    socket.disconnectFromServer();
    return true;
}

void RunOnce::listen()
{
    // Nothing answered: a socket file still there belongs to an instance that died.
    QLocalServer::removeServer(m_name);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        qCWarning(lcRunOnce) << "running without the single-instance guard:" << server->errorString();
        delete server;
        return;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &RunOnce::acceptConnections);
}

void RunOnce::acceptConnections()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            while (client->canReadLine()) {
                if (client->readLine() == kRaise) {
                    emit raiseRequested();
                    client->write(kDone);
                    client->flush();
                }
            }
        });
    }
}

QWidget *raiseRunningInstance(QWidget *mainWindow)
{
    const bool mainShown = mainWindow && mainWindow->isVisible();
    if (mainShown)
        restore(mainWindow);
    QWidget *target = QApplication::activeModalWidget();
    if (!target && mainShown)
        target = mainWindow;
    if (!target)
        return nullptr;
    restore(target);
    target->raise();
    target->activateWindow();
    return target;
}
