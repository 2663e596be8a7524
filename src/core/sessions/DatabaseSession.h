#pragma once

#include "core/database/ConnectionParameters.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/DatabaseDriver.h"
#include "core/database/DatabaseTunnel.h"
#include "core/database/QueryResult.h"
#include "core/database/SQLDialect.h"
#include "core/database/SchemaProvider.h"
#include "core/database/StatementRunner.h"
#include "core/platform/CancellationToken.h"
#include "SessionTransaction.h"

#include <QFuture>

#include <QObject>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>

namespace vantorel {

// The handle on one saved connection while it is open: it owns the driver and the SSH
// tunnel, publishes the connection state, and runs SQL for every feature. Main thread only;
// shared by reference, so a task that still refers to a session keeps it alive.
class DatabaseSession : public QObject,
                        public StatementRunner,
                        public std::enable_shared_from_this<DatabaseSession>
{
    Q_OBJECT
public:
    struct State
    {
        enum class Kind { connected, failed, idle, connecting };
        Kind kind = Kind::idle;
        std::optional<QString> serverVersion; // connected
        QString message; // failed

        static State idle() { return {}; }
        static State connecting() { return {Kind::connecting, std::nullopt, {}}; }
        static State connected(std::optional<QString> version)
        {
            return {Kind::connected, version, {}};
        }
        static State failed(QString message) { return {Kind::failed, std::nullopt, message}; }
        bool operator==(const State &) const = default;
    };

    DatabaseSession(const QUuid &connectionID, DatabaseEngine engine);
    ~DatabaseSession() override;

    QUuid connectionID() const { return m_connectionID; }
    DatabaseEngine engine() const { return m_engine; }
    const State &state() const { return m_state; }
    DatabaseDriverPtr driver() const { return m_driver; }
    DatabaseTunnelPtr sshTunnel() const { return m_tunnel; }
    // The driver's dialect while there is a driver, else the engine's default dialect.
    SQLDialectPtr dialect() const;

    // Never fails: the outcome is the state. A cancelled token ends it idle, with no message.
    QCoro::Task<> connect(ConnectionParameters parameters, DatabaseTunnelPtr tunnel,
                          CancellationToken token = {});
    QCoro::Task<> disconnect();
    // Runs one statement on the current driver; "Not connected." without one.
    QCoro::Task<QueryResult> run(QString sql, BindValues binds = {},
                                 BackendIDCallback onBackendID = {}, CancellationToken token = {});
    // The same in the driver's read-only mode, for statements nobody reviewed.
    QCoro::Task<QueryResult> runReadOnly(QString sql, BackendIDCallback onBackendID = {},
                                         CancellationToken token = {});
    // Asks the server to stop what runs under backendID, the id a run reported; never fails.
    // Owners that go away send it and forget it: until it has ended it is among the cancels
    // the application waits for before it exits (finishCancels).
    QCoro::Task<> cancel(qint32 backendID);
    // Runs the event loop until every cancel sent has ended, at most for limit; called once
    // the application's event loop has returned, so a quit leaves no statement of it running.
    static void finishCancels(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // run, as a runner of statements.
    QCoro::Task<QueryResult> runStatement(QString sql, BindValues binds) override;
    // Begins a transaction on the current driver ("Not connected." without one). While it is
    // open on a driver with a single connection, the session's other statements (run,
    // runReadOnly, later transactions) wait until it ends, so none lands inside it.
    QCoro::Task<SessionTransactionPtr> beginTransaction();

    // The catalogue reader of the session's engine. It reaches the session's current driver
    // afresh for every load and never keeps the session alive; failed catalogue queries go
    // to console.
    SchemaProviderPtr makeSchemaProvider(ConsoleSink console);

Q_SIGNALS:
    void stateChanged();
    void driverChanged();
    void sshTunnelChanged();

private:
    void setState(State state);
    void setDriver(DatabaseDriverPtr driver);
    void setTunnel(DatabaseTunnelPtr tunnel);
    // Until the open transaction that holds the connection has ended.
    QCoro::Task<> waitForHeldTransaction();

    QUuid m_connectionID;
    DatabaseEngine m_engine;
    State m_state;
    DatabaseDriverPtr m_driver;
    DatabaseTunnelPtr m_tunnel;
    // Finished unless a transaction holds the driver's connection.
    QFuture<void> m_transactionEnd;
};

using DatabaseSessionPtr = std::shared_ptr<DatabaseSession>;

} // namespace vantorel
