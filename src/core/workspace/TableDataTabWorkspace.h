#pragma once

#include "WorkspaceState.h"
#include "core/tables/TableDataLoader.h"
#include "core/tables/TableDataTabModel.h"

namespace vantorel {

// What a table tab reaches of its workspace: the session, the catalogue, the kept page states,
// the selection, titles, read-only flag, inserted-row draft, console and inspected row. All hold
// the workspace weakly, so a task that outlives it does nothing.
TableDataTabModel::Workspace tableDataTabWorkspace(const WorkspaceStatePtr &workspace);

// The table-data tab's id, relation and filter.
TableDataTabModel::Tab tableDataTab(const WorkspaceTab &tab);

// A loader on the workspace's session and dialect whose console entries go to the workspace's
// console while it exists.
TableDataLoader tableDataLoader(const WorkspaceStatePtr &workspace);

} // namespace vantorel
