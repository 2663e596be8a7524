/*
 * Computes how connections are split into sections, what a drag payload means, how a move rewrites
 * groups and sortOrder, and which ids a click leaves selected. sections() sorts each section, and
 * visibleConnections() flattens the result into the top-to-bottom list that extendSelection() and
 * selectAll() work on. Moves take the full stored list, change the objects in place and finish in
 * renumber(), whose answer tells the caller whether anything changed. Selection functions leave
 * their input alone and return a new value.
 */
#include "ConnectionOrdering.h"

#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"

#include <QHash>
#include <QLocale>
#include <algorithm>

namespace vantorel::ConnectionOrdering {

namespace {

std::optional<QUuid> readUuid(const QString &text)
{
    // The QUuid constructor yields a null id for malformed text, so a null id stands for
    // "unreadable" and a payload can't carry one.
    const QUuid id(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

QString plural(qsizetype count)
{
    // The number follows the default locale, so 1200 reads "1,200 connections" in US English. Only
    // exactly 1 drops the "s"; 0 keeps it.
    return QLocale().toString(qint64(count)) + QStringLiteral(" connection")
        + (count == 1 ? QString() : QStringLiteral("s"));
}

// Position i gets sortOrder i; answers whether any value changed.
template<typename T>
bool renumber(const QList<T *> &ordered)
{
    bool changed = false;
    for (qsizetype at = 0; at < ordered.size(); ++at) {
        // Equal values are skipped so that unmoved objects aren't written and the answer stays
        // honest: orders 0, 2, 3 become 0, 1, 2 with two writes, while 0, 1, 2 gives false.
        if (ordered[at]->sortOrder() != at) {
            ordered[at]->setSortOrder(at);
            changed = true;
        }
    }
    return changed;
}

} // namespace

QString sectionKey(const ConnectionGroup *group)
{
    return group ? uuidText(group->id()) : kUngroupedKey;
}

QString groupPayload(const ConnectionGroup &group)
{
    return kGroupPayloadPrefix + uuidText(group.id());
}

QString connectionPayload(const Connection &connection)
{
    return uuidText(connection.id());
}

bool belongsTo(const Connection &connection, const ConnectionGroup *group)
{
    const ConnectionGroup *own = connection.group();
    // When either side is missing, they match only if both are, which is the ungrouped case. Past
    // this test both pointers can be dereferenced.
    if (!own || !group)
        return !own && !group;
    return own->id() == group->id();
}

void sortInSectionOrder(QList<Connection *> &connections)
{
    std::stable_sort(connections.begin(), connections.end(),
                     [](const Connection *a, const Connection *b) {
                         return a->sortOrder() < b->sortOrder();
                     });
}

QList<Connection *> sectionConnections(const QList<Connection *> &connections,
                                       const ConnectionGroup *group, const Match &matches)
{
    QList<Connection *> section;
    for (Connection *connection : connections) {
        // An empty Match is a std::function without a target; calling it would throw, so it is
        // tested first and means "no filter".
        if (belongsTo(*connection, group) && (!matches || matches(*connection)))
            section.append(connection);
    }
    sortInSectionOrder(section);
    return section;
}

QList<Section> sections(const QList<Connection *> &connections,
                        const QList<ConnectionGroup *> &groups, const Match &matches)
{
    if (groups.isEmpty())
        return {Section {nullptr, kUngroupedKey, false,
                         sectionConnections(connections, nullptr, matches)}};
    // One pass sorts the shown connections into their groups, in the order given; asking every
    // group for its members instead reads every connection's group once per group.
    QHash<QUuid, QList<Connection *>> grouped;
    QList<Connection *> ungrouped;
    for (Connection *connection : connections) {
        if (matches && !matches(*connection))
            continue;
        if (const ConnectionGroup *own = connection->group())
            grouped[own->id()].append(connection);
        else
            ungrouped.append(connection);
    }
    QList<Section> shown;
    shown.reserve(groups.size() + 1);
    for (ConnectionGroup *group : groups) {
        // value() gives an empty list for a group without members and, unlike operator[], adds no
        // entry to the hash.
        QList<Connection *> members = grouped.value(group->id());
        if (matches && members.isEmpty())
            continue;
        sortInSectionOrder(members);
        shown.append(Section {group, sectionKey(group), true, std::move(members)});
    }
    sortInSectionOrder(ungrouped);
    if (!ungrouped.isEmpty())
        shown.append(Section {nullptr, kUngroupedKey, true, std::move(ungrouped)});
    return shown;
}

QList<Connection *> visibleConnections(const QList<Section> &sections,
                                       const QSet<QString> &collapsed)
{
    QList<Connection *> visible;
    for (const Section &section : sections) {
        // The headless section shares the key "ungrouped" with the headed one, so a collapse left
        // over from when groups existed must not hide it.
        if (section.headed && collapsed.contains(section.key))
            continue;
        visible.append(section.connections);
    }
    return visible;
}

QString countText(qsizetype count)
{
    return plural(count);
}

QString bulkDeleteTitle(qsizetype count)
{
    return QStringLiteral("Delete ") + plural(count) + QStringLiteral("?");
}

std::optional<DropPayload> readDrop(const QStringList &items)
{
    if (items.isEmpty())
        return std::nullopt;
    const QString &first = items.first();
    // The prefix decides the kind before any parsing. A prefixed text with a bad id is refused
    // outright and not tried as a connection.
    if (first.startsWith(kGroupPayloadPrefix)) {
        const std::optional<QUuid> id = readUuid(first.mid(kGroupPayloadPrefix.size()));
        if (!id)
            return std::nullopt;
        return DropPayload {DropPayload::Kind::group, *id};
    }
    const std::optional<QUuid> id = readUuid(first);
    if (!id)
        return std::nullopt;
    return DropPayload {DropPayload::Kind::connection, *id};
}

bool moveGroup(const QList<ConnectionGroup *> &groups, const QUuid &id,
               const std::optional<QUuid> &before)
{
    // An empty before never equals an id, so this catches only a group dropped on itself.
    if (before == id)
        return false;
    const auto dragged = std::find_if(groups.begin(), groups.end(),
                                      [&](const ConnectionGroup *g) { return g->id() == id; });
    if (dragged == groups.end())
        return false;
    // The dragged group is taken out before the target is looked up, so the insert position needs
    // no shift correction. With A, B, C and C moved before A, the rest is A, B, the insert gives
    // C, A, B, and they are numbered 0, 1, 2. An unknown before id finds the end, so the group
    // goes last.
    QList<ConnectionGroup *> order;
    order.reserve(groups.size());
    for (ConnectionGroup *group : groups) {
        if (group != *dragged)
            order.append(group);
    }
    const auto target = before ? std::find_if(order.begin(), order.end(),
                                              [&](const ConnectionGroup *g) {
                                                  return g->id() == *before;
                                              })
                               : order.end();
    order.insert(target, *dragged);
    return renumber(order);
}

bool moveConnection(const QList<Connection *> &connections, const QUuid &id,
                    ConnectionGroup *group, const std::optional<QUuid> &before)
{
    const auto moved = std::find_if(connections.begin(), connections.end(),
                                    [&](const Connection *c) { return c->id() == id; });
    if (moved == connections.end() || before == id)
        return false;
    QList<Connection *> siblings;
    // The moved connection is left out even when it already belongs to the group; otherwise it
    // would be listed twice after the insert and numbered twice.
    for (Connection *connection : connections) {
        if (connection != *moved && belongsTo(*connection, group))
            siblings.append(connection);
    }
    sortInSectionOrder(siblings);
    // Has to be read before setGroup(), after which the connection would already belong to the
    // group.
    const bool regrouped = !belongsTo(**moved, group);
    if (regrouped)
        (*moved)->setGroup(group);
    const auto target = before ? std::find_if(siblings.begin(), siblings.end(),
                                              [&](const Connection *c) {
                                                  return c->id() == *before;
                                              })
                               : siblings.end();
    siblings.insert(target, *moved);
    // renumber() stands on the left so that it always runs; behind a true regrouped, || would skip
    // it. The section left behind keeps a gap in its numbers, which does no harm because sorting
    // only compares them.
    return renumber(siblings) || regrouped;
}

bool moveConnections(const QList<Connection *> &connections, const QList<Connection *> &moved,
                     ConnectionGroup *group)
{
    bool changed = false;
    for (Connection *connection : moved) {
        if (!belongsTo(*connection, group)) {
            connection->setGroup(group);
            changed = true;
        }
    }
    // Runs after the regrouping so that the newcomers are included. With X at 0 and Y at 1 in the
    // target, a newcomer with 5 lands last and becomes 2; one with 0 ties with X, and the order of
    // connections decides. A moved connection has to be in connections to be renumbered.
    QList<Connection *> target = sectionConnections(connections, group);
    return renumber(target) || changed;
}

Selection toggleSelection(const Selection &selection, const QUuid &id)
{
    Selection next = selection;
    // remove() answers whether the id was there, so one lookup serves both directions. The anchor
    // moves to the clicked id even when that click deselects it.
    if (!next.ids.remove(id))
        next.ids.insert(id);
    next.anchor = id;
    return next;
}

Selection extendSelection(const Selection &selection, const QUuid &id,
                          const QList<Connection *> &visible)
{
    const Selection alone {{id}, id};
    std::optional<QUuid> start = selection.anchor;
    // Without an anchor any selected id serves as the start; a QSet has no defined order, so which
    // one is arbitrary.
    if (!start && !selection.ids.isEmpty())
        start = *selection.ids.begin();
    if (!start)
        return alone;
    const auto position = [&](const QUuid &wanted) -> std::optional<qsizetype> {
        for (qsizetype at = 0; at < visible.size(); ++at) {
            if (visible[at]->id() == wanted)
                return at;
        }
        return std::nullopt;
    };
    const std::optional<qsizetype> from = position(*start);
    const std::optional<qsizetype> to = from ? position(id) : std::nullopt;
    if (!from || !to)
        return alone;
    // The range replaces the old ids but keeps the anchor, so the next extension pivots on the
    // same item. With A, B, C, D visible and the anchor at C, extending to A selects A, B, C, and
    // then extending to D selects C, D.
    Selection range {{}, selection.anchor};
    for (qsizetype at = std::min(*from, *to); at <= std::max(*from, *to); ++at)
        range.ids.insert(visible[at]->id());
    return range;
}

Selection selectAll(const Selection &selection, const QList<Connection *> &visible)
{
    Selection all {{}, selection.anchor};
    for (const Connection *connection : visible)
        all.ids.insert(connection->id());
    return all;
}

QList<Connection *> selectedConnections(const QList<Connection *> &connections,
                                        const QSet<QUuid> &ids)
{
    QList<Connection *> selected;
    // Walking the stored list instead of the set fixes the order and drops ids that no longer have
    // a connection.
    for (Connection *connection : connections) {
        if (ids.contains(connection->id()))
            selected.append(connection);
    }
    return selected;
}

} // namespace vantorel::ConnectionOrdering
