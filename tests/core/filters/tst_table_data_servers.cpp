/*
 * Tests with real answers what SQL text alone cannot show: that comparisons follow the column's
 * type, that binds land in their places and that row ids belong to their rows. OPEN_FIXTURE checks
 * that the engine is there, lets prepare() build a session with a filled table, and names the
 * result f. Tests then load pages through f, which reads the columns from the catalogue each time,
 * and cleanup() drops the schema and disconnects. The SQL Server test goes without the fixture: it
 * scripts one answer and inspects the call that arrived.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/MySQLTestSupport.h"
#include "fixtures/PgTestConfiguration.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TdsResponder.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/drivers/mysql/MySQLDriver.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "core/drivers/sqlite/SQLiteDriver.h"
#include "core/drivers/sqlserver/SQLServerDriver.h"
#include "core/tables/TableDataLoader.h"

#include <QDate>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using namespace vantorel;
using vantorel::test::TdsResponder;

Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

namespace {

// A failed connect gives a warning and the session is returned all the same, so callers have to
// test driver() before they use it.
DatabaseSessionPtr connectSession(DatabaseEngine engine, const ConnectionParameters &p)
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    test::waitFor(session->connect(p, nullptr));
    if (session->state().kind != DatabaseSession::State::Kind::connected)
        qWarning("connect failed: %s", qPrintable(session->state().message));
    return session;
}

// The value is text whatever the column's type; for inList it holds the whole list, separated by
// commas.
FilterClause clause(const QString &column, FilterOperator op, const QString &value)
{
    FilterClause c;
    c.column = column;
    c.op = op;
    c.value = value;
    return c;
}

// The birthday of person i: day i after New Year 2024, so 31 to 59 fall in February.
QString born(int i)
{
    // Day 31 gives 2024-02-01 and, 2024 being a leap year, day 59 gives 2024-02-29; day 60 is
    // already 2024-03-01.
    return QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate);
}

// Large enough to have two-digit ages that sort wrongly as text, and below the 200 rows of a page,
// so that one page holds every match. Tests rely on both.
constexpr int people = 89;

// One engine's session on a fresh schema (a database on MariaDB, a file for SQLite) with
// the table "the people": ids and ages 1 to 89, a name and a birthday each.
struct Fixture
{
    // cleanup() reads this to choose the statement that drops the schema.
    DatabaseEngine engine = DatabaseEngine::postgres;
    DatabaseSessionPtr session;
    QList<ConsoleEntry> console;
    QString schema;
    // The space in the name makes each statement depend on correct quoting.
    const QString table = QStringLiteral("the people");
    // Holds the SQLite file and removes it on destruction, so the session has to be disconnected
    // first.
    std::unique_ptr<QTemporaryDir> dir;

    // The callback points into this object, which stays put because m_fixture holds it on the
    // heap.
    TableDataLoader loader()
    {
        return TableDataLoader(session, [this](const ConsoleEntry &e) { console.append(e); });
    }
    const SQLDialect &dialect() const { return *session->dialect(); }
    QString qualified(const QString &name) const { return dialect().qualifiedName(schema, name); }
    // Goes straight to the session and past the loader, so setup statements leave no console
    // entries.
    QueryResult run(const QString &sql) const { return test::waitFor(session->run(sql)); }
    // The relation's columns and id as the engine's own catalogue reader gives them.
    std::pair<QList<ColumnInfo>, qint64> describe(const QString &name) const
    {
        // A new provider is made for each call, so the relations are read again after a test has
        // created more tables.
        const auto provider = session->makeSchemaProvider({});
        const SchemaTopLevel top = test::waitFor(provider->loadTopLevel());
        if (!top.relations.value())
            return {};
        for (const RelationInfo &relation : *top.relations.value()) {
            if (relation.schema == schema && relation.name == name)
                return {test::waitFor(provider->loadColumns(relation.id)), relation.id};
        }
        // An unknown name gives an empty column list and id 0, which prepare() takes as failure.
        return {};
    }
    TableDataPage page(const QList<FilterClause> &clauses,
                       std::optional<RelationKind> kind = RelationKind::table,
                       const QString &name = {})
    {
        // An empty name stands for the people table. The page starts at row 0 without a chosen
        // sort, so rows come in the loader's own order: by key, or by row id where there is no
        // key.
        const QString relation = name.isEmpty() ? table : name;
        return test::wait(loader().loadPage(schema, relation, describe(relation).first, kind,
                                            std::nullopt, CompositeFilter {clauses}, 200, 0));
    }
};

// A null cell and an index past the end of the row both read as "NULL", since value() returns an
// empty cell for the latter.
QStringList column(const TableDataPage &page, int index)
{
    QStringList cells;
    for (const Row &row : page.rows)
        cells.append(row.value(index).value_or(QStringLiteral("NULL")));
    return cells;
}

// Both ends are included. Comparing against this list checks the order of the rows as well as
// their number.
QStringList numbers(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list.append(QString::number(i));
    return list;
}

} // namespace

// This has to be a macro: QFAIL, QSKIP and QVERIFY2 return from the function they stand in, and
// from a helper they would leave only the helper. A missing service skips the test unless services
// are required, in which case it fails. The last line declares f in the caller's scope and takes
// its semicolon from there.
#define OPEN_FIXTURE(engine)                                                                       \
    if (const auto missing = test::missingEngineService(engine)) {                                 \
        if (test::servicesRequired())                                                              \
            QFAIL(qPrintable(*missing));                                                           \
        QSKIP(qPrintable(*missing));                                                               \
    }                                                                                              \
    QVERIFY2(prepare(engine), "the fixture table could not be made");                              \
    Fixture &f = *m_fixture

// The loader against the real PostgreSQL, MariaDB and a SQLite file, and SQL Server's protocol
// through the TDS responder.
class TestTableDataServers : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;

    bool prepare(DatabaseEngine engine)
    {
        // Stored before anything is created, so that cleanup() can still drop a schema when a
        // later step fails.
        m_fixture = std::make_unique<Fixture>();
        Fixture &f = *m_fixture;
        f.engine = engine;
        f.dir = std::make_unique<QTemporaryDir>();
        const QString sqlitePath = f.dir->filePath(QStringLiteral("people.db"));
        f.session = connectSession(engine, test::engineParameters(engine, {sqlitePath, {}}));
        if (!f.session->driver())
            return false;
        // SQLite always calls its main database "main". The other engines get a random name, so
        // that runs on the same server do not meet.
        f.schema = engine == DatabaseEngine::sqlite
            ? QStringLiteral("main")
            : QStringLiteral("tdl_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        if (engine == DatabaseEngine::postgres)
            f.run(QStringLiteral("CREATE SCHEMA ") + f.dialect().quoteIdentifier(f.schema));
        if (engine == DatabaseEngine::mysql) {
            // Its catalogue reader lists the connected database only.
            f.run(QStringLiteral("CREATE DATABASE ") + f.dialect().quoteIdentifier(f.schema));
            test::waitFor(f.session->disconnect());
            // The first connection served only to create the database; this one is opened on it.
            // The result needs its own driver check.
            f.session
                = connectSession(engine, test::engineParameters(engine, {sqlitePath, f.schema}));
            if (!f.session->driver())
                return false;
        }
        // In SQLite only a column declared exactly "integer PRIMARY KEY" becomes an alias of the
        // rowid; "int" would make it an ordinary column with a separate index.
        const QString integer
            = engine == DatabaseEngine::sqlite ? QStringLiteral("integer") : QStringLiteral("int");
        // The arguments are replaced in a single pass, so a percent sign in one of the names could
        // not be taken for a placeholder. The type %2 serves both id and age.
        f.run(
            QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, age %2, %3 varchar(40), born date)")
                .arg(f.qualified(f.table), integer,
                     f.dialect().quoteIdentifier(QStringLiteral("full name"))));
        QStringList values;
        for (int i = 1; i <= people; ++i)
            values.append(QStringLiteral("(%1, %1, 'person %1', '%2')").arg(i).arg(born(i)));
        f.run(QStringLiteral("INSERT INTO %1 VALUES %2")
                  .arg(f.qualified(f.table), values.join(QStringLiteral(", "))));
        // The insert alone is not enough: the catalogue reader must also find the table, because
        // the tests take their columns from it.
        return !f.describe(f.table).first.isEmpty();
    }

    // Fills the engine column for the _data slots. It stands outside the slots section so that Qt
    // Test does not run it as a test.
    static void engines()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("postgres") << DatabaseEngine::postgres;
        QTest::newRow("mariadb") << DatabaseEngine::mysql;
        QTest::newRow("sqlite") << DatabaseEngine::sqlite;
    }

private slots:
    // Qt Test calls this after each test function and each data row, including failed and skipped
    // ones.
    void cleanup()
    {
        // There is no fixture when the service was missing or when a test, like the SQL Server
        // one, does not use it.
        if (!m_fixture || !m_fixture->session)
            return;
        Fixture &f = *m_fixture;
        try {
            // CASCADE also removes the tables a test added. SQLite has nothing to drop, as its
            // file goes with the directory.
            if (f.engine == DatabaseEngine::postgres)
                f.run(QStringLiteral("DROP SCHEMA %1 CASCADE")
                          .arg(f.dialect().quoteIdentifier(f.schema)));
            else if (f.engine == DatabaseEngine::mysql)
                f.run(
                    QStringLiteral("DROP DATABASE %1").arg(f.dialect().quoteIdentifier(f.schema)));
        } catch (const std::exception &error) {
            // Only a warning, so that the session is still disconnected and the fixture released
            // after a failed drop.
            qWarning("cleanup failed: %s", error.what());
        }
        // Disconnecting comes before the reset, so that the SQLite file is closed when its
        // directory is removed.
        test::waitFor(f.session->disconnect());
        m_fixture.reset();
    }

    // Numbers compare as numbers: as texts "10" to "89" would all sort before "9".
    void comparisonsUseTheColumnsType_data() { engines(); }
    void comparisonsUseTheColumnsType()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN_FIXTURE(engine);
        // Cell 1 is the age. A comparison as text would return no rows at all here, since no age
        // from 1 to 89 sorts after "9".
        QCOMPARE(column(f.page({clause("age", FilterOperator::greater, "9")}), 1),
                 numbers(10, people));
        // The two clauses must both hold and make a half-open range: 1 February is in, 1 March is
        // out.
        QCOMPARE(column(f.page({clause("born", FilterOperator::greaterEq, "2024-02-01"),
                                clause("born", FilterOperator::less, "2024-03-01")}),
                        0),
                 numbers(31, 59));
        QCOMPARE(f.console.last().message,
                 QStringLiteral("Page ") + f.schema
                     + QStringLiteral(".the people [0..200) [filtered]"));
        // Ids 31 to 59 are 59 - 31 + 1 = 29 rows.
        QCOMPARE(f.console.last().rowCount, std::optional<qint64>(29));
    }

    // The values reach their placeholders in order, and a hostile value stays a value.
    void bindsArriveInOrder_data() { engines(); }
    void bindsArriveInOrder()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN_FIXTURE(engine);
        // The list allows 11, 12, 21 and 30; "contains 1" removes 30 and the last clause removes
        // 12, which leaves 11 and 21. The binds go out as one sequence over three clauses, so a
        // shifted value would change this result.
        const TableDataPage page
            = f.page({clause("full name", FilterOperator::contains, "1"),
                      clause("age", FilterOperator::inList, "11, 12, 21, 30"),
                      clause("full name", FilterOperator::notEqual, "person 12")});
        QCOMPARE(column(page, 0), (QStringList {"11", "21"}));
        QCOMPARE(column(page, 2), (QStringList {"person 11", "person 21"}));
        QVERIFY(page.ctidValues.isEmpty());

        // Pasted into the text, this value would make the condition true for every row; as a bind
        // it is compared with the names and matches none.
        const QString hostile = QStringLiteral("x' OR '1'='1");
        QVERIFY(f.page({clause("full name", FilterOperator::equal, hostile)}).rows.isEmpty());
        // No name contains a percent sign, yet all 89 rows match: inside a contains filter it
        // still acts as a wildcard.
        QCOMPARE(f.page({clause("full name", FilterOperator::contains, "%")}).rows.size(),
                 qsizetype(people));
    }

    // A value the server cannot read as the column's type fails with the server's message.
    void unreadableValueFailsAtTheServer()
    {
        OPEN_FIXTURE(DatabaseEngine::postgres);
        const auto [columns, id] = f.describe(f.table);
        const QString error = test::errorOf(f.loader().loadPage(
            f.schema, f.table, columns, RelationKind::table, std::nullopt,
            CompositeFilter {{clause("age", FilterOperator::greater, "ten")}}, 200, 0));
        // The wording belongs to the server, so only the offending value is looked for.
        QVERIFY2(error.contains(QStringLiteral("ten")), qPrintable(error));
        QCOMPARE(f.console.last().kind, ConsoleEntry::Kind::error);
        // The console ends with the same text the caller received, after the elapsed time.
        QVERIFY(f.console.last().message.endsWith(QStringLiteral("ms): ") + error));
    }

    void postgresEstimateAfterAnalyze()
    {
        OPEN_FIXTURE(DatabaseEngine::postgres);
        const qint64 oid = f.describe(f.table).second;
        // The table has 89 rows but has not been analysed yet, so there is no estimate to give.
        QCOMPARE(test::wait(f.loader().estimateRowCount(oid)), std::nullopt);
        f.run(QStringLiteral("ANALYZE ") + f.qualified(f.table));
        // ANALYZE samples a table this small completely, so the estimate equals the real count.
        QCOMPARE(test::wait(f.loader().estimateRowCount(oid)), std::optional<qint64>(people));
        QCOMPARE(f.console.last().message, QStringLiteral("Estimate oid=") + QString::number(oid));
    }

    void mariadbHasNoEstimate()
    {
        OPEN_FIXTURE(DatabaseEngine::mysql);
        QCOMPARE(test::wait(f.loader().estimateRowCount(f.describe(f.table).second)), std::nullopt);
        // Reading the catalogue does not go through the loader, so an entry here could only come
        // from the estimate.
        QVERIFY(f.console.isEmpty());
    }

    // Two partitions hold a row at the same ctid; each row names its own partition.
    void postgresKeylessRowsCarryTheirTable()
    {
        OPEN_FIXTURE(DatabaseEngine::postgres);
        const QString parted = f.qualified(QStringLiteral("parted"));
        f.run(QStringLiteral("CREATE TABLE %1 (k int, v text) PARTITION BY LIST (k)").arg(parted));
        for (const char *k : {"1", "2"})
            f.run(QStringLiteral("CREATE TABLE %1 PARTITION OF %2 FOR VALUES IN (%3)")
                      .arg(f.qualified(QStringLiteral("part") + QLatin1String(k)), parted,
                           QLatin1String(k)));
        // Each row is the first one in its own partition, which is why both get the same ctid.
        f.run(QStringLiteral("INSERT INTO %1 VALUES (1, 'one'), (2, 'two')").arg(parted));
        const TableDataPage page
            = f.page({}, RelationKind::partitionedTable, QStringLiteral("parted"));
        QCOMPARE(page.rows.size(), 2);
        // Only k and v remain, as the two id cells have been cut off.
        QCOMPARE(page.rows.first().size(), 2);
        QCOMPARE(page.ctidValues.size(), 2);
        QCOMPARE(page.ctidValues.at(0), page.ctidValues.at(1));
        QStringList expected;
        // Equal ctids leave the order of the two rows open, so the expected oid is looked up from
        // the k each row really has: k = 1 leads to part1.
        for (const Row &row : page.rows)
            expected.append(*f.run(QStringLiteral("SELECT '%1'::regclass::oid::text")
                                       .arg(f.qualified(QStringLiteral("part") + *row.at(0))))
                                 .rows.cell(0, 0));
        QCOMPARE(page.tableOIDs, (QList<CellText> {expected.at(0), expected.at(1)}));
    }

    void sqliteRowIdAndWithoutRowIdTables()
    {
        OPEN_FIXTURE(DatabaseEngine::sqlite);
        f.run(QStringLiteral("CREATE TABLE loose (v text)"));
        // The rowids are set by hand, with a gap, so they cannot be mistaken for positions in the
        // page.
        f.run(QStringLiteral("INSERT INTO loose (rowid, v) VALUES (5, 'a'), (9, 'b')"));
        const TableDataPage loose = f.page({}, RelationKind::table, QStringLiteral("loose"));
        QCOMPARE(loose.rows, (QList<Row> {{"a"}, {"b"}}));
        QCOMPARE(loose.ctidValues, (QList<CellText> {"5", "9"}));
        QVERIFY(loose.tableOIDs.isEmpty());

        // Such a table has no rowid to ask for, so the page must rely on the key alone. The rows
        // go in as b, a and come back as a, b.
        f.run(QStringLiteral("CREATE TABLE tight (k text PRIMARY KEY, v text) WITHOUT ROWID"));
        f.run(QStringLiteral("INSERT INTO tight VALUES ('b', '2'), ('a', '1')"));
        const TableDataPage tight = f.page({}, RelationKind::table, QStringLiteral("tight"));
        QCOMPARE(tight.rows, (QList<Row> {{"a", "1"}, {"b", "2"}}));
        QVERIFY(tight.ctidValues.isEmpty());
    }

    // SQL Server's protocol: the page goes out as an sp_executesql call, the filter values as
    // its NVARCHAR parameters, even where a bracketed name looks like a placeholder.
    void sqlServerPageThroughTheResponder()
    {
        // The login has to match the one in the config below, or the session gets no driver.
        TdsResponder server(QStringLiteral("sa"), QStringLiteral("s3cret"));
        QVERIFY(server.listen());
        SQLServerDriver::Config c;
        c.host = QStringLiteral("127.0.0.1");
        c.port = server.port();
        c.username = QStringLiteral("sa");
        c.password = QStringLiteral("s3cret");
        c.sslMode = SSLMode::disable; // the responder offers no encryption
        const auto session
            = connectSession(DatabaseEngine::sqlserver,
                             ConnectionParameters::make<SQLServerDriver::Config>(
                                 DatabaseEngine::sqlserver, c,
                                 [](const SQLServerDriver::Config &config) -> DatabaseDriverPtr {
                                     return std::make_shared<SQLServerDriver>(config);
                                 }));
        QVERIFY(session->driver());

        // Must equal the loader's text to the character, because the responder finds its answer by
        // it and the call is compared with it later. The name x@p1 holds the text of a placeholder
        // and has to stay untouched inside its brackets.
        const QString sql = QStringLiteral(
            "SELECT CONVERT(NVARCHAR(MAX), [id]), CONVERT(NVARCHAR(MAX), [x@p1])\n"
            "FROM [dbo].[t]\n"
            "WHERE CONVERT(NVARCHAR(MAX), [x@p1]) LIKE @p1 AND [id] IN (@p2, @p3)\n"
            "ORDER BY (SELECT NULL)\n"
            "OFFSET 0 ROWS FETCH NEXT 50 ROWS ONLY");
        TdsResponder::Response response;
        response.statements
            = {{TdsResponder::ResultSet {{{QString(), TdsResponder::Type::nvarchar},
                                          {QString(), TdsResponder::Type::nvarchar}},
                                         {{QStringLiteral("2"), QStringLiteral("cab")}}},
                std::nullopt}};
        server.on(sql, response);

        // Neither column is marked as a key, hence the ORDER BY (SELECT NULL) in the expected
        // text.
        ColumnInfo id;
        id.name = QStringLiteral("id");
        id.typeName = QStringLiteral("int4");
        ColumnInfo x;
        x.name = QStringLiteral("x@p1");
        x.typeName = QStringLiteral("varchar");
        QList<ConsoleEntry> console;
        const TableDataLoader loader(session,
                                     [&console](const ConsoleEntry &e) { console.append(e); });
        const TableDataPage page = test::wait(loader.loadPage(
            QStringLiteral("dbo"), QStringLiteral("t"), {id, x}, RelationKind::table, std::nullopt,
            CompositeFilter {{clause("x@p1", FilterOperator::contains, "ab"),
                              clause("id", FilterOperator::inList, "1, 2")}},
            50, 0));
        QCOMPARE(page.rows, (QList<Row> {{"2", "cab"}}));
        // SQL Server pages carry no row id, even for a table without a key.
        QVERIFY(page.ctidValues.isEmpty());

        QCOMPARE(server.rpcs().size(), 1);
        const TdsResponder::RpcCall call = server.rpcs().first();
        // sp_executesql takes the statement first and the parameter declarations second; the three
        // filter values follow, which explains the i + 2 below.
        QCOMPARE(call.params.size(), 5);
        QCOMPARE(call.params.at(0).value, std::optional<QString>(sql));
        // The contains value is wrapped in percent signs, and the list "1, 2" is split and trimmed
        // into two binds: @p1 is for LIKE, @p2 and @p3 for IN.
        const QStringList values
            = {QStringLiteral("%ab%"), QStringLiteral("1"), QStringLiteral("2")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(call.params.at(i + 2).name, QStringLiteral("@p%1").arg(i + 1));
            QCOMPARE(call.params.at(i + 2).value, std::optional<QString>(values.at(i)));
            QCOMPARE(call.params.at(i + 2).type, quint8(0xE7)); // NVARCHAR
        }
        QCOMPARE(console.last().message, QStringLiteral("Page dbo.t [0..50) [filtered]"));
        // Done here because cleanup() returns early when there is no fixture.
        test::waitFor(session->disconnect());
    }
};

VANTOREL_TEST_MAIN(TestTableDataServers)
#include "tst_table_data_servers.moc"
