/*
 * Runs the assistant's tools against a scripted schema catalogue and a fake database driver, and
 * compares their JSON answers with expected text. Fixture wires the pieces together: the provider
 * feeds the schema store, the driver sits behind a connected session, and the SQL bridge runs
 * queries on that session. The tools are then built over the store, the bridge and a shared record
 * of inspected tables. Column loads wait at a gate that starts shut, so a test must open it before
 * it expects such a load to finish. Query results and errors are queued on the driver before the
 * tool is called.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/ai/AssistantTools.h"
#include "core/database/ConnectionParameters.h"
#include "core/database/PostgresDialect.h"
#include "core/platform/UserFacingError.h"
#include "core/schema/SchemaIndexStore.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// A fixed catalogue; column loads answer, fail, or wait until released, by relation.
class ScriptedProvider : public SchemaProvider
{
public:
    // Held through a shared pointer, so a load that is still waiting keeps the flag alive by
    // itself.
    struct Gate
    {
        bool open = false;
    };
    SchemaTopLevel top;
    QHash<qint64, QList<ColumnInfo>> columns;
    QHash<qint64, QString> failures;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // Relation ids in the order their columns were asked for, noted before any waiting, so a test
    // can see that a load has begun while the gate is still shut.
    QList<qint64> requested;

    QCoro::Task<SchemaTopLevel> loadTopLevel(CancellationToken) override { co_return top; }
    // Everything needed after the wait is copied into locals before the first suspension, so a
    // resumed load no longer touches the provider. The answer is therefore fixed at the time of
    // the request: changing the maps while a load waits has no effect on it.
    QCoro::Task<QList<ColumnInfo>> loadColumns(qint64 id, CancellationToken token) override
    {
        requested.append(id);
        const auto held = gate;
        const QList<ColumnInfo> answer = columns.value(id);
        const QString failure = failures.value(id);
        // With the gate already open the loop is skipped and cancellation is not checked;
        // otherwise the flag and the token are looked at about once a millisecond.
        while (!held->open) {
            co_await QCoro::sleepFor(1ms);
            token.throwIfCancelled();
        }
        // A scripted failure wins over scripted columns. An id found in neither map answers with
        // an empty list.
        if (!failure.isEmpty())
            throw UserFacingError(failure);
        co_return answer;
    }
    QCoro::Task<QList<IndexInfo>> loadIndexes(qint64, CancellationToken) override { co_return {}; }
    QCoro::Task<QList<ConstraintInfo>> loadConstraints(qint64, CancellationToken) override
    {
        co_return {};
    }
    QCoro::Task<QList<TriggerInfo>> loadTriggers(qint64, CancellationToken) override
    {
        co_return {};
    }
};

RelationInfo relation(qint64 id, const char *schema, const char *name,
                      RelationKind kind = RelationKind::table)
{
    RelationInfo r;
    r.id = id;
    r.schema = QString::fromLatin1(schema);
    r.name = QString::fromLatin1(name);
    r.kind = kind;
    return r;
}

ColumnInfo column(const char *name, const char *type, bool pk = false, bool notNull = false,
                  std::optional<FKTarget> fk = std::nullopt)
{
    ColumnInfo c;
    c.name = QString::fromLatin1(name);
    c.dataType = QString::fromLatin1(type);
    c.isPrimaryKey = pk;
    c.notNull = notNull;
    c.fkTarget = fk;
    return c;
}

// The text is wrapped in brackets because a JSON document needs an array or object at its top,
// while tests also pass bare values such as 42. Malformed text gives an undefined value, not an
// error.
QJsonValue json(const char *text)
{
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray("[") + text + QByteArray("]"));
    return document.array().at(0);
}

// Wraps the value in an array so that any kind of value can be printed. Tests pass the expected
// text through json() and this function too, so spacing and key order don't affect the comparison.
QString compact(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact));
}

// Carries the test's own driver through the connection parameters, so the session runs on the same
// object that the test queues results on.
struct FakeConfig
{
    std::shared_ptr<test::FakeDriver> driver;
};

// Member order matters: the store is built from the provider, and the tools, which are given the
// address of the store, come last and so are destroyed first.
struct Fixture
{
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    SchemaIndexStore store {provider, std::make_shared<PostgresDialect>()};
    InspectedTablesPtr inspected = std::make_shared<InspectedTables>();
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    SQLRunBridgePtr bridge;
    LLMToolSet tools;

    explicit Fixture(bool readResults = true, AssistantToolLimits limits = {})
    {
        auto &top = provider->top;
        // The catalogue holds two tables named orders, to test which one a bare name finds, and
        // one relation of each kind whose reported name is checked.
        top.relations = Loaded<QList<RelationInfo>>::loaded(
            {relation(1, "public", "orders"), relation(2, "sales", "orders"),
             relation(3, "public", "order_view", RelationKind::view),
             relation(4, "public", "orders_id_seq", RelationKind::sequence),
             relation(5, "sales", "parts", RelationKind::partitionedTable),
             relation(6, "public", "totals", RelationKind::materializedView),
             relation(7, "remote", "feed", RelationKind::foreignTable),
             relation(8, "public", "lazy"), relation(9, "public", "broken")});
        // Columns of relations 1 and 2 arrive with the top level, so describing them needs no
        // load. Relations 8 and 9 have none here and go through loadColumns, where 8 succeeds and
        // 9 fails.
        top.allColumns.insert(
            1,
            {column("id", "bigint", true, true),
             column("customer_id", "integer", false, true, FKTarget {"public", "customers", "id"}),
             column("note", "text")});
        top.allColumns.insert(2, {column("ref", "uuid", false, false, FKTarget {"s", "t", "c"})});
        provider->columns.insert(8, {column("x", "int4")});
        provider->failures.insert(9, QStringLiteral("permission denied for table broken"));
        store.refresh();
        // The refresh finishes through the event loop. Tools built before that would answer that
        // the schema is not loaded.
        QTRY_VERIFY(store.relations().isLoaded());

        const auto parameters = ConnectionParameters::make<FakeConfig>(
            DatabaseEngine::postgres, FakeConfig {driver},
            [](const FakeConfig &c) { return DatabaseDriverPtr(c.driver); });
        // The session has to be connected before the bridge can run queries on it.
        test::waitFor(session->connect(parameters, nullptr));
        bridge = std::make_shared<SQLRunBridge>(session, readResults, nullptr, nullptr);
        tools = makeAssistantTools(&store, inspected, bridge, limits);
    }

    // A load still waiting finishes into nothing instead of outliving the test.
    ~Fixture()
    {
        // This runs before any member is destroyed, so the store is still there when a waiting
        // load resumes during the event loop time that follows.
        provider->gate->open = true;
        QTest::qWait(20);
    }

    // Blocks until the tool has answered, so a test that must act while a tool is still waiting
    // calls execute() itself and keeps the task.
    QJsonValue call(const QString &tool, const QJsonValue &input)
    {
        return test::wait(tools.value(tool).execute(input));
    }
};

// Builds a two-column result in which n counts up from 0 and s is null. For example, numbers(2)
// gives the rows ["0",null] and ["1",null].
QueryResult numbers(qint64 rows, std::optional<qint64> affected = std::nullopt)
{
    QueryResult result;
    result.columns = {{QStringLiteral("n"), QStringLiteral("int4")},
                      {QStringLiteral("s"), QStringLiteral("text")}};
    QList<Row> list;
    for (qint64 r = 0; r < rows; ++r)
        list.append({QString::number(r), std::nullopt});
    result.rows = RowStore::fromRows(list);
    result.rowsAffected = affected;
    return result;
}

} // namespace

class AssistantToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offersRunSQLOnlyWithABridge()
    {
        Fixture f;
        QCOMPARE(f.tools.keys(),
                 (QStringList {"describe_table", "list_foreign_keys", "list_tables", "run_sql"}));
        const LLMToolSet schemaOnly = makeAssistantTools(&f.store, f.inspected, nullptr);
        QCOMPARE(schemaOnly.keys(),
                 (QStringList {"describe_table", "list_foreign_keys", "list_tables"}));
        QCOMPARE(compact(f.tools.value("describe_table").inputSchema),
                 compact(json(R"({"type":"object","properties":{"schema":{"type":"string"},)"
                              R"("table":{"type":"string"}},"required":["table"]})")));
        // The property must be present as an empty array: [] prints as [[]] after wrapping,
        // whereas a missing one would print as [null].
        QCOMPARE(compact(f.tools.value("list_tables").inputSchema.value("required")),
                 QStringLiteral("[[]]"));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Eight of the nine relations, in catalogue order: the sequence orders_id_seq is left out,
        // and the partitioned table parts is reported as a plain table.
        const char *all = R"([{"schema":"public","name":"orders","kind":"table"},)"
                          R"({"schema":"sales","name":"orders","kind":"table"},)"
                          R"({"schema":"public","name":"order_view","kind":"view"},)"
                          R"({"schema":"sales","name":"parts","kind":"table"},)"
                          R"({"schema":"public","name":"totals","kind":"matview"},)"
                          R"({"schema":"remote","name":"feed","kind":"foreign"},)"
                          R"({"schema":"public","name":"lazy","kind":"table"},)"
                          R"({"schema":"public","name":"broken","kind":"table"}])";
        QTest::newRow("list all") << "list_tables"
                                  << "{}" << all;
        // An empty schema counts as no filter, and so does input that isn't an object, as the next
        // row shows.
        QTest::newRow("list empty filter") << "list_tables"
                                           << R"({"schema":""})" << all;
        QTest::newRow("list not an object") << "list_tables"
                                            << "42" << all;
        QTest::newRow("list one schema") << "list_tables"
                                         << R"({"schema":"sales"})"
                                         << R"([{"schema":"sales","name":"orders","kind":"table"},)"
                                            R"({"schema":"sales","name":"parts","kind":"table"}])";
        // Schema names are matched by exact case, so Sales finds nothing and the answer is an
        // empty list, not an error.
        QTest::newRow("list other case") << "list_tables"
                                         << R"({"schema":"Sales"})"
                                         << "[]";
        // Flags that are false and foreign keys that are absent are left out of a column's entry,
        // which is why note has only a name and a type.
        const char *publicOrders
            = R"({"table":"public.orders","columns":[)"
              R"({"name":"id","type":"bigint","pk":true,"notNull":true},)"
              R"({"name":"customer_id","type":"integer","notNull":true,"fk":"public.customers.id"},)"
              R"({"name":"note","type":"text"}]})";
        // Both public and sales have an orders table; without a schema the earlier one in the
        // catalogue is described.
        QTest::newRow("describe first match") << "describe_table"
                                              << R"({"table":"orders"})" << publicOrders;
        QTest::newRow("describe in schema")
            << "describe_table"
            << R"({"table":"orders","schema":"sales"})"
            << R"({"table":"sales.orders","columns":[{"name":"ref","type":"uuid","fk":"s.t.c"}]})";
        QTest::newRow("describe loads columns")
            << "describe_table"
            << R"({"table":"lazy"})"
            << R"({"table":"public.lazy","columns":[{"name":"x","type":"int4"}]})";
        // The error repeats the name as it was asked for, with the schema in front only when one
        // was given.
        QTest::newRow("describe not found") << "describe_table"
                                            << R"({"table":"t","schema":"s"})"
                                            << R"({"error":"table not found: s.t"})";
        QTest::newRow("describe not found bare") << "describe_table"
                                                 << R"({"table":"Orders"})"
                                                 << R"({"error":"table not found: Orders"})";
        QTest::newRow("describe missing") << "describe_table"
                                          << R"({"table":""})"
                                          << R"({"error":"missing `table`"})";
        // The message thrown by the provider reaches the model unchanged as the error text.
        QTest::newRow("describe failed load")
            << "describe_table"
            << R"({"table":"broken"})"
            << R"({"error":"permission denied for table broken"})";
        QTest::newRow("foreign keys")
            << "list_foreign_keys"
            << R"({"table":"orders"})"
            << R"({"table":"public.orders","foreignKeys":[)"
               R"({"column":"customer_id","references":"public.customers.id"}]})";
        QTest::newRow("foreign keys missing") << "list_foreign_keys"
                                              << R"({"schema":"public"})"
                                              << R"({"error":"missing `table`"})";
    }
    void answers()
    {
        QFETCH(QString, tool);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        Fixture f;
        // Opened up front so that the rows describing lazy and broken get their columns or failure
        // without waiting.
        f.provider->gate->open = true;
        QCOMPARE(compact(f.call(tool, json(input.toUtf8().constData()))),
                 compact(json(expected.toUtf8().constData())));
    }

    void recordsDescribedTablesOnce()
    {
        Fixture f;
        f.provider->gate->open = true;
        f.call("describe_table", json(R"({"table":"orders"})"));
        // The same table reached through another tool must not add a second entry.
        f.call("list_foreign_keys", json(R"({"table":"orders"})"));
        f.call("describe_table", json(R"({"table":"orders","schema":"sales"})"));
        // Neither a failed load, nor an unknown table, nor a plain listing counts as inspecting a
        // table, so the last three calls add nothing.
        f.call("describe_table", json(R"({"table":"broken"})"));
        f.call("describe_table", json(R"({"table":"missing"})"));
        f.call("list_tables", json("{}"));
        QCOMPARE(f.inspected->sortedNames(), (QStringList {"public.orders", "sales.orders"}));
    }

    void describeWaitsForTheColumnLoad()
    {
        Fixture f;
        auto describing = f.tools.value("describe_table").execute(json(R"({"table":"lazy"})"));
        // Once the request is seen, the tool is known to be waiting at the shut gate, which gives
        // the next check its meaning: a table is recorded only after its columns arrive.
        QTRY_COMPARE(f.provider->requested, QList<qint64> {8});
        QVERIFY(f.inspected->names().isEmpty());
        f.provider->gate->open = true;
        QCOMPARE(
            compact(test::wait(std::move(describing))),
            compact(json(R"({"table":"public.lazy","columns":[{"name":"x","type":"int4"}]})")));
        QCOMPARE(f.provider->requested, QList<qint64> {8}); // one load, however many looks
        QCOMPARE(f.inspected->sortedNames(), QStringList {"public.lazy"});
    }

    void describeGivesUpWhenColumnsNeverArrive()
    {
        // The gate stays shut and the limits are tiny, so the tool gives up on the load almost at
        // once.
        Fixture f(true, AssistantToolLimits {1ms, 3});
        // The expected text needs the j delimiter because it contains a closing parenthesis
        // followed by a quote, which would end a plain raw string early.
        QCOMPARE(compact(f.call("describe_table", json(R"({"table":"lazy"})"))),
                 compact(json(R"j({"error":"columns not loaded (timeout)"})j")));
        QVERIFY(f.inspected->names().isEmpty());
    }

    // Builds its own store and never refreshes it, since Fixture waits for the schema to load.
    // Even list_tables must report an error here, so that an unloaded schema isn't mistaken for an
    // empty database.
    void schemaNotLoaded()
{
    auto provider = std::make_shared<ScriptedProvider>();
    SchemaIndexStore store(provider, std::make_shared<PostgresDialect>());
    const LLMToolSet tools
        = makeAssistantTools(&store, std::make_shared<InspectedTables>(), nullptr);
    for (const char *tool : {"list_tables", "describe_table", "list_foreign_keys"})
        QCOMPARE(compact(test::wait(tools.value(tool).execute(json(R"({"table":"t"})")))),
                 compact(json(R"({"error":"schema not loaded"})")));
}

void runSQLAnswers_data()
{
    QTest::addColumn<bool>("readResults");
    QTest::addColumn<QueryResult>("result");
    QTest::addColumn<QString>("expected");
    QString fifty;
    // Joins the rows that numbers() produces for 0 to 49, with a comma before each one except the
    // first.
    for (int r = 0; r < 50; ++r)
        fifty += QStringLiteral("%1[\"%2\",null]").arg(r ? QStringLiteral(",") : QString()).arg(r);
    QTest::newRow("50 rows")
        << true << numbers(50)
        << QStringLiteral(R"({"status":"ok","rowCount":50,"columns":["n","s"],"rows":[%1]})")
               .arg(fifty);
    // One row past the limit: rowCount still gives the full 51, while the rows stop after 50 and
    // the note says so.
    QTest::newRow("51 rows")
        << true << numbers(51)
        << QStringLiteral(R"({"status":"ok","rowCount":51,"columns":["n","s"],"rows":[%1],)"
                          R"("truncated":true,"note":"Showing first 50 of 51 rows. Use )"
                          R"(aggregates or a tighter filter for a complete answer."})")
               .arg(fifty);
    // With reading off, the row count and column names are still given, but there is no rows key
    // at all and no truncation mark.
    QTest::newRow("reading off")
        << false << numbers(51)
        << QStringLiteral(R"({"status":"ok","rowCount":51,"columns":["n","s"],"note":)"
                          R"("Result hidden: the user has not enabled result reading. You )"
                          R"(know it ran, but not the data."})");
    QTest::newRow("rows affected")
        << true << numbers(0, 3)
        << QStringLiteral(
               R"({"status":"ok","rowCount":0,"columns":["n","s"],"rowsAffected":3,"rows":[]})");
    QueryResult wide;
    wide.columns = {{QStringLiteral("t"), QStringLiteral("text")}};
    // One character over the cell limit: 301 become the first 300 followed by an ellipsis.
    wide.rows = RowStore::fromRows({{QString(301, u'z')}});
    QTest::newRow("long cell")
        << true << wide
        << QStringLiteral(R"({"status":"ok","rowCount":1,"columns":["t"],"rows":[["%1…"]]})")
               .arg(QString(300, u'z'));
}
void runSQLAnswers()
{
    QFETCH(bool, readResults);
    QFETCH(QueryResult, result);
    QFETCH(QString, expected);
    Fixture f(readResults);
    // Queued before the call, because the tool's query takes its result from the driver while
    // call() blocks.
    f.driver->enqueueResult(result);
    QCOMPARE(compact(f.call("run_sql", json(R"({"sql":"select n, s from t"})"))),
             compact(json(expected.toUtf8().constData())));
}

void runSQLRefusalsAndLimits()
{
    Fixture f;
    QCOMPARE(compact(f.call("run_sql", json(R"({"sql":""})"))),
             compact(json(R"({"error":"missing `sql`"})")));
    QCOMPARE(compact(f.call("run_sql", json("{}"))), compact(json(R"({"error":"missing `sql`"})")));
    // Calls without any SQL are turned away before they use up one of the five queries.
    QCOMPARE(f.bridge->remaining(), 5);
    // Blanks are not treated as missing SQL. They get as far as the read-only check, are refused
    // there, and that refusal costs one query.
    QCOMPARE(compact(f.call("run_sql", json(R"({"sql":"   "})"))),
             compact(json(R"({"status":"refused","message":"This is a write statement — the )"
                          R"(tool only runs reads. Propose it in a ```sql block so the user )"
                          R"(can review and run it."})")));
    QCOMPARE(f.bridge->remaining(), 4);
    f.driver->enqueueError(QStringLiteral("syntax error at end of input"));
    QCOMPARE(compact(f.call("run_sql", json(R"({"sql":"select"})"))),
             compact(json(R"({"status":"error","message":"syntax error at end of input"})")));
    // The failed query also counted, taking the allowance from 4 to 3. These three calls use up
    // the rest, so the next one meets the limit.
    for (int i = 0; i < 3; ++i)
        f.call("run_sql", json(R"({"sql":"select 1"})"));
    QCOMPARE(compact(f.call("run_sql", json(R"({"sql":"select 1"})"))),
             compact(json(R"({"status":"limit_reached","message":"Per-turn query limit )"
                          R"(reached; summarize or ask the user to continue."})")));
}

// Cancel on the run's card tells the model the run was cancelled, not that it failed, and
// the turn goes on with that answer.
void runSQLCancelledOnItsCard()
{
    Fixture f;
    std::shared_ptr<SQLProposal> card;
    // Replaces the fixture's bridge with one that hands the proposal card to the test.
    f.bridge = std::make_shared<SQLRunBridge>(
        f.session, true, [&card](std::shared_ptr<SQLProposal> shown) { card = shown; }, nullptr);
    // The tools were built around the previous bridge, so they have to be made again to use this
    // one.
    f.tools = makeAssistantTools(&f.store, f.inspected, f.bridge);
    // Keeps the query from finishing by itself, so there is still a run to cancel.
    f.driver->setHoldExecutes(true);
    const auto tool = f.tools.value("run_sql");
    QCoro::Task<QJsonValue> answer = tool.execute(json(R"json({"sql":"select count(*) from orders"})json"));
    // The card is shown and its task started while the event loop runs, so both must exist before
    // cancel is called.
    QTRY_VERIFY(card && card->runTask());
    card->runTask()->cancel();
    QCOMPARE(compact(test::wait(std::move(answer))),
             compact(json(R"({"status":"cancelled","message":"The user cancelled this query )"
                          R"(before it finished."})")));
    QVERIFY(card->run().isIdle());
}
}
;

VANTOREL_TEST_MAIN(AssistantToolsTest)
#include "tst_assistant_tools.moc"
