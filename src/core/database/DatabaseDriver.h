#pragma once

#include "DatabaseEngine.h"
#include "QueryResult.h"
#include "SQLDialect.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

// Bind values, one per placeholder of the dialect in order; an absent element is SQL NULL.
using BindValues = QList<std::optional<QString>>;
// Receives the number that the driver's cancel expects; called on the driver's own thread.
using BackendIDCallback = std::function<void(qint32)>;

class DriverTransaction;

// One connection to one database server or file, able to run SQL. Shared by reference
// (std::shared_ptr), started from the main thread; the blocking work runs on the driver's own
// worker. A token tripped by the task's owner lets an operation stop waiting early.
class DatabaseDriver
{
public:
    virtual ~DatabaseDriver();

    virtual DatabaseEngine engine() const = 0;
    // Held from construction on, connected or not.
    virtual SQLDialectPtr dialect() const = 0;

    // Called once on a new driver. Answers the server's version text, when it gives one.
    // Throws an error whose message reads on its own.
    virtual QCoro::Task<std::optional<QString>> connect(CancellationToken token) = 0;
    // Releases everything the driver started; also after a failed or unfinished connect.
    // Never fails; the driver is not used afterwards.
    virtual QCoro::Task<> close() = 0;
    // Runs one statement and answers its whole result. When onBackendID is given it is called
    // once, after the connection check and before the statement runs. Not connected:
    // QueryRunError::notConnected(), without calling onBackendID.
    virtual QCoro::Task<QueryResult> execute(QString sql, BindValues binds,
                                             BackendIDCallback onBackendID, CancellationToken token)
        = 0;
    // Runs one statement that the database itself keeps from changing anything, for SQL that
    // nobody reviewed: a second statement, a write or a commit inside the text fails, and
    // whatever the statement did is rolled back. Otherwise as execute, without binds. Engines
    // without such a mode refuse every statement.
    virtual QCoro::Task<QueryResult> executeReadOnly(QString sql, BackendIDCallback onBackendID,
                                                     CancellationToken token);
    // Asks the server to stop what runs under backendID; runs while an execute is suspended.
    // Never fails.
    virtual QCoro::Task<> cancel(qint32 backendID) = 0;
    // Begins a transaction whose statements all run on one connection until it ends. By
    // default that is the driver's only connection, so everything else the driver is asked
    // meanwhile would land inside it. The caller keeps the driver alive while the transaction
    // lives: such drivers answer true to transactionHoldsConnection,
    // and their callers hold other statements back until the transaction ends.
    virtual QCoro::Task<std::shared_ptr<DriverTransaction>> beginTransaction();
    virtual bool transactionHoldsConnection() const { return true; }

    QCoro::Task<std::optional<QString>> connect() { return connect(CancellationToken()); }
    QCoro::Task<QueryResult> execute(QString sql, BindValues binds = {},
                                     BackendIDCallback onBackendID = {})
    {
        return execute(std::move(sql), std::move(binds), std::move(onBackendID),
                       CancellationToken());
    }
};

using DatabaseDriverPtr = std::shared_ptr<DatabaseDriver>;

} // namespace vantorel
