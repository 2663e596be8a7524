/*
 * Runs a transaction as plain SQL text: the opening statement, the work and the closing COMMIT or
 * ROLLBACK are each awaited on the same driver, so begin has to finish before the first statement
 * is run. Errors reach the caller from each step but rollback, which swallows them.
 */
#include "DriverTransaction.h"

#include "QueryRunError.h"

namespace vantorel {

StatementRunner::~StatementRunner() = default;

ExecuteTransaction::ExecuteTransaction(DatabaseDriver &driver) : m_driver(driver) { }

QString ExecuteTransaction::beginStatement(DatabaseEngine engine)
{
    // In SQL Server a bare BEGIN opens a statement block, not a transaction, so it needs the
    // longer wording.
    switch (engine) {
    case DatabaseEngine::mysql:
        return QStringLiteral("START TRANSACTION");
    case DatabaseEngine::sqlserver:
        return QStringLiteral("BEGIN TRANSACTION");
    default:
        return QStringLiteral("BEGIN");
    }
}

QCoro::Task<> ExecuteTransaction::begin()
{
    co_await m_driver.execute(beginStatement(m_driver.engine()));
}

QCoro::Task<QueryResult> ExecuteTransaction::runStatement(QString sql, BindValues binds)
{
    co_return co_await m_driver.execute(std::move(sql), std::move(binds));
}

QCoro::Task<> ExecuteTransaction::commit()
{
    co_await m_driver.execute(QStringLiteral("COMMIT"));
}

QCoro::Task<> ExecuteTransaction::rollback()
{
    try {
        co_await m_driver.execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
        // A connection that lost its transaction has nothing to roll back.
    }
}

} // namespace vantorel
