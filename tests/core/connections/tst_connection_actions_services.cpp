/*
 * Runs connection actions against real services: a database server for opening and disconnecting,
 * and a keyring for duplicating and deleting. Each test builds its own RealHome, adds connections
 * through the model context, saves their secrets in KeychainStore under the text of the
 * connection's id, and then drives ConnectionsHome. The id ties a row, its session and its secrets
 * together. Actions finish after the call returns, so a test waits, with settle() or a timed
 * check, before it looks at the outcome.
 */
#include "fixtures/ConnectionsHomeFixture.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/connections/ConnectionsHome.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UuidText.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/workspace/WorkspaceHub.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vantorel;
using SessionState = DatabaseSession::State;

namespace {

const QString kPassword = QStringLiteral("com.vantorel.connection");
const QString kSSH = QStringLiteral("com.vantorel.ssh");

// A home over a temporary store that opens connections for real.
struct RealHome
{
    // Declared first because the store and the defaults build their paths from it. Members are
    // destroyed in reverse order, so the directory outlives everything that has files in it.
    QTemporaryDir dir;
    DatabaseService service;
    ModelContainer container {
        makeModelSchema(), ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite")))};
    ModelContext &context = container.mainContext();
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    WorkspaceHub hub {service, test::ConnectionsHomeFixture::emptyCatalogue()};
    std::unique_ptr<ConnectionsHome> home = std::make_unique<ConnectionsHome>(
        context, hub, defaults, ConnectionLauncher::create(service));

    ~RealHome()
    {
        // Sessions are closed while home still exists, since home supplies the list of
        // connections. Each close is waited for, first in the hub and then in the service, so none
        // is still running when the members go away.
        for (Connection *connection : home->connections()) {
            test::waitFor(hub.close(connection->id()));
            test::waitFor(service.closeSession(connection->id()));
        }
        home.reset();
    }
    // Saves the row before handing the same pointer back, so a test can create, store and keep a
    // connection in one expression and then use its id as the keychain account.
    Connection *add(Connection *connection)
    {
        context.insert(connection);
        context.save();
        return connection;
    }
    // Runs the event loop until no action is pending. Gives false if that takes longer than the
    // default limit of qWaitFor, so callers wrap it in QVERIFY.
    bool settle() { return QTest::qWaitFor([this] { return home->pendingActions() == 0; }); }
};

} // namespace

class ConnectionActionsServicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test, failed ones included. The keyring tests install no backend themselves,
    // so the in-memory one from the disconnect test must not stay in place for them.
    void cleanup() { KeychainStore::setBackend(nullptr); }

    void disconnectLeavesTheSessionRegisteredAndIdle()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        // Secrets stay in memory here, so this test needs a database server but no keyring. It has
        // to come before the first saveSecret.
        KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>());
        RealHome f;
        Connection *connection = f.add(new Connection(
            QStringLiteral("real"), DatabaseEngine::postgres, pg.value("host"), pg.port(),
            pg.value("dbname"), pg.value("user"), SSLMode::prefer, false, QString()));
        KeychainStore::saveSecret(pg.value("password"), kPassword, uuidText(connection->id()));
        Connection *unknown = f.add(new Connection(QStringLiteral("never opened"),
                                                   DatabaseEngine::postgres, pg.value("host"),
                                                   pg.port(), QString(), QString(),
                                                   SSLMode::prefer, false, QString()));

        f.home->open(*connection);
        QTRY_VERIFY_WITH_TIMEOUT(f.home->isConnected(*connection), 30000);
        f.home->disconnect(*connection);
        // The pointer is kept so that the later comparison can tell the same session from a new
        // one registered under the same id.
        const DatabaseSessionPtr session = f.service.existingSession(connection->id());
        QVERIFY(session);
        QTRY_COMPARE_WITH_TIMEOUT(session->state().kind, SessionState::Kind::idle, 10000);
        QCOMPARE(f.service.existingSession(connection->id()), session);
        QVERIFY(!f.home->isConnected(*connection));

        // Disconnecting a connection that was never opened must not create a session for it.
        f.home->disconnect(*unknown);
        QVERIFY(!f.service.existingSession(unknown->id()));
    }

    void duplicateThenDeleteLeavesNoItemInTheKeyring()
    {
        VANTOREL_REQUIRE_SERVICE(keyring, "VANTOREL_TEST_KEYRING");
        Q_UNUSED(keyring);
        RealHome f;
        Connection *source = f.add(new Connection(
            QStringLiteral("kept in the keyring"), DatabaseEngine::postgres,
            QStringLiteral("db.example.com"), 5432, QStringLiteral("app"), QStringLiteral("me"),
            SSLMode::prefer, false, QString()));
        const QString sourceAccount = uuidText(source->id());
        KeychainStore::saveSecret(QStringLiteral("pw"), kPassword, sourceAccount);
        KeychainStore::saveSecret(QStringLiteral("phrase"), kSSH, sourceAccount);

        f.home->duplicate(*source);
        QVERIFY(f.settle());
        QCOMPARE(f.home->connections().size(), 2);
        // The accounts are copied out as text before the deletion, because the checks after it
        // must not go through pointers to deleted connections.
        const QList<Connection *> both = f.home->connections();
        QStringList accounts;
        for (const Connection *connection : both)
            accounts.append(uuidText(connection->id()));
        for (const QString &account : accounts) {
            QCOMPARE(KeychainStore::readSecret(kPassword, account), QStringLiteral("pw"));
            QCOMPARE(KeychainStore::readSecret(kSSH, account), QStringLiteral("phrase"));
        }

        f.home->deleteConnections(both);
        QVERIFY(f.settle());
        QVERIFY(f.home->connections().isEmpty());
        for (const QString &account : accounts) {
            QVERIFY(!KeychainStore::hasSecret(kPassword, account));
            QVERIFY(!KeychainStore::hasSecret(kSSH, account));
        }
    }

    void bulkDeletionOfThreeRemovesTheirSixItems()
    {
        VANTOREL_REQUIRE_SERVICE(keyring, "VANTOREL_TEST_KEYRING");
        Q_UNUSED(keyring);
        RealHome f;
        QStringList accounts;
        // "kept" comes last, so accounts.first(3) are the selected connections and accounts.last()
        // is the one that must survive.
        for (const QString &name : {QStringLiteral("one"), QStringLiteral("two"),
                                    QStringLiteral("three"), QStringLiteral("kept")}) {
            Connection *connection = f.add(new Connection(
                name, DatabaseEngine::postgres, QStringLiteral("db.example.com"), 5432,
                QStringLiteral("app"), QStringLiteral("me"), SSLMode::prefer, false, QString()));
            const QString account = uuidText(connection->id());
            KeychainStore::saveSecret(QStringLiteral("pw"), kPassword, account);
            KeychainStore::saveSecret(QStringLiteral("phrase"), kSSH, account);
            accounts.append(account);
            if (name != u"kept")
                f.home->toggleSelection(*connection);
        }
        f.home->deleteSelected();
        QVERIFY(f.settle());
        QCOMPARE(f.home->connections().size(), 1);
        QCOMPARE(f.home->connections().first()->name(), QStringLiteral("kept"));
        // Three accounts with two services each give the six items that must be gone.
        for (const QString &account : accounts.first(3)) {
            QVERIFY(!KeychainStore::hasSecret(kPassword, account));
            QVERIFY(!KeychainStore::hasSecret(kSSH, account));
        }
        // The keyring is not part of the temporary directory, so the surviving connection's items
        // are removed by hand once its password has been checked.
        QCOMPARE(KeychainStore::readSecret(kPassword, accounts.last()), QStringLiteral("pw"));
        KeychainStore::deleteSecret(kPassword, accounts.last());
        KeychainStore::deleteSecret(kSSH, accounts.last());
    }
};

QTEST_GUILESS_MAIN(ConnectionActionsServicesTest)
#include "tst_connection_actions_services.moc"
