#include "fixtures/TaskWaiting.h"
#include "fixtures/TdsResponder.h"
#include "fixtures/TestSupport.h"
#include "fixtures/TransactionSteps.h"
#include "fixtures/WaitFor.h"

#include "core/database/QueryRunError.h"
#include "core/drivers/sqlserver/SQLServerConnection.h"
#include "core/drivers/sqlserver/SQLServerDriver.h"

#include <QCoroTask>
#include <QtTest>

using namespace vantorel;
using vantorel::test::TdsResponder;

namespace {

// A cancel ends the server session; the statement's error says what that did to a transaction.
const QString kKilledMessage = QStringLiteral(
    "Query cancelled. Stopping it ended the SQL Server session, so any open transaction was "
    "rolled back.");

} // namespace

// Qt Test calls init and cleanup around every test and every data row, so each run gets its own
// responder, with counters and session ids starting afresh.
class TestSQLServerTds : public QObject
{
    Q_OBJECT

    std::unique_ptr<TdsResponder> m_server;

    // Needs the responder from init, since the port is read from it. The default password is the
    // one the responder was built with; another makes the login fail.
    SQLServerDriver::Config config(const QString &password = QStringLiteral("s3cret"))
    {
        SQLServerDriver::Config c;
        c.host = QStringLiteral("127.0.0.1");
        c.port = m_server->port();
        c.username = QStringLiteral("sa");
        c.password = password;
        c.sslMode = SSLMode::disable; // the responder offers no encryption
        return c;
    }

private slots:
    void init()
    {
        m_server = std::make_unique<TdsResponder>(QStringLiteral("sa"), QStringLiteral("s3cret"));
        QVERIFY(m_server->listen());
    }
    void cleanup() { m_server.reset(); }

    void logsInSelectsTheDatabaseAndReadsTheVersion()
    {
        auto c = config();
        // A closing bracket inside a bracketed identifier is written twice, so a]b must go out as
        // [a]]b]; undoubled, the name would end after the a.
        c.database = QStringLiteral("a]b");
        SQLServerDriver driver(c);
        const auto version = QCoro::waitFor(driver.connect());
        QCOMPARE(version,
                 std::optional<QString>("Microsoft SQL Server 2022 (RTM) - 16.0.1000.6 (X64)"));
        QCOMPARE(m_server->preLogins(), 1);
        QCOMPARE(m_server->logins().size(), 1);
        QCOMPARE(m_server->logins().first().user, QStringLiteral("sa"));
        QCOMPARE(m_server->logins().first().appName, QStringLiteral("Vantorel"));
        QCOMPARE(m_server->logins().first().tdsVersion, quint32(0x74000004));
        QVERIFY(m_server->batches().contains(QStringLiteral("USE [a]]b]")));
        // The responder gives its first login session 51; the cancel and transaction tests below
        // rest on that number.
        QCOMPARE(driver.connection().spid(), 51);
        QCoro::waitFor(driver.close());
    }

    void failedLoginReportsTheServersMessage()
    {
        SQLServerDriver driver(config(QStringLiteral("wrong")));
        QCOMPARE(test::errorOf(driver.connect()), QStringLiteral("Login failed for user 'sa'."));
        QVERIFY(!driver.isOpen());
    }

    void missingDatabaseFailsTheConnect()
    {
        auto c = config();
        c.database = QStringLiteral("missing");
        SQLServerDriver driver(c);
        QCOMPARE(test::errorOf(driver.connect()),
                 QStringLiteral("Database 'missing' does not exist. Make sure that the name is "
                                "entered correctly."));
        QVERIFY(!driver.isOpen());
    }

    void encryptionThatCannotBeHadRefusesTheLogin()
    {
        auto c = config();
        c.sslMode = SSLMode::require;
        SQLServerDriver driver(c);
        QVERIFY(!test::errorOf(driver.connect()).isEmpty());
        // One pre-login shows that the driver did reach the server and gave up at the encryption
        // exchange, not on a failed connection.
        QCOMPARE(m_server->preLogins(), 1);
        // The login, password included, never went out in the clear.
        QCOMPARE(m_server->logins().size(), 0);
    }

    void batchReturnsColumnsRowsAndCells()
    {
        TdsResponder::ResultSet set;
        // The last column has no name on purpose; the driver names it by position, counted from 1,
        // so it comes back as col4.
        set.columns = {{QStringLiteral("id"), TdsResponder::Type::intN},
                       {QStringLiteral("name"), TdsResponder::Type::nvarchar},
                       {QStringLiteral("blob"), TdsResponder::Type::varbinary},
                       {QString(), TdsResponder::Type::nvarchar}};
        // These rows set empty against null. In the second row the blob is an empty byte array and
        // comes back as 0x, while the QVariant() cells come back as nullopt. The empty string
        // ending the first row must stay an empty string.
        set.rows
            = {{1, QStringLiteral("h\u00e9llo \u20ac"), QByteArray("\x0a\xff", 2), QString("")},
               {QVariant(), QVariant(), QByteArray(), QVariant()}};
        TdsResponder::Response response;
        // Each entry pairs an optional result set with an optional row count: here an UPDATE of 3
        // rows, then a SELECT that reports no count.
        response.statements = {{std::nullopt, 3}, {set, std::nullopt}};
        m_server->on(QStringLiteral("UPDATE t SET a = 1; SELECT * FROM t"), response);
        TdsResponder::Response updates;
        updates.statements = {{std::nullopt, 2}, {std::nullopt, 5}};
        m_server->on(QStringLiteral("UPDATE a; UPDATE b"), updates);

        SQLServerDriver driver(config());
        QCoro::waitFor(driver.connect());
        const QueryResult result
            = QCoro::waitFor(driver.execute(QStringLiteral("UPDATE t SET a = 1; SELECT * FROM t")));
        QCOMPARE(result.columns.size(), 4);
        QCOMPARE(result.columns.at(0).name, QStringLiteral("id"));
        QCOMPARE(result.columns.at(0).dataType, QStringLiteral("int"));
        QCOMPARE(result.columns.at(0).typeName, QStringLiteral("int4"));
        QCOMPARE(result.columns.at(1).name, QStringLiteral("name"));
        QCOMPARE(result.columns.at(3).name, QStringLiteral("col4"));
        QCOMPARE(result.rows.rowsInRange(0, result.rows.count()),
                 (QList<Row> {{"1", QStringLiteral("h\u00e9llo \u20ac"), "0x0aff", ""},
                              {std::nullopt, std::nullopt, "0x", std::nullopt}}));
        // With a result set in the batch, the UPDATE's count of 3 is not reported.
        QCOMPARE(result.rowsAffected, std::nullopt);
        QCOMPARE(result.fullRowCount, qint64(2));

        const QueryResult counted
            = QCoro::waitFor(driver.execute(QStringLiteral("UPDATE a; UPDATE b")));
        QVERIFY(counted.columns.isEmpty());
        // Without a result set the counts of the batch are added up: 2 + 5 = 7.
        QCOMPARE(counted.rowsAffected, std::optional<qint64>(7));
        QCoro::waitFor(driver.close());
    }

    // A decoder may take U+FEFF at the start of a text for a byte order mark and drop it. Here it
    // is data, and must survive in a column name as well as in cells.
    void leadingByteOrderMarkIsKept()
    {
        const QString bom(QChar(0xFEFF));
        TdsResponder::ResultSet set;
        set.columns = {{bom + QStringLiteral("v"), TdsResponder::Type::nvarchar},
                       {QStringLiteral("w"), TdsResponder::Type::nvarchar}};
        // The second cell is nothing but the mark; if that were dropped, the cell would turn into
        // an empty string.
        set.rows = {{bom + QStringLiteral("a"), bom}};
        TdsResponder::Response response;
        response.statements = {{set, std::nullopt}};
        m_server->on(QStringLiteral("SELECT v, w FROM t"), response);
        SQLServerDriver driver(config());
        QCoro::waitFor(driver.connect());
        const QueryResult result
            = QCoro::waitFor(driver.execute(QStringLiteral("SELECT v, w FROM t")));
        QCOMPARE(result.columns.at(0).name, bom + QStringLiteral("v"));
        QCOMPARE(result.rows.row(0), (Row {bom + QStringLiteral("a"), bom}));
        QCoro::waitFor(driver.close());
    }

    void errorTokenFailsTheBatchAndTheNextOneRuns()
    {
        TdsResponder::Response bad;
        bad.error = QStringLiteral("Invalid object name 'nope'.");
        m_server->on(QStringLiteral("SELECT * FROM nope"), bad);
        TdsResponder::Response one;
        one.statements
            = {{TdsResponder::ResultSet {{{QStringLiteral("n"), TdsResponder::Type::intN}}, {{1}}},
                std::nullopt}};
        m_server->on(QStringLiteral("SELECT 1 AS n"), one);
        SQLServerDriver driver(config());
        QCoro::waitFor(driver.connect());
        QCOMPARE(test::errorOf(driver.execute(QStringLiteral("SELECT * FROM nope"))),
                 QStringLiteral("Invalid object name 'nope'."));
        // Same driver, no new connect: the failed batch must be read to its end, or its leftovers
        // would get in the way of this one.
        const QueryResult next = QCoro::waitFor(driver.execute(QStringLiteral("SELECT 1 AS n")));
        QCOMPARE(next.rows.rowsInRange(0, next.rows.count()), (QList<Row> {{"1"}}));
        QCoro::waitFor(driver.close());
    }

    void parametersArriveAsNvarcharRpcParameters()
    {
        // The quoted '@p2' is plain text to the server, yet the second value is still declared and
        // sent, so the numbering of the others does not shift.
        const QString sql = QStringLiteral("SELECT @p1 AS a, '@p2' AS b WHERE x = @p3 OR y = @p4");
        TdsResponder::Response response;
        response.statements
            = {{TdsResponder::ResultSet {{{QStringLiteral("a"), TdsResponder::Type::nvarchar}},
                                         {{QStringLiteral("O'Brien")}}},
                std::nullopt}};
        // The fourth value is empty: db-lib would send it as NULL, so the statement sets it.
        m_server->on(QStringLiteral("SET @p4 = N''; ") + sql, response);
        SQLServerDriver driver(config());
        QCoro::waitFor(driver.connect());
        // nullopt is a null and QString("") an empty string. Both travel as null, and only the SET
        // in front of the statement tells them apart on the server.
        BindValues values {QStringLiteral("O'Brien"), std::nullopt, QStringLiteral("\u00e9"),
                           QString("")};
        const QueryResult result = vantorel::test::waitFor(driver.execute(sql, values));
        QCOMPARE(result.rows.rowsInRange(0, result.rows.count()), (QList<Row> {{"O'Brien"}}));
        // The caller sees the statement as passed in, without the SET that was put in front of it.
        QCOMPARE(result.sql, sql);
        QCOMPARE(m_server->rpcs().size(), 1);
        const auto call = m_server->rpcs().first();
        QVERIFY2(call.procedure == QStringLiteral("sp_executesql")
                     || call.procedure == QStringLiteral("#10"),
                 qPrintable(call.procedure));
        // The statement, the declarations, then the values in order: 2 + 4 = 6, so @p1 is at index
        // 2 and @p4 at index 5.
        QCOMPARE(call.params.size(), 6);
        QCOMPARE(call.params.at(0).value,
                 std::optional<QString>(QStringLiteral("SET @p4 = N''; ") + sql));
        QCOMPARE(call.params.at(1).value,
                 std::optional<QString>("@p1 NVARCHAR(MAX), @p2 NVARCHAR(MAX), @p3 NVARCHAR(MAX), "
                                        "@p4 NVARCHAR(MAX)"));
        QCOMPARE(call.params.at(2).name, QStringLiteral("@p1"));
        QCOMPARE(call.params.at(2).value, std::optional<QString>("O'Brien"));
        QCOMPARE(call.params.at(3).value, std::nullopt);
        QCOMPARE(call.params.at(4).value, std::optional<QString>(QStringLiteral("\u00e9")));
        QCOMPARE(call.params.at(5).value, std::nullopt);
        for (const auto &param : call.params)
            QCOMPARE(param.type, quint8(0xE7)); // NVARCHAR
        QCoro::waitFor(driver.close());
    }

    // Follows a cancel over three logins: the driver's own has session 51, the cancel opens a
    // second to send KILL 51, and the next statement opens the third, session 53.
    void cancelKillsTheHeldStatementFromASecondLogin()
    {
        TdsResponder::Response held;
        held.hold = true;
        m_server->on(QStringLiteral("WAITFOR DELAY '01:00:00'"), held);
        SQLServerDriver driver(config());
        QCoro::waitFor(driver.connect());
        qint32 backend = 0;
        // The callback delivers the session id while the statement is still running. It writes
        // through a reference, so backend has to outlive the task.
        auto running = driver.execute(QStringLiteral("WAITFOR DELAY '01:00:00'"), {},
                                      [&](qint32 id) { backend = id; });
        // Keeps the event loop turning until the statement is held at the server; a cancel sent
        // earlier could find nothing to stop.
        QTRY_VERIFY(m_server->isHolding());
        QCOMPARE(backend, 51);
        QCoro::waitFor(driver.cancel(backend));
        QCOMPARE(m_server->logins().size(), 2);
        QCOMPARE(m_server->logins().at(1).appName, QStringLiteral("Vantorel"));
        QVERIFY(m_server->batches().contains(QStringLiteral("KILL 51")));
        QCOMPARE(test::errorOf(std::move(running)), kKilledMessage);
        // The server ended the session; the next statement logs in again and runs.
        QCoro::waitFor(driver.execute(QStringLiteral("SELECT 1 AS n"), {},
                                      [&](qint32 id) { backend = id; }));
        QCOMPARE(backend, 53);
        QCOMPARE(m_server->logins().size(), 3);
        // batches and batchSessions share their indexes, so the last entry of each describes the
        // same statement.
        QCOMPARE(m_server->batches().last(), QStringLiteral("SELECT 1 AS n"));
        QCOMPARE(m_server->batchSessions().last(), quint16(53));
        QCoro::waitFor(driver.close());
    }

    // The responder keeps no data: what shows a transaction kept whole is that every one of
    // its statements, the cancelled one and the one after a failure included, goes to the
    // session that began it.
    void transactionsStayOnTheirSession_data()
    {
        QTest::addColumn<QStringList>("steps");
        for (const auto &c : test::transactionCases(QStringLiteral("BEGIN TRANSACTION"),
                                                    QStringLiteral("SELECT * FROM no_such_table")))
            QTest::newRow(c.name) << c.steps;
    }

    void transactionsStayOnTheirSession()
    {
        QFETCH(QStringList, steps);
        TdsResponder::Response bad;
        bad.error = QStringLiteral("Invalid object name 'no_such_table'.");
        // This text must be the same as the failing statement handed to transactionCases, or the
        // step would not get this error.
        m_server->on(QStringLiteral("SELECT * FROM no_such_table"), bad);
        TdsResponder::Response updated;
        updated.statements = {{std::nullopt, 1}};
        m_server->on(QStringLiteral("UPDATE t SET v = 'new'"), updated);
        SQLServerDriver driver(config());
        QCoro::waitFor(driver.connect());
        // Connecting may send batches of its own, so only those from this index on belong to the
        // steps.
        const qsizetype before = m_server->batches().size();
        QCOMPARE(test::runTransactionSteps(driver, steps, QStringLiteral("t")), QString());
        // Exactly one batch per step: a statement added by the driver, or a step sent twice, would
        // break the count.
        QCOMPARE(m_server->batches().size() - before, steps.size());
        for (qsizetype i = before; i < m_server->batches().size(); ++i)
            QCOMPARE(m_server->batchSessions().at(i), quint16(51));
        QCoro::waitFor(driver.close());
    }

    // KILL ends the session and with it the transaction, which the server rolls back; what
    // follows runs on a new login, outside any transaction.
    void cancelInsideATransactionEndsItsSession()
    {
        TdsResponder::Response held;
        held.hold = true;
        m_server->on(QStringLiteral("WAITFOR DELAY '01:00:00'"), held);
        SQLServerDriver driver(config());
        QCoro::waitFor(driver.connect());
        QCoro::waitFor(driver.execute(QStringLiteral("BEGIN TRANSACTION")));
        qint32 backend = 0;
        auto running = driver.execute(QStringLiteral("WAITFOR DELAY '01:00:00'"), {},
                                      [&](qint32 id) { backend = id; });
        QTRY_VERIFY(m_server->isHolding());
        QCoro::waitFor(driver.cancel(backend));
        QCOMPARE(test::errorOf(std::move(running)), kKilledMessage);
        QCoro::waitFor(driver.execute(QStringLiteral("SELECT 1")));
        QCOMPARE(m_server->batches().last(), QStringLiteral("SELECT 1"));
        // The last execute was given no callback, so backend still holds the id of the killed
        // session.
        QVERIFY(m_server->batchSessions().last() != quint16(backend));
        QCoro::waitFor(driver.close());
    }

    // Last: db-lib's statement time limit is process-wide.
    void timeoutSendsAttentionAndTheConnectionStaysUsable()
    {
        // Qt Test runs the slots in the order they are declared, so new tests belong above this
        // one.
        TdsResponder::Response held;
        held.hold = true;
        m_server->on(QStringLiteral("WAITFOR DELAY '00:10:00'"), held);
        TdsResponder::Response one;
        one.statements
            = {{TdsResponder::ResultSet {{{QStringLiteral("n"), TdsResponder::Type::intN}}, {{1}}},
                std::nullopt}};
        m_server->on(QStringLiteral("SELECT 1 AS n"), one);
        SQLServerConnection connection;
        auto p = SQLServerDriver::connectionParams(config());
        // The held statement gets no reply, so it is this limit that ends the wait, after one
        // second.
        p.queryTimeoutSeconds = 1;
        QCoro::waitFor(connection.connect(p));
        const QString timedOut
            = test::errorOf(connection.execute(QStringLiteral("WAITFOR DELAY '00:10:00'")));
        QVERIFY2(!timedOut.isEmpty(), qPrintable(timedOut));
        // The responder may record the attention after the error has already reached the caller,
        // hence the retrying compare.
        QTRY_COMPARE(m_server->attentions(), 1);
        // Unlike a cancel, a timeout keeps the session: this runs on the same connection with no
        // new connect.
        const QueryResult next
            = QCoro::waitFor(connection.execute(QStringLiteral("SELECT 1 AS n")));
        QCOMPARE(next.rows.rowsInRange(0, next.rows.count()), (QList<Row> {{"1"}}));
        QCoro::waitFor(connection.close());
    }
};

// Q_OBJECT is used in a .cpp here, so the moc output has to be included after the class.
VANTOREL_TEST_MAIN(TestSQLServerTds)
#include "tst_sqlserver_tds.moc"
