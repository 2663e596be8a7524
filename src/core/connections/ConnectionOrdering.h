#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace vantorel {

class Connection;
class ConnectionGroup;

// The rules of the home's sections: which are shown and in which order, the order inside a
// section, what a drop carries, how moves renumber, and how the selection follows clicks.
// They work on the stored objects' fields and never save; the home saves once per move.
namespace ConnectionOrdering {

inline const QString kUngroupedKey = QStringLiteral("ungrouped");
inline const QString kUngroupedTitle = QStringLiteral("Ungrouped");
inline const QString kGroupPayloadPrefix = QStringLiteral("group:");

// A group's id (upper case, no braces), or "ungrouped" for no group.
QString sectionKey(const ConnectionGroup *group);
// What a dragged header and a dragged card or row carry.
QString groupPayload(const ConnectionGroup &group);
QString connectionPayload(const Connection &connection);

// In the group (ids equal), or ungrouped when group is null.
bool belongsTo(const Connection &connection, const ConnectionGroup *group);
// sortOrder ascending; a stable sort, so ties keep the given (newest first) order.
void sortInSectionOrder(QList<Connection *> &connections);

using Match = std::function<bool(const Connection &)>;

// The section's connections in section order; only those that match, when matches is set.
QList<Connection *> sectionConnections(const QList<Connection *> &connections,
                                       const ConnectionGroup *group, const Match &matches = {});

struct Section
{
    // Null for "Ungrouped" and for the one headless section shown when no group exists.
    ConnectionGroup *group = nullptr;
    QString key;
    // False only for that headless section: no header, nothing to collapse or drop on.
    bool headed = true;
    QList<Connection *> connections;
};

// The sections shown: none headed without groups; else each group (an empty one left out
// while filtering), then "Ungrouped" when it lists anything. matches is set while filtering.
QList<Section> sections(const QList<Connection *> &connections,
                        const QList<ConnectionGroup *> &groups, const Match &matches = {});
// Top to bottom, skipping collapsed sections.
QList<Connection *> visibleConnections(const QList<Section> &sections,
                                       const QSet<QString> &collapsed);
// "1 connection", "0 connections".
QString countText(qsizetype count);
// "Delete 1 connection?", "Delete 3 connections?".
QString bulkDeleteTitle(qsizetype count);

struct DropPayload
{
    enum class Kind { group, connection };
    Kind kind = Kind::connection;
    QUuid id;
};
// The first item read as a group's or a connection's payload; nothing when unreadable.
std::optional<DropPayload> readDrop(const QStringList &items);

// Each answers whether it changed anything (and so needs a save).
// The group goes before the group with id before, else last; all groups renumbered 0, 1, ….
bool moveGroup(const QList<ConnectionGroup *> &groups, const QUuid &id,
               const std::optional<QUuid> &before);
// The connection goes into group, before the sibling with before's id, else last; only the
// target section is renumbered.
bool moveConnection(const QList<Connection *> &connections, const QUuid &id,
                    ConnectionGroup *group, const std::optional<QUuid> &before);
// Every moved connection goes into group, placed by its old sortOrder; the target is
// renumbered.
bool moveConnections(const QList<Connection *> &connections, const QList<Connection *> &moved,
                     ConnectionGroup *group);

struct Selection
{
    QSet<QUuid> ids;
    std::optional<QUuid> anchor;
    bool operator==(const Selection &) const = default;
};
Selection toggleSelection(const Selection &selection, const QUuid &id);
// The range from the anchor (or any member) to id in the visible order; id alone when the
// start is missing from that order.
Selection extendSelection(const Selection &selection, const QUuid &id,
                          const QList<Connection *> &visible);
Selection selectAll(const Selection &selection, const QList<Connection *> &visible);
// The stored connections named by ids, in the order of connections.
QList<Connection *> selectedConnections(const QList<Connection *> &connections,
                                        const QSet<QUuid> &ids);

} // namespace ConnectionOrdering

} // namespace vantorel
