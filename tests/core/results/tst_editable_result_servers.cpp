/*
 * Runs commits of edited and deleted rows against live engines and compares the database, the
 * displayed rows, the console entries and the refresh count afterwards. prepare() connects,
 * creates a three-row table, reads it and wraps the result in an EditableResultState; the tests
 * then edit by displayed position, start a commit and call settle() before looking at anything.
 * What was written is read over a second connection, m_observer, so changes not yet committed do
 * not show. cleanup() drops the schema or database and closes both connections after each data
 * row.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/results/EditableResultAnalysis.h"
#include "core/results/EditableResultState.h"
#include "core/schema/SchemaIndexStore.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace vantorel;

// Lets the engine be a QTest data column, so that one test body runs once for each engine.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

namespace {

// A table name holding a quote, a bracket and a backtick, a column named like a SQL Server
// placeholder, and a CHECK that the second edit of a commit can break.
const QString tableName = QStringLiteral("ed q'u[o]`te");
const QString oddColumn = QStringLiteral("x@p1");

// Waits for a statement queued beside a commit and notes, at the moment it ends, whether the
// commit had already finished. The flags and the message are written through plain pointers, so
// the caller must wait for this task before its locals go away; the state is held by shared
// pointer for the same span.
QCoro::Task<> watch(QCoro::Task<QueryResult> task, EditableResultStatePtr state, bool *done,
                    bool *commitWasOver, QString *error)
{
    try {
        co_await std::move(task);
    } catch (const UserFacingError &failure) {
        *error = failure.message();
    }
    *commitWasOver = !state->isCommittingEdits();
    *done = true;
}

} // namespace

// Commits of the editable result against the real PostgreSQL, MariaDB and a SQLite file:
// every row's UPDATE in one transaction, patches from what the server gives back, and a
// failure that leaves the database, the grid and the pending edits as they were.
class EditableResultServersTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    DatabaseEngine m_engine = DatabaseEngine::postgres;
    // Runs the fixture statements and the commits; m_observer only reads.
    DatabaseSessionPtr m_session;
    DatabaseSessionPtr m_observer;
    // The schema on PostgreSQL, the database on MariaDB and main on SQLite; it is chosen by
    // prepare() and dropped by cleanup() except on SQLite.
    QString m_schema;
    QList<ConsoleEntry> m_console;
    // How often the state asked for the query to be run again. Edits are expected to leave it at 0
    // because they patch the grid, deletes to raise it to 1.
    int m_refreshes = 0;
    EditableResultStatePtr m_state;

    // Reads through m_session, so this and the two helpers below can be used only once prepare()
    // has connected.
    const SQLDialect &dialect() const { return *m_session->dialect(); }
    QString qualified() const { return dialect().qualifiedName(m_schema, tableName); }
    QString quoted(const QString &name) const { return dialect().quoteIdentifier(name); }

    // A session without a driver is how a failed connection shows; prepare() tests for it. Both
    // sessions must get the same path and database, or the observer would look elsewhere.
    DatabaseSessionPtr connect(const QString &path, const QString &database)
    {
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), m_engine);
        test::waitFor(
            session->connect(test::engineParameters(m_engine, {path, database, false}), nullptr));
        return session;
    }
    QueryResult run(const DatabaseSessionPtr &session, const QString &sql)
    {
        return test::waitFor(session->run(sql));
    }
    // Every row as "id:x@p1:n", read by a separate connection.
    QStringList stored()
    {
        // Every cell is cast to text by the engine, so the same expected strings serve all three.
        const QueryResult result = run(
            m_observer,
            QStringLiteral("SELECT %1, %2, %3 FROM %4 ORDER BY %5")
                .arg(dialect().castToText(quoted("id")), dialect().castToText(quoted(oddColumn)),
                     dialect().castToText(quoted("n")), qualified(), quoted("id")));
        QStringList rows;
        for (qint64 i = 0; i < result.rows.count(); ++i) {
            QStringList cells;
            for (const CellText &cell : result.rows.row(i))
                cells.append(cell.value_or(QStringLiteral("NULL")));
            rows.append(cells.join(QLatin1Char(':')));
        }
        return rows;
    }

    // Ties each result column to the table column of the same name and leaves others, such as two,
    // unmapped. It suits only results with distinct names: for "id + 1 AS id, *" it would find two
    // keys and four mapped columns and give nothing.
    std::optional<EditableResult> mappedByName(const QList<QueryColumn> &resultColumns)
    {
        // The table's columns as its engine's catalogue reader describes them.
        const auto provider = m_session->makeSchemaProvider({});
        const SchemaTopLevel top = test::waitFor(provider->loadTopLevel());
        QList<ColumnInfo> columns;
        const QList<RelationInfo> relations
            = top.relations.value() ? *top.relations.value() : QList<RelationInfo>();
        // If the table is not among the relations, columns stays empty and the count check below
        // turns that into no result.
        for (const RelationInfo &relation : relations) {
            if (relation.schema == m_schema && relation.name == tableName)
                columns = test::waitFor(provider->loadColumns(relation.id));
        }
        EditableResult editable;
        editable.schema = m_schema;
        editable.table = tableName;
        for (qsizetype i = 0; i < resultColumns.size(); ++i) {
            for (const ColumnInfo &column : std::as_const(columns)) {
                if (column.name == resultColumns.at(i).name)
                    editable.columnByResultIndex.insert(i, column);
                if (column.name == resultColumns.at(i).name && column.isPrimaryKey)
                    editable.pkColumns.append(column);
            }
        }
        // The fixture has one key and three columns; anything else means the catalogue was not
        // read as expected, and the test stops in prepare() instead of at a later comparison.
        if (editable.pkColumns.size() != 1 || editable.columnByResultIndex.size() != 3)
            return std::nullopt;
        return editable;
    }
    // What the result panel decides for sql, once the schema index has the table's columns.
    std::optional<EditableResult> analyse(const QString &sql, const QList<QueryColumn> &columns)
    {
        // The store lives only for this call; the answer is returned by value.
        SchemaIndexStore store(m_session->makeSchemaProvider({}), m_session->dialect());
        store.refresh();
        std::optional<EditableResult> answer;
        const bool settled = QTest::qWaitFor(
            [&] {
                answer = detectEditableResult(sql, columns, store, false);
                // A refusal counts as final only when the relations are in, nothing is loading and
                // at least one table's columns have an entry. Before that, an empty answer may
                // just mean that the index is not ready.
                return answer.has_value()
                    || (store.relations().isLoaded() && store.childTasks().isEmpty()
                        && !store.columnsByOID().isEmpty());
            },
            15000);
        // Running out of time is only reported here; the empty answer then makes prepare() return
        // false.
        if (!settled)
            qWarning("the schema index did not load the table's columns");
        return answer;
    }

    // The fixture table read by SELECT select FROM it; the editable result is the analysis's
    // answer over the engine's own catalogue when analysed, else every result column mapped to
    // the table's column of its name.
    bool prepare(DatabaseEngine engine, const QString &select = QStringLiteral("*, 1 + 1 AS two"),
                 bool analysed = false)
    {
        // The engine must be set before connect(), which reads it. The console and the refresh
        // count start afresh so that each test counts only its own events.
        m_engine = engine;
        m_console.clear();
        m_refreshes = 0;
        // A new file name for each call, so no SQLite database is shared between data rows.
        const QString path = m_dir.filePath(QUuid::createUuid().toString(QUuid::Id128) + ".db");
        m_session = connect(path, {});
        if (!m_session->driver())
            return false;
        // The random part keeps runs on the same server apart. It is 12 hex digits after eg_,
        // while SQLite always calls its own database main.
        m_schema = engine == DatabaseEngine::sqlite
            ? QStringLiteral("main")
            : QStringLiteral("eg_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        if (engine == DatabaseEngine::postgres)
            run(m_session, QStringLiteral("CREATE SCHEMA ") + quoted(m_schema));
        QString database;
        if (engine == DatabaseEngine::mysql) {
            // Its catalogue reader lists the connected database only.
            run(m_session, QStringLiteral("CREATE DATABASE ") + quoted(m_schema));
            test::waitFor(m_session->disconnect());
            database = m_schema;
            // From here on the session is connected to the new database, and the observer below is
            // opened on the same one.
            m_session = connect(path, database);
        }
        m_observer = connect(path, database);
        // The CHECK is what lets a later edit of n to -1 pass the client and fail at the server.
        run(m_session,
            QStringLiteral("CREATE TABLE %1 (%2 int PRIMARY KEY, %3 varchar(20), %4 int "
                           "CHECK (%4 >= 0))")
                .arg(qualified(), quoted("id"), quoted(oddColumn), quoted("n")));
        run(m_session,
            QStringLiteral("INSERT INTO %1 VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)")
                .arg(qualified()));

        // Ordering goes by n, which equals id in all three rows. With a select such as "id + 1 AS
        // id, *" two result columns are called id, and ordering by that name would be ambiguous.
        const QString sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                .arg(select, qualified(), quoted(QStringLiteral("n")));
        const QueryResult result = run(m_session, sql);
        std::optional<EditableResult> editable
            = analysed ? analyse(sql, result.columns) : mappedByName(result.columns);
        if (!editable)
            return false;
        EditableResultHost host {m_session,
                                 [this](const ConsoleEntry &entry) { m_console.append(entry); },
                                 [] {
                                     return false;
                                 }};
        // The callbacks capture this object, and the host holds the session, so cleanup() lets go
        // of the state before the sessions.
        m_state = std::make_shared<EditableResultState>(result, *editable, host,
                                                        [this] { ++m_refreshes; });
        return true;
    }

    // Counts entries by the start of their message; an empty prefix matches every entry of that
    // kind, which is how the absence of errors is checked.
    qsizetype consoleCount(ConsoleEntry::Kind kind, const QString &prefix) const
    {
        return std::count_if(m_console.cbegin(), m_console.cend(), [&](const ConsoleEntry &e) {
            return e.kind == kind && e.message.startsWith(prefix);
        });
    }
    // Sorted by id descending: positions 0, 1, 2 are ids 3, 2, 1.
    void sortDescending()
    {
        // Sorting finishes later, so the order has to be awaited before a test edits by position.
        // Afterwards position 0 must reach id 3, which shows that edits follow the sorted view and
        // not the order of the result.
        m_state->setSort(SortKey {QStringLiteral("id"), SortDirection::desc, false});
        QTRY_VERIFY(m_state->order().has_value());
        QCOMPARE(m_state->displayedCell(0, 0), CellText(QStringLiteral("3")));
    }
    // A commit returns before its work is done. Both flags are awaited because commit() serves
    // edits as well as deletes.
    void settle() { QTRY_VERIFY(!m_state->isCommittingEdits() && !m_state->isCommittingDeletes()); }

    static void engines()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("postgres") << DatabaseEngine::postgres;
        QTest::newRow("mariadb") << DatabaseEngine::mysql;
        QTest::newRow("sqlite") << DatabaseEngine::sqlite;
    }

// A macro and not a function, because QVERIFY2 returns from the function it stands in and must end
// the test itself.
#define OPEN(engine)                                                                               \
    VANTOREL_REQUIRE_ENGINE(engine);                                                               \
    QVERIFY2(prepare(engine), "the fixture table could not be made")

private Q_SLOTS:
    // QTest calls this after every data row, including one that failed or was skipped, so each
    // member may still be empty.
    void cleanup()
    {
        // Released first because it holds the session through its host.
        m_state.reset();
        if (m_session && m_session->driver()) {
            // SQLite needs no statement here: its file lies in m_dir and goes with the temporary
            // directory.
            if (m_engine == DatabaseEngine::postgres)
                test::errorOf(
                    m_session->run(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(quoted(m_schema))));
            else if (m_engine == DatabaseEngine::mysql)
                test::errorOf(m_session->run(QStringLiteral("DROP DATABASE ") + quoted(m_schema)));
        }
        // Disconnecting comes after the drop, which still needs m_session.
        for (const auto &session : {m_session, m_observer}) {
            if (session)
                test::waitFor(session->disconnect());
        }
        m_session.reset();
        m_observer.reset();
    }

    void threeEditsAfterSortArePatched_data()
    {
        engines();
    }
    void threeEditsAfterSortArePatched()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN(engine);
        sortDescending();
        // Row 0 is id 3 and column 1 is x@p1. The quote in the value checks that it reaches the
        // database as data and does not end a string.
        m_state->cellEdited(0, 1, QStringLiteral("c'2"));
        m_state->cellEdited(1, 2, QStringLiteral("20"));
        // No value means SQL NULL, not an empty text; it is read back as NULL below.
        m_state->cellEdited(2, 1, std::nullopt);
        // "two" is not the table's.
        m_state->cellEdited(0, 3, QStringLiteral("5"));
        // Four cells were edited, but the last belongs to the expression, which no table column
        // stands behind, so three edits remain.
        QCOMPARE(m_state->pendingEdits().size(), 3);
        m_state->commit();
        settle();
        // One UPDATE entry for each edited row, each with a single field.
        QCOMPARE(consoleCount(ConsoleEntry::Kind::query,
                              "UPDATE " + m_schema + "." + tableName + " (1 field)"),
                 3);
        QCOMPARE(consoleCount(ConsoleEntry::Kind::error, QString()), 0);
        QVERIFY(m_state->pendingEdits().isEmpty());
        // No refresh is expected: the grid gets its new values from patches, and the checks below
        // read them at the sorted positions.
        QCOMPARE(m_refreshes, 0);
        QCOMPARE(stored(), QStringList({"1:NULL:1", "2:b:20", "3:c'2:3"}));
        QCOMPARE(m_state->displayedRows().row(0),
                 Row({QStringLiteral("3"), QStringLiteral("c'2"), QStringLiteral("3"),
                      QStringLiteral("2")}));
        QCOMPARE(m_state->displayedCell(1, 2), CellText(QStringLiteral("20")));
        QCOMPARE(m_state->displayedCell(2, 1), CellText());
    }

    // The second row breaks the CHECK: nothing of the three is written, and a statement the
    // session was asked for meanwhile is not rolled back with them.
    void brokenCheckLeavesEverythingAsBefore_data()
    {
        engines();
    }
    void brokenCheckLeavesEverythingAsBefore()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN(engine);
        sortDescending();
        m_state->cellEdited(0, 1, QStringLiteral("three"));
        // This is id 2, whose n must not be negative. The other two edits are valid on their own,
        // so their absence afterwards shows that the three stand or fall together.
        m_state->cellEdited(1, 2, QStringLiteral("-1"));
        m_state->cellEdited(2, 1, QStringLiteral("one"));
        m_state->commitEdits();
        bool otherDone = false;
        bool commitWasOver = false;
        QString otherError;
        // The insert is asked for on the same session right after the commit was started, before
        // anything waits for it. It must neither join the commit's transaction nor be lost with
        // its rollback.
        QCoro::Task<> other = watch(
            m_session->run(QStringLiteral("INSERT INTO %1 VALUES (4, 'd', 4)").arg(qualified())),
            m_state, &otherDone, &commitWasOver, &otherError);
        settle();
        test::waitFor(std::move(other));
        QCOMPARE(otherError, QString());
        // On the other two engines the insert may end only after the commit has; for PostgreSQL
        // this order is not checked.
        if (engine != DatabaseEngine::postgres)
            QVERIFY(commitWasOver);
        // Rows 1 to 3 are untouched and row 4 is there: the rollback took the edits and nothing
        // else.
        QCOMPARE(stored(), QStringList({"1:a:1", "2:b:2", "3:c:3", "4:d:4"}));
        // The edits stay pending so that they can be corrected and sent again, while the grid goes
        // on showing the stored values.
        QCOMPARE(m_state->pendingEdits().size(), 3);
        QVERIFY(m_state->patches().isEmpty());
        QCOMPARE(m_state->displayedCell(0, 1), CellText(QStringLiteral("c")));
        QCOMPARE(
            consoleCount(ConsoleEntry::Kind::error, "UPDATE " + m_schema + "." + tableName + " ("),
            1);
        QCOMPARE(m_refreshes, 0);

        // Only the offending cell is edited again. The new value takes the place of -1, and the
        // two other edits go along as they were left.
        m_state->cellEdited(1, 2, QStringLiteral("7"));
        m_state->commitEdits();
        settle();
        QVERIFY(m_state->pendingEdits().isEmpty());
        QCOMPARE(stored(), QStringList({"1:one:1", "2:b:7", "3:three:3", "4:d:4"}));
        QCOMPARE(m_state->displayedCell(1, 2), CellText(QStringLiteral("7")));
    }

    void stagedRowsGoInOneDelete_data()
    {
        engines();
    }
    void stagedRowsGoInOneDelete()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN(engine);
        sortDescending();
        // Displayed positions 0 and 2 are ids 3 and 1 after the sort, so id 2 must be the row that
        // is left.
        m_state->setSelection({0, 2});
        m_state->stageDeletes();
        m_state->commit();
        settle();
        // Both staged rows share one DELETE, unlike edits, which take one UPDATE per row.
        QCOMPARE(consoleCount(ConsoleEntry::Kind::query,
                              "DELETE " + m_schema + "." + tableName + " (2 rows)"),
                 1);
        // Rows have gone from the result, and here the query is expected to be run again, once.
        QCOMPARE(m_refreshes, 1);
        QCOMPARE(stored(), QStringList({"2:b:2"}));
    }
    // A column named like the key that holds something else comes first in the result: rows
    // are still found by the key column itself, for edits and for deletes.
    void keyNamedExpressionAddressesTheKeysRow_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("select");
        // MariaDB has no row here: it does not accept a bare * after another item of the select
        // list.
        for (const auto &[name, engine] : {std::pair {"postgres", DatabaseEngine::postgres},
                                           {"sqlite", DatabaseEngine::sqlite}}) {
            // For id 1 the first column shows 2 in this case and 3 in the next. An UPDATE
            // addressed by that column would change id 2 or id 3 instead.
            QTest::addRow("%s, key plus one", name) << engine << QStringLiteral("id + 1 AS id, *");
            QTest::addRow("%s, constant", name) << engine << QStringLiteral("3 AS id, *");
        }
    }
    void keyNamedExpressionAddressesTheKeysRow()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, select);
        VANTOREL_REQUIRE_ENGINE(engine);
        // The mapping has to come from the analysis; going by name would tie both columns called
        // id to the key.
        QVERIFY2(prepare(engine, select, true), "the result was not found editable");
        // Columns: the expression, id, x@p1, n; row 0 is id 1.
        QCOMPARE(m_state->displayedCell(0, 1), CellText(QStringLiteral("1")));
        m_state->cellEdited(0, 2, QStringLiteral("first"));
        m_state->commit();
        settle();
        QCOMPARE(stored(), QStringList({"1:first:1", "2:b:2", "3:c:3"}));
        QCOMPARE(m_state->displayedCell(0, 2), CellText(QStringLiteral("first")));

        // Nothing is sorted here, so position 1 is id 2. The expression column holds 3 for that
        // row in both cases, so a delete addressed by it would remove id 3.
        m_state->setSelection({1});
        m_state->stageDeletes();
        m_state->commit();
        settle();
        QCOMPARE(stored(), QStringList({"1:first:1", "3:c:3"}));
    }
};

// No window is needed, but the waits do need an event loop, which the application object made here
// provides.
QTEST_GUILESS_MAIN(EditableResultServersTest)
#include "tst_editable_result_servers.moc"
