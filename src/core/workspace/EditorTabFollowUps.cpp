/*
 * Runs the workspace's follow-up work when the selected tab or the number of tabs differs from the
 * values last seen. Both signals lead to one check, which does nothing during a hold; the last
 * release then looks once at all that changed.
 */
#include "EditorTabFollowUps.h"

namespace vantorel {

EditorTabFollowUps::EditorTabFollowUps(WorkspaceState *workspace, QObject *parent)
    : QObject(parent),
      m_workspace(workspace),
      m_selectedTabID(workspace->selectedTabID()),
      m_tabCount(workspace->tabs().size())
{
    connect(workspace, &WorkspaceState::tabsChanged, this, &EditorTabFollowUps::check);
    connect(workspace, &WorkspaceState::selectedTabIDChanged, this, &EditorTabFollowUps::check);
}

void EditorTabFollowUps::hold()
{
    ++m_holds;
}

void EditorTabFollowUps::release()
{
    // A release without a hold is ignored, and nested holds check only when the count falls from 1
    // to 0.
    if (m_holds > 0 && --m_holds == 0)
        check();
}

void EditorTabFollowUps::check()
{
    if (m_holds > 0)
        return;
    const std::optional<QUuid> selected = m_workspace->selectedTabID();
    const qsizetype count = m_workspace->tabs().size();
    const bool selectionChanged = selected != m_selectedTabID;
    const bool countChanged = count != m_tabCount;
    // Recorded first: what the follow-ups change may bring us back here.
    m_selectedTabID = selected;
    m_tabCount = count;
    if (selectionChanged || countChanged)
        m_workspace->reconcileRowPanes();
    if (selectionChanged)
        m_workspace->noteTabSelected(selected);
}

} // namespace vantorel
