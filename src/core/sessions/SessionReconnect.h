#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace vantorel {

// Connects one session again unless it is connected, for a statement about to run on it: the
// failure's text, or nothing once the session is connected.
using SessionReconnect = std::function<QCoro::Task<std::optional<QString>>()>;

// Awaits reconnect, when there is one, before a statement runs; its failure is thrown as a
// QueryRunError, so the statement runs on a connected session or not at all.
QCoro::Task<> connectBeforeRun(SessionReconnect reconnect);

} // namespace vantorel
