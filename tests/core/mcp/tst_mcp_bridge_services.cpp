/*
 * Drives the agent-facing database tools against a live PostgreSQL server, directly and through an
 * SSH host. A window fixture points the process-wide bridge and keychain store at an in-memory
 * container and a recording keychain. A test saves a connection and its secrets there, lets a tool
 * call open it by part of its name, then checks the JSON answer and the session behind it. Since
 * bridge and keychain backend are shared, only one window may exist at a time.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/RecordingKeychain.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/mcp/AgentControlBridge.h"
#include "core/mcp/MCPToolbox.h"
#include "core/platform/UuidText.h"
#include "core/store/ModelContainer.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace vantorel;
using SessionState = DatabaseSession::State;

namespace {

const QString kPasswordService = QStringLiteral("com.vantorel.connection");
const QString kSSHService = QStringLiteral("com.vantorel.ssh");

// Text that is not a JSON object gives an empty object, so a wrong answer fails the comparison
// that follows.
QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The shared bridge on a window with the real opener, sessions and catalogue.
struct Window
{
    std::shared_ptr<test::RecordingKeychain> keychain = std::make_shared<test::RecordingKeychain>();
    DatabaseService service;
    std::unique_ptr<ModelContainer> container
        = std::make_unique<ModelContainer>(makeModelSchema(), ModelConfiguration::inMemory());
    // Declared after the service and the container, so it is destroyed before both.
    WorkspaceHub hub {service};
    AgentControlBridge &bridge = AgentControlBridge::shared();

    Window()
    {
        KeychainStore::setBackend(keychain);
        bridge.setHub(&hub);
        bridge.setContainer(container.get());
    }
    ~Window()
    {
        // Walks a copy of the list, because closing a workspace can change the hub's own. Each
        // close is waited for while hub and container are still attached.
        for (const WorkspaceStatePtr &workspace : QList(hub.workspaces()))
            test::waitFor(hub.close(workspace->connectionID()));
        // The shared bridge outlives this window and would otherwise keep pointers to destroyed
        // members.
        bridge.setHub(nullptr);
        bridge.setContainer(nullptr);
        KeychainStore::setBackend(nullptr);
    }
    Connection &add(const test::ServiceInfo &pg, const QString &name)
    {
        auto *connection = new Connection(name, DatabaseEngine::postgres, pg.value("host"),
                                          pg.port(), pg.value("dbname"), pg.value("user"),
                                          SSLMode::disable, false, QString());
        container->mainContext().insert(connection);
        container->mainContext().save();
        return *connection;
    }
    void storeSecret(const QString &service, const Connection &connection, const QString &secret)
    {
        // Secrets are filed under the service name and the connection's id, so the connection must
        // exist first.
        KeychainStore::saveSecret(secret, service, uuidText(connection.id()));
    }
};

} // namespace

class MCPBridgeServicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void postgres_data()
    {
        QTest::addColumn<bool>("wrongPassword");
        QTest::newRow("password") << false;
        QTest::newRow("wrong password") << true;
    }
    // Opened by an agent, then read through the live schema tools from the real catalogue.
    void postgres()
    {
        QFETCH(bool, wrongPassword);
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        {
            // Creates the probe table over a separate session, so the window under test starts
            // with nothing open.
            auto setup = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
            test::waitFor(setup->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
            test::waitFor(setup->run("CREATE TABLE IF NOT EXISTS mcp_bridge_probe "
                                     "(id integer PRIMARY KEY, label text NOT NULL)"));
            test::waitFor(setup->disconnect());
        }
        Window w;
        Connection &c = w.add(pg, "Real Postgres");
        w.storeSecret(kPasswordService, c, wrongPassword ? "not it" : pg.value("password"));
        MCPToolbox live(MCPToolbox::Live {});
        const MCPCallResult described = test::wait(
            live.liveDescribeTable("real", std::nullopt, QStringLiteral("mcp_bridge_probe"), false));
        if (wrongPassword) {
            // A failed open names the connection in its error, leaves the session in the failed
            // state and adds no workspace.
            QVERIFY(described.isError);
            QCOMPARE(parsed(described.text)["error"].toString(),
                     "Couldn\u2019t connect to Real Postgres.");
            QCOMPARE(w.service.session(c)->state().kind, SessionState::Kind::failed);
            QVERIFY(!w.hub.hasWorkspace(c.id()));
            return;
        }
        QVERIFY2(!described.isError, qPrintable(described.text));
        QCOMPARE(w.hub.activeConnectionID(), std::optional(c.id()));
        // Whole arrays are compared, so a column that is not a key must lack "pk" altogether:
        // "pk": false would fail.
        QCOMPARE(parsed(described.text)["columns"].toArray(),
                 QJsonDocument::fromJson(R"([{"name": "id", "type": "integer", "pk": true, "notNull": true},
                                             {"name": "label", "type": "text", "notNull": true}])")
                     .array());
        QVERIFY(!c.lastUsedAt());
    }

    void postgresThroughSSH()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Window w;
        Connection &c = w.add(pg, "Behind the bastion");
        c.setSshEnabled(true);
        c.setSshHost(ssh.value("host"));
        c.setSshPort(ssh.port());
        c.setSshUsername(ssh.value("user"));
        c.setSshAuthModeRaw(QStringLiteral("password"));
        // Saved again because add() stored the connection before its SSH fields were set.
        w.container->mainContext().save();
        w.storeSecret(kPasswordService, c, pg.value("password"));
        w.storeSecret(kSSHService, c, ssh.value("password"));
        const MCPCallResult opened = test::wait(w.bridge.openConnection("bastion"));
        QVERIFY2(!opened.isError, qPrintable(opened.text));
        // Fixes number and order of the reads: the database password once, then the SSH password
        // once.
        QCOMPARE(w.keychain->reads(), (QStringList {kPasswordService, kSSHService}));
        const DatabaseSessionPtr session = w.service.session(c);
        QVERIFY(session->sshTunnel());
        // The server reports its own listening port, so the expected value is the database port
        // and not the tunnel's local one.
        const QueryResult port = test::waitFor(session->run("SELECT inet_server_port()::text"));
        QCOMPARE(port.rows.cell(0, 0), std::optional(QString::number(pg.port())));
        const QJsonArray listed = parsed(test::wait(w.bridge.listConnections()))["connections"].toArray();
        QCOMPARE(listed.first()["is_open"], QJsonValue(true));
        QCOMPARE(listed.first()["has_ssh_secret"], QJsonValue(true));
        // The listing may say that an SSH secret exists but must not contain its text.
        QVERIFY(!QJsonDocument(listed).toJson().contains(ssh.value("password").toUtf8()));
    }
};

VANTOREL_TEST_MAIN(MCPBridgeServicesTest)
#include "tst_mcp_bridge_services.moc"
