/*
 * Turns the state of one connection's item into plain values: which action a click means, whether
 * a dropped text names another connection, and which entries the context menu holds. menu() builds
 * its list from the small entry factories and nests the group choices that moveToGroup() returns.
 * Nothing here changes a connection or a group or keeps state between calls, so the caller has to
 * carry out what the results ask for.
 */
#include "ConnectionItemRules.h"

#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"

namespace vantorel::ConnectionItemRules {

namespace {

MenuEntry action(MenuEntry::Action kind, const QString &title, const QString &symbol)
{
    MenuEntry entry;
    entry.action = kind;
    entry.title = title;
    entry.symbol = symbol;
    return entry;
}

MenuEntry divider()
{
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::divider;
    return entry;
}

MenuEntry moveToGroup(const Connection &connection, const QList<ConnectionGroup *> &groups)
{
    MenuEntry submenu;
    submenu.kind = MenuEntry::Kind::submenu;
    submenu.action = MenuEntry::Action::moveToGroup;
    submenu.title = QStringLiteral("Move to Group");
    submenu.symbol = QStringLiteral("folder");
    const ConnectionGroup *current = connection.group();
    for (ConnectionGroup *group : groups) {
        MenuEntry entry = action(MenuEntry::Action::moveToGroup, group->name(), QString());
        entry.group = group;
        // Groups are matched by id, not by pointer. An ungrouped connection has no current group,
        // so nothing gets checked.
        entry.checked = current && current->id() == group->id();
        if (entry.checked)
            entry.symbol = QStringLiteral("checkmark");
        submenu.children.append(entry);
    }
    submenu.children.append(divider());
    submenu.children.append(action(MenuEntry::Action::newGroup, QStringLiteral("New Group…"),
                                   QStringLiteral("folder.badge.plus")));
    if (current)
        submenu.children.append(action(MenuEntry::Action::removeFromGroup,
                                       QStringLiteral("Remove from Group"),
                                       QStringLiteral("folder.badge.minus")));
    return submenu;
}

} // namespace

// The order of the tests is the precedence: with shift and command both held the result is
// shiftSelect, and either key outranks the selection dot.
Click click(bool connecting, bool shift, bool command, bool onSelectionDot)
{
    if (connecting)
        return Click::none;
    if (shift)
        return Click::shiftSelect;
    if (command)
        return Click::cmdSelect;
    return onSelectionDot ? Click::toggleSelect : Click::open;
}

std::optional<QUuid> droppedConnection(const std::optional<QString> &text, const QUuid &ownID)
{
    if (!text)
        return std::nullopt;
    // fromString gives a null id for text it can't parse, so one null test turns away foreign text
    // as well as group payloads, whose "group:" prefix is no UUID.
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull() || id == ownID)
        return std::nullopt;
    return id;
}

QList<MenuEntry> menu(const Connection &connection, const QList<ConnectionGroup *> &groups,
                      bool connected)
{
    QList<MenuEntry> entries;
    entries.append(action(MenuEntry::Action::open, QStringLiteral("Open Workspace"),
                          QStringLiteral("macwindow")));
    if (connected)
        entries.append(action(MenuEntry::Action::disconnect, QStringLiteral("Disconnect"),
                              QStringLiteral("bolt.slash.fill")));
    entries.append(divider());
    entries.append(
        action(MenuEntry::Action::edit, QStringLiteral("Edit…"), QStringLiteral("pencil")));
    entries.append(action(MenuEntry::Action::duplicate, QStringLiteral("Duplicate"),
                          QStringLiteral("plus.square.on.square")));
    entries.append(moveToGroup(connection, groups));
    entries.append(
        action(MenuEntry::Action::copyURL, QStringLiteral("Copy as URL"), QStringLiteral("link")));
    entries.append(divider());
    MenuEntry remove
        = action(MenuEntry::Action::remove, QStringLiteral("Delete"), QStringLiteral("trash"));
    remove.destructive = true;
    entries.append(remove);
    return entries;
}

} // namespace vantorel::ConnectionItemRules
