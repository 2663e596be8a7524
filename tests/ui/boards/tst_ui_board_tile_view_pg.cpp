/*
 * Runs a board tile card against a live PostgreSQL server and checks both what the card shows and
 * what the server is doing. Each test stores a one-tile board with its SQL, builds a workspace
 * over a connected session, and places the view on a canvas. Showing the canvas is what starts the
 * read, so the SQL and the view must be ready before that. Results arrive asynchronously, so the
 * tests poll with a timeout.
 */
#include "fixtures/BoardStore.h"
#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/EmptySchemaProvider.h"
#include "core/platform/UserDefaults.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/boards/BoardTileView.h"

#include <QLabel>
#include <QMenu>

using namespace vantorel;

namespace {

using PhaseKind = BoardTileRun::Phase::Kind;
// Half the length of the 30-second sleep used below: once that query is seen soon after its start,
// a wait for it to vanish times out before an uncancelled sleep could end by itself.
constexpr int kServerWaitMS = 15000;

// The outcome of the connect is not reported here, so callers test driver() before they use the
// session.
DatabaseSessionPtr connectedSession()
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    test::waitFor(session->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
    return session;
}

// Counts by backend pid, which also keeps the observer's own query, whose text contains the same
// pattern, out of the result. The state filter matters because pg_stat_activity keeps the last
// query text of an idle backend.
qint64 sleepsOf(const DatabaseSessionPtr &observer, qint32 pid)
{
    const QueryResult result = test::waitFor(observer->run(
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1 "
                       "AND state = 'active' AND query LIKE '%pg_sleep(30)%'")
            .arg(pid)));
    // A missing value also becomes 0, the same as no sleep, so a 0 means something only after a 1
    // has been seen.
    return result.rows.cell(0, 0).value_or(QString()).toLongLong();
}

} // namespace

// A tile card over the real PostgreSQL of the test services.
class BoardTileViewPgTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function; a failure or skip here keeps that function
    // from running.
    void init()
    {
        if (const auto missing = test::missingEngineService(DatabaseEngine::postgres)) {
            if (test::servicesRequired())
                QFAIL(qPrintable(*missing));
            QSKIP(qPrintable(*missing));
        }
    }

    void removingARunningTileStopsItOnTheServer()
    {
        test::BoardStore store;
        const DatabaseSessionPtr session = connectedSession();
        // Kept out of the workspace, so polling does not share a connection with the tile's query.
        const DatabaseSessionPtr observer = connectedSession();
        QVERIFY(session->driver() && observer->driver());
        WorkspaceOptions options;
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        const WorkspaceStatePtr workspace
            = WorkspaceState::create(session->connectionID(), session, false, options);
        Board *board = store.addBoard(session->connectionID(), QStringLiteral("Ops"), 0, 1);
        BoardTile *tile = board->tiles().first();
        tile->setSql(QStringLiteral("SELECT pg_sleep(30)"));
        store.context().save();
        const QUuid tab = QUuid::createUuid();
        const QUuid tileID = tile->id();

        QWidget canvas;
        BoardTileViewInputs inputs;
        inputs.state = workspace;
        inputs.tabID = tab;
        inputs.tile = tile;
        inputs.unitWidth = 100;
        auto *view = new BoardTileView(inputs, store.context(), UserDefaults::standard(), &canvas);
        view->setGeometry(0, 0, 332, 300);
        canvas.show();
        const BoardRunModel::TileRunPtr run = workspace->boardRunModel(tab)->run(tileID);
        // Shown, the board runs the read by itself.
        QTRY_VERIFY_WITH_TIMEOUT(run->backendPID(), kServerWaitMS);
        // Copied while the query runs, so the check after removal asks about the same backend
        // whatever the run then reports.
        const qint32 pid = *run->backendPID();
        QTRY_COMPARE_WITH_TIMEOUT(sleepsOf(observer, pid), 1, kServerWaitMS);
        QCOMPARE(view->statusLabel()->text(), QStringLiteral("Running\u2026"));

        // The menu is never opened, so its signal is emitted by hand before the action is looked
        // up.
        Q_EMIT view->optionsMenu()->aboutToShow();
        QAction *remove = view->optionsMenu()->findChild<QAction *>(QStringLiteral("removeTile"));
        QVERIFY(remove);
        remove->trigger();
        // Compared without polling: the run must already be cancelled when trigger() returns,
        // while the server gets time to follow.
        QCOMPARE(run->phase().kind, PhaseKind::cancelled);
        QTRY_COMPARE_WITH_TIMEOUT(sleepsOf(observer, pid), 0, kServerWaitMS);
        // Reads through a reopened store, so the deletion must have been saved and not just made
        // in the live context.
        QCOMPARE(store.reopened()->mainContext().fetch<BoardTile>().size(), 0);
        test::waitFor(observer->disconnect());
        test::waitFor(session->disconnect());
    }

    void aCardShowsTheServersRows()
    {
        test::BoardStore store;
        const DatabaseSessionPtr session = connectedSession();
        QVERIFY(session->driver());
        WorkspaceOptions options;
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        const WorkspaceStatePtr workspace
            = WorkspaceState::create(session->connectionID(), session, false, options);
        Board *board = store.addBoard(session->connectionID(), QStringLiteral("Ops"), 0, 1);
        BoardTile *tile = board->tiles().first();
        tile->setSql(QStringLiteral("SELECT g FROM generate_series(1, 12000) AS g"));
        store.context().save();
        QWidget canvas;
        BoardTileViewInputs inputs;
        inputs.state = workspace;
        inputs.tabID = QUuid::createUuid();
        inputs.tile = tile;
        auto *view = new BoardTileView(inputs, store.context(), UserDefaults::standard(), &canvas);
        view->setGeometry(0, 0, 332, 300);
        // Set before the canvas is shown, so the row count is formatted with a comma: 12000
        // becomes "12,000".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        canvas.show();
        QTRY_VERIFY_WITH_TIMEOUT(view->successResult(), kServerWaitMS);
        QVERIFY2(view->statusLabel()->text().startsWith(QStringLiteral("12,000 rows \u00B7 ")),
                 qPrintable(view->statusLabel()->text()));
        // The elapsed time varies, so only the text around it is checked.
        QVERIFY(view->statusLabel()->text().endsWith(QStringLiteral(" ms")));
        test::waitFor(session->disconnect());
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
VANTOREL_WIDGET_TEST_MAIN(BoardTileViewPgTest)
#include "tst_ui_board_tile_view_pg.moc"
