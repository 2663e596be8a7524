/*
 * Wraps a driver's transaction and holds back the session's other statements until it ends.
 * m_ended closes it to further use, while m_hold is the promise those statements wait on; it may
 * be null.
 */
#include "SessionTransaction.h"

#include "core/database/QueryRunError.h"

namespace vantorel {

SessionTransaction::SessionTransaction(DatabaseDriverPtr driver, DriverTransactionPtr transaction,
                                       std::shared_ptr<QPromise<void>> hold)
    : m_driver(std::move(driver)), m_transaction(std::move(transaction)), m_hold(std::move(hold))
{ }

SessionTransaction::~SessionTransaction()
{
    release();
}

void SessionTransaction::release()
{
    // Emptied before finishing, so the destructor's call after a commit or rollback does nothing.
    if (const auto hold = std::exchange(m_hold, nullptr))
        hold->finish();
}

QCoro::Task<QueryResult> SessionTransaction::runStatement(QString sql, BindValues binds)
{
    if (m_ended)
        throw QueryRunError::withMessage(QStringLiteral("The transaction has ended."));
    // A local copy keeps the driver's transaction alive while the statement runs.
    const DriverTransactionPtr transaction = m_transaction;
    co_return co_await transaction->runStatement(std::move(sql), std::move(binds));
}

QCoro::Task<> SessionTransaction::commit()
{
    if (m_ended)
        throw QueryRunError::withMessage(QStringLiteral("The transaction has ended."));
    // Set before the await, so a statement or second commit arriving during the COMMIT is refused.
    m_ended = true;
    const DriverTransactionPtr transaction = m_transaction;
    std::exception_ptr failure;
    try {
        co_await transaction->commit();
    } catch (...) {
        failure = std::current_exception();
    }
    // A COMMIT that failed ended the transaction too; make sure, where the engine leaves it
    // open.
    if (failure)
        co_await transaction->rollback();
    // Comes after the rollback, so waiting statements don't land in a transaction that is still
    // open.
    release();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SessionTransaction::rollback()
{
    // A repeated rollback, or one after commit, is a quiet no-op, whereas commit throws.
    if (m_ended)
        co_return;
    m_ended = true;
    const DriverTransactionPtr transaction = m_transaction;
    co_await transaction->rollback();
    release();
}

} // namespace vantorel
