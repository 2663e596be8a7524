/*
 * Runs the run_sql tool of MCPToolbox against a real database and checks the JSON text it answers
 * with. A test builds a SQLiteToolbox, which chains a temporary file, a connected session, an
 * SQLRunBridge and the toolbox; call() then blocks until the tool's task has finished. The
 * statement budget and the switch for reading results belong to the bridge, so each test starts
 * from a new one with nothing spent. The proposals the bridge hands out collect in cards, which
 * tells statements that went ahead from those that were turned away.
 */
#include "fixtures/PgTestConfiguration.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/database/ConnectionParameters.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "core/drivers/sqlite/SQLiteDriver.h"
#include "core/mcp/MCPToolbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// Gives the factory a type of its own, so that ConnectionParameters::make can carry it and hand it
// back to the lambda that builds the driver. One helper can thus connect both SQLite and
// PostgreSQL.
struct DriverMaker
{
    std::function<DatabaseDriverPtr()> make;
};

// Blocks until the connect task has finished, so a bridge built on the returned session does not
// race the connection.
DatabaseSessionPtr connectedSession(DatabaseEngine engine, std::function<DatabaseDriverPtr()> make)
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    test::waitFor(session->connect(ConnectionParameters::make<DriverMaker>(
                                       engine, DriverMaker {std::move(make)},
                                       [](const DriverMaker &m) { return m.make(); }),
                                   nullptr));
    return session;
}

// A toolbox over a SQLite file holding n(i) with i = 1…60, a NULL and long texts.
struct SQLiteToolbox
{
    // Declared first and therefore destroyed last: the toolbox and the bridge let go before the
    // directory and the database file in it are removed.
    QTemporaryDir dir;
    // Filled by the bridge's callback, which reaches it through this. It has to outlive the
    // bridge, and a SQLiteToolbox must stay where it was built.
    QList<std::shared_ptr<SQLProposal>> cards;
    SQLRunBridgePtr bridge;
    std::unique_ptr<MCPToolbox> toolbox;

    explicit SQLiteToolbox(bool readResults = true)
    {
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        // Both code points need a surrogate pair, so one cluster takes four QChars. The 300
        // clusters put in a cell below are 1200 QChars, and counting by QChar or code point would
        // cut far too early.
        const QString thumbs = QStringLiteral("👍🏽").repeated(150); // 150 clusters of two code points each
        // The last two rows straddle the cell limit: column a holds exactly 300 characters and
        // column b holds 301. The tests rely on the three rows coming back in this order.
        QStringList statements {
            "create table n (i integer)",
            "with recursive c(x) as (select 1 union all select x + 1 from c where x < 60) "
            "insert into n select x from c",
            "create table cells (a text, b text)",
            "insert into cells values (null, 'x')",
            QStringLiteral("insert into cells values ('%1', '%1%2')").arg(QString(300, u'é'), QStringLiteral("é")),
            QStringLiteral("insert into cells values ('%1', '%1👍')").arg(thumbs + thumbs),
        };
        // Leaves toolbox null when the file cannot be made. That is why the tests check
        // box.toolbox before anything else.
        if (!test::makeSQLiteFile(path, statements))
            return;
        auto session = connectedSession(DatabaseEngine::sqlite, [path] {
            return std::make_shared<SQLiteDriver>(path, false, std::nullopt, std::nullopt,
                                                  SQLiteCipherParams());
        });
        bridge = std::make_shared<SQLRunBridge>(
            session, readResults, [this](std::shared_ptr<SQLProposal> card) { cards.append(card); },
            nullptr);
        // There is no schema index here, only a bridge, so the schema tools can answer with
        // nothing but their "schema not loaded" error.
        toolbox = std::make_unique<MCPToolbox>(MCPToolbox::Fixed {nullptr, bridge});
    }

    // Takes the raw arguments, so a test can leave out sql or pass one of the wrong type; run()
    // covers the ordinary case.
    MCPCallResult call(const QJsonObject &arguments)
    {
        return test::wait(toolbox->call(QStringLiteral("run_sql"), arguments));
    }
    MCPCallResult run(const QString &sql) { return call({{"sql", sql}}); }
};

// Text that is not a JSON object gives an empty object, so a malformed answer shows up as a failed
// comparison.
QJsonObject object(const MCPCallResult &result)
{
    return QJsonDocument::fromJson(result.text.toUtf8()).object();
}

} // namespace

// Each private slot is a test of its own, and a slot ending in _data supplies the rows for the
// slot it is named after.
class MCPRunSQLTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void perChatCatalogue()
    {
        // Compared as parsed JSON: the order of the tools and every word of the descriptions
        // count, while the order of keys inside an object does not.
        const QJsonArray expected = QJsonDocument::fromJson(R"([
            {"name": "list_tables",
             "description": "List tables and views in the database. Optional `schema` filter.",
             "inputSchema": {"type": "object", "properties": {"schema": {"type": "string"}}}},
            {"name": "describe_table",
             "description": "Columns of a table: name, type, primary key, NOT NULL, and FK target.",
             "inputSchema": {"type": "object", "properties": {"schema": {"type": "string"}, "table": {"type": "string"}}, "required": ["table"]}},
            {"name": "list_foreign_keys",
             "description": "Foreign keys declared on a table (source column → target table.column).",
             "inputSchema": {"type": "object", "properties": {"schema": {"type": "string"}, "table": {"type": "string"}}, "required": ["table"]}},
            {"name": "run_sql",
             "description": "Run a single SQL statement against the database and read its result rows. Prefer SELECT with a LIMIT. Writes are blocked. Results may be truncated.",
             "inputSchema": {"type": "object", "properties": {"sql": {"type": "string", "description": "A single SQL statement to run."}}, "required": ["sql"]}}
        ])").array();
        SQLiteToolbox box;
        QVERIFY(box.toolbox);
        QCOMPARE(box.toolbox->tools(), expected);
        // Schema tools wait for the schema index; a live tool is unknown here.
        for (const char *name : {"list_tables", "describe_table", "list_foreign_keys"}) {
            const MCPCallResult result = test::wait(box.toolbox->call(name, QJsonObject {{"table", "t"}}));
            QVERIFY(result.isError);
            QCOMPARE(result.text, QStringLiteral(R"({"error":"schema not loaded"})"));
        }
        const MCPCallResult live = test::wait(box.toolbox->call("list_connections", {}));
        QVERIFY(live.isError);
        QCOMPARE(live.text, QStringLiteral(R"({"error":"unknown tool list_connections"})"));
    }

    // The cases sit around the cap of 50 rows. With 50 matches everything is sent; with 51 the
    // count still says 51, but 50 rows go out and the answer is marked truncated.
    void rowsAndTruncation_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<int>("rowsSent");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("none") << "select i from n where i > 100" << 0 << 0 << false;
        QTest::newRow("fifty") << "select i from n where i <= 50" << 50 << 50 << false;
        QTest::newRow("fifty-one") << "select i from n where i <= 51" << 51 << 50 << true;
        QTest::newRow("sixty") << "select i from n" << 60 << 50 << true;
    }
    void rowsAndTruncation()
    {
        QFETCH(QString, sql);
        QFETCH(int, rowCount);
        QFETCH(int, rowsSent);
        QFETCH(bool, truncated);
        SQLiteToolbox box;
        QVERIFY(box.toolbox);
        const MCPCallResult result = box.run(sql);
        QVERIFY(!result.isError);
        const QJsonObject json = object(result);
        QCOMPARE(json["status"].toString(), "ok");
        QCOMPARE(json["rowCount"].toInt(), rowCount);
        QCOMPARE(json["columns"].toArray(), QJsonArray {"i"});
        const QJsonArray rows = json["rows"].toArray();
        QCOMPARE(rows.size(), rowsSent);
        // Since i starts at 1, the number of rows sent is also the last value expected: 51 matches
        // end in ["50"]. Integers arrive as strings. An empty array has no last row to look at,
        // hence the guard.
        if (rowsSent)
            QCOMPARE(rows.last().toArray(), QJsonArray {QString::number(rowsSent)});
        // An uncut answer leaves the key out altogether; it does not say false.
        QCOMPARE(json.contains("truncated"), truncated);
        if (truncated)
            QCOMPARE(json["truncated"], QJsonValue(true));
        QCOMPARE(box.cards.size(), 1);
    }

    void cellsAreCutByCharacters()
    {
        SQLiteToolbox box;
        QVERIFY(box.toolbox);
        const QJsonArray rows = object(box.run("select a, b from cells")).value("rows").toArray();
        QCOMPARE(rows.size(), 3);
        // A database NULL stays a JSON null and is not turned into an empty string.
        QCOMPARE(rows[0].toArray(), (QJsonArray {QJsonValue::Null, "x"}));
        const QString accents(300, u'é');
        // Exactly 300 characters pass unchanged. The 301-character cell keeps its first 300 and
        // gains an ellipsis, which is not counted in the limit.
        QCOMPARE(rows[1].toArray(), (QJsonArray {accents, accents + QChar(u'…')}));
        // Emoji with a skin tone count once and are never split.
        const QString thumbs = QStringLiteral("👍🏽").repeated(300);
        QCOMPARE(rows[2].toArray(), (QJsonArray {thumbs, thumbs + QChar(u'…')}));
    }

    void readingOffHidesRowsOnly()
    {
        SQLiteToolbox box(false);
        QVERIFY(box.toolbox);
        const QJsonObject json = object(box.run("select i from n"));
        QCOMPARE(json["status"].toString(), "ok");
        // The statement still runs and the count is the full 60, not the 50 that would have been
        // sent. The note takes the place of both rows and truncated.
        QCOMPARE(json["rowCount"].toInt(), 60);
        QCOMPARE(json["columns"].toArray(), QJsonArray {"i"});
        QCOMPARE(json["note"].toString(), "Result hidden: result reading is off.");
        QVERIFY(!json.contains("rows"));
        QVERIFY(!json.contains("truncated"));
    }

    void budgetRefusalsAndErrors()
    {
        SQLiteToolbox box;
        QVERIFY(box.toolbox);
        const QJsonObject refused {{"status", "refused"},
                                   {"message", u"This is a write statement — only reads are allowed."_qs}};
        QCOMPARE(object(box.run("update n set i = 0")), refused);
        // A blank statement gets the same refusal as a write. Unlike an empty string, which the
        // toolbox rejects itself, it reaches the bridge and uses up one of the five runs.
        QCOMPARE(object(box.run("   ")), refused);
        const QJsonObject failed = object(box.run("select * from missing_table"));
        QCOMPARE(failed["status"].toString(), "error");
        // Only the table's name is looked for, because the rest of the wording comes from SQLite.
        QVERIFY(failed["message"].toString().contains("missing_table"));
        QCOMPARE(object(box.run("select 1"))["status"].toString(), "ok");
        QCOMPARE(object(box.run("select 2"))["status"].toString(), "ok");
        // Five statements reached the bridge, refused ones among them.
        const MCPCallResult sixth = box.run("select 3");
        // Running out of budget is an ordinary answer with a status, not a tool error.
        QVERIFY(!sixth.isError);
        QCOMPARE(object(sixth), (QJsonObject {{"status", "limit_reached"},
                                              {"message", "Query limit reached."}}));
        // The update never ran.
        QCOMPARE(box.cards.size(), 3);
    }

    void missingSQLAndNoBridge_data()
    {
        QTest::addColumn<QJsonObject>("arguments");
        QTest::newRow("empty") << QJsonObject {{"sql", ""}};
        QTest::newRow("absent") << QJsonObject {};
        QTest::newRow("a number") << QJsonObject {{"sql", 1}};
        QTest::newRow("null") << QJsonObject {{"sql", QJsonValue::Null}};
    }
    void missingSQLAndNoBridge()
    {
        QFETCH(QJsonObject, arguments);
        SQLiteToolbox box;
        QVERIFY(box.toolbox);
        const MCPCallResult missing = box.call(arguments);
        QVERIFY(missing.isError);
        QCOMPARE(missing.text, QStringLiteral(R"({"error":"missing `sql`"})"));
        // A call without usable SQL is turned away before the bridge, so the budget is still
        // whole.
        QCOMPARE(box.bridge->remaining(), 5);

        // Without a bridge run_sql drops out of the catalogue, leaving the three schema tools.
        // Calling it anyway gives its own message instead of "unknown tool".
        MCPToolbox bare(MCPToolbox::Fixed {});
        QCOMPARE(bare.tools().size(), 3);
        const MCPCallResult unavailable
            = test::wait(bare.call("run_sql", QJsonObject {{"sql", "select 1"}}));
        QVERIFY(unavailable.isError);
        QCOMPARE(unavailable.text, QStringLiteral(R"({"error":"run_sql is not available"})"));
    }

    void rowsAffectedOnlyWhenReported()
    {
        // The result is built by hand and formatted directly, so this needs neither a session nor
        // a budget.
        QueryResult result;
        result.columns = {{QStringLiteral("n"), QStringLiteral("int4")}};
        QJsonObject json = QJsonDocument::fromJson(
                               MCPToolbox::runResultJSON(SQLRunBridge::Outcome::ran(result), true).toUtf8())
                               .object();
        QVERIFY(!json.contains("rowsAffected"));
        QCOMPARE(json["rows"].toArray(), QJsonArray());
        // Setting the count is enough to bring the key out, even with false as the second
        // argument.
        result.rowsAffected = 7;
        json = QJsonDocument::fromJson(
                   MCPToolbox::runResultJSON(SQLRunBridge::Outcome::ran(result), false).toUtf8())
                   .object();
        QCOMPARE(json["rowsAffected"], QJsonValue(7));
    }

    void postgresQueryCarriesNoRowsAffected()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        const PgConfiguration config = test::pgConfiguration(pg);
        auto session = connectedSession(DatabaseEngine::postgres, [config] {
            return std::make_shared<PostgresDriver>(config, 15s);
        });
        // No card callback is given, as only the JSON matters here.
        auto bridge = std::make_shared<SQLRunBridge>(session, true, nullptr, nullptr);
        MCPToolbox toolbox(MCPToolbox::Fixed {nullptr, bridge});
        const QJsonObject json = QJsonDocument::fromJson(
                                     test::wait(toolbox.call("run_sql",
                                                             QJsonObject {{"sql", "select g, null from generate_series(1, 3) g"}}))
                                         .text.toUtf8())
                                     .object();
        QCOMPARE(json["status"].toString(), "ok");
        QCOMPARE(json["rowCount"].toInt(), 3);
        // The third row of the series: the number comes as the string "3", the null as a JSON
        // null, just as with SQLite.
        QCOMPARE(json["rows"].toArray().at(2).toArray(), (QJsonArray {"3", QJsonValue::Null}));
        // PostgreSQL counts rows affected only for commands, never for a query's rows.
        QVERIFY(!json.contains("rowsAffected"));
    }
};

// The .moc include has to come after the class, because the class with Q_OBJECT is defined in this
// source file.
VANTOREL_TEST_MAIN(MCPRunSQLTest)
#include "tst_mcp_run_sql.moc"
