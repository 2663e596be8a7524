#include "TableDataTabWorkspace.h"

namespace vantorel {

TableDataTabModel::Workspace tableDataTabWorkspace(const WorkspaceStatePtr &workspace)
{
    const std::weak_ptr<WorkspaceState> weak = workspace;
    return {
        [weak]() -> DatabaseSessionPtr {
            const WorkspaceStatePtr alive = weak.lock();
            return alive ? alive->session() : nullptr;
        },
        [weak] {
            if (const WorkspaceStatePtr alive = weak.lock())
                alive->setInspectedRow(std::nullopt);
        },
    };
}

TableDataLoader tableDataLoader(const WorkspaceStatePtr &workspace)
{
    const std::weak_ptr<WorkspaceState> weak = workspace;
    ConsoleSink console = [weak](const ConsoleEntry &entry) {
        if (const WorkspaceStatePtr alive = weak.lock())
            alive->appendConsole(entry);
    };
    const DatabaseSessionPtr session = workspace->session();
    return TableDataLoader(session, std::move(console), session ? session->dialect() : nullptr);
}

} // namespace vantorel
