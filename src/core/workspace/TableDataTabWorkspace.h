#pragma once

#include "WorkspaceState.h"
#include "core/tables/TableDataLoader.h"
#include "core/tables/TableDataTabModel.h"

namespace vantorel {

// What a table tab's tasks reach of its workspace: the session, and clearing the inspected row.
// Both hold the workspace weakly, so a task that outlives it does nothing.
TableDataTabModel::Workspace tableDataTabWorkspace(const WorkspaceStatePtr &workspace);

// A loader on the workspace's session and dialect whose console entries go to the workspace's
// console while it exists.
TableDataLoader tableDataLoader(const WorkspaceStatePtr &workspace);

} // namespace vantorel
