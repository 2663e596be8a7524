#pragma once

#include "CompositeFilter.h"
#include "TableDataPage.h"
#include "core/database/ColumnInfo.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/DatabaseDriver.h"
#include "core/database/SQLDialect.h"
#include "core/database/SchemaKind.h"
#include "core/results/SortKey.h"
#include "core/sessions/DatabaseSession.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vantorel {

// The WHERE text of a filter with its values as the session takes them.
struct TableDataWhere
{
    QString text;
    BindValues binds;
};

// The query side of a table tab: builds the page, export, estimate and count statements for
// the session's engine, runs them on the session and logs each run, timed, to the console.
// Holds nothing between calls. Main thread only; copies share the session and console.
class TableDataLoader
{
public:
    // Without a dialect the session's own is used.
    TableDataLoader(DatabaseSessionPtr session, ConsoleSink console,
                    SQLDialectPtr dialect = nullptr);

    const SQLDialectPtr &dialect() const { return m_dialect; }
    const DatabaseSessionPtr &session() const { return m_session; }

    // One page of rows as text. Throws TableDataError without columns (nothing runs or is
    // logged), else the session's error, logged. Once token is cancelled it ends with
    // CancelledError, unlogged, whatever the server answered. rowTables: the table has
    // inheritance children, so each keyed row also brings its table's oid.
    QCoro::Task<TableDataPage> loadPage(QString schema, QString table, QList<ColumnInfo> columns,
                                        std::optional<RelationKind> kind,
                                        std::optional<SortKey> sort, CompositeFilter filter,
                                        qint64 limit, qint64 offset,
                                        BackendIDCallback onBackendID = {},
                                        CancellationToken token = {},
                                        bool rowTables = false) const;
    // Every row, in the page order, without row ids. Cancelling token stops the statement on
    // the server and ends it with CancelledError, unlogged.
    QCoro::Task<TableDataExport> exportQuery(QString schema, QString table,
                                             QList<ColumnInfo> columns,
                                             std::optional<RelationKind> kind,
                                             std::optional<SortKey> sort, CompositeFilter filter,
                                             CancellationToken token = {}) const;
    // The planner's row estimate; absent where the engine has none or the table was never
    // analysed, so paging is not stopped by a made-up 0.
    QCoro::Task<std::optional<qint64>> estimateRowCount(qint64 relationOID) const;
    // The first-cell integer of the statement's result; logs nothing. Once token is
    // cancelled it ends with CancelledError, whatever the server answered, so a stopped count
    // is never logged as a count or as a failure.
    QCoro::Task<qint64> runCount(QString sql, BindValues binds, BackendIDCallback onBackendID = {},
                                 CancellationToken token = {}) const;

    TableDataWhere whereClause(const CompositeFilter &filter,
                               const QList<ColumnInfo> &columns) const;
    // With table, PostgreSQL's names are qualified by it: there a bare name would mean the
    // select list's text cast of the column, which sorts numbers and dates as texts.
    // rowTables: the rows' tables break ties of a key that repeats in child tables.
    QString orderByClause(const QList<ColumnInfo> &columns, std::optional<RelationKind> kind,
                          const std::optional<SortKey> &sort, const QString &table = {},
                          bool rowTables = false) const;

    // The statement texts, as loadPage and exportQuery send them. rowTables: each row also
    // carries its table's oid, for a PostgreSQL table whose inheritance children share its key.
    QString pageSQL(const QString &schema, const QString &table, const QList<ColumnInfo> &columns,
                    std::optional<RelationKind> kind, const std::optional<SortKey> &sort,
                    const TableDataWhere &where, qint64 limit, qint64 offset,
                    bool rowTables = false) const;
    QString exportSQL(const QString &schema, const QString &table, const QList<ColumnInfo> &columns,
                      std::optional<RelationKind> kind, const std::optional<SortKey> &sort,
                      const TableDataWhere &where) const;
    static QString estimateSQL(qint64 relationOID);

    static QString pageLabel(const QString &schema, const QString &table, qint64 limit,
                             qint64 offset, bool filtered);
    static QString exportLabel(const QString &schema, const QString &table, bool filtered);
    static QString estimateLabel(qint64 relationOID);

    // 0 unless the first cell of the first row is a decimal 64-bit integer.
    static qint64 firstCellInteger(const QueryResult &result);

    // Runs body, then logs a query entry labelled label with the elapsed milliseconds (and
    // rowCount, else the rows of a page or export), or an error entry "label (Nms): reason"
    // and rethrows. A cancellation is rethrown without an entry.
    template<typename T>
    QCoro::Task<T> timed(QString label, std::optional<qint64> rowCount,
                         std::function<QCoro::Task<T>()> body) const
    {
        return runTimed<T>(m_console, std::move(label), rowCount, std::move(body));
    }

private:
    // The page carries the row id: a table without a key, on an engine that has row ids.
    bool carriesRowIdentity(const QList<ColumnInfo> &columns,
                            std::optional<RelationKind> kind) const;
    QString selectList(const QList<ColumnInfo> &columns, bool rowIdentity,
                       bool rowTables = false) const;
    // A keyed PostgreSQL table whose key may repeat in inheritance children.
    bool keysMayRepeat(const QList<ColumnInfo> &columns, std::optional<RelationKind> kind) const;
    // The select-list text of one column's values.
    QString cellText(const ColumnInfo &column) const;

    template<typename T>
    static QCoro::Task<T> runTimed(ConsoleSink console, QString label,
                                   std::optional<qint64> rowCount,
                                   std::function<QCoro::Task<T>()> body)
    {
        QElapsedTimer timer;
        timer.start();
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            result = co_await body();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            logFailure(console, label, timer.elapsed(), failure);
            std::rethrow_exception(failure);
        }
        if (console)
            console(ConsoleEntry(ConsoleEntry::Kind::query, label, timer.elapsed(),
                                 rowCount ? rowCount : rowsOf(*result)));
        co_return std::move(*result);
    }

    static void logFailure(const ConsoleSink &console, const QString &label, qint64 elapsedMS,
                           const std::exception_ptr &failure);
    static std::optional<qint64> rowsOf(const TableDataPage &page) { return page.rows.size(); }
    static std::optional<qint64> rowsOf(const TableDataExport &rows) { return rows.rows.count(); }
    template<typename T>
    static std::optional<qint64> rowsOf(const T &)
    {
        return std::nullopt;
    }

    static QCoro::Task<TableDataPage>
    runPage(TableDataLoader self, QString schema, QString table, QList<ColumnInfo> columns,
            std::optional<RelationKind> kind, std::optional<SortKey> sort, CompositeFilter filter,
            qint64 limit, qint64 offset, BackendIDCallback onBackendID, CancellationToken token,
            bool rowTables);
    static QCoro::Task<TableDataExport> runExport(TableDataLoader self, QString schema,
                                                  QString table, QList<ColumnInfo> columns,
                                                  std::optional<RelationKind> kind,
                                                  std::optional<SortKey> sort,
                                                  CompositeFilter filter,
                                                  CancellationToken token);
    static QCoro::Task<std::optional<qint64>> runEstimate(TableDataLoader self, qint64 oid);
    // A cancelled token ends it with CancelledError, whatever the server answered.
    static QCoro::Task<QueryResult> runOn(DatabaseSessionPtr session, QString sql, BindValues binds,
                                          BackendIDCallback onBackendID,
                                          CancellationToken token = {});
    // A page statement and how to read its rows: the first width cells are the row's, then
    // the row id and the table oid, as far as it carries them.
    struct PageStatement
    {
        QString sql;
        BindValues binds;
        bool rowIdentity = false;
        bool tableOIDs = false;
        qsizetype width = 0;
    };
    // The bodies that timed() runs; each takes its inputs by value.
    static QCoro::Task<TableDataPage> readPage(DatabaseSessionPtr session,
                                               PageStatement statement,
                                               BackendIDCallback onBackendID,
                                               CancellationToken token);
    static QCoro::Task<TableDataExport> readExport(DatabaseSessionPtr session, QString sql,
                                                   BindValues binds, CancellationToken token);
    static QCoro::Task<std::optional<qint64>> readEstimate(DatabaseSessionPtr session, qint64 oid);

    DatabaseSessionPtr m_session;
    ConsoleSink m_console;
    SQLDialectPtr m_dialect;
};

} // namespace vantorel
