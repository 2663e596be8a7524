/*
 * Runs connection attempts as coroutines on shared database sessions. A launch on a session that
 * is not yet connected claims the attempt fields, waits for earlier disconnects, reads the
 * secrets, prepares the parameters and connects. The outcome is taken from the session's state as
 * well as from exceptions, and ends as an opened workspace or a recorded failure. Reconnecting
 * shares those steps but returns its outcome as text. A token stops a cancelled attempt, and a
 * generation number keeps its late end from clearing the fields of a newer one.
 */
#include "ConnectionLauncher.h"

#include "WorkspaceHub.h"
#include "core/database/QueryRunError.h"
#include "core/platform/Background.h"
#include "core/platform/Logging.h"
#include "core/platform/UserFacingError.h"
#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContext.h"
#include "core/store/KeychainServices.h"
#include "core/store/StoreError.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDateTime>
#include <QPromise>

namespace vantorel {

namespace {

const QString kCouldNotConnect = QStringLiteral("Couldn't connect to the database.");
const QString kConnectionGone = QStringLiteral("The connection no longer exists.");

// Rethrowing is the only way to learn the type behind an exception_ptr. The pointer must not be
// null, as rethrowing a null one is undefined.
bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Matches the signature of Prepare so that it can serve as the default. It is not a coroutine
// itself and hands on the opener's task unchanged.
QCoro::Task<ConnectionOpener::Prepared> prepareWithOpener(const Connection &connection,
                                                          std::optional<QString> password,
                                                          std::optional<QString> sshSecret,
                                                          CancellationToken token)
{
    return ConnectionOpener::prepare(connection, std::move(password), std::move(sshSecret),
                                     std::move(token));
}

// The failure screen's text: a keychain status reads "Keychain error (status N)", without the
// closing period the error's own description has; anything else as it describes itself.
QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KeychainStore::KeychainError &keychain) {
        if (keychain.kind() == KeychainStore::KeychainError::Kind::unexpectedStatus)
            return QStringLiteral("Keychain error (status %1)").arg(keychain.status());
        return keychain.message();
    } catch (...) {
        return userFacingMessage(error, kCouldNotConnect);
    }
}

// Turns a store error, a destroyed context and a deleted connection into text for the caller. The
// launcher and the session are taken by value, so the coroutine's own frame keeps them alive while
// it is suspended.
QCoro::Task<std::optional<QString>> reconnectSaved(std::shared_ptr<ConnectionLauncher> launcher,
                                                   QPointer<ModelContext> context,
                                                   QUuid connectionID, DatabaseSessionPtr session)
{
    Connection *connection = nullptr;
    if (context) {
        try {
            const QList<Connection *> found = context->fetch<Connection>(
                FetchDescriptor::of<Connection>().where(Connection::Field::id, connectionID));
            connection = found.isEmpty() ? nullptr : found.first();
        } catch (const StoreError &error) {
            co_return error.message();
        }
    }
    if (!connection)
        co_return QueryRunError::notConnected().message();
    co_return co_await launcher->reconnect(QPointer<Connection>(connection), std::move(session));
}

// Refers to the session and the promise but not to the launcher, so a disconnect goes on even when
// the launcher is destroyed. Finishing the promise resumes the attempts suspended in
// waitForDisconnect.
QCoro::Task<> disconnectThenFinish(DatabaseSessionPtr session, std::shared_ptr<QPromise<void>> done)
{
    co_await session->disconnect();
    done->finish();
}

} // namespace

std::shared_ptr<ConnectionLauncher> ConnectionLauncher::create(DatabaseService &service,
                                                               Prepare prepare)
{
    // Plain new, because make_shared cannot reach the private constructor. An empty Prepare is
    // replaced here, so m_prepare can be called without a check.
    return std::shared_ptr<ConnectionLauncher>(
        new ConnectionLauncher(service, prepare ? std::move(prepare) : Prepare(prepareWithOpener)));
}

ConnectionLauncher::ConnectionLauncher(DatabaseService &service, Prepare prepare)
    : m_service(service), m_prepare(std::move(prepare))
{
    m_secretReads.setObjectName(QStringLiteral("vantorel.launcher.keychain"));
    // A single thread makes the reads handed to this pool run one after another.
    m_secretReads.setMaxThreadCount(1);
}

ConnectionLauncher::~ConnectionLauncher() = default;

void ConnectionLauncher::setConnectingID(const std::optional<QUuid> &connectionID)
{
    // After a cancel, finishAttempt may clear a field that is already empty; this check keeps that
    // from notifying twice.
    if (m_connectingID == connectionID)
        return;
    m_connectingID = connectionID;
    Q_EMIT connectingIDChanged();
}

void ConnectionLauncher::setFailure(std::optional<Failure> failure)
{
    m_failure = std::move(failure);
    Q_EMIT failureChanged();
}

void ConnectionLauncher::setConnectTask(const std::optional<CancellationToken> &task)
{
    if (m_connectTask == task)
        return;
    m_connectTask = task;
    Q_EMIT connectTaskChanged();
}

void ConnectionLauncher::launch(Connection &connection, WorkspaceHub &hub, ModelContext &context)
{
    const DatabaseSessionPtr session = m_service.session(connection);
    // A connected session opens whatever else is going on; nothing is read or stamped.
    if (session->state().kind == DatabaseSession::State::Kind::connected) {
        hub.open(connection);
        return;
    }
    // A second launch is dropped, not queued, even when it is for the connection already being
    // attempted.
    if (m_connectingID)
        return;
    // Claimed before anything else, so a launch made from a handler of this signal is turned away
    // by the check above.
    setConnectingID(connection.id());
    // If attempt 1 is cancelled and another launch follows, the counter stands at 2, and the late
    // end of attempt 1 no longer matches it in finishAttempt.
    const quint64 generation = ++m_generation;
    const CancellationToken token;
    // Kept before the attempt starts: its first steps may finish before it first suspends.
    setConnectTask(token);
    // This is the member coroutine, which hides QObject::connect. A QCoro task starts at once and
    // runs on after its returned object is dropped, so nothing needs to hold it. The QPointers
    // turn null if the connection, context or window hub is destroyed meanwhile.
    connect(QPointer<Connection>(&connection), session, QPointer<ModelContext>(&context),
            QPointer<WorkspaceHub>(&hub), token, generation);
}

void ConnectionLauncher::cancel(const Connection &connection)
{
    // An empty optional differs from any id, so this also returns when no attempt is running.
    if (m_connectingID != connection.id())
        return;
    if (m_connectTask)
        m_connectTask->cancel();
    // The generation is not raised by a cancel. If no launch follows, the cancelled attempt still
    // matches in finishAttempt and clears fields that are already empty.
    setConnectTask(std::nullopt);
    setConnectingID(std::nullopt);
    // The disconnect is registered before this returns, so a launch made right after the cancel
    // waits for it before reading any secret.
    startDisconnect(m_service.session(connection));
}

void ConnectionLauncher::disconnectSession(const Connection &connection)
{
    startDisconnect(m_service.session(connection));
}

WorkspaceReconnect ConnectionLauncher::savedConnectionReconnect(ModelContext &context)
{
    // The lambda is not a coroutine: it passes its captures on as arguments, so a suspended call
    // does not depend on the lambda object still existing. The launcher is owned by the capture,
    // the context only watched.
    return [self = shared_from_this(), context = QPointer<ModelContext>(&context)](
               QUuid connectionID, DatabaseSessionPtr session) {
        return reconnectSaved(self, context, connectionID, std::move(session));
    };
}

void ConnectionLauncher::startDisconnect(const DatabaseSessionPtr &session)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Stored before the disconnect starts, since that may complete without suspending. An earlier
    // entry for the same connection is replaced; whoever awaits the old future finds this one on
    // the next pass of the loop in waitForDisconnect.
    m_disconnects.insert(session->connectionID(), done->future());
    disconnectThenFinish(session, done);
}

QCoro::Task<> ConnectionLauncher::waitForDisconnect(QUuid connectionID)
{
    // Another disconnect may start while this one is awaited: the session is free once none runs.
    while (m_disconnects.contains(connectionID)) {
        // A copy, because the entry may be replaced or removed while this coroutine is suspended.
        QFuture<void> pending = m_disconnects.value(connectionID);
        if (pending.isFinished()) {
            m_disconnects.remove(connectionID);
            break;
        }
        // After resuming, the entry is looked up again. If disconnect A was replaced by B during
        // the wait, B is awaited next; if another waiter has already removed the finished entry,
        // the loop simply ends.
        co_await pending;
    }
}

QCoro::Task<std::optional<QString>> ConnectionLauncher::readSecret(QString service,
                                                                   QString account)
{
    return KeychainStore::readSecretInBackground(m_secretReads, std::move(service),
                                                 std::move(account));
}

QCoro::Task<> ConnectionLauncher::connectSession(QPointer<Connection> connection,
                                                 DatabaseSessionPtr session,
                                                 CancellationToken token)
{
    // Keeps the members used below, among them the thread pool and m_prepare, alive across every
    // suspension.
    const std::shared_ptr<ConnectionLauncher> self = shared_from_this();
    if (!connection)
        throw CancelledError();
    // Copied out before the first wait, because the connection may be deleted during it. The SSH
    // setting is likewise the one from the start of the attempt.
    const QString account = uuidText(connection->id());
    const bool sshEnabled = connection->sshEnabled();
    co_await waitForDisconnect(connection->id());
    // A cancel that came during the wait ends the attempt before the keychain is read.
    token.throwIfCancelled();
    // Unlike the SSH secret below, a password read that throws ends the attempt, and its error
    // reaches the caller.
    const std::optional<QString> password
        = co_await readSecret(KeychainServices::connection, account);
    std::optional<QString> sshSecret;
    if (sshEnabled) {
        try {
            sshSecret = co_await readSecret(KeychainServices::ssh, account);
        } catch (const std::exception &) {
            // An unreadable SSH item is as good as none: the login may not need it.
            sshSecret.reset();
        }
    }
    // The check at the top does not outlast the waits since then, and the connection is
    // dereferenced next.
    if (!connection)
        throw CancelledError();
    ConnectionOpener::Prepared prepared = co_await m_prepare(*connection, password, sshSecret, token);
    if (token.isCancelled()) {
        // Abandoned while preparing: the session is left alone and the tunnel goes.
        if (prepared.tunnel)
            co_await prepared.tunnel->stop();
        // Leaves without an exception; connect looks at the token itself, so this is not taken for
        // success.
        co_return;
    }
    // A normal return does not prove that the session connected: the callers read its state
    // afterwards to find out.
    co_await session->connect(std::move(prepared.parameters), std::move(prepared.tunnel), token);
}

QCoro::Task<> ConnectionLauncher::connect(QPointer<Connection> connection,
                                          DatabaseSessionPtr session,
                                          QPointer<ModelContext> context,
                                          QPointer<WorkspaceHub> hub, CancellationToken token,
                                          quint64 generation)
{
    const std::shared_ptr<ConnectionLauncher> self = shared_from_this();
    std::exception_ptr error;
    // Nobody awaits this task, so the error is kept for the branches below, and finishAttempt is
    // still reached to free the launcher for the next launch.
    try {
        co_await connectSession(connection, session, token);
    } catch (...) {
        error = std::current_exception();
    }

    // The order decides what is reported: a cancel silences every error, and a deleted connection
    // is reported as gone whatever the connect itself failed with.
    if (token.isCancelled() || !connection) {
        // Nothing is opened and nothing recorded: whoever cancelled has moved on.
    } else if (isGone(connection)) {
        // Deleted while it connected (another window, an agent): no workspace opens for it,
        // and the session it left goes.
        startDisconnect(session);
        fail(connection, kConnectionGone);
    } else if (error) {
        // The token is known not to be cancelled here, but a CancelledError may still have been
        // thrown; it is not shown as a failure.
        if (!isCancellation(error))
            fail(connection, failureText(error));
    } else {
        recordSession(*connection, *session, context, hub);
    }
    finishAttempt(generation);
}

QCoro::Task<std::optional<QString>> ConnectionLauncher::reconnect(QPointer<Connection> connection,
                                                                  DatabaseSessionPtr session)
{
    const std::shared_ptr<ConnectionLauncher> self = shared_from_this();
    using Kind = DatabaseSession::State::Kind;
    std::exception_ptr error;
    // A session that is already connecting is not connected a second time but waited out below,
    // and a connected one falls through to the success answer.
    if (session->state().kind == Kind::idle || session->state().kind == Kind::failed) {
        try {
            // This token is not kept in m_connectTask, so cancel does not reach a reconnect. Nor
            // is m_connectingID set, so a reconnect does not block a launch.
            co_await connectSession(connection, session, CancellationToken());
        } catch (...) {
            error = std::current_exception();
        }
    }
    // Someone else's connect (a launch, another workspace's Retry) decides for this one too.
    while (session->state().kind == Kind::connecting)
        co_await qCoro(session.get(), &DatabaseSession::stateChanged);
    if (error)
        co_return failureText(error);
    switch (session->state().kind) {
    case Kind::connected:
        co_return std::nullopt;
    case Kind::failed:
        co_return session->state().message;
    // The loop above has ruled out connecting. An idle session offers no failure text, so the
    // general one is returned.
    case Kind::idle:
    case Kind::connecting:
        break;
    }
    co_return kCouldNotConnect;
}

void ConnectionLauncher::recordSession(Connection &connection, const DatabaseSession &session,
                                       ModelContext *context, WorkspaceHub *hub)
{
    const DatabaseSession::State &state = session.state();
    switch (state.kind) {
    case DatabaseSession::State::Kind::connected:
        connection.setLastUsedAt(QDateTime::currentDateTimeUtc());
        if (context) {
            try {
                context->save();
            } catch (const std::exception &e) {
                // Only the last-used time is lost; the connection opens all the same.
                qCWarning(lcStore) << "couldn't save the connection's last use:" << e.what();
            }
        }
        // The window went away meanwhile: there is nowhere to open the workspace.
        if (hub)
            hub->open(connection);
        return;
    case DatabaseSession::State::Kind::failed:
        fail(&connection, state.message);
        return;
    case DatabaseSession::State::Kind::idle:
    case DatabaseSession::State::Kind::connecting:
        fail(&connection, kCouldNotConnect);
        return;
    }
}

void ConnectionLauncher::fail(Connection *connection, const QString &message)
{
    setFailure(Failure {QUuid::createUuid(), QPointer<Connection>(connection), message});
}

void ConnectionLauncher::finishAttempt(quint64 generation)
{
    // A cancelled attempt that ends late leaves the fields of the attempt after it alone.
    if (generation != m_generation)
        return;
    setConnectingID(std::nullopt);
    setConnectTask(std::nullopt);
}

} // namespace vantorel
