/*
 * Applies a tab closing to the workspace: the shortened tab list, the release of what each closed
 * tab held, and the new selection. All three come from one plan, computed from the tabs and
 * selection as they stood before the first change.
 */
#include "EditorTabClosing.h"

#include "EditorTabStrip.h"

namespace vantorel {

void releaseClosedTab(WorkspaceState &workspace, const WorkspaceTab &tab)
{
    switch (tab.kind.kindCase()) {
    case WorkspaceTab::Kind::Case::sql:
        workspace.forgetSQLTab(tab.id);
        break;
    case WorkspaceTab::Kind::Case::tableData:
        workspace.forgetTableTab(tab.id);
        break;
    case WorkspaceTab::Kind::Case::board:
        workspace.forgetBoardRuns(tab.id);
        break;
    case WorkspaceTab::Kind::Case::tableStructure:
        // Nothing is released for a structure tab; listing the case instead of a default lets
        // compilers warn about a kind left unhandled.
        break;
    }
}

void closeEditorTab(WorkspaceState &workspace, const WorkspaceTab &tab)
{
    const std::optional<TabClosing> closing
        = closingTab(workspace.tabs(), workspace.selectedTabID(), tab.id);
    if (!closing)
        return;
    workspace.setTabs(closing->remaining);
    for (const WorkspaceTab &closed : closing->closed)
        releaseClosedTab(workspace, closed);
    workspace.setSelectedTabID(closing->selectedTabID);
}

void closeEditorTabs(WorkspaceState &workspace, const QList<QUuid> &ids)
{
    const std::optional<TabClosing> closing
        = closingTabs(workspace.tabs(), workspace.selectedTabID(), ids);
    if (!closing)
        return;
    for (const WorkspaceTab &closed : closing->closed)
        releaseClosedTab(workspace, closed);
    workspace.setTabs(closing->remaining);
    workspace.setSelectedTabID(closing->selectedTabID);
}

} // namespace vantorel
