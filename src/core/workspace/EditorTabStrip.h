#pragma once

#include "WorkspaceTab.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

// The rules of the editor tab strip: what each chip shows, which tab's content is shown, what
// the close button and the chip's menu close and select. Pure functions over the tab list and
// the selection, so the strip itself only draws and applies them.

// The tab number a chip names: 1 to 8 for the first eight tabs, 9 on the last tab from the
// ninth on (the shortcut that selects the last tab), none on the others.
std::optional<int> tabNumberHint(qsizetype index, qsizetype count);

// The symbol of a chip by its tab's kind; a filtered table shows the filter symbol.
QString tabIconName(const WorkspaceTab::Kind &kind);

// A chip's tooltip: the qualified table (with its filter count or " (structure)"), else the
// tab's title.
QString tabHelpText(const WorkspaceTab &tab);

// Whether the chip at index is drawn selected: its tab is the selected one, or nothing is
// selected and it is the first. A selection that names no open tab highlights no chip.
bool isTabChipSelected(const QList<WorkspaceTab> &tabs, qsizetype index,
                       const std::optional<QUuid> &selectedTabID);

// The position of the tab whose content is shown: the selected tab, else the first; -1 when
// there is no tab.
qsizetype shownTabIndex(const QList<WorkspaceTab> &tabs, const std::optional<QUuid> &selectedTabID);

// What a close does to the strip: the tabs to release (in strip order), the tabs that stay
// and the selection afterwards.
struct TabClosing
{
    QList<WorkspaceTab> closed;
    QList<WorkspaceTab> remaining;
    std::optional<QUuid> selectedTabID;

    bool operator==(const TabClosing &) const = default;
};

// The close button: the selected tab hands the selection to its right neighbour, else the new
// last tab; closing another tab leaves the selection alone. None when the tab is not open.
std::optional<TabClosing> closingTab(const QList<WorkspaceTab> &tabs,
                                     const std::optional<QUuid> &selectedTabID, const QUuid &tabID);

// A menu command: closes the open tabs among ids; a selection that was closed, or none, moves
// to the last remaining tab. None for an empty list.
std::optional<TabClosing> closingTabs(const QList<WorkspaceTab> &tabs,
                                      const std::optional<QUuid> &selectedTabID,
                                      const QList<QUuid> &ids);

// The commands of a chip's context menu, top to bottom.
enum class TabMenuCommand { close, closeOthers, closeToTheRight, closeToTheLeft, closeAll };

struct TabMenuItem
{
    TabMenuCommand command;
    QString title;
    bool enabled = true;
    // A divider stands above the item.
    bool dividerBefore = false;

    bool operator==(const TabMenuItem &) const = default;
};

// The menu of the chip of tabID as it opens.
QList<TabMenuItem> tabMenuItems(const QList<WorkspaceTab> &tabs, const QUuid &tabID);

// The tabs a command closes, taken from the strip as it is when the command is chosen; the
// tabs to the right or left of a tab that is no longer open are none.
QList<QUuid> tabMenuTargets(TabMenuCommand command, const QList<WorkspaceTab> &tabs,
                            const QUuid &tabID);

} // namespace vantorel
