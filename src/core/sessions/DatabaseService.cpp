/*
 * Keeps one shared session per connection id and, separately, a count of the workspaces showing
 * each connection. Sessions are made on first request and leave the table before they are
 * disconnected, so a later request for the same id gets a fresh one. The counts don't drive
 * closing here: neither close method looks at them, so a caller has to check workspaceUsers
 * itself. testConnection uses neither table and works on a driver of its own.
 */
#include "DatabaseService.h"

#include "core/store/Connection.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vantorel {

namespace {

QString engineNameForTest(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::postgres:
        return QStringLiteral("PostgreSQL");
    case DatabaseEngine::mysql:
        return QStringLiteral("MySQL");
    case DatabaseEngine::sqlserver:
        return QStringLiteral("Microsoft SQL Server");
    case DatabaseEngine::sqlite:
        return QStringLiteral("SQLite");
    case DatabaseEngine::clickhouse:
        break;
    }
    // Reached by clickhouse, which has no test name of its own above.
    return displayName(engine);
}

} // namespace

DatabaseService &DatabaseService::shared()
{
    // Allocated once and not deleted, so no session is torn down during static destruction at
    // exit.
    static DatabaseService *service = new DatabaseService;
    return *service;
}

DatabaseSessionPtr DatabaseService::session(const Connection &connection)
{
    return session(connection.id(), connection.engine());
}

DatabaseSessionPtr DatabaseService::session(const QUuid &connectionID, DatabaseEngine engine)
{
    // A registered session wins whatever engine is passed; the engine counts only when a session
    // is made.
    if (const DatabaseSessionPtr existing = m_sessions.value(connectionID))
        return existing;
    auto created = std::make_shared<DatabaseSession>(connectionID, engine);
    m_sessions.insert(connectionID, created);
    return created;
}

DatabaseSessionPtr DatabaseService::existingSession(const QUuid &connectionID) const
{
    return m_sessions.value(connectionID);
}

// The id is taken by value because the coroutine can outlive the caller's variable.
QCoro::Task<> DatabaseService::closeSession(QUuid connectionID)
{
    const DatabaseSessionPtr session = m_sessions.take(connectionID);
    if (!session)
        co_return;
    // Forgotten before it disconnects, so a session being closed is never handed out again.
    co_await session->disconnect();
}

void DatabaseService::closeSessionLater(const QUuid &connectionID)
{
    const DatabaseSessionPtr session = m_sessions.take(connectionID);
    if (!session)
        return;
    // The session keeps itself alive until its disconnect has ended.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [session] { session->disconnect(); }, Qt::QueuedConnection);
}

void DatabaseService::addWorkspaceUser(const QUuid &connectionID)
{
    // A missing entry starts at 0, so the first user makes it 1.
    ++m_workspaceUsers[connectionID];
}

void DatabaseService::removeWorkspaceUser(const QUuid &connectionID)
{
    const auto found = m_workspaceUsers.find(connectionID);
    if (found == m_workspaceUsers.end())
        return;
    // With two users the count goes 2 to 1 and stays; the next removal reaches 0 and drops the
    // entry. Unknown ids returned above, so no count goes negative.
    if (--*found <= 0)
        m_workspaceUsers.erase(found);
}

int DatabaseService::workspaceUsers(const QUuid &connectionID) const
{
    return m_workspaceUsers.value(connectionID);
}

QCoro::Task<QString> DatabaseService::testConnection(ConnectionParameters parameters,
                                                     DatabaseTunnelPtr tunnel,
                                                     CancellationToken token)
{
    const DatabaseDriverPtr driver = parameters.makeDriver();
    std::optional<QString> version;
    std::optional<QString> failure;
    std::exception_ptr cancelled;
    try {
        version = co_await driver->connect(token);
    } catch (const CancelledError &) {
        // Kept as an exception, not as text, so the caller gets CancelledError back and not a
        // DatabaseTestError.
        cancelled = std::current_exception();
    } catch (const UserFacingError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Clean-up runs before any outcome is reported, and the driver closes first because its
    // connection may run through the tunnel.
    co_await driver->close();
    if (tunnel)
        co_await tunnel->stop();
    if (cancelled)
        std::rethrow_exception(cancelled);
    if (failure)
        throw DatabaseTestError(failure);
    co_return version.value_or(engineNameForTest(parameters.engine())
                               + QStringLiteral(" (version unknown)"));
}

} // namespace vantorel
