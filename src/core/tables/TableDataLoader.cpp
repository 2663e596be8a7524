/*
 * Builds the SELECT statements that read a table by page, as a whole for export, or as a row
 * estimate, runs them on a session and shapes the results. The public calls pass a copy of the
 * loader and their arguments to static coroutines, which therefore do not depend on the loader
 * staying alive. A page goes from the filter's WHERE clause through the assembled SQL to runOn(),
 * and then to readPage(), which splits hidden identity cells from the visible ones. Those cells
 * are found by position, so the select list, the flags in PageStatement and the reading code must
 * agree on their order.
 */
#include "TableDataLoader.h"

#include "TableDataError.h"
#include "core/database/QueryRunError.h"
#include "core/platform/StrictDecimal.h"
#include "core/platform/UserFacingError.h"

#include <algorithm>

namespace vantorel {

namespace {

// An unknown kind compares unequal to both, so it is treated as not being a table and gets no row
// identity.
bool isTableKind(std::optional<RelationKind> kind)
{
    return kind == RelationKind::table || kind == RelationKind::partitionedTable;
}

bool hasPrimaryKey(const QList<ColumnInfo> &columns)
{
    for (const ColumnInfo &column : columns) {
        if (column.isPrimaryKey)
            return true;
    }
    return false;
}

QString filteredSuffix(bool filtered)
{
    return filtered ? QStringLiteral(" [filtered]") : QString();
}

// Tells "no number" apart from zero: no rows, a NULL cell and an empty cell give nothing.
// Estimates need that difference, while counts turn it into 0.
std::optional<qint64> firstCell(const QueryResult &result)
{
    if (result.rows.isEmpty())
        return std::nullopt;
    const CellText cell = result.rows.cell(0, 0);
    if (!cell || cell->isEmpty())
        return std::nullopt;
    return strictDecimalInteger(*cell);
}

} // namespace

TableDataLoader::TableDataLoader(DatabaseSessionPtr session, ConsoleSink console,
                                 SQLDialectPtr dialect)
    : m_session(std::move(session)), m_console(std::move(console)), m_dialect(std::move(dialect))
{
    // The SQL builders dereference the dialect, so a loader made without a session must be given
    // one. The members are tested because the parameters have already been moved from.
    if (!m_dialect && m_session)
        m_dialect = m_session->dialect();
}

QCoro::Task<TableDataPage>
TableDataLoader::loadPage(QString schema, QString table, QList<ColumnInfo> columns,
                          std::optional<RelationKind> kind, std::optional<SortKey> sort,
                          CompositeFilter filter, qint64 limit, qint64 offset,
                          BackendIDCallback onBackendID, CancellationToken token,
                          bool rowTables) const
{
    // Copies the loader into the coroutine's frame. A member coroutine would keep just the this
    // pointer, which dangles if the loader is destroyed while the query runs.
    return runPage(*this, std::move(schema), std::move(table), std::move(columns), kind,
                   std::move(sort), std::move(filter), limit, offset, std::move(onBackendID),
                   std::move(token), rowTables);
}

QCoro::Task<TableDataExport> TableDataLoader::exportQuery(QString schema, QString table,
                                                          QList<ColumnInfo> columns,
                                                          std::optional<RelationKind> kind,
                                                          std::optional<SortKey> sort,
                                                          CompositeFilter filter,
                                                          CancellationToken token) const
{
    return runExport(*this, std::move(schema), std::move(table), std::move(columns), kind,
                     std::move(sort), std::move(filter), std::move(token));
}

QCoro::Task<std::optional<qint64>> TableDataLoader::estimateRowCount(qint64 relationOID) const
{
    return runEstimate(*this, relationOID);
}

QCoro::Task<qint64> TableDataLoader::runCount(QString sql, BindValues binds,
                                              BackendIDCallback onBackendID,
                                              CancellationToken token) const
{
    // The session is handed over before the first suspension and no member is read after it, so
    // this member coroutine does not need the copy that the page and export calls make.
    const QueryResult result = co_await runOn(m_session, std::move(sql), std::move(binds),
                                              std::move(onBackendID), token);
    co_return firstCellInteger(result);
}

// Text and binds come from one rendering and must stay together: the binds keep their order, as
// the placeholders in the text refer to them.
TableDataWhere TableDataLoader::whereClause(const CompositeFilter &filter,
                                            const QList<ColumnInfo> &columns) const
{
    const FilterSQL rendered = filter.whereClause(columns, *m_dialect);
    TableDataWhere where {rendered.text, {}};
    where.binds.reserve(rendered.binds.size());
    for (const QString &value : rendered.binds)
        where.binds.append(value);
    return where;
}

// The first rule that applies wins: the user's sort, then the primary key, then the engine's row
// id for tables. Paging needs a stable order, since rows may otherwise repeat or go missing
// between pages. For table t with key columns a and b on PostgreSQL the result is ORDER BY
// "t"."a", "t"."b", with "t".tableoid added when rowTables is set. An empty result means that
// nothing suitable was found.
QString TableDataLoader::orderByClause(const QList<ColumnInfo> &columns,
                                       std::optional<RelationKind> kind,
                                       const std::optional<SortKey> &sort,
                                       const QString &table, bool rowTables) const
{
    // PostgreSQL names "(col)::text" after col, and ORDER BY takes a bare name for the output
    // column first; a qualified name is always the table's column.
    const QString owner = !table.isEmpty() && m_dialect->engine() == DatabaseEngine::postgres
        ? m_dialect->quoteIdentifier(table) + QLatin1Char('.')
        : QString();
    if (sort) {
        QString clause = QStringLiteral("ORDER BY ") + owner
            + m_dialect->quoteIdentifier(sort->columnName)
            + (sort->direction == SortDirection::asc ? QStringLiteral(" ASC")
                                                     : QStringLiteral(" DESC"));
        // A dialect that returns nothing here leaves the placing of NULLs to the engine's default.
        if (const std::optional<QString> nulls = m_dialect->nullsOrdering(sort->nullsFirst))
            clause += QLatin1Char(' ') + *nulls;
        return clause;
    }
    QStringList keys;
    for (const ColumnInfo &column : columns) {
        if (column.isPrimaryKey)
            keys.append(owner + m_dialect->quoteIdentifier(column.name));
    }
    // A parent's key repeats in its child tables: the table settles the order of such rows.
    if (!keys.isEmpty() && rowTables)
        keys.append(owner + QStringLiteral("tableoid"));
    if (!keys.isEmpty())
        return QStringLiteral("ORDER BY ") + keys.join(QStringLiteral(", "));
    if (isTableKind(kind)) {
        // The name is used unquoted because it stands for the engine's own column, not one that
        // the user declared.
        if (const std::optional<QString> rowID = m_dialect->rowIdentityColumn())
            return QStringLiteral("ORDER BY ") + owner + *rowID;
    }
    return {};
}

QString TableDataLoader::pageSQL(const QString &schema, const QString &table,
                                 const QList<ColumnInfo> &columns, std::optional<RelationKind> kind,
                                 const std::optional<SortKey> &sort, const TableDataWhere &where,
                                 qint64 limit, qint64 offset, bool rowTables) const
{
    // Computed first because the paging clause may depend on it: an empty order is replaced by the
    // dialect's fallback, if it has one.
    QString orderBy = orderByClause(columns, kind, sort, table, rowTables);
    // Paging clauses such as OFFSET … FETCH are accepted only after an ORDER BY.
    if (orderBy.isEmpty())
        orderBy = m_dialect->pagingFallbackOrderBy().value_or(QString());
    // An empty WHERE or ORDER BY leaves a blank line, which SQL ignores. The order of the parts is
    // fixed by the grammar, with paging last.
    const QStringList lines
        = {QStringLiteral("SELECT ")
               + selectList(columns, carriesRowIdentity(columns, kind), rowTables),
           QStringLiteral("FROM ") + m_dialect->qualifiedName(schema, table), where.text, orderBy,
           m_dialect->limitOffsetClause(limit, offset)};
    return lines.join(QLatin1Char('\n'));
}

QString TableDataLoader::exportSQL(const QString &schema, const QString &table,
                                   const QList<ColumnInfo> &columns,
                                   std::optional<RelationKind> kind,
                                   const std::optional<SortKey> &sort,
                                   const TableDataWhere &where) const
{
    // Asks for no row identity and no paging, so the rows hold exactly the table's columns and
    // readExport() can pass them on uncut. Without a sort, key or row id the export is simply
    // unordered; no fallback is needed since there is no paging clause.
    const QStringList lines = {QStringLiteral("SELECT ") + selectList(columns, false),
                               QStringLiteral("FROM ") + m_dialect->qualifiedName(schema, table),
                               where.text, orderByClause(columns, kind, sort, table)};
    return lines.join(QLatin1Char('\n'));
}

QString TableDataLoader::estimateSQL(qint64 relationOID)
{
    // Reads the planner's statistics and not the table, so it is quick on large tables but may be
    // out of date. The cast to int8 turns the floating-point reltuples into whole digits that
    // firstCell() can parse.
    return QStringLiteral("SELECT reltuples::int8 FROM pg_catalog.pg_class WHERE oid = ")
        + QString::number(relationOID) + QStringLiteral("::oid");
}

QString TableDataLoader::pageLabel(const QString &schema, const QString &table, qint64 limit,
                                   qint64 offset, bool filtered)
{
    // The range is half-open and shows what was asked for, not what came back: limit 100 and
    // offset 200 on public.users give "Page public.users [200..300)", even if the table ends at
    // row 250.
    return QStringLiteral("Page ") + schema + QLatin1Char('.') + table + QStringLiteral(" [")
        + QString::number(offset) + QStringLiteral("..") + QString::number(offset + limit)
        + QLatin1Char(')') + filteredSuffix(filtered);
}

QString TableDataLoader::exportLabel(const QString &schema, const QString &table, bool filtered)
{
    return QStringLiteral("Export ") + schema + QLatin1Char('.') + table + filteredSuffix(filtered);
}

QString TableDataLoader::estimateLabel(qint64 relationOID)
{
    return QStringLiteral("Estimate oid=") + QString::number(relationOID);
}

qint64 TableDataLoader::firstCellInteger(const QueryResult &result)
{
    // A count without a usable cell reads as 0. Callers that must tell the two apart use
    // firstCell().
    return firstCell(result).value_or(0);
}

// Decides whether rows need the engine's own id to be told apart. A primary key already does that,
// and views have no such id. pageSQL() and runPage() both ask this, and their answers must match
// for the cells to be read correctly.
bool TableDataLoader::carriesRowIdentity(const QList<ColumnInfo> &columns,
                                         std::optional<RelationKind> kind) const
{
    if (hasPrimaryKey(columns) || !isTableKind(kind) || !m_dialect->rowIdentitySelectExpr())
        return false;
    // A column of the row id's name (SQLite lets a table call one "rowid") hides the engine's
    // own: its values need not be unique, so rows are not told apart by it.
    const std::optional<QString> rowID = m_dialect->rowIdentityColumn();
    // Case is ignored because unquoted SQL names are: a column called RowID hides rowid as well. A
    // dialect that names no such column has nothing that could be hidden.
    return !rowID || std::none_of(columns.cbegin(), columns.cend(), [&rowID](const ColumnInfo &c) {
        return c.name.compare(*rowID, Qt::CaseInsensitive) == 0;
    });
}

QString TableDataLoader::selectList(const QList<ColumnInfo> &columns, bool rowIdentity,
                                    bool rowTables) const
{
    QStringList items;
    // Room for the two possible extras, the row id and the table's OID.
    items.reserve(columns.size() + 2);
    for (const ColumnInfo &column : columns)
        items.append(cellText(column));
    // The extras follow the visible columns: the row id comes first and the table's OID after it,
    // or the OID alone when the row has a key. readPage() counts on this order. The dialect's
    // expression is dereferenced unchecked, so rowIdentity may be true only after
    // carriesRowIdentity() has agreed.
    if (rowIdentity) {
        items.append(*m_dialect->rowIdentitySelectExpr());
        // A ctid is unique only within one physical table; partitions and child tables can
        // appear under any table at any time, so every keyless page names each row's table.
        if (m_dialect->engine() == DatabaseEngine::postgres)
            items.append(QStringLiteral("tableoid::text"));
    } else if (rowTables) {
        // tableoid exists on PostgreSQL; runPage() asks for it here after keysMayRepeat() has
        // checked the engine.
        items.append(QStringLiteral("tableoid::text"));
    }
    return items.join(QStringLiteral(", "));
}

// False without a primary key: such pages get their tableoid along with the row id in
// selectList().
bool TableDataLoader::keysMayRepeat(const QList<ColumnInfo> &columns,
                                    std::optional<RelationKind> kind) const
{
    // A partitioned table's key holds across its partitions; an ordinary table's only within
    // itself, so only those may show child rows under the same key.
    return m_dialect->engine() == DatabaseEngine::postgres && kind == RelationKind::table
        && hasPrimaryKey(columns);
}

QString TableDataLoader::cellText(const ColumnInfo &column) const
{
    return m_dialect->cellTextExpr(m_dialect->quoteIdentifier(column.name), column.typeName);
}

void TableDataLoader::logFailure(const ConsoleSink &console, const QString &label, qint64 elapsedMS,
                                 const std::exception_ptr &failure)
{
    // Rethrowing is the way to learn the type behind an exception_ptr, which must not be null.
    // Anything but a cancellation falls through to the console entry.
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        return; // the owner stopped it: nothing went wrong
    } catch (...) { }
    // The entry reads like "Page public.users [0..100) (12ms): " followed by the error's
    // description.
    if (console)
        console(ConsoleEntry(ConsoleEntry::Kind::error,
                             label + QStringLiteral(" (") + QString::number(elapsedMS)
                                 + QStringLiteral("ms): ") + errorDescription(failure)));
}

// The path to the session shared by pages, exports, counts and estimates, so a missing connection
// and a cancellation look the same to each of them. The session pointer is taken by value to keep
// the session alive while the query is awaited.
QCoro::Task<QueryResult> TableDataLoader::runOn(DatabaseSessionPtr session, QString sql,
                                                BindValues binds, BackendIDCallback onBackendID,
                                                CancellationToken token)
{
    if (!session)
        throw QueryRunError::notConnected();
    QueryResult result;
    try {
        // The token is copied, not moved like the other arguments, because it is asked again after
        // the statement has ended.
        result = co_await session->run(std::move(sql), std::move(binds), std::move(onBackendID),
                                       token);
    } catch (...) {
        // A statement stopped on the server fails with the server's text: it was cancelled.
        token.throwIfCancelled();
        throw;
    }
    // A cancellation can also arrive too late to stop the statement. The finished result is then
    // dropped, so the owner does not receive data it has given up on.
    token.throwIfCancelled();
    co_return result;
}

QCoro::Task<TableDataPage> TableDataLoader::runPage(TableDataLoader self, QString schema,
                                                    QString table, QList<ColumnInfo> columns,
                                                    std::optional<RelationKind> kind,
                                                    std::optional<SortKey> sort,
                                                    CompositeFilter filter, qint64 limit,
                                                    qint64 offset, BackendIDCallback onBackendID,
                                                    CancellationToken token, bool rowTables)
{
    // Without columns the select list would be empty and the statement useless, so the user gets a
    // clear message and no query runs.
    if (columns.isEmpty())
        throw TableDataError::noColumns();
    const TableDataWhere where = self.whereClause(filter, columns);
    PageStatement page;
    page.sql = self.pageSQL(schema, table, columns, kind, sort, where, limit, offset);
    page.binds = where.binds;
    page.rowIdentity = self.carriesRowIdentity(columns, kind);
    // On PostgreSQL a keyless page carries ctid and tableoid together; on other engines the row id
    // stands alone.
    page.tableOIDs = page.rowIdentity && self.m_dialect->engine() == DatabaseEngine::postgres;
    page.width = columns.size();
    // Cannot apply together with rowIdentity, as this case needs a primary key and the other needs
    // none. The statement is built again with tableoid in both the select list and the order.
    if (rowTables && self.keysMayRepeat(columns, kind)) {
        page.sql = self.pageSQL(schema, table, columns, kind, sort, where, limit, offset, true);
        page.tableOIDs = true;
    }
    const DatabaseSessionPtr session = self.m_session;
    // An ordinary lambda that returns readPage()'s task, not a coroutine itself. The captures are
    // copied into that coroutine's frame, so the task does not depend on the closure's lifetime.
    std::function<QCoro::Task<TableDataPage>()> body = [session, page, onBackendID, token] {
        return readPage(session, page, onBackendID, token);
    };
    co_return co_await self.timed<TableDataPage>(
        pageLabel(schema, table, limit, offset, filter.isFiltered()), std::nullopt,
        std::move(body));
}

QCoro::Task<TableDataExport> TableDataLoader::runExport(TableDataLoader self, QString schema,
                                                        QString table, QList<ColumnInfo> columns,
                                                        std::optional<RelationKind> kind,
                                                        std::optional<SortKey> sort,
                                                        CompositeFilter filter,
                                                        CancellationToken token)
{
    if (columns.isEmpty())
        throw TableDataError::noColumns();
    const TableDataWhere where = self.whereClause(filter, columns);
    const DatabaseSessionPtr session = self.m_session;
    std::function<QCoro::Task<TableDataExport>()> body
        = [session, sql = self.exportSQL(schema, table, columns, kind, sort, where),
           binds = where.binds, token] {
              return readExport(session, sql, binds, token);
          };
    co_return co_await self.timed<TableDataExport>(exportLabel(schema, table, filter.isFiltered()),
                                                   std::nullopt, std::move(body));
}

QCoro::Task<std::optional<qint64>> TableDataLoader::runEstimate(TableDataLoader self, qint64 oid)
{
    // The estimate reads a PostgreSQL catalog; for other engines the answer is "unknown" and no
    // statement is sent.
    if (self.m_dialect->engine() != DatabaseEngine::postgres)
        co_return std::nullopt;
    const DatabaseSessionPtr session = self.m_session;
    std::function<QCoro::Task<std::optional<qint64>>()> body = [session, oid] {
        return readEstimate(session, oid);
    };
    co_return co_await self.timed<std::optional<qint64>>(estimateLabel(oid), std::nullopt,
                                                         std::move(body));
}

// Splits each row at width. With three columns, a keyless PostgreSQL row has five cells: 0 to 2
// are shown, 3 is the ctid and 4 the tableoid. A row with a key has four when the OID was asked
// for, and cell 3 is then the tableoid.
QCoro::Task<TableDataPage> TableDataLoader::readPage(DatabaseSessionPtr session,
                                                     PageStatement statement,
                                                     BackendIDCallback onBackendID,
                                                     CancellationToken token)
{
    const bool tableOIDs = statement.tableOIDs;
    const bool rowIdentity = statement.rowIdentity;
    const qsizetype width = statement.width;
    const QueryResult result = co_await runOn(std::move(session), std::move(statement.sql),
                                              std::move(statement.binds), std::move(onBackendID),
                                              std::move(token));
    TableDataPage page;
    page.durationMS = result.durationMS;
    const qint64 count = result.rows.count();
    page.rows.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        Row row = result.rows.row(i);
        if (rowIdentity) {
            // A missing cell is recorded as an empty one, so that index i means the same row in
            // ctidValues, tableOIDs and rows. The list holds the row id of other engines too,
            // despite its name.
            page.ctidValues.append(row.size() > width ? row.at(width) : CellText());
            if (tableOIDs)
                page.tableOIDs.append(row.size() > width + 1 ? row.at(width + 1) : CellText());
        } else if (tableOIDs) {
            page.tableOIDs.append(row.size() > width ? row.at(width) : CellText());
        }
        // Cut after the extras have been copied out, so the visible row ends at its last real
        // column.
        if ((rowIdentity || tableOIDs) && row.size() > width)
            row.resize(width);
        page.rows.append(std::move(row));
    }
    co_return page;
}

QCoro::Task<TableDataExport> TableDataLoader::readExport(DatabaseSessionPtr session, QString sql,
                                                         BindValues binds,
                                                         CancellationToken token)
{
    const QueryResult result = co_await runOn(std::move(session), std::move(sql),
                                              std::move(binds), {}, std::move(token));
    // Passes the truncated flag on, so the caller can tell a partial export from a complete one.
    co_return TableDataExport {result.rows, result.durationMS, result.truncated};
}

QCoro::Task<std::optional<qint64>> TableDataLoader::readEstimate(DatabaseSessionPtr session,
                                                                 qint64 oid)
{
    const QueryResult result = co_await runOn(std::move(session), estimateSQL(oid), {}, {});
    // A table never analysed reports -1; no estimate beats a made-up one.
    const std::optional<qint64> estimate = firstCell(result);
    // Zero is kept as a real estimate; just a missing or negative number becomes "unknown".
    if (!estimate || *estimate < 0)
        co_return std::nullopt;
    co_return estimate;
}

} // namespace vantorel
