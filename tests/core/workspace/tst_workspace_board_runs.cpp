/*
 * Drives board tile runs through a workspace whose session talks to a scripted driver, and checks
 * each tile's phase, the SQL that reached the driver, the cancels and the usage counter. A run
 * goes from `runBoardTile` to the board's `BoardRunModel`, then to the `BoardTileRun` of the tile,
 * which holds phase, task, backend id and last run time. Outcomes and backend ids arrive through
 * the event loop, so tests either wait with `QTRY_` macros or call `settle()`. The query counter
 * lives in the process-wide `UserDefaults`, and `init()` clears it before each test.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/app/UsageCounters.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/platform/UserDefaults.h"
#include "core/workspace/WorkspaceState.h"

#include <QCoreApplication>
#include <QSignalSpy>

using namespace vantorel;

// `QTest::addColumn` and `QFETCH` need these types known to the meta-type system, and the macro
// has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(vantorel::BoardTileRun::Phase::Kind)
Q_DECLARE_METATYPE(vantorel::BoardTileRunKind)

namespace {

const QString kQueries = QStringLiteral("usage.counters.queries");
using PhaseKind = BoardTileRun::Phase::Kind;

// Carries the shared driver through the connection parameters, so the session uses the very
// instance the test scripts and inspects.
struct FakeConfig
{
    std::shared_ptr<test::FakeDriver> driver;
};

qint64 queriesCounted()
{
    // A missing key reads as 0, which is the state `init()` leaves behind.
    return UserDefaults::standard().integerValue(kQueries, 0);
}

// Delivers what is already queued: finished statements and backend-id hops.
void settle()
{
    // Handling one event may queue another, so several passes are made. This serves the checks
    // that nothing more happens, where there is no condition to wait for.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

QStringList sentSQL(const test::FakeDriver &driver)
{
    QStringList texts;
    for (const test::FakeDriver::Call &call : driver.calls())
        texts.append(call.sql);
    return texts;
}

// A workspace over a session connected to a scripted driver, with one board tab and tile.
struct Board
{
    // Owned jointly with the connection, so a test can queue errors, hold statements and read the
    // calls while the session is using it.
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    WorkspaceStatePtr workspace;
    QUuid tab = QUuid::createUuid();
    QUuid tile = QUuid::createUuid();

    // `readOnly` reaches only the workspace, not the session's connection, so a read-only flag on
    // a driver call comes from how the workspace chose to run the statement. With `connected`
    // false the session is handed over without ever having been connected.
    explicit Board(bool readOnly = false, bool connected = true)
    {
        if (connected) {
            test::waitFor(session->connect(
                ConnectionParameters::make<FakeConfig>(
                    DatabaseEngine::postgres, FakeConfig {driver},
                    [](const FakeConfig &c) { return DatabaseDriverPtr(c.driver); }),
                nullptr));
        }
        WorkspaceOptions options;
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        workspace = WorkspaceState::create(session->connectionID(), session, readOnly, options);
    }

    // `boardRunModel` creates a missing model, so merely calling this adds the board to the
    // workspace. Tests that care whether a board exists look at `boardRunModels()` instead.
    BoardRunModel::TileRunPtr run() { return workspace->boardRunModel(tab)->run(tile); }
    void runTile(const QString &sql, BoardTileRunKind kind = BoardTileRunKind::byUser)
    {
        workspace->runBoardTile(tab, tile, sql, kind);
    }
};

} // namespace

class WorkspaceBoardRunsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row as well, so the counts expected below start from
    // zero each time.
    void init()
    {
        UserDefaults &defaults = UserDefaults::standard();
        defaults.remove(kQueries);
        defaults.remove(UsageCounters::dayKey);
    }

    void tileOutcomes_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<PhaseKind>("phase");
        QTest::addColumn<QString>("shown"); // the result's SQL or the failure's message
        QTest::addColumn<QStringList>("sent");
        // Text without a statement ends idle and sends nothing, yet the checks below still expect
        // one counted query and a last run time.
        QTest::newRow("empty") << "" << false << PhaseKind::idle << "" << QStringList();
        QTest::newRow("blanks and semicolons") << "  ;; ;\n"
                                               << false << PhaseKind::idle << "" << QStringList();
        QTest::newRow("comments only")
            << "-- nothing yet\n/* later */;" << false << PhaseKind::idle << "" << QStringList();
        // Both statements are sent, but only the last one's result stays on the tile.
        QTest::newRow("two statements: the second's result")
            << "select 1; select 2" << false << PhaseKind::success << "select 2"
            << QStringList {"select 1", "select 2"};
        QTest::newRow("a trailing comment is not run")
            << "select 1; -- done" << false << PhaseKind::success << "select 1"
            << QStringList {"select 1"};
        // The queued error hits `select 1`, so `select 2` must never reach the driver.
        QTest::newRow("a failing first statement stops the run")
            << "select 1; select 2" << true << PhaseKind::failed << "relation \"t\" does not exist"
            << QStringList {"select 1"};
    }

    void tileOutcomes()
    {
        QFETCH(QString, sql);
        QFETCH(bool, firstFails);
        QFETCH(PhaseKind, phase);
        QFETCH(QString, shown);
        QFETCH(QStringList, sent);
        Board board;
        // The driver gives a queued error to the next statement it executes, here the first of the
        // text.
        if (firstFails)
            board.driver->enqueueError(QStringLiteral("relation \"t\" does not exist"));
        const qsizetype consoleBefore = board.workspace->consoleEntries().size();
        const BoardTileRun::Phase::Kind before = board.run()->phase().kind;
        QCOMPARE(before, PhaseKind::idle);

        board.runTile(sql);
        // Waits for the task rather than the phase, because the rows without a statement begin and
        // end idle, and a wait on the phase would be over before the run was.
        QTRY_VERIFY(!board.run()->task());
        const BoardTileRun::Phase &outcome = board.run()->phase();
        QCOMPARE(outcome.kind, phase);
        if (phase == PhaseKind::success)
            QCOMPARE(outcome.result.sql, shown);
        if (phase == PhaseKind::failed)
            QCOMPARE(outcome.message, shown);
        // A run that ends idle also records its time; only the failed one leaves it unset.
        QCOMPARE(bool(board.run()->lastRun()), phase != PhaseKind::failed);
        QCOMPARE(sentSQL(*board.driver), sent);
        QVERIFY(!board.run()->backendPID());
        // One for each run, not for each statement: `select 1; select 2` counts 1, and so does an
        // empty text.
        QCOMPARE(queriesCounted(), 1);
        // Only the tile shows the outcome.
        QCOMPARE(board.workspace->consoleEntries().size(), consoleBefore);
    }

    void runKindsByClassification_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<BoardTileRunKind>("kind");
        QTest::addColumn<bool>("readOnlyWorkspace");
        QTest::addColumn<PhaseKind>("phase");
        QTest::addColumn<QString>("message");
        // Has no effect where `sent` is 0, since there are no calls to compare it with.
        QTest::addColumn<bool>("sentReadOnly"); // all statements went the read-only road
        QTest::addColumn<int>("sent");
        const auto automatic = BoardTileRunKind::automatic;
        const auto byUser = BoardTileRunKind::byUser;
        // Two different refusals: this one depends on who started the run and can be overcome with
        // a click, the read-only one cannot.
        const QString refused = QStringLiteral(
            "This tile may change data, so it runs only when you ask. Press Retry to run it.");
        const QString readOnly
            = QStringLiteral("This connection is read-only; the statement was not run.");
        QTest::newRow("automatic read") << "select 1; select 2" << automatic << false
                                        << PhaseKind::success << "" << true << 2;
        QTest::newRow("automatic write") << "update counter set n = n + 1" << automatic << false
                                         << PhaseKind::failed << refused << false << 0;
        // The whole text is judged before anything is sent, so the harmless `select 1` stays
        // unsent too.
        QTest::newRow("automatic read then write")
            << "select 1; delete from t" << automatic << false << PhaseKind::failed << refused
            << false << 0;
        // Left to the server's read-only transaction on PostgreSQL.
        QTest::newRow("automatic function with an effect")
            << "select nextval('s')" << automatic << false << PhaseKind::success << "" << true
            << 1;
        // Not a write, but refused with the same message as one, and before it reaches the driver.
        QTest::newRow("automatic file read the road refuses")
            << "select pg_read_file('/etc/passwd')" << automatic << false << PhaseKind::failed
            << refused << false << 0;
        QTest::newRow("automatic nothing")
            << " ;; " << automatic << false << PhaseKind::idle << "" << false << 0;
        // A click in a writable workspace takes the ordinary road even for a plain read, so the
        // call is not marked read-only; the same kind of text run automatically is.
        QTest::newRow("clicked read") << "select 1" << byUser << false << PhaseKind::success << ""
                                      << false << 1;
        QTest::newRow("clicked write") << "update counter set n = n + 1" << byUser << false
                                       << PhaseKind::success << "" << false << 1;
        // In a read-only workspace this message takes precedence over the one that offers Retry,
        // even for an automatic run.
        QTest::newRow("read-only workspace, automatic write")
            << "update counter set n = 1" << automatic << true << PhaseKind::failed << readOnly
            << false << 0;
        QTest::newRow("read-only workspace, clicked write")
            << "update counter set n = 1" << byUser << true << PhaseKind::failed << readOnly
            << false << 0;
        QTest::newRow("read-only workspace, clicked read")
            << "select 1; select 2" << byUser << true << PhaseKind::success << "" << true << 2;
        QTest::newRow("read-only workspace, clicked file read")
            << "select pg_read_file('/etc/passwd')" << byUser << true << PhaseKind::failed
            << readOnly << false << 0;
    }

    void runKindsByClassification()
    {
        QFETCH(QString, sql);
        QFETCH(BoardTileRunKind, kind);
        QFETCH(bool, readOnlyWorkspace);
        QFETCH(PhaseKind, phase);
        QFETCH(QString, message);
        QFETCH(bool, sentReadOnly);
        QFETCH(int, sent);
        Board board(readOnlyWorkspace);
        board.runTile(sql, kind);
        QTRY_VERIFY(!board.run()->task());
        QCOMPARE(board.run()->phase().kind, phase);
        QCOMPARE(board.run()->phase().message, message);
        QCOMPARE(board.driver->calls().size(), sent);
        // Checks every call, so a text of two statements cannot send one of them down the other
        // road.
        for (const test::FakeDriver::Call &call : board.driver->calls())
            QCOMPARE(call.readOnly, sentReadOnly);
    }

    void mayChangeData_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<bool>("mayChange");
        const auto pg = DatabaseEngine::postgres;
        const auto my = DatabaseEngine::mysql;
        QTest::newRow("read") << "select 1; -- note" << pg << false;
        // Without any statement there is nothing that could change data.
        QTest::newRow("nothing") << " ;; " << pg << false;
        QTest::newRow("write") << "update t set a = 1" << pg << true;
        QTest::newRow("write after read") << "select 1; insert into t values (1)" << pg << true;
        // Starts with `with` and ends in a select, so neither the first word nor the main
        // statement gives the delete away.
        QTest::newRow("writing CTE") << "with d as (delete from t returning *) select 1" << pg
                                     << true;
        // MySQL reads "--1" as minus minus one, not as a comment: the delete is its own.
        const QString minusMinus = QStringLiteral("select 1 --1; delete from t");
        QTest::newRow("MySQL double minus before a write") << minusMinus << my << true;
        // PostgreSQL starts a comment at `--` whatever follows, so `1; delete from t` belongs to
        // the comment and only `select 1` is left. MySQL needs a blank after the dashes, so it
        // computes 1 - -1 and then runs the delete.
        QTest::newRow("the same text on PostgreSQL") << minusMinus << pg << false;
        // The `#` comment ends at the newline, which leaves the delete on the next line as a
        // statement of its own.
        QTest::newRow("MySQL write after a # comment's end")
            << "select 1 # note\n; delete from t" << my << true;
    }

    void mayChangeData()
    {
        QFETCH(QString, sql);
        QFETCH(DatabaseEngine, engine);
        QFETCH(bool, mayChange);
        // Depends on the text and the engine alone, so no workspace or driver is needed.
        QCOMPARE(boardTileMayChangeData(sql, engine), mayChange);
    }

    void failedRunKeepsTheLastRunTime()
    {
        Board board;
        board.runTile(QStringLiteral("select 1"));
        QTRY_COMPARE(board.run()->phase().kind, PhaseKind::success);
        // A copy, so the comparison after the failure is with the old time and not with the run's
        // current value.
        const std::optional<QDateTime> finished = board.run()->lastRun();
        QVERIFY(finished);
        board.driver->enqueueError(QStringLiteral("permission denied"));
        board.runTile(QStringLiteral("select 1"));
        QTRY_COMPARE(board.run()->phase().kind, PhaseKind::failed);
        QCOMPARE(board.run()->lastRun(), finished);
        // The failed run counts as a query as well, though it does not move the last run time.
        QCOMPARE(queriesCounted(), 2);
    }

    void rerunReplacesTheRunningOne()
    {
        Board board;
        // Held statements stay unfinished until `release()`, which keeps the first run in flight
        // while the second one replaces it.
        board.driver->setHoldExecutes(true);
        board.driver->setBackendID(7);
        board.runTile(QStringLiteral("select 1"));
        // No event has been processed yet: `runTile` itself switches the phase to running.
        QCOMPARE(board.run()->phase().kind, PhaseKind::running);
        const std::optional<CancellationToken> first = board.run()->task();
        QVERIFY(first);

        // In the same turn, before the first run's id or outcome arrive.
        board.driver->setBackendID(8);
        board.runTile(QStringLiteral("select 2"));
        // Replacing cancels the old task within the call, and both runs are counted.
        QVERIFY(first->isCancelled());
        QCOMPARE(queriesCounted(), 2);
        QTRY_COMPARE(board.run()->backendPID(), std::optional<qint32>(8));
        // Gives the first run's leftovers time to arrive. If a late id 7 or the cancelled outcome
        // were applied to the tile, the checks below would see it.
        settle();
        // The first run's late id and cancelled outcome left the second alone.
        QCOMPARE(board.run()->phase().kind, PhaseKind::running);
        QCOMPARE(board.run()->backendPID(), std::optional<qint32>(8));
        QVERIFY(board.run()->task());
        QVERIFY(!board.run()->task()->isCancelled());
        // Only the second statement still waits in the driver; the cancelled first one has left.
        QCOMPARE(board.driver->waitingExecutes(), 1);

        board.driver->release();
        QTRY_COMPARE(board.run()->phase().kind, PhaseKind::success);
        QCOMPARE(board.run()->phase().result.sql, QStringLiteral("select 2"));
        // The first statement had been sent before it was replaced, so the driver saw both, in
        // order.
        QCOMPARE(sentSQL(*board.driver), (QStringList {"select 1", "select 2"}));
        QVERIFY(!board.run()->task());
        QVERIFY(!board.run()->backendPID());
        // No server cancel: the replaced statement was stopped through its task alone.
        QVERIFY(board.driver->cancelledBackendIDs().isEmpty());
    }

    void cancelStopsTheStatementOnTheServer()
    {
        Board board;
        board.driver->setHoldExecutes(true);
        board.runTile(QStringLiteral("select pg_sleep(30)"));
        // The id must have arrived before the cancel, because it names the backend to stop on the
        // server. 42 is what the driver reports when a test sets no id.
        QTRY_COMPARE(board.run()->backendPID(), std::optional<qint32>(42));
        // Copied, because the cancel clears the task on the run and the token could not be checked
        // afterwards.
        const CancellationToken task = *board.run()->task();

        board.workspace->cancelBoardTile(board.tab, board.tile);
        QVERIFY(task.isCancelled());
        // The tile shows the cancelled state as soon as the call returns, without waiting for the
        // server.
        QVERIFY(!board.run()->task());
        QVERIFY(!board.run()->backendPID());
        QCOMPARE(board.run()->phase().kind, PhaseKind::cancelled);
        // The server cancel goes out through the event loop, and the statement's own cancelled
        // outcome comes back the same way; neither may disturb the state already shown.
        settle();
        QCOMPARE(board.driver->cancelledBackendIDs(), QList<qint32> {42});
        QCOMPARE(board.run()->phase().kind, PhaseKind::cancelled);
        QVERIFY(!board.run()->backendPID());
        QVERIFY(!board.run()->lastRun());

        // Cancelling again finds no backend to stop.
        board.workspace->cancelBoardTile(board.tab, board.tile);
        settle();
        QCOMPARE(board.driver->cancelledBackendIDs(), QList<qint32> {42});
    }

    void lateBackendIDsChangeNothing_data()
    {
        QTest::addColumn<bool>("hold");
        // The hop is queued when the statement starts; the run may be over before it lands.
        QTest::newRow("after the clean-up") << false;
        QTest::newRow("after a cancel") << true;
    }

    void lateBackendIDsChangeNothing()
    {
        QFETCH(bool, hold);
        Board board;
        // Without the hold the run finishes by itself in `settle()`; with it, the cancel comes
        // before any event has delivered the id.
        board.driver->setHoldExecutes(hold);
        board.runTile(QStringLiteral("select 1"));
        if (hold)
            board.workspace->cancelBoardTile(board.tab, board.tile);
        // Counts changes, so an id that was set and cleared again would be caught too; looking
        // only at the final value would miss it.
        QSignalSpy pidChanges(board.run().get(), &BoardTileRun::backendPIDChanged);
        settle();
        QCOMPARE(board.run()->phase().kind, hold ? PhaseKind::cancelled : PhaseKind::success);
        QVERIFY(!board.run()->backendPID());
        QCOMPARE(pidChanges.count(), 0);
        // The id never reached the tile, so no later cancel can reach that backend.
        board.workspace->cancelBoardTile(board.tab, board.tile);
        settle();
        QVERIFY(board.driver->cancelledBackendIDs().isEmpty());
    }

    void cancelOfATileThatNeverRan()
    {
        Board board;
        // Looks at the map directly, since `board.run()` would create the very model whose absence
        // is checked.
        QVERIFY(!board.workspace->boardRunModels().contains(board.tab));
        board.workspace->cancelBoardTile(board.tab, board.tile);
        // Cancelling created both the board's model and the tile's run and marked the run
        // cancelled, although nothing was sent and no query was counted.
        const std::shared_ptr<BoardRunModel> model
            = board.workspace->boardRunModels().value(board.tab);
        QVERIFY(model);
        QVERIFY(model->runs().contains(board.tile));
        QCOMPARE(board.run()->phase().kind, PhaseKind::cancelled);
        QVERIFY(!board.run()->task());
        QVERIFY(!board.run()->lastRun());
        QVERIFY(board.driver->calls().isEmpty());
        QCOMPARE(queriesCounted(), 0);
    }

    void forgettingABoardStopsItsRunsAndStartsFresh()
    {
        Board board;
        board.driver->setHoldExecutes(true);
        const QUuid otherTile = QUuid::createUuid();
        board.runTile(QStringLiteral("select 1"));
        board.workspace->runBoardTile(board.tab, otherTile, QStringLiteral("select 2"));
        // These pointers keep the old model and run alive after the workspace drops them, so the
        // late outcome can still be observed.
        const std::shared_ptr<BoardRunModel> old = board.workspace->boardRunModel(board.tab);
        const BoardRunModel::TileRunPtr oldRun = old->run(board.tile);
        const CancellationToken first = *oldRun->task();
        const CancellationToken second = *old->run(otherTile)->task();
        // Another board's runs are not touched.
        const QUuid otherTab = QUuid::createUuid();
        // Uses the same tile id under another tab, which shows that runs are told apart by board
        // first and by tile second.
        board.workspace->runBoardTile(otherTab, board.tile, QStringLiteral("select 3"));

        board.workspace->forgetBoardRuns(board.tab);
        QVERIFY(first.isCancelled());
        QVERIFY(second.isCancelled());
        QVERIFY(!board.workspace->boardRunModels().contains(board.tab));
        QVERIFY(!board.workspace->boardRunModel(otherTab)->run(board.tile)->task()->isCancelled());
        // The tokens are cancelled at once, but the phase follows only when the stopped statement
        // reports back through the event loop.
        QTRY_COMPARE(oldRun->phase().kind, PhaseKind::cancelled);

        const std::shared_ptr<BoardRunModel> reopened = board.workspace->boardRunModel(board.tab);
        // `old` is still held here, so the new model cannot sit at the same address and the
        // comparison means something.
        QVERIFY(reopened != old);
        QVERIFY(reopened->runs().isEmpty());
        QCOMPARE(reopened->run(board.tile)->phase().kind, PhaseKind::idle);

        // Unknown tabs are nothing to forget.
        board.workspace->forgetBoardRuns(QUuid::createUuid());
        QVERIFY(board.workspace->boardRunModels().contains(otherTab));
        // Forgetting a board stops its runs through their tasks alone and sends no cancel to the
        // server, unlike `cancelBoardTile`.
        QVERIFY(board.driver->cancelledBackendIDs().isEmpty());
    }

    void closingTheWorkspaceCancelsTileTasks()
    {
        Board board;
        board.driver->setHoldExecutes(true);
        board.runTile(QStringLiteral("select 1"));
        // Cancels the run but keeps the board's model, in contrast to `forgetBoardRuns`, as the
        // last check here shows.
        board.workspace->cancelAllTasks();
        QTRY_COMPARE(board.run()->phase().kind, PhaseKind::cancelled);
        QVERIFY(!board.run()->task());
        QVERIFY(!board.run()->backendPID());
        QVERIFY(board.workspace->boardRunModels().contains(board.tab));
    }

    void withoutAConnectionTheTileFails()
    {
        // Writable but not connected: the run must end as a failure with a message and leave no
        // task behind.
        Board board(false, false);
        board.runTile(QStringLiteral("select 1"));
        QTRY_COMPARE(board.run()->phase().kind, PhaseKind::failed);
        QCOMPARE(board.run()->phase().message, QStringLiteral("Not connected."));
        QVERIFY(!board.run()->task());
    }

    // All rows are run as if clicked, so a refusal here comes from the workspace being read-only
    // and not from an automatic start.
    void readOnlyWorkspaceRunsOnlyReads_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<PhaseKind>("phase");
        QTest::newRow("a read") << "select 1" << PhaseKind::success;
        QTest::newRow("a read with a note") << "select 1; -- fine" << PhaseKind::success;
        QTest::newRow("nothing") << " ; " << PhaseKind::idle;
        QTest::newRow("a write after a read") << "select 1; delete from t" << PhaseKind::failed;
        QTest::newRow("a writing CTE")
            << "with d as (delete from t returning *) select * from d" << PhaseKind::failed;
        QTest::newRow("a DDL statement") << "create table t (a int)" << PhaseKind::failed;
    }

    void readOnlyWorkspaceRunsOnlyReads()
    {
        QFETCH(QString, sql);
        QFETCH(PhaseKind, phase);
        Board board(true);
        board.runTile(sql);
        QTRY_VERIFY(!board.run()->task());
        QCOMPARE(board.run()->phase().kind, phase);
        // Refused and empty runs are counted just like the ones that were sent.
        QCOMPARE(queriesCounted(), 1);
        // The remaining checks concern refusals only; the reads and the empty text end here.
        if (phase != PhaseKind::failed)
            return;
        QCOMPARE(board.run()->phase().message,
                 QStringLiteral("This connection is read-only; the statement was not run."));
        // Not even the reads before the write were sent.
        QVERIFY(board.driver->calls().isEmpty());
        QVERIFY(!board.run()->lastRun());
    }
};

// Generates the program's `main`. The include after it brings in moc's output, which a `Q_OBJECT`
// class declared in a source file needs in order to link.
VANTOREL_TEST_MAIN(WorkspaceBoardRunsTest)
#include "tst_workspace_board_runs.moc"
