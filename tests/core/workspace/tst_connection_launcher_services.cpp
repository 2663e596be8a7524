/*
 * Runs the connection launcher against real PostgreSQL, MariaDB and SSH services, SQLite files on
 * disk and a listener that never answers. A test adds one connection to its launch helper, stores
 * the secrets under that connection's id, runs the attempt and then checks either everything an
 * opened workspace leaves behind or everything a failure must leave untouched. Other tests let two
 * hubs share one session to cover closing, disconnecting and reconnecting. A relay that can be
 * slowed in front of the SSH server keeps a connect pending long enough to be cancelled.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/OwnResources.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/chat/SQLCardRun.h"
#include "core/connections/ConnectionsHome.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UuidText.h"
#include "core/tables/TableDataTabModel.h"
#include "core/workspace/TableDataTabWorkspace.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/workspace/ConnectionLauncher.h"
#include "core/workspace/WorkspaceHub.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>

using namespace vantorel;
using SessionState = DatabaseSession::State;
using test::childProcesses;
using test::ownListeners;

namespace {

const QString kPasswordService = QStringLiteral("com.vantorel.connection");
const QString kSSHService = QStringLiteral("com.vantorel.ssh");
// The longest a wait may take, not a fixed delay: the waiting macros go on as soon as their
// condition holds.
constexpr int kAttemptLimitMS = 30000;

// The caller takes the returned object and passes it on to the store. The password isn't part of
// it and has to be stored in the keychain separately.
Connection *networkConnection(DatabaseEngine engine, const test::ServiceInfo &server,
                              SSLMode ssl = SSLMode::require, bool readOnly = false)
{
    return new Connection(QStringLiteral("real"), engine, server.value("host"), server.port(),
                          server.value("dbname"), server.value("user"), ssl, readOnly, QString());
}

// A saved connection in a store on disk, its secrets in the keychain, launched into a hub.
struct Launch
{
    // Declared first and therefore destroyed last, after the container whose store file lies in
    // this directory.
    QTemporaryDir dir;
    DatabaseService service;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<WorkspaceHub> hub = std::make_unique<WorkspaceHub>(service);
    ConnectionLauncherPtr launcher = ConnectionLauncher::create(service);
    Connection *connection = nullptr;

    Launch()
    {
        container = std::make_unique<ModelContainer>(
            makeModelSchema(), ModelConfiguration::file(dir.filePath(QStringLiteral("T.store"))));
    }
    // Runs while the members still exist, so the workspace can be closed and the close awaited
    // before hub and service go. It also runs after failed attempts that opened nothing. The
    // secrets are deleted because one row keeps them in the secret service, where they would
    // outlast the test.
    ~Launch()
    {
        if (connection) {
            test::waitFor(hub->close(connection->id()));
            KeychainStore::deleteSecret(kPasswordService, uuidText(connection->id()));
            KeychainStore::deleteSecret(kSSHService, uuidText(connection->id()));
        }
    }

    // Has to come before the other helpers, which use this pointer without checking it. There is
    // one connection to a launch, and a second call would leave the first one's secrets behind.
    Connection &add(Connection *made)
    {
        connection = made;
        container->mainContext().insert(made);
        container->mainContext().save();
        return *made;
    }
    // The parameter is the keychain service and hides the database service member, which this
    // method doesn't need.
    void store(const QString &service, const QString &secret)
    {
        KeychainStore::saveSecret(secret, service, uuidText(connection->id()));
    }
    // Launches and waits for the attempt to end.
    void run()
    {
        // Launch only starts the attempt. The wait ends when it is over, whether it succeeded or
        // failed, so callers follow up with one of the two verifying helpers.
        launcher->launch(*connection, *hub, container->mainContext());
        QTRY_VERIFY_WITH_TIMEOUT(!launcher->connectTask() && !launcher->connectingID(),
                                 kAttemptLimitMS);
    }
    QString failure() const { return launcher->failure() ? launcher->failure()->message : QString(); }
    WorkspaceStatePtr workspace() const { return hub->workspace(connection->id()); }
    DatabaseSessionPtr session() { return service.session(*connection); }
    QString query(const QString &sql)
    {
        // Returns the first cell of the first row. No rows and an SQL null both come back as an
        // empty string, so statements without a result, such as CREATE TABLE, can go through here
        // too.
        const QueryResult result = test::waitFor(session()->run(sql));
        return result.rows.count() ? result.rows.cell(0, 0).value_or(QString()) : QString();
    }

    // What every successful launch leaves: the workspace shown, the session connected, the
    // last use stamped and saved, and the console opened before the catalogue's lines.
    void verifyOpened(const QDateTime &before)
    {
        QVERIFY2(!launcher->failure(), qPrintable(failure()));
        const WorkspaceStatePtr opened = workspace();
        QVERIFY(opened);
        QCOMPARE(hub->activeConnectionID(), std::optional<QUuid>(connection->id()));
        QCOMPARE(session()->state().kind, SessionState::Kind::connected);
        // Allows the stamp to lie up to a second before the given time.
        QVERIFY(connection->lastUsedAt() && *connection->lastUsedAt() >= before.addSecs(-1));
        QVERIFY(!container->mainContext().hasChanges());
        // A second context reads the connection from the store, which proves that the stamp was
        // saved; the object in the main context would show it either way.
        ModelContext reread(*container);
        const QList<Connection *> stored = reread.fetch<Connection>();
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored.first()->lastUsedAt());
        QCOMPARE(opened->consoleEntries().first().message, QStringLiteral("Workspace opened"));
        QTRY_VERIFY_WITH_TIMEOUT(opened->schemaStore()->relations().isLoaded(), kAttemptLimitMS);
        // Checked again now that the catalogue has loaded, since its own console lines have to
        // follow the opening line and not push it from first place.
        QCOMPARE(opened->consoleEntries().first().message, QStringLiteral("Workspace opened"));
    }
    // The saved connection to the test service's PostgreSQL, launched and opened.
    void openPostgres(const test::ServiceInfo &pg)
    {
        add(networkConnection(DatabaseEngine::postgres, pg, SSLMode::disable));
        store(kPasswordService, pg.value("password"));
        run();
        // The run is over when this time is taken, so the limit is put a minute back. It only asks
        // for a recent stamp.
        verifyOpened(QDateTime::currentDateTime().addSecs(-60));
    }
    // Another window's hub on the same sessions, reconnecting through a launcher of its own,
    // showing the connection.
    std::unique_ptr<WorkspaceHub> secondWindow()
    {
        auto other = std::make_unique<WorkspaceHub>(service);
        // The reconnect comes from a launcher made for this hub, so a failure while reconnecting
        // doesn't appear on the launcher of the first window.
        other->setReconnect(ConnectionLauncher::create(service)->savedConnectionReconnect(
            container->mainContext()));
        // Needs a connected session: the launch then opens the workspace before it returns, and
        // callers fetch it without waiting.
        launcher->launch(*connection, *other, container->mainContext());
        return other;
    }
    void verifyFailed()
    {
        // Meant for use after a failed run only, as the last check reads the launcher's failure
        // without asking whether there is one.
        QVERIFY(!workspace());
        QVERIFY(!connection->lastUsedAt());
        QCOMPARE(launcher->failure()->connection.data(), connection);
    }
};

// Port 0 stands for the service's own port; tests with a relay or a closed port pass another
// number. Nothing is saved here, so a connection that is already in the store needs a save
// afterwards.
void useSSH(Connection &c, const test::ServiceInfo &ssh, SSHAuthMode mode, int port = 0)
{
    c.setSshEnabled(true);
    c.setSshHost(ssh.value("host"));
    c.setSshPort(port ? port : ssh.port());
    c.setSshUsername(ssh.value("user"));
    c.setSshAuthModeRaw(rawValue(mode));
    if (mode == SSHAuthMode::key)
        c.setSshKeyFileBookmark(QFile::encodeName(ssh.value("key")));
}

// A TCP relay in front of a server. Once slowed, the connections it carries then hand on
// each chunk only after a delay (a link that has gone slow); later connections pass at once.
class SlowRelay : public QObject
{
public:
    SlowRelay(const QString &host, int port) : m_host(host), m_port(port)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, &SlowRelay::accept);
        // No port is given, so the system picks a free one. The port reads as 0 if listening
        // failed, which the test using the relay checks first.
        m_server.listen(QHostAddress::LocalHost);
    }
    int port() const { return m_server.serverPort(); }
    // The connections open now turn slow; those accepted later do not.
    void slowDown(std::chrono::milliseconds delay)
    {
        // The forwarding lambdas read the delay from the pair whenever data arrives, so the change
        // reaches connections that are already wired up. A pair made later starts with no delay.
        for (Pair *pair : std::as_const(m_pairs))
            pair->delay = delay;
    }
    // Pairs stay in the list until the relay is destroyed, so this counts every connection
    // accepted so far, including those closed since.
    int accepted() const { return int(m_pairs.size()); }

private:
    // The two ends of one relayed connection and their common delay. The sockets aren't owned by
    // the pair; they hang on the listening server through Qt's parent chain.
    struct Pair
    {
        QTcpSocket *client = nullptr;
        QTcpSocket *server = nullptr;
        std::chrono::milliseconds delay {0};
    };

    void accept()
    {
        // Takes all connections waiting at this moment, so none is left over if several arrived
        // before the signal was handled.
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            // The outgoing socket is a child of the accepted one, which is itself a child of the
            // listening server. Both are therefore deleted together with the server.
            auto *pair = new Pair {client, new QTcpSocket(client)};
            m_pairs.append(pair);
            pair->server->connectToHost(m_host, quint16(m_port));
            forward(pair, pair->client, pair->server);
            forward(pair, pair->server, pair->client);
        }
    }
    // Wires one direction only and is called twice for each pair, with the sockets swapped.
    void forward(Pair *pair, QTcpSocket *from, QTcpSocket *to)
    {
        // The target may be destroyed while a delayed chunk is still waiting, so it is held by a
        // pointer that turns null and is tested before each use.
        const QPointer<QTcpSocket> target(to);
        QObject::connect(from, &QTcpSocket::readyRead, this, [pair, from, target] {
            const QByteArray chunk = from->readAll();
            // The chunk is read at once and only its writing is put off. With the source as the
            // timer's context, a chunk still waiting is dropped when that socket is destroyed.
            QTimer::singleShot(pair->delay, from, [target, chunk] {
                if (target)
                    target->write(chunk);
            });
        });
        QObject::connect(from, &QTcpSocket::disconnected, this, [pair, target] {
            // The end of the connection takes the same delay as the data. Passed on at once, it
            // would overtake chunks that are still waiting and cut them off.
            QTimer::singleShot(pair->delay, target.data(), [target] {
                if (target)
                    target->disconnectFromHost();
            });
        });
    }

    QString m_host;
    int m_port;
    QTcpServer m_server;
    QList<Pair *> m_pairs;

public:
    ~SlowRelay() override
    {
        // The sockets go with the server and tell nobody here.
        for (Pair *pair : std::as_const(m_pairs)) {
            // The forwarding lambdas have the relay as their context, so this removes them.
            // Otherwise a socket closing as the server is destroyed could run one that reads a
            // pair deleted below.
            pair->client->disconnect(this);
            pair->server->disconnect(this);
        }
        qDeleteAll(m_pairs);
    }
};

} // namespace

class ConnectionLauncherServicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every data row as well as every test, so no row sees the secrets
    // of another. The cleanup then takes the backend away again.
    void init() { KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>()); }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    void postgres_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("password") << QStringLiteral("password");
        QTest::newRow("wrong password") << QStringLiteral("wrong");
        QTest::newRow("read-only") << QStringLiteral("read-only");
        QTest::newRow("password from the secret service") << QStringLiteral("secret service");
    }

    void postgres()
    {
        QFETCH(QString, kind);
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        if (kind == u"secret service") {
            VANTOREL_REQUIRE_SERVICE(keyring, "VANTOREL_TEST_KEYRING");
            Q_UNUSED(keyring);
            // Removes the in-memory backend so that the secret goes through the system's secret
            // service. It has to happen before the password is stored, or the write and the read
            // would still meet in memory.
            KeychainStore::setBackend(nullptr);
        }
        Launch l;
        Connection &c = l.add(networkConnection(DatabaseEngine::postgres, pg, SSLMode::require,
                                                kind == u"read-only"));
        l.store(kPasswordService, kind == u"wrong" ? QStringLiteral("not it") : pg.value("password"));
        const QDateTime before = QDateTime::currentDateTime();
        l.run();
        if (kind == u"wrong") {
            // The failure must carry the server's own words. Unlike a cancelled attempt, which
            // goes back to idle, a refused login leaves the session in the failed state.
            QVERIFY2(l.failure().contains(QLatin1String("password authentication failed")),
                     qPrintable(l.failure()));
            l.verifyFailed();
            QCOMPARE(l.session()->state().kind, SessionState::Kind::failed);
            return;
        }
        l.verifyOpened(before);
        // Asks the server itself, so a read-only connection is shown to be enforced in the
        // database session and not just flagged in the workspace, which the next check covers.
        QCOMPARE(l.query(QStringLiteral("SHOW transaction_read_only")),
                 kind == u"read-only" ? QStringLiteral("on") : QStringLiteral("off"));
        QCOMPARE(l.workspace()->readOnly(), c.readOnly());
    }

    void mariadb_data()
    {
        QTest::addColumn<bool>("wrongPassword");
        QTest::newRow("password") << false;
        QTest::newRow("wrong password") << true;
    }

    void mariadb()
    {
        QFETCH(bool, wrongPassword);
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        Launch l;
        l.add(networkConnection(DatabaseEngine::mysql, my, SSLMode::disable));
        l.store(kPasswordService, wrongPassword ? QStringLiteral("not it") : my.value("password"));
        const QDateTime before = QDateTime::currentDateTime();
        l.run();
        if (wrongPassword) {
            // Looks for the part of the message that comes from the server, as the rest may name
            // the user and the host.
            QVERIFY2(l.failure().contains(QLatin1String("Access denied")), qPrintable(l.failure()));
            l.verifyFailed();
            return;
        }
        l.verifyOpened(before);
        // The server does the sum, so the answer can only come from a statement that went there
        // and back.
        QCOMPARE(l.query(QStringLiteral("SELECT 40 + 2")), QStringLiteral("42"));
    }

    void encryptedSQLite_data()
    {
        QTest::addColumn<bool>("wrongPassphrase");
        QTest::newRow("passphrase") << false;
        QTest::newRow("wrong passphrase") << true;
    }

    void encryptedSQLite()
    {
        QFETCH(bool, wrongPassphrase);
        Launch l;
        const QString path = l.dir.filePath(QStringLiteral("secret.db"));
        QVERIFY(test::makeEncryptedSQLiteFile(path, QStringLiteral("correct horse")));
        // A file connection has no host, port, database or user; the path in the last argument
        // takes their place.
        auto *c = new Connection(QStringLiteral("file"), DatabaseEngine::sqlite, QString(), 0,
                                 QString(), QString(), SSLMode::prefer, false, path);
        c->setSqliteEncrypted(true);
        c->setSqliteCipherRaw(QStringLiteral("chacha20"));
        c->setSqliteKeyModeRaw(QStringLiteral("passphrase"));
        l.add(c);
        // The passphrase of an encrypted file is kept in the same keychain item as a server
        // password, so the attempt reads both in the same way.
        l.store(kPasswordService,
                wrongPassphrase ? QStringLiteral("battery staple") : QStringLiteral("correct horse"));
        const QDateTime before = QDateTime::currentDateTime();
        l.run();
        if (wrongPassphrase) {
            QCOMPARE(l.failure(), QStringLiteral("Couldn't open the encrypted database. Check the "
                                                 "passphrase and cipher (try Auto-detect)."));
            l.verifyFailed();
            return;
        }
        l.verifyOpened(before);
        QCOMPARE(l.query(QStringLiteral("SELECT x FROM t")), QStringLiteral("1"));
    }

    // Two windows on one connection: closing it in one leaves the other's session connected,
    // so its refresh and its statements work; the last close disconnects.
    void twoWindowsOneSession()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Launch l;
        l.openPostgres(pg);
        auto other = std::make_unique<WorkspaceHub>(l.service);
        // The session is connected already, so this opens the workspace at once and the next line
        // can fetch it without a wait.
        l.launcher->launch(*l.connection, *other, l.container->mainContext());
        const WorkspaceStatePtr kept = other->workspace(l.connection->id());
        QVERIFY(kept);
        QCOMPARE(kept->session(), l.workspace()->session());

        // The other hub still shows the connection, so this close has to leave the session
        // connected and registered with the service.
        test::waitFor(l.hub->close(l.connection->id()));
        QVERIFY(!l.workspace());
        QCOMPARE(kept->session()->state().kind, SessionState::Kind::connected);
        QCOMPARE(l.service.existingSession(l.connection->id()), kept->session());
        kept->schemaStore()->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(kept->schemaStore()->relations().isLoaded(), kAttemptLimitMS);
        const QueryResult result = test::waitFor(kept->session()->run(QStringLiteral("SELECT 7")));
        QCOMPARE(result.rows.cell(0, 0), CellText(QStringLiteral("7")));

        // The last close ends the session and makes the service forget it. The test's own pointer
        // to the workspace keeps the session readable for the check.
        test::waitFor(other->close(l.connection->id()));
        QCOMPARE(kept->session()->state().kind, SessionState::Kind::idle);
        QVERIFY(!l.service.existingSession(l.connection->id()));
    }

    // The home of one window disconnects the session both windows show; the other window's
    // table tab reconnects on Retry and reloads. A refused login on the way is the tab's error,
    // and the next Retry after the password is right again loads.
    void retryInADisconnectedWorkspaceReconnects()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Launch l;
        l.openPostgres(pg);
        // Eight characters of a random id keep runs that share a database from meeting in the same
        // table.
        const QString table
            = QStringLiteral("reconnect_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        l.query(QStringLiteral("CREATE TABLE %1 (id int)").arg(table));
        l.query(QStringLiteral("INSERT INTO %1 VALUES (1), (2), (3)").arg(table));
        // Declared after the launch helper, so it runs before that one closes the session. A test
        // that stops early may leave the session disconnected, and then no statement can be sent.
        const auto dropTable = qScopeGuard([&] {
            if (l.session()->state().kind == SessionState::Kind::connected)
                l.query(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
        });

        const std::unique_ptr<WorkspaceHub> other = l.secondWindow();
        const WorkspaceStatePtr kept = other->workspace(l.connection->id());
        QVERIFY(kept);
        kept->schemaStore()->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(kept->schemaStore()->relations().isLoaded(), kAttemptLimitMS);
        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::tableData(QStringLiteral("public"), table);
        tab.title = table;
        kept->setTabs({tab});
        kept->setSelectedTabID(tab.id);
        TableDataTabModel model(tableDataTabWorkspace(kept), tableDataTab(tab));
        test::waitFor(model.attach());
        // Four things together count as loaded: there is a page state, it is no longer loading, it
        // has no error and it holds the expected rows. An old error or an unfinished reload
        // therefore can't pass.
        const auto loaded = [&](int rows) {
            TableDataPageState *state = model.pageState().get();
            return state && state->loading() == TableDataPageState::LoadingState::idle
                && !state->error() && state->rows().count() == rows;
        };
        QTRY_VERIFY_WITH_TIMEOUT(loaded(3), kAttemptLimitMS);

        // Window A's home: Disconnect. Window B's tab now fails, as any statement would.
        l.launcher->disconnectSession(*l.connection);
        QTRY_COMPARE_WITH_TIMEOUT(kept->session()->state().kind, SessionState::Kind::idle,
                                  kAttemptLimitMS);
        // Replaced after the session has gone down: the reconnect reads the keychain anew, so the
        // wrong password takes effect at the next Retry.
        l.store(kPasswordService, QStringLiteral("not it"));
        // The tab's refresh stands for Retry. It finds the session idle and has to connect it
        // before it can load.
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(model.pageState()->error().has_value(), kAttemptLimitMS);
        QVERIFY2(model.pageState()->error()->contains(QLatin1String("password authentication failed")),
                 qPrintable(*model.pageState()->error()));
        QCOMPARE(kept->session()->state().kind, SessionState::Kind::failed);
        QVERIFY(!l.launcher->failure()); // the home shows no failure for a workspace's Retry

        l.store(kPasswordService, pg.value("password"));
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(loaded(3), kAttemptLimitMS);
        QCOMPARE(kept->session()->state().kind, SessionState::Kind::connected);
        // The reconnect has to revive the session both windows know. A new one under the same id
        // would leave this workspace holding a session that the service no longer does.
        QCOMPARE(l.service.existingSession(l.connection->id()), kept->session());
    }

    // The home of one window disconnects the session both windows show. In the other window
    // a SQL tab's run, a card's run, a tile's run and the explorer's refresh each connect the
    // session first (the state passing through connecting, which the status bar shows) and
    // succeed. An open on the home right after its Disconnect waits for it and opens connected.
    void everyRoadReconnectsAfterTheHomesDisconnect()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Launch l;
        l.openPostgres(pg);
        UserDefaults defaults(l.dir.filePath(QStringLiteral("defaults.ini")));
        // Shares the launcher with the launch helper, so a Disconnect on the home and the open at
        // the end go through the same object.
        ConnectionsHome home(l.container->mainContext(), *l.hub, defaults, l.launcher);

        const std::unique_ptr<WorkspaceHub> other = l.secondWindow();
        const WorkspaceStatePtr kept = other->workspace(l.connection->id());
        QVERIFY(kept);
        const DatabaseSessionPtr session = kept->session();
        QList<SessionState::Kind> states;
        // Serves as the context of the connection below. It is declared after the list and so
        // destroyed first, which ends the recording before the list is gone.
        QObject watching;
        connect(session.get(), &DatabaseSession::stateChanged, &watching,
                [&] { states.append(session->state().kind); });
        const auto disconnectOnTheHome = [&] {
            home.disconnect(*l.connection);
            QTRY_COMPARE_WITH_TIMEOUT(session->state().kind, SessionState::Kind::idle,
                                      kAttemptLimitMS);
            // Drops the states of the disconnect itself, so each run that follows is compared with
            // a list started from empty.
            states.clear();
        };
        // Compared as a whole: every run has to connect exactly once, without a failed state or a
        // second connect in between.
        const QList<SessionState::Kind> reconnected
            = {SessionState::Kind::connecting, SessionState::Kind::connected};

        disconnectOnTheHome();
        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::sql();
        std::optional<SQLTab> sqlTab = kept->makeSQLTab(tab);
        sqlTab->run(splitSQLStatements(u"SELECT 40 + 2"));
        const std::shared_ptr<SQLTabModel> model = sqlTab->model();
        // The task is cleared when the run ends, whatever its result; success is checked
        // separately afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(!model->runTask(), kAttemptLimitMS);
        QCOMPARE(model->resultState().kind, SQLResultPanelState::Kind::success);
        QCOMPARE(model->resultState().result.rows.cell(0, 0), CellText(QStringLiteral("42")));
        QCOMPARE(states, reconnected);

        disconnectOnTheHome();
        SQLCardRun::Inputs inputs;
        inputs.proposal = SQLProposal::make(QStringLiteral("SELECT 'card'"));
        inputs.state = kept;
        inputs.manual = true;
        SQLCardRun card(inputs);
        // Nothing else in the test starts the card, so it is this call that has to lead to the
        // run.
        card.cameOnScreen();
        QTRY_VERIFY_WITH_TIMEOUT(!card.proposal()->run().isRunning(), kAttemptLimitMS);
        QVERIFY(card.proposal()->run().isSuccess());
        QCOMPARE(card.proposal()->run().result()->rows.cell(0, 0),
                 CellText(QStringLiteral("card")));
        QCOMPARE(states, reconnected);

        disconnectOnTheHome();
        const QUuid board = QUuid::createUuid();
        const QUuid tile = QUuid::createUuid();
        kept->runBoardTile(board, tile, QStringLiteral("SELECT 'tile'"));
        const auto tileRun = kept->boardRunModel(board)->run(tile);
        QTRY_VERIFY_WITH_TIMEOUT(tileRun->phase().kind != BoardTileRun::Phase::Kind::running,
                                 kAttemptLimitMS);
        QCOMPARE(tileRun->phase().kind, BoardTileRun::Phase::Kind::success);
        QCOMPARE(states, reconnected);

        disconnectOnTheHome();
        // The relations may still be loaded from an earlier refresh, which would satisfy the wait
        // at once. The recorded signal makes sure that a new refresh has begun.
        QSignalSpy refreshes(kept->schemaStore(), &SchemaIndexStore::topLevelTaskChanged);
        kept->refreshCatalogue();
        QTRY_VERIFY_WITH_TIMEOUT(!refreshes.isEmpty() && !kept->schemaStore()->isRefreshing()
                                     && kept->schemaStore()->relations().isLoaded(),
                                 kAttemptLimitMS);
        QCOMPARE(states, reconnected);

        // The home opens right after its own Disconnect: the open waits for the disconnect
        // instead of finding the session still connected and opening a dead workspace.
        test::waitFor(l.hub->close(l.connection->id()));
        // The other window still shows the connection, so the close above left the session
        // connected and this Disconnect really has something to take down. It isn't awaited, which
        // puts the open right behind it.
        home.disconnect(*l.connection);
        l.run();
        QVERIFY2(!l.launcher->failure(), qPrintable(l.failure()));
        QVERIFY(l.workspace());
        QCOMPARE(l.session()->state().kind, SessionState::Kind::connected);
        QCOMPARE(l.query(QStringLiteral("SELECT 5")), QStringLiteral("5"));
    }

    // A workspace left idle after its catalogue snapshot holds no more than a couple of server
    // connections, and closing the window that alone shows it ends them all.
    void aClosedWindowEndsItsConnections()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Launch l;
        // A database of its own, so the server's count is this workspace's alone.
        const auto admin
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        // This session is made directly and not through the launch helper's service, so it stays
        // connected when the window's session ends and can go on counting.
        test::waitFor(admin->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
        const QString database
            = QStringLiteral("window_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        test::waitFor(admin->run(QStringLiteral("CREATE DATABASE %1").arg(database)));
        // Runs before the launch helper is destroyed, at a time when connections may remain if the
        // test stopped early. FORCE makes the server end those, as it refuses to drop a database
        // in use otherwise.
        const auto dropDatabase = qScopeGuard([&] {
            test::waitFor(
                admin->run(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(database)));
            test::waitFor(admin->disconnect());
        });
        // Counts the server processes attached to the test's database. The admin session is
        // connected to a different database and so never counts itself.
        const auto held = [&] {
            const QueryResult result = test::waitFor(admin->run(
                QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1'")
                    .arg(database)));
            return result.rows.cell(0, 0).value_or(QString()).toInt();
        };
        auto *c = networkConnection(DatabaseEngine::postgres, pg, SSLMode::disable);
        c->setDatabase(database);
        l.add(c);
        l.store(kPasswordService, pg.value("password"));

        // The connection is shown in this hub only. The helper's own hub never opens it, so
        // destroying this one takes away the last view of the session.
        auto window = std::make_unique<WorkspaceHub>(l.service);
        l.launcher->launch(*l.connection, *window, l.container->mainContext());
        QTRY_VERIFY_WITH_TIMEOUT(window->workspace(l.connection->id()), kAttemptLimitMS);
        const WorkspaceStatePtr workspace = window->workspace(l.connection->id());
        QTRY_VERIFY_WITH_TIMEOUT(workspace->schemaStore()->relations().isLoaded()
                                     && !workspace->schemaStore()->isRefreshing(),
                                 kAttemptLimitMS);
        // A backend ends a moment after its client let go.
        QTRY_VERIFY_WITH_TIMEOUT(held() <= 2, kAttemptLimitMS);
        // Without a lower limit the check above would also pass for a session that had lost its
        // connection, and the drop to zero would prove nothing.
        QVERIFY(held() >= 1);

        // The hub is destroyed without a close being called first. The test still holds the
        // workspace, so the connections must end with the window and not wait for the last pointer
        // to the workspace.
        window.reset();
        QTRY_COMPARE_WITH_TIMEOUT(held(), 0, kAttemptLimitMS);
        QCOMPARE(workspace->session()->state().kind, SessionState::Kind::idle);
        QVERIFY(!l.service.existingSession(l.connection->id()));
    }

    void sqliteFileMovedAway_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("plain") << false << false;
        QTest::newRow("plain, read-only") << false << true;
        QTest::newRow("encrypted") << true << false;
    }

    // A saved file renamed away fails, naming its path, and no empty file takes its place;
    // once it is back, the same connection opens with its data.
    void sqliteFileMovedAway()
    {
        QFETCH(bool, encrypted);
        QFETCH(bool, readOnly);
        Launch l;
        const QString path = l.dir.filePath(QStringLiteral("kept data.db"));
        const QString elsewhere = l.dir.filePath(QStringLiteral("moved.db"));
        if (encrypted)
            QVERIFY(test::makeEncryptedSQLiteFile(path, QStringLiteral("correct horse")));
        else
            QVERIFY(test::makeSQLiteFile(path,
                                         {QStringLiteral("CREATE TABLE t (x)"),
                                          QStringLiteral("INSERT INTO t VALUES (1)")}));
        auto *c = new Connection(QStringLiteral("file"), DatabaseEngine::sqlite, QString(), 0,
                                 QString(), QString(), SSLMode::prefer, readOnly, path);
        if (encrypted) {
            c->setSqliteEncrypted(true);
            c->setSqliteCipherRaw(QStringLiteral("chacha20"));
            c->setSqliteKeyModeRaw(QStringLiteral("passphrase"));
        }
        l.add(c);
        // The plain rows store this too, although their files aren't encrypted; it must not keep
        // them from opening.
        l.store(kPasswordService, QStringLiteral("correct horse"));
        // Moved before the first launch, so the attempt meets a path that the store knows and the
        // disk doesn't.
        QVERIFY(QFile::rename(path, elsewhere));

        l.run();
        QCOMPARE(l.failure(),
                 QStringLiteral("SQLite: The database file \u201c%1\u201d does not exist.")
                     .arg(path));
        l.verifyFailed();
        // SQLite can create a missing file on opening it. An empty file left here would make a
        // later attempt open a database without the user's data, and would block the rename back.
        QVERIFY(!QFile::exists(path));

        QVERIFY(QFile::rename(elsewhere, path));
        // A launch leaves the last failure in place even when it succeeds, so it is cleared here;
        // the check for an opened workspace demands that there is none.
        l.launcher->setFailure(std::nullopt);
        const QDateTime before = QDateTime::currentDateTime();
        l.run();
        l.verifyOpened(before);
        QCOMPARE(l.query(QStringLiteral("SELECT x FROM t")), QStringLiteral("1"));
    }

    void postgresThroughSSH_data()
    {
        QTest::addColumn<QString>("login");
        QTest::newRow("key, no SSH secret stored") << QStringLiteral("key");
        QTest::newRow("password in the SSH item") << QStringLiteral("password");
        QTest::newRow("closed SSH port") << QStringLiteral("closed");
    }

    void postgresThroughSSH()
    {
        QFETCH(QString, login);
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Launch l;
        Connection &c = l.add(networkConnection(DatabaseEngine::postgres, pg, SSLMode::disable));
        int closedPort = 0;
        // Listens only to learn a free port; the probe is destroyed at the end of the block and
        // the port closes with it. The other rows keep 0, which selects the service's own port.
        if (login == u"closed") {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        useSSH(c, ssh, login == u"key" ? SSHAuthMode::key : SSHAuthMode::password, closedPort);
        // The connection was first saved without SSH. Saving again leaves no unsaved settings
        // behind that could be mistaken for the attempt's own changes.
        l.container->mainContext().save();
        l.store(kPasswordService, pg.value("password"));
        // The row with a key goes without an SSH secret, which must not stop the login.
        if (login != u"key")
            l.store(kSSHService, ssh.value("password"));
        const QDateTime before = QDateTime::currentDateTime();
        l.run();
        if (login == u"closed") {
            QVERIFY2(l.failure().startsWith(QStringLiteral("Couldn't connect to the SSH server ")),
                     qPrintable(l.failure()));
            l.verifyFailed();
            // No tunnel may stay attached to the session after the SSH server couldn't be reached.
            QVERIFY(!l.session()->sshTunnel());
            return;
        }
        l.verifyOpened(before);
        QVERIFY(l.session()->sshTunnel());
        // PostgreSQL reports the port it was reached on at its own end. Behind a tunnel this is
        // still the server's real port and not the local one the client connected to.
        QCOMPARE(l.query(QStringLiteral("SELECT inet_server_port()::text")),
                 QString::number(pg.port()));
    }

    // The tunnel goes slow while PostgreSQL is being reached; the user cancels and retries at
    // once. The retry waits for the cancelled attempt's disconnect, then connects.
    void retryAfterCancellingASlowConnect()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        SlowRelay relay(ssh.value("host"), ssh.port());
        QVERIFY(relay.port() > 0);
        Launch l;
        Connection &c = l.add(networkConnection(DatabaseEngine::postgres, pg, SSLMode::disable));
        // Sends the SSH connection through the relay; the host set by this call is the SSH
        // service's, and the relay itself listens on the local machine.
        useSSH(c, ssh, SSHAuthMode::password, relay.port());
        l.container->mainContext().save();
        l.store(kPasswordService, pg.value("password"));
        l.store(kSSHService, ssh.value("password"));

        l.launcher->launch(c, *l.hub, l.container->mainContext());
        // The tunnel is up and the session connecting through it when the link goes slow.
        QTRY_VERIFY_WITH_TIMEOUT(l.session()->sshTunnel(), kAttemptLimitMS);
        // The relay stays fast until the tunnel is up, then holds every chunk for 2.5 seconds.
        // That leaves the database connect pending while the state is checked and the attempt
        // cancelled.
        relay.slowDown(std::chrono::milliseconds(2500));
        QCOMPARE(l.session()->state().kind, SessionState::Kind::connecting);
        l.launcher->cancel(c);
        // Follows the cancel with no wait in between, while the old session is still being taken
        // down across the slow link.
        l.launcher->launch(c, *l.hub, l.container->mainContext());
        QVERIFY(l.launcher->connectTask());
        QTRY_VERIFY_WITH_TIMEOUT(!l.launcher->connectTask() && !l.launcher->connectingID(),
                                 kAttemptLimitMS);
        l.verifyOpened(QDateTime::currentDateTime().addSecs(-120));
        // The retry has to open an SSH connection of its own. It starts without the delay, since
        // only the pairs open at the time were slowed.
        QVERIFY(relay.accepted() >= 2);
        QCOMPARE(l.query(QStringLiteral("SELECT inet_server_port()::text")),
                 QString::number(pg.port()));
    }

    // The bastion accepts and never says a word; the user cancels while the tunnel waits.
    void cancelWhileTheBastionHangs_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("in-process tunnel") << int(SSHAuthMode::password);
        QTest::newRow("system ssh") << int(SSHAuthMode::opensshConfig);
    }

    void cancelWhileTheBastionHangs()
    {
        QFETCH(int, mode);
        // The system completes the TCP connection, but the test never picks it up or writes to it,
        // so the SSH side waits for a greeting that doesn't come.
        QTcpServer bastion;
        QVERIFY(bastion.listen(QHostAddress::LocalHost));
        test::ServiceInfo silent;
        silent.fields = {{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("user"), QStringLiteral("nobody")},
                         {QStringLiteral("port"), QString::number(bastion.serverPort())}};
        // Taken once the bastion is listening, so its port is already in the set. Everything the
        // attempt adds has to be gone again by the end.
        const QSet<QString> listenersBefore = ownListeners();
        const QList<qint64> childrenBefore = childProcesses();

        Launch l;
        auto *c = new Connection(QStringLiteral("hanging"), DatabaseEngine::postgres,
                                 QStringLiteral("127.0.0.1"), 5432, QStringLiteral("db"),
                                 QStringLiteral("me"), SSLMode::disable, false, QString());
        useSSH(*c, silent, SSHAuthMode(mode));
        l.add(c);
        l.store(kSSHService, QStringLiteral("p"));
        l.launcher->launch(*c, *l.hub, l.container->mainContext());
        // A pending connection shows that the attempt has got as far as the bastion. Cancelling
        // before that would test some earlier stage.
        QTRY_VERIFY_WITH_TIMEOUT(bastion.hasPendingConnections(), 10000);
        QTest::qWait(200);
        QVERIFY(l.launcher->connectTask());
        // Only the mode that uses the system's ssh starts a program, and exactly one; the list
        // compared after the cancel must no longer contain it.
        if (SSHAuthMode(mode) == SSHAuthMode::opensshConfig)
            QCOMPARE(childProcesses().size(), childrenBefore.size() + 1);

        l.launcher->cancel(*c);
        QVERIFY(!l.launcher->connectingID());
        QVERIFY(!l.launcher->connectTask());
        // Gives a leftover of the attempt time to appear before the comparisons, which could
        // otherwise pass too early.
        QTest::qWait(500);
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses(), childrenBefore, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ownListeners(), listenersBefore, 10000);
        QVERIFY(!l.launcher->failure());
        QVERIFY(!l.workspace());
        QVERIFY(!l.session()->sshTunnel());
        QCOMPARE(l.session()->state(), SessionState::idle());
        QVERIFY(!c->lastUsedAt());
        // The abandoned attempt has ended by now and let its launcher go.
        const std::weak_ptr<ConnectionLauncher> attempt = l.launcher;
        // Gives up the test's own reference. The launcher can then expire only if the cancelled
        // attempt no longer holds one.
        l.launcher.reset();
        QTRY_VERIFY_WITH_TIMEOUT(attempt.expired(), 10000);
    }
};

VANTOREL_TEST_MAIN(ConnectionLauncherServicesTest)
#include "tst_connection_launcher_services.moc"
