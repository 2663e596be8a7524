/*
 * Runs an EditableResultState over a real SQL Server driver session that talks to a scripted local
 * responder. A test first scripts answers by statement text, then edits cells, commits, waits in
 * settle() and compares what arrived: transaction batches, remote calls and their parameters. The
 * helpers build their texts with RowStatementBuilder for the same table, key and read-back columns
 * that init() gives the state, so both sides have to stay in step. After the traffic, the tests
 * look at pending edits, displayed cells and the refresh count.
 */
#include "fixtures/TdsResponder.h"
#include "fixtures/WaitFor.h"

#include "core/database/SQLServerDialect.h"
#include "core/drivers/sqlserver/SQLServerDriver.h"
#include "core/editing/RowStatementBuilder.h"
#include "core/results/EditableResultState.h"

#include <QtTest>

using namespace vantorel;
using vantorel::test::TdsResponder;

namespace {

// Holds a space, both brackets, a quote and a backtick to exercise identifier quoting. In the
// UPDATE expected below only the closing bracket is doubled, which gives [ed q'u[o]]`te].
const QString tableName = QStringLiteral("ed q'u[o]`te");
// Contains the text of a parameter placeholder, so the expected SET [x@p1] = @p1 shows that the
// name stays apart from the real @p1.
const QString oddColumn = QStringLiteral("x@p1");

ColumnInfo tableColumn(qint32 id, const QString &name, const QString &type, bool key = false)
{
    ColumnInfo column;
    column.id = id;
    column.name = name;
    column.dataType = type;
    column.typeName = type;
    column.isPrimaryKey = key;
    return column;
}

} // namespace

// Commits of the editable result on SQL Server, through a TDS stand-in: one transaction of
// sp_executesql UPDATEs and re-reads, rolled back whole when the server refuses a row.
class EditableResultSQLServerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TdsResponder> m_server;
    DatabaseSessionPtr m_session;
    QList<ConsoleEntry> m_console;
    int m_refreshes = 0;
    EditableResultStatePtr m_state;
    EditableResult m_editable;

    // The iterator is dereferenced unchecked, so index must be a key of columnByResultIndex: 0, 1
    // or 2 as init() fills it, but not 3, the "two" column.
    const ColumnInfo &column(int index) const
    {
        return *m_editable.columnByResultIndex.constFind(index);
    }
    // The UPDATE of one column of row id and the re-read of that row. The stand-in answers by
    // statement text alone, so rows that share a text share their answer.
    RowStatement update(int id, const QString &from, const QString &to, int col = 1) const
    {
        const RowStatementBuilder builder(std::make_shared<SQLServerDialect>(),
                                          QStringLiteral("dbo"), tableName);
        // The new value comes before the old one in the edit, the reverse of this helper's own
        // argument order.
        return builder.update({RowFieldEdit {column(col), to, from}}, identity(id), readBack());
    }
    RowStatement reread(int id) const
    {
        const RowStatementBuilder builder(std::make_shared<SQLServerDialect>(),
                                          QStringLiteral("dbo"), tableName);
        return builder.select(readBack(), identity(id));
    }
    RowIdentity identity(int id) const
    {
        return RowIdentity::primaryKey({PKValue {column(0), QString::number(id)}});
    }
    // Lists the three columns that belong to the table. "two" exists only in the result, so it is
    // not read back and a patch has to leave its cell as it was.
    ReadBackColumns readBack() const { return {QStringLiteral("id"), oddColumn, QStringLiteral("n")}; }
    // Registers an answer for the statement's text alone: either a server error or one statement
    // without a result set that affected one row. Bound values play no part in the match, so a
    // script for row 1 also answers the same column's UPDATE on rows 2 and 3.
    void scriptUpdate(const RowStatement &statement, bool fails = false)
    {
        TdsResponder::Response updated;
        if (fails)
            updated.error
                = QStringLiteral("The UPDATE statement conflicted with the CHECK constraint.");
        else
            updated.statements = {{std::nullopt, 1}};
        m_server->on(statement.sql, updated);
    }
    void scriptReread(int id, const QString &odd)
    {
        TdsResponder::ResultSet row;
        row.columns = {{QStringLiteral("id"), TdsResponder::Type::nvarchar},
                       {oddColumn, TdsResponder::Type::nvarchar},
                       {QStringLiteral("n"), TdsResponder::Type::nvarchar}};
        // The last value repeats the id because n equals id in every row init() loads, for example
        // 2, b, 2.
        row.rows = {{QString::number(id), odd, QString::number(id)}};
        TdsResponder::Response read;
        read.statements = {{row, std::nullopt}};
        m_server->on(reread(id).sql, read);
    }
    void settle() { QTRY_VERIFY(!m_state->isCommittingEdits()); }
    // The transaction's batches and the statements of its calls, in arrival order by kind.
    QStringList batchesAfterLogin() const
    {
        // Batches that start with anything else are dropped, so other traffic on the connection
        // cannot upset the comparisons. The row statements are not here; tests read them from
        // rpcs().
        QStringList batches = m_server->batches();
        batches.removeIf([](const QString &sql) {
            return !(sql.startsWith("BEGIN") || sql.startsWith("COMMIT")
                     || sql.startsWith("ROLLBACK"));
        });
        return batches;
    }

private Q_SLOTS:
    void init()
    {
        // The responder has to be listening before its port is read into the config, and its
        // credentials must match the ones the driver logs in with.
        m_server = std::make_unique<TdsResponder>(QStringLiteral("sa"), QStringLiteral("s3cret"));
        QVERIFY(m_server->listen());
        SQLServerDriver::Config config;
        config.host = QStringLiteral("127.0.0.1");
        config.port = m_server->port();
        config.username = QStringLiteral("sa");
        config.password = QStringLiteral("s3cret");
        config.sslMode = SSLMode::disable;
        m_session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::sqlserver);
        test::waitFor(m_session->connect(SQLServerDriver::parameters(config), nullptr));
        QVERIFY(m_session->driver());

        // Starts from an empty value so nothing carries over between tests. The update() and
        // reread() helpers look their columns up here, so it must be filled before a test calls
        // them.
        m_editable = EditableResult();
        m_editable.schema = QStringLiteral("dbo");
        m_editable.table = tableName;
        // Result index 3 has no entry, which marks "two" as a column without a table counterpart.
        m_editable.columnByResultIndex = {{0, tableColumn(1, "id", "int", true)},
                                          {1, tableColumn(2, oddColumn, "nvarchar")},
                                          {2, tableColumn(3, "n", "int")}};
        m_editable.pkColumns = {tableColumn(1, "id", "int", true)};
        QueryResult result;
        result.columns = {{"id", "int"}, {oddColumn, "nvarchar"}, {"n", "int"}, {"two", "int"}};
        result.rows = RowStore::fromRows(
            {{"1", "a", "1", "2"}, {"2", "b", "2", "2"}, {"3", "c", "3", "2"}});
        m_console.clear();
        m_refreshes = 0;
        // The last callback answers whether the connection is read-only; false lets the commits
        // through.
        EditableResultHost host {m_session,
                                 [this](const ConsoleEntry &entry) { m_console.append(entry); },
                                 [] {
                                     return false;
                                 }};
        m_state = std::make_shared<EditableResultState>(result, m_editable, host,
                                                        [this] { ++m_refreshes; });
    }
    // Tears down in reverse order: the state lets go of the session first, and the disconnect is
    // awaited while the responder still exists. The session can be null when init() stopped before
    // creating it.
    void cleanup()
    {
        m_state.reset();
        if (m_session)
            test::waitFor(m_session->disconnect());
        m_session.reset();
        m_server.reset();
    }

    // Three rows in one transaction; the stand-in gives no row back to the re-reads, so the
    // statement is run again afterwards.
    void commitIsOneTransaction()
    {
        // One script serves all three rows, since each edits the same column and the key is bound
        // as @p2, which makes the UPDATE texts equal.
        scriptUpdate(update(1, "a", "one"));
        m_state->cellEdited(0, 1, QStringLiteral("one"));
        m_state->cellEdited(1, 1, QStringLiteral("t]w`o'"));
        m_state->cellEdited(2, 1, QStringLiteral("three"));
        m_state->commit();
        settle();
        QCOMPARE(batchesAfterLogin(), QStringList({"BEGIN TRANSACTION", "COMMIT"}));
        const auto calls = m_server->rpcs();
        // Three rows with two calls each, the UPDATE and then its re-read, so the UPDATEs sit at
        // 0, 2 and 4.
        QCOMPARE(calls.size(), 6);
        QCOMPARE(calls.at(0).params.at(0).value,
                 std::optional<QString>("UPDATE [dbo].[ed q'u[o]]`te]\nSET [x@p1] = @p1\nWHERE "
                                        "[id] = @p2"));
        QCOMPARE(calls.at(1).params.at(0).value, std::optional<QString>(reread(1).sql));
        for (const auto &call : calls) {
            // TDS numbers sp_executesql as procedure 10, so a call may carry either the name or
            // the number.
            QVERIFY(call.procedure == QLatin1String("sp_executesql")
                    || call.procedure == QLatin1String("#10"));
            // Every value goes as NVARCHAR, never inside the text.
            for (const auto &param : call.params)
                QCOMPARE(param.type, quint8(0xE7));
        }
        // Parameter 0 is the statement and 1 the parameter declarations, which puts @p1, the new
        // value, at 2 and @p2, the row's id, at 3.
        QCOMPARE(calls.at(2).params.at(2).value, std::optional<QString>("t]w`o'"));
        QCOMPARE(calls.at(2).params.at(3).value, std::optional<QString>("2"));
        QCOMPARE(calls.at(4).params.at(3).value, std::optional<QString>("3"));
        QVERIFY(m_state->pendingEdits().isEmpty());
        // The commit went through but no row came back to patch in, hence exactly one request to
        // run the query again.
        QCOMPARE(m_refreshes, 1);
    }

    // With the re-read answered, the row is patched in place: column 1 shows the returned text,
    // column 3 keeps its 2, and no refresh is asked for.
    void rereadRowIsPatchedIn()
    {
        scriptUpdate(update(2, "b", "t]w`o'"));
        scriptReread(2, QStringLiteral("t]w`o'"));
        m_state->cellEdited(1, 1, QStringLiteral("t]w`o'"));
        m_state->commit();
        settle();
        QCOMPARE(batchesAfterLogin(), QStringList({"BEGIN TRANSACTION", "COMMIT"}));
        QCOMPARE(m_state->displayedCell(1, 1), CellText("t]w`o'"));
        QCOMPARE(m_state->displayedCell(1, 3), CellText("2"));
        QCOMPARE(m_refreshes, 0);
    }

    // The second row's UPDATE (of another column, so of another text) draws an error token.
    void errorOnSecondRollsBack()
    {
        scriptUpdate(update(1, "a", "one"));
        scriptUpdate(update(2, "2", "-1", 2), true);
        // Gives the first row a valid read-back, so the test can show that it is discarded when a
        // later row fails.
        scriptReread(1, QStringLiteral("one"));
        m_state->cellEdited(0, 1, QStringLiteral("one"));
        m_state->cellEdited(1, 2, QStringLiteral("-1"));
        m_state->cellEdited(2, 1, QStringLiteral("three"));
        m_state->commitEdits();
        settle();
        QCOMPARE(batchesAfterLogin(), QStringList({"BEGIN TRANSACTION", "ROLLBACK"}));
        // The first row's UPDATE and re-read, then the second's UPDATE.
        QCOMPARE(m_server->rpcs().size(), 3);
        QVERIFY(m_state->patches().isEmpty());
        QCOMPARE(m_state->displayedCell(0, 1), CellText("a"));
        // All three edits stay pending after the rollback, including the first, whose UPDATE had
        // succeeded, and the third, which was never sent.
        QCOMPARE(m_state->pendingEdits().size(), 3);
        QCOMPARE(m_console.last().kind, ConsoleEntry::Kind::error);
        QVERIFY(m_console.last().message.contains(QLatin1String("CHECK constraint")));
        QCOMPARE(m_refreshes, 0);
    }
};

QTEST_GUILESS_MAIN(EditableResultSQLServerTest)
#include "tst_editable_result_sqlserver.moc"
