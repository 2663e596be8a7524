#pragma once

#include "core/connections/ConnectionsViewMode.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <functional>

namespace vantorel {

class Connection;
class ConnectionGroup;

// What the home hands the card or row of one connection on every redraw: its values and the
// callbacks its clicks, drags and menu entries call. The item decides nothing itself.
struct ConnectionCardItem
{
    QPointer<Connection> connection;
    QList<ConnectionGroup *> groups;
    ConnectionsViewMode layout = ConnectionsViewMode::cards;
    bool isFirst = false;
    bool isLast = false;
    bool isConnecting = false;
    bool isSelected = false;
    bool selectionActive = false;
    std::function<void()> onOpen;
    std::function<void()> onShiftSelect;
    std::function<void()> onCmdSelect;
    std::function<void()> onToggleSelect;
    std::function<void()> onDisconnect;
    std::function<void()> onEdit;
    std::function<void()> onDuplicate;
    std::function<void()> onCopyURL;
    std::function<void()> onDelete;
    std::function<void(ConnectionGroup *)> onMove;
    std::function<void()> onNewGroup;
    bool isConnectionDrag = false;
    std::function<void()> onDragStart;
    std::function<void(QUuid)> onDropBefore;
    // Asked when the menu opens: whether the connection's session is connected.
    std::function<bool()> sessionConnected;
};

} // namespace vantorel
