/*
 * Runs real queries on PostgreSQL, MariaDB and SQLite and checks the type names of the result
 * columns and the numeric, temporal or boolean class that follows from them. One test covers
 * single expressions with a fixed expectation; the other creates a table, reads it back both as a
 * query result and through the schema provider, and compares the two column by column. Queries go
 * through run(), which takes its session from a per-engine store that opens a connection on first
 * use; cleanupTestCase closes them all at the end.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/RelationInfo.h"
#include "core/database/SchemaProvider.h"
#include "core/database/SchemaTopLevel.h"
#include "core/results/ColumnWidthClass.h"
#include "core/results/ResultGridColumns.h"
#include "core/sessions/DatabaseSession.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace vantorel;

Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

namespace {

// What the grids make of a column: numbers sort by value, align right and stay narrow.
struct Classes
{
    // With all three flags false a value means "none of these", which is what the constant other
    // holds for texts, blobs and unknown types.
    bool numeric = false;
    bool temporal = false;
    bool boolean = false;

    bool operator==(const Classes &) const = default;
};

// Numeric and temporal are asked of ColumnInfo, but boolean rests on the exact type name bool, so
// a MariaDB TRUE named int4 is a number here.
Classes classesOf(const ColumnInfo &column)
{
    return {column.isNumeric(), column.isTemporal(), column.typeName == QLatin1String("bool")};
}

// QCOMPARE finds this overload through the argument's type and prints it on failure. Qt Test frees
// the text with delete[], hence the copy made by qstrdup.
char *toString(const Classes &c)
{
    return qstrdup(QStringLiteral("numeric %1, temporal %2, bool %3")
                       .arg(c.numeric)
                       .arg(c.temporal)
                       .arg(c.boolean)
                       .toUtf8()
                       .constData());
}

const Classes number {true, false, false};
const Classes temporal {false, true, false};
const Classes boolean {false, false, true};
const Classes other {};

// One table per engine with a column of each common type, as its users declare them.
QString typesTable(DatabaseEngine engine)
{
    // The short column names are repeated in the expected lists of the table test. A column in
    // neither list, such as tx, must be neither numeric nor temporal, and the columns must accept
    // a row inserted without values.
    switch (engine) {
    case DatabaseEngine::postgres:
        return QStringLiteral(
            "(si smallint, i integer, bi bigint, n numeric(10,2), r real, d double precision, "
            "m money, b boolean, dt date, t time, tt timetz, ts timestamp, tz timestamptz, "
            "tx text, vc varchar(10), iv interval, u uuid, j jsonb, ba bytea)");
    case DatabaseEngine::mysql:
        // tp says NULL outright, because MariaDB can otherwise make a timestamp column NOT NULL
        // and fill in the current time.
        return QStringLiteral(
            "(ti tinyint, si smallint, mi mediumint, i int, bi bigint, n decimal(10,2), "
            "f float, d double, b boolean, y year, dt date, t time, ts datetime, "
            "tp timestamp NULL, bt bit(3), vc varchar(10), tx text, bl blob, e enum('a','b'))");
    default:
        return QStringLiteral("(i INTEGER, bi BIGINT, n NUMERIC(10,2), r REAL, d DOUBLE, "
                              "b BOOLEAN, dt DATE, ts DATETIME, tx TEXT, vc VARCHAR(10), "
                              "bl BLOB)");
    }
}

} // namespace

// Stands after the unnamed namespace, since the macro has to be used at global scope, and before
// the slots that pass Classes through test data.
Q_DECLARE_METATYPE(Classes)

// Result columns of the real PostgreSQL, MariaDB and a SQLite file carry the catalogue's type
// names, whatever names the engines show for them, so the grids class them as the table
// browser does.
class ResultColumnTypesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Holds at most one session for each engine, shared by the tests. As it is declared after
    // m_dir, it is destroyed first, while the directory still exists.
    QHash<DatabaseEngine, DatabaseSessionPtr> m_sessions;

    DatabaseSessionPtr session(DatabaseEngine engine)
    {
        // value() gives a null pointer for an engine not seen yet, and then a session is made.
        if (const DatabaseSessionPtr open = m_sessions.value(engine))
            return open;
        auto made = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(made->connect(
            test::engineParameters(engine, {m_dir.filePath(QStringLiteral("types.db"))}), nullptr));
        // Stored only after the wait for the connection, so later calls can use the session at
        // once.
        m_sessions.insert(engine, made);
        return made;
    }
    QueryResult run(DatabaseEngine engine, const QString &sql)
    {
        return test::waitFor(session(engine)->run(sql));
    }
    QList<ColumnInfo> gridColumnsOf(DatabaseEngine engine, const QString &sql)
    {
        return resultGridColumns(run(engine, sql).columns, {});
    }
    // The catalogue's columns of relation name in schema.
    QList<ColumnInfo> catalogueColumns(DatabaseEngine engine, const QString &schema,
                                       const QString &name)
    {
        // Relations are searched by exact schema and name. Without a match the result is an empty
        // list, which the caller notices when it compares the column counts.
        const auto provider = session(engine)->makeSchemaProvider({});
        const SchemaTopLevel top = test::waitFor(provider->loadTopLevel());
        // Tested before it is dereferenced; without a loaded value the search runs over an empty
        // list.
        const QList<RelationInfo> relations
            = top.relations.value() ? *top.relations.value() : QList<RelationInfo>();
        for (const RelationInfo &relation : relations) {
            if (relation.schema == schema && relation.name == name)
                return test::waitFor(provider->loadColumns(relation.id));
        }
        return {};
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        // std::as_const keeps the loop from detaching the shared hash, which would copy it.
        for (const DatabaseSessionPtr &open : std::as_const(m_sessions))
            test::waitFor(open->disconnect());
    }

    void expressionsAreClassed_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<Classes>("classes");
        // Turns plain literals into the declared column types, as QTest refuses a value whose type
        // differs from its column's.
        const auto add = [](const char *name, DatabaseEngine engine, const char *sql,
                            const char *typeName, Classes classes) {
            QTest::newRow(name) << engine << QString::fromUtf8(sql) << QString::fromUtf8(typeName)
                                << classes;
        };
        constexpr DatabaseEngine pg = DatabaseEngine::postgres;
        add("pg integer", pg, "SELECT 1 AS n", "int4", number);
        add("pg negative decimal", pg, "SELECT -10.5", "numeric", number);
        add("pg smallint", pg, "SELECT 1::int2", "int2", number);
        add("pg count", pg, "SELECT count(*) FROM (VALUES (1)) v(x)", "int8", number);
        add("pg real", pg, "SELECT 1.5::real", "float4", number);
        add("pg double", pg, "SELECT 1.5::double precision", "float8", number);
        add("pg money", pg, "SELECT 12.5::money", "money", number);
        add("pg boolean", pg, "SELECT true", "bool", boolean);
        add("pg date", pg, "SELECT DATE '2024-01-02'", "date", temporal);
        add("pg time", pg, "SELECT TIME '03:04'", "time", temporal);
        add("pg timetz", pg, "SELECT TIMETZ '03:04+02'", "timetz", temporal);
        add("pg timestamp", pg, "SELECT LOCALTIMESTAMP", "timestamp", temporal);
        add("pg timestamptz", pg, "SELECT now()", "timestamptz", temporal);
        add("pg text", pg, "SELECT 'x'::text", "text", other);
        add("pg interval", pg, "SELECT INTERVAL '1 day'", "interval", other);
        add("pg jsonb", pg, "SELECT '{}'::jsonb", "jsonb", other);
        // An array has no type name in the result and falls under other, although its elements are
        // integers.
        add("pg integer array", pg, "SELECT ARRAY[1, 2]", "", other);

        constexpr DatabaseEngine maria = DatabaseEngine::mysql;
        add("mariadb integer", maria, "SELECT 1 AS n", "int4", number);
        add("mariadb negative decimal", maria, "SELECT -10.5", "numeric", number);
        add("mariadb big integer", maria, "SELECT 12345678901", "int8", number);
        add("mariadb count", maria, "SELECT COUNT(*)", "int8", number);
        add("mariadb double", maria, "SELECT 1.5e0", "float8", number);
        // Its booleans are integers, as its catalogue says of BOOLEAN columns.
        add("mariadb true", maria, "SELECT TRUE", "int4", number);
        add("mariadb date", maria, "SELECT CURDATE()", "date", temporal);
        add("mariadb time", maria, "SELECT CURTIME()", "time", temporal);
        add("mariadb datetime", maria, "SELECT NOW()", "timestamp", temporal);
        add("mariadb text", maria, "SELECT 'x'", "varchar", other);

        // Expressions declare no type: their values decide.
        constexpr DatabaseEngine lite = DatabaseEngine::sqlite;
        add("sqlite integers", lite, "SELECT 1 + 1", "int8", number);
        add("sqlite real", lite, "SELECT -10.5", "float8", number);
        // One real among integers makes the whole column real: 3 and 2.5 together give float8.
        add("sqlite integers and reals", lite, "SELECT 3 UNION ALL SELECT 2.5", "float8", number);
        // NULL has no say in the type, so the -2 alone makes this column int8.
        add("sqlite integers and nulls", lite, "SELECT NULL UNION ALL SELECT -2", "int8", number);
        add("sqlite text", lite, "SELECT 'x'", "", other);
        // Mixed numbers and text leave the name empty, because calling the column a number would
        // be wrong for "a".
        add("sqlite number and text", lite, "SELECT 1 UNION ALL SELECT 'a'", "", other);
        add("sqlite blob", lite, "SELECT x'00ff'", "", other);
        // With nothing but NULL, as with no rows at all, there is no value to decide by and the
        // name stays empty.
        add("sqlite null only", lite, "SELECT NULL", "", other);
        add("sqlite no rows", lite, "SELECT 1 WHERE 0", "", other);
    }
    void expressionsAreClassed()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, sql);
        QFETCH(QString, typeName);
        QFETCH(Classes, classes);
        VANTOREL_REQUIRE_ENGINE(engine);
        const QueryResult result = run(engine, sql);
        QCOMPARE(result.columns.size(), 1);
        // Checks the name that the session itself delivers, before resultGridColumns turns the
        // column into what a grid uses.
        QCOMPARE(result.columns.first().typeName, typeName);
        const ColumnInfo column = resultGridColumns(result.columns, {}).first();
        QCOMPARE(classesOf(column), classes);
        // Numbers, booleans and dates stay narrow; texts and unknowns do not.
        QCOMPARE(columnWidthClass(column) == ColumnWidthClass::compact, classes != other);
    }

    void tableColumnsAreClassedAsTheCatalogueClassesThem_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QStringList>("numeric");
        QTest::addColumn<QStringList>("temporal");
        QTest::newRow("postgres") << DatabaseEngine::postgres
                                  << QStringList {"si", "i", "bi", "n", "r", "d", "m"}
                                  << QStringList {"dt", "t", "tt", "ts", "tz"};
        QTest::newRow("mariadb") << DatabaseEngine::mysql
                                 << QStringList {"ti", "si", "mi", "i", "bi", "n", "f", "d", "b"}
                                 << QStringList {"dt", "t", "ts", "tp"};
        QTest::newRow("sqlite") << DatabaseEngine::sqlite << QStringList {"i", "bi", "n", "r", "d"}
                                << QStringList {"dt", "ts"};
    }
    void tableColumnsAreClassedAsTheCatalogueClassesThem()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QStringList, numeric);
        // The fetched list hides the Classes constant of the same name for the rest of this slot.
        QFETCH(QStringList, temporal);
        VANTOREL_REQUIRE_ENGINE(engine);
        // A fresh name for each run avoids clashes on a server that keeps its tables. Id128 writes
        // 32 hex digits without braces or hyphens, so the name needs no quoting in SQL.
        const QString name = QStringLiteral("types_") + QUuid::createUuid().toString(QUuid::Id128);
        // SQLite calls its primary database main; the two servers are asked for the schema in use
        // below. A NULL answer becomes an empty name, for which no relation should be found.
        QString schema = QStringLiteral("main");
        if (engine != DatabaseEngine::sqlite)
            schema
                = run(engine,
                      engine == DatabaseEngine::postgres ? QStringLiteral("SELECT current_schema()")
                                                         : QStringLiteral("SELECT DATABASE()"))
                      .rows.cell(0, 0)
                      .value_or(QString());
        run(engine, QStringLiteral("CREATE TABLE %1 %2").arg(name, typesTable(engine)));
        // One row of NULLs: the servers' drivers learn the columns from the first row.
        run(engine,
            QStringLiteral("INSERT INTO %1 %2")
                .arg(name,
                     engine == DatabaseEngine::mysql ? QStringLiteral("() VALUES ()")
                                                     : QStringLiteral("DEFAULT VALUES")));
        // Both views of the table are read before it is dropped. The drop in turn comes before the
        // comparisons, since a failed QCOMPARE returns at once and would leave the table on the
        // server.
        const QList<ColumnInfo> grid
            = gridColumnsOf(engine, QStringLiteral("SELECT * FROM %1").arg(name));
        const QList<ColumnInfo> catalogue = catalogueColumns(engine, schema, name);
        test::errorOf(session(engine)->run(QStringLiteral("DROP TABLE ") + name));

        QCOMPARE(grid.size(), catalogue.size());
        QStringList gridNumeric, gridTemporal;
        // Columns are paired by position, so the names are compared first to make sure that each
        // pair is the same column.
        for (qsizetype i = 0; i < grid.size(); ++i) {
            QCOMPARE(grid.at(i).name, catalogue.at(i).name);
            QVERIFY2(classesOf(grid.at(i)) == classesOf(catalogue.at(i)),
                     qPrintable(grid.at(i).name + QStringLiteral(": ") + grid.at(i).typeName
                                + QStringLiteral(" in the grid, ") + catalogue.at(i).typeName
                                + QStringLiteral(" in the catalogue")));
            if (grid.at(i).isNumeric())
                gridNumeric.append(grid.at(i).name);
            if (grid.at(i).isTemporal())
                gridTemporal.append(grid.at(i).name);
        }
        // The fixed lists catch what the comparison above cannot: grid and catalogue agreeing on a
        // wrong class. Order counts too, so the lists follow the order in the CREATE TABLE text.
        QCOMPARE(gridNumeric, numeric);
        QCOMPARE(gridTemporal, temporal);
    }
};

// Starts a QCoreApplication instead of a GUI one, so the test runs without a display.
QTEST_GUILESS_MAIN(ResultColumnTypesTest)
#include "tst_result_column_types.moc"
