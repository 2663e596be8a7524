#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

class Connection;
class ConnectionGroup;

// What one connection's card or row decides without drawing: which click calls what, which
// drops it takes, and the entries of its context menu.
namespace ConnectionItemRules {

enum class Click { none, open, shiftSelect, cmdSelect, toggleSelect };

// Modified clicks win over the plain one; nothing reacts while the connection is opening.
Click click(bool connecting, bool shift, bool command, bool onSelectionDot);

// The id a drop of this text carries, when the item takes it: a UUID other than its own.
std::optional<QUuid> droppedConnection(const std::optional<QString> &text, const QUuid &ownID);

struct MenuEntry
{
    enum class Kind { action, divider, submenu };
    enum class Action {
        open,
        disconnect,
        edit,
        duplicate,
        copyURL,
        remove,
        moveToGroup,
        newGroup,
        removeFromGroup
    };

    Kind kind = Kind::action;
    Action action = Action::open;
    QString title;
    QString symbol;
    bool destructive = false;
    bool checked = false;
    // For moveToGroup: the group it files the connection under.
    ConnectionGroup *group = nullptr;
    QList<MenuEntry> children;
};

// The context menu of a connection, "Disconnect" only while its session is connected.
QList<MenuEntry> menu(const Connection &connection, const QList<ConnectionGroup *> &groups,
                      bool connected);

} // namespace ConnectionItemRules

} // namespace vantorel
