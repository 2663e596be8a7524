#pragma once

#include "core/sessions/DatabaseSession.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace vantorel {

// Connects a workspace's session again: the failure's text, or nothing once connected.
using WorkspaceReconnect = std::function<QCoro::Task<std::optional<QString>>(
    QUuid connectionID, DatabaseSessionPtr session)>;

} // namespace vantorel
