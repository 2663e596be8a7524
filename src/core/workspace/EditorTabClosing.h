#pragma once

#include "WorkspaceState.h"

#include <QList>
#include <QUuid>

namespace vantorel {

// Closing tabs from the editor tab strip, and what the workspace lets go of with them.

// Releases what the workspace holds for a closed tab: an SQL tab's run, model, place among the
// recent tabs and cached result; a table tab's page; a board tab's tile runs.
void releaseClosedTab(WorkspaceState &workspace, const WorkspaceTab &tab);

// The close button: removes the tab, releases it, and moves a selection it held to its right
// neighbour (else the new last tab). A tab that is not open changes nothing.
void closeEditorTab(WorkspaceState &workspace, const WorkspaceTab &tab);

// A context-menu command: releases the open tabs among ids, removes them in one change of the
// list, and moves a selection they held, or none, to the last tab left.
void closeEditorTabs(WorkspaceState &workspace, const QList<QUuid> &ids);

} // namespace vantorel
