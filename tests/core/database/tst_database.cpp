/*
 * Checks the database core against known answers: engine names, SQL dialects, stored result forms,
 * row stores, spill files, their cipher, the row collector, schema values and the fake fixtures.
 * Most storage tests share one path: numberedRow() makes rows that tell their own position,
 * spill() writes them to an encrypted file, and what comes back is compared with numberedRow()
 * again. Tests whose name has a _data twin run once for each row of that table. Spill files share
 * one folder on disk, which init() removes before each run, so tests may rely on starting without
 * it.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/FakeSchemaProvider.h"
#include "fixtures/FakeTunnel.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/CacheCipher.h"
#include "core/database/ColumnInfo.h"
#include "core/database/CompareCellText.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/DatabaseEngine.h"
#include "core/database/DecodingError.h"
#include "core/database/DefaultDialect.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/database/MemoryRows.h"
#include "core/database/MySQLDialect.h"
#include "core/database/PostgresDialect.h"
#include "core/database/QueryResult.h"
#include "core/database/QueryRunError.h"
#include "core/database/RowCollector.h"
#include "core/database/RowStore.h"
#include "core/database/SQLServerDialect.h"
#include "core/database/SQLiteDialect.h"
#include "core/database/SpilledResultStore.h"
#include "core/database/SpilledResultWriter.h"
#include "core/platform/Utf8Text.h"

#include <QCborValue>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace vantorel;
using vantorel::test::FakeDriver;
using vantorel::test::FakeSchemaProvider;
using vantorel::test::FakeTunnel;

// Test tables below carry these types as columns, and Qt Test stores and fetches a column by its
// metatype. A new column type that Qt does not already know needs a line here.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)
Q_DECLARE_METATYPE(vantorel::Row)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// Makes a cell that is present. t("") is a cell holding empty text, which the tests keep apart
// from the absent cell null; swapping one for the other changes what is being checked.
CellText t(const char *text)
{
    return QString::fromUtf8(text);
}

const CellText null = std::nullopt;

// Rows whose cells say where they are, so a wrong row can never pass for a right one.
Row numberedRow(qint64 i)
{
    // The shape of a row follows from its number, so one helper covers several layouts. Row 1 has
    // two cells, row 5 a third that is absent, row 11 a third that is empty text, and row 0 four:
    // number, text, absent, empty. Rows 3, 10 and 17 have none, which puts rows of zero bytes
    // among the others in a spill file.
    if (i % 7 == 3)
        return {}; // some rows have no cells at all
    // The tail mixes characters of two, three and four UTF-8 bytes, so byte lengths and character
    // counts differ. Code that mistook one for the other would misread the next cell.
    Row row {QString::number(i), QStringLiteral("row-%1-ä€😀").arg(i)};
    if (i % 5 == 0)
        row.append(std::nullopt);
    if (i % 11 == 0)
        row.append(QString());
    return row;
}

// Writes rows 0 to rows - 1 through a writer and returns the finished store. As position and
// content agree, a test can compare row(i) with numberedRow(i) without keeping a copy of what was
// written.
std::shared_ptr<SpilledResultStore> spill(qint64 rows)
{
    auto writer = SpilledResultWriter::create();
    for (qint64 i = 0; i < rows; ++i)
        writer->append(numberedRow(i));
    return writer->finish();
}

// Reads a neighbour of position first, so the read of position follows on and loads its window.
void loadWindowOf(const SpilledResultStore &store, qint64 position)
{
    // A lone jump reads just one row, so the pair of reads is what brings the window in. The last
    // row has no row after it and uses the one before: with 3073 rows, position 3072 is approached
    // from 3071, which lies in the window below.
    store.row(position + 1 < store.count() ? position + 1 : position - 1);
    store.row(position);
}

// The first and last row of every window: first rows from the last window up, then last rows
// from the first window down, so no read is a neighbour of the one before.
QList<qint64> windowEdgesJumping(qint64 count)
{
    // With 2600 rows this gives 2560, 2048, 1536, 1024, 512, 0 and then 511, 1023, 1535, 2047,
    // 2559, 2599. The turn from 0 to 511 is a jump too.
    QList<qint64> positions;
    // Integer division rounds down to the start of the last window: (2600 - 1) / 512 is 5, and 5 *
    // 512 is 2560. Subtracting 1 first keeps a count of exactly 512 from naming a window that
    // holds no rows.
    for (qint64 first = (count - 1) / 512 * 512; first >= 0; first -= 512)
        positions.append(first);
    for (qint64 first = 0; first < count; first += 512) {
        const qint64 last = std::min(count, first + 512) - 1;
        // A last window of a single row has the same first and last position, so it is listed
        // once. With 513 rows the list is 512, 0, 511.
        if (last != first)
            positions.append(last);
    }
    return positions;
}

// Reads the file as it lies on disk, past the store and its cipher. A file that can't be opened
// gives empty bytes, which then fail the size or content checks of the callers.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

mode_t modeOf(const QString &path)
{
    // The struct starts zeroed, so if lstat fails the result is 0, which matches neither mode the
    // tests expect. lstat looks at the path itself and does not follow a symbolic link, and the
    // mask keeps just the permission bits.
    struct stat st
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Names the dialect for a table row. Whatever is not one of the first three names gets SQL Server,
// so a misspelled name in a table is checked against that dialect instead of being reported.
SQLDialectPtr dialectFor(const QString &name)
{
    if (name == QLatin1String("postgres"))
        return std::make_shared<PostgresDialect>();
    if (name == QLatin1String("mysql"))
        return std::make_shared<MySQLDialect>();
    if (name == QLatin1String("sqlite"))
        return std::make_shared<SQLiteDialect>();
    return std::make_shared<SQLServerDialect>();
}

// A small result with a value in each optional place. rowsAffected is 0 and not unset, so the
// stored form must tell "no rows changed" from "no count"; the second row holds an absent cell,
// and just the first column has a catalogue type name.
QueryResult sampleResult()
{
    QueryResult result;
    // One column named the way a driver names it, one made without a catalogue name.
    result.columns = {{QStringLiteral("id"), QStringLiteral("INTEGER"), QStringLiteral("int4")},
                      {QStringLiteral("name"), QStringLiteral("text")}};
    result.rows = RowStore::fromRows({{t("1"), t("ä")}, {t("2"), null}});
    result.rowsAffected = 0;
    result.durationMS = 12;
    result.sql = QStringLiteral("SELECT id, name FROM t");
    result.truncated = false;
    result.fullRowCount = 2;
    return result;
}

} // namespace

// Qt Test finds the private slots by name and runs them in the order declared here. A slot called
// name_data fills the table for the slot called name, so the two must be renamed together. The
// class lives in a .cpp file, so its moc output is included at the very end, after the full
// definition.
class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init();

    // Engines
    void engineFromRawValue_data();
    void engineFromRawValue();
    void engineListAndNames();

    // Dialects
    void dialectFragments_data();
    void dialectFragments();
    void dialectWordLists_data();
    void dialectWordLists();
    void needsQuoting_data();
    void needsQuoting();
    void quotingHostileNames_data();
    void quotingHostileNames();
    void quotedAndUnquoted();
    void defaultDialects();
    void parseBooleanText_data();
    void parseBooleanText();

    // Query results
    void queryResultStoredForm();
    void queryResultMissingOrWrongKeys_data();
    void queryResultMissingOrWrongKeys();
    void queryRunErrorAndColumns();

    // Row storage
    void memoryRowsAcrossChunks();
    void rowStoreMemory();
    void rowStoreViews();
    void rowStoreEquality();
    void rowStoreStoredForm();
    void rowStoreRejectsBadStoredForms_data();
    void rowStoreRejectsBadStoredForms();
    void compareCellText_data();
    void compareCellText();
    void compareCellTextIsATotalOrder();

    // Spill files
    void encodeRow_data();
    void encodeRow();
    void decodeRowCutShort();
    void spillFileOnDisk();
    void spilledWindows();
    void spilledEvictionIsFifo();
    void spilledOutOfRangeTouchesNothing();
    void spilledReadFailure();
    void spilledRangesReadTheirOwnBytes();
    void aSortedViewReadsRunsOfSpilledRows();
    void spilledScanReadsInFileOrder();
    void spilledScanOfADamagedFile();
    void spilledJumpsReadOneRow_data();
    void spilledJumpsReadOneRow();
    void spilledShortFile_data();
    void spilledShortFile();
    void spilledDamagedFile();
    void spilledTrailingEmptyRows();
    void spilledReadsFromManyThreads();
    void releaseDeletesOnlyItsOwnFile();
    void removeSpoolDirectory();
    void cacheCipherIsSeekable();
    void cacheCipherSeal();

    // Collecting rows
    void collectorSpillsPastRowThreshold();
    void collectorSpillsPastByteThreshold();
    void collectorCap();
    void collectorWithoutSpilling();
    void collectorDiscardsItsSpillFile();
    void collectorSpillFailure();
    void collectorSpillWriteFailure_data();
    void collectorSpillWriteFailure();

    // Schema values, console, interfaces
    void columnTypeTests_data();
    void columnTypeTests();
    void columnEnumLabels();
    void schemaKinds();
    void schemaValueEquality();
    void consoleEntries();
    void emptySchemaProvider();
    void fakeDriver();
    void fakeDriverCancel();
    void fakeSchemaProviderAndTunnel();
};

// Qt Test calls this before each test function and before each row of its table. Files left by an
// earlier test would upset those that count the files in the spool folder or expect it to be
// missing.
void TestDatabase::init()
{
    SpilledResultWriter::removeSpoolDirectory();
}

// ---- Engines -------------------------------------------------------------------------------

void TestDatabase::engineFromRawValue_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("known");
    QTest::addColumn<DatabaseEngine>("engine");
    QTest::newRow("postgres") << "postgres" << true << DatabaseEngine::postgres;
    QTest::newRow("mysql") << "mysql" << true << DatabaseEngine::mysql;
    QTest::newRow("sqlite") << "sqlite" << true << DatabaseEngine::sqlite;
    QTest::newRow("clickhouse") << "clickhouse" << true << DatabaseEngine::clickhouse;
    QTest::newRow("sqlserver") << "sqlserver" << true << DatabaseEngine::sqlserver;
    // In the unknown rows the engine is a filler: the test reads it just when known is true. The
    // names match by exact case and in full, so "Postgres" and "postgresql" are refused.
    QTest::newRow("Postgres") << "Postgres" << false << DatabaseEngine::postgres;
    QTest::newRow("postgresql") << "postgresql" << false << DatabaseEngine::postgres;
    QTest::newRow("SQLite") << "SQLite" << false << DatabaseEngine::postgres;
    QTest::newRow("empty") << "" << false << DatabaseEngine::postgres;
}

// The two parsers must agree. For a known name both give the engine, and rawValue() gives the same
// text back; for an unknown one databaseEngineFromRawValue() returns no value while
// decodeDatabaseEngine() throws.
void TestDatabase::engineFromRawValue()
{
    QFETCH(QString, raw);
    QFETCH(bool, known);
    QFETCH(DatabaseEngine, engine);
    const auto parsed = databaseEngineFromRawValue(raw);
    QCOMPARE(parsed.has_value(), known);
    if (known) {
        QCOMPARE(*parsed, engine);
        QCOMPARE(rawValue(engine), raw);
        QCOMPARE(decodeDatabaseEngine(raw), engine);
    } else {
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeDatabaseEngine(raw));
    }
}

void TestDatabase::engineListAndNames()
{
    // Pins the order as well as the members, since the names are collected by walking this same
    // list and compared position by position.
    const QList<DatabaseEngine> expected {DatabaseEngine::postgres, DatabaseEngine::mysql,
                                          DatabaseEngine::sqlite, DatabaseEngine::clickhouse,
                                          DatabaseEngine::sqlserver};
    QCOMPARE(allDatabaseEngines(), expected);
    QStringList names;
    for (DatabaseEngine engine : allDatabaseEngines())
        names << displayName(engine);
    QCOMPARE(names,
             QStringList({"PostgreSQL", "MySQL", "SQLite", "ClickHouse", "Microsoft SQL Server"}));
}

// ---- Dialects ------------------------------------------------------------------------------

void TestDatabase::dialectFragments_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QString>("expected");

    struct Case
    {
        const char *name;
        std::function<QString(const SQLDialect &)> make;
    };
    // Shows a missing optional as a visible word, so a dialect that returns no fragment can't be
    // mistaken for one that returns an empty string.
    const auto opt = [](const std::optional<QString> &v) {
        return v ? *v : QStringLiteral("<absent>");
    };
    const QList<Case> cases = {
        {"engine",
         [](const SQLDialect &d) {
             return rawValue(d.engine());
         }},
        {"quote",
         [](const SQLDialect &d) {
             return d.quoteIdentifier(QStringLiteral("users"));
         }},
        {"qualified",
         [](const SQLDialect &d) {
             return d.qualifiedName(QStringLiteral("public"), QStringLiteral("users"));
         }},
        {"qualified empty schema",
         [](const SQLDialect &d) {
             return d.qualifiedName(QString(), QStringLiteral("users"));
         }},
        {"qualified no schema",
         [](const SQLDialect &d) {
             return d.qualifiedName(std::nullopt, QStringLiteral("users"));
         }},
        {"bind 1",
         [](const SQLDialect &d) {
             return d.bindPlaceholder(1);
         }},
        {"bind 3",
         [](const SQLDialect &d) {
             return d.bindPlaceholder(3);
         }},
        {"bind 10",
         [](const SQLDialect &d) {
             return d.bindPlaceholder(10);
         }},
        {"castToText",
         [](const SQLDialect &d) {
             return d.castToText(QStringLiteral("c"));
         }},
        {"like ci",
         [](const SQLDialect &d) {
             return d.likeOperator(true);
         }},
        {"like cs",
         [](const SQLDialect &d) {
             return d.likeOperator(false);
         }},
        {"notEqual",
         [](const SQLDialect &d) {
             return d.notEqualOperator();
         }},
        {"rowIdentityColumn",
         [opt](const SQLDialect &d) {
             return opt(d.rowIdentityColumn());
         }},
        {"rowIdentitySelect",
         [opt](const SQLDialect &d) {
             return opt(d.rowIdentitySelectExpr());
         }},
        {"rowIdentityPredicate",
         [](const SQLDialect &d) {
             return d.rowIdentityPredicate(QStringLiteral("$1"));
         }},
        {"castSuffix",
         [opt](const SQLDialect &d) {
             return opt(d.castSuffix(QStringLiteral("int4")));
         }},
        {"returning",
         [](const SQLDialect &d) {
             return QString::number(d.supportsReturning());
         }},
        {"emptyRowInsert",
         [](const SQLDialect &d) {
             return d.emptyRowInsertClause();
         }},
        {"now",
         [](const SQLDialect &d) {
             return d.currentTimestampExpr();
         }},
        {"true",
         [](const SQLDialect &d) {
             return d.booleanLiteral(true);
         }},
        {"false",
         [](const SQLDialect &d) {
             return d.booleanLiteral(false);
         }},
        {"nulls first",
         [opt](const SQLDialect &d) {
             return opt(d.nullsOrdering(true));
         }},
        {"nulls last",
         [opt](const SQLDialect &d) {
             return opt(d.nullsOrdering(false));
         }},
        {"page 100/200",
         [](const SQLDialect &d) {
             return d.limitOffsetClause(100, 200);
         }},
        {"page 50/0",
         [](const SQLDialect &d) {
             return d.limitOffsetClause(50, 0);
         }},
        {"quotes",
         [](const SQLDialect &d) {
             return QString(d.identifierQuoteOpen()) + d.identifierQuoteClose();
         }},
        {"folds",
         [](const SQLDialect &d) {
             return QString::number(d.foldsUnquotedIdentifiers());
         }},
    };
    // The lists pin the differences callers depend on. SQLite leaves the schema out of a qualified
    // name. MySQL and SQL Server have no row identity column, so their predicate is "0 = 1", which
    // matches no row. Just PostgreSQL has a cast suffix, its own operator for case-insensitive
    // matching, and folds unquoted names. SQL Server writes the offset before the page size, where
    // the others write the limit first.
    const QMap<QString, QStringList> expected = {
        {"postgres",
         {"postgres",
          "\"users\"",
          "\"public\".\"users\"",
          "\"users\"",
          "\"users\"",
          "$1",
          "$3",
          "$10",
          "(c)::text",
          "ILIKE",
          "LIKE",
          "<>",
          "ctid",
          "ctid::text",
          "ctid = $1::tid",
          "::int4",
          "1",
          "DEFAULT VALUES",
          "now()",
          "true",
          "false",
          "NULLS FIRST",
          "NULLS LAST",
          "LIMIT 100 OFFSET 200",
          "LIMIT 50 OFFSET 0",
          "\"\"",
          "1"}},
        {"mysql",
         {"mysql",
          "`users`",
          "`public`.`users`",
          "`users`",
          "`users`",
          "?",
          "?",
          "?",
          "CAST(c AS CHAR)",
          "LIKE",
          "LIKE",
          "<>",
          "<absent>",
          "<absent>",
          "0 = 1",
          "<absent>",
          "0",
          "() VALUES ()",
          "NOW()",
          "1",
          "0",
          "<absent>",
          "<absent>",
          "LIMIT 100 OFFSET 200",
          "LIMIT 50 OFFSET 0",
          "``",
          "0"}},
        {"sqlite",
         {"sqlite",
          "\"users\"",
          "\"users\"",
          "\"users\"",
          "\"users\"",
          "?",
          "?",
          "?",
          "CAST(c AS TEXT)",
          "LIKE",
          "LIKE",
          "<>",
          "rowid",
          "CAST(rowid AS TEXT)",
          "rowid = CAST($1 AS INTEGER)",
          "<absent>",
          "1",
          "DEFAULT VALUES",
          "CURRENT_TIMESTAMP",
          "1",
          "0",
          "NULLS FIRST",
          "NULLS LAST",
          "LIMIT 100 OFFSET 200",
          "LIMIT 50 OFFSET 0",
          "\"\"",
          "0"}},
        {"sqlserver",
         {"sqlserver",
          "[users]",
          "[public].[users]",
          "[users]",
          "[users]",
          "@p1",
          "@p3",
          "@p10",
          "CONVERT(NVARCHAR(MAX), c)",
          "LIKE",
          "LIKE",
          "<>",
          "<absent>",
          "<absent>",
          "0 = 1",
          "<absent>",
          "0",
          "DEFAULT VALUES",
          "SYSDATETIME()",
          "1",
          "0",
          "<absent>",
          "<absent>",
          "OFFSET 200 ROWS FETCH NEXT 100 ROWS ONLY",
          "OFFSET 0 ROWS FETCH NEXT 50 ROWS ONLY",
          "[]",
          "0"}},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const SQLDialectPtr dialect = dialectFor(it.key());
        // Lists of different length would pair fragments with the wrong expected text or index
        // past the end. Q_ASSERT stops this in debug builds and is compiled out where QT_NO_DEBUG
        // is set.
        Q_ASSERT(it.value().size() == cases.size());
        for (qsizetype i = 0; i < cases.size(); ++i)
            QTest::addRow("%s %s", qPrintable(it.key()), cases[i].name)
                << it.key() << cases[i].make(*dialect) << it.value()[i];
    }
}

void TestDatabase::dialectFragments()
{
    QFETCH(QString, fragment);
    QFETCH(QString, expected);
    QCOMPARE(fragment, expected);
}

// The counts are exact, so adding or dropping a word in a dialect means changing its number here.
// The members and non-members are words that tell the engines apart: SQL Server reserves OFFSETS
// but not OFFSET, MySQL reserves OFFSET but not USER, and PostgreSQL reserves USER.
void TestDatabase::dialectWordLists_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("reserved");
    QTest::addColumn<int>("functions");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QStringList>("nonMembers");
    QTest::newRow("postgres") << "postgres" << 101 << 59
                              << QStringList {"SELECT", "USER", "VERBOSE"}
                              << QStringList {"ROWID", "select"};
    QTest::newRow("mysql") << "mysql" << 281 << 65
                           << QStringList {"FIRST_VALUE", "ZEROFILL", "OFFSET", "RETURNING"}
                           << QStringList {"USER"};
    QTest::newRow("sqlite") << "sqlite" << 147 << 43 << QStringList {"PRAGMA", "WITHOUT", "RENAME"}
                            << QStringList {"USER"};
    QTest::newRow("sqlserver") << "sqlserver" << 185 << 51
                               << QStringList {"OFFSETS", "TRY_CONVERT", "WRITETEXT"}
                               << QStringList {"OFFSET", "LIMIT"};
}

void TestDatabase::dialectWordLists()
{
    QFETCH(QString, dialect);
    QFETCH(int, reserved);
    QFETCH(int, functions);
    QFETCH(QStringList, members);
    QFETCH(QStringList, nonMembers);
    const SQLDialectPtr d = dialectFor(dialect);
    QCOMPARE(d->reservedWords().size(), reserved);
    QCOMPARE(d->builtinFunctions().size(), functions);
    // Copying the functions into a set drops repeats, so equal sizes prove that no function is
    // listed twice.
    QCOMPARE(QSet<QString>(d->builtinFunctions().begin(), d->builtinFunctions().end()).size(),
             functions);
    // Reserved words are held in upper case and functions in lower case. The set is searched by
    // exact case, as "select" among the PostgreSQL non-members shows, so a caller has to convert a
    // word before looking it up.
    for (const QString &word : d->reservedWords())
        QCOMPARE(word, word.toUpper());
    for (const QString &name : d->builtinFunctions())
        QCOMPARE(name, name.toLower());
    for (const QString &word : members)
        QVERIFY2(d->reservedWords().contains(word), qPrintable(word));
    for (const QString &word : nonMembers)
        QVERIFY2(!d->reservedWords().contains(word), qPrintable(word));
    // One shared set per engine, not one per dialect value.
    QCOMPARE(&dialectFor(dialect)->reservedWords(), &d->reservedWords());
}

// Each expected string is one digit per dialect, in the order named beside the column. "user" is
// "1001": reserved in PostgreSQL and SQL Server, free in MySQL and SQLite. "Users" is "1000",
// because PostgreSQL alone folds unquoted names and would lose the capital. "OrderId" shows that a
// reserved word counts when it is the whole name, not when it is the start of one.
void TestDatabase::needsQuoting_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("expected"); // postgres, mysql, sqlite, sqlserver as 0/1
    QTest::newRow("empty") << ""
                           << "1111";
    QTest::newRow("underscore letter digit") << "_a1"
                                             << "0000";
    QTest::newRow("leading digit") << "1abc"
                                   << "1111";
    QTest::newRow("hyphen") << "a-b"
                            << "1111";
    QTest::newRow("non-ASCII letter") << "naïve"
                                      << "1111";
    QTest::newRow("upper case") << "Users"
                                << "1000";
    QTest::newRow("camel case") << "userId"
                                << "1000";
    QTest::newRow("lower case") << "userid"
                                << "0000";
    QTest::newRow("select lower") << "select"
                                  << "1111";
    QTest::newRow("user") << "user"
                          << "1001";
    QTest::newRow("order") << "order"
                           << "1111";
    QTest::newRow("OrderId") << "OrderId"
                             << "1000";
    QTest::newRow("order_id") << "order_id"
                              << "0000";
    QTest::newRow("first_value") << "first_value"
                                 << "0100";
    // A name already quoted in the dialect's own style needs no more quoting, but the same text is
    // an ordinary name full of odd characters to the others. So double quotes pass in PostgreSQL
    // and SQLite and give "0101". A quote left undoubled inside breaks the form, and then each
    // dialect asks for quoting.
    QTest::newRow("double-quoted") << "\"Users\""
                                   << "0101";
    QTest::newRow("double-quoted doubled") << "\"a\"\"b\""
                                           << "0101";
    QTest::newRow("double-quoted stray quote") << "\"a\"b\""
                                               << "1111";
    QTest::newRow("backticked") << "`order`"
                                << "1011";
    QTest::newRow("bracketed") << "[order]"
                               << "1110";
    QTest::newRow("bracketed doubled") << "[a]]b]"
                                       << "1110";
    QTest::newRow("bracketed stray close") << "[a]b]"
                                           << "1111";
}

void TestDatabase::needsQuoting()
{
    QFETCH(QString, identifier);
    QFETCH(QString, expected);
    const QStringList dialects {"postgres", "mysql", "sqlite", "sqlserver"};
    for (int i = 0; i < 4; ++i) {
        const bool want = expected.at(i) == QLatin1Char('1');
        QVERIFY2(dialectFor(dialects[i])->needsQuoting(identifier) == want,
                 qPrintable(dialects[i]));
    }
}

// The last three columns are three ways to treat one name. quoted takes the text as a raw name and
// quotes it without looking. ifNeeded leaves plain names and well-quoted ones as they are.
// catalogue leaves plain names alone too, but takes quote marks as part of the name: `order` with
// its backticks comes out of ifNeeded unchanged, and out of catalogue as ```order```.
void TestDatabase::quotingHostileNames_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quoted");
    QTest::addColumn<QString>("ifNeeded");
    QTest::addColumn<QString>("catalogue"); // the name read from a catalogue

    const QString pgHostile = QStringLiteral("x\"; DROP TABLE t; --");
    QTest::newRow("postgres quote inside") << "postgres"
                                           << "a\"b"
                                           << "\"a\"\"b\""
                                           << "\"a\"\"b\""
                                          << "\"a\"\"b\"";
    QTest::newRow("postgres hostile") << "postgres" << pgHostile << "\"x\"\"; DROP TABLE t; --\""
                                      << "\"x\"\"; DROP TABLE t; --\""
                                          << "\"x\"\"; DROP TABLE t; --\"";
    // Looks quoted, but its inner quote is not doubled: it must not pass through raw.
    QTest::newRow("postgres fake quoted") << "postgres"
                                          << "\"a\" OR 1=1 --\""
                                          << "\"\"\"a\"\" OR 1=1 --\"\"\""
                                          << "\"\"\"a\"\" OR 1=1 --\"\"\""
                                          << "\"\"\"a\"\" OR 1=1 --\"\"\"";
    QTest::newRow("postgres well quoted") << "postgres"
                                          << "\"a\"\"b\""
                                          << "\"\"\"a\"\"\"\"b\"\"\""
                                          << "\"a\"\"b\""
                                          << "\"\"\"a\"\"\"\"b\"\"\"";
    QTest::newRow("mysql backtick inside") << "mysql"
                                           << "a`b"
                                           << "`a``b`"
                                           << "`a``b`"
                                          << "`a``b`";
    QTest::newRow("mysql double quote kept") << "mysql"
                                             << "a\"b"
                                             << "`a\"b`"
                                             << "`a\"b`"
                                          << "`a\"b`";
    QTest::newRow("mysql fake quoted") << "mysql"
                                       << "`a`; DROP TABLE t; `"
                                       << "```a``; DROP TABLE t; ```"
                                       << "```a``; DROP TABLE t; ```"
                                          << "```a``; DROP TABLE t; ```";
    QTest::newRow("mysql well backticked") << "mysql"
                                           << "`order`"
                                           << "```order```"
                                           << "`order`"
                                           << "```order```";
    QTest::newRow("postgres plain") << "postgres"
                                    << "users"
                                    << "\"users\""
                                    << "users"
                                    << "users";
    QTest::newRow("sqlite quote inside") << "sqlite"
                                         << "a\"b"
                                         << "\"a\"\"b\""
                                         << "\"a\"\"b\""
                                          << "\"a\"\"b\"";
    QTest::newRow("sqlserver bracket inside") << "sqlserver"
                                              << "my]table"
                                              << "[my]]table]"
                                              << "[my]]table]"
                                          << "[my]]table]";
    QTest::newRow("sqlserver fake quoted") << "sqlserver"
                                           << "[a]; DROP TABLE t; --]"
                                           << "[[a]]; DROP TABLE t; --]]]"
                                           << "[[a]]; DROP TABLE t; --]]]"
                                          << "[[a]]; DROP TABLE t; --]]]";
    QTest::newRow("sqlserver open bracket") << "sqlserver"
                                            << "a[b"
                                            << "[a[b]"
                                            << "[a[b]"
                                          << "[a[b]";
}

void TestDatabase::quotingHostileNames()
{
    QFETCH(QString, dialect);
    QFETCH(QString, name);
    QFETCH(QString, quoted);
    QFETCH(QString, ifNeeded);
    QFETCH(QString, catalogue);
    const SQLDialectPtr d = dialectFor(dialect);
    QCOMPARE(d->quoteIdentifier(name), quoted);
    QCOMPARE(d->quoteIfNeeded(name), ifNeeded);
    QCOMPARE(d->catalogueNameIfNeeded(name), catalogue);
    // Each part is handled by itself and the dot is put between them afterwards. A dot or quote
    // inside one part therefore can't join up with the other.
    QCOMPARE(d->qualifiedCatalogueNameIfNeeded(name, name), catalogue + QLatin1Char('.') + catalogue);
    // Whatever goes in, quoting gives one identifier that reads back as the name.
    QVERIFY(d->isProperlyQuoted(quoted));
    QCOMPARE(d->unquoteIdentifier(quoted), name);
}

void TestDatabase::quotedAndUnquoted()
{
    PostgresDialect pg;
    SQLServerDialect ss;
    // A single quote mark can't serve as both the opening and the closing one, so the shortest
    // quoted text is two marks around an empty name.
    QVERIFY(!pg.isQuoted(QStringLiteral("\"")));
    QVERIFY(pg.isQuoted(QStringLiteral("\"\"")));
    QVERIFY(!pg.isQuoted(QStringLiteral("\"abc")));
    QVERIFY(!pg.isQuoted(QStringLiteral("\"abc'")));
    // A closing quote with a combining mark is another character.
    QVERIFY(!pg.isQuoted(QStringLiteral("\"abc\"\u0301")));
    QVERIFY(!pg.isQuoted(QStringLiteral("\"\u0301abc\"")));
    QCOMPARE(pg.unquoteIdentifier(QStringLiteral("\"a\"\"b\"")), QStringLiteral("a\"b"));
    // Text that is not quoted comes back unchanged, so unquoting may be applied to a name without
    // checking it first.
    QCOMPARE(pg.unquoteIdentifier(QStringLiteral("plain")), QStringLiteral("plain"));
    QCOMPARE(ss.unquoteIdentifier(QStringLiteral("[my]]table]")), QStringLiteral("my]table"));
    // An empty schema and a missing one both mean no qualifier, so no stray dot is written. Each
    // part is then quoted on its own need: "My Schema" needs it for the blank and the capitals,
    // users does not.
    QCOMPARE(pg.qualifiedNameIfNeeded(QString(), QStringLiteral("users")), QStringLiteral("users"));
    QCOMPARE(pg.qualifiedNameIfNeeded(std::nullopt, QStringLiteral("Users")),
             QStringLiteral("\"Users\""));
    QCOMPARE(pg.qualifiedNameIfNeeded(QStringLiteral("My Schema"), QStringLiteral("users")),
             QStringLiteral("\"My Schema\".users"));
    QCOMPARE(ss.qualifiedName(QStringLiteral("dbo"), QStringLiteral("my]table")),
             QStringLiteral("[dbo].[my]]table]"));
    // In SQL Server OFFSET and FETCH are part of ORDER BY, so paging an unsorted query needs some
    // ORDER BY to attach to. This one names no real order, so pages of such a query have no
    // promised sequence.
    QCOMPARE(ss.pagingFallbackOrderBy(), std::optional<QString>("ORDER BY (SELECT NULL)"));
    QCOMPARE(pg.pagingFallbackOrderBy(), std::nullopt);
}

void TestDatabase::defaultDialects()
{
    // ClickHouse has no dialect of its own here and gets the PostgreSQL one, whose engine() then
    // answers postgres. Code holding such a dialect can't learn from it that the connection is
    // ClickHouse.
    const QMap<DatabaseEngine, DatabaseEngine> dialectEngine = {
        {DatabaseEngine::postgres, DatabaseEngine::postgres},
        {DatabaseEngine::mysql, DatabaseEngine::mysql},
        {DatabaseEngine::sqlite, DatabaseEngine::sqlite},
        {DatabaseEngine::clickhouse, DatabaseEngine::postgres},
        {DatabaseEngine::sqlserver, DatabaseEngine::sqlserver},
    };
    for (DatabaseEngine engine : allDatabaseEngines()) {
        const SQLDialectPtr a = defaultDialect(engine);
        const SQLDialectPtr b = defaultDialect(engine);
        QCOMPARE(a->engine(), dialectEngine.value(engine));
        // The pointers are compared, not the contents: each call must make a new object.
        QVERIFY(a != b);
    }
    QVERIFY(
        dynamic_cast<const PostgresDialect *>(defaultDialect(DatabaseEngine::clickhouse).get()));
}

// The text is trimmed and its case ignored before it is matched as a whole word, so "  YES  " is
// true while "tru" and "yess" are neither. Numbers other than 0 and 1, blank text and an absent
// cell give no value, not false.
void TestDatabase::parseBooleanText_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<std::optional<bool>>("expected");
    for (const char *yes : {"t", "true", "1", "y", "yes", "on", "  YES  ", "True", "\tOn "})
        QTest::addRow("yes %s", yes) << std::optional<QString>(yes) << std::optional<bool>(true);
    for (const char *no : {"f", "false", "0", "n", "no", "off", "OFF", " F "})
        QTest::addRow("no %s", no) << std::optional<QString>(no) << std::optional<bool>(false);
    for (const char *other : {"2", "", "  ", "yess", "tru", "-1"})
        QTest::addRow("other '%s'", other)
            << std::optional<QString>(other) << std::optional<bool>();
    QTest::newRow("absent") << std::optional<QString>() << std::optional<bool>();
}

void TestDatabase::parseBooleanText()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(std::optional<bool>, expected);
    // The namespace is spelled out because this member function has the same name and would hide
    // the free function. compareCellText() needs the same.
    QCOMPARE(vantorel::parseBooleanText(text), expected);
}

// ---- Query results -------------------------------------------------------------------------

void TestDatabase::queryResultStoredForm()
{
    const QueryResult result = sampleResult();
    const QCborMap map = result.toCbor();
    // Compares the whole set of keys, so a key added to or dropped from the stored form fails
    // here, even if decoding would still work.
    QCOMPARE(QSet<QString>({"columns", "rows", "rowsAffected", "durationMS", "sql", "truncated",
                            "fullRowCount"}),
             [&] {
                 QSet<QString> keys;
                 for (auto it = map.begin(); it != map.end(); ++it)
                     keys.insert(it.key().toString());
                 return keys;
             }());
    const QCborArray columnList = map.value(QStringLiteral("columns")).toArray();
    QCOMPARE(columnList.at(0).toMap().value(QStringLiteral("typeName")).toString(),
             QStringLiteral("int4"));
    // A column without a catalogue name leaves the key out and does not write an empty text, so
    // after decoding it is still a column without one.
    QVERIFY(!columnList.at(1).toMap().contains(QStringLiteral("typeName")));
    // Through bytes, as the spool writes it.
    const QueryResult back = QueryResult::fromCbor(QCborValue::fromCbor(QCborValue(map).toCbor()));
    QCOMPARE(back.columns, result.columns);
    QCOMPARE(back.rows, result.rows);
    // Zero must come back as a value. The copy further down, with the count unset, must leave the
    // key out and decode to no value.
    QCOMPARE(back.rowsAffected, std::optional<qint64>(0));
    QCOMPARE(back.durationMS, 12);
    QCOMPARE(back.sql, result.sql);
    QCOMPARE(back.truncated, false);
    QCOMPARE(back.fullRowCount, 2);

    QueryResult noCount = result;
    noCount.rowsAffected.reset();
    noCount.truncated = true;
    const QCborMap noCountMap = noCount.toCbor();
    QVERIFY(!noCountMap.contains(QStringLiteral("rowsAffected")));
    const QueryResult noCountBack = QueryResult::fromCbor(noCountMap);
    QVERIFY(!noCountBack.rowsAffected);
    QVERIFY(noCountBack.truncated);

    // Unknown keys are ignored, so results that carry an additional field can still be read.
    QCborMap extra = map;
    extra.insert(QStringLiteral("somethingNew"), 1);
    QCOMPARE(QueryResult::fromCbor(extra).sql, result.sql);
}

// Each row spoils one key of an otherwise good map. A default QCborValue is undefined, which the
// test takes as the order to remove the key. rowsAffected is not among the missing keys because it
// may be absent; when it is there, its type is still checked. Values are not converted: the text
// "12" is no duration and the number 0 is no false.
void TestDatabase::queryResultMissingOrWrongKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QCborValue>("replacement"); // undefined: the key is removed
    for (const char *key : {"columns", "rows", "durationMS", "sql", "truncated", "fullRowCount"})
        QTest::addRow("missing %s", key) << key << QCborValue();
    QTest::newRow("columns not a list") << "columns" << QCborValue(QStringLiteral("id"));
    QTest::newRow("column without type")
        << "columns"
        << QCborValue(QCborArray {QCborMap {{QStringLiteral("name"), QStringLiteral("id")}}});
    QTest::newRow("column type name a number")
        << "columns"
        << QCborValue(QCborArray {QCborMap {{QStringLiteral("name"), QStringLiteral("id")},
                                            {QStringLiteral("dataType"), QStringLiteral("INTEGER")},
                                            {QStringLiteral("typeName"), 4}}});
    QTest::newRow("rows not a list") << "rows" << QCborValue(3);
    QTest::newRow("rowsAffected text") << "rowsAffected" << QCborValue(QStringLiteral("1"));
    QTest::newRow("durationMS text") << "durationMS" << QCborValue(QStringLiteral("12"));
    QTest::newRow("sql number") << "sql" << QCborValue(1);
    QTest::newRow("truncated number") << "truncated" << QCborValue(0);
    QTest::newRow("fullRowCount bool") << "fullRowCount" << QCborValue(false);
}

void TestDatabase::queryResultMissingOrWrongKeys()
{
    QFETCH(QString, key);
    QFETCH(QCborValue, replacement);
    QCborMap map = sampleResult().toCbor();
    if (replacement.isUndefined())
        map.remove(key);
    else
        map.insert(key, replacement);
    QVERIFY_THROWS_EXCEPTION(DecodingError, QueryResult::fromCbor(map));
}

void TestDatabase::queryRunErrorAndColumns()
{
    QCOMPARE(QueryRunError::notConnected().message(), QStringLiteral("Not connected."));
    QCOMPARE(QueryRunError::notConnected().kind(), QueryRunError::Kind::notConnected);
    QCOMPARE(QueryRunError::withMessage(QString()).message(), QString());
    QCOMPARE(QueryRunError::withMessage(QStringLiteral("x")).kind(), QueryRunError::Kind::message);
    // The message of the error itself wins; the second argument is a fallback that must not show
    // here.
    QCOMPARE(userFacingMessage(std::make_exception_ptr(QueryRunError::notConnected()), "other"),
             QStringLiteral("Not connected."));

    const QueryColumn a {QStringLiteral("id"), QStringLiteral("int4")};
    const QueryColumn b {QStringLiteral("id"), QStringLiteral("int8")};
    QVERIFY(a != b);
    QVERIFY(a == (QueryColumn {QStringLiteral("id"), QStringLiteral("int4")}));
    // Three items with one repeat leave two in the set, which needs equality and hash to agree
    // that both copies of a are one column, and equality to keep id of int4 apart from id of int8.
    QCOMPARE(QSet<QueryColumn>({a, b, a}).size(), 2);
    // The driver's catalogue name decides; a column made without one is typed by its data type.
    QCOMPARE((QueryColumn {QStringLiteral("n"), QStringLiteral("INTEGER"), QStringLiteral("int4")})
                 .catalogueTypeName(),
             QStringLiteral("int4"));
    QCOMPARE(a.catalogueTypeName(), QStringLiteral("int4"));
}

// ---- Row storage ---------------------------------------------------------------------------

void TestDatabase::memoryRowsAcrossChunks()
{
    MemoryRows rows;
    // This is 12305 rows. The positions read below lie on both sides of 4096 and 8192, plus the
    // last row, 12304, in the final stretch of 17. An off-by-one at such an edge would show a
    // neighbour's number.
    const qint64 n = 3 * 4096 + 17;
    for (qint64 i = 0; i < n; ++i)
        rows.append(numberedRow(i));
    rows.squeeze();
    QCOMPARE(rows.count(), n);
    for (qint64 i : {qint64(0), qint64(4095), qint64(4096), qint64(8191), qint64(8192), n - 1}) {
        QCOMPARE(rows.row(i), numberedRow(i));
        QCOMPARE(rows.cellCount(i), numberedRow(i).size());
    }
    QCOMPARE(rows.cell(10, 2), null); // absent cell
    // Row 11 is the case that matters: its third cell was made from an empty QString, and it must
    // come back as present and empty, not as absent.
    QCOMPARE(rows.cell(11, 2), t("")); // empty text is not absent
    // Asking past the end of a row gives an absent cell, not an error, so rows of uneven length
    // can be read as a grid.
    QCOMPARE(rows.cell(1, 7), null); // past the row's end
    QCOMPARE(rows.cell(3, 0), null); // a row with no cells
    QCOMPARE(rows.cell(1, 1), t("row-1-ä€😀"));
}

void TestDatabase::rowStoreMemory()
{
    const RowStore empty;
    QCOMPARE(empty.count(), 0);
    QVERIFY(empty.isEmpty());
    QVERIFY(empty.begin() == empty.end());
    QCOMPARE(empty.backing(), RowStore::Backing::memory);
    QVERIFY(!empty.isSpilled());
    QCOMPARE(empty.rowsInRange(0, 0), QList<Row>());

    // The middle row has no cells but still takes a position. The count stays 3 and the third row
    // is at index 2, both when rows are read singly and when they are walked with the iterators.
    const QList<Row> rows {{t("a"), null}, {}, {t(""), t("ü")}};
    const RowStore store = RowStore::fromRows(rows);
    QCOMPARE(store.count(), 3);
    QCOMPARE(store.row(0), rows[0]);
    QCOMPARE(store.row(1), Row());
    QCOMPARE(store.cell(2, 1), t("ü"));
    QCOMPARE(store.cell(0, 5), null);
    QCOMPARE(store.rowsInRange(1, 3), rows.mid(1));
    QCOMPARE(QList<Row>(store.begin(), store.end()), rows);
    QCOMPARE(std::distance(store.begin(), store.end()), 3);
}

// Views wrap another store and leave it as it is. An overlay maps positions to whole replacement
// rows, and a reordered view holds a list of base positions. That list may leave positions out or
// repeat them, so the count is the length of the list and not that of the base.
void TestDatabase::rowStoreViews()
{
    QList<Row> rows;
    for (int i = 0; i < 10; ++i)
        rows.append({QString::number(i)});
    const RowStore base = RowStore::fromRows(rows);

    const RowStore overlay = RowStore::overlay(base, {{3, {t("edited")}}});
    QCOMPARE(overlay.backing(), RowStore::Backing::overlay);
    QCOMPARE(overlay.count(), 10);
    QCOMPARE(overlay.row(3), Row {t("edited")});
    QCOMPARE(overlay.cell(3, 0), t("edited"));
    QCOMPARE(overlay.row(4), Row {t("4")});

    const RowStore small = RowStore::fromRows({{t("r0")}, {t("r1")}, {t("r2")}});
    const RowStore reordered = RowStore::reordered(small, {2, 0});
    QCOMPARE(reordered.count(), 2);
    QCOMPARE(reordered.row(0), Row {t("r2")});
    QCOMPARE(reordered.row(1), Row {t("r0")});
    const RowStore repeated = RowStore::reordered(small, {1, 1});
    QCOMPARE(repeated.rowsInRange(0, 2), QList<Row>({{t("r1")}, {t("r1")}}));

    // A sort over edits: order holds base positions, patches are found under them.
    const RowStore sortedEdits = RowStore::reordered(overlay, {9, 3, 0});
    QCOMPARE(sortedEdits.row(1), Row {t("edited")});
    QCOMPARE(sortedEdits.cell(1, 0), t("edited"));
    QCOMPARE(sortedEdits.row(0), Row {t("9")});
    QCOMPARE(sortedEdits.row(2), Row {t("0")});
    QCOMPARE(sortedEdits.base(), overlay);
    QCOMPARE(sortedEdits.order(), QList<qint64>({9, 3, 0}));

    QVERIFY(!overlay.isSpilled());
    const RowStore disk = RowStore::fromDisk(spill(20));
    // Being spilled is asked through both layers of view, though the view's own backing is neither
    // disk nor memory. Code that wants to know whether reads may touch the disk must use
    // isSpilled() and not backing().
    QVERIFY(RowStore::reordered(RowStore::overlay(disk, {}), {0}).isSpilled());
    QCOMPARE(disk.backing(), RowStore::Backing::disk);
    // One past the end and -1 both give an empty row. A row with no cells looks the same, so
    // count() is what tells them apart.
    QCOMPARE(disk.row(disk.count()), Row());
    QCOMPARE(disk.row(-1), Row());
    QCOMPARE(disk.cell(1, 1), t("row-1-ä€😀"));
    QCOMPARE(RowStore::overlay(disk, {{1, {t("x")}}}).row(1), Row {t("x")});
}

// Equality compares how a store is built and not just what it shows. An overlay with no patches
// shows the same rows as its base and is still unequal to it. Two overlays are equal when base and
// patches are, even if the bases were made separately.
void TestDatabase::rowStoreEquality()
{
    const RowStore memory = RowStore::fromRows({{t("a"), null}});
    QVERIFY(memory == RowStore::fromRows({{t("a"), null}}));
    QVERIFY(memory != RowStore::fromRows({{t("a"), t("")}}));
    QVERIFY(memory != RowStore::fromRows({{t("a")}}));
    const RowStore copy = memory;
    QVERIFY(copy == memory);
    // Same rows, different case: unequal.
    QVERIFY(RowStore::overlay(memory, {}) != memory);
    QVERIFY(RowStore::overlay(memory, {{0, {t("b")}}})
            == RowStore::overlay(RowStore::fromRows({{t("a"), null}}), {{0, {t("b")}}}));
    QVERIFY(RowStore::overlay(memory, {{0, {t("b")}}})
            != RowStore::overlay(memory, {{0, {t("c")}}}));
    QVERIFY(RowStore::reordered(memory, {0, 0}) == RowStore::reordered(memory, {0, 0}));
    QVERIFY(RowStore::reordered(memory, {0, 0}) != RowStore::reordered(memory, {0}));

    // Disk stores compare by identity, not content.
    auto store = spill(3);
    // Two stores over one spill object are equal without reading a row. The second file below
    // holds the same three rows and is still different, which keeps the comparison cheap but means
    // that unequal does not prove different contents.
    const RowStore a = RowStore::fromDisk(store);
    QVERIFY(a == RowStore::fromDisk(store));
    auto writer = SpilledResultWriter::create();
    for (qint64 i = 0; i < 3; ++i)
        writer->append(numberedRow(i));
    QVERIFY(a != RowStore::fromDisk(writer->finish()));
}

// The stored form is a list of rows, each a list of texts, with null for an absent cell and an
// empty list for a row without cells. How the store was backed is not kept: memory, disk and views
// decode to plain rows in memory.
void TestDatabase::rowStoreStoredForm()
{
    const RowStore empty;
    QCOMPARE(empty.toCbor(), QCborArray());
    const RowStore emptyBack = RowStore::fromCbor(empty.toCbor());
    QCOMPARE(emptyBack, empty);
    QCOMPARE(emptyBack.backing(), RowStore::Backing::memory);

    const RowStore store = RowStore::fromRows({{t("a"), null}, {}});
    const QCborArray encoded = store.toCbor();
    QCOMPARE(encoded,
             (QCborArray {QCborArray {QStringLiteral("a"), QCborValue(nullptr)}, QCborArray {}}));
    QCOMPARE(RowStore::fromCbor(encoded), store);

    // A spilled store encodes its rows and comes back in memory.
    const RowStore disk = RowStore::fromDisk(spill(600));
    const RowStore back
        = RowStore::fromCbor(QCborValue::fromCbor(QCborValue(disk.toCbor()).toCbor()));
    QCOMPARE(back.backing(), RowStore::Backing::memory);
    QCOMPARE(back.count(), 600);
    for (qint64 i = 0; i < 600; ++i)
        QCOMPARE(back.row(i), numberedRow(i));

    // A view encodes what it shows.
    const RowStore view = RowStore::reordered(RowStore::overlay(store, {{1, {t("p")}}}), {1, 0});
    QCOMPARE(RowStore::fromCbor(view.toCbor()), RowStore::fromRows({{t("p")}, {t("a"), null}}));
}

// A cell must be text or null. Numbers and booleans are refused and not turned into text, at
// whichever level the wrong type appears: the whole value, a row or a cell.
void TestDatabase::rowStoreRejectsBadStoredForms_data()
{
    QTest::addColumn<QCborValue>("value");
    QTest::newRow("not a list") << QCborValue(QStringLiteral("rows"));
    QTest::newRow("row not a list") << QCborValue(QCborArray {QStringLiteral("a")});
    QTest::newRow("number cell") << QCborValue(QCborArray {QCborArray {1}});
    QTest::newRow("bool cell") << QCborValue(QCborArray {QCborArray {true}});
    QTest::newRow("nested list cell") << QCborValue(QCborArray {QCborArray {QCborArray {}}});
}

void TestDatabase::rowStoreRejectsBadStoredForms()
{
    QFETCH(QCborValue, value);
    QVERIFY_THROWS_EXCEPTION(DecodingError, RowStore::fromCbor(value));
}

// Expected is the sign for a against b; the test also swaps them and wants it negated. With
// numeric set, "1e3" is 1000 and beats 999; without it the leading digits 1 and 999 are compared
// and the answer flips. Among numbers NaN comes last and equals itself in any case of letters. A
// blank before or after the digits makes the cell a text, which goes behind the numbers.
void TestDatabase::compareCellText_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<int>("expected");
    QTest::newRow("10 vs 9 numeric") << "10"
                                     << "9" << true << 1;
    QTest::newRow("1e3 vs 999") << "1e3"
                                << "999" << true << 1;
    QTest::newRow("1e3 vs 999 as text") << "1e3"
                                        << "999" << false << -1;
    // Texts that are no number come after every number.
    QTest::newRow("leading blank is text") << " 5"
                                           << "4" << true << 1;
    QTest::newRow("trailing blank is text") << "5 "
                                            << "40" << true << 1;
    QTest::newRow("number vs text that sorts before it") << "999"
                                                         << "5x" << true << -1;
    QTest::newRow("empty after numbers") << ""
                                         << "7" << true << 1;
    QTest::newRow("2.50 vs 2.5") << "2.50"
                                 << "2.5" << true << 0;
    QTest::newRow("hex float") << "0x10"
                               << "15" << true << 1;
    QTest::newRow("negative") << "-3"
                              << "2" << true << -1;
    QTest::newRow("inf") << "inf"
                         << "1e308" << true << 1;
    QTest::newRow("nan vs 1") << "nan"
                              << "1" << true << 1;
    QTest::newRow("1 vs nan") << "1"
                              << "nan" << true << -1;
    QTest::newRow("nan vs inf") << "NaN"
                                << "inf" << true << 1;
    QTest::newRow("nan vs nan") << "nan"
                                << "NAN" << true << 0;
    QTest::newRow("number vs text") << "5"
                                    << "abc" << true << -1;
    QTest::newRow("digit runs by value") << "file2"
                                         << "file10" << false << -1;
    QTest::newRow("case ignored first") << "apple"
                                        << "Banana" << false << -1;
    QTest::newRow("equal texts") << "same"
                                 << "same" << false << 0;
    QTest::newRow("empty vs text") << ""
                                   << "a" << true << -1;
}

void TestDatabase::compareCellText()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, numeric);
    QFETCH(int, expected);
    QCOMPARE(vantorel::compareCellText(a, b, numeric), expected);
    QCOMPARE(vantorel::compareCellText(b, a, numeric), -expected);
}

// Sorting with a comparison that contradicts itself is undefined in C++, so this checks the rules
// over whole value lists: each value equals itself, swapping the two sides flips the sign, and a
// <= b with b <= c gives a <= c.
void TestDatabase::compareCellTextIsATotalOrder()
{
    const QStringList values {"nan", "1", "-inf", "inf", "NaN", "2.5", "2.50", "10", "9",
                              "a",   "A", "b",    "a2",  "a10", "",    " 1",   "1e3"};
    for (bool numeric : {true, false}) {
        for (const QString &a : values) {
            QCOMPARE(vantorel::compareCellText(a, a, numeric), 0);
            for (const QString &b : values) {
                const int ab = vantorel::compareCellText(a, b, numeric);
                QCOMPARE(vantorel::compareCellText(b, a, numeric), -ab);
                // Only texts that are the same, or equal numbers, compare equal.
                if (!numeric && ab == 0)
                    QCOMPARE(a, b);
            }
        }
        // Among numbers, the order is transitive, NaN included.
        const QStringList numbers {"nan", "1", "-inf", "inf", "NaN", "2.5", "2.50", "10", "9"};
        for (const QString &a : numbers)
            for (const QString &b : numbers)
                for (const QString &c : numbers) {
                    if (!numeric)
                        continue;
                    const int ab = vantorel::compareCellText(a, b, true);
                    const int bc = vantorel::compareCellText(b, c, true);
                    if (ab <= 0 && bc <= 0)
                        QVERIFY(vantorel::compareCellText(a, c, true) <= 0);
                }
    }
    // Over a mixed column (numbers, NaN, texts, empty, absent) the order is transitive too,
    // or a sort over it would be undefined: 1e3 > 999 > 5x as text would meet 1e3 < 5x.
    const QStringList mixed {"1e3",     "999", "5x", "nan", "10", "9a",  "",
                             QString(), "abc", "-2", " 3",  "3 ", "inf", "a10"};
    for (bool numeric : {true, false})
        for (const QString &a : mixed)
            for (const QString &b : mixed)
                for (const QString &c : mixed) {
                    const int ab = vantorel::compareCellText(a, b, numeric);
                    const int bc = vantorel::compareCellText(b, c, numeric);
                    if (ab <= 0 && bc <= 0)
                        QVERIFY2(vantorel::compareCellText(a, c, numeric) <= 0,
                                 qPrintable(QStringLiteral("%1 <= %2 <= %3").arg(a, b, c)));
                }
    // nan and NaN compare equal, so a stable sort leaves them in the order they came, behind the
    // real numbers.
    QStringList sorted {"nan", "3", "NaN", "1", "2"};
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return vantorel::compareCellText(a, b, true) < 0;
    });
    QCOMPARE(sorted, QStringList({"1", "2", "3", "nan", "NaN"}));
}

// ---- Spill files ---------------------------------------------------------------------------

void TestDatabase::encodeRow_data()
{
    QTest::addColumn<Row>("row");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text and absent") << Row {t("ab"), null}
                                     << QByteArray::fromHex("010200000061620"
                                                            "0");
    QTest::newRow("empty text") << Row {t("")} << QByteArray::fromHex("0100000000");
    QTest::newRow("one absent cell") << Row {null} << QByteArray::fromHex("00");
    QTest::newRow("no cells") << Row {} << QByteArray();
    QTest::newRow("multi-byte") << Row {t("é")} << QByteArray::fromHex("0102000000c3a9");
    QTest::newRow("300 bytes") << Row {QString(300, QLatin1Char('x'))}
                               << (QByteArray::fromHex("012c010000") + QByteArray(300, 'x'));
}

void TestDatabase::encodeRow()
{
    QFETCH(Row, row);
    QFETCH(QByteArray, bytes);
    QCOMPARE(SpilledResultWriter::encodeRow(row), bytes);
    QCOMPARE(SpilledResultStore::decodeRow(bytes.constData(), bytes.size()), row);
}

void TestDatabase::decodeRowCutShort()
{
    // The encoding takes 15 bytes: 7 for "ab", 1 for the absent cell, 7 for "cd". Cut at 14 the
    // last text is one byte short, and at 10 just one byte of its length is left; both times the
    // third cell is dropped whole. At 7 the first cell ends exactly at the cut and stays.
    const QByteArray full = SpilledResultWriter::encodeRow(Row {t("ab"), null, t("cd")});
    // Cut inside the third cell's text, inside its length, and right after the first cell.
    QCOMPARE(SpilledResultStore::decodeRow(full.constData(), full.size() - 1),
             (Row {t("ab"), null}));
    QCOMPARE(SpilledResultStore::decodeRow(full.constData(), 10), (Row {t("ab"), null}));
    QCOMPARE(SpilledResultStore::decodeRow(full.constData(), 7), Row {t("ab")});
    // Invalid UTF-8 is replaced, not dropped.
    const QByteArray bad = QByteArray::fromHex("0102000000ff61");
    QCOMPARE(SpilledResultStore::decodeRow(bad.constData(), bad.size()),
             Row {QStringLiteral("\uFFFDa")});
}

void TestDatabase::spillFileOnDisk()
{
    auto writer = SpilledResultWriter::create();
    const QString url = writer->url();
    QCOMPARE(QFileInfo(url).absolutePath(),
             QFileInfo(SpilledResultWriter::spoolDirectory()).absoluteFilePath());
    QVERIFY(SpilledResultWriter::spoolDirectory().endsWith(QStringLiteral("Vantorel/RowSpool")));
    // The name is a UUID in capitals without braces, so writers do not share a file name.
    QVERIFY(
        QRegularExpression(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.rows$"))
            .match(QFileInfo(url).fileName())
            .hasMatch());
    // File and folder are open to their owner alone, since query results may hold private data.
    QCOMPARE(modeOf(url), mode_t(0600));
    QCOMPARE(modeOf(SpilledResultWriter::spoolDirectory()), mode_t(0700));

    // These rows encode to 16, 0, 20 and 1 bytes, so the offsets are 0, 16, 16, 36 and the
    // position ends at 37. The row without cells shares its offset with the row after it, which is
    // how the store can tell that it is empty.
    const QList<Row> rows {{t("secret-one"), null}, {}, {t(""), t("secret-two")}, {null}};
    QByteArray plain;
    std::vector<quint64> expectedOffsets;
    for (const Row &row : rows) {
        expectedOffsets.push_back(quint64(plain.size()));
        plain += SpilledResultWriter::encodeRow(row);
        writer->append(row);
    }
    QCOMPARE(writer->offsets(), expectedOffsets);
    QCOMPARE(writer->pos(), quint64(plain.size()));
    // The cipher is taken from the writer before finish(), so the test can undo the encryption of
    // the raw file on its own.
    const CacheCipher cipher = writer->cipher();
    auto store = writer->finish();
    QCOMPARE(store->count(), 4);
    QCOMPARE(store->fileSize(), quint64(plain.size()));

    const QByteArray onDisk = fileBytes(url);
    // Encryption adds no header and no padding, so a row's offset in the file is also its offset
    // in the plain encoding. Reads at an offset depend on the two staying equal.
    QCOMPARE(onDisk.size(), plain.size());
    QVERIFY(!onDisk.contains("secret"));
    QVERIFY(onDisk != plain);
    // Underneath the encryption the bytes are the plain encodings, back to back.
    QCOMPARE(cipher.applied(0, onDisk), plain);
    for (qsizetype i = 0; i < rows.size(); ++i)
        QCOMPARE(store->row(i), rows[i]);
}

// Windows are 512 rows, so 513 rows make window 0 and a window 1 that holds a single row. The
// first read on a store loads its window, and 511 follows on from 512, so both windows are in
// after two reads. loadedWindows() lists them by age, oldest first.
void TestDatabase::spilledWindows()
{
    auto store = spill(513);
    QCOMPARE(store->count(), 513);
    QCOMPARE(store->row(512), numberedRow(512));
    QCOMPARE(store->loadedWindows(), QList<qint64>({1}));
    QCOMPARE(store->row(511), numberedRow(511));
    QCOMPARE(store->loadedWindows(), QList<qint64>({1, 0}));
    // Reading top to bottom loads each window once.
    for (qint64 i = 0; i < 513; ++i)
        QCOMPARE(store->row(i), numberedRow(i));
    QCOMPARE(store->windowLoads(), 2);
}

// Six windows fit. With 0 to 5 loaded, window 6 pushes out window 0, and loading 0 again pushes
// out window 1. Under a rule that keeps recently used windows, the read of row 0 in between would
// have saved window 0 and the lists below would differ.
void TestDatabase::spilledEvictionIsFifo()
{
    auto store = spill(3073);
    for (qint64 p : {0, 512, 1024, 1536, 2048, 2560})
        loadWindowOf(*store, p);
    QCOMPARE(store->loadedWindows(), QList<qint64>({0, 1, 2, 3, 4, 5}));
    store->row(0); // a hit does not make a window younger
    QCOMPARE(store->windowLoads(), 6);
    loadWindowOf(*store, 3072);
    QCOMPARE(store->row(3072), numberedRow(3072));
    QCOMPARE(store->loadedWindows(), QList<qint64>({1, 2, 3, 4, 5, 6}));
    loadWindowOf(*store, 0);
    QCOMPARE(store->row(0), numberedRow(0));
    QCOMPARE(store->loadedWindows(), QList<qint64>({2, 3, 4, 5, 6, 0}));
    QCOMPARE(store->windowLoads(), 8);
}

void TestDatabase::spilledOutOfRangeTouchesNothing()
{
    auto store = spill(10);
    // The range check comes before the cache: these reads neither load a window nor count as a
    // load. The largest possible position must not overflow on the way to a window number either.
    QCOMPARE(store->row(10), Row());
    QCOMPARE(store->row(-1), Row());
    QCOMPARE(store->row(std::numeric_limits<qint64>::max()), Row());
    QCOMPARE(store->windowLoads(), 0);
    QVERIFY(store->loadedWindows().isEmpty());
}

void TestDatabase::spilledReadFailure()
{
    // 3200 rows make seven windows, one more than the cache holds. Window 3 covers rows 1536 to
    // 2047.
    auto store = spill(3200);
    const QString url = store->url();
    const QByteArray original = fileBytes(url);
    // Cut the file where window 3 begins: its read comes back with nothing.
    QVERIFY(QFile::resize(url, qint64(store->offsets()[1536])));
    for (qint64 p = 1536; p < 2048; p += 97)
        QCOMPARE(store->row(p), Row());
    QCOMPARE(store->row(2047), Row());
    QCOMPARE(store->row(1535), numberedRow(1535)); // window 2 is whole
    // Mended on disk, the failed window still reads empty until it is evicted.
    {
        // Rewrites the same file with its original contents, so it is the cache and not the disk
        // that still answers with empty rows afterwards. A failed window counts as loaded, which
        // spares a broken file from being read again for each of its rows.
        QFile file(url);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(original), original.size());
    }
    QCOMPARE(store->row(1600), Row());
    // Loads the six other windows. Window 3 is the oldest, so the sixth of them evicts it, and the
    // next read of row 1600 goes to the mended file.
    for (qint64 p : {0, 512, 1024, 2048, 2560, 3072})
        loadWindowOf(*store, p);
    QVERIFY(!store->loadedWindows().contains(3));
    QCOMPARE(store->row(1600), numberedRow(1600));
    QCOMPARE(store->row(2047), numberedRow(2047));

    // A file cut inside a window keeps the rows it still holds whole.
    auto partial = spill(100);
    // Three bytes into row 50 is a marker and part of a length. Row 49 ends before the cut and is
    // whole, row 51 starts after it and is empty, and row 50 may hold at most the cells it was
    // written with.
    QVERIFY(QFile::resize(partial->url(), qint64(partial->offsets()[50]) + 3));
    QCOMPARE(partial->row(49), numberedRow(49));
    QCOMPARE(partial->row(51), Row());
    QVERIFY(partial->row(50).size() <= numberedRow(50).size());
}

// A page of rows anywhere reads only its own bytes: no window is loaded and the order row()
// follows is left alone; a page inside a loaded window comes from it; a cut file gives the rows
// it still holds whole and empty ones after.
void TestDatabase::spilledRangesReadTheirOwnBytes()
{
    auto store = spill(1600);
    const auto expected = [](qint64 first, qint64 end) {
        QList<Row> rows;
        for (qint64 i = first; i < end; ++i)
            rows.append(numberedRow(i));
        return rows;
    };
    for (const auto &[first, end] : {std::pair<qint64, qint64> {0, 16}, {500, 530}, {1584, 1600},
                                     {1590, 1700}, {-5, 3}, {7, 7}, {1600, 1610}})
        QCOMPARE(store->rows(first, end),
                 expected(std::clamp<qint64>(first, 0, 1600), std::clamp<qint64>(end, 0, 1600)));
    QCOMPARE(store->windowLoads(), 0);
    QCOMPARE(RowStore::fromDisk(store).rowsInRange(1000, 1040), expected(1000, 1040));
    QCOMPARE(store->windowLoads(), 0);
    // A range read in between does not break the run of reads that loads a window.
    store->row(1023);
    QCOMPARE(store->rows(10, 20), expected(10, 20));
    store->row(1022);
    QCOMPARE(store->loadedWindows(), QList<qint64>({1}));
    QCOMPARE(store->rows(600, 640), expected(600, 640));
    QCOMPARE(store->windowLoads(), 1);

    QVERIFY(QFile::resize(store->url(), qint64(store->offsets()[1550])));
    // The cut falls at the start of row 1550: rows 1540 to 1549 are whole, and the ten after them
    // come back empty but still present, so a page keeps its length.
    QList<Row> cut = expected(1540, 1550);
    cut.append(QList<Row>(10));
    QCOMPARE(store->rows(1540, 1560), cut);
}

// A sorted view over spilled rows reads a run of neighbouring file positions, up or down, as
// one range, and gives the rows the view's order names.
void TestDatabase::aSortedViewReadsRunsOfSpilledRows()
{
    auto store = spill(1600);
    // The order holds a rising run (7 to 10), a falling one (30 to 28), lone jumps, the last row
    // of the file beside the first, and a repeated 44. The ranges at the end start and stop inside
    // such runs, where a slip would return rows in reverse or one place off.
    const QList<qint64> order {7, 8, 9, 10, 1500, 30, 29, 28, 600, 1599, 0, 1, 44, 44, 3};
    const RowStore view = RowStore::reordered(RowStore::fromDisk(store), order);
    const auto expected = [&order](qint64 first, qint64 end) {
        QList<Row> rows;
        for (qint64 i = first; i < end; ++i)
            rows.append(numberedRow(order.at(i)));
        return rows;
    };
    // Runs alone are ranges, which load no window (a first read on its own would).
    QCOMPARE(view.rowsInRange(0, 4), expected(0, 4));
    QCOMPARE(view.rowsInRange(5, 8), expected(5, 8));
    QCOMPARE(store->windowLoads(), 0);
    for (const auto &[first, end] :
         {std::pair<qint64, qint64> {0, 15}, {2, 7}, {6, 8}, {9, 15}, {12, 14}, {14, 15}})
        QCOMPARE(view.rowsInRange(first, end), expected(first, end));
}

namespace {

// Keeps the position the scan reported beside the row, so a test can check that the two belong
// together.
struct ScannedRow
{
    qint64 position;
    Row row;
};

// The rows a scan hands over, decoded as a store decodes them.
QList<ScannedRow> scanned(const SpilledResultStore &store, qint64 first, qint64 end,
                          qint64 stopAfter = -1)
{
    QList<ScannedRow> rows;
    // The callback's answer steers the scan: true goes on, false ends it. The row is stored before
    // the answer is given, so stopping after 700 yields 701 rows. The default of -1 equals no
    // position, so the scan runs to its end.
    store.scanRows(first, end, [&](qint64 position, std::span<const CellBytes> cells) {
        Row row;
        // A scan hands over raw UTF-8 bytes per cell, with an empty optional for an absent one.
        // Turning them into text here makes the rows comparable with those from row().
        for (const CellBytes &cell : cells)
            row.append(cell ? CellText(textFromUtf8(*cell)) : std::nullopt);
        rows.append({position, row});
        return position != stopAfter;
    });
    return rows;
}

} // namespace

void TestDatabase::spilledScanReadsInFileOrder()
{
    // Enough rows for several scan pieces, so rows on both sides of a piece's end come through.
    auto store = spill(150000);
    // Guards the test itself: if rows got smaller or scan pieces larger, the file might fit in one
    // piece and the edges between pieces would no longer be covered.
    QVERIFY(store->fileSize() > 3 * quint64(SpilledResultStore::kScanBytes));
    const QList<ScannedRow> all = scanned(*store, 0, store->count());
    QCOMPARE(all.size(), store->count());
    for (qint64 i = 0; i < store->count(); ++i) {
        QCOMPARE(all[i].position, i);
        QCOMPARE(all[i].row, numberedRow(i));
    }
    QCOMPARE(store->windowLoads(), 0); // the window cache is the grid's, not the scan's

    // A scan clamps its range as rows() does, and an empty range calls back for nothing.
    const QList<ScannedRow> head = scanned(*store, -5, 3);
    QCOMPARE(head.size(), 3);
    QCOMPARE(head.first().position, 0);
    const QList<ScannedRow> tail = scanned(*store, store->count() - 2, store->count() + 9);
    QCOMPARE(tail.size(), 2);
    QCOMPARE(tail.last().row, numberedRow(store->count() - 1));
    QCOMPARE(scanned(*store, 10, 10).size(), 0);
    const QList<ScannedRow> stopped = scanned(*store, 0, store->count(), 700);
    QCOMPARE(stopped.size(), 701);
    QCOMPARE(stopped.last().row, numberedRow(700));
}

void TestDatabase::spilledScanOfADamagedFile()
{
    // Cut inside a row in the second scan piece: a scan reads what row() reads, the rows
    // before the cut whole, the cut row in part, the rest empty.
    auto store = spill(150000);
    // Row 60001 has two cells, since 60001 % 7 is 4. The first takes 1 + 4 + 5 = 10 bytes, so a
    // cut 12 bytes in leaves it whole and ends inside the length of the second. That is why
    // exactly the first cell is expected back.
    const qint64 cutRow = 60001;
    QVERIFY(store->offsets()[size_t(cutRow)] > quint64(SpilledResultStore::kScanBytes));
    QVERIFY(QFile::resize(store->url(), qint64(store->offsets()[size_t(cutRow)]) + 12));
    const QList<ScannedRow> all = scanned(*store, 0, store->count());
    QCOMPARE(all.size(), store->count());
    QCOMPARE(all[cutRow - 1].row, numberedRow(cutRow - 1));
    QCOMPARE(all[cutRow].row, Row {numberedRow(cutRow).first()});
    QCOMPARE(all[cutRow + 1].row, Row());
    QCOMPARE(all.last().row, Row());
    // Compares the scan with single reads on the same cut file, on both sides of the cut, so the
    // two ways of reading can't drift apart in how they treat a short file.
    for (qint64 i = 0; i < store->count(); i += 37)
        QCOMPARE(all[i].row, store->row(i));
}

void TestDatabase::spilledJumpsReadOneRow_data()
{
    QTest::addColumn<qint64>("rows");
    QTest::newRow("one row") << qint64(1);
    QTest::newRow("one full window") << qint64(512);
    QTest::newRow("one row past a window") << qint64(513);
    QTest::newRow("many windows") << qint64(2600);
}

void TestDatabase::spilledJumpsReadOneRow()
{
    QFETCH(qint64, rows);
    auto store = spill(rows);
    // The rows' lengths vary, so most of them start and end inside a 16-byte cipher block.
    const QList<qint64> jumps = windowEdgesJumping(rows);
    for (qint64 p : jumps)
        QCOMPARE(store->row(p), numberedRow(p));
    // The very first read loads its window; a jump after it loads none.
    QCOMPARE(store->windowLoads(), 1);
    // Read again, cell by cell as a grid does, a jumped-to row is still right.
    for (qint64 p : jumps) {
        QCOMPARE(store->row(p), numberedRow(p));
        QCOMPARE(store->row(p), numberedRow(p));
    }
    // Going on from a jumped-to row loads its window, across a window edge too.
    if (rows > 512) {
        // 511 is the last row of window 0 and 512 the first of window 1. The second read follows
        // on from the first, so it must load window 1 although its neighbour lies in another
        // window.
        QCOMPARE(store->row(511), numberedRow(511));
        QCOMPARE(store->row(512), numberedRow(512));
        QVERIFY(store->loadedWindows().contains(1));
    }
    for (qint64 i = 0; i < rows; ++i)
        QCOMPARE(store->row(i), numberedRow(i));
}

void TestDatabase::spilledShortFile_data()
{
    QTest::addColumn<qint64>("cutRow");
    QTest::addColumn<qint64>("into");
    // Where the file ends, as bytes into one row.
    QTest::newRow("at a row's start") << qint64(700) << qint64(0);
    QTest::newRow("inside a length") << qint64(700) << qint64(3);
    QTest::newRow("inside a text") << qint64(701) << qint64(9);
    QTest::newRow("at a window's first row") << qint64(1024) << qint64(0);
    QTest::newRow("inside a window's last row") << qint64(1023) << qint64(8);
}

// Cuts the file at a chosen byte and reads it twice, first by jumps that fetch one row each and
// then top to bottom through windows. Both must give the same rows, so what a user sees of a
// damaged result does not depend on how it was scrolled.
void TestDatabase::spilledShortFile()
{
    QFETCH(qint64, cutRow);
    QFETCH(qint64, into);
    const qint64 rows = 1300;
    auto store = spill(rows);
    QVERIFY(QFile::resize(store->url(), qint64(store->offsets()[size_t(cutRow)]) + into));
    // A row is whole when its last byte lies before the cut. Its end is the next row's offset, and
    // the last row, which has no next, ends at the file size.
    const auto expectWhole = [&](qint64 p) {
        const quint64 end = p + 1 < rows ? store->offsets()[size_t(p + 1)] : store->fileSize();
        return end <= store->offsets()[size_t(cutRow)] + quint64(into);
    };
    const auto expected = [&](qint64 p, const Row &got) {
        if (expectWhole(p))
            return numberedRow(p);
        if (p > cutRow)
            return Row(); // past the file's end
        const Row whole = numberedRow(p); // cut: the cells before the cut
        // For the cut row the test takes the number of cells from the answer and checks that they
        // are the leading cells of the real row. It does not fix how many survive, but a wrong or
        // invented cell fails.
        return whole.first(std::min(got.size(), whole.size()));
    };

    QCOMPARE(store->row(0), numberedRow(0)); // the first read loads window 0, which is whole
    QList<Row> jumped(rows);
    for (qint64 k = 1; k < rows; ++k) {
        // 389 shares no factor with 1300, so k from 1 to 1299 visits each position but 0 exactly
        // once, in steps far longer than one row. Positions below 512 are left out because window
        // 0 is already loaded and would answer them from memory.
        const qint64 p = (k * 389) % rows; // never a neighbour of the read before
        if (p < 512)
            continue;
        jumped[p] = store->row(p);
        QCOMPARE(jumped[p], expected(p, jumped[p]));
    }
    QCOMPARE(store->windowLoads(), 1);
    // Windows read in order agree with the rows read on their own.
    for (qint64 p = 0; p < rows; ++p) {
        const Row row = store->row(p);
        QCOMPARE(row, expected(p, row));
        if (p >= 512)
            QCOMPARE(row, jumped[p]);
    }
}

void TestDatabase::spilledDamagedFile()
{
    const qint64 rows = 1600;
    auto store = spill(rows);
    const QString url = store->url();
    QByteArray bytes = fileBytes(url);
    // Garble a stretch of window 2, lengths and markers included.
    const qint64 from = qint64(store->offsets()[1100]) + 2;
    const qint64 to = qint64(store->offsets()[1130]) + 5;
    for (qint64 i = from; i < to; ++i)
        bytes[i] = char(bytes[i] ^ char(0x5a + i));
    {
        QFile file(url);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    const auto untouched = [&](qint64 p) {
        const quint64 end = p + 1 < rows ? store->offsets()[size_t(p + 1)] : store->fileSize();
        // A row is untouched if it ends before the garbled stretch or starts after it. Such rows
        // must still be right even when they share a window with damaged ones, since each row is
        // found by its own offset and not by walking the one before.
        return end <= quint64(from) || store->offsets()[size_t(p)] >= quint64(to);
    };

    QCOMPARE(store->row(0), numberedRow(0));
    QList<Row> jumped(rows);
    for (qint64 k = 1; k < rows; ++k) {
        // Same scheme as for the short file: 577 shares no factor with 1600, so the walk visits
        // each position but 0 once without ever stepping to a neighbour.
        const qint64 p = (k * 577) % rows;
        if (p < 512)
            continue;
        jumped[p] = store->row(p);
        if (untouched(p))
            QCOMPARE(jumped[p], numberedRow(p));
    }
    // Whatever a damaged row decodes to, its window says the same.
    for (qint64 p = 512; p < rows; ++p)
        QCOMPARE(store->row(p), jumped[p]);
}

void TestDatabase::spilledTrailingEmptyRows()
{
    auto writer = SpilledResultWriter::create();
    writer->append(Row {t("x")});
    writer->append(Row {});
    writer->append(Row {});
    auto store = writer->finish();
    // The first row takes 6 bytes and the others none, so the offsets are 0, 6, 6 and the file is
    // 6 bytes long. Rows 1 and 2 start where the file ends, and reading them must give empty rows,
    // not a failed read.
    QCOMPARE(store->offsets()[1], store->fileSize());
    QCOMPARE(store->offsets()[2], store->fileSize());
    QCOMPARE(store->row(0), Row {t("x")});
    QCOMPARE(store->row(1), Row());
    QCOMPARE(store->row(2), Row());
}

void TestDatabase::spilledReadsFromManyThreads()
{
    // 20000 rows make 40 windows against the six that are kept, so eight threads keep pushing out
    // each other's windows. A reader must get its row right even if the window is evicted in the
    // meantime.
    const qint64 n = 20000;
    const RowStore rows = RowStore::fromDisk(spill(n));
    QList<int> workers {0, 1, 2, 3, 4, 5, 6, 7};
    // The workers count their misses and the test thread does the comparing. blockingMapped waits
    // for them and returns the counts in the order of the workers, so a failure shows which one
    // went wrong.
    const QList<int> failures = QtConcurrent::blockingMapped(workers, [&](int worker) {
        int bad = 0;
        // Each worker walks the windows in its own order, so loads and evictions interleave.
        for (qint64 k = 0; k < n; k += 37) {
            const qint64 i = (k * (worker + 3) + worker * 1000) % n;
            if (rows.row(i) != numberedRow(i))
                ++bad;
        }
        return bad;
    });
    QCOMPARE(failures, QList<int>(8, 0));
}

void TestDatabase::releaseDeletesOnlyItsOwnFile()
{
    auto first = spill(5);
    auto second = spill(5);
    const QString firstUrl = first->url();
    const QString secondUrl = second->url();
    {
        // The store is moved in, so the views hold the last references to it; if first still
        // pointed to it, the file would outlive the block. The file goes when the last holder
        // goes: clearing held is not enough while copy is there, and the end of the block ends
        // both.
        RowStore held = RowStore::reordered(RowStore::fromDisk(std::move(first)), {0});
        const RowStore copy = held;
        QVERIFY(QFile::exists(firstUrl));
        held = RowStore();
        QVERIFY(QFile::exists(firstUrl)); // the copy still reaches it
        QCOMPARE(copy.row(0), numberedRow(0));
    }
    QVERIFY(!QFile::exists(firstUrl));
    QVERIFY(QFile::exists(secondUrl));
    QCOMPARE(second->row(4), numberedRow(4));
}

void TestDatabase::removeSpoolDirectory()
{
    auto abandoned = SpilledResultWriter::create();
    abandoned->append(Row {t("left behind")});
    const QString leftBehind = abandoned->url();
    // Dropping a writer without finish() does not delete its file, because that is the task of the
    // finished store. Such leftovers go when the folder is removed.
    abandoned.reset();
    QVERIFY(QFile::exists(leftBehind)); // an abandoned writer leaves its file
    auto unreleased = spill(3);
    SpilledResultWriter::removeSpoolDirectory();
    QVERIFY(!QFile::exists(leftBehind));
    QVERIFY(!QDir(SpilledResultWriter::spoolDirectory()).exists());
    unreleased.reset(); // its file is already gone; releasing still does no harm
    SpilledResultWriter::removeSpoolDirectory(); // a missing folder is no failure
    // The next writer makes the folder again.
    auto next = spill(1);
    QVERIFY(QFile::exists(next->url()));
}

// The same position in the stream must give the same bytes however it is reached: in one pass,
// from an offset, in pieces or from another thread. That lets a store decrypt one row without the
// bytes before it.
void TestDatabase::cacheCipherIsSeekable()
{
    const CacheCipher cipher = CacheCipher::forNewFile();
    QByteArray plain(5000, Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 31 + 7);
    const QByteArray whole = cipher.applied(0, plain);
    QVERIFY(whole != plain);
    // 15, 16 and 17 lie around the edge of a 16-byte block, and 4999 leaves a piece of a single
    // byte. Starting at 17 means skipping one whole block and one byte of the next.
    for (qsizetype offset : {0, 1, 15, 16, 17, 255, 4095, 4999}) {
        const qsizetype length = std::min<qsizetype>(777, plain.size() - offset);
        QCOMPARE(cipher.applied(quint64(offset), plain.mid(offset, length)),
                 whole.mid(offset, length));
    }
    // Applying the cipher twice gives the plain bytes back, so one function serves both writing
    // and reading.
    QCOMPARE(cipher.applied(0, whole), plain);
    // A stream applied piece by piece matches the seekable form.
    CacheCipher::Stream stream(cipher, 5);
    QByteArray pieces = plain.mid(5);
    qsizetype done = 0;
    for (qsizetype piece : {3, 20, 1000, 1}) {
        stream.apply(pieces.data() + done, piece);
        done += piece;
    }
    stream.apply(pieces.data() + done, pieces.size() - done);
    QCOMPARE(pieces, whole.mid(5));
    QVERIFY(CacheCipher::forNewFile().applied(0, plain) != whole); // nonces differ per file
    // A cipher made from the nonce alone gives the same bytes, so within a run the nonce is what a
    // second cipher needs to read the same data.
    QCOMPARE(CacheCipher(cipher.nonce()).applied(0, plain), whole);
    // The counter carries across the nonce's bytes.
    const CacheCipher high(QByteArray(16, char(0xff)));
    const QByteArray wrapped = high.applied(0, plain);
    QCOMPARE(high.applied(4096, plain.mid(4096)), wrapped.mid(4096));
    // Pieces of two files read in turn, and on another thread, each with its own nonce.
    const CacheCipher other = CacheCipher::forNewFile();
    const QByteArray otherWhole = other.applied(0, plain);
    for (qsizetype offset : {100, 2000, 37}) {
        QCOMPARE(other.applied(quint64(offset), plain.mid(offset, 50)), otherWhole.mid(offset, 50));
        QCOMPARE(cipher.applied(quint64(offset), plain.mid(offset, 50)), whole.mid(offset, 50));
    }
    QByteArray fromThread;
    std::thread([&] { fromThread = cipher.applied(17, plain.mid(17)); }).join();
    QCOMPARE(fromThread, whole.mid(17));
}

// Unlike applied(), the sealed form notices changes: a flipped bit or a cut-off text opens to no
// value. An empty text seals and opens to a present but empty one, so callers must test for a
// value and not for emptiness.
void TestDatabase::cacheCipherSeal()
{
    const QByteArray plain = QByteArrayLiteral("cached result rows");
    const QByteArray sealed = CacheCipher::seal(plain);
    QVERIFY(!sealed.contains(plain));
    QCOMPARE(CacheCipher::open(sealed), std::optional<QByteArray>(plain));
    QCOMPARE(CacheCipher::open(CacheCipher::seal(QByteArray())),
             std::optional<QByteArray>(QByteArray()));
    QByteArray tampered = sealed;
    tampered[14] = char(tampered[14] ^ 1);
    QVERIFY(!CacheCipher::open(tampered));
    QVERIFY(!CacheCipher::open(sealed.left(10)));
}

// ---- Collecting rows -----------------------------------------------------------------------

void TestDatabase::collectorSpillsPastRowThreshold()
{
    RowCollector collector;
    // Pins the default limits: 5000 rows or 4194304 bytes (4 * 1024 * 1024) before spilling, and
    // 40000000 rows before the result is cut.
    QCOMPARE(collector.limits().spillRowThreshold, 5000);
    QCOMPARE(collector.limits().spillByteThreshold, 4194304);
    QCOMPARE(collector.limits().rowCap, 40000000);
    for (qint64 i = 0; i < 5000; ++i)
        QVERIFY(collector.append(numberedRow(i)));
    // The threshold is what still fits in memory. 5000 rows stay, and the next one moves the
    // result to disk; the rows gathered until then must keep their positions in front of it, which
    // the reads of 0, 4999 and 5000 check.
    QVERIFY(!collector.isSpilled());
    QVERIFY(collector.append(numberedRow(5000)));
    QVERIFY(collector.isSpilled());
    QVERIFY(collector.append(numberedRow(5001)));
    const RowStore rows = collector.finish();
    QCOMPARE(rows.backing(), RowStore::Backing::disk);
    QCOMPARE(rows.count(), 5002);
    for (qint64 i : {qint64(0), qint64(4999), qint64(5000), qint64(5001)})
        QCOMPARE(rows.row(i), numberedRow(i));

    // The same 5000 rows without the one that tips it over: finishing alone does not spill, so a
    // result exactly at the limit stays in memory.
    RowCollector small;
    for (qint64 i = 0; i < 5000; ++i)
        small.append(numberedRow(i));
    const RowStore inMemory = small.finish();
    QCOMPARE(inMemory.backing(), RowStore::Backing::memory);
    QCOMPARE(inMemory.count(), 5000);
    QCOMPARE(inMemory.row(4999), numberedRow(4999));
}

void TestDatabase::collectorSpillsPastByteThreshold()
{
    RowCollectorLimits limits;
    limits.spillByteThreshold = 10;
    RowCollector collector(limits);
    // Just the text counts towards the limit: an absent cell and an empty one add nothing, and
    // neither do the markers and lengths of the spill format.
    collector.append(Row {t("12345"), null, t("")}); // 5 bytes
    collector.append(Row {t("6789"), t("0")}); // exactly 10 bytes in all
    QVERIFY(!collector.isSpilled());
    collector.append(Row {t("x")}); // one more byte spills
    QVERIFY(collector.isSpilled());
    const RowStore rows = collector.finish();
    QVERIFY(rows.isSpilled());
    QCOMPARE(rows.rowsInRange(0, 3),
             QList<Row>({{t("12345"), null, t("")}, {t("6789"), t("0")}, {t("x")}}));
}

// The cap is reached without being passed at 10 rows: the result is complete and not marked. The
// 11th append returns false, drops its row and sets truncated, so a caller can stop fetching. With
// spilling set at 4 rows, the cap is checked on a result that is already on disk.
void TestDatabase::collectorCap()
{
    RowCollectorLimits limits;
    limits.rowCap = 10;
    limits.spillRowThreshold = 4;
    RowCollector exact(limits);
    for (qint64 i = 0; i < 10; ++i)
        QVERIFY(exact.append(numberedRow(i)));
    QVERIFY(!exact.truncated());
    QCOMPARE(exact.finish().count(), 10);

    RowCollector over(limits);
    for (qint64 i = 0; i < 10; ++i)
        over.append(numberedRow(i));
    QVERIFY(!over.append(numberedRow(10)));
    QVERIFY(over.truncated());
    QCOMPARE(over.count(), 10);
    const RowStore rows = over.finish();
    QCOMPARE(rows.count(), 10);
    QCOMPARE(rows.row(9), numberedRow(9));
}

void TestDatabase::collectorWithoutSpilling()
{
    RowCollectorLimits limits;
    limits.spillEnabled = false;
    // Far below the 100 rows added, so the result stays in memory because spilling is off and not
    // because it is small.
    limits.spillRowThreshold = 2;
    RowCollector collector(limits);
    for (qint64 i = 0; i < 100; ++i)
        collector.append(numberedRow(i));
    QVERIFY(!collector.isSpilled());
    const RowStore rows = collector.finish();
    QCOMPARE(rows.backing(), RowStore::Backing::memory);
    QCOMPARE(rows.row(99), numberedRow(99));
    // Not even a spill file that was opened and left unused may be there. The check holds because
    // init() clears the folder beforehand.
    QVERIFY(!QDir(SpilledResultWriter::spoolDirectory()).exists()
            || QDir(SpilledResultWriter::spoolDirectory()).isEmpty());
}

// A collector owns its spill file until finish() hands it on. If the query fails and the collector
// is destroyed, or discard() is called, the file must go with it. After discard() finish() still
// works and gives no rows.
void TestDatabase::collectorDiscardsItsSpillFile()
{
    RowCollectorLimits limits;
    limits.spillRowThreshold = 2;
    const QDir spool(SpilledResultWriter::spoolDirectory());
    {
        RowCollector unfinished(limits);
        for (qint64 i = 0; i < 5; ++i)
            unfinished.append(numberedRow(i));
        QVERIFY(unfinished.isSpilled());
        QCOMPARE(spool.entryList(QDir::Files).size(), 1);
    }
    QCOMPARE(spool.entryList(QDir::Files).size(), 0);

    RowCollector discarded(limits);
    for (qint64 i = 0; i < 5; ++i)
        discarded.append(numberedRow(i));
    discarded.discard();
    QCOMPARE(spool.entryList(QDir::Files).size(), 0);
    QCOMPARE(discarded.finish().count(), 0);
}

// One row is within the threshold, so the first append works; the second needs a spill file and
// throws the error meant for the user. The collector must not call itself spilled after that, as
// no file was made.
void TestDatabase::collectorSpillFailure()
{
    // A file where the spool folder should be: the spill file cannot be made.
    const QString spool = SpilledResultWriter::spoolDirectory();
    {
        QFile blocker(spool);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    RowCollectorLimits limits;
    limits.spillRowThreshold = 1;
    RowCollector collector(limits);
    QVERIFY(collector.append(numberedRow(0)));
    QVERIFY_THROWS_EXCEPTION(UserFacingError, collector.append(numberedRow(1)));
    QVERIFY(!collector.isSpilled());
    QVERIFY_THROWS_EXCEPTION(UserFacingError, SpilledResultWriter::create());
    // Takes the blocking file away again, so later tests can make the folder at this path.
    QVERIFY(QFile::remove(spool));
}

void TestDatabase::collectorSpillWriteFailure_data()
{
    // Rows here run to about 30 bytes (row 1234 takes 9 + 23 = 32), so even 5000 of them come to
    // well over the 64 KiB limit set in the test. What differs is when the failing write happens.
    QTest::addColumn<qint64>("rows");
    // Spilled rows are written out in pieces: the failing write comes while rows still
    // arrive, or only when the last piece goes out as the result is finished.
    QTest::newRow("while appending") << qint64(40000);
    QTest::newRow("when finishing") << qint64(5000);
}

void TestDatabase::collectorSpillWriteFailure()
{
    QFETCH(qint64, rows);
    // A file size limit of 64 KiB makes the spill file's writes fail part way.
    rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Lowers the soft limit alone. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 64 * 1024;
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write call fails with an error instead, and that error is what the test
    // is about.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    RowCollectorLimits limits;
    limits.spillRowThreshold = 10;
    RowCollector collector(limits);
    QString message;
    try {
        for (qint64 i = 0; i < rows; ++i)
            collector.append(numberedRow(i));
        collector.finish();
    } catch (const UserFacingError &error) {
        message = error.message();
    }
    // Puts limit and handler back before the checks below, since a failed check leaves the
    // function at once and would keep the small limit for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    // Never a result missing its last rows.
    QVERIFY2(message.startsWith(QStringLiteral("Couldn't write a spill file")),
             qPrintable(message));
}

// ---- Schema values, console, interfaces ----------------------------------------------------

void TestDatabase::columnTypeTests_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<bool>("temporal");
    for (const char *n : {"int2", "int4", "int8", "numeric", "float4", "float8", "money"})
        QTest::newRow(n) << n << true << false;
    for (const char *n : {"date", "time", "timetz", "timestamp", "timestamptz"})
        QTest::newRow(n) << n << false << true;
    QTest::newRow("INT4") << "INT4" << false << false;
    QTest::newRow("double precision") << "double precision" << false << false;
    QTest::newRow("interval") << "interval" << false << false;
    QTest::newRow("text") << "text" << false << false;
}

void TestDatabase::columnTypeTests()
{
    QFETCH(QString, typeName);
    QFETCH(bool, numeric);
    QFETCH(bool, temporal);
    ColumnInfo column;
    column.typeName = typeName;
    QCOMPARE(column.isNumeric(), numeric);
    QCOMPARE(column.isTemporal(), temporal);
}

// Labels on the column itself win if there are some; an empty list counts as none. Otherwise they
// are looked up under "schema.type". The bare "status" entry holds wrong labels to prove that the
// type name alone is never used, and a schema that is not in the map gives no value and not a near
// match. Any labels need the type kind "e".
void TestDatabase::columnEnumLabels()
{
    const QHash<QString, QStringList> byType {
        {"public.status", {"new", "paid"}}, {"status", {"wrong"}}, {"other.status", {"other"}}};
    ColumnInfo column;
    column.typeName = QStringLiteral("status");
    column.typeSchema = QStringLiteral("public");
    column.typeKind = QStringLiteral("e");
    QCOMPARE(column.enumLabels(byType), std::optional<QStringList>({"new", "paid"}));
    column.enumValues = QStringList();
    QCOMPARE(column.enumLabels(byType), std::optional<QStringList>({"new", "paid"}));
    column.enumValues = QStringList {"a", "b"};
    QCOMPARE(column.enumLabels(byType), std::optional<QStringList>({"a", "b"}));
    column.enumValues.reset();
    column.typeKind = QStringLiteral("b");
    QCOMPARE(column.enumLabels(byType), std::nullopt);
    column.typeKind = QStringLiteral("e");
    column.typeSchema = QStringLiteral("missing");
    QCOMPARE(column.enumLabels(byType), std::nullopt);
}

void TestDatabase::schemaKinds()
{
    QCOMPARE(relationKindFromRawValue(QStringLiteral("S")), RelationKind::sequence);
    // Letter case matters: "S" is a sequence and "s" is nothing.
    QCOMPARE(relationKindFromRawValue(QStringLiteral("s")), std::nullopt);
    QCOMPARE(typeKindFromRawValue(QStringLiteral("b")), std::nullopt);
    QCOMPARE(typeKindFromRawValue(QStringLiteral("e")), TypeKind::enumType);
    QCOMPARE(routineKindFromRawValue(QStringLiteral("w")), RoutineKind::window);
    QCOMPARE(constraintKindFromRawValue(QStringLiteral("x")), ConstraintKind::exclusion);
    QStringList raw;
    for (auto k :
         {RelationKind::table, RelationKind::partitionedTable, RelationKind::view,
          RelationKind::materializedView, RelationKind::sequence, RelationKind::foreignTable})
        raw << rawValue(k);
    for (auto k : {ConstraintKind::primaryKey, ConstraintKind::foreignKey, ConstraintKind::unique,
                   ConstraintKind::check, ConstraintKind::exclusion, ConstraintKind::trigger})
        raw << rawValue(k);
    for (auto k : {RoutineKind::function, RoutineKind::procedure, RoutineKind::aggregate,
                   RoutineKind::window})
        raw << rawValue(k);
    // The letters are those of the PostgreSQL catalogues and repeat between the kinds: "p" is a
    // partitioned table, a primary key or a procedure, depending on which list it came from. So a
    // raw value can be read back just by the function for its own kind.
    QCOMPARE(raw.join(QString()), QStringLiteral("rpvmSfpfucxtfpaw"));
    for (const QString &r : raw.mid(0, 6))
        QCOMPARE(rawValue(*relationKindFromRawValue(r)), r);
}

void TestDatabase::schemaValueEquality()
{
    // An empty list that was loaded is not the same as nothing loaded yet. A view has to tell "no
    // tables" from "not asked".
    QCOMPARE(Loaded<QList<int>>::loaded({}) == Loaded<QList<int>>::idle(), false);
    QVERIFY(Loaded<QList<int>>::loading() == Loaded<QList<int>>::loading());
    QVERIFY(Loaded<QList<int>>::failed("a") != Loaded<QList<int>>::failed("b"));
    QVERIFY(Loaded<QList<int>>::loaded({1}) == Loaded<QList<int>>::loaded({1}));
    QVERIFY(Loaded<QList<int>>::loaded({1}) != Loaded<QList<int>>::loaded({2}));
    QCOMPARE(*Loaded<QList<int>>::loaded({3}).value(), QList<int>({3}));
    QCOMPARE(Loaded<QList<int>>::failed("boom").errorMessage(), QStringLiteral("boom"));

    ColumnInfo a;
    a.id = 1;
    a.name = QStringLiteral("customer_id");
    ColumnInfo b = a;
    QVERIFY(a == b);
    QCOMPARE(qHash(a), qHash(b));
    b.fkTarget
        = FKTarget {QStringLiteral("public"), QStringLiteral("customers"), QStringLiteral("id")};
    QVERIFY(a != b);
    // Unequal values may share a hash in general. Checking that these differ shows that the
    // foreign key target, and below it the default expression, take part in the hash.
    QVERIFY(qHash(a) != qHash(b));
    ColumnInfo c = a;
    c.defaultExpr = QString(); // present but empty differs from absent
    QVERIFY(a != c);
    QVERIFY(qHash(a) != qHash(c));

    RelationInfo r1 {7, "public", "t", RelationKind::table, "me", std::nullopt};
    RelationInfo r2 = r1;
    r2.kind = RelationKind::view;
    QVERIFY(r1 != r2);
    // The two relations differ in kind alone, so equality must look at more than the id, or a set
    // would keep just one of them.
    QCOMPARE(QSet<RelationInfo>({r1, r2, r1}).size(), 2);
}

void TestDatabase::consoleEntries()
{
    const ConsoleEntry a(ConsoleEntry::Kind::query, QStringLiteral("SELECT 1"), 3, 1);
    const ConsoleEntry b(ConsoleEntry::Kind::error, QStringLiteral("failed"));
    QVERIFY(a.id != b.id);
    QVERIFY(!a.id.isNull());
    // The entry stamps itself with the current time. A minute of slack keeps a slow machine from
    // failing the test.
    QVERIFY(qAbs(a.timestamp.msecsTo(QDateTime::currentDateTime())) < 60000);
    QCOMPARE(a.durationMS, std::optional<qint64>(3));
    QCOMPARE(b.rowCount, std::nullopt);
    // Pins the number behind the name, so reordering the enum shows up here.
    QCOMPARE(int(ConsoleEntry::Kind::notice), 3);
}

// The lists come back as loaded and empty, not as idle or failed, so a caller sees a finished load
// and need not treat this provider specially. Relation ids are not checked, and even -1 gives
// empty lists.
void TestDatabase::emptySchemaProvider()
{
    EmptySchemaProvider provider;
    const SchemaTopLevel top = test::waitFor(provider.loadTopLevel());
    QVERIFY(top.schemas.isLoaded() && top.schemas.value()->isEmpty());
    QVERIFY(top.relations.isLoaded() && top.relations.value()->isEmpty());
    QVERIFY(top.routines.isLoaded() && top.routines.value()->isEmpty());
    QVERIFY(top.types.isLoaded() && top.types.value()->isEmpty());
    QVERIFY(top.extensions.isLoaded() && top.extensions.value()->isEmpty());
    QVERIFY(top.enumValues.isEmpty() && top.foreignKeys.isEmpty() && top.allColumns.isEmpty());
    for (qint64 id : {qint64(0), qint64(-1), qint64(42)}) {
        QVERIFY(test::waitFor(provider.loadColumns(id)).isEmpty());
        QVERIFY(test::waitFor(provider.loadIndexes(id)).isEmpty());
        QVERIFY(test::waitFor(provider.loadConstraints(id)).isEmpty());
        QVERIFY(test::waitFor(provider.loadTriggers(id)).isEmpty());
    }
}

// Checks the fixture other tests build on. Running a query before connecting throws and does not
// report a backend id. Scripted outcomes are used up in the order they were queued, results and
// errors alike; when none is left, a query succeeds with its own SQL in the result.
void TestDatabase::fakeDriver()
{
    FakeDriver driver(DatabaseEngine::mysql);
    QCOMPARE(driver.dialect()->engine(), DatabaseEngine::mysql);
    bool reported = false;
    QVERIFY_THROWS_EXCEPTION(QueryRunError,
                             test::waitFor(driver.execute(QStringLiteral("SELECT 1"), {},
                                                          [&](qint32) { reported = true; })));
    QVERIFY(!reported);

    driver.failConnect(QStringLiteral("MySQL: Access denied"));
    try {
        test::waitFor(driver.connect());
        QFAIL("connect should fail");
    } catch (const QueryRunError &e) {
        QCOMPARE(e.message(), QStringLiteral("MySQL: Access denied"));
    }
    test::waitFor(driver.close()); // close after a failed connect does no harm
    QCOMPARE(driver.closeCount(), 1);

    FakeDriver good;
    QCOMPARE(test::waitFor(good.connect()), std::optional<QString>("Fake 1.0"));
    QueryResult scripted;
    scripted.rows = RowStore::fromRows({{t("1")}});
    good.enqueueResult(scripted);
    good.enqueueError(QStringLiteral("syntax error"));
    qint32 backend = 0;
    const QueryResult first = test::waitFor(good.execute(
        QStringLiteral("SELECT $1"), {QStringLiteral("x")}, [&](qint32 id) { backend = id; }));
    QCOMPARE(backend, 42);
    QCOMPARE(first.rows.row(0), Row {t("1")});
    QVERIFY_THROWS_EXCEPTION(QueryRunError, test::waitFor(good.execute(QStringLiteral("bad"))));
    QCOMPARE(test::waitFor(good.execute(QStringLiteral("SELECT 2"))).sql,
             QStringLiteral("SELECT 2"));
    // The failed query is recorded as well, so a test can count on calls() holding what was asked
    // and not just what worked.
    QCOMPARE(good.calls().size(), 3);
    QCOMPARE(good.calls().first().binds, BindValues({QStringLiteral("x")}));
}

void TestDatabase::fakeDriverCancel()
{
    FakeDriver driver;
    test::waitFor(driver.connect());
    // From here on an execute waits until something ends it, which gives the test a query in
    // flight to cancel.
    driver.setHoldExecutes(true);
    std::optional<QString> failure;
    bool done = false;
    // The coroutine reaches the captured locals through the lambda object, so the lambda has a
    // name and lives as long as the task. Started from a temporary lambda, it would resume with
    // captures that are gone.
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await driver.execute(QStringLiteral("SELECT pg_sleep(10)"));
        } catch (const QueryRunError &e) {
            failure = e.message();
        }
        done = true;
    };
    auto task = run();
    // The event loop runs until the query is really waiting. Cancelling sooner could come before
    // there is anything to cancel.
    QTRY_COMPARE(driver.waitingExecutes(), 1);
    QVERIFY(!done);
    test::waitFor(driver.cancel(42));
    QTRY_VERIFY(done);
    QCOMPARE(failure, std::optional<QString>("canceling statement due to user request"));
    QCOMPARE(driver.cancelledBackendIDs(), QList<qint32>({42}));

    // The owner's token ends a held execute too.
    CancellationToken token;
    bool cancelled = false;
    auto owned = [&]() -> QCoro::Task<> {
        try {
            co_await driver.execute(QStringLiteral("SELECT 1"), {}, {}, token);
        } catch (const CancelledError &) {
            cancelled = true;
        }
    };
    auto ownedTask = owned();
    QTRY_COMPARE(driver.waitingExecutes(), 1);
    token.cancel();
    QTRY_VERIFY(cancelled);
}

void TestDatabase::fakeSchemaProviderAndTunnel()
{
    FakeSchemaProvider provider;
    ColumnInfo id;
    id.id = 1;
    id.name = QStringLiteral("id");
    provider.setColumns(7, {id});
    // A scripted failure belongs to one kind of load and one relation: the indexes of relation 7
    // fail while its columns still load.
    provider.failLoad(FakeSchemaProvider::Load::indexes, 7, QStringLiteral("permission denied"));
    QCOMPARE(test::waitFor(provider.loadColumns(7)), QList<ColumnInfo>({id}));
    QVERIFY(test::waitFor(provider.loadColumns(8)).isEmpty());
    QVERIFY_THROWS_EXCEPTION(UserFacingError, test::waitFor(provider.loadIndexes(7)));
    // Loads are counted per kind and recorded in order, and asking for relation 8, for which
    // nothing was set, counts as well.
    QCOMPARE(provider.callCount(FakeSchemaProvider::Load::columns), 2);
    QCOMPARE(provider.requestedRelations(FakeSchemaProvider::Load::columns), QList<qint64>({7, 8}));

    FakeTunnel tunnel(51234);
    QCOMPARE(test::waitFor(tunnel.start()), 51234);
    QCOMPARE(tunnel.localPort(), 51234);
    // Stops the tunnel through its interface, as the code that owns a tunnel would, and then asks
    // the fake: the port is back to 0 and the stop was counted.
    DatabaseTunnel &asTunnel = tunnel;
    test::waitFor(asTunnel.stop());
    QCOMPARE(tunnel.localPort(), 0);
    QCOMPARE(tunnel.stopCount(), 1);
}

VANTOREL_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
