/*
 * Runs a row editor's inserts, updates and deletes against PostgreSQL, MariaDB and a temporary
 * SQLite file, then reads the outcome back with SQL written in the tests themselves. OPEN_FIXTURE
 * skips or fails a test whose service is absent; otherwise prepare() connects, creates a table
 * with awkward names and loads its columns from the catalogue. The test builds keys and edits from
 * the Fixture, waits for the editor, and compares returned values, stored cells and console
 * entries. Session, console and read-only flag live in that Fixture, which the editor's callbacks
 * point back into. cleanup() then drops the schema or database and disconnects before the next
 * prepare().
 */
#include "fixtures/MySQLTestSupport.h"
#include "fixtures/PgTestConfiguration.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/drivers/mysql/MySQLDriver.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "core/drivers/sqlite/SQLiteDriver.h"
#include "core/tables/RowEditError.h"
#include "core/tables/RowEditor.h"
#include "core/tables/ServerTimeSentinel.h"

#include <QTemporaryDir>
#include <QUuid>

using namespace vantorel;

// Lets the enum travel through QVariant, which QTest::addColumn and QFETCH need for the engine
// column.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

namespace {

// Every character that could end a quoted name or start a placeholder in one of the
// dialects, and one that is not ASCII.
const QString hostile = QStringLiteral("a b\"c`]d.$1?x@p1\u00e9");

// Anything but postgres maps to the MariaDB variable, so callers must rule out SQLite first, as
// missingService() does.
const char *serviceVariable(DatabaseEngine engine)
{
    return engine == DatabaseEngine::postgres ? "VANTOREL_TEST_PG" : "VANTOREL_TEST_MYSQL";
}

// An empty result means the engine can be tested. SQLite needs no service, so it is never reported
// missing.
std::optional<QString> missingService(DatabaseEngine engine)
{
    if (engine == DatabaseEngine::sqlite || test::serviceFromEnvironment(serviceVariable(engine)))
        return std::nullopt;
    return QStringLiteral("test service missing: %1 is not set")
        .arg(QLatin1String(serviceVariable(engine)));
}

// database: MariaDB's database to use instead of the service's own.
ConnectionParameters parameters(DatabaseEngine engine, bool readOnly, const QString &sqlitePath,
                                const QString &database)
{
    // Dereferences the service lookup unchecked, here and in the MariaDB branch, so
    // missingService() must have returned nothing for this engine beforehand.
    if (engine == DatabaseEngine::postgres) {
        PgConfiguration c
            = test::pgConfiguration(*test::serviceFromEnvironment("VANTOREL_TEST_PG"));
        // Read-only is set as a startup parameter, so the server itself refuses writes in this
        // session's transactions rather than the client holding them back.
        if (readOnly)
            c.startupParameters.append(
                {QStringLiteral("default_transaction_read_only"), QStringLiteral("on")});
        return ConnectionParameters::make<PgConfiguration>(
            engine, c, [](const PgConfiguration &config) -> DatabaseDriverPtr {
                return std::make_shared<PostgresDriver>(config);
            });
    }
    if (engine == DatabaseEngine::mysql) {
        MySQLDriver::Config c
            = test::mysqlConfig(*test::serviceFromEnvironment("VANTOREL_TEST_MYSQL"));
        c.readOnly = readOnly;
        // An empty name keeps the service's own database; prepare() relies on that for its first
        // connection, made before the test database exists.
        if (!database.isEmpty())
            c.database = database;
        return ConnectionParameters::make<MySQLDriver::Config>(
            engine, c, [](const MySQLDriver::Config &config) -> DatabaseDriverPtr {
                return std::make_shared<MySQLDriver>(config);
            });
    }
    SQLiteDriver::Config c;
    c.path = sqlitePath;
    c.readOnly = readOnly;
    return ConnectionParameters::make<SQLiteDriver::Config>(
        engine, c, [](const SQLiteDriver::Config &config) -> DatabaseDriverPtr {
            return std::make_shared<SQLiteDriver>(config);
        });
}

// One engine's session, with a table of typed columns under hostile names, its columns as
// the engine's own catalogue reader describes them, and the console the editor writes to.
struct Fixture
{
    DatabaseEngine engine = DatabaseEngine::postgres;
    DatabaseSessionPtr session;
    // Filled only by the editor's callback. Statements sent through run() add nothing here, so the
    // tests can check exact entry counts.
    QList<ConsoleEntry> console;
    // Read by the editor through a callback into this fixture. It does not affect run(), so a test
    // can set it and still inspect the table.
    bool workspaceReadOnly = false;
    QString schema;
    QString table;
    QHash<QString, ColumnInfo> columns; // by role

    // Makes a new editor on each call, with both callbacks capturing this, so the fixture must
    // outlive the editor and stay at its address. In waitFor(f.editor().update(...)) the temporary
    // editor lives until the wait is over, because it is destroyed at the end of the full
    // expression.
    RowEditor editor()
    {
        return makeRowEditor(
            session, [this](const ConsoleEntry &entry) { console.append(entry); },
            [this] { return workspaceReadOnly; });
    }
    const SQLDialect &dialect() const { return *session->dialect(); }
    // The role comes first and is followed by a space, so prepare() can get it back from a
    // catalogue name by cutting at the first space. A role must therefore contain no space itself.
    QString name(const QString &role) const { return role + QLatin1Char(' ') + hostile; }
    QString quoted(const QString &role) const { return dialect().quoteIdentifier(name(role)); }
    QString qualified() const { return dialect().qualifiedName(schema, table); }
    QueryResult run(const QString &sql, const BindValues &binds = {}) const
    {
        return test::waitFor(session->run(sql, binds));
    }
    // The key value stays text even though the id column is an integer; the column description
    // goes with it.
    RowIdentity key(const QString &id) const
    {
        return RowIdentity::primaryKey({PKValue {columns.value(QStringLiteral("id")), id}});
    }
    // The default original "?" is not what the row holds. Tests that leave it in still expect the
    // update to succeed, so they do not depend on the original matching the stored cell. A role
    // missing from columns yields a default ColumnInfo instead of an error.
    RowFieldEdit change(const QString &role, const std::optional<QString> &value,
                        const std::optional<QString> &original = QStringLiteral("?")) const
    {
        return RowFieldEdit {columns.value(role), value, original};
    }
    QStringList names(const QStringList &roles) const
    {
        QStringList list;
        for (const QString &role : roles)
            list.append(name(role));
        return list;
    }
    // The stored cells of row id as text, read by a statement of the test's own.
    Row stored(const QString &id, const QStringList &roles) const
    {
        // Casting each column to text lets one expected Row serve several engines, whatever type
        // their drivers would otherwise return.
        QStringList cells;
        for (const QString &role : roles)
            cells.append(dialect().castToText(quoted(role)));
        // The id is cast as well, so the text bind compares as text with text. The multi-argument
        // arg() replaces all four markers in one pass and does not rescan the inserted names.
        const QueryResult result = run(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4")
                                           .arg(cells.join(QStringLiteral(", ")), qualified(),
                                                dialect().castToText(quoted(QStringLiteral("id"))),
                                                dialect().bindPlaceholder(1)),
                                       {id});
        // A missing row gives an empty Row, which differs from any expected row with cells, so a
        // comparison fails instead of reading out of range.
        return result.rows.isEmpty() ? Row() : result.rows.row(0);
    }
    // Returns only the first cell of the first row. Further rows go unnoticed, so a test that
    // cares about the number of rows must count them separately.
    CellText scalar(const QString &sql) const
    {
        const QueryResult result = run(sql);
        return result.rows.isEmpty() ? CellText() : result.rows.cell(0, 0);
    }
    // Row id with its note set, by the test's own statement.
    void seed(const QString &id, const QString &note) const
    {
        // Both values are pasted into the statement: id must be a plain number and note must hold
        // no single quote. The columns left out stay NULL, which later checks build on.
        run(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4, '%5')")
                .arg(qualified(), quoted(QStringLiteral("id")), quoted(QStringLiteral("note")), id,
                     note));
    }
};

// Builds the column list with quoted names. Only PostgreSQL gets fixed and bits, so tests using
// those roles must run on that engine alone.
QStringList columnDefinitions(const Fixture &f)
{
    QList<QPair<QString, QString>> typed;
    switch (f.engine) {
    case DatabaseEngine::postgres:
        // BY DEFAULT rather than ALWAYS lets seed() insert an id of its own and lets
        // keyEditFindsTheRow() change one, while an insert without an id still gets a generated
        // number.
        typed = {{"id", "integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"},
                 {"num", "numeric(10,2)"},
                 {"day", "date"},
                 {"at", "timestamp"},
                 {"doc", "json"},
                 {"bin", "bytea"},
                 {"code", "varchar(3)"},
                 {"note", "text"},
                 {"flag", "boolean"},
                 {"fixed", "char(3)"},
                 {"bits", "bit(8)"}};
        break;
    case DatabaseEngine::mysql:
        typed = {{"id", "int AUTO_INCREMENT PRIMARY KEY"},
                 {"num", "decimal(10,2)"},
                 {"day", "date"},
                 {"at", "datetime"},
                 {"doc", "json"},
                 {"bin", "blob"},
                 {"code", "varchar(3)"},
                 {"note", "text"},
                 {"flag", "boolean"}};
        break;
    default:
        // SQLite reads these types as affinities and enforces no lengths: numeric(10,2) does not
        // keep two decimals, and varchar(3) accepts longer text. An integer PRIMARY KEY is the
        // rowid, so it is assigned when left out.
        typed = {{"id", "integer PRIMARY KEY"}, {"num", "numeric(10,2)"}, {"day", "date"},
                 {"at", "timestamp"},           {"doc", "json"},          {"bin", "blob"},
                 {"code", "varchar(3)"},        {"note", "text"},         {"flag", "boolean"}};
        break;
    }
    QStringList definitions;
    for (const auto &[role, type] : typed)
        definitions.append(f.quoted(role) + QLatin1Char(' ') + type);
    return definitions;
}

} // namespace

// Skips (or, where services are required, fails) without the engine's service; then makes
// the engine's table and names its fixture f.
#define OPEN_FIXTURE(engine)                                                                       \
    if (const auto missing = missingService(engine)) {                                             \
        if (test::servicesRequired())                                                              \
            QFAIL(qPrintable(*missing));                                                           \
        QSKIP(qPrintable(*missing));                                                               \
    }                                                                                              \
    QVERIFY2(prepare(engine), "the fixture table could not be made");                              \
    Fixture &f = *m_fixture

// The row editor against the real PostgreSQL, MariaDB and a SQLite file, each result checked
// by a statement of the test's own.
class RowEditorServersTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;
    // Holds the SQLite file. Each prepare() makes a new directory, so each test starts from an
    // empty database.
    std::unique_ptr<QTemporaryDir> m_dir;

    // connect() evaluates this for the server engines too, so m_dir must exist before any
    // connection is made.
    QString sqlitePath() const { return m_dir->filePath(QStringLiteral("rows.db")); }

    // Returns the session even when connecting failed, after logging the reason. Callers test
    // driver() to find out whether they can use it.
    DatabaseSessionPtr connect(DatabaseEngine engine, bool readOnly, const QString &database = {})
    {
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(
            session->connect(parameters(engine, readOnly, sqlitePath(), database), nullptr));
        if (session->state().kind != DatabaseSession::State::Kind::connected)
            qWarning("connect failed: %s", qPrintable(session->state().message));
        return session;
    }

    // Creates the engine's table, named and typed as the fixture says; false on failure.
    bool prepare(DatabaseEngine engine)
    {
        // The directory has to come before connect(), which asks for the SQLite path whatever the
        // engine is.
        m_dir = std::make_unique<QTemporaryDir>();
        m_fixture = std::make_unique<Fixture>();
        Fixture &f = *m_fixture;
        f.engine = engine;
        f.session = connect(engine, false);
        if (!f.session->driver())
            return false;
        // Twelve hex digits keep runs on a shared server from colliding. The longest name, the
        // schema, is 3 + 18 + 12 = 33 bytes in UTF-8, which stays within PostgreSQL's 63-byte
        // limit; longer names would be cut there.
        const QString unique = QUuid::createUuid().toString(QUuid::Id128).left(12);
        // SQLite's main schema needs no unique part, because the file itself is new for each test.
        f.schema = engine == DatabaseEngine::sqlite ? QStringLiteral("main")
                                                    : QStringLiteral("rs ") + hostile + unique;
        f.table = QStringLiteral("rt ") + hostile;
        if (engine == DatabaseEngine::postgres)
            f.run(QStringLiteral("CREATE SCHEMA ") + f.dialect().quoteIdentifier(f.schema));
        if (engine == DatabaseEngine::mysql) {
            // Its catalogue reader lists the connected database only.
            f.run(QStringLiteral("CREATE DATABASE ") + f.dialect().quoteIdentifier(f.schema));
            // A second session is opened on the database just created. The first one is closed
            // before its pointer is replaced, and driver() is tested again because this connection
            // can fail on its own.
            test::waitFor(f.session->disconnect());
            f.session = connect(engine, false, f.schema);
            if (!f.session->driver())
                return false;
        }
        f.run(QStringLiteral("CREATE TABLE %1 (%2)")
                  .arg(f.qualified(), columnDefinitions(f).join(QStringLiteral(", "))));

        // Columns come from the engine's catalogue reader instead of being written by hand, so the
        // edits carry the type names the application would see. A null relations value ends the
        // preparation as a failure.
        const auto provider = f.session->makeSchemaProvider({});
        const SchemaTopLevel top = test::waitFor(provider->loadTopLevel());
        if (!top.relations.value())
            return false;
        for (const RelationInfo &relation : *top.relations.value()) {
            if (relation.schema != f.schema || relation.name != f.table)
                continue;
            // Keys each column by its role: the name starts with the role and a space, so the
            // section before the first space of "id a b..." is "id".
            for (const ColumnInfo &column : test::waitFor(provider->loadColumns(relation.id)))
                f.columns.insert(column.name.section(QLatin1Char(' '), 0, 0), column);
        }
        // Finding id shows that the table was created, listed under the expected schema and name,
        // and had its columns loaded.
        return f.columns.contains(QStringLiteral("id"));
    }

    // An SQL expression for the column's bytes as lower-case hex. hex() in MariaDB and SQLite
    // gives capitals, so lower() brings it in line with PostgreSQL's encode(), and the bytes 00 FF
    // 10 read as 00ff10 on each engine.
    static QString hexOf(const Fixture &f, const QString &role)
    {
        if (f.engine == DatabaseEngine::postgres)
            return QStringLiteral("encode(%1, 'hex')").arg(f.quoted(role));
        return QStringLiteral("lower(hex(%1))").arg(f.quoted(role));
    }

    // The text a true value gives once cast: PostgreSQL has a real boolean, while the other two
    // store the number 1.
    static QString truth(const Fixture &f)
    {
        return f.engine == DatabaseEngine::postgres ? QStringLiteral("true") : QStringLiteral("1");
    }

    // The shared data table for tests that run on each engine. The row called mariadb uses the
    // mysql enum value.
    static void engines()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("postgres") << DatabaseEngine::postgres;
        QTest::newRow("mariadb") << DatabaseEngine::mysql;
        QTest::newRow("sqlite") << DatabaseEngine::sqlite;
    }

private Q_SLOTS:
    // Qt Test calls this after each data row, also when the test failed or was skipped. After a
    // skip there is no fixture left, since the previous cleanup reset it, and the function returns
    // at once.
    void cleanup()
    {
        if (!m_fixture || !m_fixture->session)
            return;
        Fixture &f = *m_fixture;
        // A failed drop is only logged, so the disconnect and resets below still happen. CASCADE
        // also takes the extra tables that the PostgreSQL tests add to the schema. SQLite needs no
        // drop, as its file goes with the directory.
        try {
            if (f.engine == DatabaseEngine::postgres)
                f.run(QStringLiteral("DROP SCHEMA %1 CASCADE")
                          .arg(f.dialect().quoteIdentifier(f.schema)));
            else if (f.engine == DatabaseEngine::mysql)
                f.run(
                    QStringLiteral("DROP DATABASE %1").arg(f.dialect().quoteIdentifier(f.schema)));
        } catch (const std::exception &error) {
            qWarning("cleanup failed: %s", error.what());
        }
        // The session closes before m_dir is reset, so the SQLite file is no longer open when its
        // directory is removed.
        test::waitFor(f.session->disconnect());
        m_fixture.reset();
        m_dir.reset();
    }

    void insertKeepsEveryValue_data() { engines(); }
    // Sends one value of each kind through insert(), then checks both the stored cells and the row
    // handed back, if any.
    void insertKeepsEveryValue()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN_FIXTURE(engine);
        const bool pg = engine == DatabaseEngine::postgres;
        // The document is compared as exact text, spaces included. That works because PostgreSQL's
        // json keeps its input text, unlike jsonb, and MariaDB stores json as text.
        const QString doc = QStringLiteral("{\"a\": [1, \"x\"], \"b\": null, \"c\": \"\u00e9\"}");
        QList<RowFieldEdit> fields
            = {f.change(QStringLiteral("num"), QStringLiteral("12345678.25")),
               f.change(QStringLiteral("day"), QStringLiteral("2024-02-29")),
               f.change(QStringLiteral("at"), QStringLiteral("2024-02-29 13:14:15")),
               f.change(QStringLiteral("doc"), doc),
               f.change(QStringLiteral("code"), QStringLiteral("abc")),
               f.change(QStringLiteral("note"), QString()),
               // MariaDB's catalogue gives a boolean as tinyint, so it takes the number.
               f.change(QStringLiteral("flag"),
                        engine == DatabaseEngine::mysql ? QStringLiteral("1")
                                                        : QStringLiteral(" Yes"))};
        // The hex input form must arrive as the three bytes 00, ff and 10, not as the characters
        // of the text. The leading zero byte would also expose handling that stops at a null.
        if (pg)
            fields.append(f.change(QStringLiteral("bin"), QStringLiteral("\\x00ff10")));
        const QStringList roles
            = {QStringLiteral("id"),   QStringLiteral("num"), QStringLiteral("day"),
               QStringLiteral("at"),   QStringLiteral("doc"), QStringLiteral("code"),
               QStringLiteral("note"), QStringLiteral("flag")};
        const std::optional<Row> returned
            = test::waitFor(f.editor().insert(f.schema, f.table, fields, f.names(roles), false));
        // The MariaDB insert gives no row back, so the id is looked up with max(); that finds the
        // right row because the table holds just this one.
        QCOMPARE(returned.has_value(), engine != DatabaseEngine::mysql);
        const QString id = returned
            ? *returned->first()
            : *f.scalar(QStringLiteral("SELECT max(%1) FROM %2")
                            .arg(f.quoted(QStringLiteral("id")), f.qualified()));

        // The cells follow the order of roles. The number uses the full numeric(10,2) range of 8 +
        // 2 digits, and the flag sent as " Yes" must read back as the engine's own true.
        const Row expected = {id,
                              QStringLiteral("12345678.25"),
                              QStringLiteral("2024-02-29"),
                              QStringLiteral("2024-02-29 13:14:15"),
                              doc,
                              QStringLiteral("abc"),
                              QString(),
                              truth(f)};
        const Row stored = f.stored(id, roles);
        QCOMPARE(stored, expected);
        QVERIFY(stored.at(6) && stored.at(6)->isEmpty()); // empty text is not NULL
        if (returned)
            QCOMPARE(*returned, expected);
        if (pg)
            QCOMPARE(f.scalar(QStringLiteral("SELECT %1 FROM %2")
                                  .arg(hexOf(f, QStringLiteral("bin")), f.qualified())),
                     CellText(QStringLiteral("00ff10")));

        // And an update keeps NULL and the empty text apart the other way round.
        test::waitFor(
            f.editor().update(f.schema, f.table,
                              {f.change(QStringLiteral("note"), std::nullopt, QString()),
                               f.change(QStringLiteral("code"), QString(), QStringLiteral("abc")),
                               f.change(QStringLiteral("num"), QStringLiteral("-0.10"))},
                              f.key(id), {}, false));
        // SQLite's numeric affinity turns -0.10 into the number -0.1, so the trailing zero is
        // lost. The two decimal columns keep their scale of 2.
        QCOMPARE(
            f.stored(id, {QStringLiteral("note"), QStringLiteral("code"), QStringLiteral("num")}),
            (Row {std::nullopt, QString(),
                  engine == DatabaseEngine::sqlite ? QStringLiteral("-0.1")
                                                   : QStringLiteral("-0.10")}));
    }

    void blobSurvivesAnUpdateOfAnotherColumn_data() { engines(); }
    void blobSurvivesAnUpdateOfAnotherColumn()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN_FIXTURE(engine);
        // The same three bytes in each engine's own notation. They are written by the test's SQL,
        // so the editor's handling of binary input plays no part.
        const QString blob = engine == DatabaseEngine::postgres
            ? QStringLiteral("'\\x00ff10'::bytea")
            : engine == DatabaseEngine::mysql ? QStringLiteral("UNHEX('00FF10')")
                                              : QStringLiteral("X'00FF10'");
        f.run(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (7, %4)")
                  .arg(f.qualified(), f.quoted(QStringLiteral("id")),
                       f.quoted(QStringLiteral("bin")), blob));
        // Only note is changed, but bin is among the columns to read back, so the row that returns
        // also has to carry a binary cell.
        const RowUpdateResult updated = test::waitFor(f.editor().update(
            f.schema, f.table, {f.change(QStringLiteral("note"), QStringLiteral("seen"))},
            f.key(QStringLiteral("7")),
            f.names({QStringLiteral("id"), QStringLiteral("note"), QStringLiteral("bin")}), false));
        QVERIFY(updated.values);
        QCOMPARE(updated.values->size(), 3);
        QCOMPARE(updated.values->at(1), CellText(QStringLiteral("seen")));
        // Only its presence is checked, because the text form of a binary cell differs between
        // engines. The bytes themselves are compared as hex below.
        QVERIFY(updated.values->at(2));
        QCOMPARE(f.scalar(QStringLiteral("SELECT %1 FROM %2")
                              .arg(hexOf(f, QStringLiteral("bin")), f.qualified())),
                 CellText(QStringLiteral("00ff10")));
    }

    // The cast carries no length, so an over-long value fails at the column instead of being
    // cut to fit.
    void overLongValuesFailAtTheServer_data()
    {
        // SQLite has no row here, since it does not enforce the declared lengths.
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("value");
        // In PostgreSQL an explicit cast to varchar(3) would silently turn "abcdef" into "abc",
        // while assigning the long text to the column is an error.
        QTest::newRow("postgres varchar(3)") << DatabaseEngine::postgres << "code"
                                             << "abcdef";
        QTest::newRow("postgres char(3)") << DatabaseEngine::postgres << "fixed"
                                          << "abcdef";
        // Here the value is too short: bit(8) takes exactly eight bits on assignment, but a cast
        // to bit(8) would pad 101 with zeros to 10100000 and hide the mistake.
        QTest::newRow("postgres bit(8)") << DatabaseEngine::postgres << "bits"
                                         << "101";
        // Relies on a strict SQL mode in the session; without it MariaDB stores "abc" and only
        // warns.
        QTest::newRow("mariadb varchar(3)") << DatabaseEngine::mysql << "code"
                                            << "abcdef";
    }

    void overLongValuesFailAtTheServer()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, role);
        QFETCH(QString, value);
        OPEN_FIXTURE(engine);
        f.seed(QStringLiteral("3"), QStringLiteral("kept"));
        // Stays unset when nothing is thrown, which is how the check after the catch tells a
        // successful update from a refused one.
        std::optional<QString> failure;
        try {
            // The second, valid change to note shows that the update fails as a whole: had any
            // part been applied, note would no longer be "kept".
            test::waitFor(
                f.editor().update(f.schema, f.table,
                                  {f.change(role, value),
                                   f.change(QStringLiteral("note"), QStringLiteral("changed"))},
                                  f.key(QStringLiteral("3")), {}, false));
        } catch (const RowEditError &error) {
            QCOMPARE(error.kind(), RowEditError::Kind::server);
            failure = error.errorDescription();
        }
        QVERIFY2(failure && !failure->isEmpty(), "the update went through");
        QCOMPARE(f.console.size(), 1);
        QCOMPARE(f.console.first().kind, ConsoleEntry::Kind::error);
        // The console entry has to end with the same text as the error, so the user reads one
        // message in both places.
        QVERIFY(f.console.first().message.endsWith(*failure));
        // The tested column is NULL because seed() set only id and note.
        QCOMPARE(f.stored(QStringLiteral("3"), {role, QStringLiteral("note")}),
                 (Row {std::nullopt, QStringLiteral("kept")}));
    }

    void serverTimeLandsNearTheClock_data() { engines(); }
    // The stored time is compared with the server's own clock, inside the server, so a different
    // clock or time zone on the test machine does not matter. One minute either way allows for a
    // slow run.
    void serverTimeLandsNearTheClock()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN_FIXTURE(engine);
        f.seed(QStringLiteral("4"), QStringLiteral("x"));
        test::waitFor(f.editor().update(f.schema, f.table,
                                        {f.change(QStringLiteral("at"), serverTimeSentinel())},
                                        f.key(QStringLiteral("4")), {}, false));
        const QString at = f.quoted(QStringLiteral("at"));
        // Each query uses the clock that fits the column: localtimestamp has no time zone, like
        // the PostgreSQL column, and SQLite's datetime('now') is UTC text, so the stored value
        // must be UTC in the same layout. The result is cast to text to match truth().
        QString near;
        if (engine == DatabaseEngine::postgres)
            near = QStringLiteral("SELECT (%1 BETWEEN localtimestamp - interval '1 minute' AND "
                                  "localtimestamp + interval '1 minute')::text FROM %2");
        else if (engine == DatabaseEngine::mysql)
            near = QStringLiteral("SELECT CAST(%1 BETWEEN NOW() - INTERVAL 1 MINUTE AND "
                                  "NOW() + INTERVAL 1 MINUTE AS CHAR) FROM %2");
        else
            near = QStringLiteral("SELECT CAST(%1 BETWEEN datetime('now', '-1 minute') AND "
                                  "datetime('now', '+1 minute') AS TEXT) FROM %2");
        QCOMPARE(f.scalar(near.arg(at, f.qualified())), CellText(truth(f)));
    }

    void deleteRemovesTheRows_data() { engines(); }
    void deleteRemovesTheRows()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN_FIXTURE(engine);
        for (const char *id : {"1", "2", "3"})
            f.seed(QString::fromLatin1(id), QStringLiteral("n"));
        // Key 99 does not exist, so three keys are asked for and two rows go. A missing row is not
        // an error.
        const qint64 removed = test::waitFor(f.editor().deleteRows(
            f.schema, f.table,
            {f.key(QStringLiteral("1")), f.key(QStringLiteral("3")), f.key(QStringLiteral("99"))},
            false));
        QCOMPARE(removed, qint64(2));
        QCOMPARE(f.scalar(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1")
                              .arg(f.dialect().castToText(f.quoted(QStringLiteral("id"))),
                                   f.qualified())),
                 CellText(QStringLiteral("2")));
        // scalar() above saw only the first remaining id, so this count confirms that no other row
        // is left.
        QCOMPARE(f.run(QStringLiteral("SELECT 1 FROM %1").arg(f.qualified())).rows.count(), 1);
        // The message counts the keys asked for, 3, while rowCount below holds the rows really
        // removed, 2.
        QCOMPARE(f.console.last().message,
                 QStringLiteral("DELETE ") + f.schema + QLatin1Char('.') + f.table
                     + QStringLiteral(" (3 rows)"));
        QCOMPARE(f.console.last().rowCount, std::optional<qint64>(2));
    }

    // A new key value is where the row is read back (MariaDB: by a SELECT of its own).
    void keyEditFindsTheRow_data() { engines(); }
    // Changes id from 5 to 50 in the same update as note, so looking the row up by its old key
    // afterwards would find nothing.
    void keyEditFindsTheRow()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN_FIXTURE(engine);
        f.seed(QStringLiteral("5"), QStringLiteral("five"));
        const RowUpdateResult updated = test::waitFor(f.editor().update(
            f.schema, f.table,
            {f.change(QStringLiteral("note"), QStringLiteral("fifty")),
             f.change(QStringLiteral("id"), QStringLiteral("50"), QStringLiteral("5"))},
            f.key(QStringLiteral("5")), f.names({QStringLiteral("id"), QStringLiteral("note")}),
            false));
        QCOMPARE(updated.values,
                 std::optional<Row>(Row {QStringLiteral("50"), QStringLiteral("fifty")}));
        // The identity handed back must carry the new key, or the next edit of this row would miss
        // it.
        QCOMPARE(updated.identity, std::optional<RowIdentity>(f.key(QStringLiteral("50"))));
        QCOMPARE(f.stored(QStringLiteral("50"), {QStringLiteral("note")}),
                 Row {QStringLiteral("fifty")});
    }

    void emptyInsertTakesTheDefaults_data() { engines(); }
    // Inserts with an empty field list. The table is new, so the generated id is 1, and note has
    // no default and becomes NULL. MariaDB again returns no row, so the stored row is checked for
    // each engine.
    void emptyInsertTakesTheDefaults()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN_FIXTURE(engine);
        const std::optional<Row> returned = test::waitFor(f.editor().insert(
            f.schema, f.table, {}, f.names({QStringLiteral("id"), QStringLiteral("note")}), false));
        if (engine == DatabaseEngine::mysql)
            QVERIFY(!returned);
        else
            QCOMPARE(returned, std::optional<Row>(Row {QStringLiteral("1"), std::nullopt}));
        QCOMPARE(f.stored(QStringLiteral("1"), {QStringLiteral("id"), QStringLiteral("note")}),
                 (Row {QStringLiteral("1"), std::nullopt}));
    }

    // The workspace's own setting stops every write before it runs; a connection opened
    // read-only refuses it at the server, and that error is what the user sees.
    void readOnlyRefuses_data() { engines(); }
    void readOnlyRefuses()
    {
        QFETCH(DatabaseEngine, engine);
        OPEN_FIXTURE(engine);
        f.seed(QStringLiteral("6"), QStringLiteral("six"));
        f.workspaceReadOnly = true;
        std::optional<RowEditError::Kind> refused;
        try {
            test::waitFor(
                f.editor().deleteRows(f.schema, f.table, {f.key(QStringLiteral("6"))}, false));
        } catch (const RowEditError &error) {
            refused = error.kind();
        }
        QCOMPARE(refused, std::optional<RowEditError::Kind>(RowEditError::Kind::readOnly));
        // The refusal comes before any statement, so the console has no entry, unlike the server
        // error further down.
        QVERIFY(f.console.isEmpty());
        QCOMPARE(f.stored(QStringLiteral("6"), {QStringLiteral("note")}),
                 Row {QStringLiteral("six")});

        // A second fixture on the same table with workspaceReadOnly left false, so the write
        // passes the editor's own check and it is the server that has to refuse it.
        Fixture reader;
        reader.engine = engine;
        // MariaDB must be pointed at the test database, since the service's own is used otherwise.
        // For SQLite, connect() opens the same file again.
        reader.session
            = connect(engine, true, engine == DatabaseEngine::mysql ? f.schema : QString());
        reader.schema = f.schema;
        reader.table = f.table;
        // The column descriptions are copied because this fixture does not go through prepare().
        reader.columns = f.columns;
        QVERIFY(reader.session->driver());
        std::optional<QString> failure;
        try {
            test::waitFor(reader.editor().update(
                f.schema, f.table, {reader.change(QStringLiteral("note"), QStringLiteral("sixty"))},
                reader.key(QStringLiteral("6")), {}, false));
        } catch (const RowEditError &error) {
            QCOMPARE(error.kind(), RowEditError::Kind::server);
            failure = error.errorDescription();
        }
        // Disconnects ahead of the checks that follow: a failing check returns at once, and
        // cleanup() closes only the session in m_fixture.
        test::waitFor(reader.session->disconnect());
        QVERIFY2(failure, "the read-only connection wrote");
        // The wording differs by engine, such as "read-only transaction" in PostgreSQL and
        // "readonly database" in SQLite, so only the common word is looked for, in either case.
        QVERIFY2(failure->contains(QStringLiteral("read"), Qt::CaseInsensitive),
                 qPrintable(*failure));
        QCOMPARE(reader.console.size(), 1);
        QCOMPARE(reader.console.first().kind, ConsoleEntry::Kind::error);
        QVERIFY(reader.console.first().message.endsWith(QStringLiteral("ms): ") + *failure));
        QCOMPARE(f.stored(QStringLiteral("6"), {QStringLiteral("note")}),
                 Row {QStringLiteral("six")});
    }

    // Two partitions hold a row at the same ctid: the edit reaches only the row it came from,
    // and without the row's own table it reaches none of them.
    void postgresCtidStaysInItsPartition()
    {
        OPEN_FIXTURE(DatabaseEngine::postgres);
        const QString parted = f.dialect().qualifiedName(f.schema, QStringLiteral("parted"));
        f.run(QStringLiteral("CREATE TABLE %1 (k int, v text) PARTITION BY LIST (k)").arg(parted));
        // Makes part1 for k = 1 and part2 for k = 2. Each is a table with its own storage, so the
        // first row of each gets the same ctid.
        for (const char *k : {"1", "2"})
            f.run(QStringLiteral("CREATE TABLE %1 PARTITION OF %2 FOR VALUES IN (%3)")
                      .arg(f.dialect().qualifiedName(f.schema,
                                                     QStringLiteral("part") + QLatin1String(k)),
                           parted, QLatin1String(k)));
        f.run(QStringLiteral("INSERT INTO %1 VALUES (1, 'one'), (2, 'two')").arg(parted));
        const QueryResult ids = f.run(
            QStringLiteral("SELECT ctid::text, tableoid::text FROM %1 ORDER BY k").arg(parted));
        // The test means nothing unless the two rows really share a ctid, so that is checked
        // first. tableoid is what tells them apart.
        QCOMPARE(ids.rows.cell(0, 0), ids.rows.cell(1, 0)); // the same ctid twice

        // Described by hand, since prepare() loaded only the columns of the fixture's own table.
        ColumnInfo v;
        v.name = QStringLiteral("v");
        v.dataType = QStringLiteral("text");
        v.typeName = QStringLiteral("text");
        const auto values = [&] {
            return f.run(QStringLiteral("SELECT string_agg(v, ',' ORDER BY k) FROM %1").arg(parted))
                .rows.cell(0, 0);
        };
        // Passes both the ctid and the tableoid of row 1. With the ctid alone, row 2 would match
        // as well.
        const RowUpdateResult pinned = test::waitFor(
            f.editor().update(f.schema, QStringLiteral("parted"),
                              {RowFieldEdit {v, QStringLiteral("uno"), QStringLiteral("one")}},
                              RowIdentity::ctid(*ids.rows.cell(0, 0), *ids.rows.cell(0, 1)),
                              {QStringLiteral("v")}, false));
        QCOMPARE(pinned.values, std::optional<Row>(Row {QStringLiteral("uno")}));
        QCOMPARE(values(), CellText(QStringLiteral("uno,two")));

        // Leaves out the tableoid. Row 2 has not been touched, so its ctid is still current, and
        // an update that matches nothing cannot be put down to a stale position.
        const RowUpdateResult unpinned = test::waitFor(f.editor().update(
            f.schema, QStringLiteral("parted"),
            {RowFieldEdit {v, QStringLiteral("dos"), QStringLiteral("two")}},
            RowIdentity::ctid(*ids.rows.cell(1, 0)), {QStringLiteral("v")}, false));
        QVERIFY(!unpinned.values);
        QCOMPARE(values(), CellText(QStringLiteral("uno,two")));
    }

    // Every update moves the row to a new ctid; the identity handed back finds it again.
    void postgresKeylessRowSavedTwice()
    {
        OPEN_FIXTURE(DatabaseEngine::postgres);
        f.run(QStringLiteral("CREATE TABLE %1 (v text)")
                  .arg(f.dialect().qualifiedName(f.schema, QStringLiteral("loose"))));
        f.run(QStringLiteral("INSERT INTO %1 VALUES ('a'), ('b')")
                  .arg(f.dialect().qualifiedName(f.schema, QStringLiteral("loose"))));
        // Without a primary key, the row's physical position is the only handle on it.
        const CellText ctid
            = f.scalar(QStringLiteral("SELECT ctid::text FROM %1 WHERE v = 'a'")
                           .arg(f.dialect().qualifiedName(f.schema, QStringLiteral("loose"))));
        ColumnInfo v;
        v.name = QStringLiteral("v");
        v.dataType = QStringLiteral("text");
        v.typeName = QStringLiteral("text");
        // No tableoid is needed here, because the table is not partitioned and a ctid is unique
        // within it.
        RowIdentity identity = RowIdentity::ctid(*ctid);
        // The original stays "a" in the second round, when the cell already holds "a2"; the update
        // must still find the row by its identity.
        for (const char *value : {"a2", "a3"}) {
            const RowUpdateResult updated = test::waitFor(f.editor().update(
                f.schema, QStringLiteral("loose"),
                {RowFieldEdit {v, QString::fromLatin1(value), QStringLiteral("a")}}, identity,
                {QStringLiteral("v")}, false));
            QCOMPARE(updated.values, std::optional<Row>(Row {QString::fromLatin1(value)}));
            QVERIFY(updated.identity);
            // PostgreSQL writes a new row version on update, so an unchanged ctid would mean that
            // the old position was handed back.
            QVERIFY(!(*updated.identity == identity));
            // Carries the new position into the next round; the first ctid now points at a dead
            // version, and using it again would update nothing.
            identity = *updated.identity;
        }
        // Row b sits beside the edited row to show that neither update reached it.
        QCOMPARE(f.scalar(QStringLiteral("SELECT string_agg(v, ',' ORDER BY v) FROM %1")
                              .arg(f.dialect().qualifiedName(f.schema, QStringLiteral("loose")))),
                 CellText(QStringLiteral("a3,b")));
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp, so its
// generated code must be compiled where the class is visible.
VANTOREL_TEST_MAIN(RowEditorServersTest)
#include "tst_row_editor_servers.moc"
