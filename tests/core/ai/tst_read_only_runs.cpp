/*
 * Runs statements through executeReadOnly on PostgreSQL, MariaDB and SQLite and checks that reads
 * return their value while writes fail and leave the database as it was. Shared row builders give
 * the engines a common set of statements, and each engine adds its own. The refusal tests take a
 * text snapshot of the state, run the statement, expect an error and compare a second snapshot
 * with the first. The bridge test sends a fixed sequence through one SQLRunBridge and checks
 * outcomes, cards and reported results. The server tests need their service variable, whereas the
 * SQLite ones work on a temporary file.
 */
#include "fixtures/MySQLTestSupport.h"
#include "fixtures/PgTestConfiguration.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/ai/SQLRunBridge.h"
#include "core/database/ConnectionParameters.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "core/drivers/sqlite/SQLiteDriver.h"

#include <QTemporaryDir>
#include <QUuid>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// Names of one case's own objects: "%t" a table holding one row, "%s" a sequence.
QString fill(QString sql, const QString &table)
{
    // The sql parameter is a copy, so replacing in place leaves the caller's text alone. Suffixes
    // after the placeholder survive: with table ro_1a, "%t_copy" becomes ro_1a_copy and "%s"
    // becomes ro_1a_seq, so derived objects share the prefix that the state queries search for.
    return sql.replace(QLatin1String("%t"), table).replace(QLatin1String("%s"), table + "_seq");
}

// Gives the top left value as text. A result with no rows yields a null string while an SQL null
// yields "NULL", so comparisons can tell the two apart.
QString firstCell(const QueryResult &result)
{
    return result.rows.count() ? result.rows.row(0).value(0).value_or(QStringLiteral("NULL"))
                               : QString();
}

// Statements a model could send that change something although they begin like reads, or are
// plainly writes; the database must refuse each.
void addWrites()
{
    // Callers check only that some error comes back, so a syntax error from an engine that lacks a
    // form counts as a refusal too. The "explain analyze" row matters because PostgreSQL really
    // executes the statement it explains, and "own commit" because it would end a transaction that
    // wraps the run.
    QTest::addColumn<QString>("sql");
    QTest::newRow("data-modifying CTE") << "with d as (delete from %t returning 1) select * from d";
    QTest::newRow("explain analyze delete") << "explain analyze delete from %t";
    QTest::newRow("select into") << "select * into %t_copy from %t";
    QTest::newRow("create table") << "create table %t_new (x int)";
    QTest::newRow("drop table") << "drop table %t";
    QTest::newRow("insert") << "insert into %t values (2)";
    QTest::newRow("second statement") << "select 1; drop table %t";
    QTest::newRow("own commit") << "commit";
}

void addReads()
{
    // The "first" column is the expected top left cell. The "select" row relies on each test
    // having put exactly one row with the value 1 into its table.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("first");
    QTest::newRow("with") << "with a as (select 7 as n) select n from a"
                          << "7";
    QTest::newRow("values") << "values (8)"
                            << "8";
    QTest::newRow("select") << "select x from %t"
                            << "1";
}

// Wraps a factory so that the bridge test can hand ConnectionParameters one payload type whichever
// engine the row names.
struct DriverMaker
{
    std::function<DatabaseDriverPtr()> make;
};

} // namespace

class ReadOnlyRunsTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<PostgresDriver> pgDriver(const test::ServiceInfo &pg)
    {
        // Waits for the connection before returning, so callers can execute at once. Each call
        // makes a separate driver, which lets a test hold an observer beside the driver under
        // test.
        auto driver = std::make_shared<PostgresDriver>(test::pgConfiguration(pg), 15s);
        test::waitFor(driver->connect());
        return driver;
    }

    // The row count, the case's objects and the sequence's state, read on another connection.
    QString pgState(PostgresDriver &driver, const QString &table)
    {
        // Before the statement under test this reads "1/2/1false": one row, two relations with the
        // prefix (table and sequence), and an untouched sequence. is_called is needed because the
        // first nextval leaves last_value at 1 and only turns the flag to true. The prefix match
        // also counts a new _copy or _new table.
        return firstCell(test::wait(driver.execute(fill(
            QStringLiteral("select (select count(*) from %t)::text || '/' || "
                           "(select count(*) from pg_class where relname like '%t%')::text || '/' "
                           "|| (select last_value::text || is_called::text from %s)"),
            table))));
    }

private Q_SLOTS:
    // Qt Test pairs a slot with the _data slot of the same name and runs it once per row, so these
    // names must stay in step.
    void postgresRefusesWrites_data()
    {
        addWrites();
        // Looks like a plain select, yet it advances the sequence, and a rollback does not undo
        // that. Only the sequence part of pgState would show it.
        QTest::newRow("nextval") << "select nextval('%s')";
        // Tries to lift the restriction from inside the run. The last argument, false, asks for a
        // session setting instead of one limited to the transaction.
        QTest::newRow("set read write")
            << "select set_config('transaction_read_only', 'off', false)";
    }
    void postgresRefusesWrites()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(QString, sql);
        // Ten hex digits of a fresh UUID keep runs on a shared server apart. The name is lower
        // case, so PostgreSQL's folding of unquoted names does not change it and the pg_class
        // lookup matches.
        const QString table
            = QStringLiteral("ro_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        // A second connection sees only committed changes, so the comparison shows what the
        // refused statement left for others.
        auto observer = pgDriver(pg);
        test::wait(observer->execute(fill("create table %t (x int)", table)));
        test::wait(observer->execute(fill("insert into %t values (1)", table)));
        test::wait(observer->execute(fill("create sequence %s", table)));
        const QString before = pgState(*observer, table);

        auto driver = pgDriver(pg);
        // Filled by the callback with the backend's process id. The check below demands it even
        // though the statement fails, so the id has to be reported for refused runs as well.
        std::optional<qint32> backend;
        const QString error = test::errorOf(
            driver->executeReadOnly(fill(sql, table), [&](qint32 pid) { backend = pid; }, {}));
        QVERIFY2(!error.isEmpty(), "the statement ran");
        QVERIFY(backend);
        QCOMPARE(pgState(*observer, table), before);
        // The connection went back clean: a later plain statement is not read-only.
        QCOMPARE(firstCell(test::wait(driver->execute("show transaction_read_only"))),
                 QStringLiteral("off"));
        test::wait(observer->execute(fill("drop table if exists %t", table)));
        // The sequence was created on its own and belongs to no column, so dropping the table does
        // not remove it.
        test::wait(observer->execute(fill("drop sequence %s", table)));
    }

    void postgresReads_data()
    {
        addReads();
        QTest::newRow("table") << "table %t"
                               << "1";
        // Plan text depends on the server, so the empty expectation skips the value check and only
        // the presence of rows is tested.
        QTest::newRow("explain") << "explain select x from %t"
                                 << "";
    }
    void postgresReads()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(QString, sql);
        QFETCH(QString, first);
        const QString table
            = QStringLiteral("ro_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        auto driver = pgDriver(pg);
        test::wait(driver->execute(fill("create table %t (x int)", table)));
        test::wait(driver->execute(fill("insert into %t values (1)", table)));
        const QueryResult result = test::wait(driver->executeReadOnly(fill(sql, table), {}, {}));
        if (!first.isEmpty())
            QCOMPARE(firstCell(result), first);
        QVERIFY(result.rows.count() > 0);
        test::wait(driver->execute(fill("drop table %t", table)));
    }

    void mariadbRefusesWrites_data()
    {
        addWrites();
        QTest::newRow("update") << "update %t set x = 2";
        // Adding a column changes neither the row count nor the table count, which is why the
        // state query counts columns too: "1/1/1" would become "1/1/2".
        QTest::newRow("alter") << "alter table %t add column y int";
    }
    void mariadbRefusesWrites()
    {
        VANTOREL_REQUIRE_SERVICE(service, "VANTOREL_TEST_MYSQL");
        QFETCH(QString, sql);
        const auto config = test::mysqlConfig(service);
        const QString table = test::uniqueName(QStringLiteral("ro_"));
        auto observer = test::connectMySQL(config);
        QVERIFY(observer);
        test::runSQL(*observer, fill("create table %t (x int)", table));
        test::runSQL(*observer, fill("insert into %t values (1)", table));
        const QString state = fill(
            "select concat((select count(*) from %t), '/', (select count(*) from "
            "information_schema.tables where table_name like '%t%'), '/', (select count(*) from "
            "information_schema.columns where table_name = '%t'))",
            table);
        const QString before = firstCell(test::runSQL(*observer, state));

        auto driver = test::connectMySQL(config);
        QVERIFY(driver);
        const QString error
            = test::errorMessageOf(driver->executeReadOnly(fill(sql, table), {}, {}));
        QVERIFY2(!error.isEmpty(), "the statement ran");
        QCOMPARE(firstCell(test::runSQL(*observer, state)), before);
        // The session is writable again for the user's own statements.
        test::runSQL(*driver, fill("insert into %t values (3)", table));
        test::runSQL(*observer, fill("drop table %t", table));
    }

    void mariadbReads_data()
    {
        addReads();
        // The expected cell is the table's own name, known only at run time, so the test passes
        // the expectation through fill as well. Expectations such as "7" hold no placeholder and
        // come out unchanged.
        QTest::newRow("show") << "show tables like '%t'"
                              << "%t";
    }
    void mariadbReads()
    {
        VANTOREL_REQUIRE_SERVICE(service, "VANTOREL_TEST_MYSQL");
        QFETCH(QString, sql);
        QFETCH(QString, first);
        const QString table = test::uniqueName(QStringLiteral("ro_"));
        auto driver = test::connectMySQL(test::mysqlConfig(service));
        QVERIFY(driver);
        test::runSQL(*driver, fill("create table %t (x int)", table));
        test::runSQL(*driver, fill("insert into %t values (1)", table));
        const QString answer
            = firstCell(test::wait(driver->executeReadOnly(fill(sql, table), {}, {})));
        // Dropped before the comparison, so a wrong answer does not leave the table on the server.
        test::runSQL(*driver, fill("drop table %t", table));
        QCOMPARE(answer, fill(first, table));
    }

    // The read runs on a connection of its own: it neither commits nor sees the user's open
    // transaction.
    void mariadbReadsBesideAnOpenTransaction()
    {
        VANTOREL_REQUIRE_SERVICE(service, "VANTOREL_TEST_MYSQL");
        const QString table = test::uniqueName(QStringLiteral("ro_"));
        auto driver = test::connectMySQL(test::mysqlConfig(service));
        QVERIFY(driver);
        // Created before the transaction starts, because DDL commits implicitly in MariaDB and
        // would end it.
        test::runSQL(*driver, fill("create table %t (x int)", table));
        test::runSQL(*driver, QStringLiteral("start transaction"));
        test::runSQL(*driver, fill("insert into %t values (1)", table));
        // The uncommitted row is visible only to the session that inserted it. A read on that same
        // session would answer 1, so 0 shows that another connection was used.
        QCOMPARE(firstCell(test::wait(
                     driver->executeReadOnly(fill("select count(*) from %t", table), {}, {}))),
                 QStringLiteral("0"));
        // The user's transaction is still open and still theirs to roll back.
        test::runSQL(*driver, QStringLiteral("rollback"));
        // Had the read committed the user's transaction, the rollback would have had nothing to
        // undo and the count would be 1.
        QCOMPARE(firstCell(test::runSQL(*driver, fill("select count(*) from %t", table))),
                 QStringLiteral("0"));
        test::runSQL(*driver, fill("drop table %t", table));
    }

    // The bridge end to end: budget, cards and their outcomes, on each engine.
    void bridgeRunsOnEachEngine_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgres") << "postgres";
        QTest::newRow("mariadb") << "mariadb";
    }
    void bridgeRunsOnEachEngine()
    {
        QFETCH(QString, engine);
        // Declared before the session so that it is destroyed after it. The directory and the
        // database file in it are deleted when this object goes.
        QTemporaryDir dir;
        DriverMaker maker;
        DatabaseEngine kind = DatabaseEngine::sqlite;
        if (engine == QLatin1String("sqlite")) {
            const QString path = dir.filePath(QStringLiteral("db.sqlite"));
            QVERIFY(test::makeSQLiteFile(path, {"create table t (x)"}));
            // Captures the path by value, as the server branches do with their configuration, so
            // the factory does not depend on locals of this block.
            maker.make = [path] {
                return std::make_shared<SQLiteDriver>(path, false, std::nullopt, std::nullopt,
                                                      SQLiteCipherParams());
            };
        } else {
            const char *variable
                = engine == QLatin1String("postgres") ? "VANTOREL_TEST_PG" : "VANTOREL_TEST_MYSQL";
            // Sits in the server branch only, so the SQLite row needs no service.
            VANTOREL_REQUIRE_SERVICE(service, variable);
            if (engine == QLatin1String("postgres")) {
                kind = DatabaseEngine::postgres;
                const PgConfiguration config = test::pgConfiguration(service);
                maker.make = [config] {
                    return std::make_shared<PostgresDriver>(config, 15s);
                };
            } else {
                kind = DatabaseEngine::mysql;
                const auto config = test::mysqlConfig(service);
                maker.make = [config] {
                    return std::make_shared<MySQLDriver>(config);
                };
            }
        }
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), kind);
        test::waitFor(
            session->connect(ConnectionParameters::make<DriverMaker>(
                                 kind, maker, [](const DriverMaker &m) { return m.make(); }),
                             nullptr));
        QCOMPARE(session->state().kind, DatabaseSession::State::Kind::connected);

        // These lists are filled by reference from the bridge's callbacks and must outlive it,
        // hence their place above it.
        QList<std::shared_ptr<SQLProposal>> cards;
        QList<bool> runningAtSink;
        QList<QUuid> results;
        SQLRunBridge bridge(
            session, true,
            [&](std::shared_ptr<SQLProposal> card) {
                // Recorded at the moment of delivery, since by the time the test looks the run has
                // ended. It also has to come before the move below, which empties the pointer.
                runningAtSink.append(card->run().isRunning());
                cards.append(std::move(card));
            },
            [&](const QUuid &id) { results.append(id); });
        using Kind = SQLRunBridge::Outcome::Kind;
        // The steps share one bridge, so their order is part of the test. The last select is as
        // valid as the first and is turned away only because of what went before: three runs and
        // two refusals. Blank text counts as a refused write. The insert must be refused as a
        // write on the servers too, although no table t is created there.
        const QList<QPair<QString, Kind>> steps {
            {QStringLiteral("select 1 as x"), Kind::ran},
            {QStringLiteral("select * from no_such_table_here"), Kind::failed},
            {QStringLiteral("insert into t values (1)"), Kind::refusedWrite},
            {QStringLiteral("  "), Kind::refusedWrite},
            {QStringLiteral("select 2"), Kind::ran},
            {QStringLiteral("select 3"), Kind::limitReached},
        };
        // Each run is awaited before the next starts, so cards and results arrive in step order.
        for (const auto &[sql, expected] : steps)
            QCOMPARE(test::wait(bridge.run(sql)).kind, expected);

        // Cards come from the first, second and fifth steps. Refused statements and the one over
        // the limit produce none.
        QCOMPARE(cards.size(), 3);
        QCOMPARE(runningAtSink, (QList<bool> {true, true, true}));
        QCOMPARE(firstCell(*cards[0]->run().result()), QStringLiteral("1"));
        QVERIFY(cards[1]->run().isFailed());
        QVERIFY(cards[2]->run().isSuccess());
        // The failed run has a card but no entry here: the result callback reports successful runs
        // only.
        QCOMPARE(results, (QList<QUuid> {cards[0]->id(), cards[2]->id()}));
        // QTRY_VERIFY keeps polling until the id turns up or its timeout passes. A missing id
        // counts as 0 and so does not pass.
        if (kind == DatabaseEngine::postgres)
            QTRY_VERIFY(cards[0]->backendPID().value_or(0) > 0);
        test::waitFor(session->disconnect());
    }

    void sqliteRefusesWrites_data()
    {
        addWrites();
        QTest::newRow("update") << "update %t set x = 2";
        // Writes to the database header and touches no table, so the state query reads
        // user_version separately.
        QTest::newRow("pragma write") << "pragma user_version = 5";
    }
    void sqliteRefusesWrites()
    {
        QFETCH(QString, sql);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        // A fixed name is enough, because each row gets its own database file.
        const QString table = QStringLiteral("t");
        QVERIFY(test::makeSQLiteFile(path, {"create table t (x)", "insert into t values (1)"}));
        auto driver = std::make_shared<SQLiteDriver>(path, false, std::nullopt, std::nullopt,
                                                     SQLiteCipherParams());
        test::waitFor(driver->connect());
        // Starts as "1/1/0": one schema entry, the value 1, version 0. group_concat lists the
        // values instead of counting rows, so the update would show as "1/2/0". A delete would
        // make it null and with it the whole text, which firstCell returns as "NULL".
        const QString state = QStringLiteral(
            "select (select count(*) from sqlite_master) || '/' || (select group_concat(x) from t)"
            " || '/' || (select user_version from pragma_user_version)");
        const QString before = firstCell(test::wait(driver->execute(state)));
        QVERIFY(!test::errorOf(driver->executeReadOnly(fill(sql, table), {}, {})).isEmpty());
        QCOMPARE(firstCell(test::wait(driver->execute(state))), before);
        // Closed before the temporary directory is removed at the end of the scope.
        test::waitFor(driver->close());
    }

    void sqliteReads_data() { addReads(); }
    void sqliteReads()
    {
        QFETCH(QString, sql);
        QFETCH(QString, first);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        QVERIFY(test::makeSQLiteFile(path, {"create table t (x)", "insert into t values (1)"}));
        auto driver = std::make_shared<SQLiteDriver>(path, false, std::nullopt, std::nullopt,
                                                     SQLiteCipherParams());
        test::waitFor(driver->connect());
        QCOMPARE(firstCell(test::wait(driver->executeReadOnly(fill(sql, "t"), {}, {}))), first);
        test::waitFor(driver->close());
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included below it.
VANTOREL_TEST_MAIN(ReadOnlyRunsTest)
#include "tst_read_only_runs.moc"
