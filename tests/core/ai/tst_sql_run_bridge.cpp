#include "fixtures/FakeDriver.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/ai/SQLRunBridge.h"
#include "core/chat/SQLCardRun.h"
#include "core/database/ConnectionParameters.h"

#include <algorithm>

using namespace vantorel;

namespace {

using Kind = SQLRunBridge::Outcome::Kind;

struct FakeConfig
{
    std::shared_ptr<test::FakeDriver> driver;
};

QueryResult rowsResult(qint64 rows)
{
    QueryResult result;
    result.columns = {{QStringLiteral("n"), QStringLiteral("int4")}};
    QList<Row> list;
    for (qint64 r = 0; r < rows; ++r)
        list.append({QString::number(r)});
    result.rows = RowStore::fromRows(list);
    return result;
}

// A bridge on a session connected to a fake driver, recording what it hands out.
struct Fixture
{
    std::shared_ptr<test::FakeDriver> driver;
    DatabaseSessionPtr session;
    QList<std::shared_ptr<SQLProposal>> cards;
    QList<QUuid> results;
    // How many statements the driver had seen when each card arrived.
    QList<int> callsAtSink;
    SQLRunBridge bridge {session, true,
                         [this](std::shared_ptr<SQLProposal> card) {
                             callsAtSink.append(int(driver->calls().size()));
                             cards.append(std::move(card));
                         },
                         [this](const QUuid &id) {
                             results.append(id);
                         }};

    explicit Fixture(bool connect = true, DatabaseEngine engine = DatabaseEngine::postgres)
        : driver(std::make_shared<test::FakeDriver>(engine)),
          session(std::make_shared<DatabaseSession>(QUuid::createUuid(), engine))
    {
        if (!connect)
            return;
        const auto parameters = ConnectionParameters::make<FakeConfig>(
            engine, FakeConfig {driver},
            [](const FakeConfig &c) { return DatabaseDriverPtr(c.driver); });
        test::waitFor(session->connect(parameters, nullptr));
    }

    SQLRunBridge::Outcome run(const QString &sql) { return test::wait(bridge.run(sql)); }
};

} // namespace

class SQLRunBridgeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void budgetCountsRunsAndRefusals_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QList<int>>("kinds");
        const QString read = QStringLiteral("select 1");
        QTest::newRow("five reads")
            << QStringList(6, read)
            << QList<int> {int(Kind::ran), int(Kind::ran), int(Kind::ran),
                           int(Kind::ran), int(Kind::ran), int(Kind::limitReached)};
        QTest::newRow("refusals spend runs")
            << QStringList {QStringLiteral("insert into t values (1)"),
                            QStringLiteral("  \n"),
                            QString(),
                            QStringLiteral("  SELECT 1"),
                            QStringLiteral("with a as (select 1) select * from a"),
                            QStringLiteral("explain select 1"),
                            read}
            << QList<int> {int(Kind::refusedWrite), int(Kind::refusedWrite),
                           int(Kind::refusedWrite), int(Kind::ran),
                           int(Kind::ran),          int(Kind::limitReached),
                           int(Kind::limitReached)};
        QTest::newRow("writes hidden behind a read")
            << QStringList {QStringLiteral("with d as (delete from t returning 1) select * from d"),
                            QStringLiteral("explain analyze delete from t"),
                            QStringLiteral("select * into t2 from t"),
                            QStringLiteral("select 1; drop table t")}
            << QList<int> {int(Kind::refusedWrite), int(Kind::refusedWrite),
                           int(Kind::refusedWrite), int(Kind::refusedWrite)};
    }
    void budgetCountsRunsAndRefusals()
    {
        QFETCH(QStringList, statements);
        QFETCH(QList<int>, kinds);
        Fixture f;
        QList<int> seen;
        for (const QString &sql : statements)
            seen.append(int(f.run(sql).kind));
        QCOMPARE(seen, kinds);
        // Only accepted statements reach the database, each with exactly one card.
        const qsizetype ran = std::count(kinds.cbegin(), kinds.cend(), int(Kind::ran));
        QCOMPARE(f.driver->calls().size(), ran);
        QCOMPARE(f.cards.size(), ran);
        QCOMPARE(f.bridge.remaining(), std::max(0, 5 - int(statements.size())));
    }

    void cardComesBeforeTheRunThenSucceeds()
    {
        Fixture f;
        f.driver->setBackendID(4711);
        f.driver->enqueueResult(rowsResult(120));
        const QString sql = QStringLiteral("  select n from t ");
        const SQLRunBridge::Outcome outcome = f.run(sql);
        QCOMPARE(outcome.kind, Kind::ran);
        QCOMPARE(outcome.result.rows.count(), 120);
        QCOMPARE(f.callsAtSink, QList<int> {0});
        QCOMPARE(f.driver->calls().value(0).sql, sql);
        QVERIFY(f.driver->calls().value(0).readOnly);
        const auto card = f.cards.value(0);
        QCOMPARE(card->sql(), sql);
        QVERIFY(card->run().isSuccess());
        QCOMPARE(std::get<RunState::Success>(card->run().value).shown, 50);
        QCOMPARE(f.results, QList<QUuid> {card->id()});
        QTRY_COMPARE(card->backendPID(), std::optional<qint32>(4711));
    }

    void cardIsRunningWhileTheStatementRuns()
    {
        Fixture f;
        f.driver->setHoldExecutes(true);
        auto running = f.bridge.run(QStringLiteral("select 1"));
        QTRY_COMPARE(f.driver->waitingExecutes(), 1);
        QVERIFY(f.cards.value(0)->run().isRunning());
        QVERIFY(f.results.isEmpty());
        f.driver->release();
        QCOMPARE(test::wait(std::move(running)).kind, Kind::ran);
        QVERIFY(f.cards.value(0)->run().isSuccess());
    }

    // Cancel on the card, the turn's Stop and the caller's token all end the run as
    // cancelled: the card goes back to idle with no failure to fix, and nothing is handed on.
    void cancellingEndsTheRunCancelled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("card's Cancel") << "card";
        QTest::newRow("turn stopped") << "turn";
        QTest::newRow("caller's token") << "caller";
    }
    void cancellingEndsTheRunCancelled()
    {
        QFETCH(QString, how);
        Fixture f;
        const CancellationToken turn;
        const CancellationToken caller;
        SQLRunBridge bridge(f.session, true,
                            [&](std::shared_ptr<SQLProposal> card) { f.cards.append(card); },
                            [&](const QUuid &id) { f.results.append(id); }, 5,
                            SQLRunBridge::defaultCardRowCap, turn);
        f.driver->setHoldExecutes(true);
        auto running = bridge.run(QStringLiteral("select pg_sleep(30)"), caller);
        QTRY_COMPARE(f.driver->waitingExecutes(), 1);
        const std::shared_ptr<SQLProposal> card = f.cards.value(0);
        QVERIFY(card->runTask());
        QTRY_COMPARE(card->backendPID(), std::optional<qint32>(42));
        if (how == QLatin1String("card")) {
            SQLCardRun(SQLCardRun::Inputs {card, {}}).cancelRun();
            // The server's own answer to its cancel comes after the card went idle.
            test::wait(f.session->cancel(42));
        } else if (how == QLatin1String("turn")) {
            turn.cancel();
        } else {
            caller.cancel();
        }
        QCOMPARE(test::wait(std::move(running)).kind, Kind::cancelled);
        QVERIFY(card->run().isIdle());
        QVERIFY(!card->runTask());
        QVERIFY(f.results.isEmpty());
    }

    // SQL Server's rolled-back batch must not be able to end its own transaction.
    void sqlServerBatchesKeepTheirTransaction_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("runs");
        QTest::newRow("commit") << "select 1 commit drop table t" << false;
        QTest::newRow("rollback") << "select 1 rollback" << false;
        QTest::newRow("save transaction") << "select 1 save tran s1" << false;
        QTest::newRow("word in a literal") << "select 'commit' as c" << true;
        QTest::newRow("quoted name") << "select [commit], save from t" << true;
        QTest::newRow("comment") << "select 1 -- then commit" << true;
    }
    void sqlServerBatchesKeepTheirTransaction()
    {
        QFETCH(QString, sql);
        QFETCH(bool, runs);
        Fixture f(true, DatabaseEngine::sqlserver);
        const SQLRunBridge::Outcome outcome = f.run(sql);
        // Refused by the read check itself, before a card or the driver.
        QCOMPARE(outcome.kind, runs ? Kind::ran : Kind::refusedWrite);
        QCOMPARE(f.driver->calls().size(), runs ? 1 : 0);
        QCOMPARE(f.cards.size(), runs ? 1 : 0);
    }

    void failuresEndTheCardFailed_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("message");
        QTest::newRow("statement failed")
            << true << QStringLiteral("relation \"t\" does not exist");
        QTest::newRow("not connected") << false << QStringLiteral("Not connected.");
    }
    void failuresEndTheCardFailed()
    {
        QFETCH(bool, connected);
        QFETCH(QString, message);
        Fixture f(connected);
        f.driver->enqueueError(message);
        const SQLRunBridge::Outcome outcome = f.run(QStringLiteral("select * from t"));
        QCOMPARE(outcome.kind, Kind::failed);
        QCOMPARE(outcome.message, message);
        QCOMPARE(f.cards.size(), 1);
        const auto *failed = std::get_if<RunState::Failed>(&f.cards[0]->run().value);
        QVERIFY(failed);
        QCOMPARE(failed->message, message);
        QVERIFY(f.results.isEmpty());
        QCOMPARE(f.bridge.remaining(), 4);
    }
};

VANTOREL_TEST_MAIN(SQLRunBridgeTest)
#include "tst_sql_run_bridge.moc"
