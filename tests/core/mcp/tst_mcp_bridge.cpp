/*
 * Drives AgentControlBridge as an agent's tools do: find a connection by name, open it, list
 * connections, or put a query into a chat. The Bridge fixture joins it to a hub, an in-memory
 * store, a recording keychain and a scripted preparation step, so a test can see which secrets
 * were read and which driver connected. Opening passes through waits for the keychain and the
 * driver; several tests hold one of these and change the surroundings meanwhile. The keychain
 * backend is process-wide, so the fixture installs it on construction and clears it at the end.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/RecordingKeychain.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/app/WorkspaceCommands.h"
#include "core/database/ConnectionParameters.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/mcp/AgentControlBridge.h"
#include "core/mcp/MCPToolbox.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserFacingError.h"
#include "core/platform/UuidText.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/ModelContainer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace vantorel;
using namespace std::chrono_literals;
using SessionState = DatabaseSession::State;

namespace {

// These must equal the service names the code under test uses, as the recorded reads, the stored
// secrets and the injected failures are keyed by them.
const QString kPasswordService = QStringLiteral("com.vantorel.connection");
const QString kSSHService = QStringLiteral("com.vantorel.ssh");

// The preparation step as a script: each call is recorded and answered with the next driver,
// or with an error.
struct PrepareScript
{
    // An empty optional records that no secret was handed over, either because none is stored or
    // because an SSH one could not be read.
    struct Call
    {
        std::optional<QString> password;
        std::optional<QString> sshSecret;
    };
    QList<Call> calls;
    // Handed out in order from the front; a test adds its own driver to hold, fail or count a
    // connect.
    QList<std::shared_ptr<test::FakeDriver>> drivers;
    QString error;

    // Falls back to a plain FakeDriver when the list runs out, so simple tests need not supply
    // any.
    std::shared_ptr<test::FakeDriver> nextDriver()
    {
        return drivers.isEmpty() ? std::make_shared<test::FakeDriver>() : drivers.takeFirst();
    }
};

// A coroutine with parameters by value: they are copied into its frame and stay valid across a
// suspension, which references to the caller's locals would not.
QCoro::Task<ConnectionOpener::Prepared> scriptedPrepare(std::shared_ptr<PrepareScript> script,
                                                        std::optional<QString> password,
                                                        std::optional<QString> sshSecret)
{
    // Recorded before the error is thrown, so a failed preparation still counts as a call;
    // couldNotConnect() relies on it.
    script->calls.append({password, sshSecret});
    if (!script->error.isEmpty())
        throw UserFacingError(script->error);
    co_return ConnectionOpener::Prepared {test::fakeConnectionParameters(script->nextDriver()), nullptr};
}

WorkspaceOptions emptyCatalogue()
{
    WorkspaceOptions options;
    options.makeSchemaProvider = [](ConsoleSink) {
        return std::make_shared<EmptySchemaProvider>();
    };
    return options;
}

// Comparing objects instead of text makes key order and spacing irrelevant. Text that is not a
// JSON object yields an empty object.
QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonObject error(const QString &message)
{
    return {{QStringLiteral("error"), message}};
}

// A bridge of its own on a window, a store in memory and the recording keychain.
struct Bridge
{
    std::shared_ptr<test::RecordingKeychain> keychain = std::make_shared<test::RecordingKeychain>();
    std::shared_ptr<PrepareScript> script = std::make_shared<PrepareScript>();
    // Declared above the hub because members are initialised in order and the hub is built from
    // it.
    DatabaseService service;
    std::unique_ptr<ModelContainer> container
        = std::make_unique<ModelContainer>(makeModelSchema(), ModelConfiguration::inMemory());
    std::unique_ptr<WorkspaceHub> hub = std::make_unique<WorkspaceHub>(service, emptyCatalogue());
    // Declared last, so it is destroyed before the hub and the container whose raw pointers it was
    // given.
    std::unique_ptr<AgentControlBridge> bridge;

    // Scripted preparation unless the real opener is asked for.
    explicit Bridge(bool realOpener = false)
    {
        KeychainStore::setBackend(keychain);
        ConnectionLauncher::Prepare prepare;
        if (!realOpener)
            prepare = [script = script](const Connection &, std::optional<QString> password,
                                        std::optional<QString> sshSecret, CancellationToken) {
                // This lambda is no coroutine; it passes its shared pointer by value, so the
                // running task keeps the script alive by itself.
                return scriptedPrepare(script, std::move(password), std::move(sshSecret));
            };
        bridge = std::make_unique<AgentControlBridge>(prepare);
        bridge->setHub(hub.get());
        bridge->setContainer(container.get());
    }
    ~Bridge()
    {
        // Some tests release the hub early, and then there is nothing left to close.
        if (hub) {
            // Iterates over a copy, since closing a workspace changes the hub's own list.
            for (const WorkspaceStatePtr &workspace : QList(hub->workspaces()))
                test::waitFor(hub->close(workspace->connectionID()));
        }
        KeychainStore::setBackend(nullptr);
    }

    // The fixed host, port, database, user and SSL mode are the ones the expected JSON in
    // listConnections() repeats, so change them together. The connection is saved at once, which
    // lets openConnection() check that opening leaves no unsaved changes.
    Connection &add(const QString &name, bool exposed = true,
                    DatabaseEngine engine = DatabaseEngine::postgres)
    {
        auto *connection = new Connection(name, engine, "db.example", 5432, "app", "me",
                                          SSLMode::require, false, QString());
        connection->setExposeToAgents(exposed);
        container->mainContext().insert(connection);
        container->mainContext().save();
        return *connection;
    }
    // Searches hidden connections too and matches case exactly, unlike the bridge. Gives null for
    // an unknown name, which resolution() would dereference, so a row's active name must be one of
    // its connections.
    Connection *named(const QString &name) const
    {
        for (Connection *connection : bridge->allConnections()) {
            if (connection->name() == name)
                return connection;
        }
        return nullptr;
    }
    // Connects the session directly on the service, past the bridge, so the script records no call
    // and no secret is read.
    void connect(const Connection &connection)
    {
        test::waitFor(service.session(connection)
                          ->connect(test::fakeConnectionParameters(std::make_shared<test::FakeDriver>()), nullptr));
    }
    void storeSecret(const QString &service, const Connection &connection, const QString &secret)
    {
        KeychainStore::saveSecret(secret, service, uuidText(connection.id()));
    }
    AgentControlBridge::Target ensureOpen(const std::optional<QString> &name)
    {
        return test::wait(bridge->ensureOpen(name));
    }
    std::optional<QUuid> active() const { return hub->activeConnectionID(); }
};

// What a schema tool would answer when its target is not made ready.
QCoro::Task<MCPCallResult> targetAsCall(AgentControlBridge &bridge, QString name)
{
    // The name is taken by value to live in this coroutine's frame; the bridge is a reference and
    // must outlive the task.
    const AgentControlBridge::Target target = co_await bridge.ensureOpen(std::move(name));
    co_return MCPCallResult {compactJSONText({{"error", target.message}}), !target.success};
}

// "Name" or "Name|hidden".
void addAll(Bridge &b, const QStringList &connections)
{
    // "Secret|hidden" becomes the name Secret with exposure off; an entry without the suffix is
    // exposed.
    for (const QString &entry : connections)
        b.add(entry.section(u'|', 0, 0), !entry.endsWith(QLatin1String("|hidden")));
}

} // namespace

class MCPBridgeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Names are matched among exposed connections only, first as a whole and then as a part, both
    // ignoring case. Without a name the active connection is taken if exposed, then a sole exposed
    // one; otherwise the answer is a message. In each row exactly one of target and message is
    // filled.
    void resolution_data()
    {
        QTest::addColumn<QStringList>("connections");
        QTest::addColumn<QString>("active");
        QTest::addColumn<std::optional<QString>>("name");
        // The target's name, or the message.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");

        const QStringList prod {"Prod", "Prod replica"};
        const std::optional<QString> none;
        // "prod" is also part of "Prod replica", but the whole-name match settles it before parts
        // are tried.
        QTest::newRow("exact match wins") << prod << "" << std::optional<QString>("prod") << "Prod" << "";
        QTest::newRow("substring") << prod << "" << std::optional<QString>("rep") << "Prod replica" << "";
        QTest::newRow("ambiguous substring")
            << prod << "" << std::optional<QString>("pro") << ""
            << "Ambiguous \u2014 \"pro\" matches Prod, Prod replica. Specify one.";
        // "sales" equals two names when case is ignored, so a whole-name match can be ambiguous
        // too.
        QTest::newRow("two of one name")
            << QStringList {"Sales", "SALES", "Other"} << "" << std::optional<QString>("sales") << ""
            << "Ambiguous \u2014 \"sales\" matches Sales, SALES. Specify one.";
        QTest::newRow("name beats the active one")
            << prod << "Prod" << std::optional<QString>("replica") << "Prod replica" << "";
        // A single blank is not trimmed and occurs only in "Prod replica", so it counts as a name,
        // unlike the empty string below.
        QTest::newRow("blanks are matched as they are")
            << prod << "" << std::optional<QString>(" ") << "Prod replica" << "";
        // The reply has the same form as for a name that does not exist, so the hidden connection
        // is not given away. The names come sorted without regard to case: alpha before Zeta,
        // though Z precedes a in code order.
        QTest::newRow("not exposed")
            << QStringList {"Secret|hidden", "Zeta", "alpha"} << "" << std::optional<QString>("secret")
            << "" << "No connection named \"secret\". Available: alpha, Zeta";
        QTest::newRow("none exposed, named")
            << QStringList {"Secret|hidden"} << "" << std::optional<QString>("Secret") << ""
            << "No connection named \"Secret\". Available: ";
        // Secret is active but hidden, so it is passed over, and nothing else is left to pick.
        QTest::newRow("none exposed") << QStringList {"Secret|hidden"} << "Secret" << none << ""
                                      << "No connections are available to agents.";
        QTest::newRow("the active one") << prod << "Prod replica" << none << "Prod replica" << "";
        QTest::newRow("empty name is no name")
            << prod << "Prod" << std::optional<QString>("") << "Prod" << "";
        QTest::newRow("active not exposed, two others")
            << QStringList {"Mine|hidden", "B", "A"} << "Mine" << none << ""
            << "Multiple connections available: A, B. Which one?";
        QTest::newRow("active not exposed, one other")
            << QStringList {"Mine|hidden", "B"} << "Mine" << none << "B" << "";
        QTest::newRow("nothing active, several") << prod << "" << none << ""
                                                 << "Multiple connections available: Prod, Prod replica. Which one?";
    }
    void resolution()
    {
        QFETCH(QStringList, connections);
        QFETCH(QString, active);
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, target);
        QFETCH(QString, message);
        Bridge b;
        addAll(b, connections);
        if (!active.isEmpty())
            b.hub->activate(b.named(active)->id());
        const AgentControlBridge::Resolution resolved = b.bridge->resolveConnection(name);
        QCOMPARE(resolved.message, message);
        QCOMPARE(resolved.connection ? resolved.connection->name() : QString(), target);
    }

    void noContainerOrHub()
    {
        Bridge b;
        b.add("Prod");
        // Without a container the bridge behaves as if no connection were exposed, and reports
        // that instead of failing.
        b.bridge->setContainer(nullptr);
        QCOMPARE(b.bridge->resolveConnection(std::nullopt).message,
                 "No connections are available to agents.");
        QCOMPARE(b.bridge->resolveConnection("Prod").message,
                 "No connection named \"Prod\". Available: ");
        QCOMPARE(parsed(test::wait(b.bridge->listConnections())), parsed(R"({"connections": []})"));
        b.bridge->setContainer(b.container.get());
        // A released window: the target resolves, yet nothing opens.
        b.hub.reset();
        QVERIFY(!b.bridge->hub());
        QCOMPARE(parsed(test::wait(b.bridge->openConnection("prod")).text),
                 error("Couldn\u2019t connect to Prod."));
        // The missing hub is noticed before any secret is read.
        QVERIFY(b.keychain->reads().isEmpty());
        const QJsonArray listed = parsed(test::wait(b.bridge->listConnections()))["connections"].toArray();
        QCOMPARE(listed.first()["is_open"], QJsonValue(false));
    }

    void listConnections()
    {
        Bridge b;
        // The 890 ms have to be cut off: the expected text is 05:06:07Z, neither rounded up nor
        // with a fraction.
        const QDateTime created(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
        auto *group = new ConnectionGroup(QStringLiteral("Team"), 0);
        b.container->mainContext().insert(group);

        Connection &file = b.add("local file", true, DatabaseEngine::sqlite);
        file.setFilePath("/data/app.db");
        file.setGroup(group);
        // At an offset of one hour, 01:02:03 is 00:02:03 in UTC, the form the listing must give.
        file.setLastUsedAt(QDateTime(QDate(2025, 3, 5), QTime(1, 2, 3, 456), Qt::OffsetFromUTC, 3600));
        // Stored for a plain SQLite file, which reports no password: the expected JSON has no
        // has_password, and this item must not even be read.
        b.storeSecret(kPasswordService, file, "file-secret-1");
        Connection &vault = b.add("Vault", true, DatabaseEngine::sqlite);
        vault.setFilePath("/data/vault.db");
        vault.setSqliteEncrypted(true);
        b.storeSecret(kPasswordService, vault, "vault-secret-2");
        // Hidden from agents yet still expected in the list, marked by expose_to_agents.
        Connection &warehouse = b.add("Warehouse", false);
        warehouse.setReadOnly(true);
        b.storeSecret(kPasswordService, warehouse, "warehouse-secret-3");
        Connection &bastion = b.add("bastion", true, DatabaseEngine::mysql);
        bastion.setSshEnabled(true);
        bastion.setSshHost("jump.example");
        bastion.setSshPort(2222);
        bastion.setSshUsername("ops");
        bastion.setSshAuthModeRaw("key");
        b.storeSecret(kSSHService, bastion, "ssh-secret-4");
        Connection &odd = b.add("Odd");
        odd.setEngineRaw("oracle");
        for (Connection *c : {&file, &vault, &warehouse, &bastion, &odd})
            c->setCreatedAt(created);
        b.container->mainContext().save();
        // Only this connection gets a workspace, so it alone is expected with is_open true.
        b.hub->open(warehouse);

        // The base shape of a network connection; is_open and has_password start as false and are
        // overwritten below where they differ.
        const auto network = [&](const Connection &c, const char *engine) {
            return QJsonObject {{"id", uuidText(c.id())}, {"name", c.name()}, {"engine", engine},
                                {"read_only", c.readOnly()}, {"expose_to_agents", c.exposeToAgents()},
                                {"is_open", false}, {"created_at", "2025-03-04T05:06:07Z"},
                                {"has_password", false}, {"host", "db.example"}, {"port", 5432},
                                {"database", "app"}, {"username", "me"}, {"ssl_mode", "require"}};
        };
        QJsonObject fileJSON {{"id", uuidText(file.id())}, {"name", "local file"}, {"engine", "sqlite"},
                              {"read_only", false}, {"expose_to_agents", true}, {"is_open", false},
                              {"created_at", "2025-03-04T05:06:07Z"}, {"group", "Team"},
                              {"last_used_at", "2025-03-05T00:02:03Z"}, {"file_path", "/data/app.db"}};
        QJsonObject vaultJSON {{"id", uuidText(vault.id())}, {"name", "Vault"}, {"engine", "sqlite"},
                               {"read_only", false}, {"expose_to_agents", true}, {"is_open", false},
                               {"created_at", "2025-03-04T05:06:07Z"}, {"file_path", "/data/vault.db"},
                               {"sqlite_encrypted", true}, {"has_password", true}};
        QJsonObject warehouseJSON = network(warehouse, "postgres");
        warehouseJSON["is_open"] = true;
        warehouseJSON["has_password"] = true;
        QJsonObject bastionJSON = network(bastion, "mysql");
        bastionJSON["ssh"] = QJsonObject {{"enabled", true}, {"host", "jump.example"}, {"port", 2222},
                                          {"username", "ops"}, {"auth_mode", "key"},
                                          {"secret_persistence", "keychain"}};
        bastionJSON["has_ssh_secret"] = true;
        const QJsonObject oddJSON = network(odd, "oracle");

        const QString text = test::wait(b.bridge->listConnections());
        // The order ignores case: bastion, local file, Odd, Vault, Warehouse. Whole objects are
        // compared, so an extra key fails as well as a missing one.
        QCOMPARE(parsed(text)["connections"].toArray(),
                 (QJsonArray {bastionJSON, fileJSON, oddJSON, vaultJSON, warehouseJSON}));
        // The stored secrets all contain "secret-", while the keys has_ssh_secret and
        // secret_persistence do not, so a hit points to a leaked value.
        QVERIFY(!text.contains(QLatin1String("secret-")));
        // Only the items a connection reports are looked for.
        QCOMPARE(b.keychain->reads().count(kSSHService), 1);
        // Four of the five: Vault, Warehouse, bastion and Odd. The plain SQLite file is skipped.
        QCOMPARE(b.keychain->reads().count(kPasswordService), 4);

        // A failing lookup reads as no item.
        b.keychain->failReads(kSSHService, KeychainStore::kStatusAuthFailed);
        b.keychain->failReads(kPasswordService, KeychainStore::kStatusNotAvailable);
        // The indexes follow the sorted order above: 0 is bastion, 3 Vault and 4 Warehouse.
        const QJsonArray failing = parsed(test::wait(b.bridge->listConnections()))["connections"].toArray();
        QCOMPARE(failing[0]["has_ssh_secret"], QJsonValue(false));
        QCOMPARE(failing[3]["has_password"], QJsonValue(false));
        QCOMPARE(failing[4]["has_password"], QJsonValue(false));
    }

    void openConnection()
    {
        Bridge b;
        Connection &prod = b.add("Prod");
        b.storeSecret(kPasswordService, prod, "pw");
        const MCPCallResult opened = test::wait(b.bridge->openConnection("PROD"));
        QVERIFY(!opened.isError);
        QCOMPARE(parsed(opened.text), parsed(R"({"opened": "Prod"})"));
        QCOMPARE(b.active(), std::optional(prod.id()));
        QCOMPARE(b.service.session(prod)->state().kind, SessionState::Kind::connected);
        // SSH is off, so only the password is read.
        QCOMPARE(b.keychain->reads(), QStringList {kPasswordService});
        QCOMPARE(b.script->calls.size(), 1);
        QCOMPARE(b.script->calls[0].password, std::optional<QString>("pw"));
        // Nothing stamped or saved.
        QVERIFY(!prod.lastUsedAt());
        QVERIFY(!b.container->mainContext().hasChanges());

        const MCPCallResult unknown = test::wait(b.bridge->openConnection("nope"));
        QVERIFY(unknown.isError);
        QCOMPARE(parsed(unknown.text), error("No connection named \"nope\". Available: Prod"));
    }

    // A connected session is used as it is, with neither a secret read nor a preparation, but the
    // connection still becomes the active one.
    void connectedSessionReadsNoSecret()
    {
        Bridge b;
        Connection &prod = b.add("Prod");
        b.add("Other");
        b.connect(prod);
        const AgentControlBridge::Target target = b.ensureOpen("prod");
        QVERIFY(target.success);
        QCOMPARE(target.connectionID, prod.id());
        QCOMPARE(b.active(), std::optional(prod.id()));
        QVERIFY(b.keychain->reads().isEmpty());
        QVERIFY(b.script->calls.isEmpty());
    }

    void sshSecret_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::newRow("read") << false;
        QTest::newRow("unreadable counts as none") << true;
    }
    void sshSecret()
    {
        QFETCH(bool, failing);
        Bridge b;
        Connection &prod = b.add("Prod");
        prod.setSshEnabled(true);
        b.storeSecret(kSSHService, prod, "passphrase");
        if (failing)
            b.keychain->failReads(kSSHService, KeychainStore::kStatusUserCanceled);
        QVERIFY(b.ensureOpen(std::nullopt).success);
        QCOMPARE(b.keychain->reads(), (QStringList {kPasswordService, kSSHService}));
        QCOMPARE(b.script->calls[0].password, std::nullopt);
        // An unreadable SSH secret is passed on as none and the open goes ahead; a failed password
        // read in couldNotConnect() stops it instead.
        QCOMPARE(b.script->calls[0].sshSecret,
                 failing ? std::nullopt : std::optional<QString>("passphrase"));
    }

    void couldNotConnect_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("keychain failure") << "keychain";
        QTest::newRow("preparing failed") << "prepare";
        QTest::newRow("connect failed") << "connect";
        QTest::newRow("window released while connecting") << "released";
    }
    void couldNotConnect()
    {
        QFETCH(QString, failure);
        Bridge b;
        Connection &prod = b.add("Prod");
        auto driver = std::make_shared<test::FakeDriver>();
        b.script->drivers.append(driver);
        if (failure == u"keychain")
            b.keychain->failReads(kPasswordService, KeychainStore::kStatusAuthFailed);
        else if (failure == u"prepare")
            b.script->error = "The SSH tunnel did not start.";
        else if (failure == u"connect")
            driver->failConnect("password authentication failed");
        else
            driver->setHoldConnect(true);

        // A QCoro task starts running when called, so the attempt is under way before it is waited
        // for, which leaves room to step in while the driver is held.
        QCoro::Task<AgentControlBridge::Target> opening = b.bridge->ensureOpen("Prod");
        // The driver must be seen connecting first, or the hub would be gone before the attempt
        // reached its wait. After releaseConnect() the bridge resumes with no hub to open a
        // workspace in.
        if (failure == u"released") {
            QTRY_VERIFY(driver->isConnecting());
            test::waitFor(b.hub->close(prod.id()));
            b.hub.reset();
            driver->releaseConnect();
        }
        const AgentControlBridge::Target target = test::wait(std::move(opening));
        QVERIFY(!target.success);
        // The four failures share one message; neither the driver's nor the tunnel's error text
        // reaches the agent.
        QCOMPARE(target.message, "Couldn\u2019t connect to Prod.");
        // The password is read before the preparation, so a keychain failure never gets as far as
        // calling the script.
        QCOMPARE(b.script->calls.size(), failure == u"keychain" ? 0 : 1);
        if (b.hub)
            QVERIFY(!b.hub->hasWorkspace(prod.id()));
        if (failure == u"connect")
            QCOMPARE(b.service.session(prod)->state().kind, SessionState::Kind::failed);
        QVERIFY(!prod.lastUsedAt());
    }

    // The user hides the connection from agents while a tool's open waits: nothing is opened,
    // no card is posted, and a session connected for the agent alone is let go.
    void hiddenDuringAWait_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("wait");
        for (const char *tool : {"open_connection", "propose_query", "a schema tool"}) {
            for (const char *wait : {"keychain", "connect"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(tool, wait))) << QString(tool) << QString(wait);
        }
    }
    void hiddenDuringAWait()
    {
        QFETCH(QString, tool);
        QFETCH(QString, wait);
        Bridge b;
        Connection &prod = b.add("Prod");
        auto driver = std::make_shared<test::FakeDriver>();
        b.script->drivers.append(driver);
        // Both branches leave the open suspended at a known point: the keychain read for three
        // seconds, the connect until releaseConnect().
        if (wait == u"keychain")
            b.keychain->setReadDelay(3s);
        else
            driver->setHoldConnect(true);
        QSignalSpy posts(&AppNotifications::instance(), &AppNotifications::posted);

        // The lambda captures by reference and only returns the chosen task. Using co_await or
        // co_return in it would make it a coroutine whose captures belong to a closure destroyed
        // at the end of this statement.
        QCoro::Task<MCPCallResult> calling = [&]() -> QCoro::Task<MCPCallResult> {
            if (tool == u"open_connection")
                return b.bridge->openConnection("Prod");
            if (tool == u"propose_query")
                return b.bridge->proposeQuery("select 1", "Prod", {}, {});
            return targetAsCall(*b.bridge, "Prod");
        }();
        if (wait == u"keychain")
            QTRY_VERIFY(!b.keychain->reads().isEmpty());
        else
            QTRY_VERIFY(driver->isConnecting());
        // Changed only after the wait has been reached, so the name has already been resolved as
        // exposed and the bridge has to look at the flag again afterwards.
        prod.setExposeToAgents(false);
        driver->releaseConnect();

        const MCPCallResult result = test::wait(std::move(calling));
        QVERIFY(result.isError);
        QCOMPARE(parsed(result.text), error("no active connection"));
        QVERIFY(!b.hub->hasWorkspace(prod.id()));
        QCOMPARE(b.active(), std::nullopt);
        QVERIFY(b.service.session(prod)->state().kind != SessionState::Kind::connected);
        // Hidden during the keychain read, the driver is never asked; hidden during the connect,
        // it connects once and the session is then dropped.
        QCOMPARE(driver->connectCount(), wait == u"keychain" ? 0 : 1);
        QCOMPARE(posts.count(), 0);
    }

    // The second attempt finds the session connecting: no connection of its own, the Part's
    // message, and the first still opens.
    void twoOpensAtOnce()
    {
        Bridge b;
        Connection &prod = b.add("Prod");
        auto first = std::make_shared<test::FakeDriver>();
        first->setHoldConnect(true);
        auto second = std::make_shared<test::FakeDriver>();
        // Drivers go out in order, so a connection made by the late attempt would show up in the
        // count of second.
        b.script->drivers = {first, second};
        QCoro::Task<MCPCallResult> opening = b.bridge->openConnection("Prod");
        QTRY_VERIFY(first->isConnecting());
        // Must return while the first is still held: the first is released only below, so waiting
        // for it here would never end.
        const MCPCallResult late = test::wait(b.bridge->openConnection("Prod"));
        QCOMPARE(parsed(late.text), error("Couldn\u2019t connect to Prod."));
        QCOMPARE(second->connectCount(), 0);
        first->releaseConnect();
        QCOMPARE(parsed(test::wait(std::move(opening)).text), parsed(R"({"opened": "Prod"})"));
        QCOMPARE(b.active(), std::optional(prod.id()));
        QCOMPARE(b.hub->workspaces().size(), 1);
    }

    void proposeQuery()
    {
        Bridge b;
        Connection &target = b.add("Analytics");
        Connection &other = b.add("Billing");
        b.connect(target);
        b.connect(other);
        // Opens Billing, so the checks below show that the proposal makes Analytics the active one
        // and leaves Billing's chat empty.
        b.hub->open(other);
        QSignalSpy posts(&AppNotifications::instance(), &AppNotifications::posted);

        // The arguments are the SQL, the connection, the user's question and the assistant's text.
        // The blanks around the SQL and the question are expected to be gone in the chat.
        const MCPCallResult posted = test::wait(b.bridge->proposeQuery(
            "  select count(*) from users\n", "analytics", " How many users? ", "Counting them."));
        QVERIFY(!posted.isError);
        QCOMPARE(parsed(posted.text),
                 (QJsonObject {{"posted", true}, {"connection", "Analytics"},
                               {"note", "Added to Vantorel's chat as a runnable SQL card \u2014 the "
                                        "user reviews and runs it there."}}));
        QCOMPARE(b.active(), std::optional(target.id()));
        QCOMPARE(posts.count(), 1);
        QCOMPARE(posts[0][0].toString(), WorkspaceNotification::workspaceFocusChat);
        QVERIFY(posts[0][1].toMap().isEmpty());

        // The question becomes a user message and the explanation an assistant message, whose last
        // segment holds the SQL card.
        const QList<ChatMessage> messages = b.hub->workspace(target.id())->chat()->messages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].role, ChatRole::user);
        QCOMPARE(messages[0].rawText, "How many users?");
        QCOMPARE(messages[1].role, ChatRole::assistant);
        QCOMPARE(messages[1].rawText, "Counting them.");
        const ProseSegment *card = messages[1].segments.last().proseSegment();
        QVERIFY(card && card->blocks());
        const SQLProposal *proposal = card->blocks()->first().proposal();
        QVERIFY(proposal);
        QCOMPARE(proposal->sql(), "select count(*) from users");
        // The query is put up but not run: it waits for the user to start it.
        QVERIFY(proposal->requiresUserRun());
        QVERIFY(proposal->run().isIdle());
        QVERIFY(b.hub->workspace(other.id())->chat()->messages().isEmpty());

        // Blank SQL: refused, nothing opened, added or posted.
        b.hub->activate(other.id());
        // The connection name is valid here, so the refusal rests on the blank SQL alone, and
        // Billing staying active shows that it comes before any opening.
        const MCPCallResult blank = test::wait(b.bridge->proposeQuery(" \n\t", "Analytics", "q", "m"));
        QVERIFY(blank.isError);
        QCOMPARE(parsed(blank.text), error("missing `sql`"));
        QCOMPARE(posts.count(), 1);
        QCOMPARE(b.active(), std::optional(other.id()));
        QCOMPARE(b.hub->workspace(target.id())->chat()->messages().size(), 2);

        QCOMPARE(parsed(test::wait(b.bridge->proposeQuery("select 1", "nope", {}, {})).text),
                 error("No connection named \"nope\". Available: Analytics, Billing"));
        QCOMPARE(posts.count(), 1);
    }

    // A real SQLite file through the real opener, while the keychain takes two seconds per
    // read: the main thread keeps serving its timers meanwhile.
    void sqliteFileWithSlowKeychain()
    {
        Bridge b(true);
        QTemporaryDir dir;
        const QString path = dir.filePath("app.db");
        QVERIFY(test::makeSQLiteFile(path, {"create table t (x integer)"}));
        auto *file = new Connection("Local", DatabaseEngine::sqlite, QString(), 0, QString(),
                                    QString(), SSLMode::prefer, false, path);
        b.container->mainContext().insert(file);
        b.container->mainContext().save();
        b.keychain->setReadDelay(2s);
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(20);
        const AgentControlBridge::Target target = b.ensureOpen("local");
        timer.stop();
        QVERIFY2(target.success, qPrintable(target.message));
        // At one tick per 20 ms a two-second read allows about 100; asking for 40 leaves room for
        // a slow machine, while a blocked main thread would give almost none.
        QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
        QCOMPARE(b.active(), std::optional(file->id()));
        // Running a query on the new table proves that the real file was opened, not only that the
        // bridge reported success.
        const QueryResult result = test::waitFor(b.service.session(*file)->run("select count(*) from t"));
        QCOMPARE(result.rows.cell(0, 0), std::optional<QString>("0"));
        QVERIFY(!file->lastUsedAt());
    }
};

VANTOREL_TEST_MAIN(MCPBridgeTest)
#include "tst_mcp_bridge.moc"
