// The workspace's table navigation and row panes: opening table-data tabs, following a
// foreign key, and keeping the inspected and drafted rows in step with the selected tab.

#include "WorkspaceState.h"

#include "core/app/UsageCounters.h"

namespace vantorel {

namespace {

// The clause that finds the referenced rows: the key equal to the cell, or NULL for NULL.
FilterClause foreignKeyClause(const QString &column, const CellText &value)
{
    FilterClause clause;
    clause.connector = FilterConnector::and_;
    clause.column = column;
    clause.op = value ? FilterOperator::equal : FilterOperator::isNull;
    clause.value = value.value_or(QString());
    clause.isAnyColumn = false;
    return clause;
}

const WorkspaceTab *findTab(const QList<WorkspaceTab> &tabs, const std::optional<QUuid> &id)
{
    if (!id)
        return nullptr;
    for (const WorkspaceTab &tab : tabs) {
        if (tab.id == *id)
            return &tab;
    }
    return nullptr;
}

// The filter plays no part: every tab of the table's data keeps its rows in the panes.
bool showsTableData(const WorkspaceTab *tab, const QString &schema, const QString &table)
{
    return tab && tab->kind.kindCase() == WorkspaceTab::Kind::Case::tableData
        && tab->kind.schema() == schema && tab->kind.table() == table;
}

} // namespace

void WorkspaceState::openTable(const RelationInfo &relation)
{
    const WorkspaceTab::Kind kind = WorkspaceTab::Kind::tableData(relation.schema, relation.name);
    for (const WorkspaceTab &tab : std::as_const(m_tabs)) {
        if (tab.kind == kind) {
            setSelectedTabID(tab.id);
            return;
        }
    }
    usageCountersBump(UsageMetric::tabsOpened);
    WorkspaceTab tab;
    tab.kind = kind;
    tab.title = relation.name;
    appendSelectedTab(tab);
}

void WorkspaceState::openFilteredTable(const QString &schema, const QString &table,
                                       const CompositeFilter &filter)
{
    usageCountersBump(UsageMetric::tabsOpened);
    WorkspaceTab tab;
    tab.kind = WorkspaceTab::Kind::tableData(schema, table, filter);
    tab.title = WorkspaceTab::tableDataTitle(table, filter.clauses);
    appendSelectedTab(tab);
}

void WorkspaceState::openForeignKeyTarget(const FKTarget &target, const CellText &value)
{
    openFilteredTable(target.schema, target.table,
                      CompositeFilter {{foreignKeyClause(target.column, value)}});
}

void WorkspaceState::inspectRow(const std::optional<InspectedRowSnapshot> &row)
{
    setInspectedRow(row);
    if (row)
        setNewRowDraft(std::nullopt);
}

void WorkspaceState::updateInspectedRow(const Row &values,
                                        const std::optional<RowIdentity> &identity)
{
    if (!m_inspectedRow || !m_inspectedRow->identity || !m_selectedTabID)
        return;
    Q_EMIT inspectedRowSaved(*m_inspectedRow->identity, values);
    if (!m_inspectedRow || !m_inspectedRow->identity)
        return;
    const std::shared_ptr<TableDataPageState> page = m_tableDataModels.value(*m_selectedTabID);
    if (!page || page->schema() != m_inspectedRow->schema || page->table() != m_inspectedRow->table
        || page->columns().size() != values.size())
        return;
    const std::optional<qint64> index = page->rowIndex(*m_inspectedRow->identity);
    if (!index)
        return;
    QList<Row> rows = page->rows();
    rows[*index] = values;
    QList<CellText> ctids = page->ctidValues();
    QList<CellText> tableOIDs = page->tableOIDs();
    // An UPDATE moves a row without a key: the next save must find it where it is now.
    if (identity && identity->kind() == RowIdentity::Kind::ctid && *index < ctids.size()) {
        ctids[*index] = identity->rowID();
        if (identity->tableOID() && *index < tableOIDs.size())
            tableOIDs[*index] = identity->tableOID();
    }
    page->setRows(rows);
    page->setCtidValues(ctids, tableOIDs);
    InspectedRowSnapshot refreshed = *m_inspectedRow;
    refreshed.values = values;
    refreshed.identity = page->rowIdentity(*index);
    setInspectedRow(refreshed);
}

void WorkspaceState::reconcileRowPanes()
{
    // Both decided before either setter runs: an observer may change the tabs meanwhile.
    const WorkspaceTab *selected = findTab(m_tabs, m_selectedTabID);
    const bool dropDraft
        = m_newRowDraft && !showsTableData(selected, m_newRowDraft->schema, m_newRowDraft->table);
    const bool dropRow = m_inspectedRow
        && !showsTableData(selected, m_inspectedRow->schema, m_inspectedRow->table);
    if (dropDraft)
        setNewRowDraft(std::nullopt);
    if (dropRow)
        setInspectedRow(std::nullopt);
}

} // namespace vantorel
