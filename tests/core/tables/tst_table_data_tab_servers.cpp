/*
 * Runs a table tab's model against live PostgreSQL and MariaDB servers and checks what it loads,
 * counts, logs and cancels. A test gets its Fixture from postgres() or mariadb(), creates a
 * relation in it, then calls open(), which ties a page state, a model and a loader to the tab's
 * session. The loader writes to the fixture's console, whose messages the tests read back, while
 * the observer session looks at the server from a second connection. The relation must exist
 * before a PostgreSQL test asks for its OID, and cleanup() drops it after the test.
 */
#include "fixtures/ConsoleLog.h"
#include "fixtures/EngineConnections.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/tables/TableDataTabModel.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest>

using namespace vantorel;
using LoadingState = TableDataPageState::LoadingState;

// Lets QVariant hold an optional total. The macro specialises a Qt template, so it has to stand at
// global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// A connect that does not end in the connected state is only warned about and the session is
// returned anyway, so a pointer from here does not prove a connection.
DatabaseSessionPtr connectSession(DatabaseEngine engine, const test::EngineConnection &options = {})
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    test::waitFor(session->connect(test::engineParameters(engine, options), nullptr));
    if (session->state().kind != DatabaseSession::State::Kind::connected)
        qWarning("connect failed: %s", qPrintable(session->state().message));
    return session;
}

// The type name is text for each column, the integer id included, so a test here must not draw
// conclusions from column types.
ColumnInfo column(const QString &name, bool key = false)
{
    ColumnInfo c;
    c.name = name;
    c.typeName = QStringLiteral("text");
    c.isPrimaryKey = key;
    return c;
}

QString uniqueName(const QString &prefix)
{
    // Id128 spells the UUID as 32 hex digits without braces or dashes, so twelve of them fit into
    // an identifier: "ttm_fresh_" grows to 22 characters, well under PostgreSQL's limit of 63
    // bytes.
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// A table tab's model on a real server: the tab's session, a second one to look at the
// server from outside, and the relation under test.
struct Fixture
{
    DatabaseEngine engine = DatabaseEngine::postgres;
    DatabaseSessionPtr session;
    DatabaseSessionPtr observer;
    test::ConsoleLog console;
    QString schema;
    QString relation;
    std::shared_ptr<TableDataPageState> state;
    std::unique_ptr<TableDataTabModel> model;

    // Goes straight to the tab's session and not through the loader, so set-up statements leave no
    // line in the console that the tests count.
    QueryResult run(const QString &sql) const { return test::waitFor(session->run(sql)); }
    // Asks through the observer, which stays free while the tab's session sits in a sleeping
    // query. An empty result and a NULL both come back as a null string, so a row that has
    // vanished compares unequal to "active".
    QString cell(const QString &sql) const
    {
        const QueryResult result = test::waitFor(observer->run(sql));
        return result.rows.isEmpty() ? QString() : result.rows.cell(0, 0).value_or(QString());
    }
    QString qualified() const { return session->dialect()->qualifiedName(schema, relation); }
    QStringList labels() const
    {
        QStringList list;
        for (const ConsoleEntry &entry : console)
            list.append(entry.message);
        return list;
    }
    void open(qint64 oid, RelationKind kind, const QList<ColumnInfo> &columns)
    {
        state = std::make_shared<TableDataPageState>(schema, relation, oid, kind);
        state->setColumns(columns);
        // The lambda holds its own shared pointer and not the fixture, so the session lives at
        // least as long as the model that asks for it.
        const DatabaseSessionPtr tabSession = session;
        model = std::make_unique<TableDataTabModel>(
            TableDataTabModel::Workspace {[tabSession] { return tabSession; },
                                          [] {
                                          }});
        model->setPageState(state);
        model->setLoader(
            TableDataLoader(session, console.sink()));
    }
    // A table of n rows: ids 1 to n and a name each.
    void makeTable(int rows)
    {
        run(QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, name varchar(20))")
                .arg(qualified()));
        QStringList values;
        for (int i = 1; i <= rows; ++i)
            values.append(QStringLiteral("(%1, 'row %1')").arg(i));
        // Needs at least one row, since an empty VALUES list is a syntax error. Two rows give
        // VALUES (1, 'row 1'), (2, 'row 2').
        run(QStringLiteral("INSERT INTO %1 VALUES %2")
                .arg(qualified(), values.join(QStringLiteral(", "))));
    }
    qint64 postgresOID() const
    {
        // The cast to regclass resolves the name on the server and raises an error for an unknown
        // relation; int8 turns the OID into a plain number. The name sits inside a string literal,
        // so it must not hold a single quote.
        return run(QStringLiteral("SELECT '%1'::regclass::oid::int8").arg(qualified()))
            .rows.cell(0, 0)
            .value_or(QString())
            .toLongLong();
    }
    // Starts a page load of a relation that sleeps, and waits for its backend to report.
    std::optional<qint32> startSleepingLoad()
    {
        // A marker row the relation could never return, so that expectIdleWithOldRows() can tell
        // whether a cancelled load replaced anything.
        state->setRows({{QStringLiteral("old")}});
        state->setLoading(LoadingState::idle);
        model->loadPage(state.get(), 0, false);
        // The wait spins the event loop, without which the load could not progress. On a timeout
        // the result is empty and the caller's QVERIFY on the pid fails.
        QDeadlineTimer deadline(15000);
        while (!state->currentBackendPID && !deadline.hasExpired())
            QTest::qWait(20);
        return state->currentBackendPID;
    }
    // Polls sql on the observer until it answers something other than busy.
    bool becomesOtherThan(const QString &sql, const QString &busy) const
    {
        // The two polls, 15 s for the pid and 10 s here, add up to less than the 30 s the views
        // sleep, so a query that merely finishes is not taken for a cancelled one.
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (cell(sql) != busy)
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    // Idle over the old rows, saying the load was cancelled.
    void expectIdleWithOldRows() const
    {
        // A failing QCOMPARE returns from this helper only: the test is marked as failed, but its
        // caller carries on with the next line.
        QCOMPARE(state->loading(), LoadingState::idle);
        QCOMPARE(state->rows(), QList<Row> {{QStringLiteral("old")}});
        QCOMPARE(state->error(), std::optional(TableDataTabModel::loadCancelledMessage()));
        QCOMPARE(state->currentBackendPID, std::nullopt);
    }
};

} // namespace

// A macro and not a function, because QFAIL and QSKIP work by returning and that return has to
// leave the test itself. Put it before the fixture is made, as nothing should connect to a server
// that is missing.
#define NEEDS_SERVICE(engine)                                                                      \
    if (const auto missing = test::missingEngineService(engine)) {                                 \
        if (test::servicesRequired())                                                              \
            QFAIL(qPrintable(*missing));                                                           \
        QSKIP(qPrintable(*missing));                                                               \
    }

// The table tab's tasks against the real PostgreSQL and MariaDB.
class TestTableDataTabServers : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;

    // The reference stays valid until cleanup() resets m_fixture or another fixture replaces it.
    Fixture &postgres(const QString &prefix)
    {
        m_fixture = std::make_unique<Fixture>();
        Fixture &f = *m_fixture;
        f.engine = DatabaseEngine::postgres;
        f.session = connectSession(f.engine);
        f.observer = connectSession(f.engine);
        f.schema = QStringLiteral("public");
        f.relation = uniqueName(prefix);
        return f;
    }

    Fixture &mariadb(const QString &prefix)
    {
        m_fixture = std::make_unique<Fixture>();
        Fixture &f = *m_fixture;
        f.engine = DatabaseEngine::mysql;
        // The observer has to connect first, without a database of its own, because it creates the
        // one the tab's session then opens. A MariaDB schema is a database, so f.schema serves as
        // both.
        f.observer = connectSession(f.engine);
        f.schema = uniqueName(QStringLiteral("ttm_"));
        test::waitFor(f.observer->run(QStringLiteral("CREATE DATABASE ")
                                      + f.observer->dialect()->quoteIdentifier(f.schema)));
        f.session = connectSession(f.engine, {{}, f.schema});
        f.relation = uniqueName(prefix);
        return f;
    }

private slots:
    // Qt Test calls this after each test function, also after a failed or skipped one. A test
    // skipped by NEEDS_SERVICE has made no fixture yet, hence the null check.
    void cleanup()
    {
        if (!m_fixture)
            return;
        Fixture &f = *m_fixture;
        // The model goes first, so it no longer works on a session that is about to lose its
        // relation and its connection.
        f.model.reset();
        try {
            // IF EXISTS covers the test that has dropped its table itself.
            if (f.engine == DatabaseEngine::postgres && f.observer)
                test::waitFor(
                    f.observer->run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(f.qualified())));
            if (f.engine == DatabaseEngine::mysql && f.observer)
                test::waitFor(f.observer->run(QStringLiteral("DROP DATABASE ")
                                              + f.observer->dialect()->quoteIdentifier(f.schema)));
        } catch (const std::exception &error) {
            // Swallowing the error here lets the sessions below still be disconnected.
            qWarning("cleanup failed: %s", error.what());
        }
        for (const DatabaseSessionPtr &session : {f.session, f.observer}) {
            if (session)
                test::waitFor(session->disconnect());
        }
        m_fixture.reset();
    }

    // The estimate is stored while the exact count has not been logged yet.
    void postgresEstimatesBeforeCounting()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("ttm_counted_"));
        f.makeTable(50);
        // ANALYZE stores the row count that the estimate is read from. A table this small is
        // sampled in full, so the estimate can be expected to equal 50 exactly.
        f.run(QStringLiteral("ANALYZE %1").arg(f.qualified()));
        const qint64 oid = f.postgresOID();
        QVERIFY(oid > 0);
        f.open(oid, RelationKind::table, {column(QStringLiteral("id"), true), column("name")});
        QStringList labelsAtEstimate;
        // Copies the log at the moment the signal fires. Had the count been logged before the
        // estimate was stored, its line would already be in this copy.
        connect(f.state.get(), &TableDataPageState::estimatedTotalChanged, this,
                [&f, &labelsAtEstimate] { labelsAtEstimate = f.labels(); });

        test::wait(f.model->startInitialLoad());
        QTRY_COMPARE(f.state->exactTotal(), std::optional<qint64>(50));

        QVERIFY2(f.state->estimatedTotal() == std::optional<qint64>(50),
                 qPrintable(f.labels().join(", ")));
        const QString estimate = QStringLiteral("Estimate oid=") + QString::number(oid);
        const QString count = QStringLiteral("Count public.") + f.relation;
        QVERIFY2(labelsAtEstimate.contains(estimate), qPrintable(labelsAtEstimate.join(", ")));
        QVERIFY(!labelsAtEstimate.contains(count));
        // Page lines are taken out because the page loads beside the counting and its place in the
        // log is not fixed. What remains must be the estimate and then the count, with nothing
        // else.
        QStringList counting = f.labels();
        counting.removeIf([](const QString &label) { return label.startsWith("Page "); });
        QCOMPARE(counting, QStringList({estimate, count}));
        QCOMPARE(f.state->rows().size(), 50);
    }

    // A never-analysed table reports -1 rows: no estimate rather than a made-up one.
    void postgresNeverAnalysedHasNoEstimate()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("ttm_fresh_"));
        f.makeTable(3);
        const qint64 oid = f.postgresOID();
        QVERIFY(oid > 0);
        f.open(oid, RelationKind::table, {column(QStringLiteral("id"), true), column("name")});

        test::wait(f.model->startInitialLoad());
        QTRY_COMPARE(f.state->exactTotal(), std::optional<qint64>(3));
        QCOMPARE(f.state->estimatedTotal(), std::nullopt);
        // The page loads beside the estimate, so its line may come first.
        QStringList counting = f.labels();
        counting.removeIf([](const QString &label) { return label.startsWith("Page "); });
        QCOMPARE(counting.first(), QStringLiteral("Estimate oid=") + QString::number(oid));
    }

    void postgresCancelStopsTheBackend()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("ttm_sleeping_"));
        // Reading the view takes 30 s, which holds the backend active long enough to be cancelled.
        // pg_sleep returns void, so the cast gives the page a text column to show.
        f.run(
            QStringLiteral("CREATE VIEW %1 AS SELECT pg_sleep(30)::text AS s").arg(f.qualified()));
        f.open(f.postgresOID(), RelationKind::view, {column(QStringLiteral("s"))});

        const std::optional<qint32> pid = f.startSleepingLoad();
        QVERIFY(pid);
        const QString activity
            = QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = %1").arg(*pid);
        // Without this check a backend that never became busy would pass the test below.
        QCOMPARE(f.cell(activity), QStringLiteral("active"));

        f.model->cancelRunning();
        // Checked without waiting: the tab must be idle as soon as cancelRunning() returns, while
        // the server may take longer to stop.
        QCOMPARE(f.state->loading(), LoadingState::idle);
        QVERIFY(f.becomesOtherThan(activity, QStringLiteral("active")));
        // The stopped fetch ends with the server's error, which is not the tab's any more.
        QTest::qWait(300);
        f.expectIdleWithOldRows();
        // cleanup() issues DROP TABLE, which does not remove a view, so the view has to go here.
        f.run(QStringLiteral("DROP VIEW %1").arg(f.qualified()));
    }

    void postgresFailedCountKeepsTheTotal()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Fixture &f = postgres(QStringLiteral("ttm_dropped_"));
        f.makeTable(2);
        f.open(f.postgresOID(), RelationKind::table,
               {column(QStringLiteral("id"), true), column("name")});
        // A two-row table could never count to 7, so finding 7 at the end shows that the failed
        // count left the earlier total alone.
        f.state->setExactTotal(7);
        f.run(QStringLiteral("DROP TABLE %1").arg(f.qualified()));

        f.model->refresh();
        QTRY_COMPARE(f.state->loading(), LoadingState::idle);
        // Matches a line such as "Count public.ttm_dropped_0a1b2c3d4e5f (12ms): message" and
        // insists on some text after the colon.
        const QRegularExpression countFailed(QStringLiteral("^Count public\\.%1 \\(\\d+ms\\): .+")
                                                 .arg(QRegularExpression::escape(f.relation)));
        QTRY_COMPARE(f.labels().filter(countFailed).size(), 1);
        // This wider filter has no pattern, so it would also catch a second count line of another
        // form, such as one without an error.
        QCOMPARE(f.labels().filter(QStringLiteral("Count ")).size(), 1);
        for (const ConsoleEntry &entry : f.console) {
            if (entry.message.contains(countFailed))
                QCOMPARE(entry.kind, ConsoleEntry::Kind::error);
        }
        QCOMPARE(f.state->exactTotal(), std::optional<qint64>(7));
        QVERIFY(f.state->error().has_value());
    }

    void mariadbCountsWithoutEstimate()
    {
        NEEDS_SERVICE(DatabaseEngine::mysql);
        Fixture &f = mariadb(QStringLiteral("counted_"));
        f.makeTable(30);
        // MariaDB has no OIDs, so 0 is passed. The test expects the count alone to supply a total,
        // with no estimate in the log.
        f.open(0, RelationKind::table, {column(QStringLiteral("id"), true), column("name")});

        test::wait(f.model->startInitialLoad());
        QTRY_COMPARE(f.state->exactTotal(), std::optional<qint64>(30));
        QCOMPARE(f.state->estimatedTotal(), std::nullopt);
        QCOMPARE(f.labels().filter(QStringLiteral("Estimate")).size(), 0);
        QCOMPARE(f.labels().filter(QStringLiteral("Count ") + f.schema + "." + f.relation).size(),
                 1);
        QCOMPARE(f.state->rows().size(), 30);
    }

    void mariadbCancelKillsTheQuery()
    {
        NEEDS_SERVICE(DatabaseEngine::mysql);
        Fixture &f = mariadb(QStringLiteral("sleeping_"));
        f.run(QStringLiteral("CREATE VIEW %1 AS SELECT SLEEP(30) AS s").arg(f.qualified()));
        f.open(0, RelationKind::view, {column(QStringLiteral("s"))});

        const std::optional<qint32> pid = f.startSleepingLoad();
        QVERIFY(pid);
        const QString command
            = QStringLiteral("SELECT COMMAND FROM information_schema.PROCESSLIST WHERE ID = %1")
                  .arg(*pid);
        // A prepared statement runs as "Execute", a plain one as "Query".
        const QString busy = f.cell(command);
        QVERIFY2(busy == QLatin1String("Execute") || busy == QLatin1String("Query"),
                 qPrintable(busy));

        f.model->cancelRunning();
        QCOMPARE(f.state->loading(), LoadingState::idle);
        // A killed query leaves either a connection with another command or no row in the process
        // list. cell() turns the missing row into an empty string, and both differ from busy.
        QVERIFY(f.becomesOtherThan(command, busy));
        // Gives the stopped fetch time to report its failure, which must not reach the page state
        // any more.
        QTest::qWait(300);
        f.expectIdleWithOldRows();
    }
};

// The model runs on an event loop alone, so no GUI application is created and the test needs no
// display.
QTEST_GUILESS_MAIN(TestTableDataTabServers)
#include "tst_table_data_tab_servers.moc"
