/*
 * Holds a query result that can be edited and sorted in place. The fetched rows stay as they came:
 * values written back lie over them as patches by base row number, and a sort is an order laid
 * over both. The grid speaks in displayed positions while staged work is keyed by row identity, so
 * most calls translate between the two. Edits are staged, committed and patched in; deletes are
 * staged, committed and followed by a refresh. A new sort first drops whatever is staged. The
 * state must be owned by a shared pointer, because commits hold on to it until they are answered.
 */
#include "EditableResultState.h"

#include "core/platform/UserFacingError.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSignalBlocker>
#include <algorithm>

namespace vantorel {

namespace {

// Stands in for a result column that no table column backs, such as an expression. Its id is just
// the position counted from 1.
ColumnInfo synthesizedColumn(qint64 index, const QueryColumn &column)
{
    ColumnInfo info;
    info.id = qint32(index + 1);
    info.name = column.name;
    info.dataType = column.dataType;
    info.typeName = column.catalogueTypeName();
    return info;
}

} // namespace

EditableResultState::EditableResultState(QueryResult result, EditableResult editable,
                                         EditableResultHost host, std::function<void()> onRefresh,
                                         std::chrono::milliseconds sortingSpinnerDelay)
    : m_result(std::move(result)),
      m_editable(std::move(editable)),
      m_host(std::move(host)),
      m_onRefresh(std::move(onRefresh)),
      m_sorting(sortingSpinnerDelay, RowSortRun::Landing::laterTurn)
{
    // Copied into the callback, so the staged work keeps this session without reaching back into
    // the state.
    const DatabaseSessionPtr session = m_host.session;
    m_work = std::make_shared<StagedRowWork>(
        StagedRowWorkHost {[session] { return session; }, m_host.console, m_host.readOnly},
        m_editable.schema, m_editable.table);
    connect(m_work.get(), &StagedRowWork::changed, this, &EditableResultState::changed);
    // One grid column per result column, in the same order, so an index into either list fits the
    // other.
    for (qsizetype i = 0; i < m_result.columns.size(); ++i) {
        const auto mapped = m_editable.columnByResultIndex.constFind(i);
        m_gridColumns.append(mapped != m_editable.columnByResultIndex.cend()
                                 ? *mapped
                                 : synthesizedColumn(i, m_result.columns.at(i)));
    }
    // The flag turns true only here, so a sort that lands before this signal shows no spinner.
    connect(&m_sorting, &RowSortRun::spinnerDue, this, [this] {
        m_isSorting = true;
        Q_EMIT changed();
    });
    connect(&m_sorting, &RowSortRun::sorted, this, &EditableResultState::finishSort);
}

EditableResultState::~EditableResultState() = default;

QSet<int> EditableResultState::queryColumns() const
{
    QSet<int> positions;
    for (qsizetype i = 0; i < m_gridColumns.size(); ++i) {
        if (!m_editable.columnByResultIndex.contains(i))
            positions.insert(int(i));
    }
    return positions;
}

RowStore EditableResultState::baseRows() const
{
    return m_patches.isEmpty() ? m_result.rows : RowStore::overlay(m_result.rows, m_patches);
}

// The order holds base row numbers, so the patches go on first, while the rows still stand in base
// order.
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
    // With the order 2, 0, 1 the row displayed at 0 is base row 2.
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
    // Reads the patched row, so once a changed key is written back, the row's identity follows it.
    const Row row = baseRow(base);
    QList<PKValue> values;
    for (const ColumnInfo &key : m_editable.pkColumns) {
        // The result column that carries the key itself: an expression named like the key
        // (select id + 1 as id, * …) holds other values and would address another row.
        std::optional<qint64> carried;
        // A key selected twice is carried by two columns. The hash has no fixed order, so the
        // lowest position is picked to give the same answer each time.
        for (auto it = m_editable.columnByResultIndex.cbegin();
             it != m_editable.columnByResultIndex.cend(); ++it) {
            if (it->name == key.name && it.key() >= 0 && it.key() < m_result.columns.size()
                && (!carried || it.key() < *carried))
                carried = it.key();
        }
        if (!carried)
            return std::nullopt;
        values.append(PKValue {key, cellOf(row, *carried)});
    }
    return m_editable.keysMayRepeat ? RowIdentity::queriedKey(values)
                                    : RowIdentity::primaryKey(values);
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

std::optional<qint64> EditableResultState::baseOf(const RowIdentity &identity) const
{
    const auto hint = m_baseHints.constFind(identity);
    // A hint is checked against the row's present identity, because a patch may have changed the
    // key since it was stored.
    if (hint != m_baseHints.cend() && rowIdentity(*hint) == identity)
        return *hint;
    // A write-back may have moved the key; look once through the rows.
    for (qint64 base = 0; base < m_result.rows.count(); ++base) {
        // This scan costs a pass over the rows, so its find is stored for the next call. If
        // several rows share an identity, the first one answers.
        if (rowIdentity(base) == identity) {
            m_baseHints.insert(identity, base);
            return base;
        }
    }
    return std::nullopt;
}

std::optional<qint64> EditableResultState::positionOf(const RowIdentity &identity) const
{
    const auto base = baseOf(identity);
    if (!base)
        return std::nullopt;
    if (!m_order)
        return *base;
    // The reverse of the order: for 2, 0, 1 it maps base row 2 to position 0 and base row 0 to
    // position 1. It must be rebuilt whenever the order changes.
    const auto position = m_positionOfBase.constFind(*base);
    return position != m_positionOfBase.cend() ? std::optional<qint64>(*position) : std::nullopt;
}

void EditableResultState::patchRow(const RowIdentity &identity, const Row &values)
{
    const auto base = baseOf(identity);
    // An unknown row, a row of the wrong width or unchanged values leave everything as it is,
    // without a signal.
    if (!base || values.size() != m_result.columns.size() || baseRow(*base) == values)
        return;
    // The order is left alone, so the row keeps its place even if the sorted column changed.
    m_patches.insert(*base, values);
    tellRowsPatched();
    Q_EMIT changed();
}

// Hands over all patches gathered so far, not just the latest.
void EditableResultState::tellRowsPatched() const
{
    if (m_onRowsPatched && !m_patches.isEmpty())
        m_onRowsPatched(m_patches);
}

QHash<CellKey, CellText> EditableResultState::pendingEdits() const
{
    QHash<CellKey, CellText> edits;
    for (auto row = m_work->edits().cbegin(); row != m_work->edits().cend(); ++row) {
        const auto position = positionOf(row.key());
        // An edit whose row can no longer be found is left out of the display but stays staged.
        if (!position)
            continue;
        for (auto cell = row->cbegin(); cell != row->cend(); ++cell)
            edits.insert(CellKey {*position, cell.key()}, cell.value());
    }
    return edits;
}

QSet<qint64> EditableResultState::pendingDeleteOffsets() const
{
    QSet<qint64> positions;
    for (const RowIdentity &row : m_work->deletes()) {
        if (const auto position = positionOf(row))
            positions.insert(*position);
    }
    return positions;
}

void EditableResultState::cellEdited(qint64 row, qint64 col, const CellText &value)
{
    if (row < 0 || row >= displayedCount() || !m_editable.columnByResultIndex.contains(col))
        return;
    const auto base = baseIndex(row);
    const auto identity = base ? rowIdentity(*base) : std::nullopt;
    if (!identity)
        return;
    // Remembered now, so that finding this row again for display or commit needs no scan.
    m_baseHints.insert(*identity, *base);
    m_work->stageEdit(*identity, col, value, displayedCell(row, col));
}

void EditableResultState::stageDeletes()
{
    if (m_selected.isEmpty() || m_work->isReplacingRows())
        return;
    // Commit and cancel both turn to edits first, so deletes staged beside them would have to
    // wait.
    if (!m_work->edits().isEmpty()) {
        notice(QStringLiteral("Finish or cancel your edits before deleting rows."));
        return;
    }
    if (m_host.readOnly && m_host.readOnly()) {
        notice(QStringLiteral("Connection is read-only \u2014 delete blocked."));
        return;
    }
    QList<qint64> positions(m_selected.cbegin(), m_selected.cend());
    // The selection is a set without order; sorting stages the rows from top to bottom.
    std::sort(positions.begin(), positions.end());
    QList<RowIdentity> staged;
    for (const qint64 position : std::as_const(positions)) {
        const auto base = baseIndex(position);
        if (!base)
            continue;
        const auto identity = rowIdentity(*base);
        // One row without an identity stops the whole request. Nothing has been staged yet, so the
        // selection is not deleted in part.
        if (!identity)
            return;
        m_baseHints.insert(*identity, *base);
        staged.append(*identity);
    }
    m_work->stageDeletes(staged);
}

void EditableResultState::commit()
{
    if (!m_work->edits().isEmpty())
        commitEdits();
    else
        commitDeletes();
}

// Lists the mapped columns by ascending result position. writeBack sorts the same way, and the two
// must agree, since returned values are matched by place alone.
ReadBackColumns EditableResultState::readBackColumns() const
{
    QList<qint64> indices = m_editable.columnByResultIndex.keys();
    std::sort(indices.begin(), indices.end());
    ReadBackColumns columns;
    for (const qint64 index : std::as_const(indices))
        columns.append(m_editable.columnByResultIndex.value(index));
    return columns;
}

void EditableResultState::commitEdits()
{
    if (m_work->isCommittingEdits())
        return;
    // The rows go in displayed order, each with the values shown when the commit starts.
    QMap<qint64, StagedRowUpdate> byPosition;
    for (auto row = m_work->edits().cbegin(); row != m_work->edits().cend(); ++row) {
        const auto position = positionOf(row.key());
        if (!position)
            continue;
        StagedRowUpdate update {row.key(), {}};
        QList<qint64> cols = row->keys();
        std::sort(cols.begin(), cols.end());
        for (const qint64 col : std::as_const(cols)) {
            const auto column = m_editable.columnByResultIndex.constFind(col);
            if (column != m_editable.columnByResultIndex.cend())
                update.fields.append(
                    {col, RowFieldEdit {*column, row->value(col), displayedCell(*position, col)}});
        }
        // The map sorts by displayed position, which puts the updates in the order of the rows on
        // screen.
        byPosition.insert(*position, update);
    }
    // The callback's copy keeps this state alive until the outcome arrives, even if its owner lets
    // go earlier.
    const std::shared_ptr<EditableResultState> self = shared_from_this();
    m_work->commitEdits(byPosition.values(), readBackColumns(),
                        [self](const StagedEditOutcome &outcome) { self->writeBack(outcome); });
}

void EditableResultState::writeBack(const StagedEditOutcome &outcome)
{
    if (!outcome.committed)
        return;
    QList<qint64> mappedIndices = m_editable.columnByResultIndex.keys();
    std::sort(mappedIndices.begin(), mappedIndices.end());
    bool needsRefresh = false;
    for (const auto &[identity, updated] : outcome.written) {
        const auto base = baseOf(identity);
        // The table's columns come back in result order; the other cells stay as shown.
        if (!base || !updated.values || updated.values->size() != mappedIndices.size()) {
            // The remaining rows are still patched; a single refresh after the loop makes up for
            // those that could not be.
            needsRefresh = true;
            continue;
        }
        Row patched = baseRow(*base);
        // A row may hold fewer cells than there are columns; filling it up makes every mapped
        // index below valid.
        while (patched.size() < m_result.columns.size())
            patched.append(CellText());
        // With columns mapped at 0 and 2, the second returned value goes to cell 2 and cell 1
        // keeps what it showed.
        for (qsizetype i = 0; i < mappedIndices.size(); ++i)
            patched[mappedIndices.at(i)] = updated.values->at(i);
        m_patches.insert(*base, patched);
    }
    tellRowsPatched();
    if (needsRefresh && m_onRefresh)
        m_onRefresh();
}

void EditableResultState::commitDeletes()
{
    if (m_work->deletes().isEmpty() || m_work->isCommittingDeletes())
        return;
    const std::shared_ptr<EditableResultState> self = shared_from_this();
    m_work->commitDeletes(m_work->deletes(), [self](const StagedDeleteOutcome &outcome) {
        if (!outcome.deleted)
            return;
        // The selection holds positions, which may belong to other rows after the refresh.
        self->m_selected.clear();
        if (self->m_onRefresh)
            self->m_onRefresh();
    });
}

void EditableResultState::cancelPending()
{
    if (!m_work->edits().isEmpty())
        cancelEdits();
    else
        cancelDeletes();
}

void EditableResultState::cancelEdits()
{
    m_work->withdrawEdits();
}

void EditableResultState::cancelDeletes()
{
    if (m_work->deletes().isEmpty() && m_selected.isEmpty())
        return;
    // Mutes the forwarded signal of the staged work, so listeners hear one change after both the
    // deletes and the selection are gone, not one in between.
    const QSignalBlocker quiet(m_work.get());
    m_work->withdrawDeletes();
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

// Emits nothing itself: the caller has to signal the change once its own state is consistent.
void EditableResultState::clearStaged()
{
    const QSignalBlocker quiet(m_work.get());
    m_work->clear();
    m_selected.clear();
}

void EditableResultState::endReplacingRows()
{
    // A new order shows the same rows: nothing staged is lost.
    const QSignalBlocker quiet(m_work.get());
    m_work->endReplacingRows([](const RowIdentity &) { return true; });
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
    m_sorting.supersede();
    m_isSorting = false;
    // Selected positions would point at other rows under the new order.
    clearStaged();
    qsizetype column = -1;
    if (m_sort) {
        // If several result columns share the name, the first one is sorted.
        for (qsizetype i = 0; i < m_result.columns.size() && column < 0; ++i) {
            if (m_result.columns.at(i).name == m_sort->columnName)
                column = i;
        }
    }
    // No sort, or a name the result does not have, brings back the fetched order. Ending the
    // replacement here also releases a block left by a sort that was just superseded.
    if (column < 0) {
        m_order.reset();
        m_positionOfBase.clear();
        endReplacingRows();
        Q_EMIT changed();
        return;
    }
    // Until the new order is in, nothing can be staged on the positions shown.
    m_work->beginReplacingRows();
    Q_EMIT changed();
    // Sorts the base rows, not the displayed ones, so the resulting order holds base row numbers
    // and can be stored directly.
    m_sorting.start(baseRows(), column, *m_sort, m_gridColumns.at(column).isNumeric());
}

// Only the newest sort answers: a newer one has its own run, which ends the spinner.
void EditableResultState::finishSort(const QList<qint64> &order)
{
    // Whoever hears of the new order may let go of this state.
    const auto keep = weak_from_this().lock();
    m_order = order;
    m_positionOfBase.clear();
    // Rebuilt together with the order, because positionOf reads it to place staged edits and
    // deletes.
    for (qsizetype position = 0; position < order.size(); ++position)
        m_positionOfBase.insert(order.at(position), position);
    m_isSorting = false;
    endReplacingRows();
    Q_EMIT changed();
}

std::optional<std::pair<FKTarget, CellText>> EditableResultState::foreignKeyAt(qint64 col,
                                                                               qint64 row) const
{
    if (col < 0 || col >= m_gridColumns.size() || !m_gridColumns.at(col).fkTarget)
        return std::nullopt;
    if (row < 0 || row >= displayedCount())
        return std::nullopt;
    // The value is the one on screen, with patches and sort order applied.
    return std::make_pair(*m_gridColumns.at(col).fkTarget, displayedCell(row, col));
}

} // namespace vantorel
