#include "DatabaseDriver.h"

#include "QueryRunError.h"

namespace vantorel {

DatabaseDriver::~DatabaseDriver() = default;

QCoro::Task<QueryResult> DatabaseDriver::executeReadOnly(QString, BackendIDCallback,
                                                         CancellationToken)
{
    throw QueryRunError::withMessage(
        QStringLiteral("This database can't run statements in read-only mode."));
    co_return QueryResult {};
}

} // namespace vantorel
