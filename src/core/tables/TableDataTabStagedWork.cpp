// The table tab's grid callbacks and its staged edits and deletions.
#include "TableDataTabModel.h"

#include "core/editing/RowEditError.h"
#include "core/platform/UserFacingError.h"
#include "core/results/PendingEditGroups.h"
#include "core/schema/ForeignKeyGroups.h"
#include "core/schema/SchemaIndexStore.h"

#include <algorithm>

namespace vantorel {

namespace {

CellText cellOf(const Row &row, qint64 col)
{
    return col >= 0 && col < row.size() ? row.at(col) : CellText();
}

QString relationLabel(const TableDataPageState &state)
{
    return state.schema() + QLatin1Char('.') + state.table();
}

// A page row's cells, the server's after a commit, laid into the page's rows.
QList<Row> withRows(QList<Row> rows, const QHash<qint64, Row> &refreshed)
{
    for (auto it = refreshed.cbegin(); it != refreshed.cend(); ++it) {
        if (it.key() < rows.size())
            rows[it.key()] = it.value();
    }
    return rows;
}

} // namespace

void TableDataTabModel::notice(const QString &message) const
{
    if (m_workspace.console)
        m_workspace.console(ConsoleEntry(ConsoleEntry::Kind::notice, message));
}

bool TableDataTabModel::workspaceReadOnly() const
{
    return m_workspace.readOnly && m_workspace.readOnly();
}

RowEditor TableDataTabModel::makeEditor() const
{
    return makeRowEditor(m_workspace.session ? m_workspace.session() : nullptr, m_workspace.console,
                         m_workspace.readOnly);
}

void TableDataTabModel::clearInspector() const
{
    if (m_workspace.clearInspectedRow)
        m_workspace.clearInspectedRow();
}

bool TableDataTabModel::isEditable() const
{
    return m_pageState && !workspaceReadOnly() && canIdentifyRows()
        && m_pageState->pendingDeleteOffsets().isEmpty();
}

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
    const qint64 number = state.pageIndex() * state.pageSize() + *position + 1;
    m_workspace.inspectRow(state.schema(), state.table(), number, state.columns(),
                           state.rows().at(*position), state.rowIdentity(*position));
}

void TableDataTabModel::selectionChanged(const QSet<qint64> &positions)
{
    setSelectedOffsets(positions);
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
    const QList<ForeignKey> keys
        = store ? store->foreignKeysBySourceOID().value(state.relationOID()) : QList<ForeignKey>();
    const QMap<qint64, QList<ForeignKey>> constraints = groupForeignKeysByConstraint(keys);
    for (const ForeignKey &key : keys) {
        if (key.sourceColumn != column.name)
            continue;
        if (constraints.value(key.constraintOID).size() > 1) {
            notice(QStringLiteral("FK navigation: ") + column.name
                   + QStringLiteral(" is part of a composite FK; filtering on ")
                   + column.fkTarget->column + QStringLiteral(" only."));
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
    QHash<CellKey, CellText> edits = state.pendingEdits();
    if (stagePendingEdit(edits, CellKey {row, col}, value, cellOf(state.rows().at(row), col)))
        state.setPendingEdits(edits);
}

void TableDataTabModel::stageDeletes()
{
    if (!m_pageState || m_selectedOffsets.isEmpty())
        return;
    TableDataPageState &state = *m_pageState;
    if (!state.pendingEdits().isEmpty()) {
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
    QSet<qint64> staged;
    for (const qint64 position : m_selectedOffsets) {
        if (position < 0 || position >= state.rows().size())
            continue;
        if (!state.rowIdentity(position)) {
            notice(QStringLiteral("Some selected rows have no identity \u2014 cannot delete."));
            return;
        }
        staged.insert(position);
    }
    clearInspector();
    state.setPendingDeleteOffsets(staged);
}

void TableDataTabModel::commit()
{
    if (m_pageState && !m_pageState->pendingEdits().isEmpty())
        commitEdits();
    else
        commitDeletes();
}

void TableDataTabModel::commitEdits()
{
    if (!m_pageState || m_pageState->pendingEdits().isEmpty() || m_editTask)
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
    QList<qint64> rows = groupPendingEditsByRow(m_pageState->pendingEdits()).keys();
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (const ColumnInfo &column : m_pageState->columns())
        names.append(column.name);
    m_editTask = CancellationToken();
    Q_EMIT committingChanged();
    editBody(QPointer<TableDataTabModel>(this), QPointer<TableDataPageState>(m_pageState.get()),
             rows, makeEditor(), names, *m_editTask);
}

void TableDataTabModel::endCommit(std::optional<CancellationToken> &task,
                                  const CancellationToken &token)
{
    // A cancelled commit's field may already hold the next one.
    if (task != std::optional<CancellationToken>(token))
        return;
    task.reset();
    Q_EMIT committingChanged();
}

QCoro::Task<> TableDataTabModel::editBody(QPointer<TableDataTabModel> self,
                                          QPointer<TableDataPageState> state, QList<qint64> rows,
                                          RowEditor editor, QStringList names,
                                          CancellationToken token)
{
    const quint64 generation = state->pageGeneration();
    const QString schema = state->schema();
    const QString table = state->table();
    // What each row held when the commit began; a page load meanwhile replaces the page's.
    QHash<qint64, Row> originals;
    QHash<qint64, std::optional<RowIdentity>> identities;
    const QHash<CellKey, CellText> startEdits = state->pendingEdits();
    const QList<ColumnInfo> columns = state->columns();
    for (const qint64 row : std::as_const(rows)) {
        originals.insert(row, state->rows().value(row));
        identities.insert(row, state->rowIdentity(row));
    }
    const auto samePage = [&] {
        return state && state->pageGeneration() == generation;
    };
    const auto fail = [&](const std::exception_ptr &error) {
        if (state && !token.isCancelled())
            state->setError(errorDescription(error));
        if (self)
            self->endCommit(self->m_editTask, token);
    };

    SessionTransactionPtr transaction;
    try {
        const DatabaseSessionPtr session
            = self && self->m_workspace.session ? self->m_workspace.session() : nullptr;
        if (!session)
            throw RowEditError::notConnected();
        transaction = co_await session->beginTransaction();
    } catch (...) {
        fail(std::current_exception());
        co_return;
    }
    const RowEditor inTransaction = editor.runningOn(transaction);
    QHash<qint64, Row> refreshed;
    QHash<qint64, RowIdentity> movedTo;
    qint64 attempted = 0;
    bool needsReload = false;
    std::exception_ptr failure;
    try {
        for (const qint64 row : std::as_const(rows)) {
            if (token.isCancelled() || !self)
                break;
            const std::optional<RowIdentity> identity = identities.value(row);
            if (!identity) {
                self->notice(QStringLiteral("A staged row has no identity \u2014 skipped."));
                continue;
            }
            // Edits made or withdrawn during the commit count for the rows not yet sent.
            const QHash<CellKey, CellText> &edits = samePage() ? state->pendingEdits() : startEdits;
            const Row &original = originals.value(row);
            QList<RowFieldEdit> fields;
            bool changes = false;
            for (const CellKey &key : groupPendingEditsByRow(startEdits).value(row)) {
                const CellText before = cellOf(original, key.col);
                const RowFieldEdit field {columns.value(key.col), edits.value(key, before), before};
                changes = changes || field.isChange();
                fields.append(field);
            }
            // Every edit of the row was withdrawn meanwhile: nothing to send.
            if (!changes)
                continue;
            const RowUpdateResult updated = co_await inTransaction.update(
                schema, table, fields, *identity, names, self && self->workspaceReadOnly());
            ++attempted;
            if (updated.values && updated.values->size() == names.size())
                refreshed.insert(row, *updated.values);
            else
                needsReload = true;
            if (updated.identity && updated.identity->kind() == RowIdentity::Kind::ctid)
                movedTo.insert(row, *updated.identity);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || token.isCancelled() || !self) {
        // Nothing of this commit stays written; every edit stays pending.
        co_await transaction->rollback();
        if (failure)
            fail(failure);
        else if (self)
            self->endCommit(self->m_editTask, token);
        co_return;
    }
    try {
        co_await transaction->commit();
    } catch (...) {
        fail(std::current_exception());
        co_return;
    }
    if (!self || !state)
        co_return;
    // A page loaded meanwhile shows other rows at these positions and has its own staged work.
    if (samePage()) {
        for (auto it = refreshed.cbegin(); it != refreshed.cend(); ++it)
            state->setRows(withRows(state->rows(), {{it.key(), it.value()}}));
        if (!movedTo.isEmpty()) {
            // An UPDATE moves a row without a key to a new ctid, perhaps into another partition.
            QList<CellText> ctids = state->ctidValues();
            QList<CellText> oids = state->tableOIDs();
            for (auto it = movedTo.cbegin(); it != movedTo.cend(); ++it) {
                if (it.key() < ctids.size())
                    ctids[it.key()] = it.value().rowID();
                if (it.key() < oids.size() && it.value().tableOID())
                    oids[it.key()] = *it.value().tableOID();
            }
            state->setCtidValues(ctids, oids);
        }
        if (refreshed.size() < attempted)
            self->notice(
                QStringLiteral("Updated %1 of %2 rows \u2014 others changed or already removed.")
                    .arg(refreshed.size())
                    .arg(attempted));
        state->setPendingEdits({});
        self->clearInspector();
        if (needsReload)
            self->refresh();
    }
    self->endCommit(self->m_editTask, token);
}

void TableDataTabModel::commitDeletes()
{
    if (!m_pageState || m_pageState->pendingDeleteOffsets().isEmpty() || m_deleteTask)
        return;
    QList<qint64> positions(m_pageState->pendingDeleteOffsets().cbegin(),
                            m_pageState->pendingDeleteOffsets().cend());
    std::sort(positions.begin(), positions.end());
    QList<RowIdentity> identities;
    for (const qint64 position : std::as_const(positions)) {
        if (const std::optional<RowIdentity> identity = m_pageState->rowIdentity(position))
            identities.append(*identity);
    }
    if (identities.isEmpty()) {
        m_pageState->setPendingDeleteOffsets({});
        setSelectedOffsets({});
        return;
    }
    m_deleteTask = CancellationToken();
    Q_EMIT committingChanged();
    deleteBody(QPointer<TableDataTabModel>(this), QPointer<TableDataPageState>(m_pageState.get()),
               identities, makeEditor(), *m_deleteTask);
}

QCoro::Task<> TableDataTabModel::deleteBody(QPointer<TableDataTabModel> self,
                                            QPointer<TableDataPageState> state,
                                            QList<RowIdentity> identities, RowEditor editor,
                                            CancellationToken token)
{
    const quint64 generation = state->pageGeneration();
    qint64 deleted = 0;
    try {
        const bool readOnly = self && self->workspaceReadOnly();
        deleted = co_await editor.deleteRows(state->schema(), state->table(), identities, readOnly);
    } catch (...) {
        // The row editor logged it; the staged rows stay for another try.
        if (state && !token.isCancelled())
            state->setError(errorDescription(std::current_exception()));
        if (self)
            self->endCommit(self->m_deleteTask, token);
        co_return;
    }
    if (!state || state->pageGeneration() != generation) {
        if (self)
            self->endCommit(self->m_deleteTask, token);
        co_return;
    }
    // The rows are gone whoever is still looking: they are no longer staged.
    state->setPendingDeleteOffsets({});
    if (!self || token.isCancelled())
        co_return;
    if (deleted < identities.size())
        self->notice(
            QStringLiteral("Deleted %1 of %2 rows \u2014 others changed or already removed.")
                .arg(deleted)
                .arg(identities.size()));
    self->setSelectedOffsets({});
    self->clearInspector();
    self->refresh();
    self->endCommit(self->m_deleteTask, token);
}

void TableDataTabModel::cancelPending()
{
    if (!m_pageState)
        return;
    if (!m_pageState->pendingEdits().isEmpty())
        m_pageState->setPendingEdits({});
    else
        discardStagedDeletes();
}

void TableDataTabModel::discardStagedDeletes()
{
    if (m_pageState)
        m_pageState->setPendingDeleteOffsets({});
    setSelectedOffsets({});
}

void TableDataTabModel::cancelCommits()
{
    const bool running = m_editTask || m_deleteTask;
    for (std::optional<CancellationToken> *task : {&m_editTask, &m_deleteTask}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    if (running)
        Q_EMIT committingChanged();
}

} // namespace vantorel
