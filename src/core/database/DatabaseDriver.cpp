/*
 * Holds the base behaviour for engines that don't override it: read-only statements are refused,
 * and a transaction runs over the driver itself.
 */
#include "DatabaseDriver.h"

#include "DriverTransaction.h"
#include "QueryRunError.h"

namespace vantorel {

DatabaseDriver::~DatabaseDriver() = default;

QCoro::Task<QueryResult> DatabaseDriver::executeReadOnly(QString, BackendIDCallback,
                                                         CancellationToken)
{
    throw QueryRunError::withMessage(
        QStringLiteral("This database can't run statements in read-only mode."));
    // Never reached, but it makes this function a coroutine, so the error arrives when the task is
    // awaited.
    co_return QueryResult {};
}

QCoro::Task<std::shared_ptr<DriverTransaction>> DatabaseDriver::beginTransaction()
{
    auto transaction = std::make_shared<ExecuteTransaction>(*this);
    // If this throws, the caller gets no transaction object.
    co_await transaction->begin();
    co_return transaction;
}

} // namespace vantorel
