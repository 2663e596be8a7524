/*
 * Drives the SQL Server connection and driver against the scripted library and checks both what
 * they return and what they leave behind: the commands sent, the login records and the open
 * handles. A typical test scripts replies by command text, connects, runs a statement and then
 * reads the fake's record; a text without a script succeeds with no results, so tests script just
 * the texts they care about. Tasks are run to their end with waitFor, except in the cancel tests,
 * which keep one running and act on it from outside. The closing tests need no session and check
 * the FreeTDS configuration file and the dialect's SQL.
 */
#include "FakeSQLServerLibrary.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/QueryRunError.h"
#include "core/database/SQLServerDialect.h"
#include "core/drivers/sqlserver/FreeTDSConfig.h"
#include "core/drivers/sqlserver/SQLServerConnection.h"
#include "core/drivers/sqlserver/SQLServerDriver.h"
#include "core/results/ResultGridColumns.h"

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sybdb.h>
#include <sybfront.h>

using namespace vantorel;
using vantorel::test::FakeSQLServerLibrary;
using Cell = FakeSQLServerLibrary::Cell;
using ResultSet = FakeSQLServerLibrary::ResultSet;
using Reply = FakeSQLServerLibrary::Reply;

Q_DECLARE_METATYPE(QList<int>)

namespace {

// A cancel ends the server session; the statement's error says what that did to a transaction.
const QString kKilledMessage = QStringLiteral(
    "Query cancelled. Stopping it ended the SQL Server session, so any open transaction was "
    "rolled back.");

// Without a database the connection sends no USE, so the only command of a connect is the version
// query.
SQLServerConnection::Params params(const QString &database = QString())
{
    SQLServerConnection::Params p;
    p.host = QStringLiteral("db.example");
    p.port = 1433;
    p.username = QStringLiteral("sa");
    p.password = QStringLiteral("secret");
    p.database = database;
    p.appName = QStringLiteral("Vantorel");
    return p;
}

// Every column is SYBVARCHAR, so a cell's bytes come back as the text written in the test. A test
// that needs another type overwrites the types afterwards.
ResultSet rowsOf(QList<QByteArray> names, QList<QList<Cell>> rows)
{
    ResultSet r;
    r.names = names;
    for (qsizetype i = 0; i < names.size(); ++i)
        r.types.append(SYBVARCHAR);
    r.rows = rows;
    return r;
}

// Without names numCols() answers 0, which is what makes this a statement without columns, such as
// an UPDATE.
ResultSet countOf(qint64 count)
{
    ResultSet r;
    r.count = count;
    return r;
}

Reply replyOf(QList<ResultSet> results)
{
    Reply reply;
    reply.results = results;
    return reply;
}

// The message has severity 16, which SQL Server uses for errors in the statement. With no message
// nothing is reported, and the connection has to fall back on a text of its own.
Reply failing(const QByteArray &message = QByteArray())
{
    Reply reply;
    reply.execFails = true;
    if (!message.isEmpty())
        reply.messages.append({16, message});
    return reply;
}

// The QueryRunError a task ends with, if any.
template<typename T>
std::optional<QueryRunError> failureOf(QCoro::Task<T> task)
{
    // Only a QueryRunError is turned into a value; another exception passes through and fails the
    // test.
    try {
        vantorel::test::waitFor(std::move(task));
    } catch (const QueryRunError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

// Each slot builds its own fake and its own connection, so no session or script carries over from
// one test to the next. A slot ending in _data supplies the rows for the slot named without that
// ending.
class TestSQLServer : public QObject
{
    Q_OBJECT

private slots:
    void loginSendsTheAccountTheAppAndUtf8()
    {
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        // The scripted version text has two lines, and connect must return only the first.
        lib->script(QStringLiteral("SELECT @@VERSION"),
                    replyOf({rowsOf({""},
                                    {{QByteArray("Microsoft SQL Server 2022 (RTM) - 16.0\n"
                                                 "\tCopyright (C) 2022 Microsoft\n")}})}));
        SQLServerConnection connection(lib);
        auto p = params();
        p.sslMode = SSLMode::verifyFull;
        p.queryTimeoutSeconds = 0;
        const QString version = QCoro::waitFor(connection.connect(p));
        QCOMPARE(version, QStringLiteral("Microsoft SQL Server 2022 (RTM) - 16.0"));
        QCOMPARE(lib->logins().size(), 1);
        // The fake keeps login records after they are freed, so this one can still be read
        // although connect is over.
        const auto login = lib->logins().first();
        QCOMPARE(login.names.value(SQLServerLibrary::loginUser), QByteArray("sa"));
        QCOMPARE(login.names.value(SQLServerLibrary::loginPassword), QByteArray("secret"));
        QCOMPARE(login.names.value(SQLServerLibrary::loginApp), QByteArray("Vantorel"));
        QCOMPARE(login.names.value(SQLServerLibrary::loginCharset), QByteArray("UTF-8"));
        QCOMPARE(login.version, 8);
        // The test sets no login timeout, so the 15 seconds come from the code under test.
        QCOMPARE(lib->loginTime(), 15);
        QCOMPARE(lib->queryTime(), 0);
        QCOMPARE(lib->servers().first().host, QStringLiteral("db.example"));
        QCOMPARE(lib->servers().first().port, 1433);
        QCOMPARE(lib->servers().first().sslMode, SSLMode::verifyFull);
        // The record is needed only to open the session and is released once, before the
        // connection is closed.
        QCOMPARE(lib->freedLogins(), 1);
        // The first number the fake gives out; the connection reads it from the session it opened.
        QCOMPARE(connection.spid(), 57);
        // No database: no USE.
        QCOMPARE(lib->commands(), QStringList {QStringLiteral("SELECT @@VERSION")});
        QCoro::waitFor(connection.close());
        QCOMPARE(lib->openHandles(), 0);
    }

    // Inside a bracketed T-SQL name a closing bracket is written twice, so a]b becomes [a]]b].
    // Left single, it would end the name after the a. The USE has to come before the version
    // query.
    void databaseIsSelectedWithItsBracketsDoubled()
    {
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        SQLServerConnection connection(lib);
        QCoro::waitFor(connection.connect(params(QStringLiteral("a]b"))));
        QCOMPARE(lib->commands(),
                 (QStringList {QStringLiteral("USE [a]]b]"), QStringLiteral("SELECT @@VERSION")}));
        QCoro::waitFor(connection.close());
    }

    void versionText_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << std::optional<QString>() << "Microsoft SQL Server";
        // Blank lines in front don't count as the first line, and the tab and spaces around the
        // text are dropped as well.
        QTest::newRow("first line trimmed")
            << std::optional<QString>("\n\n \tMicrosoft SQL Server 2019 \t\nCopyright")
            << "Microsoft SQL Server 2019";
        QTest::newRow("one line") << std::optional<QString>(" X ") << "X";
        // A value of blanks gives an empty text; the general product name stands in only when
        // there is no value at all.
        QTest::newRow("only blanks") << std::optional<QString>(" \t ") << "";
    }
    void versionText()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(QString, expected);
        QCOMPARE(SQLServerConnection::versionText(value), expected);
    }

    // The rows follow the steps of a connect: initialize, login record, open, USE, version. The
    // expected texts show the order of preference: the server's message, then the library's error,
    // then a text naming the command that failed.
    void connectFailures_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("handlesLeft");
        QTest::newRow("init") << "init"
                              << "SQL Server: db-lib failed to initialize." << 0;
        QTest::newRow("login record") << "login"
                                      << "SQL Server: couldn't allocate a login record." << 0;
        // The fake reports the library's "Unable to connect" as well, after this message, and the
        // server's reason must still win.
        QTest::newRow("login failed, server says why") << "open-message"
                                                       << "Login failed for user 'sa'." << 0;
        QTest::newRow("open failed, library says why")
            << "open"
            << "Unable to connect: Adaptive Server is unavailable" << 0;
        QTest::newRow("USE fails, server says why") << "use-message"
                                                    << "Database 'nope' does not exist." << 0;
        QTest::newRow("USE fails silently") << "use"
                                            << "SQL Server: 'USE [nope]' failed." << 0;
        QTest::newRow("version fails") << "version"
                                       << "SQL Server: 'SELECT @@VERSION' failed." << 0;
    }
    void connectFailures()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        QFETCH(int, handlesLeft);
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        lib->initializeFails = situation == "init";
        lib->loginFails = situation == "login";
        // Matches both open situations; the one with a message also sets the text to report.
        lib->openFails = situation.startsWith("open");
        if (situation == "open-message")
            lib->openMessage = "Login failed for user 'sa'.";
        if (situation == "use-message")
            lib->script("USE [nope]", failing("Database 'nope' does not exist."));
        if (situation == "use")
            lib->script("USE [nope]", failing());
        if (situation == "version")
            lib->script("SELECT @@VERSION", failing());
        SQLServerConnection connection(lib);
        // Each situation asks for a database, so the version case first gets past a USE that
        // succeeds because nothing is scripted for it.
        QCOMPARE(test::errorOf(connection.connect(params(QStringLiteral("nope")))), expected);
        // When USE or the version query fails, the session is already open, so connect itself has
        // to close it before it reports the error.
        QCOMPARE(lib->openHandles(), handlesLeft);
        // Zero stands for no session.
        QCOMPARE(connection.spid(), 0);
        // The login record is freed on every path that allocated one.
        QCOMPARE(lib->freedLogins(), lib->logins().size());
        // The connection has no handle afterwards.
        const auto failure = failureOf(connection.execute(QStringLiteral("SELECT 1")));
        QVERIFY(failure);
        // Callers can recognise a missing connection by its kind without comparing message texts.
        QCOMPARE(failure->kind(), QueryRunError::Kind::notConnected);
    }

    // The last result set that has columns is the answer, and its rows win over any counts. Counts
    // are added up and reported only when no statement in the batch returned columns.
    void batchesAnswerTheLastResultSet_data()
    {
        QTest::addColumn<QList<ResultSet>>("results");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<std::optional<qint64>>("affected");
        QTest::newRow("update then select")
            << QList<ResultSet> {countOf(3), rowsOf({"a"}, {{"1"}, {"2"}})} << QStringList {"a"}
            << QList<Row> {{"1"}, {"2"}} << std::optional<qint64>();
        // 2 + 5 = 7 affected rows, with no columns and no rows.
        QTest::newRow("two updates") << QList<ResultSet> {countOf(2), countOf(5)} << QStringList {}
                                     << QList<Row> {} << std::optional<qint64>(7);
        // The first select's column and row are dropped entirely. The empty cell is a NULL and
        // must arrive as one, not as an empty text.
        QTest::newRow("two selects")
            << QList<ResultSet> {rowsOf({"a"}, {{"1"}}), rowsOf({"b", "c"}, {{"x", {}}})}
            << QStringList {"b", "c"} << QList<Row> {{"x", std::nullopt}}
            << std::optional<qint64>();
        // The later UPDATE doesn't push out the select's rows, and its count of 4 isn't reported.
        QTest::newRow("select then update")
            << QList<ResultSet> {rowsOf({"a"}, {{"1"}}), countOf(4)} << QStringList {"a"}
            << QList<Row> {{"1"}} << std::optional<qint64>();
        // A column without a name is called after its position counted from 1, so the first is
        // col1 and the third col3; the named one between them still takes up a position.
        QTest::newRow("unnamed columns")
            << QList<ResultSet> {rowsOf({"", "n", ""}, {{"1", "2", "3"}})}
            << QStringList {"col1", "n", "col3"} << QList<Row> {{"1", "2", "3"}}
            << std::optional<qint64>();
    }
    void batchesAnswerTheLastResultSet()
    {
        QFETCH(QList<ResultSet>, results);
        QFETCH(QStringList, columns);
        QFETCH(QList<Row>, rows);
        QFETCH(std::optional<qint64>, affected);
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        lib->script("batch", replyOf(results));
        SQLServerConnection connection(lib);
        QCoro::waitFor(connection.connect(params()));
        const QueryResult result = QCoro::waitFor(connection.execute(QStringLiteral("batch")));
        QStringList names;
        for (const QueryColumn &c : result.columns)
            names << c.name;
        QCOMPARE(names, columns);
        QCOMPARE(result.rows.rowsInRange(0, result.rows.count()), rows);
        QCOMPARE(result.rowsAffected, affected);
        // Counts the rows of the set that was kept, so a batch of updates alone gives 0.
        QCOMPARE(result.fullRowCount, qint64(rows.size()));
        QCOMPARE(result.sql, QStringLiteral("batch"));
        QVERIFY(!result.truncated);
        QCoro::waitFor(connection.close());
    }

    // Several codes share a name, as 58 and 61 both give datetime and 60 and 122 both give money,
    // so a code can't be found back from its name.
    void columnTypesAreNamedByCode()
    {
        const QList<QPair<int, QString>> table
            = {{34, "image"},      {35, "text"},     {37, "varbinary"}, {39, "varchar"},
               {45, "varbinary"},  {47, "char"},     {48, "tinyint"},   {50, "bit"},
               {52, "smallint"},   {56, "int"},      {58, "datetime"},  {59, "real"},
               {60, "money"},      {61, "datetime"}, {62, "float"},     {106, "decimal"},
               {108, "numeric"},   {122, "money"},   {127, "bigint"},   {36, "sql_variant"},
               {42, "sql_variant"}};
        for (const auto &[code, name] : table)
            QCOMPARE(SQLServerConnection::typeName(code), name);
    }

    // Result columns carry the catalogue's names of their types, so the grids class them as
    // the table browser does.
    void resultColumnsCarryCatalogueNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<bool>("temporal");
        // The row's name joins code and type, as in "48 int2", so a failure shows which pair
        // broke.
        const auto add = [](int code, const char *typeName, bool numeric, bool temporal) {
            QTest::addRow("%d %s", code, typeName)
                << code << QString::fromUtf8(typeName) << numeric << temporal;
        };
        // Codes 48 and 52 share int2 here, although typeName() keeps them apart as tinyint and
        // smallint.
        add(48, "int2", true, false);
        add(52, "int2", true, false);
        add(56, "int4", true, false);
        add(127, "int8", true, false);
        add(106, "numeric", true, false);
        add(108, "numeric", true, false);
        // Both money codes are classed as numeric, the same as decimal.
        add(60, "numeric", true, false);
        add(122, "numeric", true, false);
        add(59, "float4", true, false);
        add(62, "float8", true, false);
        add(58, "timestamp", false, true);
        add(61, "timestamp", false, true);
        // A bit is neither numeric nor temporal; the grid knows it by the name bool alone.
        add(50, "bool", false, false);
        add(39, "varchar", false, false);
        add(35, "text", false, false);
        add(34, "bytea", false, false);
    }
    void resultColumnsCarryCatalogueNames()
    {
        QFETCH(int, code);
        QFETCH(QString, typeName);
        QFETCH(bool, numeric);
        QFETCH(bool, temporal);
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        ResultSet set = rowsOf({"v"}, {{"1"}});
        // Replaces the varchar type that rowsOf sets. Only the column's description is checked
        // below, not the cell.
        set.types = {code};
        lib->script("select", replyOf({set}));
        SQLServerConnection connection(lib);
        QCoro::waitFor(connection.connect(params()));
        const QueryResult result = QCoro::waitFor(connection.execute(QStringLiteral("select")));
        // A column carries two names: dataType is SQL Server's own, such as tinyint, and typeName
        // is the catalogue's, such as int2. The grid's classing is checked on a column built from
        // this result.
        QCOMPARE(result.columns.first().dataType, SQLServerConnection::typeName(code));
        QCOMPARE(result.columns.first().typeName, typeName);
        const ColumnInfo column = resultGridColumns(result.columns, {}).first();
        QCOMPARE(column.isNumeric(), numeric);
        QCOMPARE(column.isTemporal(), temporal);
        // Holds in both directions: code 50 must become bool, and no other code in the table may.
        QCOMPARE(column.typeName == QLatin1String("bool"), code == 50);
        QCoro::waitFor(connection.close());
    }

    // The rows cover each point where a batch can fail: building the command, running it, moving
    // to a later result and fetching a row. Those with "message", "info" or "two" check which of
    // the reported texts reaches the user.
    void executeFailures_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("command not built") << "cmd"
                                           << "SQL Server: couldn't build the command.";
        QTest::newRow("statement fails") << "exec"
                                         << "SQL Server: statement failed.";
        QTest::newRow("server message beats the generic text") << "exec-message"
                                                               << "Incorrect syntax near 'SELEC'.";
        QTest::newRow("informational messages don't count") << "exec-info"
                                                            << "Invalid object name 'nope'.";
        QTest::newRow("the first error is kept") << "exec-two"
                                                 << "first";
        QTest::newRow("a later result fails") << "results"
                                              << "SQL Server: statement failed.";
        QTest::newRow("row fetch fails") << "rows"
                                         << "SQL Server: row fetch failed.";
    }
    void executeFailures()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        Reply reply;
        if (situation == "cmd")
            reply.cmdFails = true;
        // Covers all four exec situations; the ones with a suffix add their messages below.
        if (situation.startsWith("exec"))
            reply.execFails = true;
        if (situation == "exec-message")
            reply.messages = {{16, "Incorrect syntax near 'SELEC'."}};
        // SQL Server uses severities up to 10 for information and higher ones for errors, so the
        // first two must be passed over and the third becomes the error text.
        if (situation == "exec-info")
            reply.messages = {{0, "Changed database context."},
                              {10, "Warning only"},
                              {16, "Invalid object name 'nope'."}};
        // Later errors often only follow from the first, so the first one is the text to show.
        if (situation == "exec-two")
            reply.messages = {{16, "first"}, {16, "second"}};
        // The first result is fine and the second fails, so the batch fails although one row was
        // already counted; the count of 1 must not be returned as a success.
        if (situation == "results") {
            ResultSet bad = countOf(0);
            bad.fails = true;
            reply.results = {countOf(1), bad};
        }
        if (situation == "rows") {
            ResultSet r = rowsOf({"a"}, {{"1"}, {"2"}});
            // Row "1" is delivered and the fetch of row "2" fails, so the test covers a failure in
            // the middle of a set. The row already read isn't returned.
            r.rowFailsAt = 1;
            reply.results = {r};
        }
        lib->script("bad", reply);
        lib->script("good", replyOf({rowsOf({"ok"}, {{"1"}})}));
        SQLServerConnection connection(lib);
        QCoro::waitFor(connection.connect(params()));
        QCOMPARE(test::errorOf(connection.execute(QStringLiteral("bad"))), expected);
        // The failed batch's pending results are dropped; the handle stays usable.
        QCOMPARE(lib->cancels(), 1);
        const QueryResult next = QCoro::waitFor(connection.execute(QStringLiteral("good")));
        QCOMPARE(next.rows.rowsInRange(0, next.rows.count()), (QList<Row> {{"1"}}));
        // Still the one session from the connect: a failed batch doesn't make the connection log
        // in again.
        QCOMPARE(lib->openHandles(), 1);
        QCoro::waitFor(connection.close());
    }

    void parametersTravelAsRpcParameters()
    {
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        // The text is full of traps for textual replacement: @p2 stands inside a literal, @p10
        // inside a bracketed name, and @p1 is also the beginning of @p10.
        const QString sql = QStringLiteral("SELECT @p1, '@p2', [@p10] FROM t WHERE a = @p10");
        // Scripted under the plain SQL, because the fake answers an RPC by the text of its @stmt
        // parameter.
        lib->script(sql, replyOf({rowsOf({"x"}, {{"1"}})}));
        SQLServerConnection connection(lib);
        QCoro::waitFor(connection.connect(params()));
        BindValues values;
        values << QStringLiteral("O'Brien") << std::nullopt;
        // Seven fillers, v3 to v9, bring the list to ten values with the two before and the one
        // after, so that a placeholder with two digits is needed.
        for (int i = 3; i <= 9; ++i)
            values << QStringLiteral("v%1").arg(i);
        // A value that looks like a placeholder must travel as plain data.
        values << QStringLiteral("@p1");
        const QueryResult result = QCoro::waitFor(connection.execute(sql, values));
        QCOMPARE(result.sql, sql);
        QCOMPARE(result.rows.rowsInRange(0, result.rows.count()), (QList<Row> {{"1"}}));
        QCOMPARE(lib->rpcs().size(), 1);
        const auto rpc = lib->rpcs().first();
        QCOMPARE(rpc.procedure, QByteArray("sp_executesql"));
        // The statement, the declarations and ten values make 12, so the value of @pN is at index
        // N + 1: @p1 at 2 and @p10 at 11.
        QCOMPARE(rpc.params.size(), 12);
        // The text goes unchanged: nothing inside literals or brackets is touched.
        QCOMPARE(rpc.params.at(0), (QPair<QByteArray, Cell>("@stmt", sql.toUtf8())));
        QCOMPARE(rpc.params.at(1).first, QByteArray("@params"));
        // Each value is declared as NVARCHAR(MAX), whatever its content, and the declarations are
        // in the order of the values.
        QVERIFY(rpc.params.at(1).second->startsWith("@p1 NVARCHAR(MAX), @p2 NVARCHAR(MAX)"));
        QVERIFY(rpc.params.at(1).second->endsWith(", @p10 NVARCHAR(MAX)"));
        QCOMPARE(rpc.params.at(2), (QPair<QByteArray, Cell>("@p1", QByteArray("O'Brien"))));
        // A missing value is sent as NULL under its own name, so the parameters behind it keep
        // their places.
        QCOMPARE(rpc.params.at(3), (QPair<QByteArray, Cell>("@p2", std::nullopt)));
        QCOMPARE(rpc.params.at(11), (QPair<QByteArray, Cell>("@p10", QByteArray("@p1"))));
        // An empty value would reach the server as NULL: the statement sets it itself.
        lib->script(QStringLiteral("SET @p2 = N''; UPDATE t SET a = @p1, b = @p2"),
                    replyOf({countOf(1)}));
        const QueryResult updated = QCoro::waitFor(connection.execute(
            QStringLiteral("UPDATE t SET a = @p1, b = @p2"), {QStringLiteral("x"), QString("")}));
        QCOMPARE(updated.rowsAffected, std::optional<qint64>(1));
        // The result shows the text the caller passed, without the SET that was put in front for
        // the server.
        QCOMPARE(updated.sql, QStringLiteral("UPDATE t SET a = @p1, b = @p2"));
        const auto second = lib->rpcs().last();
        QCOMPARE(second.params.at(0).second,
                 Cell(QByteArray("SET @p2 = N''; UPDATE t SET a = @p1, b = @p2")));
        // The parameter still goes as NULL, and the SET in front of the statement then turns it
        // into an empty text on the server.
        QCOMPARE(second.params.at(3), (QPair<QByteArray, Cell>("@p2", std::nullopt)));
        // No values: the text goes as a plain batch.
        QCoro::waitFor(connection.execute(QStringLiteral("SELECT '@p1'")));
        QCOMPARE(lib->commands().last(), QStringLiteral("SELECT '@p1'"));
        // Still the two from before: a statement without values makes no RPC.
        QCOMPARE(lib->rpcs().size(), 2);
        QCoro::waitFor(connection.close());
    }

    void rowsStopAtTheCapAndLaterResultsStillCount()
    {
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        // The count after the select has to be read as well; otherwise it would be left over for
        // the next batch.
        lib->script("big", replyOf({rowsOf({"a"}, {{"1"}, {"2"}, {"3"}, {"4"}}), countOf(2)}));
        lib->script("next", replyOf({rowsOf({"a"}, {{"1"}})}));
        RowCollectorLimits limits;
        // The cap is one below the four scripted rows, so the fourth is the one that marks the
        // result as truncated.
        limits.rowCap = 3;
        SQLServerConnection connection(lib, nullptr, limits);
        QCoro::waitFor(connection.connect(params()));
        const QueryResult result = QCoro::waitFor(connection.execute(QStringLiteral("big")));
        QVERIFY(result.truncated);
        // Counts the rows that were kept, not the four the server had.
        QCOMPARE(result.fullRowCount, qint64(3));
        QCOMPARE(result.rows.rowsInRange(0, result.rows.count()),
                 (QList<Row> {{"1"}, {"2"}, {"3"}}));
        QCOMPARE(result.rowsAffected, std::nullopt);
        // The next batch starts clean.
        const QueryResult next = QCoro::waitFor(connection.execute(QStringLiteral("next")));
        QVERIFY(!next.truncated);
        // The rest of the batch is read to its end and not cancelled, even though its rows are no
        // longer wanted.
        QCOMPARE(lib->cancels(), 0);
        QCoro::waitFor(connection.close());
    }

    void largeResultsSpillPastTheThresholds()
    {
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        QList<QList<Cell>> rows;
        for (int i = 0; i < 50; ++i)
            rows.append({QByteArray::number(i)});
        lib->script("many", replyOf({rowsOf({"n"}, rows)}));
        RowCollectorLimits limits;
        // A fifth of the 50 rows, so the collector passes the threshold early and most rows arrive
        // after it has begun to spill.
        limits.spillRowThreshold = 10;
        SQLServerConnection connection(lib, nullptr, limits);
        QCoro::waitFor(connection.connect(params()));
        const QueryResult result = QCoro::waitFor(connection.execute(QStringLiteral("many")));
        QVERIFY(result.rows.isSpilled());
        QCOMPARE(result.rows.count(), qint64(50));
        // The last row is read back by its index, which shows that rows written after the spill
        // can be reached.
        QCOMPARE(result.rows.row(49), (Row {"49"}));
        QCoro::waitFor(connection.close());
    }

    void readOnlyBatchesAreAlwaysRolledBack()
    {
        // SELECT @@TRANCOUNT has no script here, so it answers without a row; the connection
        // doesn't take that for a transaction that has ended.
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        lib->script("bad", failing("nope"));
        SQLServerConnection connection(lib);
        auto p = params();
        p.readOnly = true;
        QCoro::waitFor(connection.connect(p));
        QCoro::waitFor(connection.execute(QStringLiteral("DELETE FROM t")));
        QCOMPARE(test::errorOf(connection.execute(QStringLiteral("bad"))), QStringLiteral("nope"));
        const QString rollback = QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
        // The first command, the connect's version query, is skipped. After a batch that succeeds
        // the transaction count is checked and then rolled back; after one that fails the check is
        // left out but the rollback is still sent.
        QCOMPARE(lib->commands().mid(1),
                 (QStringList {"BEGIN TRANSACTION", "DELETE FROM t", "SELECT @@TRANCOUNT", rollback,
                               "BEGIN TRANSACTION", "bad", rollback}));
        QCoro::waitFor(connection.close());
    }

    // A batch that commits on its own (EXEC('commit') needs no COMMIT word in the text) leaves no
    // transaction for the rollback: the run fails instead of passing for a read.
    void aBatchThatEndedItsTransactionFails()
    {
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        // A count of 0 after the batch means the transaction opened in front of it is gone, so
        // there is nothing left to undo.
        lib->script("SELECT @@TRANCOUNT", replyOf({rowsOf({""}, {{QByteArray("0")}})}));
        SQLServerConnection connection(lib);
        QCoro::waitFor(connection.connect(params()));
        // The last argument asks for a rollback on this one call, since the connection itself is
        // writable.
        const QString error = test::errorOf(
            connection.execute(QStringLiteral("select 1 exec('commit') drop table t"), {}, true));
        QVERIFY2(error.contains(QLatin1String("ended the transaction")), qPrintable(error));
        // Nothing is left open: the next command is the user's own.
        QCoro::waitFor(connection.execute(QStringLiteral("SELECT 2")));
        QCOMPARE(lib->commands().constLast(), QStringLiteral("SELECT 2"));
        QCoro::waitFor(connection.close());
    }

    // The rollback is asked for per call: the DELETE is wrapped, while the UPDATE after it goes
    // alone, with no transaction around it and no check.
    void rolledBackBatchesOnAWritableConnection()
    {
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        SQLServerConnection connection(lib);
        QCoro::waitFor(connection.connect(params()));
        QCoro::waitFor(connection.execute(QStringLiteral("DELETE FROM t"), {}, true));
        QCoro::waitFor(connection.execute(QStringLiteral("UPDATE t SET x = 1")));
        QCOMPARE(lib->commands().mid(1),
                 (QStringList {"BEGIN TRANSACTION", "DELETE FROM t", "SELECT @@TRANCOUNT",
                               "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", "UPDATE t SET x = 1"}));
        QCoro::waitFor(connection.close());
    }

    // Cells through FreeTDS's own dbconvert.
    void cellsConvertWithDbconvert_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<Cell>("bytes");
        QTest::addColumn<CellText>("expected");
        // Copies the value's own bytes, because db-lib hands over numbers and dates in the
        // machine's layout and dbconvert reads them that way.
        auto raw = [](const auto &value) {
            return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
        };
        QTest::newRow("NULL") << int(SYBVARCHAR) << Cell() << CellText();
        // Has to differ from the NULL row above: an empty value gives an empty text, a NULL gives
        // none.
        QTest::newRow("empty varchar") << int(SYBVARCHAR) << Cell(QByteArray()) << CellText("");
        QTest::newRow("utf-8 varchar") << int(SYBVARCHAR) << Cell(QByteArray("h\xc3\xa9llo"))
                                       << CellText(QStringLiteral("h\u00e9llo"));
        // 300 characters don't fit a buffer of 256 bytes, so a conversion with a small fixed
        // buffer would cut them off.
        QTest::newRow("long varchar")
            << int(SYBVARCHAR) << Cell(QByteArray(300, 'x')) << CellText(QString(300, u'x'));
        // Binary cells are shown as hex digits behind 0x, two for each byte, so an empty one is
        // the bare prefix.
        QTest::newRow("varbinary")
            << int(SYBVARBINARY) << Cell(QByteArray("\x0a\xff", 2)) << CellText("0x0aff");
        QTest::newRow("empty varbinary")
            << int(SYBVARBINARY) << Cell(QByteArray()) << CellText("0x");
        // The length is given because the first byte is zero, where a C string would end.
        QTest::newRow("binary") << int(SYBBINARY) << Cell(QByteArray("\x00\x01", 2))
                                << CellText("0x0001");
        QTest::newRow("image") << int(SYBIMAGE) << Cell(QByteArray("\xab")) << CellText("0xab");
        QTest::newRow("int is not padded")
            << int(SYBINT4) << Cell(raw(qint32(42))) << CellText("42");
        // Too large for 32 bits, so a conversion that passes through int would give another
        // number.
        QTest::newRow("negative bigint")
            << int(SYBINT8) << Cell(raw(qint64(-9000000000))) << CellText("-9000000000");
        QTest::newRow("bit") << int(SYBBIT) << Cell(QByteArray("\x01")) << CellText("1");
        QTest::newRow("float") << int(SYBFLT8) << Cell(raw(1.5)) << CellText("1.5");
        // The time part counts 300ths of a second, so 300 * 3600 = 1080000 is one hour.
        DBDATETIME when {45000, 300 * 3600}; // day 45000 after 1900-01-01, one hour in
        QTest::newRow("datetime") << int(SYBDATETIME) << Cell(raw(when))
                                  << CellText("Mar 17 2023  1:00:00:000AM");
    }
    void cellsConvertWithDbconvert()
    {
        QFETCH(int, type);
        QFETCH(Cell, bytes);
        QFETCH(CellText, expected);
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        // Built by hand, as rowsOf would make the column a varchar.
        ResultSet r;
        r.names = {"c"};
        r.types = {type};
        r.rows = {{bytes}};
        lib->script("cell", replyOf({r}));
        SQLServerConnection connection(lib);
        QCoro::waitFor(connection.connect(params()));
        const QueryResult result = QCoro::waitFor(connection.execute(QStringLiteral("cell")));
        QCOMPARE(result.rows.cell(0, 0).value_or(QStringLiteral("<null>")),
                 expected.value_or(QStringLiteral("<null>")));
        QCoro::waitFor(connection.close());
    }

    // The host is checked before any login record is made, so a driver without one fails without
    // reaching the library.
    void driverConnectNeedsAHost()
    {
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        SQLServerDriver driver(SQLServerDriver::Config(), lib);
        QCOMPARE(test::errorOf(driver.connect()), QStringLiteral("No host specified."));
        QVERIFY(lib->logins().isEmpty());
        QVERIFY(!driver.isOpen());
        QCOMPARE(driver.engine(), DatabaseEngine::sqlserver);
        QCOMPARE(driver.dialect()->engine(), DatabaseEngine::sqlserver);
    }

    void driverExecutesOnlyWhileOpen()
    {
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        SQLServerDriver::Config config;
        config.host = QStringLiteral("db.example");
        config.username = QStringLiteral("sa");
        config.sslMode = SSLMode::disable;
        SQLServerDriver driver(config, lib);
        bool called = false;
        auto callback = [&](qint32) {
            called = true;
        };
        // The callback reports the session a statement runs on. There is no session yet, so it
        // must not be called.
        const auto failure = failureOf(driver.execute(QStringLiteral("SELECT 1"), {}, callback));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), QueryRunError::Kind::notConnected);
        QVERIFY(!called);
        // The version query isn't scripted and gives no value, so connect returns the general
        // name.
        QCOMPARE(QCoro::waitFor(driver.connect()), std::optional<QString>("Microsoft SQL Server"));
        QVERIFY(driver.isOpen());
        // The configuration names no application; the driver supplies this one itself.
        QCOMPARE(lib->logins().first().names.value(SQLServerLibrary::loginApp),
                 QByteArray("Vantorel"));
        QCOMPARE(lib->servers().first().sslMode, SSLMode::disable);
        qint32 reported = 0;
        QCoro::waitFor(
            driver.execute(QStringLiteral("SELECT 1"), {}, [&](qint32 id) { reported = id; }));
        // This is the number a caller later passes to cancel().
        QCOMPARE(reported, 57);
        QCoro::waitFor(driver.close());
        QVERIFY(!driver.isOpen());
        QCOMPARE(lib->openHandles(), 0);
        QCoro::waitFor(driver.close()); // closing twice does nothing
        // Reset, so that the check below covers the closed driver and not the run before it.
        called = false;
        QCOMPARE(test::errorOf(driver.execute(QStringLiteral("SELECT 1"), {}, callback)),
                 QStringLiteral("Not connected."));
        QVERIFY(!called);
    }

    void cancelKillsTheRunningStatementFromASecondLogin()
    {
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        Reply slow;
        slow.blocksUntilKilled = true;
        lib->script("WAITFOR DELAY '01:00'", slow);
        SQLServerDriver::Config config;
        config.host = QStringLiteral("db.example");
        SQLServerDriver driver(config, lib);
        QCoro::waitFor(driver.connect());
        // Nothing runs: no second login.
        QCoro::waitFor(driver.cancel(57));
        // Zero and negative numbers name no session, so they must not lead to a login either.
        QCoro::waitFor(driver.cancel(0));
        QCoro::waitFor(driver.cancel(-1));
        QCOMPARE(lib->logins().size(), 1);

        qint32 backend = 0;
        // The task is kept and not waited for. It starts at once and calls back before execute
        // returns, which is why the session number can be checked on the next line.
        auto running = driver.execute(QStringLiteral("WAITFOR DELAY '01:00'"), {},
                                      [&](qint32 id) { backend = id; });
        QCOMPARE(backend, 57);
        // Cancelling earlier might find no statement running. Once the fake reports the block, the
        // KILL has something to end.
        QVERIFY(lib->waitUntilBlocked());
        QCoro::waitFor(driver.cancel(backend));
        // The first session is busy in its statement and can't take another command, so the KILL
        // has to come from a login of its own.
        QCOMPARE(lib->logins().size(), 2);
        QCOMPARE(lib->logins().at(1).names.value(SQLServerLibrary::loginApp),
                 QByteArray("Vantorel"));
        QVERIFY(lib->commands().contains(QStringLiteral("KILL 57")));
        // The fake reports that the session is in the kill state; the driver replaces that with
        // its own text, which tells the user what became of an open transaction.
        QCOMPARE(test::errorOf(std::move(running)), kKilledMessage);
        // The cancel's login is gone again.
        QCOMPARE(lib->openHandles(), 1);
        // KILL ended the session: the next statement logs in again and runs.
        QCoro::waitFor(
            driver.execute(QStringLiteral("SELECT 1"), {}, [&](qint32 id) { backend = id; }));
        // 57 was the first session, 58 the login that sent the KILL, and 59 is the one opened to
        // replace the killed session.
        QCOMPARE(backend, 59);
        QCOMPARE(lib->logins().size(), 3);
        // The killed session's handle was closed when the new one was opened.
        QCOMPARE(lib->openHandles(), 1);
        // Then it runs as any other.
        QCoro::waitFor(driver.execute(QStringLiteral("SELECT 2")));
        // No fourth login: the replacement session is used again.
        QCOMPARE(lib->logins().size(), 3);
        QCoro::waitFor(driver.close());
        QCOMPARE(lib->openHandles(), 0);
    }

    void cancelThatCannotLogInIsSilent()
    {
        auto lib = std::make_shared<FakeSQLServerLibrary>();
        Reply slow;
        slow.blocksUntilKilled = true;
        lib->script("slow", slow);
        SQLServerDriver::Config config;
        config.host = QStringLiteral("db.example");
        SQLServerDriver driver(config, lib);
        QCoro::waitFor(driver.connect());
        auto running = driver.execute(QStringLiteral("slow"));
        QVERIFY(lib->waitUntilBlocked());
        // Set only now, so the driver's own session is open and just the login for the cancel is
        // refused.
        lib->openFails = true;
        // The wait would pass on an exception, so getting past this line shows that cancel
        // swallows the failed login.
        QCoro::waitFor(driver.cancel(57));
        QVERIFY(!lib->commands().contains(QStringLiteral("KILL 57")));
        // Let the statement end so the test can finish.
        lib->openFails = false;
        // The statement is still running after the failed attempt, and the same session number
        // still works.
        QCoro::waitFor(driver.cancel(57));
        QVERIFY(!test::errorOf(std::move(running)).isEmpty());
        QCoro::waitFor(driver.close());
    }

    void configurationSectionCarriesTheSslMode_data()
    {
        QTest::addColumn<SSLMode>("mode");
        QTest::addColumn<QStringList>("lines");
        // The modes go from no encryption, over asking for it, to demanding it. Only verifyFull
        // also checks the certificate and the host name; require encrypts without those checks.
        QTest::newRow("disable") << SSLMode::disable << QStringList {"\tencryption = off"};
        QTest::newRow("prefer") << SSLMode::prefer << QStringList {"\tencryption = request"};
        QTest::newRow("require") << SSLMode::require << QStringList {"\tencryption = require"};
        QTest::newRow("verifyFull") << SSLMode::verifyFull
                                    << QStringList {"\tencryption = require", "\tca file = system",
                                                    "\tcheck certificate hostname = yes"};
    }
    void configurationSectionCarriesTheSslMode()
    {
        QFETCH(SSLMode, mode);
        QFETCH(QStringList, lines);
        const QString text
            = FreeTDSConfig::sectionText(QStringLiteral("s1"), {QStringLiteral("h"), 1433, mode});
        // These lines are the same for all modes and come first, followed by the lines of the
        // mode; the comparison is sensitive to the order.
        QStringList expected {"[s1]", "\thost = h", "\tport = 1433", "\ttds version = 7.4",
                              "\tclient charset = UTF-8"};
        expected += lines;
        QCOMPARE(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    }

    void configurationRefusesHostsThatWouldChangeIt()
    {
        QTemporaryDir dir;
        // The folder "private" doesn't exist yet, so adding the first login has to create it.
        FreeTDSConfig config(dir.filePath(QStringLiteral("private/freetds.conf")));
        // Each host would change the meaning of the file: a line break could add a setting that
        // turns encryption off, and brackets could look like the start of a section. The last one
        // is empty.
        for (const QString &host : {QStringLiteral("h\n\tencryption = off"), QStringLiteral("h;x"),
                                    QStringLiteral("[h]"), QString()}) {
            try {
                config.add({host, 1433, SSLMode::require});
                // Reached only when add() didn't throw.
                QFAIL(qPrintable(QStringLiteral("accepted %1").arg(host)));
            } catch (const QueryRunError &) { }
        }
        const QString name = config.add({QStringLiteral("10.0.0.1"), 1433, SSLMode::require});
        QFile file(config.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\tencryption = require"));
        // The mask covers the permission bits of the group and of others, so the file must be
        // closed to everyone but its owner.
        QCOMPARE(QFile::permissions(config.path()) & 0x0077, QFile::Permissions());
        file.close();
        const QString other = config.add({QStringLiteral("10.0.0.2"), 1433, SSLMode::prefer});
        // Removing one login rewrites the file without its section; the file stays because the
        // other login still needs it.
        config.remove(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("10.0.0.1"));
        file.close();
        // The last login gone, the file goes too.
        config.remove(other);
        QVERIFY(!QFile::exists(config.path()));
    }

    void staleConfigurationFilesOfGoneProcessesAreRemoved()
    {
        QTemporaryDir dir;
        // A process that ends at once supplies a real process number that is no longer running.
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForStarted());
        const qint64 gonePid = gone.processId();
        QVERIFY(gone.waitForFinished());
        // Only the first file belongs to a process that is gone. The others must stay: one is this
        // test's own, one has no number in its name and one doesn't follow the pattern.
        const QStringList names {
            QStringLiteral("freetds-%1.conf").arg(gonePid),
            QStringLiteral("freetds-%1.conf").arg(QCoreApplication::applicationPid()),
            QStringLiteral("freetds-x.conf"), QStringLiteral("other.conf")};
        for (const QString &name : names) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        FreeTDSConfig::removeStaleFiles(dir.path());
        // The list comes back sorted by name, with digits before letters, so the expected names
        // are in that order.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList {names.at(1), names.at(2), names.at(3)}));
    }

    void dialectValues()
    {
        const SQLServerDialect d;
        QCOMPARE(d.quoteIdentifier(QStringLiteral("my]table")), QStringLiteral("[my]]table]"));
        QCOMPARE(d.qualifiedName(QStringLiteral("dbo"), QStringLiteral("my]table")),
                 QStringLiteral("[dbo].[my]]table]"));
        // An empty schema and a missing one both give the bare table name, with no leading dot.
        QCOMPARE(d.qualifiedName(QString(), QStringLiteral("t")), QStringLiteral("[t]"));
        QCOMPARE(d.qualifiedName(std::nullopt, QStringLiteral("t")), QStringLiteral("[t]"));
        // The limit comes first in the call but second in the SQL: 100 rows after skipping 200.
        QCOMPARE(d.limitOffsetClause(100, 200),
                 QStringLiteral("OFFSET 200 ROWS FETCH NEXT 100 ROWS ONLY"));
        // T-SQL accepts OFFSET only behind an ORDER BY, so a query without an order gets one that
        // sorts by nothing.
        QCOMPARE(d.pagingFallbackOrderBy(), std::optional<QString>("ORDER BY (SELECT NULL)"));
        QCOMPARE(d.castToText(QStringLiteral("price")),
                 QStringLiteral("CONVERT(NVARCHAR(MAX), price)"));
        QCOMPARE(d.bindPlaceholder(3), QStringLiteral("@p3"));
        // A condition that is never true, so a statement using it touches no row.
        QCOMPARE(d.rowIdentityPredicate(QStringLiteral("x")), QStringLiteral("0 = 1"));
        QCOMPARE(d.likeOperator(true), QStringLiteral("LIKE"));
        QCOMPARE(d.booleanLiteral(false), QStringLiteral("0"));
        QCOMPARE(d.emptyRowInsertClause(), QStringLiteral("DEFAULT VALUES"));
        QVERIFY(!d.foldsUnquotedIdentifiers());
        QVERIFY(d.isQuoted(QStringLiteral("[a b]")));
        // The way back from quoting: the outer brackets go and the doubled one becomes single
        // again.
        QCOMPARE(d.unquoteIdentifier(QStringLiteral("[a]]b]")), QStringLiteral("a]b"));
        // The exact sizes of this list and the one below catch a word that is lost or added by
        // accident.
        QCOMPARE(d.reservedWords().size(), 185);
        QVERIFY(d.reservedWords().contains(QStringLiteral("OFFSETS")));
        QVERIFY(d.reservedWords().contains(QStringLiteral("TRY_CONVERT")));
        // OFFSETS is reserved while OFFSET is not, so a check by prefix would get one of them
        // wrong.
        QVERIFY(!d.reservedWords().contains(QStringLiteral("OFFSET")));
        QVERIFY(!d.reservedWords().contains(QStringLiteral("LIMIT")));
        QCOMPARE(d.builtinFunctions().size(), 51);
        // The first and last entries are compared as well, so the order of the list counts.
        QCOMPARE(d.builtinFunctions().first(), QStringLiteral("len"));
        QCOMPARE(d.builtinFunctions().last(), QStringLiteral("dense_rank"));
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
VANTOREL_TEST_MAIN(TestSQLServer)
#include "tst_sqlserver.moc"
