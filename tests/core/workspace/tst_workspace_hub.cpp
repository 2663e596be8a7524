/*
 * Exercises WorkspaceHub, which keeps the open workspaces of one window and the active connection
 * id, with fake drivers and tunnels in place of servers. HubFixture pairs a hub with the
 * DatabaseService that registers the sessions; a session connected there before open() is the one
 * the workspace then uses. The tests open, activate and close by connection and compare the order,
 * the active id, the signals and the registered sessions. Closing is a coroutine: some tests wait
 * for it, others hold it at the tunnel to see what happens in between.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/FakeTunnel.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/EmptySchemaProvider.h"
#include "core/store/Connection.h"
#include "core/workspace/WorkspaceHub.h"

#include <QSignalSpy>
#include <algorithm>
#include <map>

using namespace vantorel;
using SessionState = DatabaseSession::State;

namespace {

// Carries an existing driver inside the connection parameters, so that the test can keep its own
// pointer and later ask the driver what was closed or cancelled.
struct FakeConfig
{
    std::shared_ptr<test::FakeDriver> driver;
};

// The factory hands out the stored pointer and creates nothing: connecting again with the same
// parameters would give the same driver with its counts so far.
ConnectionParameters fakeParameters(std::shared_ptr<test::FakeDriver> driver)
{
    return ConnectionParameters::make<FakeConfig>(
        DatabaseEngine::postgres, FakeConfig {std::move(driver)},
        [](const FakeConfig &c) { return DatabaseDriverPtr(c.driver); });
}

WorkspaceOptions emptyCatalogue()
{
    WorkspaceOptions options;
    options.makeSchemaProvider = [](ConsoleSink) {
        return std::make_shared<EmptySchemaProvider>();
    };
    return options;
}

// A hub over its own session registry, with saved connections named by one letter.
struct HubFixture
{
    // The hub is built on this service, so the service comes first: members are created in this
    // order and destroyed in reverse, which keeps it alive longer than the hub.
    DatabaseService service;
    // Held by pointer so that a test can destroy the hub alone, as when its window closes, and go
    // on checking the service and the sessions.
    std::unique_ptr<WorkspaceHub> hub = std::make_unique<WorkspaceHub>(service, emptyCatalogue());
    std::map<QString, std::unique_ptr<Connection>> connections;

    // Creates the connection when its name is first used and returns the same object afterwards.
    // id() goes through here as well, so merely asking for the id of an unopened name adds it to
    // the map. The reference stays valid when more names are added.
    Connection &connection(const QString &name)
    {
        std::unique_ptr<Connection> &slot = connections[name];
        if (!slot)
            slot = std::make_unique<Connection>(
                name, DatabaseEngine::postgres, QStringLiteral("localhost"), 5432,
                QStringLiteral("app"), QStringLiteral("me"), SSLMode::prefer, false, QString());
        return *slot;
    }
    QUuid id(const QString &name) { return connection(name).id(); }

    QString nameOf(const QUuid &id) const
    {
        for (const auto &[name, connection] : connections) {
            if (connection->id() == id)
                return name;
        }
        // An id that belongs to none of the fixture's connections shows up as a question mark, so
        // it breaks a comparison instead of vanishing from the text.
        return QStringLiteral("?");
    }
    // The open workspaces by name, in order.
    QString order() const
    {
        QStringList names;
        for (const WorkspaceStatePtr &workspace : hub->workspaces())
            names.append(nameOf(workspace->connectionID()));
        return names.join(u' ');
    }
    QString active() const
    {
        // An empty string stands for no active connection, which is how the data rows write it.
        return hub->activeConnectionID() ? nameOf(*hub->activeConnectionID()) : QString();
    }

    // A connected session for the connection, registered before its workspace opens.
    DatabaseSessionPtr connectedSession(const QString &name,
                                        std::shared_ptr<test::FakeDriver> driver,
                                        DatabaseTunnelPtr tunnel = nullptr)
    {
        // Asking the service for the session registers it under the connection's id, and that is
        // why a later open() finds this one. The service and the returned pointer share it, so a
        // test can still read its state after the service has forgotten it.
        const DatabaseSessionPtr session = service.session(connection(name));
        test::waitFor(session->connect(fakeParameters(std::move(driver)), std::move(tunnel)));
        return session;
    }
};

} // namespace

class WorkspaceHubTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openingAndClosing_data()
    {
        // A step is a verb and a connection name separated by one space; the name - stands for
        // none. The expected order lists the open workspaces, separated by spaces.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("active");
        QTest::newRow("open reuses the workspace")
            << QStringList {"open A", "open B", "open A"} << "A B"
            << "A";
        QTest::newRow("closing the active third shows the first")
            << QStringList {"open A", "open B", "open C", "close C"} << "A B"
            << "A";
        // With A, B and C open and B active, closing B makes A active, the first in the list, and
        // not the neighbour C.
        QTest::newRow("closing the active middle shows the oldest")
            << QStringList {"open A", "open B", "open C", "activate B", "close B"} << "A C"
            << "A";
        QTest::newRow("closing another keeps the active one")
            << QStringList {"open A", "open B", "open C", "close A"} << "B C"
            << "C";
        QTest::newRow("closing the last shows the home") << QStringList {"open A", "close A"} << ""
                                                         << "";
        QTest::newRow("closing an id with no workspace") << QStringList {"open A", "close B"} << "A"
                                                         << "A";
        // A reopened workspace goes to the end of the list: A B becomes B after the close and B A
        // after the second open.
        QTest::newRow("closed and opened again")
            << QStringList {"open A", "open B", "close A", "open A"} << "B A"
            << "A";
        QTest::newRow("activate none") << QStringList {"open A", "activate -"} << "A"
                                       << "";
    }

    void openingAndClosing()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, order);
        QFETCH(QString, active);
        HubFixture f;
        for (const QString &step : std::as_const(steps)) {
            const QString verb = step.section(u' ', 0, 0);
            const QString name = step.section(u' ', 1, 1);
            // Any verb other than open and activate is taken as close. It is waited for, so the
            // next step starts from a finished close.
            if (verb == u"open")
                f.hub->open(f.connection(name));
            else if (verb == u"activate")
                f.hub->activate(name == u"-" ? std::nullopt : std::optional(f.id(name)));
            else
                test::waitFor(f.hub->close(f.id(name)));
        }
        QCOMPARE(f.order(), order);
        QCOMPARE(f.active(), active);
        // Each open workspace holds the registered session of its connection; closed ones
        // leave none behind.
        for (const auto &[name, connection] : f.connections) {
            // Also covers names that were only closed and never opened, such as B in the row
            // without a workspace, because id() has put them into the map.
            const WorkspaceStatePtr workspace = f.hub->workspace(connection->id());
            QCOMPARE(f.hub->hasWorkspace(connection->id()), workspace != nullptr);
            if (workspace)
                QCOMPARE(f.service.existingSession(connection->id()), workspace->session());
            else
                QVERIFY(!f.service.existingSession(connection->id()));
        }
    }

    void reopeningLeavesTheWorkspaceAlone()
    {
        HubFixture f;
        Connection &a = f.connection(QStringLiteral("A"));
        // Listens before the first open, so the count below starts with A. The two signals are
        // those for A and B; opening A again changes only the active id.
        QSignalSpy listChanged(f.hub.get(), &WorkspaceHub::workspacesChanged);
        f.hub->open(a);
        const WorkspaceStatePtr workspace = f.hub->workspace(a.id());
        QVERIFY(workspace);
        QCOMPARE(workspace->connectionID(), a.id());
        QVERIFY(!workspace->readOnly());
        // The tab serves as a marker: had the second open replaced or reset the workspace, the
        // count of 1 below would not hold.
        workspace->openBoard(QUuid::createUuid(), QStringLiteral("Board"));

        // Changes the saved connection while its workspace is open. The workspace keeps the value
        // it was created with, even when it is opened again.
        a.setReadOnly(true);
        f.hub->open(f.connection(QStringLiteral("B")));
        f.hub->open(a);
        QCOMPARE(listChanged.size(), 2);
        QCOMPARE(f.hub->workspace(a.id()), workspace);
        QVERIFY(!workspace->readOnly());
        QCOMPARE(workspace->tabs().size(), 1);
        QCOMPARE(f.service.existingSession(a.id()), workspace->session());
        QCOMPARE(f.active(), QStringLiteral("A"));

        // A new workspace takes the connection's current setting.
        test::waitFor(f.hub->close(a.id()));
        f.hub->open(a);
        QVERIFY(f.hub->workspace(a.id())->readOnly());
    }

    void activatingNotifiesOnlyOnChange()
    {
        HubFixture f;
        QSignalSpy changed(f.hub.get(), &WorkspaceHub::activeConnectionIDChanged);
        // Nothing is active in a new hub, so setting none is no change and sends no signal.
        f.hub->activate(std::nullopt);
        QVERIFY(changed.isEmpty());
        // No workspace is needed for the id.
        const QUuid id = QUuid::createUuid();
        f.hub->activate(id);
        f.hub->activate(id);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.hub->activeConnectionID(), std::optional(id));
        f.hub->open(f.connection(QStringLiteral("A")));
        f.hub->open(f.connection(QStringLiteral("A")));
        // The count goes from 1 to 2 when open() moves the active id from the made-up one to A.
        // Opening A once more adds nothing, and clearing it below makes 3.
        QCOMPARE(changed.size(), 2);
        f.hub->activate(std::nullopt);
        QCOMPARE(changed.size(), 3);
    }

    // Closing a workspace, or the window of its hub, stops what it runs: the tokens, and on
    // the server every statement whose backend id is known (an SQL tab's, a table tab's page
    // and count). Only the workspace's own close ends the session.
    void closingStopsTheTasksAndTheSession_data()
    {
        QTest::addColumn<bool>("windowCloses");
        QTest::newRow("workspace closed") << false;
        QTest::newRow("window closed") << true;
    }

    void closingStopsTheTasksAndTheSession()
    {
        QFETCH(bool, windowCloses);
        HubFixture f;
        auto driver = std::make_shared<test::FakeDriver>();
        const DatabaseSessionPtr session = f.connectedSession(QStringLiteral("A"), driver);
        f.hub->open(f.connection(QStringLiteral("A")));
        // Held weakly, because a strong pointer in the test would keep the workspace alive and the
        // check that it has expired could not succeed. The later uses lock it only for one
        // expression.
        std::weak_ptr<WorkspaceState> workspace = f.hub->workspace(f.id(QStringLiteral("A")));
        QCOMPARE(workspace.lock()->session(), session);
        auto model = std::make_shared<SQLTabModel>(QStringLiteral("select pg_sleep(5)"));
        // The test keeps its own handle on the token. The cancel reaches the model's one, and
        // isCancelled() must show it here.
        const CancellationToken run;
        model->setRunTask(run);
        model->setCurrentBackendPID(7);
        workspace.lock()->sqlTabModels().insert(QUuid::createUuid(), model);
        auto page = std::make_shared<TableDataPageState>(QStringLiteral("public"),
                                                         QStringLiteral("slow"), 1,
                                                         RelationKind::view);
        // Distinct ids for the page and its count, and another for the SQL tab, so a statement
        // that was left out can be told from the final list 7, 8, 9.
        page->currentBackendPID = 8;
        page->countBackendPID = 9;
        workspace.lock()->tableDataModels().insert(QUuid::createUuid(), page);

        // Destroying the hub gives nothing to wait for, so in that case the checks below run
        // before the event loop does: tokens and statements must be cancelled within the
        // destructor itself.
        if (windowCloses)
            f.hub.reset();
        else
            test::waitFor(f.hub->close(f.id(QStringLiteral("A"))));
        QVERIFY(run.isCancelled());
        QList<qint32> cancelled = driver->cancelledBackendIDs();
        // Sorted because the order in which the statements are cancelled is not part of what is
        // tested.
        std::sort(cancelled.begin(), cancelled.end());
        QCOMPARE(cancelled, (QList<qint32> {7, 8, 9}));
        // The ids are cleared together with the cancel, so the models no longer name a backend
        // that may go on to serve something else.
        QCOMPARE(model->currentBackendPID(), std::nullopt);
        QCOMPARE(page->countBackendPID, std::nullopt);
        if (windowCloses) {
            // Other windows may still show the connection.
            QCOMPARE(session->state().kind, SessionState::Kind::connected);
            return;
        }
        QVERIFY(workspace.expired());
        // Exactly one close: the workspace and the service must not both close the driver.
        QCOMPARE(driver->closeCount(), 1);
        QCOMPARE(session->state().kind, SessionState::Kind::idle);
        QVERIFY(!f.service.existingSession(f.id(QStringLiteral("A"))));
    }

    void closingAnIdWithoutWorkspaceStillClosesItsSession()
    {
        HubFixture f;
        auto driver = std::make_shared<test::FakeDriver>();
        // X gets a registered, connected session but no workspace, while A is open beside it to
        // show that closing X leaves the list and the active id alone.
        const DatabaseSessionPtr session = f.connectedSession(QStringLiteral("X"), driver);
        f.hub->open(f.connection(QStringLiteral("A")));
        // Created after A was opened, so both spies start empty and any signal they record comes
        // from closing X.
        QSignalSpy listChanged(f.hub.get(), &WorkspaceHub::workspacesChanged);
        QSignalSpy activeChanged(f.hub.get(), &WorkspaceHub::activeConnectionIDChanged);

        test::waitFor(f.hub->close(f.id(QStringLiteral("X"))));
        QCOMPARE(driver->closeCount(), 1);
        QVERIFY(!driver->isConnected());
        QCOMPARE(session->state().kind, SessionState::Kind::idle);
        QVERIFY(!f.service.existingSession(f.id(QStringLiteral("X"))));
        QVERIFY(listChanged.isEmpty() && activeChanged.isEmpty());
        QCOMPARE(f.order(), QStringLiteral("A"));
    }

    void openingDuringACloseGetsAFreshSession()
    {
        HubFixture f;
        auto tunnel = std::make_shared<test::FakeTunnel>();
        // Keeps the tunnel's stop pending until releaseStop(), which holds the session's
        // disconnect, and with it the hub's close, at a known point.
        tunnel->setHoldStop(true);
        const DatabaseSessionPtr closing
            = f.connectedSession(QStringLiteral("A"), std::make_shared<test::FakeDriver>(), tunnel);
        f.hub->open(f.connection(QStringLiteral("A")));
        f.hub->open(f.connection(QStringLiteral("B")));
        f.hub->activate(f.id(QStringLiteral("A")));

        // A QCoro task starts running when it is called and goes on to its first suspension, here
        // the held tunnel. It is kept in a variable to be waited for after the release.
        QCoro::Task<> close = f.hub->close(f.id(QStringLiteral("A")));
        // Removed at once; the window still names it until the session has closed.
        QCOMPARE(f.order(), QStringLiteral("B"));
        QCOMPARE(f.active(), QStringLiteral("A"));

        f.hub->open(f.connection(QStringLiteral("A")));
        const WorkspaceStatePtr reopened = f.hub->workspace(f.id(QStringLiteral("A")));
        // The old session is still on its way down, so the new workspace must not take it over.
        // The fresh one is idle because nothing has connected it.
        QVERIFY(reopened->session() != closing);
        QCOMPARE(reopened->session()->state().kind, SessionState::Kind::idle);

        tunnel->releaseStop();
        test::waitFor(std::move(close));
        QCOMPARE(closing->state().kind, SessionState::Kind::idle);
        // The window stays on the workspace opened meanwhile, and its session stays registered.
        QCOMPARE(f.order(), QStringLiteral("B A"));
        // By the usual rule the finished close of the active workspace would switch to the first
        // one left, which is B. Since A has a workspace again by then, the id stays.
        QCOMPARE(f.active(), QStringLiteral("A"));
        QCOMPARE(f.service.existingSession(f.id(QStringLiteral("A"))), reopened->session());
    }

    // A window going away as a whole: the session only it showed is forgotten at once and
    // disconnected from the event loop; the one another window still shows stays connected.
    void aHubGoingAwayEndsTheSessionsOnlyItShowed()
    {
        HubFixture f;
        const auto onlyHere = std::make_shared<test::FakeDriver>();
        const auto shared = std::make_shared<test::FakeDriver>();
        const DatabaseSessionPtr a = f.connectedSession(QStringLiteral("A"), onlyHere);
        const DatabaseSessionPtr b = f.connectedSession(QStringLiteral("B"), shared);
        f.hub->open(f.connection(QStringLiteral("A")));
        f.hub->open(f.connection(QStringLiteral("B")));
        // A second hub on the same service plays the other window. Opening B there gives both hubs
        // the same registered session. It is declared after the fixture, so it is destroyed before
        // the service it uses.
        WorkspaceHub other(f.service, emptyCatalogue());
        other.open(f.connection(QStringLiteral("B")));

        f.hub.reset();
        QVERIFY(!f.service.existingSession(f.id(QStringLiteral("A"))));
        // Polled, in contrast to the line before: the service forgets the session inside the hub's
        // destructor, but the disconnect needs the event loop.
        QTRY_COMPARE(a->state().kind, SessionState::Kind::idle);
        QCOMPARE(onlyHere->closeCount(), 1);
        QCOMPARE(f.service.existingSession(f.id(QStringLiteral("B"))), b);
        QCOMPARE(b->state().kind, SessionState::Kind::connected);
        QCOMPARE(shared->closeCount(), 0);
    }

    void hubMayGoWhileASessionCloses()
    {
        HubFixture f;
        auto tunnel = std::make_shared<test::FakeTunnel>();
        tunnel->setHoldStop(true);
        const DatabaseSessionPtr closing
            = f.connectedSession(QStringLiteral("A"), std::make_shared<test::FakeDriver>(), tunnel);
        f.hub->open(f.connection(QStringLiteral("A")));
        QCoro::Task<> close = f.hub->close(f.id(QStringLiteral("A")));
        // Destroys the hub while its close is suspended at the tunnel. What remains of the
        // coroutine after the release must work without the hub and still bring the session to
        // idle and out of the registry.
        f.hub.reset();
        tunnel->releaseStop();
        test::waitFor(std::move(close));
        QCOMPARE(closing->state().kind, SessionState::Kind::idle);
        QVERIFY(!f.service.existingSession(f.id(QStringLiteral("A"))));
    }
};

VANTOREL_TEST_MAIN(WorkspaceHubTest)
#include "tst_workspace_hub.moc"
