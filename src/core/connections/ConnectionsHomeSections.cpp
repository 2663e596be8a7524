/*
 * Works out which connections the home shows, section by section, and carries out collapsing,
 * dragging, moving, selecting and bulk deleting. The ordering rules live in ConnectionOrdering:
 * the methods here hand it the current lists, search text and selection, then store or save what
 * it answers. A move that changed something is saved through saveMove, and a new selection is
 * stored through setSelection. Collapse and drag state report through sectionsChanged, the delete
 * questions through sheetsChanged, and most of these setters stay silent when the value is already
 * the one asked for.
 */
#include "ConnectionsHome.h"

#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"

namespace vantorel {

namespace Ordering = ConnectionOrdering;

QList<Connection *> ConnectionsHome::sectionConnections(const ConnectionGroup *group) const
{
    const QString needle = filterText(m_searchText);
    // An empty needle takes the overload without a predicate, so no connection is matched against
    // the text.
    if (needle.isEmpty())
        return Ordering::sectionConnections(m_connectionList, group);
    return Ordering::sectionConnections(
        m_connectionList, group, [&needle](const Connection &c) { return matchesNeedle(c, needle); });
}

QList<ConnectionOrdering::Section> ConnectionsHome::sections() const
{
    // The needle is trimmed once, not for every connection.
    const QString needle = filterText(m_searchText);
    if (needle.isEmpty())
        return Ordering::sections(m_connectionList, m_groupList);
    return Ordering::sections(m_connectionList, m_groupList,
                              [&needle](const Connection &c) { return matchesNeedle(c, needle); });
}

void ConnectionsHome::toggleCollapsed(const QString &key)
{
    // remove answers whether the key was there, so one call expands a collapsed section and also
    // tells when to collapse it instead.
    if (!m_collapsed.remove(key))
        m_collapsed.insert(key);
    Q_EMIT sectionsChanged();
}

void ConnectionsHome::targetSection(const QString &key)
{
    if (m_targetedSection == key)
        return;
    m_targetedSection = key;
    Q_EMIT sectionsChanged();
}

void ConnectionsHome::untargetSection(const QString &key)
{
    // A neighbour the drop moved on to keeps its mark.
    if (m_targetedSection != key)
        return;
    m_targetedSection.reset();
    Q_EMIT sectionsChanged();
}

void ConnectionsHome::setDragKind(std::optional<DragKind> kind)
{
    if (m_dragKind == kind)
        return;
    m_dragKind = kind;
    Q_EMIT sectionsChanged();
}

bool ConnectionsHome::dropOnSection(const QStringList &items, ConnectionGroup *group)
{
    const std::optional<Ordering::DropPayload> payload = Ordering::readDrop(items);
    // The drag mark is cleared before the payload is checked, so a drop that cannot be read still
    // ends the drag state.
    setDragKind(std::nullopt);
    if (!payload)
        return false;
    // A dropped group is placed before the group of the section it landed on, or with no group to
    // go before when the section has none. A dropped connection joins the section's group instead.
    if (payload->kind == Ordering::DropPayload::Kind::group)
        moveGroup(payload->id, group ? std::optional<QUuid>(group->id()) : std::nullopt);
    else
        moveConnection(payload->id, group);
    // True says that the payload was read, not that something moved or was saved.
    return true;
}

void ConnectionsHome::dropBefore(Connection &target, const QUuid &dropped)
{
    // The dropped connection takes the target's group as well as the place before it, so a drop
    // across sections changes both.
    moveConnection(dropped, target.group(), &target);
    setDragKind(std::nullopt);
}

void ConnectionsHome::moveGroup(const QUuid &id, std::optional<QUuid> before)
{
    if (Ordering::moveGroup(m_groupList, id, before))
        saveMove();
}

void ConnectionsHome::moveConnection(const QUuid &id, ConnectionGroup *group, Connection *before)
{
    const std::optional<QUuid> beforeID
        = before ? std::optional<QUuid>(before->id()) : std::nullopt;
    if (Ordering::moveConnection(m_connectionList, id, group, beforeID))
        saveMove();
}

void ConnectionsHome::moveConnections(const QList<Connection *> &connections,
                                      ConnectionGroup *group)
{
    if (Ordering::moveConnections(m_connectionList, connections, group))
        saveMove();
}

void ConnectionsHome::saveMove()
{
    // A good save reloads the queries, which redraws; a failed one changed the objects anyway.
    if (!saveQuietly())
        Q_EMIT connectionsChanged();
}

QList<Connection *> ConnectionsHome::visibleConnections() const
{
    // Starts from the searched sections, so extendSelection and selectAll work on what the search
    // leaves, not on the full list.
    return Ordering::visibleConnections(sections(), m_collapsed);
}

void ConnectionsHome::applySelection(const ConnectionOrdering::Selection &selection)
{
    setSelection(selection.ids, selection.anchor);
}

void ConnectionsHome::toggleSelection(Connection &connection)
{
    applySelection(Ordering::toggleSelection({m_selection, m_selectionAnchor}, connection.id()));
}

void ConnectionsHome::extendSelection(Connection &connection)
{
    applySelection(Ordering::extendSelection({m_selection, m_selectionAnchor}, connection.id(),
                                             visibleConnections()));
}

void ConnectionsHome::selectAll()
{
    applySelection(Ordering::selectAll({m_selection, m_selectionAnchor}, visibleConnections()));
}

void ConnectionsHome::clearSelection()
{
    setSelection({}, std::nullopt);
}

void ConnectionsHome::pruneSelection()
{
    if (m_selection.isEmpty() && !m_selectionAnchor)
        return;
    // Ids that are no longer stored leave the selection, and the anchor goes on its own terms.
    // With A and B selected, B as anchor and only A and C stored, A stays selected and the anchor
    // becomes none.
    QSet<QUuid> stored;
    stored.reserve(m_connectionList.size());
    for (const Connection *connection : m_connectionList)
        stored.insert(connection->id());
    QSet<QUuid> kept = m_selection;
    kept.intersect(stored);
    std::optional<QUuid> anchor = m_selectionAnchor;
    if (anchor && !stored.contains(*anchor))
        anchor.reset();
    setSelection(kept, anchor);
}

void ConnectionsHome::requestBulkDelete()
{
    setShowingBulkDeleteConfirm(true);
}

void ConnectionsHome::setShowingBulkDeleteConfirm(bool showing)
{
    if (m_showingBulkDeleteConfirm == showing)
        return;
    m_showingBulkDeleteConfirm = showing;
    Q_EMIT sheetsChanged();
}

void ConnectionsHome::deleteSelected()
{
    const QList<Connection *> selected
        = Ordering::selectedConnections(m_connectionList, m_selection);
    if (selected.isEmpty())
        return;
    // deleteConnections copies the ids before it returns, so clearing the selection next does not
    // disturb a deletion still running. The selection is cleared whether or not that deletion is
    // saved later.
    deleteConnections(selected);
    clearSelection();
}

void ConnectionsHome::moveSelected(ConnectionGroup *group)
{
    const QList<Connection *> selected
        = Ordering::selectedConnections(m_connectionList, m_selection);
    if (selected.isEmpty())
        return;
    moveConnections(selected, group);
    clearSelection();
}

ConnectionGroup *ConnectionsHome::groupPendingDelete() const
{
    return m_groupPendingDelete;
}

void ConnectionsHome::setGroupPendingDelete(ConnectionGroup *group)
{
    if (m_groupPendingDelete == group)
        return;
    m_groupPendingDelete = group;
    Q_EMIT sheetsChanged();
}

void ConnectionsHome::confirmGroupDelete()
{
    // The group may have gone while the question was showing, so it is checked before it is
    // dereferenced. The pending group is reset in both cases.
    if (ConnectionGroup *group = m_groupPendingDelete; !isGone(group))
        deleteGroup(*group);
    setGroupPendingDelete(nullptr);
}

} // namespace vantorel
