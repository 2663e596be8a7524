#include "EditableResultState.h"

#include "PendingEditGroups.h"

#include "core/boards/RowSorting.h"
#include "core/platform/UserFacingError.h"
#include "core/editing/RowEditError.h"
#include "core/editing/RowEditor.h"

#include <QElapsedTimer>
#include <algorithm>

namespace vantorel {

namespace {

ColumnInfo synthesizedColumn(qint64 index, const QueryColumn &column)
{
    ColumnInfo info;
    info.id = qint32(index + 1);
    info.name = column.name;
    info.dataType = column.dataType;
    info.typeName = column.dataType;
    return info;
}

CellText cellOf(const Row &row, qint64 col)
{
    return col >= 0 && col < row.size() ? row.at(col) : CellText();
}

} // namespace

EditableResultState::EditableResultState(QueryResult result, EditableResult editable,
                                         EditableResultHost host, std::function<void()> onRefresh,
                                         std::chrono::milliseconds sortingSpinnerDelay)
    : m_result(std::move(result)),
      m_editable(std::move(editable)),
      m_host(std::move(host)),
      m_onRefresh(std::move(onRefresh))
{
    for (qsizetype i = 0; i < m_result.columns.size(); ++i) {
        const auto mapped = m_editable.columnByResultIndex.constFind(i);
        m_gridColumns.append(mapped != m_editable.columnByResultIndex.cend()
                                 ? *mapped
                                 : synthesizedColumn(i, m_result.columns.at(i)));
    }
    m_sortingSpinner.setSingleShot(true);
    m_sortingSpinner.setInterval(sortingSpinnerDelay);
    connect(&m_sortingSpinner, &QTimer::timeout, this, [this] {
        m_isSorting = true;
        Q_EMIT changed();
    });
}

EditableResultState::~EditableResultState()
{
    m_sortToken.cancel();
}

RowStore EditableResultState::baseRows() const
{
    return m_patches.isEmpty() ? m_result.rows : RowStore::overlay(m_result.rows, m_patches);
}

RowStore EditableResultState::displayedRows() const
{
    return m_order ? RowStore::reordered(baseRows(), *m_order) : baseRows();
}

qint64 EditableResultState::displayedCount() const
{
    return m_order ? m_order->size() : m_result.rows.count();
}

std::optional<qint64> EditableResultState::baseIndex(qint64 position) const
{
    if (position < 0 || position >= displayedCount())
        return std::nullopt;
    return m_order ? m_order->at(position) : position;
}

Row EditableResultState::baseRow(qint64 base) const
{
    const auto patched = m_patches.constFind(base);
    if (patched != m_patches.cend())
        return *patched;
    return m_result.rows.row(base);
}

std::optional<RowIdentity> EditableResultState::rowIdentity(qint64 base) const
{
    // Without key columns a WHERE would have no condition: such rows are never written.
    if (base < 0 || base >= m_result.rows.count() || m_editable.pkColumns.isEmpty())
        return std::nullopt;
    const Row row = baseRow(base);
    QList<PKValue> values;
    for (const ColumnInfo &key : m_editable.pkColumns) {
        const auto carried
            = std::find_if(m_result.columns.cbegin(), m_result.columns.cend(),
                           [&key](const QueryColumn &column) { return column.name == key.name; });
        if (carried == m_result.columns.cend())
            return std::nullopt;
        values.append(PKValue {key, cellOf(row, carried - m_result.columns.cbegin())});
    }
    return RowIdentity::primaryKey(values);
}

CellText EditableResultState::displayedCell(qint64 position, qint64 col) const
{
    const auto base = baseIndex(position);
    return base ? cellOf(baseRow(*base), col) : CellText();
}

void EditableResultState::notice(const QString &message) const
{
    if (m_host.console)
        m_host.console(ConsoleEntry(ConsoleEntry::Kind::notice, message));
}

void EditableResultState::cellEdited(qint64 row, qint64 col, const CellText &value)
{
    if (row < 0 || row >= displayedCount() || !m_editable.columnByResultIndex.contains(col))
        return;
    if (stagePendingEdit(m_pendingEdits, CellKey {row, col}, value, displayedCell(row, col)))
        Q_EMIT changed();
}

void EditableResultState::stageDeletes()
{
    if (m_selected.isEmpty())
        return;
    if (!m_pendingEdits.isEmpty()) {
        notice(QStringLiteral("Finish or cancel your edits before deleting rows."));
        return;
    }
    if (m_host.readOnly && m_host.readOnly()) {
        notice(QStringLiteral("Connection is read-only \u2014 delete blocked."));
        return;
    }
    QList<qint64> positions(m_selected.cbegin(), m_selected.cend());
    std::sort(positions.begin(), positions.end());
    QSet<qint64> staged;
    for (const qint64 position : std::as_const(positions)) {
        const auto base = baseIndex(position);
        if (!base)
            continue;
        if (!rowIdentity(*base))
            return;
        staged.insert(position);
    }
    if (staged == m_pendingDeletes)
        return;
    m_pendingDeletes = staged;
    Q_EMIT changed();
}

void EditableResultState::commit()
{
    if (!m_pendingEdits.isEmpty())
        commitEdits();
    else
        commitDeletes();
}

void EditableResultState::commitEdits()
{
    if (m_pendingEdits.isEmpty() || m_committingEdits || (m_host.readOnly && m_host.readOnly()))
        return;
    QList<qint64> rows = groupPendingEditsByRow(m_pendingEdits).keys();
    std::sort(rows.begin(), rows.end());
    m_committingEdits = true;
    Q_EMIT changed();
    // Runs on by itself; the task holds the state until it ends.
    runEditCommit(shared_from_this(), rows);
}

QStringList EditableResultState::readBackColumns() const
{
    QList<qint64> indices = m_editable.columnByResultIndex.keys();
    std::sort(indices.begin(), indices.end());
    QStringList names;
    for (const qint64 index : std::as_const(indices))
        names.append(m_editable.columnByResultIndex.value(index).name);
    return names;
}

QCoro::Task<> EditableResultState::runEditCommit(std::shared_ptr<EditableResultState> self,
                                                 QList<qint64> rows)
{
    const EditableResultHost host = self->m_host;
    const RowEditor editor = makeRowEditor(host.session, host.console, host.readOnly);
    const QString label
        = QStringLiteral("%1.%2").arg(self->m_editable.schema, self->m_editable.table);
    auto fail = [&self, &host, &label](const QString &what, const std::exception_ptr &error) {
        if (host.console)
            host.console(ConsoleEntry(ConsoleEntry::Kind::error,
                                      what + QLatin1Char(' ') + label + QStringLiteral(": ")
                                          + errorDescription(error)));
        self->m_committingEdits = false;
        Q_EMIT self->changed();
    };

    SessionTransactionPtr transaction;
    try {
        if (!host.session)
            throw RowEditError::notConnected();
        transaction = co_await host.session->beginTransaction();
    } catch (...) {
        fail(QStringLiteral("BEGIN"), std::current_exception());
        co_return;
    }

    QList<qint64> mappedIndices = self->m_editable.columnByResultIndex.keys();
    std::sort(mappedIndices.begin(), mappedIndices.end());
    const QStringList readBack = self->readBackColumns();
    const RowEditor inTransaction = editor.runningOn(transaction);
    QHash<qint64, Row> returned;
    bool needsRefresh = false;
    bool failed = false;
    try {
        for (const qint64 row : std::as_const(rows)) {
            const auto base = self->baseIndex(row);
            const std::optional<RowIdentity> identity
                = base ? self->rowIdentity(*base) : std::nullopt;
            if (!identity)
                continue;
            QList<RowFieldEdit> fields;
            for (const CellKey &key : groupPendingEditsByRow(self->m_pendingEdits).value(row)) {
                const auto column = self->m_editable.columnByResultIndex.constFind(key.col);
                if (column == self->m_editable.columnByResultIndex.cend())
                    continue;
                const CellText shown = self->displayedCell(row, key.col);
                fields.append(
                    RowFieldEdit {*column, self->m_pendingEdits.value(key, shown), shown});
            }
            const bool readOnly = host.readOnly && host.readOnly();
            const RowUpdateResult updated
                = co_await inTransaction.update(self->m_editable.schema, self->m_editable.table,
                                                fields, *identity, readBack, readOnly);
            // The table's columns come back in result order; the other cells stay as shown.
            if (updated.values && updated.values->size() == mappedIndices.size()
                && *base < self->m_result.rows.count()) {
                Row patched = returned.value(*base, self->baseRow(*base));
                while (patched.size() < self->m_result.columns.size())
                    patched.append(CellText());
                for (qsizetype i = 0; i < mappedIndices.size(); ++i)
                    patched[mappedIndices.at(i)] = updated.values->at(i);
                returned.insert(*base, patched);
            } else {
                needsRefresh = true;
            }
        }
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // The row editor has logged the failure; nothing of this commit stays written.
        co_await transaction->rollback();
        self->m_committingEdits = false;
        Q_EMIT self->changed();
        co_return;
    }
    try {
        co_await transaction->commit();
    } catch (...) {
        fail(QStringLiteral("COMMIT"), std::current_exception());
        co_return;
    }
    for (auto it = returned.cbegin(); it != returned.cend(); ++it)
        self->m_patches.insert(it.key(), it.value());
    self->m_pendingEdits.clear();
    self->m_committingEdits = false;
    Q_EMIT self->changed();
    if (needsRefresh && self->m_onRefresh)
        self->m_onRefresh();
}

void EditableResultState::commitDeletes()
{
    if (m_pendingDeletes.isEmpty() || m_committingDeletes)
        return;
    QList<qint64> positions(m_pendingDeletes.cbegin(), m_pendingDeletes.cend());
    std::sort(positions.begin(), positions.end());
    QList<RowIdentity> identities;
    for (const qint64 position : std::as_const(positions)) {
        const auto base = baseIndex(position);
        if (const auto identity = base ? rowIdentity(*base) : std::nullopt)
            identities.append(*identity);
    }
    if (identities.isEmpty()) {
        m_pendingDeletes.clear();
        m_selected.clear();
        Q_EMIT changed();
        return;
    }
    m_committingDeletes = true;
    Q_EMIT changed();
    runDeleteCommit(shared_from_this(), identities);
}

QCoro::Task<> EditableResultState::runDeleteCommit(std::shared_ptr<EditableResultState> self,
                                                   QList<RowIdentity> identities)
{
    const EditableResultHost host = self->m_host;
    const RowEditor editor = makeRowEditor(host.session, host.console, host.readOnly);
    try {
        const bool readOnly = host.readOnly && host.readOnly();
        co_await editor.deleteRows(self->m_editable.schema, self->m_editable.table, identities,
                                   readOnly);
    } catch (...) {
        // Logged by the row editor; the staged rows stay for another try.
        self->m_committingDeletes = false;
        Q_EMIT self->changed();
        co_return;
    }
    self->m_pendingDeletes.clear();
    self->m_selected.clear();
    self->m_committingDeletes = false;
    Q_EMIT self->changed();
    if (self->m_onRefresh)
        self->m_onRefresh();
}

void EditableResultState::cancelPending()
{
    if (!m_pendingEdits.isEmpty())
        cancelEdits();
    else
        cancelDeletes();
}

void EditableResultState::cancelEdits()
{
    if (m_pendingEdits.isEmpty())
        return;
    m_pendingEdits.clear();
    Q_EMIT changed();
}

void EditableResultState::cancelDeletes()
{
    if (m_pendingDeletes.isEmpty() && m_selected.isEmpty())
        return;
    m_pendingDeletes.clear();
    m_selected.clear();
    Q_EMIT changed();
}

void EditableResultState::setSelection(const QSet<qint64> &positions)
{
    if (positions == m_selected)
        return;
    m_selected = positions;
    Q_EMIT changed();
}

void EditableResultState::clearStaged()
{
    m_pendingEdits.clear();
    m_pendingDeletes.clear();
    m_selected.clear();
}

void EditableResultState::setSort(const std::optional<SortKey> &sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    sortLoadedRows();
}

void EditableResultState::sortLoadedRows()
{
    // The run this one replaces ends without a word; its spinner goes with it.
    m_sortToken.cancel();
    m_sortToken = CancellationToken();
    m_sortingSpinner.stop();
    m_isSorting = false;
    clearStaged();
    qsizetype column = -1;
    if (m_sort) {
        for (qsizetype i = 0; i < m_result.columns.size() && column < 0; ++i) {
            if (m_result.columns.at(i).name == m_sort->columnName)
                column = i;
        }
    }
    if (column < 0) {
        m_order.reset();
        Q_EMIT changed();
        return;
    }
    Q_EMIT changed();
    const RowStore rows = baseRows();
    if (rows.isSpilled())
        m_sortingSpinner.start();
    runSort(weak_from_this(), rows, *m_sort, column, m_gridColumns.at(column).isNumeric(),
            m_sortToken);
}

QCoro::Task<> EditableResultState::runSort(std::weak_ptr<EditableResultState> weak, RowStore rows,
                                           SortKey sort, qsizetype column, bool numeric,
                                           CancellationToken token)
{
    const QList<qint64> order = co_await sortedRowOrder(
        rows, column, sort.direction == SortDirection::asc, sort.nullsFirst, numeric, token);
    const auto self = weak.lock();
    if (!self)
        co_return;
    // A newer sort has its own run, which ends the spinner.
    if (token.isCancelled())
        co_return;
    self->m_sortingSpinner.stop();
    self->m_order = order;
    self->m_isSorting = false;
    Q_EMIT self->changed();
}

std::optional<std::pair<FKTarget, CellText>> EditableResultState::foreignKeyAt(qint64 col,
                                                                               qint64 row) const
{
    if (col < 0 || col >= m_gridColumns.size() || !m_gridColumns.at(col).fkTarget)
        return std::nullopt;
    if (row < 0 || row >= displayedCount())
        return std::nullopt;
    return std::make_pair(*m_gridColumns.at(col).fkTarget, displayedCell(row, col));
}

} // namespace vantorel
