/*
 * Works out chip labels, the shown tab and the outcome of closing tabs from nothing but the
 * arguments it is given. Lookups by id share one linear search that answers -1 for an id not in
 * the strip. A menu close takes two steps: tabMenuTargets turns the command into ids, and
 * closingTabs splits the strip by those ids and picks the next selection. The close button has its
 * own path, closingTab, which prefers a neighbour over the last tab.
 */
#include "EditorTabStrip.h"

#include <QSet>

namespace vantorel {

namespace {

using Case = WorkspaceTab::Kind::Case;

constexpr qsizetype kNumberedTabs = 8;
constexpr int kLastTabNumber = 9;

qsizetype indexOf(const QList<WorkspaceTab> &tabs, const QUuid &tabID)
{
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).id == tabID)
            return i;
    }
    return -1;
}

QString qualifiedTable(const WorkspaceTab::Kind &kind)
{
    return kind.schema() + QLatin1Char('.') + kind.table();
}

} // namespace

std::optional<int> tabNumberHint(qsizetype index, qsizetype count)
{
    if (index < 0 || index >= count)
        return std::nullopt;
    // This test comes before the last-tab test, so in a short strip the last tab keeps its own
    // number. With 5 tabs index 4 gives 5, not 9; with 12 tabs indexes 0 to 7 give 1 to 8, 8 to 10
    // give none and 11 gives 9.
    if (index < kNumberedTabs)
        return int(index + 1);
    if (index == count - 1)
        return kLastTabNumber;
    return std::nullopt;
}

QString tabIconName(const WorkspaceTab::Kind &kind)
{
    switch (kind.kindCase()) {
    case Case::tableData:
        return kind.filter().isFiltered() ? QStringLiteral("line.3.horizontal.decrease.circle")
                                          : QStringLiteral("tablecells");
    case Case::tableStructure:
        return QStringLiteral("list.bullet.indent");
    case Case::board:
        return QStringLiteral("square.grid.2x2");
    case Case::sql:
        break;
    }
    return QStringLiteral("text.alignleft");
}

QString tabHelpText(const WorkspaceTab &tab)
{
    switch (tab.kind.kindCase()) {
    case Case::tableData: {
        const qsizetype clauses = tab.kind.filter().clauses.size();
        if (clauses == 0)
            return qualifiedTable(tab.kind);
        // Two clauses on table t of schema s read "s.t  ·  2 filters", one clause "s.t  ·  1
        // filter".
        return qualifiedTable(tab.kind) + QStringLiteral("  \u00B7  ") + QString::number(clauses)
            + QStringLiteral(" filter") + (clauses == 1 ? QString() : QStringLiteral("s"));
    }
    case Case::tableStructure:
        return qualifiedTable(tab.kind) + QStringLiteral(" (structure)");
    case Case::board:
    case Case::sql:
        break;
    }
    return tab.title;
}

bool isTabChipSelected(const QList<WorkspaceTab> &tabs, qsizetype index,
                       const std::optional<QUuid> &selectedTabID)
{
    if (index < 0 || index >= tabs.size())
        return false;
    if (!selectedTabID)
        return index == 0;
    return tabs.at(index).id == *selectedTabID;
}

qsizetype shownTabIndex(const QList<WorkspaceTab> &tabs, const std::optional<QUuid> &selectedTabID)
{
    if (tabs.isEmpty())
        return -1;
    // A selection that is no longer in the strip falls back to the first tab here, although
    // isTabChipSelected then highlights no chip.
    const qsizetype selected = selectedTabID ? indexOf(tabs, *selectedTabID) : -1;
    return selected >= 0 ? selected : 0;
}

std::optional<TabClosing> closingTab(const QList<WorkspaceTab> &tabs,
                                     const std::optional<QUuid> &selectedTabID, const QUuid &tabID)
{
    const qsizetype index = indexOf(tabs, tabID);
    if (index < 0)
        return std::nullopt;
    TabClosing closing;
    closing.closed = {tabs.at(index)};
    closing.remaining = tabs;
    closing.remaining.removeAt(index);
    // An empty selection never compares equal to tabID, so it skips the branch below.
    closing.selectedTabID = selectedTabID;
    // Without a selection nothing was selected, though the first chip looks it: it stays so.
    if (selectedTabID == tabID) {
        // After the removal the right neighbour sits at the closed tab's old index. Closing B in
        // A, B, C leaves A, C and selects index 1, C; closing C finds index 2 past the end and
        // takes the last tab, B.
        if (index < closing.remaining.size())
            closing.selectedTabID = closing.remaining.at(index).id;
        else if (!closing.remaining.isEmpty())
            closing.selectedTabID = closing.remaining.constLast().id;
        else
            closing.selectedTabID = std::nullopt;
    }
    return closing;
}

std::optional<TabClosing> closingTabs(const QList<WorkspaceTab> &tabs,
                                      const std::optional<QUuid> &selectedTabID,
                                      const QList<QUuid> &ids)
{
    if (ids.isEmpty())
        return std::nullopt;
    // Duplicate ids collapse in the set and ids of tabs not in the strip match nothing, so the
    // result may carry an empty closed list.
    const QSet<QUuid> closed(ids.cbegin(), ids.cend());
    TabClosing closing;
    for (const WorkspaceTab &tab : tabs)
        (closed.contains(tab.id) ? closing.closed : closing.remaining).append(tab);
    // Only the ids are consulted, so a selection naming no open tab also survives unchanged.
    const bool selectionSurvives = selectedTabID && !closed.contains(*selectedTabID);
    // When no tab remains and the selection was closed, neither branch runs and the selection
    // stays empty.
    if (selectionSurvives)
        closing.selectedTabID = selectedTabID;
    else if (!closing.remaining.isEmpty())
        closing.selectedTabID = closing.remaining.constLast().id;
    return closing;
}

QList<TabMenuItem> tabMenuItems(const QList<WorkspaceTab> &tabs, const QUuid &tabID)
{
    const qsizetype index = indexOf(tabs, tabID);
    const bool open = index >= 0;
    // With three tabs, the menu of the first disables only "Close to the Left" and that of the
    // last only "Close to the Right". A single tab leaves just "Close" and "Close All" enabled.
    return {
        {TabMenuCommand::close, QStringLiteral("Close"), true, false},
        {TabMenuCommand::closeOthers, QStringLiteral("Close Others"), tabs.size() >= 2, true},
        {TabMenuCommand::closeToTheRight, QStringLiteral("Close to the Right"),
         open && index < tabs.size() - 1, false},
        {TabMenuCommand::closeToTheLeft, QStringLiteral("Close to the Left"), open && index > 0,
         false},
        {TabMenuCommand::closeAll, QStringLiteral("Close All"), true, true},
    };
}

QList<QUuid> tabMenuTargets(TabMenuCommand command, const QList<WorkspaceTab> &tabs,
                            const QUuid &tabID)
{
    const qsizetype index = indexOf(tabs, tabID);
    QList<QUuid> ids;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const QUuid &id = tabs.at(i).id;
        bool picked = false;
        switch (command) {
        case TabMenuCommand::close:
            picked = id == tabID;
            break;
        case TabMenuCommand::closeOthers:
            // If tabID has left the strip, every tab differs from it and all are picked.
            picked = id != tabID;
            break;
        // Neighbours exist only while the clicked tab is open.
        case TabMenuCommand::closeToTheRight:
            // For a tab that is gone index is -1, and i > -1 holds for every tab; without the
            // first test the command would pick the whole strip.
            picked = index >= 0 && i > index;
            break;
        case TabMenuCommand::closeToTheLeft:
            picked = index >= 0 && i < index;
            break;
        case TabMenuCommand::closeAll:
            picked = true;
            break;
        }
        if (picked)
            ids.append(id);
    }
    // The ids are in strip order. An empty list makes closingTabs answer none.
    return ids;
}

} // namespace vantorel
