/*
 * Calls the live toolbox by tool name and JSON arguments, and checks both the reply and what
 * changed in the window behind it. A LiveWindow builds an in-memory store and a workspace hub,
 * then points the shared AgentControlBridge at them, so a call travels from toolbox to bridge to
 * hub or store. Changes to connections also pass through the shared MCPApprovalCenter, which the
 * tests answer from the event loop while the call is still waiting. Because the bridge, approval
 * center and keychain backend are shared by the whole process, a window must be torn down before
 * the next one is built.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/RecordingKeychain.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/app/WorkspaceCommands.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/mcp/AgentControlBridge.h"
#include "core/mcp/MCPApprovalCenter.h"
#include "core/mcp/MCPToolbox.h"
#include "core/platform/AppNotifications.h"
#include "core/store/ModelContainer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>

using namespace vantorel;

namespace {

// Text that is not a JSON object gives an empty object, so a bad reply fails the comparison that
// follows instead of stopping here.
QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Compared as a whole object, so a reply carrying any key besides "error" does not match.
QJsonObject error(const QString &message)
{
    return {{QStringLiteral("error"), message}};
}

// With no tables to offer, list_tables answers an empty list and describe_table reports "users" as
// not found, whatever the fake driver would say.
WorkspaceOptions emptyCatalogue()
{
    WorkspaceOptions options;
    options.makeSchemaProvider = [](ConsoleSink) {
        return std::make_shared<EmptySchemaProvider>();
    };
    return options;
}

// The shared bridge pointed at a window of the test's own: a store in memory, two exposed
// connections already connected, "Billing" active.
struct LiveWindow
{
    std::shared_ptr<test::RecordingKeychain> keychain = std::make_shared<test::RecordingKeychain>();
    DatabaseService service;
    // The hub below is built from the service, so the service must be declared above it. Members
    // are destroyed in reverse order, which lets the hub go before the container and the service.
    std::unique_ptr<ModelContainer> container
        = std::make_unique<ModelContainer>(makeModelSchema(), ModelConfiguration::inMemory());
    std::unique_ptr<WorkspaceHub> hub = std::make_unique<WorkspaceHub>(service, emptyCatalogue());
    // Set by the constructor to objects inserted in the container; nothing in this struct deletes
    // them.
    Connection *analytics = nullptr;
    Connection *billing = nullptr;
    MCPToolbox toolbox {MCPToolbox::Live {}};

    LiveWindow()
    {
        // The backend is replaced before any connection is added or connected, so keychain use
        // during setup already goes to the recording one.
        KeychainStore::setBackend(keychain);
        analytics = &add("Analytics");
        billing = &add("Billing");
        for (Connection *connection : {analytics, billing}) {
            // Each session gets a fake driver of its own and is connected before the hub opens it;
            // the host name given in add() is just a filler for the stored record.
            test::waitFor(
                service.session(*connection)
                    ->connect(test::fakeConnectionParameters(std::make_shared<test::FakeDriver>()),
                              nullptr));
        }
        // The order counts: the connection opened last is the active one, and the tests rely on
        // that being Billing.
        hub->open(*analytics);
        hub->open(*billing);
        AgentControlBridge::shared().setHub(hub.get());
        AgentControlBridge::shared().setContainer(container.get());
    }
    // The bridge lets go of the hub and container first, since it outlives both. Workspaces are
    // then closed while the hub still exists, and the keychain backend is taken away last.
    ~LiveWindow()
    {
        AgentControlBridge::shared().setHub(nullptr);
        AgentControlBridge::shared().setContainer(nullptr);
        // Loops over a copy of the list, so closing a workspace cannot disturb the iteration.
        for (const WorkspaceStatePtr &workspace : QList(hub->workspaces()))
            test::waitFor(hub->close(workspace->connectionID()));
        KeychainStore::setBackend(nullptr);
    }
    // Asks the bridge and not the store, so the count is what a tool would see.
    int bridgeConnectionCount() const
    {
        return int(AgentControlBridge::shared().allConnections().size());
    }
    // Inserted and saved before it is returned, so callers can use the stored connection at once.
    // The reference is to the same object the context was given.
    Connection &add(const QString &name)
    {
        auto *connection = new Connection(name, DatabaseEngine::postgres, "db.example", 5432, "app",
                                          "me", SSLMode::require, false, QString());
        container->mainContext().insert(connection);
        container->mainContext().save();
        return *connection;
    }
    // Blocks until the tool's task ends but lets the event loop run, without which the timers that
    // answer approvals would not fire.
    MCPCallResult call(const QString &name, const QJsonObject &arguments = {})
    {
        return test::wait(toolbox.call(name, arguments));
    }
    // Sums over every open workspace, so a message that lands in the wrong chat is noticed too.
    int messageCount() const
    {
        int count = 0;
        for (const WorkspaceStatePtr &workspace : hub->workspaces())
            count += int(workspace->chat()->messages().size());
        return count;
    }
};

} // namespace

// Qt Test runs each private slot as a test, while a slot ending in _data fills the rows for the
// slot of the same name.
class MCPLiveToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Compares tool by tool in order, so moving a tool fails just as a changed description does.
    // No window is needed, as nothing is called.
    void catalogue()
    {
        QFile golden(QFINDTESTDATA("golden/live-tools.json"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QJsonParseError parseError;
        const QJsonArray expected = QJsonDocument::fromJson(golden.readAll(), &parseError).array();
        QCOMPARE(parseError.error, QJsonParseError::NoError);
        const QJsonArray tools = MCPToolbox(MCPToolbox::Live {}).tools();
        // A mismatch ends the test here, which keeps the index into the expected list within range
        // below.
        QCOMPARE(tools.size(), expected.size());
        for (qsizetype i = 0; i < tools.size(); ++i)
            QCOMPARE(tools[i].toObject(), expected[i].toObject());
    }

    // Every row is well-formed JSON with a wrong shape or type, so it is the decoding of arguments
    // that refuses it and not the JSON parser.
    void changeToolArgumentsThatDoNotDecodeAskNothing_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("no connections") << "create_connections" << QByteArray("{}");
        QTest::newRow("connections not a list")
            << "create_connections" << QByteArray(R"({"connections": {"name": "A"}})");
        QTest::newRow("unknown engine")
            << "create_connections"
            << QByteArray(R"({"connections": [{"name": "A", "engine": "oracle"}]})");
        QTest::newRow("port as text")
            << "create_connections"
            << QByteArray(
                   R"({"connections": [{"name": "A", "engine": "postgres", "port": "5432"}]})");
        QTest::newRow("update without id")
            << "update_connections" << QByteArray(R"({"updates": [{"name": "A"}]})");
        QTest::newRow("ids of numbers") << "delete_connections" << QByteArray(R"({"ids": [1]})");
    }
    void changeToolArgumentsThatDoNotDecodeAskNothing()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, arguments);
        LiveWindow window;
        // Watches from before the call, so a count of zero proves that no approval was asked for,
        // not even briefly.
        QSignalSpy asked(&MCPApprovalCenter::shared(), &MCPApprovalCenter::pendingChanged);
        const MCPCallResult result = window.call(tool, QJsonDocument::fromJson(arguments).object());
        QVERIFY(result.isError);
        // Just the prefix is fixed; what follows it depends on the argument that failed.
        QVERIFY2(parsed(result.text)["error"].toString().startsWith("invalid arguments: "),
                 qPrintable(result.text));
        QCOMPARE(asked.count(), 0);
        QCOMPARE(window.bridgeConnectionCount(), 2);
    }

    void changeToolsReachTheBridge()
    {
        LiveWindow window;
        // An empty list does decode, so it gets a message of its own and not the "invalid
        // arguments: " prefix of the rows above.
        QCOMPARE(parsed(window.call("create_connections", {{"connections", QJsonArray {}}}).text),
                 error("connections[] is empty"));
        // The id has the right type but matches no connection. Only the "error" field is compared,
        // leaving room for further detail in the reply.
        QCOMPARE(
            parsed(
                window.call("delete_connections", {{"ids", QJsonArray {"nobody"}}}).text)["error"],
            QStringLiteral("validation failed"));
        // Approved by the user: the batch is made, under the id the store gives it.
        MCPApprovalCenter &center = MCPApprovalCenter::shared();
        const QMetaObject::Connection answering
            = connect(&center, &MCPApprovalCenter::pendingChanged, &center, [&center] {
                  // The signal can also come with nothing pending, hence the check. The answer
                  // waits for the next turn of the event loop, so the center is not resolved from
                  // inside its own signal.
                  if (center.pending())
                      QTimer::singleShot(0, &center, [&center] { center.resolve(true); });
              });
        const MCPCallResult created = window.call(
            "create_connections",
            QJsonDocument::fromJson(R"({"connections": [{"name": "Local", "engine": "sqlite",
                                        "file_path": "/tmp/local.db", "readOnly": false}]})")
                .object());
        // Left connected, this handler would approve the update below, which is meant to be
        // declined.
        disconnect(answering);
        QVERIFY2(!created.isError, qPrintable(created.text));
        QCOMPARE(parsed(created.text)["created"].toArray().size(), 1);
        // The two connections of the window plus the one just created.
        QCOMPARE(window.bridgeConnectionCount(), 3);
        const MCPCallResult renamed = [&] {
            const QString id = parsed(created.text)["created"][0]["id"].toString();
            // Answers no, and goes away after the first signal, so that signal has to be the one
            // raised with the question pending.
            connect(
                &center, &MCPApprovalCenter::pendingChanged, &center,
                [&center] {
                    if (center.pending())
                        QTimer::singleShot(0, &center, [&center] { center.resolve(false); });
                },
                Qt::SingleShotConnection);
            return window.call("update_connections",
                               {{"updates", QJsonArray {QJsonObject {{"id", id}, {"name", "X"}}}}});
        }();
        QCOMPARE(parsed(renamed.text), error("user declined"));
    }

    // A name or sql that is absent, empty or of another type is reported the same way: 7, null and
    // "" all give "missing `name`".
    void refusedBeforeAnythingRuns_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("message");

        QTest::newRow("open, no arguments")
            << "open_connection" << QJsonObject() << "missing `name`";
        // The connection argument does not stand in for the name.
        QTest::newRow("open, only a connection")
            << "open_connection" << QJsonObject {{"connection", "Analytics"}} << "missing `name`";
        QTest::newRow("open, empty name")
            << "open_connection" << QJsonObject {{"name", ""}} << "missing `name`";
        QTest::newRow("open, numeric name")
            << "open_connection" << QJsonObject {{"name", 7}} << "missing `name`";
        QTest::newRow("open, null name")
            << "open_connection" << QJsonObject {{"name", QJsonValue::Null}} << "missing `name`";
        QTest::newRow("propose, no sql")
            << "propose_query" << QJsonObject {{"connection", "Analytics"}, {"request", "q"}}
            << "missing `sql`";
        QTest::newRow("propose, empty sql")
            << "propose_query" << QJsonObject {{"sql", ""}, {"message", "m"}} << "missing `sql`";
        QTest::newRow("propose, sql as an array")
            << "propose_query" << QJsonObject {{"sql", QJsonArray {"select 1"}}} << "missing `sql`";
        // Tool names are matched by exact letter case, and the reply repeats the name as it was
        // sent.
        QTest::newRow("name in other letter case")
            << "List_Tables" << QJsonObject() << "unknown tool List_Tables";
        QTest::newRow("upper case") << "OPEN_CONNECTION" << QJsonObject {{"name", "Analytics"}}
                                    << "unknown tool OPEN_CONNECTION";
        QTest::newRow("per-chat tool")
            << "run_sql" << QJsonObject {{"sql", "select 1"}} << "unknown tool run_sql";
        // The name is empty, so the message ends in the space that precedes it.
        QTest::newRow("empty tool name") << "" << QJsonObject() << "unknown tool ";
    }

    void refusedBeforeAnythingRuns()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, message);
        LiveWindow window;
        // Created after the window, so anything posted during setup is not counted.
        QSignalSpy posts(&AppNotifications::instance(), &AppNotifications::posted);
        const MCPCallResult result = window.call(tool, arguments);
        QVERIFY(result.isError);
        QCOMPARE(parsed(result.text), error(message));
        // Nothing opened, switched, posted or added to a chat.
        QCOMPARE(window.hub->activeConnectionID(), std::optional(window.billing->id()));
        QCOMPARE(posts.count(), 0);
        QCOMPARE(window.messageCount(), 0);
    }

    // Undefined marks a row where the key is left out altogether, as distinct from null, which is
    // sent.
    void connectionArgument_data()
    {
        QTest::addColumn<QJsonValue>("connection");
        QTest::addColumn<QJsonObject>("expected");

        const QJsonObject noTables {{"tables", QJsonArray()}};
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << noTables;
        QTest::newRow("a number is no name") << QJsonValue(3) << noTables;
        QTest::newRow("null is no name") << QJsonValue(QJsonValue::Null) << noTables;
        QTest::newRow("empty text is no name") << QJsonValue("") << noTables;
        // Connection names match in any letter case, unlike tool names: "analytics" finds
        // "Analytics".
        QTest::newRow("named") << QJsonValue("analytics") << noTables;
        QTest::newRow("unknown name")
            << QJsonValue("nope")
            << error("No connection named \"nope\". Available: Analytics, Billing");
    }

    void connectionArgument()
    {
        QFETCH(QJsonValue, connection);
        QFETCH(QJsonObject, expected);
        LiveWindow window;
        QJsonObject arguments;
        if (!connection.isUndefined())
            arguments.insert("connection", connection);
        const MCPCallResult result = window.call("list_tables", arguments);
        QCOMPARE(parsed(result.text), expected);
        // The expected reply decides the flag too: a row expecting an "error" key must come back
        // as an error, the others must not.
        QCOMPARE(result.isError, expected.contains("error"));
        // A named target becomes the active workspace; no name keeps the one on screen.
        const bool named = connection.isString() && connection.toString() == "analytics";
        QCOMPARE(window.hub->activeConnectionID(),
                 std::optional((named ? window.analytics : window.billing)->id()));
    }

    // The steps share one window and build on each other: opening moves the active workspace to
    // Analytics, and the proposal then names Billing.
    void operationsAreReached()
    {
        LiveWindow window;
        // An argument the tool does not know is passed over, not refused.
        const MCPCallResult listed = window.call("list_connections", {{"ignored", true}});
        QVERIFY(!listed.isError);
        QStringList names;
        for (const QJsonValue &connection : parsed(listed.text)["connections"].toArray())
            names.append(connection["name"].toString());
        QCOMPARE(names, (QStringList {"Analytics", "Billing"}));

        // The connection argument plays no part in opening.
        const MCPCallResult opened
            = window.call("open_connection", {{"name", "analytics"}, {"connection", "Billing"}});
        QCOMPARE(parsed(opened.text), QJsonObject({{"opened", "Analytics"}}));
        QCOMPARE(window.hub->activeConnectionID(), std::optional(window.analytics->id()));

        QSignalSpy posts(&AppNotifications::instance(), &AppNotifications::posted);
        // The request is a number where text is expected, yet the call succeeds, since sql alone
        // is required.
        const MCPCallResult proposed = window.call("propose_query",
                                                   {{"sql", "select 1"},
                                                    {"connection", "Billing"},
                                                    {"request", 5},
                                                    {"message", "Here it is."}});
        QVERIFY(!proposed.isError);
        QCOMPARE(parsed(proposed.text)["connection"], QJsonValue("Billing"));
        QCOMPARE(posts.count(), 1);
        const QList<ChatMessage> messages
            = window.hub->workspace(window.billing->id())->chat()->messages();
        // Checked first because last() may not be called on an empty list.
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages.last().rawText, "Here it is.");

        const MCPCallResult described
            = window.call("describe_table", {{"table", "users"}, {"connection", "Analytics"}});
        QVERIFY(described.isError);
        QCOMPARE(parsed(described.text), error("table not found: users"));
        // A schema alone is not enough; the table is asked for even though no connection is named.
        const MCPCallResult keys = window.call("list_foreign_keys", {{"schema", "public"}});
        QCOMPARE(parsed(keys.text), error("missing `table`"));
    }
};

// The .moc include after this is needed because a class with Q_OBJECT is defined in a source file
// and not in a header.
VANTOREL_TEST_MAIN(MCPLiveToolsTest)
#include "tst_mcp_live_tools.moc"
