/*
 * Keeps one loaded page of a table and translates between row positions, which hold only for that
 * page, and row identities, under which edits and deletions are staged. New columns, rows or row
 * ids, and the changed signal of m_work, lead to projectStagedWork(), which rebuilds the pending
 * sets by position. The two pending setters go the other way: they turn positions into identities
 * and hand them to m_work. Both directions rest on rowIdentity(), and rowIndex() is its inverse.
 * After a load, the columns, rows and ids must be in place before finishReplacingRows(), which
 * looks staged rows up in them. The paging methods derive their answers from the page index, the
 * page size and the totals.
 */
#include "TableDataPageState.h"

#include <algorithm>

namespace vantorel {

namespace {

// Stores value and reports whether it differed from the stored one.
template<typename T>
bool assign(T &stored, const T &value)
{
    if (stored == value)
        return false;
    stored = value;
    return true;
}

} // namespace

// m_work is built from the members m_schema and m_table, since the parameters of the same names
// have been moved from by then. This relies on both being declared before m_work in the class.
TableDataPageState::TableDataPageState(QString schema, QString table, qint64 relationOID,
                                       RelationKind relationKind, QObject *parent)
    : QObject(parent),
      m_schema(std::move(schema)),
      m_table(std::move(table)),
      m_relationOID(relationOID),
      m_relationKind(relationKind),
      m_work(std::make_shared<StagedRowWork>(StagedRowWorkHost {}, m_schema, m_table))
{
    connect(m_work.get(), &StagedRowWork::changed, this, &TableDataPageState::projectStagedWork);
}

TableDataPageState::~TableDataPageState() = default;

void TableDataPageState::setColumns(const QList<ColumnInfo> &columns)
{
    if (!assign(m_columns, columns))
        return;
    Q_EMIT columnsChanged();
    // The primary-key columns decide how a row is identified, so the same staged work may now
    // match other positions.
    projectStagedWork();
}

void TableDataPageState::setRows(const QList<Row> &rows)
{
    if (!assign(m_rows, rows))
        return;
    Q_EMIT rowsChanged();
    projectStagedWork();
}

void TableDataPageState::setCtidValues(const QList<CellText> &ctidValues,
                                       const QList<CellText> &tableOIDs)
{
    // Both lists are stored before either result is tested; joining the calls with || would skip
    // the second store whenever the ids changed. One signal covers both lists.
    const bool idsChanged = assign(m_ctidValues, ctidValues);
    const bool oidsChanged = assign(m_tableOIDs, tableOIDs);
    if (!idsChanged && !oidsChanged)
        return;
    Q_EMIT ctidValuesChanged();
    projectStagedWork();
}

void TableDataPageState::setPageIndex(qint64 pageIndex)
{
    if (assign(m_pageIndex, pageIndex))
        Q_EMIT pageIndexChanged();
}

void TableDataPageState::setPageSize(qint64 pageSize)
{
    if (assign(m_pageSize, pageSize))
        Q_EMIT pageSizeChanged();
}

void TableDataPageState::setEstimatedTotal(const std::optional<qint64> &total)
{
    if (assign(m_estimatedTotal, total))
        Q_EMIT estimatedTotalChanged();
}

void TableDataPageState::setExactTotal(const std::optional<qint64> &total)
{
    if (assign(m_exactTotal, total))
        Q_EMIT exactTotalChanged();
}

void TableDataPageState::setSort(const std::optional<SortKey> &sort)
{
    if (assign(m_sort, sort))
        Q_EMIT sortChanged();
}

void TableDataPageState::setFilter(const CompositeFilter &filter)
{
    if (assign(m_filter, filter))
        Q_EMIT filterChanged();
}

void TableDataPageState::setLoading(LoadingState loading)
{
    if (assign(m_loading, loading))
        Q_EMIT loadingChanged();
}

void TableDataPageState::setLastDurationMS(const std::optional<qint64> &duration)
{
    if (assign(m_lastDurationMS, duration))
        Q_EMIT lastDurationMSChanged();
}

void TableDataPageState::setError(const std::optional<QString> &error)
{
    if (assign(m_error, error))
        Q_EMIT errorChanged();
}

void TableDataPageState::setPendingDeleteOffsets(const QSet<qint64> &offsets)
{
    // QSet has no defined order, so the positions are sorted to hand the rows over in page order.
    // m_pendingDeleteOffsets is not written here; projectStagedWork() refills it when m_work
    // reports the change.
    QList<qint64> positions(offsets.cbegin(), offsets.cend());
    std::sort(positions.begin(), positions.end());
    QList<RowIdentity> rows;
    for (const qint64 position : std::as_const(positions)) {
        if (const std::optional<RowIdentity> identity = rowIdentity(position))
            rows.append(*identity);
    }
    m_work->replaceDeletes(rows);
}

void TableDataPageState::setPendingEdits(const QHash<CellKey, CellText> &edits)
{
    // Edits arrive per cell and are staged per row: edits at row 3 in columns 1 and 2 become one
    // entry, under the identity of row 3, with two cells.
    QHash<RowIdentity, StagedRowWork::Cells> staged;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        if (const std::optional<RowIdentity> identity = rowIdentity(it.key().row))
            staged[*identity].insert(it.key().col, it.value());
    }
    m_work->replaceEdits(staged);
}

void TableDataPageState::finishReplacingRows()
{
    // The callback tells whether an identity is among the rows now loaded, so calling this before
    // the new rows and ids are set would judge the staged work by the old page.
    m_work->endReplacingRows(
        [this](const RowIdentity &identity) { return rowIndex(identity).has_value(); });
}

void TableDataPageState::projectStagedWork()
{
    // Both results are built from nothing each time, so when no work is staged they stay empty and
    // clear the marks left from before.
    QSet<qint64> deletes;
    QHash<CellKey, CellText> edits;
    if (!m_work->isEmpty()) {
        for (qint64 position = 0; position < m_rows.size(); ++position) {
            const std::optional<RowIdentity> identity = rowIdentity(position);
            if (!identity)
                continue;
            if (m_work->deletes().contains(*identity))
                deletes.insert(position);
            const auto cells = m_work->edits().constFind(*identity);
            if (cells == m_work->edits().cend())
                continue;
            for (auto cell = cells->cbegin(); cell != cells->cend(); ++cell)
                edits.insert(CellKey {position, cell.key()}, cell.value());
        }
    }
    if (assign(m_pendingDeleteOffsets, deletes))
        Q_EMIT pendingDeleteOffsetsChanged();
    if (assign(m_pendingEdits, edits))
        Q_EMIT pendingEditsChanged();
}

std::pair<qint64, qint64> TableDataPageState::visibleRange() const
{
    // With page index 2, page size 200 and 50 rows loaded, the offset is 400 and the range is 401
    // to 450.
    return {offset() + 1, offset() + m_rows.size()};
}

std::optional<qint64> TableDataPageState::effectiveTotal() const
{
    // The planner's estimate counts the unfiltered table, so a filtered view never shows it.
    if (m_filter.isFiltered() || m_exactTotal)
        return m_exactTotal;
    return m_estimatedTotal;
}

qint64 TableDataPageState::pageCount() const
{
    const std::optional<qint64> total = effectiveTotal();
    // A page size below 1 is caught here, before it can become the divisor.
    if (!total || *total <= 0 || m_pageSize < 1)
        return 1;
    // Rounds up: with 200 rows a page, 400 rows give 599 / 200 = 2 pages and 401 rows give 600 /
    // 200 = 3.
    return (*total + m_pageSize - 1) / m_pageSize;
}

bool TableDataPageState::hasNextPage() const
{
    // The total may be the estimate. For 401 rows at 200 a page, page index 1 has a next page (400
    // < 401) and index 2 has none (600 is not less than 401).
    if (const std::optional<qint64> total = effectiveTotal())
        return (m_pageIndex + 1) * m_pageSize < *total;
    return m_rows.size() == m_pageSize;
}

QList<ColumnInfo> TableDataPageState::primaryKeyColumns() const
{
    QList<ColumnInfo> keys;
    for (const ColumnInfo &column : m_columns) {
        if (column.isPrimaryKey)
            keys.append(column);
    }
    return keys;
}

std::optional<qsizetype> TableDataPageState::columnPosition(qint32 columnID) const
{
    // Cells of a row lie in the order of m_columns, so a column's position here is also its index
    // into a Row.
    for (qsizetype position = 0; position < m_columns.size(); ++position) {
        if (m_columns.at(position).id == columnID)
            return position;
    }
    return std::nullopt;
}

std::optional<RowIdentity> TableDataPageState::rowIdentity(qint64 index) const
{
    if (index < 0 || index >= m_rows.size())
        return std::nullopt;
    const Row &row = m_rows.at(index);
    const QList<ColumnInfo> keyColumns = primaryKeyColumns();
    if (!keyColumns.isEmpty()) {
        QList<PKValue> values;
        for (const ColumnInfo &key : keyColumns) {
            if (const std::optional<qsizetype> position = columnPosition(key.id))
                values.append({key, row.value(*position)});
        }
        // value() yields an absent oid when m_tableOIDs is empty, so pages without table oids need
        // no separate case.
        return RowIdentity::primaryKey(values, m_tableOIDs.value(index));
    }
    const CellText rowID = m_ctidValues.value(index);
    if (!rowID)
        return std::nullopt;
    return RowIdentity::ctid(*rowID, m_tableOIDs.value(index));
}

std::optional<qint64> TableDataPageState::rowIndex(const RowIdentity &identity) const
{
    if (identity.kind() == RowIdentity::Kind::ctid) {
        for (qsizetype index = 0; index < m_ctidValues.size(); ++index) {
            // The table oid must match as well, because the same ctid can occur in two partitions.
            if (m_ctidValues.at(index) == identity.rowID()
                && m_tableOIDs.value(index) == identity.tableOID())
                return index;
        }
        return std::nullopt;
    }
    QList<std::pair<qsizetype, CellText>> wanted;
    for (const PKValue &value : identity.values()) {
        const std::optional<qsizetype> position = columnPosition(value.column.id);
        // A key column that the current columns lack cannot be compared, so the identity matches
        // no row rather than matching on the remaining keys.
        if (!position)
            return std::nullopt;
        wanted.append({*position, value.value});
    }
    for (qsizetype index = 0; index < m_rows.size(); ++index) {
        if (m_tableOIDs.value(index) != identity.tableOID())
            continue;
        const Row &row = m_rows.at(index);
        const bool matches = std::all_of(wanted.cbegin(), wanted.cend(), [&row](const auto &cell) {
            // The size test must come first, as at() requires an index within the row.
            return cell.first < row.size() && row.at(cell.first) == cell.second;
        });
        if (matches)
            return index;
    }
    return std::nullopt;
}

} // namespace vantorel
