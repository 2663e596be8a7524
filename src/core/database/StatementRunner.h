#pragma once

#include "DatabaseDriver.h"
#include "QueryResult.h"

#include <QCoroTask>
#include <QString>
#include <memory>

namespace vantorel {

// Something that runs one statement with its bind values: a session, or a transaction that
// keeps its statements on one connection. Main thread only.
class StatementRunner
{
public:
    virtual ~StatementRunner();
    virtual QCoro::Task<QueryResult> runStatement(QString sql, BindValues binds) = 0;
};

using StatementRunnerPtr = std::shared_ptr<StatementRunner>;

} // namespace vantorel
