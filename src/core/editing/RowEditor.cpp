/*
 * Runs row edits as coroutines. A public method hands a copy of the editor and its arguments to a
 * static run function, which checks for read-only, has RowStatementBuilder make the SQL, awaits it
 * on the runner and logs the outcome. Updates and deletes by queried PostgreSQL keys first count
 * the rows each key names. After an update the saved values come from RETURNING or, without it,
 * from a second SELECT at the row's new identity. Refusals raised before the timer starts stay
 * outside the try blocks and so reach the caller unlogged.
 */
#include "RowEditor.h"

#include "RowEditError.h"
#include "RowStatementBuilder.h"
#include "core/database/QueryRunError.h"
#include "core/platform/UserFacingError.h"

#include <QElapsedTimer>
#include <algorithm>

namespace vantorel {

namespace {

// Logs the failure of the statement labelled label, timed by timer, and throws it as the
// editor's error. A cancellation stays what it is.
[[noreturn]] void failLogged(const ConsoleSink &console, const QString &label,
                             const QElapsedTimer &timer, const std::exception_ptr &error)
{
    // Rethrowing is the way to learn the type behind the pointer. A cancellation leaves from here,
    // unlogged; anything else falls through the empty handler to be logged below.
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        throw;
    } catch (...) { }
    const QString description = errorDescription(error);
    if (console)
        console(ConsoleEntry(ConsoleEntry::Kind::error,
                             label + QStringLiteral(" (") + QString::number(timer.elapsed())
                                 + QStringLiteral("ms): ") + description));
    throw RowEditError::server(description);
}

void logSuccess(const ConsoleSink &console, const QString &message, const QElapsedTimer &timer,
                qint64 rowCount)
{
    // The sink may be empty, in which case the statement goes unlogged.
    if (console)
        console(ConsoleEntry(ConsoleEntry::Kind::query, message, timer.elapsed(), rowCount));
}

// A statement on the editor's runner; an editor made without a session is simply not
// connected.
QCoro::Task<QueryResult> runOn(StatementRunnerPtr runner, RowStatement statement)
{
    // The check is part of the coroutine, so the error appears at the co_await, where the callers'
    // try blocks log it like a server failure. Runner and statement are taken by value to live in
    // the coroutine's frame while it is suspended.
    if (!runner)
        throw QueryRunError::notConnected();
    co_return co_await runner->runStatement(statement.sql, statement.binds);
}

// PostgreSQL keys read from a query of a table with inheritance children: the rows may be
// any table's of the hierarchy.
bool keysMayRepeat(const SQLDialectPtr &dialect, const QList<RowIdentity> &identities)
{
    // One unpinned queried key is enough to have the whole batch checked and guarded.
    return dialect->engine() == DatabaseEngine::postgres
        && std::any_of(identities.cbegin(), identities.cend(), [](const RowIdentity &identity) {
               return identity.isQueriedKey() && !identity.tableOID();
           });
}

// Refuses the write when a key names more than one row of the hierarchy: which of them the
// user saw is not known.
QCoro::Task<> refuseSharedKeys(StatementRunnerPtr runner, SQLDialectPtr dialect, QString schema,
                               QString table, QList<RowIdentity> identities)
{
    // Needed here as well as in runOn, because this count is the first statement to use the
    // runner.
    if (!runner)
        throw QueryRunError::notConnected();
    // The guard must not be switched on for this builder: with it, a key held by 2 rows would
    // match none of them, count 0 and pass the check.
    const RowStatementBuilder builder(dialect, schema, table);
    // One count query per identity, each with binds of its own so that its placeholders start
    // afresh.
    for (const RowIdentity &identity : std::as_const(identities)) {
        BindValues binds;
        const QString sql = QStringLiteral("SELECT count(*) FROM ")
            + dialect->qualifiedName(schema, table) + QStringLiteral(" WHERE ")
            + builder.whereClause(identity, binds);
        const QueryResult rows = co_await runner->runStatement(sql, binds);
        // No row or a NULL cell counts as not shared. A count of 0 passes too; the write then
        // simply finds nothing.
        const CellText count = rows.rows.isEmpty() ? CellText() : rows.rows.cell(0, 0);
        if (count && count->toLongLong() > 1)
            throw RowEditError::sharedKey(schema + QLatin1Char('.') + table);
    }
}

std::optional<Row> firstRow(const QueryResult &result)
{
    if (result.rows.isEmpty())
        return std::nullopt;
    return result.rows.row(0);
}

// The rows the statement returned, or the server's count when it returned none.
qint64 reportedRows(const QueryResult &result)
{
    // One returned row gives 1; no returned rows with 3 reported as affected gives 3; neither
    // gives 0.
    const qint64 returned = result.rows.count();
    return returned > 0 || !result.rowsAffected ? returned : *result.rowsAffected;
}

std::optional<Row> readBackValues(const RowStatement &statement, const std::optional<Row> &row)
{
    // The read-back cells lead the row and id cells follow, so the cut drops the latter: with 3
    // columns read back plus ctid and tableoid, 5 cells arrive and 3 are kept.
    if (!statement.returnsRow || statement.readBackCells == 0 || !row)
        return std::nullopt;
    return row->mid(0, statement.readBackCells);
}

} // namespace

RowEditor::RowEditor(DatabaseSessionPtr session, ConsoleSink console, SQLDialectPtr dialect,
                     ReadOnlyState workspaceReadOnly)
    : m_runner(std::move(session)),
      m_console(std::move(console)),
      m_dialect(std::move(dialect)),
      m_workspaceReadOnly(std::move(workspaceReadOnly))
{ }

RowEditor RowEditor::runningOn(StatementRunnerPtr runner) const
{
    // Changes a copy, so this editor keeps its own runner while console, dialect and read-only
    // state carry over.
    RowEditor editor = *this;
    editor.m_runner = std::move(runner);
    return editor;
}

QCoro::Task<RowUpdateResult> RowEditor::update(QString schema, QString table,
                                               QList<RowFieldEdit> edits, RowIdentity identity,
                                               ReadBackColumns readBack, bool readOnly) const
{
    // The static coroutine receives the editor by value. As a member coroutine it would keep only
    // a pointer to this object, which may be gone by the time the task resumes; the other
    // operations do the same.
    return runUpdate(*this, std::move(schema), std::move(table), std::move(edits),
                     std::move(identity), std::move(readBack), readOnly);
}

QCoro::Task<qint64> RowEditor::deleteRows(QString schema, QString table,
                                          QList<RowIdentity> identities, bool readOnly) const
{
    return runDelete(*this, std::move(schema), std::move(table), std::move(identities), readOnly);
}

QCoro::Task<std::optional<Row>> RowEditor::insert(QString schema, QString table,
                                                  QList<RowFieldEdit> fields, ReadBackColumns readBack,
                                                  bool readOnly) const
{
    return runInsert(*this, std::move(schema), std::move(table), std::move(fields),
                     std::move(readBack), readOnly);
}

QString RowEditor::whereClause(const QString &schema, const QString &table,
                               const RowIdentity &identity, BindValues &binds) const
{
    // Gives the predicate without asking for the shared-key guard that runUpdate and runDelete
    // set.
    return RowStatementBuilder(m_dialect, schema, table).whereClause(identity, binds);
}

QCoro::Task<std::optional<Row>> RowEditor::fetchRow(QString schema, QString table,
                                                    ReadBackColumns columns, RowIdentity identity) const
{
    return runFetch(*this, std::move(schema), std::move(table), std::move(columns),
                    std::move(identity));
}

bool RowEditor::refusesWrites(bool readOnly) const
{
    // Either flag alone blocks the write; an empty function counts as writable.
    return readOnly || (m_workspaceReadOnly && m_workspaceReadOnly());
}

QCoro::Task<RowUpdateResult> RowEditor::runUpdate(RowEditor self, QString schema, QString table,
                                                  QList<RowFieldEdit> edits, RowIdentity identity,
                                                  ReadBackColumns readBack, bool readOnly)
{
    if (self.refusesWrites(readOnly))
        throw RowEditError::readOnly();
    // Unchanged fields are dropped: with a going from 1 to 1 and b from 2 to 3, the statement sets
    // b alone.
    QList<RowFieldEdit> changes;
    for (const RowFieldEdit &edit : edits) {
        if (edit.isChange())
            changes.append(edit);
    }
    if (changes.isEmpty())
        throw RowEditError::noChanges();
    QList<RowIdentity> identities;
    identities.append(identity);
    // Has to be known before the statement is built, since the guard becomes part of its
    // predicate.
    const bool shared = keysMayRepeat(self.m_dialect, identities);
    RowStatementBuilder builder(self.m_dialect, schema, table);
    builder.setGuardsSharedKeys(shared);
    const RowStatement statement = builder.update(changes, identity, readBack);
    const QString label = builder.consoleLabel("UPDATE");

    QElapsedTimer timer;
    timer.start();
    QueryResult result;
    try {
        // The count comes first to give a clear reason for refusing. The guard in the statement
        // repeats it, for a second row that turns up between the two.
        if (shared)
            co_await refuseSharedKeys(self.m_runner, self.m_dialect, schema, table, identities);
        result = co_await runOn(self.m_runner, statement);
    } catch (...) {
        failLogged(self.m_console, label, timer, std::current_exception());
    }
    // Counts the changed fields, not all the edits handed in.
    logSuccess(self.m_console, builder.consoleLabel("UPDATE", changes.size(), "field"), timer,
               reportedRows(result));

    // Stays absent when RETURNING gave no row, which means that the predicate matched none.
    const std::optional<Row> returned = statement.returnsRow ? firstRow(result) : std::nullopt;
    RowUpdateResult updated;
    // Worked out even when no values are read back, because the next save needs it.
    updated.identity = builder.identityAfterUpdate(changes, identity, statement, returned);
    // Done if RETURNING was used, or if the caller wants no values.
    if (statement.returnsRow || readBack.isEmpty()) {
        updated.values = readBackValues(statement, returned);
        co_return updated;
    }
    // No RETURNING here: the row is read again where it is now, so an edited key still
    // finds it (and engines that count changed rows only are not misread).
    if (!updated.identity)
        co_return updated;
    // No row counted: either none matched (gone, or its key changed meanwhile) or the values
    // were already so. Only in the second case is the row still where it was, and an edited
    // key must then not lead to some other row that holds the new value.
    const bool noneCounted = result.rowsAffected && *result.rowsAffected == 0;
    try {
        // With key 5 edited to 7, a count of 0 reads row 5 again, while a count of 1 or no count
        // reads row 7.
        const RowStatement reread
            = builder.select(readBack, noneCounted ? identity : *updated.identity);
        const QueryResult row = co_await runOn(self.m_runner, reread);
        updated.values = firstRow(row);
    } catch (...) {
        // The timer still runs from the start of the UPDATE, so the logged time covers both
        // statements.
        failLogged(self.m_console, label, timer, std::current_exception());
    }
    co_return updated;
}

QCoro::Task<qint64> RowEditor::runDelete(RowEditor self, QString schema, QString table,
                                         QList<RowIdentity> identities, bool readOnly)
{
    if (self.refusesWrites(readOnly))
        throw RowEditError::readOnly();
    // An empty list would leave the DELETE with nothing after its WHERE.
    if (identities.isEmpty())
        throw RowEditError::noChanges();
    const bool shared = keysMayRepeat(self.m_dialect, identities);
    RowStatementBuilder builder(self.m_dialect, schema, table);
    builder.setGuardsSharedKeys(shared);
    const RowStatement statement = builder.remove(identities);

    QElapsedTimer timer;
    timer.start();
    QueryResult result;
    try {
        if (shared)
            co_await refuseSharedKeys(self.m_runner, self.m_dialect, schema, table, identities);
        result = co_await runOn(self.m_runner, statement);
    } catch (...) {
        failLogged(self.m_console, builder.consoleLabel("DELETE"), timer, std::current_exception());
    }
    const qint64 removed = result.rowsAffected.value_or(identities.size());
    // The label holds the rows asked for and the entry the rows removed: 3 identities of which 2
    // match log "(3 rows)" with a count of 2.
    logSuccess(self.m_console, builder.consoleLabel("DELETE", identities.size(), "row"), timer,
               removed);
    co_return removed;
}

QCoro::Task<std::optional<Row>> RowEditor::runInsert(RowEditor self, QString schema, QString table,
                                                     QList<RowFieldEdit> fields,
                                                     ReadBackColumns readBack, bool readOnly)
{
    if (self.refusesWrites(readOnly))
        throw RowEditError::readOnly();
    const RowStatementBuilder builder(self.m_dialect, schema, table);
    const RowStatement statement = builder.insert(fields, readBack);

    QElapsedTimer timer;
    timer.start();
    QueryResult result;
    try {
        result = co_await runOn(self.m_runner, statement);
    } catch (...) {
        failLogged(self.m_console, builder.consoleLabel("INSERT"), timer, std::current_exception());
    }
    // An insert of defaults is labelled "(0 columns)".
    logSuccess(self.m_console, builder.consoleLabel("INSERT", fields.size(), "column"), timer,
               reportedRows(result));
    // Absent without RETURNING: the new row's identity is not known, so there is no second read as
    // in runUpdate.
    co_return readBackValues(statement, firstRow(result));
}

QCoro::Task<std::optional<Row>> RowEditor::runFetch(RowEditor self, QString schema, QString table,
                                                    ReadBackColumns columns, RowIdentity identity)
{
    // Only reads, so the read-only state is not consulted.
    const RowStatement statement
        = RowStatementBuilder(self.m_dialect, schema, table).select(columns, identity);
    const QueryResult result = co_await runOn(self.m_runner, statement);
    co_return firstRow(result);
}

RowEditor makeRowEditor(DatabaseSessionPtr session, ConsoleSink console,
                        RowEditor::ReadOnlyState workspaceReadOnly, SQLDialectPtr dialect)
{
    // Must come before the return, which moves session away.
    if (!dialect && session)
        dialect = session->dialect();
    return RowEditor(std::move(session), std::move(console), std::move(dialect),
                     std::move(workspaceReadOnly));
}

} // namespace vantorel
