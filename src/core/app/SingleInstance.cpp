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
#include <QTimer>

namespace vantorel {

namespace {

const QByteArray kOpenWindow = QByteArrayLiteral("open-window\n");
constexpr qint64 kMaxRequestLine = 1024;

// The lock only works in a folder that every launch of this user finds and nobody else can
// make first: the runtime folder, else our own data folder (never a shared temporary one).
QStringList defaultFolders()
{
    QStringList folders;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        folders.append(QDir(runtime).filePath(QStringLiteral("Vantorel")));
    folders.append(
        QDir(AppPaths::applicationSupportDirectory()).filePath(QStringLiteral("instance")));
    return folders;
}

} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent, int handOffTimeoutMs,
                               int requestTimeoutMs, int windowGapMs)
    : QObject(parent),
      m_candidates(folder.isEmpty() ? defaultFolders() : QStringList {folder}),
      m_handOffTimeoutMs(handOffTimeoutMs),
      m_requestTimeoutMs(requestTimeoutMs),
      m_windowGapMs(windowGapMs),
      m_windowTimer(new QTimer(this))
{
    m_windowTimer->setSingleShot(true);
    connect(m_windowTimer, &QTimer::timeout, this, &SingleInstance::openRequestedWindow);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    if (m_primary)
        return true;
    for (const QString &candidate : std::as_const(m_candidates)) {
        if (PrivateFiles::ensurePrivateDirectory(candidate)) {
            m_folder = candidate;
            break;
        }
        qCWarning(lcApp) << "not using a folder for the one-instance lock that is not ours";
    }
    if (m_folder.isEmpty()) {
        qCWarning(lcApp) << "no private folder; running without the one-instance lock";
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
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

void SingleInstance::serve(QLocalSocket *socket)
{
    // One short line, soon: a peer that sends more, or nothing, is dropped.
    socket->setReadBufferSize(kMaxRequestLine);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(m_requestTimeoutMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->canReadLine()) {
            if (socket->readLine(kMaxRequestLine + 1) == kOpenWindow)
                requestWindow();
            socket->disconnectFromServer();
        } else if (socket->bytesAvailable() >= kMaxRequestLine) {
            socket->abort();
        }
    });
}

void SingleInstance::requestWindow()
{
    // A flood of launches must not open a window each: every request waiting when the timer
    // fires is answered by the same window.
    if (m_windowTimer->isActive())
        return;
    const qint64 sinceLast
        = m_sinceLastWindow.isValid() ? m_sinceLastWindow.elapsed() : qint64(m_windowGapMs);
    m_windowTimer->start(int(qMax<qint64>(0, m_windowGapMs - sinceLast)));
}

void SingleInstance::openRequestedWindow()
{
    m_sinceLastWindow.start();
    Q_EMIT openWindowRequested();
    // Opening a window takes a while; requests that came in meanwhile wait the gap from here.
    m_sinceLastWindow.start();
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
