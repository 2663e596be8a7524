/*
 * Tests how DatabaseSession moves between idle, connecting, connected and failed, and how
 * DatabaseService hands out, closes and tests connections, all without a network. Fake drivers and
 * tunnels count how often they are closed or stopped, and can hold a connect or a stop until
 * released, so a test can act in the middle of one. fakeParameters brings such a driver into the
 * session through the factory in ConnectionParameters. One rule returns in several tests: a
 * connect that fails or is cancelled closes its driver and stops its tunnel, once each.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/FakeTunnel.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/QueryRunError.h"
#include "core/database/SQLServerDialect.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"

#include <QSignalSpy>

using namespace vantorel;
using State = DatabaseSession::State;

namespace {

struct FakeConfig
{
    // Null makes the factory in fakeParameters create a new fake.
    std::shared_ptr<test::FakeDriver> driver;
};

// Parameters whose driver is the given fake (a fresh one each call unless one is given).
ConnectionParameters fakeParameters(std::shared_ptr<test::FakeDriver> driver,
                                    DatabaseEngine engine = DatabaseEngine::postgres)
{
    // engine goes into the parameters only; a fake made by the factory keeps its default engine. A
    // test that depends on the driver's engine has to build the fake itself, as
    // dialectFollowsTheDriver does.
    return ConnectionParameters::make<FakeConfig>(
        engine, FakeConfig {driver}, [](const FakeConfig &c) {
            return c.driver ? DatabaseDriverPtr(c.driver) : std::make_shared<test::FakeDriver>();
        });
}

DatabaseSessionPtr newSession(DatabaseEngine engine = DatabaseEngine::postgres)
{
    return std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
}

} // namespace

class SessionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectPublishesTheVersion()
    {
        auto session = newSession();
        auto driver = std::make_shared<test::FakeDriver>();
        driver->setServerVersion(QStringLiteral("PostgreSQL 15.4"));
        // The spy is in place before connect, so the change to connecting is counted too.
        QSignalSpy states(session.get(), &DatabaseSession::stateChanged);
        test::waitFor(session->connect(fakeParameters(driver), nullptr));
        QCOMPARE(session->state(), State::connected(QStringLiteral("PostgreSQL 15.4")));
        QCOMPARE(states.count(), 2); // connecting, connected
        QCOMPARE(session->driver(), DatabaseDriverPtr(driver));
        const QueryResult result = test::waitFor(session->run(QStringLiteral("select 1")));
        QCOMPARE(result.sql, QStringLiteral("select 1"));
    }

    void failureKeepsItsMessageThroughDisconnect()
    {
        auto session = newSession();
        auto driver = std::make_shared<test::FakeDriver>();
        driver->failConnect(QStringLiteral("connection refused"));
        auto tunnel = std::make_shared<test::FakeTunnel>();
        // The error does not reach the caller: the task ends normally and the message stands in
        // the state. The session lets go of both driver and tunnel, after closing one and stopping
        // the other.
        test::waitFor(session->connect(fakeParameters(driver), tunnel));
        QCOMPARE(session->state(), State::failed(QStringLiteral("connection refused")));
        QVERIFY(!session->driver());
        QVERIFY(!session->sshTunnel());
        QCOMPARE(driver->closeCount(), 1);
        QCOMPARE(tunnel->stopCount(), 1);
        // Disconnecting a failed session must not turn it idle, or the reason for the failure
        // would be lost.
        test::waitFor(session->disconnect());
        QCOMPARE(session->state(), State::failed(QStringLiteral("connection refused")));
        // A new connect goes through connecting again.
        QSignalSpy states(session.get(), &DatabaseSession::stateChanged);
        test::waitFor(session->connect(fakeParameters(nullptr), nullptr));
        QCOMPARE(session->state().kind, State::Kind::connected);
        QCOMPARE(states.count(), 2);
    }

    void connectWhileConnectedStopsOnlyTheNewTunnel()
    {
        auto session = newSession();
        auto first = std::make_shared<test::FakeTunnel>();
        test::waitFor(session->connect(fakeParameters(nullptr), first));
        const auto driver = session->driver();
        auto second = std::make_shared<test::FakeTunnel>();
        // The connected session keeps its driver and its first tunnel. It still has to stop the
        // second one, which was handed over with the call and would otherwise run on unused.
        test::waitFor(session->connect(fakeParameters(nullptr), second));
        QCOMPARE(second->stopCount(), 1);
        QCOMPARE(first->stopCount(), 0);
        QCOMPARE(session->driver(), driver);
        QCOMPARE(session->sshTunnel(), DatabaseTunnelPtr(first));
    }

    void cancelledConnectsEndIdle_data()
    {
        QTest::addColumn<bool>("driverIgnoresCancel");
        // In the first row the driver itself reports the cancellation. In the second its connect
        // succeeds, so the session has to look at the token afterwards.
        QTest::newRow("driver throws the cancellation") << false;
        QTest::newRow("driver returns normally") << true;
    }

    void cancelledConnectsEndIdle()
    {
        QFETCH(bool, driverIgnoresCancel);
        auto session = newSession();
        auto driver = std::make_shared<test::FakeDriver>();
        driver->setHoldConnect(true);
        driver->setConnectIgnoresCancel(driverIgnoresCancel);
        auto tunnel = std::make_shared<test::FakeTunnel>();
        CancellationToken token;
        // With the driver held, the call returns at its first wait: the state is connecting and
        // the driver is already set. cancel comes before releaseConnect, so the driver's answer
        // meets a cancelled token.
        auto connecting = session->connect(fakeParameters(driver), tunnel, token);
        QCOMPARE(session->state().kind, State::Kind::connecting);
        QVERIFY(session->driver());
        token.cancel();
        driver->releaseConnect();
        test::waitFor(std::move(connecting));
        QCOMPARE(session->state(), State::idle());
        QVERIFY(!session->driver());
        QVERIFY(!session->sshTunnel());
        QCOMPARE(tunnel->stopCount(), 1);
        QCOMPARE(driver->closeCount(), 1);
    }

    void disconnectDuringConnectWins()
    {
        auto session = newSession();
        auto driver = std::make_shared<test::FakeDriver>();
        driver->setHoldConnect(true);
        auto connecting = session->connect(fakeParameters(driver), nullptr);
        // The disconnect ends completely while the driver is still held. Only then is the connect
        // let through, so its success arrives at a session that is already idle.
        test::waitFor(session->disconnect());
        QCOMPARE(session->state(), State::idle());
        driver->releaseConnect();
        test::waitFor(std::move(connecting));
        // The late connect neither revives the session nor keeps its driver open.
        QCOMPARE(session->state(), State::idle());
        QVERIFY(!session->driver());
        QVERIFY(!driver->isConnected());
    }

    void idleDisconnectTellsNobody()
    {
        auto session = newSession();
        QSignalSpy states(session.get(), &DatabaseSession::stateChanged);
        test::waitFor(session->disconnect());
        // The state was idle before and stays so, and stateChanged is not emitted for that.
        QCOMPARE(states.count(), 0);
    }

    void runWithoutADriverIsNotConnected()
    {
        auto session = newSession();
        bool reported = false;
        try {
            // QFAIL is reached only if run does not throw. The callback must stay uncalled, since
            // there was no driver to run the statement.
            test::waitFor(
                session->run(QStringLiteral("select 1"), {}, [&](qint32) { reported = true; }));
            QFAIL("no error");
        } catch (const QueryRunError &e) {
            QCOMPARE(e.kind(), QueryRunError::Kind::notConnected);
            QCOMPARE(e.message(), QStringLiteral("Not connected."));
        }
        QVERIFY(!reported);
    }

    void dialectFollowsTheDriver()
    {
        auto session = newSession(DatabaseEngine::sqlserver);
        // Before there is a driver, the dialect is chosen by the session's engine. After the
        // connect the session hands out the driver's own dialect object; the last check compares
        // the pointers.
        QVERIFY(dynamic_cast<const SQLServerDialect *>(session->dialect().get()));
        auto driver = std::make_shared<test::FakeDriver>(DatabaseEngine::sqlserver);
        test::waitFor(session->connect(fakeParameters(driver, DatabaseEngine::sqlserver), nullptr));
        QCOMPARE(session->dialect(), driver->dialect());
    }

    void registryHandsOutOneSessionPerConnection()
    {
        Connection connection(QStringLiteral("A"), DatabaseEngine::mysql, QStringLiteral("h"), 3306,
                              QStringLiteral("d"), QStringLiteral("u"), SSLMode::prefer, false,
                              QString());
        auto &service = DatabaseService::shared();
        const auto first = service.session(connection);
        // Sessions are kept by the id of the connection, so a second request gives the same
        // object.
        QCOMPARE(service.session(connection), first);
        QCOMPARE(first->engine(), DatabaseEngine::mysql);
        connection.setEngineRaw(QStringLiteral("oracle"));
        Connection other(QStringLiteral("B"), DatabaseEngine::mysql, {}, 0, {}, {}, SSLMode::prefer,
                         false, {});
        // "oracle" names no known engine, and the session falls back to PostgreSQL, although other
        // was made with mysql.
        other.setEngineRaw(QStringLiteral("oracle"));
        QCOMPARE(service.session(other)->engine(), DatabaseEngine::postgres);

        test::waitFor(first->connect(fakeParameters(nullptr, DatabaseEngine::mysql), nullptr));
        // Closing disconnects the session and takes it out of the registry. first still holds the
        // object, so its state can be read; the next request for the same id makes a new session.
        test::waitFor(service.closeSession(connection.id()));
        QCOMPARE(first->state(), State::idle());
        QVERIFY(!service.existingSession(connection.id()));
        QVERIFY(service.session(connection) != first);
        // An id that has no session is accepted, and the task just ends.
        test::waitFor(service.closeSession(QUuid::createUuid()));
    }

    void aSessionBeingClosedIsNotHandedOut()
    {
        auto &service = DatabaseService::shared();
        // The service is shared by the whole process; a new id keeps this test apart from the
        // sessions of others.
        const QUuid id = QUuid::createUuid();
        const auto session = service.session(id, DatabaseEngine::postgres);
        auto tunnel = std::make_shared<test::FakeTunnel>();
        // The held stop leaves closeSession unfinished, so the registry can be asked in the middle
        // of it.
        tunnel->setHoldStop(true);
        test::waitFor(session->connect(fakeParameters(nullptr), tunnel));
        auto closing = service.closeSession(id);
        // The registry has to forget the session before its disconnect is done; otherwise a caller
        // would get one that is about to lose its driver and tunnel.
        QVERIFY(service.session(id, DatabaseEngine::postgres) != session);
        // Without the release the wait for closing would not end.
        tunnel->releaseStop();
        test::waitFor(std::move(closing));
    }

    void connectionTestsCloseEverything()
    {
        auto driver = std::make_shared<test::FakeDriver>();
        // With no version from the server, the answer is made of the engine's name and a note that
        // the version is unknown.
        driver->setServerVersion(std::nullopt);
        auto tunnel = std::make_shared<test::FakeTunnel>();
        QCOMPARE(test::waitFor(DatabaseService::testConnection(fakeParameters(driver), tunnel)),
                 QStringLiteral("PostgreSQL (version unknown)"));
        // A successful test closes driver and tunnel as well, since nobody goes on using them.
        QCOMPARE(driver->closeCount(), 1);
        QCOMPARE(tunnel->stopCount(), 1);

        auto refused = std::make_shared<test::FakeDriver>(DatabaseEngine::mysql);
        refused->failConnect(QStringLiteral("Access denied for user"));
        auto second = std::make_shared<test::FakeTunnel>();
        // Here the failure does reach the caller, as a DatabaseTestError with the driver's
        // message, whereas DatabaseSession::connect keeps it in the state. Driver and tunnel are
        // given up all the same.
        try {
            test::waitFor(DatabaseService::testConnection(
                fakeParameters(refused, DatabaseEngine::mysql), second));
            QFAIL("no error");
        } catch (const DatabaseTestError &e) {
            QCOMPARE(e.errorDescription,
                     std::optional<QString>(QStringLiteral("Access denied for user")));
        }
        QCOMPARE(refused->closeCount(), 1);
        QCOMPARE(second->stopCount(), 1);
    }
};

VANTOREL_TEST_MAIN(SessionsTest)
#include "tst_sessions.moc"
