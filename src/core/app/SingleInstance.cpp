#include "SingleInstance.h"

#include "core/platform/AppPaths.h"
#include "core/platform/Logging.h"
#include "core/platform/PrivateFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace vantorel {

namespace {

const QByteArray kOpenWindow = QByteArrayLiteral("open-window\n");

QString defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime.isEmpty() ? AppPaths::temporaryDirectory() : runtime)
        .filePath(QStringLiteral("Vantorel"));
}

} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent, int handOffTimeoutMs)
    : QObject(parent),
      m_folder(folder.isEmpty() ? defaultFolder() : folder),
      m_handOffTimeoutMs(handOffTimeoutMs)
{ }

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    if (m_primary)
        return true;
    if (!PrivateFiles::ensurePrivateDirectory(m_folder)) {
        qCWarning(lcApp) << "no private runtime folder; running without the one-instance lock";
        m_primary = true;
        return true;
    }
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(QStringLiteral("instance.lock")));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        handOff();
        return false;
    }
    m_primary = true;
    acceptRequests();
    return true;
}

void SingleInstance::acceptRequests()
{
    const QString name = QDir(m_folder).filePath(QStringLiteral("instance.socket"));
    // We hold the lock, so a socket left behind belongs to a process that is gone.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        qCWarning(lcApp) << "cannot listen for further launches:" << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine(64) == kOpenWindow)
                    Q_EMIT openWindowRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::handOff()
{
    const QString name = QDir(m_folder).filePath(QStringLiteral("instance.socket"));
    const QDeadlineTimer deadline(m_handOffTimeoutMs);
    // The running instance may still be starting: retry until it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(kOpenWindow);
            const bool sent
                = socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
            socket.waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())));
            return sent;
        }
        QThread::msleep(50);
    }
    qCWarning(lcApp) << "another Vantorel is running but did not answer";
    return false;
}

} // namespace vantorel
