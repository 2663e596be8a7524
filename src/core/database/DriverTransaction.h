#pragma once

#include "StatementRunner.h"

#include <QCoroTask>

namespace vantorel {

// An open transaction of a driver: its statements run on the one connection that began it.
// The owner ends it with commit or rollback; a transaction dropped unended is abandoned, and
// the server rolls it back when its connection closes.
class DriverTransaction : public StatementRunner
{
public:
    // Throws what the COMMIT threw; the transaction is over either way.
    virtual QCoro::Task<> commit() = 0;
    // Never fails: a connection that cannot roll back is closed by its driver or the server.
    virtual QCoro::Task<> rollback() = 0;
};

using DriverTransactionPtr = std::shared_ptr<DriverTransaction>;

// The plain transaction of a driver with one connection: BEGIN, the statements and the end
// all go through driver.execute, in order. The driver must outlive it.
class ExecuteTransaction : public DriverTransaction
{
public:
    explicit ExecuteTransaction(DatabaseDriver &driver);

    // BEGIN in the engine's words; throws what the driver throws.
    QCoro::Task<> begin();
    QCoro::Task<QueryResult> runStatement(QString sql, BindValues binds) override;
    QCoro::Task<> commit() override;
    QCoro::Task<> rollback() override;

    // The statements that start and end a transaction on engine.
    static QString beginStatement(DatabaseEngine engine);

private:
    DatabaseDriver &m_driver;
};

} // namespace vantorel
