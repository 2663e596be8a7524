// The table tab's grid callbacks and its staged edits and deletions.
#include "TableDataTabModel.h"

#include "core/platform/UserFacingError.h"
#include "core/schema/ForeignKeyGroups.h"
#include "core/schema/SchemaIndexStore.h"

#include <algorithm>

namespace vantorel {

namespace {

// Builds plain text for notices, such as `sales.orders`; neither name is quoted, so the result is
// not meant for SQL.
QString relationLabel(const TableDataPageState &state)
{
    return state.schema() + QLatin1Char('.') + state.table();
}

} // namespace

// The console callback is optional, and calling an empty `std::function` would throw
// `std::bad_function_call`. Without one the message is dropped.
void TableDataTabModel::notice(const QString &message) const
{
    if (m_workspace.console)
        m_workspace.console(ConsoleEntry(ConsoleEntry::Kind::notice, message));
}

// A workspace that gave no `readOnly` callback counts as writable.
bool TableDataTabModel::workspaceReadOnly() const
{
    return m_workspace.readOnly && m_workspace.readOnly();
}

void TableDataTabModel::clearInspector() const
{
    if (m_workspace.clearInspectedRow)
        m_workspace.clearInspectedRow();
}

// Staged deletions switch editing off; `stageDeletes()` keeps the other half of that rule by
// refusing while edits are pending.
bool TableDataTabModel::isEditable() const
{
    // Rows being replaced take no edits until the new ones are in.
    return m_pageState && !workspaceReadOnly() && canIdentifyRows()
        && m_pageState->pendingDeleteOffsets().isEmpty()
        && !m_pageState->stagedWork()->isReplacingRows();
}

// The connection is checked first, so its reason wins when the rows also lack an identity. No
// reason does not mean editable: staged deletions or rows being replaced make `isEditable()` false
// while this still returns nothing.
std::optional<QString> TableDataTabModel::readOnlyReason() const
{
    if (workspaceReadOnly())
        return QStringLiteral("Connection is read-only");
    if (!canIdentifyRows())
        return QStringLiteral("No primary key \u2014 rows can't be edited here");
    return std::nullopt;
}

void TableDataTabModel::rowSelected(std::optional<qint64> position)
{
    if (!m_pageState || !position || *position < 0 || *position >= m_pageState->rows().size())
        return;
    if (!m_workspace.inspectRow)
        return;
    const TableDataPageState &state = *m_pageState;
    // Pages count from 0 and the inspector's rows from 1: position 5 on page 2 with 200 rows a
    // page is 2 * 200 + 5 + 1 = 406.
    const qint64 number = state.pageIndex() * state.pageSize() + *position + 1;
    const std::optional<RowIdentity> identity = state.rowIdentity(*position);
    const Row &values = state.rows().at(*position);
    // Staged values are kept by identity, so a row that has one is shown with its pending edits
    // laid over the fetched cells. A row without one shows the cells as fetched.
    m_workspace.inspectRow(state.schema(), state.table(), number, state.columns(),
                           identity ? state.stagedWork()->withStagedValues(*identity, values)
                                    : values,
                           identity);
}

void TableDataTabModel::selectionChanged(const QSet<qint64> &positions)
{
    setSelectedOffsets(positions);
    // The inspector shows a single row, so it is cleared once two or more are selected. A
    // selection of one or none leaves it alone here.
    if (positions.size() >= 2)
        clearInspector();
}

void TableDataTabModel::followForeignKey(qint64 col, qint64 row)
{
    if (!m_pageState)
        return;
    const TableDataPageState &state = *m_pageState;
    if (col < 0 || col >= state.columns().size() || row < 0 || row >= state.rows().size())
        return;
    const ColumnInfo &column = state.columns().at(col);
    if (!column.fkTarget)
        return;
    const CellText value = cellOf(state.rows().at(row), col);
    const SchemaIndexStore *store = m_workspace.schemaStore ? m_workspace.schemaStore() : nullptr;
    // Without a catalogue the list is empty: the composite check below finds nothing to report,
    // and the navigation still goes ahead.
    const QList<ForeignKey> keys
        = store ? store->foreignKeysBySourceOID().value(state.relationOID()) : QList<ForeignKey>();
    // A constraint over several columns has several entries with the same `constraintOID`, so a
    // group larger than one marks a composite key.
    const QMap<qint64, QList<ForeignKey>> constraints = groupForeignKeysByConstraint(keys);
    for (const ForeignKey &key : keys) {
        if (key.sourceColumn != column.name)
            continue;
        if (constraints.value(key.constraintOID).size() > 1) {
            notice(QStringLiteral("FK navigation: ") + column.name
                   + QStringLiteral(" is part of a composite FK; filtering on ")
                   + column.fkTarget->column + QStringLiteral(" only."));
            // One notice is enough even when the column belongs to several composite keys. Leaving
            // the loop does not stop the navigation, which then filters on this column's value
            // alone.
            break;
        }
    }
    if (m_workspace.openForeignKeyTarget)
        m_workspace.openForeignKeyTarget(*column.fkTarget, value);
}

void TableDataTabModel::cellEdited(qint64 row, qint64 col, const CellText &value)
{
    if (!m_pageState)
        return;
    TableDataPageState &state = *m_pageState;
    if (row < 0 || row >= state.rows().size() || col < 0 || col >= state.columns().size())
        return;
    const std::optional<RowIdentity> identity = state.rowIdentity(row);
    if (!identity) {
        notice(QStringLiteral("This row has no identity \u2014 it cannot be edited."));
        return;
    }
    // The edit is filed under the row's identity, not its position, so it can be matched to the
    // row again after positions change. The fetched cell goes along as the value it replaces.
    state.stagedWork()->stageEdit(*identity, col, value, cellOf(state.rows().at(row), col));
}

void TableDataTabModel::stageDeletes()
{
    if (!m_pageState || m_selectedOffsets.isEmpty() || m_pageState->stagedWork()->isReplacingRows())
        return;
    TableDataPageState &state = *m_pageState;
    if (!state.stagedWork()->edits().isEmpty()) {
        notice(QStringLiteral("Finish or cancel your pending edits before deleting rows."));
        return;
    }
    if (workspaceReadOnly()) {
        notice(QStringLiteral("Connection is read-only \u2014 delete blocked."));
        return;
    }
    if (!canIdentifyRows()) {
        notice(relationLabel(state)
               + QStringLiteral(" has no primary key or ctid \u2014 cannot delete rows."));
        return;
    }
    // A `QSet` has no defined order; sorting the positions stages the rows in page order.
    QList<qint64> positions(m_selectedOffsets.cbegin(), m_selectedOffsets.cend());
    std::sort(positions.begin(), positions.end());
    QList<RowIdentity> staged;
    for (const qint64 position : std::as_const(positions)) {
        if (position < 0 || position >= state.rows().size())
            continue;
        const std::optional<RowIdentity> identity = state.rowIdentity(position);
        // One row without an identity abandons the whole request. Nothing has been staged by then,
        // because the list is handed over only after the loop; positions outside the page are
        // merely skipped.
        if (!identity) {
            notice(QStringLiteral("Some selected rows have no identity \u2014 cannot delete."));
            return;
        }
        staged.append(*identity);
    }
    clearInspector();
    state.stagedWork()->stageDeletes(staged);
}

void TableDataTabModel::commit()
{
    // Edits take precedence. With nothing staged at all, `commitDeletes()` returns without sending
    // anything.
    if (m_pageState && !m_pageState->stagedWork()->edits().isEmpty())
        commitEdits();
    else
        commitDeletes();
}

bool TableDataTabModel::isCommittingEdits() const
{
    return m_pageState && m_pageState->stagedWork()->isCommittingEdits();
}

bool TableDataTabModel::isCommittingDeletes() const
{
    return m_pageState && m_pageState->stagedWork()->isCommittingDeletes();
}

void TableDataTabModel::commitEdits()
{
    // The check for a running commit keeps a second call from sending the same edits twice.
    if (!m_pageState || m_pageState->stagedWork()->edits().isEmpty() || isCommittingEdits())
        return;
    if (workspaceReadOnly()) {
        notice(QStringLiteral("Connection is read-only \u2014 update blocked."));
        return;
    }
    if (!canIdentifyRows()) {
        notice(relationLabel(*m_pageState)
               + QStringLiteral(" has no primary key or ctid \u2014 cannot update rows."));
        return;
    }
    TableDataPageState &state = *m_pageState;
    // The rows go in page order, each with the values shown when the commit starts.
    QList<StagedRowUpdate> rows;
    for (qint64 position = 0; position < state.rows().size(); ++position) {
        const std::optional<RowIdentity> identity = state.rowIdentity(position);
        // A row without an identity gets the end iterator, so the single test below passes over it
        // and over rows without edits alike.
        const auto cells = identity ? state.stagedWork()->edits().constFind(*identity)
                                    : state.stagedWork()->edits().cend();
        if (cells == state.stagedWork()->edits().cend())
            continue;
        StagedRowUpdate row {*identity, {}};
        // Ascending column order makes the fields independent of the container's key order: edits
        // to columns 4 and 1 go out as 1, then 4.
        QList<qint64> cols = cells->keys();
        std::sort(cols.begin(), cols.end());
        for (const qint64 col : std::as_const(cols)) {
            const CellText before = cellOf(state.rows().at(position), col);
            row.fields.append(
                {col, RowFieldEdit {state.columns().value(col), cells->value(col), before}});
        }
        rows.append(row);
    }
    // Read back as the page reads them.
    const ReadBackColumns readBack(state.columns().cbegin(), state.columns().cend());
    // The commit can outlast both the tab and its page state, so the callback holds `QPointer`s,
    // which turn null on destruction where a raw `this` would dangle.
    const QPointer<TableDataTabModel> self(this);
    const QPointer<TableDataPageState> page(m_pageState.get());
    state.stagedWork()->commitEdits(rows, readBack, [self, page](const StagedEditOutcome &outcome) {
        editsCommitted(self, page, outcome);
    });
}

// Static because the model may be gone when the outcome arrives. The page state is patched first,
// as it can outlive its view; notices, inspector and reload need a model that still shows it.
void TableDataTabModel::editsCommitted(const QPointer<TableDataTabModel> &self,
                                       const QPointer<TableDataPageState> &state,
                                       const StagedEditOutcome &outcome)
{
    if (!state)
        return;
    if (!outcome.committed) {
        state->setError(outcome.error);
        return;
    }
    // Written back by identity: a page loaded meanwhile shows the rows it still holds.
    QList<Row> rows = state->rows();
    QList<CellText> ctids = state->ctidValues();
    QList<CellText> oids = state->tableOIDs();
    qint64 refreshed = 0;
    bool needsReload = false;
    for (const auto &[identity, updated] : outcome.written) {
        // The lookup uses the identity from before the update, while the page state still holds
        // the old ctids; they are replaced only after the loop.
        const std::optional<qint64> position = state->rowIndex(identity);
        // A row that was not read back, or whose cell count differs from the page's columns,
        // cannot be patched in place and calls for a reload.
        if (!updated.values || updated.values->size() != state->columns().size()) {
            needsReload = true;
            continue;
        }
        // Counted before the position is checked, so a row that was updated but is no longer on
        // the page still counts as updated.
        ++refreshed;
        if (!position)
            continue;
        rows[*position] = *updated.values;
        // An UPDATE moves a row without a key to a new ctid, perhaps into another partition.
        if (updated.identity && updated.identity->kind() == RowIdentity::Kind::ctid) {
            // The bounds checks leave ctid and table OID lists shorter than the rows as they are.
            if (*position < ctids.size())
                ctids[*position] = updated.identity->rowID();
            if (*position < oids.size() && updated.identity->tableOID())
                oids[*position] = *updated.identity->tableOID();
        }
    }
    // Cells and row addresses must go back together: new cells beside an old ctid would leave the
    // row identified by a version the UPDATE has replaced.
    state->setRows(rows);
    state->setCtidValues(ctids, oids);
    if (!self || self->m_pageState.get() != state) {
        // Nobody shows the page now: its next showing reloads it.
        if (needsReload)
            state->markStale();
        return;
    }
    // Each row missing from the count has also set `needsReload`, so this notice is followed by a
    // refresh. With 3 rows written and 2 read back it says "Updated 2 of 3 rows".
    if (refreshed < outcome.written.size())
        self->notice(
            QStringLiteral("Updated %1 of %2 rows \u2014 others changed or already removed.")
                .arg(refreshed)
                .arg(outcome.written.size()));
    self->clearInspector();
    if (needsReload)
        self->refresh();
}

void TableDataTabModel::commitDeletes()
{
    if (!m_pageState || m_pageState->stagedWork()->deletes().isEmpty() || isCommittingDeletes())
        return;
    const QPointer<TableDataTabModel> self(this);
    const QPointer<TableDataPageState> page(m_pageState.get());
    // Sends the identities staged earlier, not the current selection, which may have changed
    // since.
    m_pageState->stagedWork()->commitDeletes(m_pageState->stagedWork()->deletes(),
                                             [self, page](const StagedDeleteOutcome &outcome) {
                                                 deletesCommitted(self, page, outcome);
                                             });
}

// Unlike edits, a successful deletion patches nothing in place: the page is reloaded or marked
// stale, since removing rows shifts those after them and changes the total.
void TableDataTabModel::deletesCommitted(const QPointer<TableDataTabModel> &self,
                                         const QPointer<TableDataPageState> &state,
                                         const StagedDeleteOutcome &outcome)
{
    if (!state)
        return;
    if (!outcome.deleted) {
        state->setError(outcome.error);
        return;
    }
    if (!self || self->m_pageState.get() != state) {
        // Nobody shows the page now: its next showing reloads it.
        state->markStale();
        return;
    }
    if (outcome.removed < outcome.asked)
        self->notice(
            QStringLiteral("Deleted %1 of %2 rows \u2014 others changed or already removed.")
                .arg(outcome.removed)
                .arg(outcome.asked));
    // Positions refer to the rows before the deletion; kept across the reload, position 4 could
    // select a different row.
    self->setSelectedOffsets({});
    self->clearInspector();
    self->refresh();
}

void TableDataTabModel::cancelPending()
{
    if (!m_pageState)
        return;
    // One call withdraws one kind of work: while edits are pending, the selection stays as it is.
    if (!m_pageState->stagedWork()->edits().isEmpty())
        m_pageState->stagedWork()->withdrawEdits();
    else
        discardStagedDeletes();
}

void TableDataTabModel::discardStagedDeletes()
{
    if (m_pageState)
        m_pageState->stagedWork()->withdrawDeletes();
    // The selection is emptied even when there is no page state or nothing was staged.
    setSelectedOffsets({});
}

} // namespace vantorel
