/*
 * Connects a table tab to its workspace through a set of callbacks, and builds the loader that
 * runs on the workspace's session. Apart from reconnect, which is fetched once during building,
 * each callback locks a weak pointer for the length of one call. Once the workspace is gone, a
 * callback does nothing or answers with an empty value, so callers have to handle null, none and
 * false.
 */
#include "TableDataTabWorkspace.h"

namespace vantorel {

TableDataTabModel::Workspace tableDataTabWorkspace(const WorkspaceStatePtr &workspace)
{
    // The callbacks capture this rather than the shared pointer, which would keep the workspace
    // alive as long as a copy of one of them exists.
    const std::weak_ptr<WorkspaceState> weak = workspace;
    TableDataTabModel::Workspace seam;
    seam.session = [weak]() -> DatabaseSessionPtr {
        const WorkspaceStatePtr alive = weak.lock();
        return alive ? alive->session() : nullptr;
    };
    // Here the workspace is used directly and not through a lock, so it must not be null when this
    // function is called.
    seam.reconnect = workspace->sessionReconnect();
    seam.clearInspectedRow = [weak] {
        if (const WorkspaceStatePtr alive = weak.lock())
            alive->setInspectedRow(std::nullopt);
    };
    seam.schemaStore = [weak]() -> SchemaIndexStore * {
        // The lock ends on return and the raw pointer owns nothing, so it must not be used after
        // the workspace may have gone.
        const WorkspaceStatePtr alive = weak.lock();
        return alive ? alive->schemaStore() : nullptr;
    };
    seam.storedPageState = [weak](const QUuid &tabID) -> std::shared_ptr<TableDataPageState> {
        const WorkspaceStatePtr alive = weak.lock();
        // Null can mean that no state is stored for the tab or that the workspace is gone.
        return alive ? alive->tableDataModels().value(tabID) : nullptr;
    };
    seam.storePageState = [weak](const QUuid &tabID, std::shared_ptr<TableDataPageState> state) {
        if (const WorkspaceStatePtr alive = weak.lock())
            alive->tableDataModels().insert(tabID, std::move(state));
    };
    seam.selectedTabID = [weak]() -> std::optional<QUuid> {
        const WorkspaceStatePtr alive = weak.lock();
        return alive ? alive->selectedTabID() : std::nullopt;
    };
    seam.retitleTab
        = [weak](const QUuid &tabID, const QString &table, const QList<FilterClause> &clauses) {
              if (const WorkspaceStatePtr alive = weak.lock())
                  alive->setTabTitle(tabID, WorkspaceTab::tableDataTitle(table, clauses));
          };
    seam.readOnly = [weak] {
        const WorkspaceStatePtr alive = weak.lock();
        return alive && alive->readOnly();
    };
    seam.connectionID = [weak] {
        const WorkspaceStatePtr alive = weak.lock();
        return alive ? alive->connectionID() : QUuid();
    };
    seam.draftNewRow
        = [weak](const QString &schema, const QString &table, const QList<ColumnInfo> &columns) {
              if (const WorkspaceStatePtr alive = weak.lock())
                  alive->setNewRowDraft(NewRowDraft {schema, table, columns});
          };
    seam.makeLoader = [weak]() -> std::optional<TableDataLoader> {
        const WorkspaceStatePtr alive = weak.lock();
        if (!alive)
            return std::nullopt;
        // The loader is made anew on each call, so it gets the session the workspace has at that
        // moment.
        return tableDataLoader(alive);
    };
    seam.identity = [weak]() -> const QObject * {
        // The temporary shared pointer ends with this statement; the result does not keep the
        // workspace alive.
        return weak.lock().get();
    };
    seam.console = [weak](const ConsoleEntry &entry) {
        if (const WorkspaceStatePtr alive = weak.lock())
            alive->appendConsole(entry);
    };
    seam.inspectRow = [weak](const QString &schema, const QString &table, qint64 rowNumber,
                             const QList<ColumnInfo> &columns, const Row &values,
                             const std::optional<RowIdentity> &identity) {
        // The snapshot's queryColumns is not given and stays empty, so no column of the row counts
        // as computed by a query. The row number has to fit an int.
        if (const WorkspaceStatePtr alive = weak.lock())
            alive->inspectRow(
                InspectedRowSnapshot {schema, table, int(rowNumber), columns, values, identity});
    };
    seam.fileWrites = [weak]() -> ResultFileWrites * {
        const WorkspaceStatePtr alive = weak.lock();
        return alive ? alive->fileWrites() : nullptr;
    };
    seam.openForeignKeyTarget = [weak](const FKTarget &target, const CellText &value) {
        if (const WorkspaceStatePtr alive = weak.lock())
            alive->openForeignKeyTarget(target, value);
    };
    return seam;
}

TableDataTabModel::Tab tableDataTab(const WorkspaceTab &tab)
{
    return {tab.id, tab.kind.schema(), tab.kind.table(), tab.kind.filter()};
}

TableDataLoader tableDataLoader(const WorkspaceStatePtr &workspace)
{
    const std::weak_ptr<WorkspaceState> weak = workspace;
    ConsoleSink console = [weak](const ConsoleEntry &entry) {
        if (const WorkspaceStatePtr alive = weak.lock())
            alive->appendConsole(entry);
    };
    // Read once, so that the loader's session and dialect belong together. A workspace without a
    // session yields a loader with a null session and a null dialect.
    const DatabaseSessionPtr session = workspace->session();
    return TableDataLoader(session, std::move(console), session ? session->dialect() : nullptr);
}

} // namespace vantorel
