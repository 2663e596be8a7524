/*
 * Runs a statement along each road that needs the database while the session is disconnected, and
 * checks that it reconnects first. Fixture joins a fake driver, an idle session and a workspace
 * whose reconnect callback either connects the session or answers a refusal. Its run method starts
 * one road, waits for it to end and reduces the result to "ok" or a text, so the tests can treat
 * the roads alike. The callback counts its calls, and the driver shows which SQL reached it.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/FakeTunnel.h"
#include "fixtures/ScriptedRuns.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/ai/SQLRunBridge.h"
#include "core/chat/SQLCardRun.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/workspace/WorkspaceState.h"

#include <QTemporaryDir>

using namespace vantorel;
using SessionState = DatabaseSession::State;

namespace {

// The two card roads go through the same class and differ in how the run is started: by a click,
// or by the card coming on screen.
enum class Road { sqlTab, clickedCard, manualCard, tile, assistant, explorer };

// The arguments other than the counter are taken by value, since a coroutine can go on after its
// caller has returned and references would then dangle. The counter is a plain pointer into the
// fixture, so the fixture has to outlive the call. An empty answer means connected, a text is the
// reason for failure.
QCoro::Task<std::optional<QString>> connectAgain(std::shared_ptr<test::FakeDriver> driver,
                                                 std::optional<QString> refusal,
                                                 DatabaseSessionPtr session, int *calls)
{
    // Counted before the refusal is looked at, so failed attempts show up in the count too.
    ++*calls;
    if (refusal)
        co_return refusal;
    co_await session->connect(test::fakeConnectionParameters(driver), nullptr);
    co_return std::nullopt;
}

// A workspace whose session another window disconnected: idle, with a window's reconnect
// that connects it to the fake driver again, or answers a refusal.
struct Fixture
{
    // Members are destroyed in reverse order, so the fixture lets go of the workspace before the
    // session, the spool directory and the driver it works with.
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    QTemporaryDir spoolRoot;
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    WorkspaceStatePtr workspace;
    int reconnects = 0;

    explicit Fixture(std::optional<QString> refusal)
    {
        WorkspaceOptions options;
        // With an empty provider the explorer can load its catalogue without sending SQL, which is
        // why that road expects an empty list of statements.
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        // Results spool into the temporary directory, which QTemporaryDir removes together with
        // the fixture.
        options.spool = ResultSpool(spoolRoot.path());
        workspace = WorkspaceState::create(session->connectionID(), session, false, options);
        // The callback captures this, so a fixture must stay where it was built and must not be
        // copied or moved. The session to connect arrives as an argument, and the refusal is
        // copied in.
        workspace->setReconnect([this, refusal](QUuid, DatabaseSessionPtr reconnecting) {
            return connectAgain(driver, refusal, std::move(reconnecting), &reconnects);
        });
    }

    // Runs "SELECT 1" on the road and answers "ok" or the failure's text.
    QString run(Road road)
    {
        const QString sql = QStringLiteral("SELECT 1");
        switch (road) {
        case Road::sqlTab: {
            WorkspaceTab tab;
            tab.kind = WorkspaceTab::Kind::sql();
            std::optional<SQLTab> view = workspace->makeSQLTab(tab);
            view->run(splitSQLStatements(sql));
            // The run goes on in the event loop after view->run returns. qWaitFor keeps that loop
            // turning until the task is gone, and only then is the result state final enough to
            // read.
            const std::shared_ptr<SQLTabModel> model = view->model();
            if (!QTest::qWaitFor([&] { return !model->runTask(); }))
                return QStringLiteral("<timed out>");
            return model->resultState().kind == SQLResultPanelState::Kind::failed
                ? model->resultState().message
                : QStringLiteral("ok");
        }
        case Road::clickedCard:
        case Road::manualCard: {
            // Both card roads share this setup: manual and proposed are always opposites. The
            // manual card starts by itself once it is on screen, the other waits for runTapped.
            SQLCardRun::Inputs inputs;
            inputs.proposal = SQLProposal::make(sql);
            inputs.state = workspace;
            inputs.manual = road == Road::manualCard;
            inputs.proposed = !inputs.manual;
            SQLCardRun card(inputs);
            if (inputs.manual)
                card.cameOnScreen();
            else
                card.runTapped();
            if (!QTest::qWaitFor([&] { return !card.proposal()->run().isRunning(); }))
                return QStringLiteral("<timed out>");
            // The run's value is a variant, and get_if gives null unless it holds the failure. Any
            // other ending counts as "ok".
            const auto *failed = std::get_if<RunState::Failed>(&card.proposal()->run().value);
            return failed ? failed->message : QStringLiteral("ok");
        }
        case Road::tile: {
            const QUuid board = QUuid::createUuid();
            const QUuid tile = QUuid::createUuid();
            workspace->runBoardTile(board, tile, sql, BoardTileRunKind::automatic);
            // Asking for the run after it was started is fine, because the model keeps one run per
            // tile and answers the object the workspace is using.
            const auto tileRun = workspace->boardRunModel(board)->run(tile);
            if (!QTest::qWaitFor([&] { return !tileRun->task(); }))
                return QStringLiteral("<timed out>");
            return tileRun->phase().kind == BoardTileRun::Phase::Kind::failed
                ? tileRun->phase().message
                : QStringLiteral("ok");
        }
        case Road::assistant: {
            // The bridge talks to the session directly and not through the workspace. It therefore
            // needs the workspace's reconnect handed over, or it could not connect an idle
            // session.
            SQLRunBridge bridge(session, true, {}, {}, 5, SQLRunBridge::defaultCardRowCap, {},
                                workspace->sessionReconnect());
            const SQLRunBridge::Outcome outcome = test::waitFor(bridge.run(sql));
            return outcome.kind == SQLRunBridge::Outcome::Kind::ran ? QStringLiteral("ok")
                                                                    : outcome.message;
        }
        // The catalogue gives no error text here, so success is seen by the relations being loaded
        // within the waiting time.
        case Road::explorer:
            workspace->refreshCatalogue();
            return QTest::qWaitFor([&] { return workspace->schemaStore()->relations().isLoaded(); })
                ? QStringLiteral("ok")
                : QStringLiteral("catalogue not loaded");
        }
        // Every road returns inside the switch; this only gives the function a value on the path
        // behind it.
        return {};
    }
};

} // namespace

// The macro specialises a Qt template and so has to stand at global scope, outside the unnamed
// namespace that holds Road.
Q_DECLARE_METATYPE(Road)

// A session another window disconnected: every road that runs a statement on it connects it
// again first, through the window's reconnect, and then runs; a reconnect that fails is the
// road's failure and nothing is sent.
class WorkspaceReconnectRoadsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyRoadConnectsFirst_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<bool>("sends"); // the explorer's catalogue reader sends no SQL here
        QTest::newRow("SQL tab") << Road::sqlTab << true;
        QTest::newRow("clicked card") << Road::clickedCard << true;
        QTest::newRow("manual card") << Road::manualCard << true;
        QTest::newRow("board tile") << Road::tile << true;
        QTest::newRow("assistant's run") << Road::assistant << true;
        QTest::newRow("explorer refresh") << Road::explorer << false;
    }
    void everyRoadConnectsFirst()
    {
        QFETCH(Road, road);
        QFETCH(bool, sends);
        Fixture f(std::nullopt);
        QList<SessionState::Kind> states;
        // Records the kind at the moment of each signal. Reading the state after the run would
        // show only the last one and hide the step through connecting.
        connect(f.session.get(), &DatabaseSession::stateChanged, this,
                [&] { states.append(f.session->state().kind); });
        QCOMPARE(f.run(road), QStringLiteral("ok"));
        QCOMPARE(f.reconnects, 1);
        // The full list is compared, so a second attempt or a drop in between would fail the test
        // as well.
        QCOMPARE(states, (QList {SessionState::Kind::connecting, SessionState::Kind::connected}));
        // Exactly one statement, so connecting again must not make the road send its SQL twice.
        QCOMPARE(test::sentSQL(*f.driver),
                 sends ? QStringList {QStringLiteral("SELECT 1")} : QStringList {});

        // Connected now: the next run goes straight out.
        QCOMPARE(f.run(road), QStringLiteral("ok"));
        // Still one: a road asks for a reconnect only when the session is not connected.
        QCOMPARE(f.reconnects, 1);
    }

    // The explorer is left out because its road answers a fixed text of the fixture, which could
    // not be compared with the refusal.
    void aFailedReconnectIsTheRunsFailure_data()
    {
        QTest::addColumn<Road>("road");
        QTest::newRow("SQL tab") << Road::sqlTab;
        QTest::newRow("clicked card") << Road::clickedCard;
        QTest::newRow("manual card") << Road::manualCard;
        QTest::newRow("board tile") << Road::tile;
        QTest::newRow("assistant's run") << Road::assistant;
    }
    void aFailedReconnectIsTheRunsFailure()
    {
        QFETCH(Road, road);
        const QString refusal = QStringLiteral("password authentication failed for user \"me\"");
        Fixture f(refusal);
        const QString outcome = f.run(road);
        QCOMPARE(f.reconnects, 1);
        // The statement must not reach the driver once the reconnect has been refused.
        QVERIFY(test::sentSQL(*f.driver).isEmpty());
        // The refusal has to arrive word for word, without a prefix or a general message in its
        // place.
        QCOMPARE(outcome, refusal);
    }

    // A disconnect still under way (another window's) is waited out before connecting again:
    // otherwise the connect would find the session still connected and do nothing.
    void aDisconnectUnderWayIsWaitedOut()
    {
        Fixture f(std::nullopt);
        const auto tunnel = std::make_shared<test::FakeTunnel>();
        // Connects the session directly and not through the window's callback, so the fixture's
        // count is still 0 afterwards.
        test::waitFor(f.session->connect(test::fakeConnectionParameters(f.driver), tunnel));
        // Must be set before disconnect is called. It holds the tunnel's stop, and with it the
        // disconnect, at a point the test controls.
        tunnel->setHoldStop(true);
        // The task starts at once and runs up to the held stop. In this gap the driver is already
        // gone while the state still says connected, so the state alone does not tell whether a
        // statement can be sent.
        auto closing = f.session->disconnect();
        QCOMPARE(f.session->state().kind, SessionState::Kind::connected);
        QVERIFY(!f.session->driver());

        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::sql();
        std::optional<SQLTab> view = f.workspace->makeSQLTab(tab);
        view->run(splitSQLStatements(u"SELECT 1"));
        // Gives the event loop time in which a hasty reconnect would show. The run has to be
        // waiting: no reconnect yet, and the tab still in the running state.
        QTest::qWait(50);
        QCOMPARE(f.reconnects, 0);
        QCOMPARE(view->model()->resultState().kind, SQLResultPanelState::Kind::running);

        // Releasing the stop lets the disconnect finish, and the waiting run can then go on to
        // connect. The task is awaited so that the close is complete before the final checks.
        tunnel->releaseStop();
        test::waitFor(std::move(closing));
        QTRY_VERIFY(!view->model()->runTask());
        QCOMPARE(view->model()->resultState().kind, SQLResultPanelState::Kind::okNoRows);
        QCOMPARE(f.reconnects, 1);
        QCOMPARE(f.session->state().kind, SessionState::Kind::connected);
    }
};

VANTOREL_TEST_MAIN(WorkspaceReconnectRoadsTest)
#include "tst_workspace_reconnect_roads.moc"
