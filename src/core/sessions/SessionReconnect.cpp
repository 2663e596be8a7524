/*
 * Holds a statement back until its session's reconnect has ended, turning a returned failure text
 * into an exception.
 */
#include "SessionReconnect.h"

#include "core/database/QueryRunError.h"

namespace vantorel {

QCoro::Task<> connectBeforeRun(SessionReconnect reconnect)
{
    // An empty function means there is nothing to reconnect.
    if (!reconnect)
        co_return;
    auto reconnecting = reconnect();
    const std::optional<QString> failure = co_await std::move(reconnecting);
    if (failure)
        throw QueryRunError::withMessage(*failure);
}

} // namespace vantorel
