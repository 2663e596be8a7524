/*
 * Keeps the section widgets of the scrolling column in step with the sections handed to sync,
 * reusing a widget for as long as its key is known. Each sync sorts widgets into three stores:
 * m_byKey for those shown, m_hidden for those a filter took out, and m_gone for those waiting to
 * be deleted. Deletion waits until m_runningDrags is zero, because a drag runs its own event loop
 * and sync can be reached while the source widget is still in use.
 */
#include "ContentViewSections.h"

#include "ConnectionGridView.h"
#include "ConnectionSection.h"
#include "core/connections/ConnectionsHome.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"

#include <QVBoxLayout>

namespace vantorel {

QList<ConnectionCardItem> connectionCardItems(ConnectionsHome &home,
                                              const ContentView::ActionsPtr &actions,
                                              const QList<Connection *> &listed)
{
    // Read once before the loop, so the cards of one call agree on this state.
    const QList<ConnectionGroup *> groups = home.groups();
    const std::optional<QUuid> connecting = home.launcher().connectingID();
    const QSet<QUuid> &selection = home.selection();
    const ConnectionsViewMode layout = home.viewMode();
    const bool connectionDrag = home.dragKind() == ConnectionsHome::DragKind::connection;
    QList<ConnectionCardItem> items;
    items.reserve(listed.size());
    for (qsizetype at = 0; at < listed.size(); ++at) {
        Connection *connection = listed[at];
        ConnectionCardItem item;
        item.connection = connection;
        item.groups = groups;
        item.layout = layout;
        // Positions count within listed: of three connections index 0 is first and index 2 is
        // last, while a lone connection is both.
        item.isFirst = at == 0;
        item.isLast = at == listed.size() - 1;
        // With no connection under way the optional is empty and equals no id, so no card is
        // marked.
        item.isConnecting = connecting == connection->id();
        item.isSelected = selection.contains(connection->id());
        item.selectionActive = !selection.isEmpty();
        item.isConnectionDrag = connectionDrag;
        item.actions = actions;
        items.append(std::move(item));
    }
    return items;
}

ContentViewSections::ContentViewSections(ConnectionsHome &home, QWidget *column,
                                         QVBoxLayout *columnLayout, QObject *dragWatcher,
                                         QObject *parent)
    : QObject(parent),
      m_home(home),
      m_column(column),
      m_columnLayout(columnLayout),
      m_dragWatcher(dragWatcher)
{ }

void ContentViewSections::sync(const QList<ConnectionOrdering::Section> &sections,
                               const ContentView::ActionsPtr &actions)
{
    const ConnectionsViewMode layout = m_home.viewMode();
    // Once the loop has taken the wanted keys, previous holds just the sections to remove: with A,
    // B, C before and A, C now, B is left.
    QHash<QString, ConnectionSection *> previous = std::exchange(m_byKey, {});
    QList<ConnectionSection *> order;
    order.reserve(sections.size());
    for (const ConnectionOrdering::Section &entry : sections) {
        ConnectionSection *section = previous.take(entry.key);
        if (!section)
            section = m_hidden.take(entry.key);
        if (!section)
            section = makeSection();
        const bool collapsed = m_home.collapsed().contains(entry.key);
        section->setSection(entry.group, entry.key, entry.connections.size(), collapsed);
        // A collapsed section lists nothing, so there is nothing to keep up to date.
        section->grid()->setItems(collapsed
                                      ? QList<ConnectionCardItem>()
                                      : connectionCardItems(m_home, actions, entry.connections),
                                  layout);
        m_byKey.insert(entry.key, section);
        order.append(section);
    }
    // While filtering, a section the filter hides is kept for when the text changes again.
    const bool filtering = m_home.isFiltering();
    for (ConnectionSection *hidden : std::as_const(previous)) {
        m_columnLayout->removeWidget(hidden);
        hidden->hide();
        // A group section whose group is gone has nothing to return for, so it is released even
        // while filtering.
        if (filtering && !(hidden->isGroupSection() && isGone(hidden->group())))
            m_hidden.insert(hidden->key(), hidden);
        else
            m_gone.append(hidden);
    }
    // The loop above has already taken back the hidden sections that are listed again, so what
    // remains in m_hidden has no place without a filter.
    if (!filtering) {
        for (ConnectionSection *gone : std::exchange(m_hidden, {}))
            m_gone.append(gone);
    }
    if (m_runningDrags == 0)
        releaseGone();
    // After the headless container, in the order of the sections.
    for (int at = 0; at < order.size(); ++at) {
        // Going downwards settles the upper places first: from A, B, C to C, A, B only C moves,
        // from index 3 to 1. New and previously hidden sections are not in the layout, so indexOf
        // gives -1 and they reach show() below.
        if (m_columnLayout->indexOf(order[at]) == at + 1)
            continue;
        m_columnLayout->removeWidget(order[at]);
        m_columnLayout->insertWidget(at + 1, order[at]);
        order[at]->show();
    }
    m_order = order;
}

ConnectionSection *ContentViewSections::makeSection()
{
    auto *section = new ConnectionSection(m_home, m_column);
    connect(section->grid(), &ConnectionGridView::dropMarkerChanged, m_column,
            qOverload<>(&QWidget::update));
    section->installEventFilter(m_dragWatcher);
    // An event filter sees only events sent to the object it is installed on, so the viewport
    // needs its own.
    section->grid()->viewport()->installEventFilter(m_dragWatcher);
    connect(section, &ConnectionSection::draggingChanged, this, &ContentViewSections::trackDrag);
    connect(section->grid(), &ConnectionGridView::draggingChanged, this,
            &ContentViewSections::trackDrag);
    return section;
}

void ContentViewSections::trackDrag(bool running)
{
    // The floor of zero matters: at -1 the next drag to begin would bring the count to 0 and
    // release sections while it runs.
    m_runningDrags = std::max(0, m_runningDrags + (running ? 1 : -1));
    if (m_runningDrags == 0)
        releaseGone();
}

void ContentViewSections::releaseGone()
{
    // Deleted later still: the drag's source is on its way out of the function that ran exec.
    for (const QPointer<ConnectionSection> &gone : std::exchange(m_gone, {})) {
        // Null when the section was already destroyed, for instance together with the column that
        // is its parent.
        if (gone)
            gone->deleteLater();
    }
}

} // namespace vantorel
