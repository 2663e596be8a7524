#include "fixtures/EngineConnections.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/chat/SQLCardResult.h"
#include "core/chat/SQLCardRun.h"
#include "core/chat/SQLCardSort.h"
#include "core/ai/SQLRunBridge.h"
#include "core/boards/BoardRunModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;

namespace {

#define REQUIRE_ENGINE(engine)                                                                     \
    if (const auto missing = test::missingEngineService(engine)) {                                 \
        if (test::servicesRequired())                                                              \
            QFAIL(qPrintable(*missing));                                                           \
        QSKIP(qPrintable(*missing));                                                               \
    }

DatabaseSessionPtr openSession(DatabaseEngine engine, const EngineConnection &options = {})
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    test::waitFor(session->connect(engineParameters(engine, options), nullptr));
    return session;
}

QString firstCell(const QueryResult &result)
{
    return result.rows.count() ? result.rows.row(0).value(0).value_or(QString()) : QString();
}

// A workspace on a real server's session, with the cards of statements it runs.
struct ServerBench
{
    explicit ServerBench(DatabaseSessionPtr opened) : session(std::move(opened))
    {
        workspace = WorkspaceState::create(session->connectionID(), session, false);
    }
    // The workspace loads its catalogue on the session; a load still running on the driver's
    // thread when the process exits would read what exit has already torn down.
    ~ServerBench() { test::waitFor(session->disconnect()); }
    ServerBench(const ServerBench &) = delete;
    ServerBench &operator=(const ServerBench &) = delete;

    std::unique_ptr<SQLCardRun> card(const QString &sql, bool proposed)
    {
        SQLCardRun::Inputs inputs;
        inputs.proposal = SQLProposal::make(sql);
        inputs.state = workspace;
        inputs.proposed = proposed;
        inputs.manual = !proposed;
        inputs.compact = true;
        return std::make_unique<SQLCardRun>(std::move(inputs));
    }

    DatabaseSessionPtr session;
    WorkspaceStatePtr workspace;
};

bool settles(const SQLProposal &proposal)
{
    return QTest::qWaitFor([&] { return !proposal.run().isRunning(); }, 20000);
}

QString failureOf(const SQLProposal &proposal)
{
    const auto *failed = std::get_if<RunState::Failed>(&proposal.run().value);
    return failed ? failed->message : QString();
}

} // namespace

class SQLCardRunServersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Cancel stops the statement on the server; the card is idle at once and the session
    // answers the next statement.
    void cancelStopsTheStatementOnTheServer_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("sleep");
        QTest::addColumn<QString>("running");
        QTest::newRow("postgres") << int(DatabaseEngine::postgres)
                                  << QStringLiteral("SELECT pg_sleep(30) /* %1 */")
                                  << QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                                    "query LIKE '%%1%' AND state = 'active' AND "
                                                    "pid <> pg_backend_pid()");
        QTest::newRow("mariadb") << int(DatabaseEngine::mysql)
                                 << QStringLiteral("SELECT SLEEP(30) /* %1 */")
                                 << QStringLiteral("SELECT count(*) FROM "
                                                   "information_schema.processlist WHERE info "
                                                   "LIKE '%%1%' AND id <> connection_id()");
    }
    void cancelStopsTheStatementOnTheServer()
    {
        QFETCH(int, engine);
        QFETCH(QString, sleep);
        QFETCH(QString, running);
        REQUIRE_ENGINE(DatabaseEngine(engine));
        ServerBench bench(openSession(DatabaseEngine(engine)));
        const DatabaseSessionPtr observer = openSession(DatabaseEngine(engine));
        const QString marker = QUuid::createUuid().toString(QUuid::Id128);
        // The observer's own statement matches the pattern too; its connection is left out.
        const QString pattern = marker.left(16) + QStringLiteral("%") + marker.mid(16);
        const auto runningCount = [&] {
            return firstCell(test::waitFor(observer->run(running.arg(pattern))));
        };
        const auto card = bench.card(sleep.arg(marker), false);
        card->cameOnScreen();
        QTRY_VERIFY_WITH_TIMEOUT(card->proposal()->backendPID().has_value(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(runningCount(), QStringLiteral("1"), 20000);

        card->cancelRun();
        QVERIFY(card->proposal()->run().isIdle());
        // While the server handles the kill, its process list can miss the statement for a
        // moment and show it again: gone means gone on two reads apart.
        const auto stayedGone = [&] {
            if (runningCount() != QStringLiteral("0"))
                return false;
            QTest::qWait(100);
            return runningCount() == QStringLiteral("0");
        };
        QVERIFY(QTest::qWaitFor(stayedGone, 15000));
        const auto next = bench.card(QStringLiteral("SELECT 7"), false);
        next->cameOnScreen();
        QVERIFY(settles(*next->proposal()));
        QCOMPARE(firstCell(*next->proposal()->run().result()), QStringLiteral("7"));
        QVERIFY(card->proposal()->run().isIdle());
    }

    // A spilled result sorts over every row on disk: the grid shows the largest values of the
    // whole result, NULLs where the key puts them, and a superseded key never writes its order.
    void sortOfASpilledResultShowsTheTopOfAllRows()
    {
        REQUIRE_ENGINE(DatabaseEngine::postgres);
        ServerBench bench(openSession(DatabaseEngine::postgres));
        const QueryResult result = test::waitFor(bench.session->run(QStringLiteral(
            "SELECT CASE WHEN g % 500 = 0 THEN NULL ELSE g END AS n, 'r' || g AS label "
            "FROM generate_series(1, 6000) AS g ORDER BY random()")));
        QVERIFY(result.rows.isSpilled());
        const QList<ColumnInfo> columns = SQLCardResult::gridColumns(result);
        const auto topOf = [&](const SQLCardSort &sort) {
            QStringList texts;
            const RowStore rows = sort.gridRows(result, SQLCardRun::kFullRows);
            for (qint64 i = 0; i < rows.count(); ++i)
                texts.append(rows.cell(i, 0).value_or(QStringLiteral("NULL")));
            return texts;
        };
        QStringList largest;
        for (int value = 6000; largest.size() < 50; --value) {
            if (value % 500 != 0)
                largest.append(QString::number(value));
        }

        // The busy mark's delay is never reached here: it only waits, and only for disk rows.
        SQLCardSort sort(std::chrono::hours(1));
        QSignalSpy ended(&sort, &SQLCardSort::sortingEnded);
        QList<QStringList> written;
        connect(&sort, &SQLCardSort::changed, this, [&] {
            if (sort.topOrder())
                written.append(topOf(sort));
        });
        const SortKey ascending {QStringLiteral("n"), SortDirection::asc};
        const SortKey descending {QStringLiteral("n"), SortDirection::desc};
        sort.apply(result, columns, SQLCardRun::kFullRows, ascending);
        QVERIFY(sort.isSpinnerPending());
        sort.apply(result, columns, SQLCardRun::kFullRows, descending);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);
        QVERIFY(!sort.isSpinnerPending() && !sort.isSorting());
        QCOMPARE(written, QList<QStringList>({largest}));
        QCOMPARE(topOf(sort), largest);

        SortKey nullsFirst = descending;
        nullsFirst.nullsFirst = true;
        sort.apply(result, columns, SQLCardRun::kFullRows, nullsFirst);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 30000);
        const QStringList top = topOf(sort);
        QCOMPARE(top.mid(0, 12), QStringList(12, QStringLiteral("NULL")));
        QCOMPARE(top.mid(12), largest.mid(0, 38));

        // The grid going mid-sort: that sort ends unwritten and the last order stays.
        written.clear();
        sort.apply(result, columns, SQLCardRun::kFullRows, ascending);
        sort.stop();
        QVERIFY(!sort.isSpinnerPending());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 4, 30000);
        QVERIFY(written.isEmpty());
        QCOMPARE(topOf(sort), top);

        // Rows in memory never start the busy mark.
        const QueryResult small = test::waitFor(
            bench.session->run(QStringLiteral("SELECT g AS n FROM generate_series(1, 100) AS g")));
        QVERIFY(!small.rows.isSpilled());
        SQLCardSort quick(std::chrono::milliseconds(0));
        quick.apply(small, SQLCardResult::gridColumns(small), SQLCardRun::kCompactRows, descending);
        QVERIFY(!quick.isSpinnerPending());
    }

    // A proposal that starts by itself goes where the server refuses writes: nextval fails and
    // the sequence stays; clicked in approval mode it runs.
    void automaticRunCannotAdvanceASequence()
    {
        REQUIRE_ENGINE(DatabaseEngine::postgres);
        ServerBench bench(openSession(DatabaseEngine::postgres));
        const QString sequence
            = QStringLiteral("card_seq_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        test::waitFor(bench.session->run(QStringLiteral("CREATE SEQUENCE %1").arg(sequence)));
        const auto lastValue = [&] {
            return firstCell(test::waitFor(bench.session->run(
                QStringLiteral("SELECT last_value::text || is_called::text FROM %1").arg(sequence))));
        };
        const QString untouched = lastValue();
        const QString sql = QStringLiteral("SELECT nextval('%1')").arg(sequence);

        bench.workspace->setAiAutoRun(true);
        const auto automatic = bench.card(sql, true);
        automatic->cameOnScreen();
        QVERIFY(settles(*automatic->proposal()));
        QVERIFY(!automatic->confirmWrite());
        QVERIFY2(failureOf(*automatic->proposal()).contains(QLatin1String("read-only")),
                 qPrintable(failureOf(*automatic->proposal())));
        QCOMPARE(lastValue(), untouched);

        bench.workspace->setAiAutoRun(false);
        const auto clicked = bench.card(sql, true);
        clicked->cameOnScreen();
        QVERIFY(clicked->proposal()->run().isIdle());
        clicked->runDraft();
        QVERIFY(settles(*clicked->proposal()));
        QCOMPARE(firstCell(*clicked->proposal()->run().result()), QStringLiteral("1"));
        QVERIFY(lastValue() != untouched);
        test::waitFor(bench.session->run(QStringLiteral("DROP SEQUENCE %1").arg(sequence)));
    }

    // A routine the database defines may do what no read-only transaction stops, such as
    // ending other sessions: a card, a tile or run_sql that calls one asks (or is refused)
    // before anything is sent; the engine's own functions still run by themselves.
    void databaseRoutinesAskFirst()
    {
        REQUIRE_ENGINE(DatabaseEngine::postgres);
        ServerBench bench(openSession(DatabaseEngine::postgres));
        const QString id = QUuid::createUuid().toString(QUuid::Id128).left(10);
        const QString function = QStringLiteral("term_others_") + id;
        const QString table = QStringLiteral("people_") + id;
        test::waitFor(bench.session->run(QStringLiteral("CREATE TABLE %1 (name text)").arg(table)));
        test::waitFor(
            bench.session->run(QStringLiteral("INSERT INTO %1 VALUES ('Ann')").arg(table)));
        test::waitFor(bench.session->run(
            QStringLiteral("CREATE FUNCTION %1(victim int) RETURNS boolean LANGUAGE sql AS "
                           "'SELECT pg_terminate_backend(victim)'")
                .arg(function)));
        const DatabaseSessionPtr victim = openSession(DatabaseEngine::postgres);
        const QString pid
            = firstCell(test::waitFor(victim->run(QStringLiteral("SELECT pg_backend_pid()"))));
        // The workspace's own first snapshot may predate the function.
        SchemaIndexStore &schema = *bench.workspace->schemaStore();
        const auto listsFunction = [&] {
            const QList<RoutineInfo> *routines = schema.routines().value();
            return routines
                && std::any_of(routines->cbegin(), routines->cend(),
                               [&](const RoutineInfo &r) { return r.name == function; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(!schema.isRefreshing(), 20000);
        schema.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(listsFunction(), 20000);
        bench.workspace->setAiAutoRun(true);

        const QStringList calls {QStringLiteral("SELECT %1(%2)").arg(function, pid),
                                 QStringLiteral("SELECT public.%1(%2)").arg(function, pid),
                                 QStringLiteral("SELECT * FROM %1(%2)").arg(function, pid)};
        for (const QString &sql : calls) {
            const auto card = bench.card(sql, true);
            card->cameOnScreen();
            QVERIFY2(card->confirmWrite(), qPrintable(sql));
            QVERIFY(card->proposal()->run().isIdle());
        }
        SQLRunBridge bridge(bench.session, true, {}, {});
        bridge.setSchemaStore(&schema);
        QCOMPARE(test::waitFor(bridge.run(calls.at(0))).kind,
                 SQLRunBridge::Outcome::Kind::refusedWrite);
        const QUuid tab = QUuid::createUuid();
        const QUuid tile = QUuid::createUuid();
        bench.workspace->runBoardTile(tab, tile, calls.at(0), BoardTileRunKind::automatic);
        const BoardRunModel::TileRunPtr tileRun = bench.workspace->boardRunModel(tab)->run(tile);
        QTRY_VERIFY_WITH_TIMEOUT(tileRun->phase().kind != BoardTileRun::Phase::Kind::running, 20000);
        QCOMPARE(tileRun->phase().kind, BoardTileRun::Phase::Kind::failed);
        // Nothing ran: the other session is alive.
        QCOMPARE(firstCell(test::waitFor(victim->run(QStringLiteral("SELECT 1")))),
                 QStringLiteral("1"));

        for (const QString &sql : {QStringLiteral("SELECT count(*) FROM %1").arg(table),
                                   QStringLiteral("SELECT now()"),
                                   QStringLiteral("SELECT lower(name) FROM %1").arg(table),
                                   QStringLiteral("SELECT pg_catalog.upper(name) FROM %1").arg(table)}) {
            const auto card = bench.card(sql, true);
            card->cameOnScreen();
            QVERIFY2(!card->confirmWrite(), qPrintable(sql));
            QVERIFY(settles(*card->proposal()));
            QVERIFY2(card->proposal()->run().isSuccess(), qPrintable(failureOf(*card->proposal())));
        }
        test::waitFor(victim->disconnect());
        test::waitFor(bench.session->run(QStringLiteral("DROP FUNCTION %1").arg(function)));
        test::waitFor(bench.session->run(QStringLiteral("DROP TABLE %1").arg(table)));
    }

    // On SQLite the automatic road reads, a typed statement shows its first 10 rows of 120 in
    // the pane, and a confirmed write changes the file.
    void runsOnSQLite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.sqlite"));
        QVERIFY(makeSQLiteFile(
            path, {QStringLiteral("CREATE TABLE t (n INTEGER)"),
                   QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                                  "WHERE n < 120) INSERT INTO t SELECT n FROM c")}));
        EngineConnection options;
        options.sqlitePath = path;
        ServerBench bench(openSession(DatabaseEngine::sqlite, options));

        bench.workspace->setAiAutoRun(true);
        const auto automatic = bench.card(QStringLiteral("SELECT count(*) FROM t"), true);
        automatic->cameOnScreen();
        QVERIFY(settles(*automatic->proposal()));
        QCOMPARE(firstCell(*automatic->proposal()->run().result()), QStringLiteral("120"));

        const auto typed = bench.card(QStringLiteral("SELECT n FROM t ORDER BY n"), false);
        typed->cameOnScreen();
        QVERIFY(settles(*typed->proposal()));
        QCOMPARE(std::get<RunState::Success>(typed->proposal()->run().value).shown, qint64(10));

        const auto write = bench.card(QStringLiteral("DELETE FROM t WHERE n > 100"), false);
        write->cameOnScreen();
        QVERIFY(write->confirmWrite());
        write->answerWriteConfirmation(true);
        QVERIFY(settles(*write->proposal()));
        QVERIFY2(write->proposal()->run().isSuccess(), qPrintable(failureOf(*write->proposal())));
        QCOMPARE(firstCell(test::waitFor(bench.session->run(QStringLiteral("SELECT count(*) FROM t")))),
                 QStringLiteral("100"));
    }
};

VANTOREL_TEST_MAIN(SQLCardRunServersTest)
#include "tst_sql_card_run_servers.moc"
