/*
 * Runs board tiles through a WorkspaceState on real database engines and checks what happens both
 * in the client and in the database. A test connects one session for the workspace and, apart from
 * the SQLite file test, a second one, the observer, which prepares data and looks at the outcome
 * from outside the tile's connection. A tile is started with runBoardTile and then followed
 * through its TileRun, whose phase, task and backend id change while the QTRY macros spin the
 * event loop. The sessions are disconnected at the end, after the observer has dropped what it
 * created on the server.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/EmptySchemaProvider.h"
#include "core/workspace/WorkspaceState.h"

#include <QTemporaryDir>

using namespace vantorel;

// Needed for the DatabaseEngine columns of the data functions: QTest stores each cell as a
// QVariant. The macro specialises a Qt template, so it stands outside the namespaces and takes the
// qualified name.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

namespace {

using PhaseKind = BoardTileRun::Phase::Kind;
// Upper limit for one polling wait. It is half of the 30 seconds the sleep statements last, so a
// statement that is gone within this time after a cancel was stopped and did not just run out.
constexpr int kServerWaitMS = 15000;

// Opens a session under a fresh connection id and waits for the attempt to end. A failed connect
// only prints a warning and the session is returned all the same, so callers check driver() before
// they use it. Two calls with the same sqlitePath give two sessions on one database file.
DatabaseSessionPtr connectSession(DatabaseEngine engine, const QString &sqlitePath = {})
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    test::waitFor(session->connect(test::engineParameters(engine, {sqlitePath, {}}), nullptr));
    if (session->state().kind != DatabaseSession::State::Kind::connected)
        qWarning("connect failed: %s", qPrintable(session->state().message));
    return session;
}

// A quiet catalogue, so that only the tiles use the session.
WorkspaceStatePtr workspaceOn(const DatabaseSessionPtr &session)
{
    WorkspaceOptions options;
    options.makeSchemaProvider = [](ConsoleSink) {
        return std::make_shared<EmptySchemaProvider>();
    };
    return WorkspaceState::create(session->connectionID(), session, false, options);
}

// How many statements of the tile's backend the server shows as running, seen from another
// connection.
qint64 runningStatements(DatabaseEngine engine, const DatabaseSessionPtr &observer, qint32 pid)
{
    // The backend id keeps the observer's own query out of the count, since its text contains the
    // sleep pattern too. The text condition keeps out other statements of the same backend, so 0
    // means that the sleep is not running there, not that the connection is gone. In the patterns
    // no % is followed by a digit, so arg() replaces only %1.
    const QString sql = engine == DatabaseEngine::postgres
        ? QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1 "
                         "AND state = 'active' AND query LIKE '%pg_sleep(30)%'")
        : QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 "
                         "AND INFO LIKE '%SLEEP(30)%'");
    const QueryResult result = test::waitFor(observer->run(sql.arg(pid)));
    // An aggregate without GROUP BY yields exactly one row, so cell (0, 0) exists. A null would
    // become an empty string and count as 0.
    return result.rows.cell(0, 0).value_or(QString()).toLongLong();
}

} // namespace

// Board tiles on the real PostgreSQL and MariaDB of the test services and on a SQLite file.
class WorkspaceBoardServersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cancelStopsTheTileOnTheServer_data()
    {
        // The sleep texts must contain what runningStatements searches for, including the 30. If
        // one changes alone, the count stays 0 and the wait for the running statement times out.
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("sleep");
        QTest::newRow("PostgreSQL") << DatabaseEngine::postgres << "SELECT pg_sleep(30)";
        // MariaDB stops it from the driver's second connection.
        QTest::newRow("MariaDB") << DatabaseEngine::mysql << "SELECT SLEEP(30)";
    }

    void cancelStopsTheTileOnTheServer()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, sleep);
        // Without the service the test is skipped, unless the environment declares the services
        // required; then a missing one is a failure and cannot pass unnoticed.
        if (const auto missing = test::missingEngineService(engine)) {
            if (test::servicesRequired())
                QFAIL(qPrintable(*missing));
            QSKIP(qPrintable(*missing));
        }
        // Two connections, because the one that runs the sleep is busy with it and could not
        // answer the question whether it is still running.
        const DatabaseSessionPtr session = connectSession(engine);
        const DatabaseSessionPtr observer = connectSession(engine);
        QVERIFY(session->driver() && observer->driver());
        const WorkspaceStatePtr workspace = workspaceOn(session);
        const QUuid tab = QUuid::createUuid();
        const QUuid tile = QUuid::createUuid();
        // Taken before the start and kept for both runs below: the same TileRun object reports the
        // cancelled run and the one after it.
        const BoardRunModel::TileRunPtr run = workspace->boardRunModel(tab)->run(tile);

        workspace->runBoardTile(tab, tile, sleep);
        QTRY_VERIFY_WITH_TIMEOUT(run->backendPID(), kServerWaitMS);
        // Copied now, because the cancel clears the id in the run while the test still has to ask
        // the server about this backend.
        const qint32 pid = *run->backendPID();
        // The id comes before the statement starts; a cancel before that would find it idle.
        QTRY_COMPARE_WITH_TIMEOUT(runningStatements(engine, observer, pid), 1, kServerWaitMS);

        workspace->cancelBoardTile(tab, tile);
        // Checked without a wait: the tile shows as cancelled as soon as cancelBoardTile returns,
        // and the backend id is gone with it. The server gets there later, so its side is polled.
        QCOMPARE(run->phase().kind, PhaseKind::cancelled);
        QVERIFY(!run->backendPID());
        QTRY_COMPARE_WITH_TIMEOUT(runningStatements(engine, observer, pid), 0, kServerWaitMS);
        // The same check again, now that the statement has ended on the server. Its late end must
        // not turn the cancelled phase into a failure or a success, and a cancelled run does not
        // count as the last run.
        QCOMPARE(run->phase().kind, PhaseKind::cancelled);
        QVERIFY(!run->lastRun());

        // The connection serves the tile's next run.
        workspace->runBoardTile(tab, tile, QStringLiteral("SELECT 7 AS n"));
        QTRY_COMPARE_WITH_TIMEOUT(run->phase().kind, PhaseKind::success, kServerWaitMS);
        QCOMPARE(run->phase().result.rows.cell(0, 0), CellText(QStringLiteral("7")));
        QVERIFY(run->lastRun());
        QVERIFY(!run->backendPID());
        test::waitFor(observer->disconnect());
        test::waitFor(session->disconnect());
    }

    void automaticRunsNeverWrite_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("PostgreSQL") << DatabaseEngine::postgres;
        QTest::newRow("MariaDB") << DatabaseEngine::mysql;
        QTest::newRow("SQLite") << DatabaseEngine::sqlite;
    }

    // What the board runs by itself changes nothing; the user's click writes exactly once.
    void automaticRunsNeverWrite()
    {
        QFETCH(DatabaseEngine, engine);
        if (const auto missing = test::missingEngineService(engine)) {
            if (test::servicesRequired())
                QFAIL(qPrintable(*missing));
            QSKIP(qPrintable(*missing));
        }
        // Declared before the sessions and so destroyed after them: the directory, with the SQLite
        // file in it, is removed only when both session pointers are gone.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("counter.db"));
        const DatabaseSessionPtr session = connectSession(engine, file);
        const DatabaseSessionPtr observer = connectSession(engine, file);
        QVERIFY(session->driver() && observer->driver());
        // Twelve hex digits of a new UUID make the name unique, so runs that share one server do
        // not meet in the same table.
        const QString table = QStringLiteral("tile_counter_%1")
                                  .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        test::waitFor(observer->run(QStringLiteral("CREATE TABLE %1 (n INT)").arg(table)));
        test::waitFor(observer->run(QStringLiteral("INSERT INTO %1 VALUES (0)").arg(table)));
        // Reads the value over the observer's connection, so it sees only what the tile's session
        // has committed. A write left in an open transaction would still read as the old number.
        const auto counter = [&] {
            const QueryResult result
                = test::waitFor(observer->run(QStringLiteral("SELECT n FROM %1").arg(table)));
            return result.rows.cell(0, 0).value_or(QString());
        };
        const WorkspaceStatePtr workspace = workspaceOn(session);
        const QUuid tab = QUuid::createUuid();
        const QUuid tile = QUuid::createUuid();
        const BoardRunModel::TileRunPtr run = workspace->boardRunModel(tab)->run(tile);
        const QString update = QStringLiteral("UPDATE %1 SET n = n + 1").arg(table);

        workspace->runBoardTile(tab, tile, update, BoardTileRunKind::automatic);
        // A null task marks the end of a run whatever its outcome, so a wrong outcome fails at the
        // next line and not after a full timeout. For the later runs this relies on runBoardTile
        // setting the task before it returns; otherwise the wait would end at once on the previous
        // phase.
        QTRY_VERIFY_WITH_TIMEOUT(!run->task(), kServerWaitMS);
        QCOMPARE(run->phase().kind, PhaseKind::failed);
        QVERIFY(run->phase().message.startsWith(QStringLiteral("This tile may change data")));
        QCOMPARE(counter(), QStringLiteral("0"));

        workspace->runBoardTile(tab, tile, update, BoardTileRunKind::byUser);
        QTRY_VERIFY_WITH_TIMEOUT(!run->task(), kServerWaitMS);
        QCOMPARE(run->phase().kind, PhaseKind::success);
        // Exactly 1: the refused automatic run added nothing, and the click's statement was
        // executed once, not repeated after some first attempt.
        QCOMPARE(counter(), QStringLiteral("1"));

        // A read passes on the read-only road.
        workspace->runBoardTile(tab, tile, QStringLiteral("SELECT n FROM %1").arg(table),
                                BoardTileRunKind::automatic);
        QTRY_VERIFY_WITH_TIMEOUT(!run->task(), kServerWaitMS);
        QCOMPARE(run->phase().kind, PhaseKind::success);
        // The value is what counts here, because the phase was already success after the update.
        QCOMPARE(run->phase().result.rows.cell(0, 0), CellText(QStringLiteral("1")));
        test::waitFor(observer->run(QStringLiteral("DROP TABLE %1").arg(table)));
        test::waitFor(observer->disconnect());
        test::waitFor(session->disconnect());
    }

    // A write hidden where no lexical check looks is refused by the server itself.
    void serverRefusesWhatTheLexicalCheckMisses()
    {
        if (const auto missing = test::missingEngineService(DatabaseEngine::postgres)) {
            if (test::servicesRequired())
                QFAIL(qPrintable(*missing));
            QSKIP(qPrintable(*missing));
        }
        const DatabaseSessionPtr session = connectSession(DatabaseEngine::postgres);
        const DatabaseSessionPtr observer = connectSession(DatabaseEngine::postgres);
        QVERIFY(session->driver() && observer->driver());
        const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(12);
        const QString sequence = QStringLiteral("tile_seq_") + suffix;
        const QString bump = QStringLiteral("tile_bump_") + suffix;
        // A sequence is a good witness. A new one has is_called false, the first nextval sets it
        // to true, and PostgreSQL does not undo that on rollback, so even a write that was rolled
        // back would show at the end.
        test::waitFor(observer->run(QStringLiteral("CREATE SEQUENCE %1").arg(sequence)));
        // The function hides nextval behind a plain call, so the tile's text names nothing that
        // writes. Its body is itself a quoted string, hence the doubled quotes: ''%2'' ends up as
        // a quoted sequence name inside the function.
        test::waitFor(observer->run(
            QStringLiteral("CREATE FUNCTION %1() RETURNS bigint LANGUAGE sql AS "
                           "'SELECT nextval(''%2'')'")
                .arg(bump, sequence)));
        const WorkspaceStatePtr workspace = workspaceOn(session);
        const QUuid tab = QUuid::createUuid();
        const QUuid tile = QUuid::createUuid();
        const BoardRunModel::TileRunPtr run = workspace->boardRunModel(tab)->run(tile);

        for (const QString &sql : {QStringLiteral("SELECT nextval('%1')").arg(sequence),
                                   QStringLiteral("SELECT %1()").arg(bump)}) {
            workspace->runBoardTile(tab, tile, sql, BoardTileRunKind::automatic);
            QTRY_VERIFY_WITH_TIMEOUT(!run->task(), kServerWaitMS);
            QCOMPARE(run->phase().kind, PhaseKind::failed);
            // Both passed our checks; the server's read-only transaction stopped them.
            QVERIFY2(run->phase().message.contains(QStringLiteral("read-only transaction")),
                     qPrintable(run->phase().message));
        }
        const QueryResult state = test::waitFor(observer->run(
            QStringLiteral("SELECT is_called FROM %1").arg(sequence)));
        const QString called = state.rows.cell(0, 0).value_or(QString());
        // Accepts both text forms of a boolean, so the test does not depend on how the driver
        // renders it.
        QVERIFY2(called == QStringLiteral("f") || called == QStringLiteral("false"),
                 qPrintable(called));
        test::waitFor(observer->run(QStringLiteral("DROP FUNCTION %1()").arg(bump)));
        test::waitFor(observer->run(QStringLiteral("DROP SEQUENCE %1").arg(sequence)));
        test::waitFor(observer->disconnect());
        test::waitFor(session->disconnect());
    }

    void sqliteTileRunsOnAFile()
    {
        QTemporaryDir dir;
        const DatabaseSessionPtr session
            = connectSession(DatabaseEngine::sqlite, dir.filePath(QStringLiteral("board.db")));
        QVERIFY(session->driver());
        const WorkspaceStatePtr workspace = workspaceOn(session);
        const QUuid tab = QUuid::createUuid();
        const QUuid tile = QUuid::createUuid();

        // No run kind is passed, and the default lets the tile write. The text holds three
        // statements and a trailing comment; the tile shows the result of the last statement, 3 +
        // 4 = 7 in one row, and the comment after the final semicolon must neither fail nor
        // replace it.
        workspace->runBoardTile(
            tab, tile,
            QStringLiteral("CREATE TABLE sales (region TEXT, amount INT);"
                           "INSERT INTO sales VALUES ('north', 3), ('south', 4);"
                           "SELECT sum(amount) AS total FROM sales; -- total"));
        // Fetched after the start this time, so the model has to hand out the very run that
        // runBoardTile is already using.
        const BoardRunModel::TileRunPtr run = workspace->boardRunModel(tab)->run(tile);
        QTRY_COMPARE_WITH_TIMEOUT(run->phase().kind, PhaseKind::success, kServerWaitMS);
        QCOMPARE(run->phase().result.rows.count(), 1);
        QCOMPARE(run->phase().result.rows.cell(0, 0), CellText(QStringLiteral("7")));

        // A failing statement shows the engine's own text.
        workspace->runBoardTile(tab, tile, QStringLiteral("SELECT * FROM missing; SELECT 1"));
        // The phase still held the success of the first run, so the wait is for failed. The valid
        // SELECT 1 behind the failing statement must not turn the outcome into a success.
        QTRY_COMPARE_WITH_TIMEOUT(run->phase().kind, PhaseKind::failed, kServerWaitMS);
        QVERIFY2(run->phase().message.contains(QStringLiteral("missing")),
                 qPrintable(run->phase().message));
        test::waitFor(session->disconnect());
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
VANTOREL_TEST_MAIN(WorkspaceBoardServersTest)
#include "tst_workspace_board_servers.moc"
