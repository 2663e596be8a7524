/*
 * Checks what the schema tools answer about tables, columns and foreign keys, and how they behave
 * while that information is late, failed or gone. PerChat asks a toolbox tied to one
 * SchemaIndexStore; Live asks one that finds its workspace through the shared AgentControlBridge.
 * Both read from FakeSchemaProvider, whose loads can be held, released or made to fail, so a test
 * can place its question at an exact point of a load. Because Live installs its hub and container
 * in a process-wide bridge and removes them again at the end, two of them must not exist at once.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/FakeSchemaProvider.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/database/ConnectionParameters.h"
#include "core/database/PostgresDialect.h"
#include "core/mcp/AgentControlBridge.h"
#include "core/mcp/MCPToolbox.h"
#include "core/schema/SchemaIndexStore.h"
#include "core/store/ModelContainer.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace vantorel;
using namespace std::chrono_literals;
using Load = test::FakeSchemaProvider::Load;

namespace {

// The id is what ties a relation to its columns in fillColumns() and to the foreign keys in
// catalogue().
RelationInfo relation(qint64 id, const QString &schema, const QString &name,
                      RelationKind kind = RelationKind::table)
{
    RelationInfo r;
    r.id = id;
    r.schema = schema;
    r.name = name;
    r.kind = kind;
    return r;
}

ColumnInfo column(const QString &name, const QString &type, bool pk = false, bool notNull = false)
{
    ColumnInfo c;
    c.name = name;
    c.dataType = type;
    c.isPrimaryKey = pk;
    c.notNull = notNull;
    return c;
}

// One catalogue of every kind: users twice (public first), a sequence, a relation whose name
// holds a dot, and orders.user_id referencing public.users.id.
SchemaTopLevel catalogue()
{
    // Order matters in this list: a lookup by name alone takes the first match, so "users" means
    // id 1 in public and not id 7 in sales.
    SchemaTopLevel top;
    top.relations = Loaded<QList<RelationInfo>>::loaded({
        relation(1, "public", "users"),
        relation(2, "public", "orders", RelationKind::partitionedTable),
        relation(3, "public", "users_id_seq", RelationKind::sequence),
        relation(4, "public", "active_users", RelationKind::view),
        relation(5, "public", "totals", RelationKind::materializedView),
        relation(6, "public", "remote", RelationKind::foreignTable),
        relation(7, "sales", "users"),
        relation(8, "odd", "public.users"),
    });
    // The 2 is the id of orders in the list above. The target is given by name, and the tools join
    // its parts into "public.users.id".
    top.foreignKeys = {ForeignKey {100, 2, "user_id", "public", "users", "id", 1}};
    return top;
}

// Sets columns by relation id. firstColumn renames the first column of public.users, which lets a
// test see which workspace an answer came from. The view, the materialized view and the foreign
// table get no columns.
void fillColumns(test::FakeSchemaProvider &provider, const QString &firstColumn = "id")
{
    provider.setColumns(1, {column(firstColumn, "integer", true, true),
                            column("email", "character varying(200)", false, true),
                            column("note", "text")});
    provider.setColumns(2, {column("id", "bigint", true, true), column("user_id", "integer")});
    provider.setColumns(3, {column("last_value", "bigint", false, true)});
    provider.setColumns(7, {column("sid", "integer", true, true)});
    provider.setColumns(8, {column("x", "text")});
}

QJsonObject parsed(const MCPCallResult &result)
{
    return QJsonDocument::fromJson(result.text.toUtf8()).object();
}

// Lets an expected answer be written as JSON text. Comparing parsed objects makes the layout and
// the key order of that text irrelevant.
QJsonObject parsed(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The shape the schema tools give their failures: a single error key holding the message.
QJsonObject error(const QString &message)
{
    return {{QStringLiteral("error"), message}};
}

// A per-chat toolbox over a loaded index.
struct PerChat
{
    std::shared_ptr<test::FakeSchemaProvider> provider
        = std::make_shared<test::FakeSchemaProvider>();
    // The members build on one another in this order: the store needs the provider, and the
    // toolbox is given a bare pointer to the store. Destruction runs the other way, so the toolbox
    // goes first.
    std::unique_ptr<SchemaIndexStore> store
        = std::make_unique<SchemaIndexStore>(provider, std::make_shared<PostgresDialect>());
    MCPToolbox toolbox;

    explicit PerChat(MCPToolLimits limits = {}, bool load = true)
        : toolbox(MCPToolbox::Fixed {store.get(), nullptr}, limits)
    {
        // The script has to be in place before refresh(), which starts reading it. With load set
        // to false a test can first hold the provider and then refresh on its own.
        provider->setTopLevel(catalogue());
        fillColumns(*provider);
        if (load) {
            store->refresh();
            // Runs the event loop until the relation list has arrived, so tests begin with the
            // list loaded. Columns are not waited for.
            QTRY_VERIFY(store->relations().isLoaded());
        }
    }
    MCPCallResult call(const QString &name, const QJsonObject &arguments)
    {
        return test::wait(toolbox.call(name, arguments));
    }
};

// Six attempts 5 ms apart give up after roughly 30 ms. This is for tests that expect the timeout,
// or that must not sit through the default one.
MCPToolLimits quickLimits()
{
    MCPToolLimits limits;
    limits.describeAttempts = 6;
    limits.describeInterval = 5ms;
    limits.listAttempts = 6;
    limits.listInterval = 5ms;
    return limits;
}

// The shared bridge on a window of connected sessions, each workspace with its own scripted
// catalogue (handed out in the order the workspaces open).
struct Live
{
    // The hub is built on the service and its provider factory reads pending, so both are declared
    // before it and outlive it.
    DatabaseService service;
    std::unique_ptr<ModelContainer> container
        = std::make_unique<ModelContainer>(makeModelSchema(), ModelConfiguration::inMemory());
    // Providers waiting for a workspace. add() appends to the end and the factory takes from the
    // front.
    QList<std::shared_ptr<test::FakeSchemaProvider>> pending;
    std::unique_ptr<WorkspaceHub> hub;
    MCPToolbox toolbox;

    explicit Live(MCPToolLimits limits = {}) : toolbox(MCPToolbox::Live {}, limits)
    {
        WorkspaceOptions options;
        // Called when a workspace needs its provider. With the queue empty, the workspace gets a
        // blank fake instead of someone else's catalogue.
        options.makeSchemaProvider = [this](ConsoleSink) -> SchemaProviderPtr {
            return pending.isEmpty() ? std::make_shared<test::FakeSchemaProvider>()
                                     : pending.takeFirst();
        };
        hub = std::make_unique<WorkspaceHub>(service, options);
        // The shared bridge outlives this fixture and receives plain pointers, so the destructor
        // has to take both back.
        AgentControlBridge::shared().setHub(hub.get());
        AgentControlBridge::shared().setContainer(container.get());
    }
    ~Live()
    {
        // Cleared first, so that nothing can reach the hub through the shared bridge while its
        // workspaces are closing.
        AgentControlBridge::shared().setHub(nullptr);
        AgentControlBridge::shared().setContainer(nullptr);
        // Walks over a copy, so the loop does not depend on what closing does to the hub's own
        // list. The copy also keeps each workspace alive until its close has finished.
        for (const WorkspaceStatePtr &workspace : QList(hub->workspaces()))
            test::waitFor(hub->close(workspace->connectionID()));
    }

    // A connection whose session is connected; its workspace's catalogue comes next in line.
    std::shared_ptr<test::FakeSchemaProvider> add(const QString &name,
                                                  const QString &firstColumn = "id",
                                                  bool exposed = true)
    {
        auto *connection = new Connection(name, DatabaseEngine::postgres, "db.example", 5432,
                                          "app", "me", SSLMode::disable, false, QString());
        connection->setExposeToAgents(exposed);
        container->mainContext().insert(connection);
        container->mainContext().save();
        // Connects the session through a fake driver ahead of time, so a tool that later opens the
        // workspace finds it connected and the tests need no server.
        test::waitFor(service.session(*connection)
                          ->connect(test::fakeConnectionParameters(std::make_shared<test::FakeDriver>()), nullptr));
        // Filled before it is queued, because a workspace may read it as soon as it opens. It is
        // returned so that the test can still hold, release or replace its loads. Opening
        // workspaces in another order than they were added would swap their catalogues.
        auto provider = std::make_shared<test::FakeSchemaProvider>();
        provider->setTopLevel(catalogue());
        fillColumns(*provider, firstColumn);
        pending.append(provider);
        return provider;
    }
    // Gives a null id when no connection has exactly this name.
    QUuid idOf(const QString &name) const
    {
        for (Connection *connection : AgentControlBridge::shared().allConnections()) {
            if (connection->name() == name)
                return connection->id();
        }
        return {};
    }
    // Without a connection the question goes to the active workspace. An absent schema means no
    // filter.
    MCPCallResult listTables(const std::optional<QString> &connection,
                             const std::optional<QString> &schema = std::nullopt)
    {
        return test::wait(toolbox.liveListTables(connection, schema));
    }
    // Passes no schema, so "users" resolves to the first one in the catalogue, public.users.
    MCPCallResult describe(const std::optional<QString> &connection, const QString &table,
                           bool foreignKeysOnly = false)
    {
        return test::wait(toolbox.liveDescribeTable(connection, std::nullopt, table, foreignKeysOnly));
    }
};

// Seven of the eight relations in catalogue order, as the sequence is left out. A partitioned
// table is reported as a plain "table", a materialized view as "matview" and a foreign table as
// "foreign".
const char *kAllTables = R"({"tables": [
    {"schema": "public", "name": "users", "kind": "table"},
    {"schema": "public", "name": "orders", "kind": "table"},
    {"schema": "public", "name": "active_users", "kind": "view"},
    {"schema": "public", "name": "totals", "kind": "matview"},
    {"schema": "public", "name": "remote", "kind": "foreign"},
    {"schema": "sales", "name": "users", "kind": "table"},
    {"schema": "odd", "name": "public.users", "kind": "table"}]})";

// Flags appear only when true, so note carries neither pk nor notNull. The raw string needs its
// json delimiter because the type "character varying(200)" contains a parenthesis followed by a
// quote, which would end a plain one.
const char *kPublicUsers = R"json({"table": "public.users", "columns": [
    {"name": "id", "type": "integer", "pk": true, "notNull": true},
    {"name": "email", "type": "character varying(200)", "notNull": true},
    {"name": "note", "type": "text"}]})json";

} // namespace

// The perChat tests, failedColumnLoad and lateAndMissingColumns use the toolbox over a single
// index; those starting with live go through the shared bridge.
class MCPSchemaToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row names a tool, its arguments, the exact answer and whether it counts as an error.
    // All of them run against the same loaded catalogue.
    void perChatAnswers_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("isError");

        QTest::newRow("every kind but sequences")
            << "list_tables" << QJsonObject() << parsed(kAllTables) << false;
        // An optional argument of the wrong type is ignored, whereas the required table given as a
        // number is reported as missing further down.
        QTest::newRow("schema as a number counts as absent")
            << "list_tables" << QJsonObject {{"schema", 3}} << parsed(kAllTables) << false;
        QTest::newRow("one schema") << "list_tables" << QJsonObject {{"schema", "sales"}}
                                    << parsed(R"({"tables": [{"schema": "sales", "name": "users", "kind": "table"}]})")
                                    << false;
        // An empty string is a real filter that matches no schema, unlike an absent one. Finding
        // nothing is an empty list and not an error.
        QTest::newRow("empty schema") << "list_tables" << QJsonObject {{"schema", ""}}
                                      << parsed(R"({"tables": []})") << false;
        QTest::newRow("schema case matters") << "list_tables" << QJsonObject {{"schema", "Public"}}
                                             << parsed(R"({"tables": []})") << false;

        QTest::newRow("first of two schemas wins")
            << "describe_table" << QJsonObject {{"table", "users"}} << parsed(kPublicUsers) << false;
        QTest::newRow("schema picks the other")
            << "describe_table" << QJsonObject {{"schema", "sales"}, {"table", "users"}}
            << parsed(R"({"table": "sales.users", "columns": [{"name": "sid", "type": "integer", "pk": true, "notNull": true}]})")
            << false;
        // Sequences are hidden from the list only; asked for by name, they are described like any
        // other relation.
        QTest::newRow("sequence describable")
            << "describe_table" << QJsonObject {{"table", "users_id_seq"}}
            << parsed(R"({"table": "public.users_id_seq", "columns": [{"name": "last_value", "type": "bigint", "notNull": true}]})")
            << false;
        // The whole text is compared with relation names, so this finds id 8 in schema odd and not
        // users in public. The answer puts the schema in front, giving "odd.public.users".
        QTest::newRow("a dotted name is never split")
            << "describe_table" << QJsonObject {{"table", "public.users"}}
            << parsed(R"({"table": "odd.public.users", "columns": [{"name": "x", "type": "text"}]})")
            << false;
        QTest::newRow("fk in the description")
            << "describe_table" << QJsonObject {{"table", "orders"}}
            << parsed(R"({"table": "public.orders", "columns": [{"name": "id", "type": "bigint", "pk": true, "notNull": true}, {"name": "user_id", "type": "integer", "fk": "public.users.id"}]})")
            << false;
        QTest::newRow("table case matters") << "describe_table" << QJsonObject {{"table", "Users"}}
                                            << error("table not found: Users") << true;
        // The message joins schema and table with a dot whenever a schema was given, even an empty
        // one, hence ".users".
        QTest::newRow("empty schema finds nothing")
            << "describe_table" << QJsonObject {{"schema", ""}, {"table", "users"}}
            << error("table not found: .users") << true;
        QTest::newRow("unknown schema") << "list_foreign_keys"
                                        << QJsonObject {{"schema", "nope"}, {"table", "users"}}
                                        << error("table not found: nope.users") << true;
        QTest::newRow("no table") << "describe_table" << QJsonObject {{"schema", "public"}}
                                  << error("missing `table`") << true;
        QTest::newRow("table as a number") << "list_foreign_keys" << QJsonObject {{"table", 7}}
                                           << error("missing `table`") << true;

        QTest::newRow("foreign keys") << "list_foreign_keys" << QJsonObject {{"table", "orders"}}
                                      << parsed(R"({"table": "public.orders", "foreignKeys": [{"column": "user_id", "references": "public.users.id"}]})")
                                      << false;
        // A table without foreign keys is a success with an empty array; the key is still there.
        QTest::newRow("no foreign keys") << "list_foreign_keys" << QJsonObject {{"table", "users"}}
                                         << parsed(R"({"table": "public.users", "foreignKeys": []})")
                                         << false;
    }
    void perChatAnswers()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, arguments);
        QFETCH(QJsonObject, answer);
        QFETCH(bool, isError);
        PerChat chat;
        const MCPCallResult result = chat.call(tool, arguments);
        QCOMPARE(parsed(result), answer);
        QCOMPARE(result.isError, isError);
        // The parsed comparison above checks the content; this one pins the text itself to Qt's
        // compact form, without spaces or line breaks. QJsonObject keeps its keys sorted, so the
        // expected bytes are predictable.
        QCOMPARE(result.text.toUtf8(), QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }

    // A failed load is answered as it is, at once, and never loaded again.
    void failedColumnLoad()
    {
        PerChat chat;
        // Makes the column load of relation 1, public.users, fail. The provider's message has to
        // come through word for word.
        chat.provider->failLoad(Load::columns, 1, "permission denied for table users");
        const MCPCallResult first = chat.call("describe_table", {{"table", "users"}});
        QCOMPARE(parsed(first), error("permission denied for table users"));
        QVERIFY(first.isError);
        QCOMPARE(chat.provider->callCount(Load::columns), 1);

        QCoro::Task<MCPCallResult> again
            = chat.toolbox.describeTable(std::nullopt, QStringLiteral("users"), true);
        // Ready before the event loop has run again: the second question is answered from the
        // remembered failure without any waiting.
        QVERIFY(again.isReady());
        QCOMPARE(parsed(test::wait(std::move(again))), error("permission denied for table users"));
        QCOMPARE(chat.provider->callCount(Load::columns), 1);
    }

    void lateAndMissingColumns()
    {
        PerChat chat(quickLimits());
        // Set after the fixture has loaded its relation list, so only the column loads are held
        // back.
        chat.provider->setHoldLoads(true);
        // Never arrives: the timeout after the lowered number of attempts, one load only.
        const MCPCallResult missing = chat.call("describe_table", {{"table", "users"}});
        QCOMPARE(parsed(missing), error("columns not loaded (timeout)"));
        QVERIFY(missing.isError);
        // Up to six attempts were made, yet the provider was asked once: later attempts only look
        // whether the columns have come.
        QCOMPARE(chat.provider->callCount(Load::columns), 1);

        // Arrives while the default limits still wait.
        PerChat patient;
        patient.provider->setHoldLoads(true);
        // The task runs up to its first wait as soon as it is created, so the load is already
        // under way when the next lines execute.
        QCoro::Task<MCPCallResult> waiting
            = patient.toolbox.describeTable(std::nullopt, QStringLiteral("users"), false);
        // Well past the 30 ms or so of the quick limits, which shows that the default ones keep
        // waiting longer.
        QTest::qWait(100);
        QVERIFY(!waiting.isReady());
        patient.provider->releaseLoads();
        QCOMPARE(parsed(test::wait(std::move(waiting))), parsed(kPublicUsers));
        // The first fixture's load is still held after its timeout; this lets it go before the
        // fixtures are destroyed.
        chat.provider->releaseLoads();
    }

    // The first snapshot still on its way (a later refresh keeps the old list meanwhile).
    void perChatWhileRefreshing()
    {
        PerChat chat({}, false);
        // The hold has to come before refresh(), or the list could arrive before the questions are
        // asked.
        chat.provider->setHoldTopLevel(true);
        chat.store->refresh();
        QVERIFY(chat.store->relations().isLoading());
        for (const char *tool : {"list_tables", "describe_table", "list_foreign_keys"}) {
            QCoro::Task<MCPCallResult> task = chat.toolbox.call(tool, {{"table", "users"}});
            // A per-chat tool does not wait for the relation list: it answers at once, before the
            // event loop runs again. The tool's name is passed along so that a failure says which
            // one it was.
            QVERIFY2(task.isReady(), tool);
            QCOMPARE(parsed(test::wait(std::move(task))), error("schema not loaded"));
        }
        chat.provider->releaseLoads();
    }

    // The index goes with its workspace while a describe waits.
    void perChatIndexGoneMidWait()
    {
        PerChat chat;
        chat.provider->setHoldLoads(true);
        QCoro::Task<MCPCallResult> waiting
            = chat.toolbox.describeTable(std::nullopt, QStringLiteral("users"), false);
        // Gives the describe time to settle into its wait, so the store disappears between two
        // attempts and not before the first.
        QTest::qWait(60);
        // Destroys the index the toolbox was pointed at. The waiting task has to notice this when
        // it resumes and answer without the store.
        chat.store.reset();
        QCOMPARE(parsed(test::wait(std::move(waiting))), error("schema not loaded"));
        chat.provider->releaseLoads();
    }

    void liveAnswers()
    {
        Live live;
        // Catalogues go to workspaces in the order they open.
        live.add("Billing", "billing_id");
        live.add("Analytics");
        // A lower-case part of the name is enough to find Billing. The call also opens its
        // workspace, which takes the first catalogue in the queue.
        const MCPCallResult tables = live.listTables(QStringLiteral("bill"));
        QVERIFY(!tables.isError);
        QCOMPARE(parsed(tables), parsed(kAllTables));
        // Naming a connection makes its workspace the active one, and the calls without a name
        // below depend on that.
        QCOMPARE(live.hub->activeConnectionID(), std::optional(live.idOf("Billing")));
        // Without a name: the active workspace.
        QCOMPARE(parsed(test::wait(live.toolbox.liveListTables(std::nullopt, QStringLiteral("sales")))),
                 parsed(R"({"tables": [{"schema": "sales", "name": "users", "kind": "table"}]})"));
        // The billing_id column proves that the answer came from the first catalogue, as Analytics
        // keeps the default id.
        const QJsonObject described = parsed(live.describe(std::nullopt, "users"));
        QCOMPARE(described["columns"].toArray().first()["name"].toString(), "billing_id");
        QCOMPARE(parsed(live.describe("Analytics", "orders", true)),
                 parsed(R"({"table": "public.orders", "foreignKeys": [{"column": "user_id", "references": "public.users.id"}]})"));
        // Asking for the foreign keys of Analytics has moved the active workspace there, so the
        // next unnamed question describes its users table, with id as the first column.
        QCOMPARE(live.hub->activeConnectionID(), std::optional(live.idOf("Analytics")));
        QCOMPARE(parsed(live.describe(std::nullopt, "users")), parsed(kPublicUsers));
        // The live variant names the table alone.
        QCOMPARE(parsed(test::wait(live.toolbox.liveDescribeTable(
                     "Analytics", QStringLiteral("nope"), QStringLiteral("users"), false))),
                 error("table not found: users"));
    }

    void liveFailures()
    {
        Live live(quickLimits());
        live.add("Analytics");
        live.add("Hidden", "id", false);
        // A connection that is not exposed looks just like one that does not exist: the message is
        // the same and Hidden is missing from the names on offer.
        QCOMPARE(parsed(live.listTables(QStringLiteral("hidden"))),
                 error("No connection named \"hidden\". Available: Analytics"));
        QCOMPARE(parsed(live.listTables(QStringLiteral("x"))),
                 error("No connection named \"x\". Available: Analytics"));
        // No table: refused before anything opens.
        const MCPCallResult noTable = test::wait(
            live.toolbox.liveDescribeTable("Analytics", std::nullopt, std::nullopt, false));
        QCOMPARE(parsed(noTable), error("missing `table`"));
        // The missing table was noticed first, so not even the named connection's workspace was
        // opened.
        QVERIFY(live.hub->workspaces().isEmpty());

        // The connection is still found through the container, but without a hub there is no
        // workspace to open, which gives a different error from an unknown name.
        AgentControlBridge::shared().setHub(nullptr);
        QCOMPARE(parsed(live.listTables(QStringLiteral("Analytics"))),
                 error("Couldn\u2019t connect to Analytics."));
    }

    void liveWaits()
    {
        Live live(quickLimits());
        // Refreshing: the list waits, then times out.
        auto slowCatalogue = live.add("Slow");
        // Held before the workspace opens, so its first relation list never arrives. Unlike the
        // per-chat tools, the live list waits for it and gives up after its six attempts.
        slowCatalogue->setHoldTopLevel(true);
        const MCPCallResult slow = live.listTables(QStringLiteral("Slow"));
        QCOMPARE(parsed(slow), error("schema not loaded (timeout)"));
        QVERIFY(slow.isError);
        slowCatalogue->releaseLoads();

        // The list failed: listing says so, describing waits its attempts.
        auto broken = live.add("Broken");
        SchemaTopLevel failed = catalogue();
        // Only the relation list is replaced by a failure. Slow has already taken its own
        // provider, so this one goes to Broken.
        failed.relations = Loaded<QList<RelationInfo>>::failed("relation list unavailable");
        broken->setTopLevel(failed);
        QCOMPARE(parsed(live.listTables(QStringLiteral("Broken"))), error("relation list unavailable"));
        // A failed relation list does not end the describe early; it uses up its attempts and
        // reports the columns as late, not the provider's message.
        QCOMPARE(parsed(live.describe("Broken", "users")), error("columns not loaded (timeout)"));
    }

    void liveListArrivesLate()
    {
        Live live;
        auto provider = live.add("Slow");
        provider->setHoldTopLevel(true);
        QCoro::Task<MCPCallResult> waiting = live.toolbox.liveListTables("Slow", std::nullopt);
        // Under the default limits 150 ms is not enough to time out, so the task must still be
        // waiting when the list is released.
        QTest::qWait(150);
        QVERIFY(!waiting.isReady());
        provider->releaseLoads();
        QCOMPARE(parsed(test::wait(std::move(waiting))), parsed(kAllTables));
    }

    // The user switches workspaces while a describe waits: the answer still comes from the
    // named connection.
    void liveSwitchMidWait()
    {
        Live live;
        auto analytics = live.add("Analytics", "analytics_id");
        live.add("Billing", "billing_id");
        analytics->setHoldLoads(true);
        QCoro::Task<MCPCallResult> waiting
            = live.toolbox.liveDescribeTable("Analytics", std::nullopt, QStringLiteral("users"), false);
        // One held load shows that the describe has opened Analytics and asked for its columns.
        // Switching sooner would not test a wait already in progress.
        QTRY_COMPARE(analytics->waitingLoads(), 1);
        Connection *billing = AgentControlBridge::shared().resolveConnection("Billing").connection;
        // Makes Billing the active workspace and gives it the second catalogue, whose users table
        // starts with billing_id.
        live.hub->open(*billing);
        // Leaves the describe time to check again while the other workspace is active, before its
        // own columns are released.
        QTest::qWait(60);
        QCOMPARE(live.hub->activeConnectionID(), std::optional(live.idOf("Billing")));
        analytics->releaseLoads();
        const QJsonObject answer = parsed(test::wait(std::move(waiting)));
        // Had the wait followed the active workspace, this would be billing_id.
        QCOMPARE(answer["columns"].toArray().first()["name"].toString(), "analytics_id");
    }

    // Two ways of losing the target: the workspace itself goes, or it stays open and its
    // connection is withdrawn from agents.
    void liveTargetGoneMidWait_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("workspace closed") << true;
        QTest::newRow("no longer exposed") << false;
    }
    void liveTargetGoneMidWait()
    {
        QFETCH(bool, closed);
        Live live;
        auto analytics = live.add("Analytics");
        analytics->setHoldLoads(true);
        QCoro::Task<MCPCallResult> waiting
            = live.toolbox.liveDescribeTable("Analytics", std::nullopt, QStringLiteral("users"), false);
        QTRY_COMPARE(analytics->waitingLoads(), 1);
        if (closed)
            test::waitFor(live.hub->close(live.idOf("Analytics")));
        else
            AgentControlBridge::shared().resolveConnection("Analytics").connection->setExposeToAgents(false);
        // Both cases end in the same error while the columns are still held. The wait therefore
        // checks its target again, including whether it is exposed, and does not sit there until
        // the load or the timeout.
        QCOMPARE(parsed(test::wait(std::move(waiting))), error("no active connection"));
        // Released only after the answer is in, so the columns cannot have had a part in it.
        analytics->releaseLoads();
    }
};

VANTOREL_TEST_MAIN(MCPSchemaToolsTest)
#include "tst_mcp_schema_tools.moc"
