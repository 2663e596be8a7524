#pragma once

#include "core/connections/ConnectionsViewMode.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>

namespace vantorel {

class Connection;
class ConnectionGroup;

// What the clicks, drags and menu entries of the cards and rows do, each given the item's
// connection. One set serves every item of the home; an empty entry does nothing.
struct ConnectionCardActions
{
    std::function<void(Connection &)> open;
    std::function<void(Connection &)> shiftSelect;
    std::function<void(Connection &)> cmdSelect;
    std::function<void(Connection &)> toggleSelect;
    std::function<void(Connection &)> disconnect;
    std::function<void(Connection &)> edit;
    std::function<void(Connection &)> duplicate;
    std::function<void(Connection &)> copyURL;
    std::function<void(Connection &)> remove;
    std::function<void(Connection &, ConnectionGroup *)> move;
    std::function<void(Connection &)> newGroup;
    std::function<void(Connection &)> dragStart;
    std::function<void(Connection &, const QUuid &)> dropBefore;
    // Asked when the menu opens: whether the connection's session is connected.
    std::function<bool(Connection &)> sessionConnected;
};

// What the home hands the card or row of one connection on every redraw: its values and the
// actions its clicks, drags and menu entries call. The item decides nothing itself.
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
    bool isConnectionDrag = false;
    std::shared_ptr<const ConnectionCardActions> actions;
};

} // namespace vantorel
