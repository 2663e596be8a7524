#pragma once

#include "core/database/DatabaseDriver.h"
#include "core/database/DriverTransaction.h"
#include "core/database/StatementRunner.h"

#include <QPromise>
#include <memory>

namespace vantorel {

// A transaction of a session: its statements run on the connection that began it, and the
// session's other statements wait for its end where the driver has only that connection.
// Main thread only. The owner ends it with commit or rollback; a transaction dropped
// unended lets the waiting statements go on and is abandoned to its driver.
class SessionTransaction : public StatementRunner
{
public:
    SessionTransaction(DatabaseDriverPtr driver, DriverTransactionPtr transaction,
                       std::shared_ptr<QPromise<void>> hold);
    ~SessionTransaction() override;
    SessionTransaction(const SessionTransaction &) = delete;
    SessionTransaction &operator=(const SessionTransaction &) = delete;

    QCoro::Task<QueryResult> runStatement(QString sql, BindValues binds) override;
    // Throws what the COMMIT threw; ended either way.
    QCoro::Task<> commit();
    // Never fails.
    QCoro::Task<> rollback();
    bool isEnded() const { return m_ended; }

private:
    void release();

    DatabaseDriverPtr m_driver;
    DriverTransactionPtr m_transaction;
    std::shared_ptr<QPromise<void>> m_hold;
    bool m_ended = false;
};

using SessionTransactionPtr = std::shared_ptr<SessionTransaction>;

} // namespace vantorel
