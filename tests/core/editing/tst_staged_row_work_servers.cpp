/*
 * Commits staged row edits through two kinds of host, a table tab model and an editable result
 * state, against real servers and a SQLite file, then checks what is stored, shown and still
 * staged. Server makes a schema with one small table and opens two sessions: the host works on
 * one, while the observer sets up the data, locks row 1 and reads the result back. The lock holds
 * a commit open, so a test can edit, reorder or drop the host meanwhile. The order is fixed: edit,
 * lock, commit, interfere, release, wait, compare.
 */
#include "fixtures/ConsoleLog.h"
#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/results/EditableResultState.h"
#include "core/tables/TableDataTabModel.h"

#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using namespace vantorel;
using vantorel::test::tableColumn;

// The data rows carry the engine as a typed column, so it must be a metatype. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

namespace {

// A table t (id key, name) of four rows "row N" on a real server, one session for the host
// and one that looks from outside and holds a lock while the host commits.
struct Server
{
    DatabaseEngine engine;
    // Declared ahead of the sessions and so destroyed after them: the SQLite file is removed once
    // both connections are gone.
    QTemporaryDir dir;
    QString path;
    QString schema;
    DatabaseSessionPtr session;
    DatabaseSessionPtr observer;
    // Null except between holdRowOne() and releaseRowOne().
    SessionTransactionPtr lock;
    test::ConsoleLog console;

    explicit Server(DatabaseEngine e) : engine(e)
    {
        path = dir.filePath(QStringLiteral("t.sqlite"));
        // SQLite's own database is called main. The servers get "srw_" and 12 hex digits, 16
        // characters that need no escaping and keep runs on a shared server apart.
        schema = engine == DatabaseEngine::sqlite
            ? QStringLiteral("main")
            : QStringLiteral("srw_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        // The observer must come first, because quoted(), table() and run() go through it. It
        // connects without a database, as on MySQL the test's database does not exist yet.
        observer = connect({});
        if (engine == DatabaseEngine::postgres)
            run(QStringLiteral("CREATE SCHEMA ") + quoted(schema));
        QString database;
        if (engine == DatabaseEngine::mysql) {
            run(QStringLiteral("CREATE DATABASE ") + quoted(schema));
            database = schema;
        }
        session = connect(database);
        run(QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, name varchar(20))").arg(table()));
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'row 1'), (2, 'row 2'), (3, 'row 3'), "
                           "(4, 'row 4')")
                .arg(table()));
    }
    ~Server()
    {
        // A check that fails between lock and release leaves the test early with the transaction
        // still open. It is rolled back before the schema is dropped and the sessions are closed.
        if (lock)
            test::waitFor(lock->rollback());
        if (engine == DatabaseEngine::postgres)
            run(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(quoted(schema)));
        else if (engine == DatabaseEngine::mysql)
            run(QStringLiteral("DROP DATABASE ") + quoted(schema));
        for (const DatabaseSessionPtr &s : {session, observer})
            test::waitFor(s->disconnect());
    }
    DatabaseSessionPtr connect(const QString &database) const
    {
        auto s = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(s->connect(test::engineParameters(engine, {path, database, false}), nullptr));
        return s;
    }
    QString quoted(const QString &name) const { return observer->dialect()->quoteIdentifier(name); }
    QString table() const
    {
        return observer->dialect()->qualifiedName(schema, QStringLiteral("t"));
    }
    QueryResult run(const QString &sql) const { return test::waitFor(observer->run(sql)); }
    QStringList messages() const
    {
        QStringList list;
        for (const ConsoleEntry &entry : console)
            list.append(entry.message);
        return list;
    }
    // Every row as "id:name", read by the other connection.
    QStringList stored() const
    {
        const QueryResult result = run(QStringLiteral("SELECT %1, name FROM %2 ORDER BY id")
                                           .arg(observer->dialect()->castToText("id"), table()));
        QStringList rows;
        for (qint64 i = 0; i < result.rows.count(); ++i)
            rows.append(result.rows.cell(i, 0).value_or(QString()) + QLatin1Char(':')
                        + result.rows.cell(i, 1).value_or(QStringLiteral("NULL")));
        return rows;
    }
    // Row 1 is written by the other connection, so the host's UPDATE of it waits (SQLite:
    // the whole file, up to its busy timeout).
    void holdRowOne()
    {
        // Setting name to itself changes no value but still takes the write lock, so nothing shows
        // up in the later comparison.
        lock = test::waitFor(observer->beginTransaction());
        test::waitFor(lock->runStatement(
            QStringLiteral("UPDATE %1 SET name = name WHERE id = 1").arg(table()), {}));
    }
    // Needs a lock taken by holdRowOne(). The exchange empties the member first, so the destructor
    // does not roll back a second time, and the temporary keeps the transaction alive until the
    // wait is over.
    void releaseRowOne() { test::waitFor(std::exchange(lock, nullptr)->rollback()); }
};

// A host of staged work on the server's table: the table tab or the editable SQL grid.
struct Host
{
    Server &server;
    explicit Host(Server &s) : server(s) { }
    virtual ~Host() = default;
    virtual QList<Row> shownRows() const = 0;
    virtual void edit(qint64 position, const QString &value) = 0;
    virtual void commit() = 0;
    virtual void replace() = 0;
    virtual void arrive() = 0;
    // Drops the object behind the view. Afterwards use work() and staged() alone, since edit() and
    // commit() would go through a null pointer in both hosts.
    virtual void leave() = 0;
    virtual StagedRowWorkPtr work() const = 0;

    // Looks the row up by its id text in what is shown now, so the answer changes with the sort
    // order: id 1 is at 0 ascending and at 3 descending. An id that is not shown gives -1.
    qint64 positionOf(int id) const
    {
        const QList<Row> rows = shownRows();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i).value(0) == CellText(QString::number(id)))
                return i;
        }
        return -1;
    }
    void editRow(int id, const QString &value) { edit(positionOf(id), value); }
    // Lists the staged cells as "id=value", for example "4=four", taking the first key value as
    // the id. Sorting makes the list independent of the order in which the edits are kept.
    QStringList staged() const
    {
        QStringList list;
        for (auto row = work()->edits().cbegin(); row != work()->edits().cend(); ++row) {
            for (auto cell = row->cbegin(); cell != row->cend(); ++cell)
                list.append(row.key().values().value(0).value.value_or(QString()) + QLatin1Char('=')
                            + cell->value_or(QStringLiteral("NULL")));
        }
        list.sort();
        return list;
    }
};

// The page state is shared with the model and outlives it, so after leave() the staged work can
// still be reached through the state. The constructor waits for the first page, because an edit
// needs a position among loaded rows.
struct TableTabHost : Host
{
    std::shared_ptr<TableDataPageState> state;
    std::unique_ptr<TableDataTabModel> model;

    explicit TableTabHost(Server &s) : Host(s)
    {
        state = std::make_shared<TableDataPageState>(s.schema, QStringLiteral("t"));
        state->setColumns(
            {tableColumn(QStringLiteral("id"), 1, true), tableColumn(QStringLiteral("name"), 2)});
        state->setSort(SortKey {QStringLiteral("id"), SortDirection::asc, false});
        TableDataTabModel::Workspace seam;
        const DatabaseSessionPtr session = s.session;
        seam.session = [session] {
            return session;
        };
        seam.console = s.console.sink();
        seam.readOnly = [] {
            return false;
        };
        model = std::make_unique<TableDataTabModel>(seam);
        model->setPageState(state);
        model->setLoader(TableDataLoader(session, s.console.sink()));
        test::waitFor(model->loadPage(state.get(), 0, false));
    }
    QList<Row> shownRows() const override { return state->rows(); }
    void edit(qint64 position, const QString &value) override
    {
        // Column 1 is name; id stands at 0.
        model->cellEdited(position, 1, value);
    }
    void commit() override { model->commitEdits(); }
    // Another order: the page is loaded anew by id descending.
    void replace() override { model->setSort(SortKey {QStringLiteral("id"), SortDirection::desc}); }
    void arrive() override
    {
        // A timeout records the failure and returns from this function alone, so the test body
        // goes on to its comparisons.
        QTRY_VERIFY_WITH_TIMEOUT(state->loading() == TableDataPageState::LoadingState::idle, 15000);
    }
    void leave() override { model.reset(); }
    StagedRowWorkPtr work() const override { return state->stagedWork(); }
};

struct SQLGridHost : Host
{
    EditableResultStatePtr state;
    // Taken while the state exists, because leave() destroys it and work() must still answer.
    StagedRowWorkPtr kept;

    explicit SQLGridHost(Server &s) : Host(s)
    {
        const QueryResult result = test::waitFor(
            s.session->run(QStringLiteral("SELECT id, name FROM %1 ORDER BY id").arg(s.table())));
        EditableResult editable;
        editable.schema = s.schema;
        editable.table = QStringLiteral("t");
        editable.columnByResultIndex = {{0, tableColumn(QStringLiteral("id"), 1, true)},
                                        {1, tableColumn(QStringLiteral("name"), 2)}};
        editable.pkColumns = {tableColumn(QStringLiteral("id"), 1, true)};
        EditableResultHost host {s.session, s.console.sink(), [] {
                                     return false;
                                 }};
        state = std::make_shared<EditableResultState>(result, editable, host, [] {});
        kept = state->stagedWork();
    }
    QList<Row> shownRows() const override
    {
        QList<Row> rows;
        for (qint64 i = 0; i < state->displayedCount(); ++i)
            rows.append(state->displayedRows().row(i));
        return rows;
    }
    void edit(qint64 position, const QString &value) override
    {
        state->cellEdited(position, 1, value);
    }
    void commit() override { state->commitEdits(); }
    void replace() override
    {
        state->setSort(SortKey {QStringLiteral("id"), SortDirection::desc, false});
    }
    void arrive() override { QTRY_VERIFY(state->order().has_value()); }
    void leave() override { state.reset(); }
    StagedRowWorkPtr work() const override { return kept; }
};

std::unique_ptr<Host> makeHost(const QString &kind, Server &server)
{
    // Any other text gives the SQL grid, so the kind has to match the spelling in
    // hostsAndEngines() or the tab goes untested.
    if (kind == QLatin1String("table tab"))
        return std::make_unique<TableTabHost>(server);
    return std::make_unique<SQLGridHost>(server);
}

// Call it after commit(): with no commit running it returns at once. It asks the staged work and
// not the view, so it also serves after leave().
void waitForTheCommit(const Host &host)
{
    QTRY_VERIFY_WITH_TIMEOUT(!host.work()->isCommittingEdits(), 15000);
}

} // namespace

// Both hosts' commits against the real PostgreSQL, MariaDB and a SQLite file, kept running
// by a lock that a second connection holds on the first row sent; that connection then reads
// back which rows changed.
class TestStagedRowWorkServers : public QObject
{
    Q_OBJECT

    static void hostsAndEngines()
    {
        // Two kinds by three engines give six rows for each test. The function is static and no
        // slot, so QtTest does not run it as a test.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<DatabaseEngine>("engine");
        for (const char *kind : {"table tab", "SQL grid"}) {
            QTest::addRow("%s, postgres", kind) << kind << DatabaseEngine::postgres;
            QTest::addRow("%s, mariadb", kind) << kind << DatabaseEngine::mysql;
            QTest::addRow("%s, sqlite", kind) << kind << DatabaseEngine::sqlite;
        }
    }

private slots:
    // While the first UPDATE waits: row 2's edit is withdrawn, row 4 is edited, the view goes.
    // Rows 1 and 3 are committed, row 4's edit stays staged, and the console says so.
    void withdrawEditAndLeaveDuringTheCommit_data() { hostsAndEngines(); }
    void withdrawEditAndLeaveDuringTheCommit()
    {
        QFETCH(QString, kind);
        QFETCH(DatabaseEngine, engine);
        // Stands before Server, whose constructor already connects.
        VANTOREL_REQUIRE_ENGINE(engine);
        Server server(engine);
        const std::unique_ptr<Host> host = makeHost(kind, server);
        host->editRow(1, QStringLiteral("one"));
        host->editRow(2, QStringLiteral("two"));
        host->editRow(3, QStringLiteral("three"));
        server.holdRowOne();
        host->commit();
        // Checked before the event loop turns again, which shows that the commit is under way when
        // the edits below are made.
        QVERIFY(host->work()->isCommittingEdits());
        // Long enough for the first UPDATE to reach the lock; the outcome is the same if not.
        QTest::qWait(300);
        // Typing the stored value again is what withdraws the edit. Row 2 then drops out of the
        // running commit, which leaves rows 1 and 3 for the count of 2 in the console.
        host->editRow(2, QStringLiteral("row 2"));
        host->editRow(4, QStringLiteral("four"));
        host->leave();
        server.releaseRowOne();
        waitForTheCommit(*host);

        QCOMPARE(server.stored(), (QStringList {"1:one", "2:row 2", "3:three", "4:row 4"}));
        // Row 4 was edited after the commit began, so it is neither sent with it nor lost when the
        // view goes.
        QCOMPARE(host->staged(), QStringList {"4=four"});
        const QString label = server.schema + QStringLiteral(".t");
        QVERIFY2(server.messages().contains(QStringLiteral("Committed 2 rows of %1.").arg(label)),
                 qPrintable(server.messages().join('\n')));
    }

    // The rows are shown in another order while the commit runs: the row chosen is written
    // and shown with its new value where it now stands.
    void rowsReplacedDuringTheCommit_data() { hostsAndEngines(); }
    void rowsReplacedDuringTheCommit()
    {
        QFETCH(QString, kind);
        QFETCH(DatabaseEngine, engine);
        VANTOREL_REQUIRE_ENGINE(engine);
        Server server(engine);
        const std::unique_ptr<Host> host = makeHost(kind, server);
        host->editRow(1, QStringLiteral("one"));
        host->editRow(2, QStringLiteral("two"));
        server.holdRowOne();
        host->commit();
        QTest::qWait(300);
        // The new order is asked for while row 1 is still locked. The edit of row 3 that follows,
        // made before arrive(), is expected to leave no trace: it is not stored, shown or staged.
        host->replace();
        host->editRow(3, QStringLiteral("three"));
        server.releaseRowOne();
        waitForTheCommit(*host);
        host->arrive();

        QCOMPARE(server.stored(), (QStringList {"1:one", "2:two", "3:row 3", "4:row 4"}));
        const QList<Row> rows = host->shownRows();
        // Row 4 on top proves that the descending order has arrived. Without this check the
        // lookups by id below would pass on the old order too.
        QCOMPARE(rows.first().value(0), CellText(QStringLiteral("4")));
        QCOMPARE(rows.value(host->positionOf(1)).value(1), CellText(QStringLiteral("one")));
        QCOMPARE(rows.value(host->positionOf(2)).value(1), CellText(QStringLiteral("two")));
        QCOMPARE(rows.value(host->positionOf(3)).value(1), CellText(QStringLiteral("row 3")));
        QVERIFY(host->staged().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStagedRowWorkServers)
#include "tst_staged_row_work_servers.moc"
