/*
 * Exercises the MySQL driver, from turning client values and errors into text to connections,
 * results, transactions and cancelling. The text tests work on values built by hand, and two
 * connect tests use a local socket that stays silent; the others talk to the server configured
 * through VANTOREL_TEST_MYSQL. Statements on one driver run one after another over a single
 * connection, so a test that has to look at a running statement opens a second driver as its
 * observer. It waits until the observer sees the statement on the server and only then cancels or
 * kills.
 */
#include "core/database/QueryRunError.h"
#include "core/drivers/mysql/MySQLCellText.h"
#include "core/drivers/mysql/MySQLClientError.h"
#include "core/drivers/mysql/MySQLDriver.h"
#include "fixtures/MySQLTestSupport.h"
#include "fixtures/RowlessResults.h"
#include "fixtures/TestSupport.h"
#include "fixtures/TransactionSteps.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <errmsg.h>
#include <limits>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

// Builds a TIME value as the client library would deliver it. The date fields stay zero, and hour
// is not limited to 23: a row below passes 838.
MYSQL_TIME timeValue(bool neg, unsigned day, unsigned hour, unsigned minute, unsigned second,
                     unsigned long micro)
{
    MYSQL_TIME t {};
    t.neg = neg;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.second_part = micro;
    t.time_type = MYSQL_TIMESTAMP_TIME;
    return t;
}

// Gives no value both for SQL NULL and for a column past the end of the row, so a result with too
// few columns fails a comparison instead of being read out of range.
std::optional<QString> cell(const QueryResult &result, qint64 row, int column)
{
    const Row r = result.rows.row(row);
    return column < r.size() ? r[column] : std::nullopt;
}

// A port that nothing listens on.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Closing it leaves a number that was free a moment
    // ago, but nothing reserves it.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Waits, on a connection of its own, until the server shows a statement running under id.
bool waitUntilRunning(MySQLDriver &observer, quint32 id)
{
    // Up to 200 looks with 20 ms between them, about four seconds plus the time of the queries.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // The text is matched as well as the connection, so this works for statements that begin
        // with SELECT SLEEP. The observer must be another driver: on the busy one this query would
        // queue behind the very statement it looks for.
        const QueryResult seen = runSQL(
            observer,
            QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ? "
                           "AND INFO LIKE 'SELECT SLEEP%'"),
            {QString::number(id)});
        if (cell(seen, 0, 0) == QStringLiteral("1"))
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace

// Tables named by uniqueName() are visible to other connections, and the test drops them itself;
// temporary tables belong to one connection and go with it.
class MySQLDriverTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- cell texts from the client's values -------------------------------------------

    void doubleText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("whole number keeps a fraction") << 1.0 << QByteArray("1.0");
        QTest::newRow("shortest round trip") << 0.1 << QByteArray("0.1");
        // A float's 0.1 is not the double 0.1. Widened, it needs 17 significant digits to be read
        // back as the same double.
        QTest::newRow("float widened") << double(0.1f) << QByteArray("0.10000000149011612");
        QTest::newRow("negative") << -2.5 << QByteArray("-2.5");
        QTest::newRow("zero") << 0.0 << QByteArray("0.0");
        // Sixteen digits before the point are still written out; from 1e16 on, as in the next row,
        // the text takes an exponent.
        QTest::newRow("large plain") << 1234567890123456.0 << QByteArray("1234567890123456.0");
        QTest::newRow("large exponent") << 1e16 << QByteArray("1e+16");
        QTest::newRow("huge") << 1.5e300 << QByteArray("1.5e+300");
        QTest::newRow("small plain") << 0.0001 << QByteArray("0.0001");
        // The switch at the small end: 0.0001 is still plain, 0.00001 gets an exponent of at least
        // two digits.
        QTest::newRow("small exponent") << 0.00001 << QByteArray("1e-05");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("inf");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QByteArray("nan");
    }
    void doubleText()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(MySQLCellText::doubleText(value), text);
        // Reading a finite text back checks the expected column itself, so a mistyped row cannot
        // go unnoticed.
        if (std::isfinite(value))
            QCOMPARE(text.toDouble(), value);
    }

    void timeText_data()
    {
        QTest::addColumn<bool>("negative");
        QTest::addColumn<unsigned>("day");
        QTest::addColumn<unsigned>("hour");
        QTest::addColumn<unsigned long>("micro");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << false << 0u << 12u << 0ul << QByteArray("12:34:56");
        QTest::newRow("negative") << true << 0u << 1u << 0ul << QByteArray("-01:34:56");
        // TIME reaches past a day, so hours above 99 are written in full and not cut to two
        // digits.
        QTest::newRow("days in hours") << false << 0u << 838u << 0ul << QByteArray("838:34:56");
        // Two days and three hours make 2 * 24 + 3 = 51 hours.
        QTest::newRow("days apart") << false << 2u << 3u << 0ul << QByteArray("51:34:56");
        // 500 microseconds are padded to six digits, and the fraction is left out altogether when
        // it is zero, as in the rows above.
        QTest::newRow("fraction") << false << 0u << 1u << 500ul << QByteArray("01:34:56.000500");
    }
    void timeText()
    {
        QFETCH(bool, negative);
        QFETCH(unsigned, day);
        QFETCH(unsigned, hour);
        QFETCH(unsigned long, micro);
        QFETCH(QByteArray, text);
        // Minutes and seconds are 34 and 56 in every row; the rows vary the sign, days, hours and
        // fraction.
        QCOMPARE(MySQLCellText::dateTimeText(MYSQL_TYPE_TIME,
                                             timeValue(negative, day, hour, 34, 56, micro)),
                 text);
    }

    void byteTexts()
    {
        // No bytes still give the prefix, so an empty binary value differs from an empty text.
        QCOMPARE(MySQLCellText::hexText(QByteArrayView()), QByteArray("0x"));
        // The length is passed along because the data begins with a zero byte, at which a plain C
        // string would end.
        QCOMPARE(MySQLCellText::hexText(QByteArrayView("\x00\xab\x10", 3)), QByteArray("0x00ab10"));
        // The first byte is the most significant: 1 * 256 + 2 = 258.
        QCOMPARE(MySQLCellText::bitText(QByteArrayView("\x01\x02", 2)), QByteArray("258"));
        // Eight full bytes are 2^64 - 1, which a signed 64-bit number could not hold.
        QCOMPARE(MySQLCellText::bitText(QByteArrayView("\xff\xff\xff\xff\xff\xff\xff\xff", 8)),
                 QByteArray("18446744073709551615"));
        // Each of the two invalid bytes becomes one replacement character, so the text stays valid
        // UTF-8.
        QCOMPARE(QString::fromUtf8(MySQLCellText::utf8Text(QByteArrayView("\xff\xfe", 2))),
                 QString(2, QChar(0xfffd)));
        QCOMPARE(MySQLCellText::typeName(7), QStringLiteral("timestamp"));
        QCOMPARE(MySQLCellText::typeName(14), QStringLiteral("date"));
        // A type code without a name keeps its number in the text.
        QCOMPARE(MySQLCellText::typeName(100), QStringLiteral("MYSQL_TYPE_UNKNOWN (100)"));
    }

    // The client's own failures, by Connector/C's code and message, as the user reads them.
    void clientErrorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Takes plain C strings, so the rows below stay short, and converts them from UTF-8.
        auto row = [](const char *name, int code, const char *text, const char *expected) {
            QTest::newRow(name) << code << QString::fromUtf8(text) << QString::fromUtf8(expected);
        };
        // The plugin's name is picked out of the client's message. Here it stands bare after the
        // first word; in the next row it is in quotes.
        row("plugin cannot load", CR_AUTH_PLUGIN_CANNOT_LOAD,
            "Plugin dialog could not be loaded: no such file",
            "Unsupported auth plugin name: dialog");
        row("plugin not allowed", CR_PLUGIN_NOT_ALLOWED,
            "Authentication plugin 'sha256_password' couldn't be found in restricted_auth plugin "
            "list.",
            "Unsupported auth plugin name: sha256_password");
        row("plugin error", CR_AUTH_PLUGIN_ERR,
            "The authentication plugin 'client_ed25519' reported error: bad data",
            "Auth plugin (name: client_ed25519) sent invalid authentication data.");
        // The same code as the row before, but with no name to pick out: the client's own text is
        // kept.
        row("plugin error without a name", CR_AUTH_PLUGIN_ERR,
            "Plugin doesn't support this function", "Plugin doesn't support this function");
        row("handshake", CR_SERVER_HANDSHAKE_ERR, "Error in server handshake",
            "Auth plugin sent <nothing>, which we can't interpret.");
        row("unknown protocol", CR_CONN_UNKNOWN_PROTOCOL, "Wrong or unknown protocol",
            "Auth plugin didn't send a correct status tag per protocol.");
        // This and the next row keep the client's message behind a fixed beginning, since the
        // details in it matter to the user.
        row("protocol version", CR_VERSION_ERROR,
            "Protocol mismatch. Server Version = 9 Client Version = 10",
            "Unsupported server: Protocol mismatch. Server Version = 9 Client Version = 10");
        row("version mismatch", CR_VERSION_MISMATCH, "Unsupported version 3",
            "Unsupported server: Unsupported version 3");
        row("duplicate attribute", CR_DUPLICATE_CONNECTION_ATTR,
            "An attribute with same name already exists",
            "Duplicate entry: An attribute with same name already exists");
        row("connection string", CR_CONNSTR_PARSE_ERROR,
            "Parse error in connection string (offset 4)",
            "Invalid syntax: Parse error in connection string (offset 4)");
        row("secure auth", CR_SECURE_AUTH, "Connection with old authentication protocol refused.",
            "A secure connection to the server is required for authentication.");
        row("malformed packet", CR_MALFORMED_PACKET, "Received malformed packet",
            "Unknown protocol error");
        // Three codes for a connection that ended share one wording, whatever the client's message
        // adds.
        row("gone", CR_SERVER_GONE_ERROR, "Server has gone away", "Connection closed.");
        row("lost", CR_SERVER_LOST, "Lost connection to server during query", "Connection closed.");
        row("lost at", CR_SERVER_LOST_EXTENDED,
            "Lost connection to server at 'reading', system error: 104", "Connection closed.");
        // A code without a wording of its own passes the client's text on unchanged.
        row("no fixed wording", CR_SSL_CONNECTION_ERROR, "TLS/SSL error: bad cert",
            "TLS/SSL error: bad cert");
    }

    void clientErrorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const MySQLClientError error(MySQLClientError::Kind::client, unsigned(code),
                                     QStringLiteral("HY000"), text);
        QCOMPARE(error.message(), QStringLiteral("MySQL error: ") + expected);
        // While connecting, a reworded error stands alone, and one that kept the client's text
        // gets the prefix. The two are told apart by comparing expected with text, so a row whose
        // wording equals its input counts as not reworded.
        QCOMPARE(MySQLDriver::describeConnectError(std::make_exception_ptr(error),
                                                   QStringLiteral("db"), 3306),
                 expected == text ? QStringLiteral("MySQL error: ") + text : expected);
    }

    void describeConnectError_data()
    {
        QTest::addColumn<int>("kind"); // 0 server, 1 client, 2 another error
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("sqlState");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString timedOut = QStringLiteral(
            "Connection to db:3306 timed out. Check the host/port, firewall, and SSL mode.");
        // The state is appended for errors the server sent. The client errors below carry HY000,
        // and none of their expected texts shows it.
        QTest::newRow("server error with state")
            << 0 << 1045 << QStringLiteral("28000") << QStringLiteral("Access denied")
            << QStringLiteral("Access denied (SQLSTATE 28000)");
        QTest::newRow("server error without state")
            << 0 << 1045 << QString() << QStringLiteral("Access denied")
            << QStringLiteral("Access denied");
        // The 110 in the message is Linux's error number for a time-out, and it decides the
        // wording here. Host and port in the expected text come from the call, not from the
        // message.
        QTest::newRow("tcp time-out")
            << 1 << 2003 << QStringLiteral("HY000")
            << QStringLiteral("Can't connect to server on 'db' (110)") << timedOut;
        QTest::newRow("handshake time-out")
            << 1 << 2013 << QStringLiteral("HY000")
            << QStringLiteral("Lost connection to server at 'handshake: reading initial "
                              "communication packet', system error: 110")
            << timedOut;
        // The same code as the handshake time-out but without the 110, so it is reported as a
        // closed connection.
        QTest::newRow("closed") << 1 << 2013 << QStringLiteral("HY000")
                                << QStringLiteral("Lost connection to server during query")
                                << QStringLiteral("Connection closed.");
        QTest::newRow("protocol") << 1 << 2027 << QStringLiteral("HY000")
                                  << QStringLiteral("Malformed packet")
                                  << QStringLiteral("Unknown protocol error");
        QTest::newRow("auth plugin")
            << 1 << 2059 << QStringLiteral("HY000")
            << QStringLiteral("Plugin dialog could not be loaded: no such file")
            << QStringLiteral("Unsupported auth plugin name: dialog");
        QTest::newRow("other client error")
            << 1 << 2026 << QStringLiteral("HY000") << QStringLiteral("TLS/SSL error: bad cert")
            << QStringLiteral("MySQL error: TLS/SSL error: bad cert");
        // A platform text that says nothing in particular gets the name of the error's type in
        // front, so that there is something to go by.
        QTest::newRow("generic platform text")
            << 2 << 0 << QString() << QStringLiteral("The operation couldn\u2019t be completed.")
            << QStringLiteral("vantorel::UserFacingError: The operation couldn\u2019t be "
                              "completed.");
    }
    void describeConnectError()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QString, sqlState);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        std::exception_ptr error;
        // Turns the row's kind into the exception: 2 makes a plain user-facing error, 0 and 1 a
        // MySQL error from the server or the client.
        if (kind == 2)
            error = std::make_exception_ptr(UserFacingError(text));
        else
            error = std::make_exception_ptr(MySQLClientError(
                kind == 0 ? MySQLClientError::Kind::server : MySQLClientError::Kind::client,
                unsigned(code), sqlState, text));
        QCOMPARE(MySQLDriver::describeConnectError(error, QStringLiteral("db"), 3306), expected);
    }

    // ---- connect, close and their failures ---------------------------------------------

    void connectReportsVersionAndCloses()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        MySQLDriver driver(mysqlConfig(my));
        // Counts how often the driver reports a connection. A statement refused because nothing is
        // connected must not report one.
        int calls = 0;
        QCOMPARE(errorMessageOf(
                     driver.execute(QStringLiteral("SELECT 1"), {}, [&](qint32) { ++calls; })),
                 QStringLiteral("Not connected."));
        QCOMPARE(calls, 0);
        test::waitFor(driver.cancel(1)); // nothing to cancel yet

        const std::optional<QString> version = test::waitFor(driver.connect());
        QVERIFY(version);
        // Only the release series is compared, so the test server has to be a 10.11 but may be any
        // patch release of it.
        QVERIFY2(version->startsWith(QStringLiteral("MySQL 10.11")), qPrintable(*version));
        QVERIFY(driver.connectionID());

        // The identifier reaches the test three ways, through the callback, the query's answer and
        // connectionID(), and all three must agree.
        qint32 backend = 0;
        const QueryResult id
            = test::waitFor(driver.execute(QStringLiteral("SELECT CONNECTION_ID() AS answer"), {},
                                           [&](qint32 b) { backend = b; }));
        QCOMPARE(id.columns.first().name, QStringLiteral("answer"));
        QCOMPARE(cell(id, 0, 0), QString::number(*driver.connectionID()));
        QCOMPARE(quint32(backend), *driver.connectionID());

        test::waitFor(driver.close());
        QVERIFY(!driver.connectionID());
        // The same refusal as before the connect: a closed driver does not reopen itself for a
        // statement.
        calls = 0;
        QCOMPARE(errorMessageOf(
                     driver.execute(QStringLiteral("SELECT 1"), {}, [&](qint32) { ++calls; })),
                 QStringLiteral("Not connected."));
        QCOMPARE(calls, 0);
        // Cancelling on a closed driver has to finish without an error as well.
        test::waitFor(driver.cancel(1));
        test::waitFor(driver.close()); // a second close is harmless
    }

    void connectFailures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("wrongPassword");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("exact");
        // Chosen once while the rows are built, because the number appears both in the
        // configuration and in the expected message.
        const quint16 port = closedPort();
        QTest::newRow("refused port")
            << QStringLiteral("127.0.0.1") << int(port) << false
            << QStringLiteral("Connection refused by 127.0.0.1:%1. Is MySQL running and "
                              "reachable there?")
                   .arg(port)
            << true;
        // Names under .invalid are reserved and do not resolve, so no real host can answer.
        QTest::newRow("unknown host")
            << QStringLiteral("no-such-host.invalid") << 3306 << false
            << QStringLiteral("Host no-such-host.invalid could not be resolved.") << true;
        // The empty host keeps the configured server, since this failure needs a real one to
        // refuse the password.
        QTest::newRow("wrong password")
            << QString() << 0 << true << QStringLiteral("(SQLSTATE 28000)") << false;
    }
    void connectFailures()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, wrongPassword);
        QFETCH(QString, expected);
        QFETCH(bool, exact);
        MySQLDriver::Config config = mysqlConfig(my);
        // Host and port are replaced together. The port of 0 in the wrong-password row is
        // therefore not used.
        if (!host.isEmpty()) {
            config.host = host;
            config.port = port;
        }
        if (wrongPassword)
            config.password = QStringLiteral("not-the-password");
        MySQLDriver driver(config);
        const QString message = errorMessageOf(driver.connect());
        // The server's refusal also names the user and the client's host, which vary between
        // set-ups, so that row compares just the beginning and the end.
        if (exact) {
            QCOMPARE(message, expected);
        } else {
            QVERIFY2(message.startsWith(QStringLiteral("Access denied for user")),
                     qPrintable(message));
            QVERIFY2(message.endsWith(expected), qPrintable(message));
        }
        // A failed connect leaves the driver closed.
        QCOMPARE(errorMessageOf(driver.execute(QStringLiteral("SELECT 1"))),
                 QStringLiteral("Not connected."));
        // Closing after a failed connect must finish without an error too.
        test::waitFor(driver.close());
    }

    void silentServerRunsIntoTheConnectLimit()
    {
        QTcpServer silent; // accepts the TCP connection, never sends the MySQL greeting
        // Listening is enough: the system completes incoming connections itself, even though
        // nobody accepts them here.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        MySQLDriver::Config config;
        config.host = QStringLiteral("127.0.0.1");
        config.port = silent.serverPort();
        config.username = QStringLiteral("nobody");
        MySQLDriver::Limits limits;
        // Shortens the wait, so that the test meets the limit after 300 ms.
        limits.connectTimeout = 300ms;
        MySQLDriver driver(config, limits);
        QCOMPARE(errorMessageOf(driver.connect()),
                 QStringLiteral("Couldn't reach the server in time. Check the host, port, and "
                                "SSL mode."));
        QCOMPARE(errorMessageOf(driver.execute(QStringLiteral("SELECT 1"))),
                 QStringLiteral("Not connected."));
    }

    void cancelledConnectEndsAsCancelled()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        MySQLDriver::Config config;
        config.host = QStringLiteral("127.0.0.1");
        config.port = silent.serverPort();
        MySQLDriver driver(config);
        CancellationToken token;
        // Fires while waitFor() runs the event loop, when the driver is already waiting for a
        // greeting. The lambda's copy of the token cancels the connect that was given the
        // original.
        QTimer::singleShot(50ms, [token] { token.cancel(); });
        bool cancelled = false;
        // Cancelling has an error type of its own. Any other exception would leave the test
        // function and fail it, so a time-out cannot pass for a cancel.
        try {
            test::waitFor(driver.connect(token));
        } catch (const CancelledError &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
    }

    void readOnlySessionRefusesWrites()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        // The table has to be made by a second, writable connection, because the session under
        // test may not create it.
        auto writer = connectMySQL(mysqlConfig(my));
        QVERIFY(writer);
        const QString table = uniqueName(QStringLiteral("ro_probe_"));
        runSQL(*writer, QStringLiteral("CREATE TABLE %1 (a INT)").arg(table));
        MySQLDriver::Config config = mysqlConfig(my);
        config.readOnly = true;
        auto driver = connectMySQL(config);
        QVERIFY(driver);
        // Reading still works in the read-only session, so the refusal below concerns the write
        // and not the table.
        QCOMPARE(cell(runSQL(*driver, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), 0, 0),
                 QStringLiteral("0"));
        const QString message = errorMessageOf(
            driver->execute(QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table)));
        // The table goes before the message is compared: a failed QCOMPARE returns from the test,
        // and the table would stay on the server.
        runSQL(*writer, QStringLiteral("DROP TABLE %1").arg(table));
        QCOMPARE(message,
                 QStringLiteral("MySQL error: Server error: Cannot execute statement in a "
                                "READ ONLY transaction"));
        test::waitFor(driver->close());
        test::waitFor(writer->close());
    }

    // A connection the server ended (killed, or idle past wait_timeout, as overnight) fails the
    // statement that meets it; the next statement runs on a new connection, set up as the
    // first was, instead of failing for as long as the workspace stays open.
    void aLostConnectionIsReopenedForTheNextRun_data()
    {
        // Chooses between the two ways to lose the connection: the server's idle limit, or a KILL
        // sent by the observer.
        QTest::addColumn<bool>("byIdleLimit");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("killed") << false << false;
        QTest::newRow("idle limit") << true << false;
        QTest::newRow("killed, read-only session") << false << true;
    }

    void aLostConnectionIsReopenedForTheNextRun()
    {
        QFETCH(bool, byIdleLimit);
        QFETCH(bool, readOnly);
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        MySQLDriver::Config config = mysqlConfig(my);
        config.readOnly = readOnly;
        auto driver = connectMySQL(config);
        QVERIFY(driver);
        auto observer = connectMySQL(mysqlConfig(my));
        QVERIFY(observer);
        // Kept because the driver's identifier changes once it has reconnected.
        const quint32 first = *driver->connectionID();
        if (byIdleLimit) {
            // Set for this session alone, so the observer is not affected. The wait of 2.5 seconds
            // runs well past the limit of one.
            runSQL(*driver, QStringLiteral("SET SESSION wait_timeout = 1"));
            QTest::qWait(2500);
        } else {
            runSQL(*observer, QStringLiteral("KILL CONNECTION %1").arg(first));
        }
        // The failure is passed on and the statement is not silently repeated: the driver cannot
        // know for its caller whether repeating would be right.
        const QString lost = errorMessageOf(driver->execute(QStringLiteral("SELECT 1")));
        QVERIFY2(!lost.isEmpty(), "the statement on the lost connection must fail");

        qint32 reported = 0;
        // The next statement opens the new connection by itself. What it reports must be the new
        // identifier, or a later cancel would name a connection that is gone.
        const QueryResult again
            = test::waitFor(driver->execute(QStringLiteral("SELECT CONNECTION_ID()"), {},
                                            [&](qint32 id) { reported = id; }));
        QVERIFY(driver->connectionID());
        QVERIFY(*driver->connectionID() != first);
        QCOMPARE(cell(again, 0, 0), QString::number(*driver->connectionID()));
        QCOMPARE(quint32(reported), *driver->connectionID());
        // Read-only mode belongs to the session, so a new connection loses it unless the driver
        // sets it again.
        const QueryResult mode
            = runSQL(*driver, QStringLiteral("SELECT @@SESSION.tx_read_only"));
        QCOMPARE(cell(mode, 0, 0), readOnly ? QStringLiteral("1") : QStringLiteral("0"));
        test::waitFor(observer->close());
        test::waitFor(driver->close());
    }

    void tlsModes()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        const QString showCipher = QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
        using Verification = MySQLDriver::TLSConfiguration::Verification;

        auto plain = connectMySQL(mysqlConfig(my));
        QVERIFY(plain);
        // The second column holds the status value. An empty cipher means that the connection is
        // not encrypted.
        QCOMPARE(cell(runSQL(*plain, showCipher), 0, 1), QString());
        test::waitFor(plain->close());

        MySQLDriver::Config unverified = mysqlConfig(my);
        // Encrypts without checking the certificate, so no CA file is given.
        unverified.tls = MySQLDriver::TLSConfiguration {Verification::none, QString()};
        auto encrypted = connectMySQL(unverified);
        QVERIFY(encrypted);
        QVERIFY(!cell(runSQL(*encrypted, showCipher), 0, 1).value_or(QString()).isEmpty());
        test::waitFor(encrypted->close());

        MySQLDriver::Config verified = mysqlConfig(my);
        // The full check needs both the CA that signed the server's certificate and, below, the
        // host name the certificate is held against.
        verified.tls = MySQLDriver::TLSConfiguration {Verification::full, my.value("sslca")};
        verified.serverHostname = verified.host;
        auto checked = connectMySQL(verified);
        QVERIFY(checked);
        QVERIFY(!cell(runSQL(*checked, showCipher), 0, 1).value_or(QString()).isEmpty());
        test::waitFor(checked->close());

        // The test CA is not among the system's trust roots.
        MySQLDriver::Config untrusted = verified;
        untrusted.tls->trustRootsFile.clear();
        MySQLDriver rejected(untrusted);
        const QString rejection = errorMessageOf(rejected.connect());
        QVERIFY2(!rejection.isEmpty(), "an unknown CA must be refused");

        // Through a tunnel the socket goes to 127.0.0.1 while the certificate names the real
        // server, which the client library cannot check: refused rather than unchecked.
        MySQLDriver::Config tunnelled = verified;
        // The name to check now differs from the host the socket goes to. The message has to name
        // that server, so the user can see which check was refused.
        tunnelled.serverHostname = QStringLiteral("db.example.com");
        MySQLDriver refused(tunnelled);
        const QString refusal = errorMessageOf(refused.connect());
        QVERIFY2(refusal.contains(QStringLiteral("db.example.com")), qPrintable(refusal));
    }

    // ---- execute ---------------------------------------------------------------------

    void typeTable_data()
    {
        QTest::addColumn<QString>("declaration");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("typeName");
        // The expected text is optional, because one row expects SQL NULL.
        auto row = [](const char *name, const char *decl, const char *literal,
                      std::optional<QString> text, const char *type) {
            QTest::newRow(name) << QString::fromUtf8(decl) << QString::fromUtf8(literal) << text
                                << QString::fromUtf8(type);
        };
        // The integer rows take the ends of each range, where a wrong width or a lost unsigned
        // flag would change the number.
        row("tinyint min", "TINYINT", "-128", QStringLiteral("-128"), "tinyint");
        row("tinyint unsigned max", "TINYINT UNSIGNED", "255", QStringLiteral("255"), "tinyint");
        row("smallint min", "SMALLINT", "-32768", QStringLiteral("-32768"), "smallint");
        row("smallint unsigned max", "SMALLINT UNSIGNED", "65535", QStringLiteral("65535"),
            "smallint");
        row("mediumint min", "MEDIUMINT", "-8388608", QStringLiteral("-8388608"), "mediumint");
        row("mediumint unsigned max", "MEDIUMINT UNSIGNED", "16777215", QStringLiteral("16777215"),
            "mediumint");
        row("int min", "INT", "-2147483648", QStringLiteral("-2147483648"), "int");
        row("int unsigned max", "INT UNSIGNED", "4294967295", QStringLiteral("4294967295"), "int");
        row("bigint min", "BIGINT", "-9223372036854775808", QStringLiteral("-9223372036854775808"),
            "bigint");
        row("bigint unsigned max", "BIGINT UNSIGNED", "18446744073709551615",
            QStringLiteral("18446744073709551615"), "bigint");
        // FLOAT is widened to a double before it becomes text, so the digits are those of the
        // widened 0.1 in doubleText_data().
        row("float widened", "FLOAT", "0.1", QStringLiteral("0.10000000149011612"), "float");
        row("double whole", "DOUBLE", "1", QStringLiteral("1.0"), "double");
        row("double huge", "DOUBLE", "1.5e300", QStringLiteral("1.5e+300"), "double");
        // The column's scale of 3 fills 12.5 up to 12.500; a decimal is not passed through a
        // double, which would lose the zeros.
        row("decimal", "DECIMAL(10,3)", "12.5", QStringLiteral("12.500"), "decimal");
        row("year", "YEAR", "2024", QStringLiteral("2024"), "year");
        // The bits make the bytes 1 and 2, read as one number: 256 + 2 = 258.
        row("bit", "BIT(16)", "b'0000000100000010'", QStringLiteral("258"), "bit");
        row("date", "DATE", "'2024-02-29'", QStringLiteral("2024-02-29"), "date");
        // Not a date in the calendar, but the server can store it, so its text must come through
        // as it is.
        row("zero date", "DATE", "'0000-00-00'", QStringLiteral("0000-00-00"), "date");
        row("datetime micro", "DATETIME(6)", "'2024-01-02 03:04:05.000500'",
            QStringLiteral("2024-01-02 03:04:05.000500"), "datetime");
        // A fraction of zero is left out even though the column has six decimals.
        row("datetime zero fraction", "DATETIME(6)", "'2024-01-02 03:04:05.000000'",
            QStringLiteral("2024-01-02 03:04:05"), "datetime");
        row("datetime midnight", "DATETIME", "'2024-01-02'", QStringLiteral("2024-01-02 00:00:00"),
            "datetime");
        row("zero datetime", "DATETIME", "'0000-00-00 00:00:00'",
            QStringLiteral("0000-00-00 00:00:00"), "datetime");
        // Three decimals in the column still give six in the text: .250 becomes .250000.
        row("timestamp millis", "TIMESTAMP(3) NULL", "'2024-01-02 03:04:05.250'",
            QStringLiteral("2024-01-02 03:04:05.250000"), "timestamp");
        row("time", "TIME", "'12:34:56'", QStringLiteral("12:34:56"), "time");
        row("time negative extreme", "TIME", "'-838:59:59'", QStringLiteral("-838:59:59"), "time");
        row("time over a day", "TIME(6)", "'25:00:00.5'", QStringLiteral("25:00:00.500000"),
            "time");
        // ENUM and SET arrive from the server as character data, so the type shown is char.
        row("enum", "ENUM('a','b')", "'b'", QStringLiteral("b"), "char");
        row("set", "SET('x','y')", "'x,y'", QStringLiteral("x,y"), "char");
        row("empty text", "VARCHAR(10)", "''", QStringLiteral(""), "varchar");
        row("null", "VARCHAR(10)", "NULL", std::nullopt, "varchar");
        row("utf8", "VARCHAR(10)", "'h\xc3\xa9llo \xf0\x9f\x90\xac'",
            QStringLiteral("h\u00e9llo \U0001F42C"), "varchar");
        // Bytes that are not UTF-8 turn into replacement characters, one for each of the two.
        row("blob invalid utf8", "BLOB", "X'FFFE'", QString(2, QChar(0xfffd)), "blob");
        // The server hands JSON over as a long text column, which goes by the name blob here, as
        // the BLOB row does.
        row("json", "JSON", "'{\"a\": 1}'", QStringLiteral("{\"a\": 1}"), "blob");
        // The stored form in hexadecimal: four zero bytes for the spatial reference, 01 for
        // little-endian, 01000000 for a point, then the doubles 1 (ending in f03f) and 2 (ending
        // in 0040).
        row("geometry", "GEOMETRY", "ST_GeomFromText('POINT(1 2)')",
            QStringLiteral("0x000000000101000000000000000000f03f0000000000000040"), "geometry");
    }
    void typeTable()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        QFETCH(QString, declaration);
        QFETCH(QString, literal);
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, typeName);
        auto driver = connectMySQL(mysqlConfig(my));
        QVERIFY(driver);
        // Zero dates need a lenient mode; the table lives only on this connection.
        runSQL(*driver, QStringLiteral("SET SESSION sql_mode = ''"));
        // Goes through a real column and not a bare SELECT of the literal, so the declared type
        // decides what the server sends.
        runSQL(*driver, QStringLiteral("CREATE TEMPORARY TABLE cells (v %1)").arg(declaration));
        runSQL(*driver, QStringLiteral("INSERT INTO cells VALUES (%1)").arg(literal));
        const QueryResult result = runSQL(*driver, QStringLiteral("SELECT v FROM cells"));
        QCOMPARE(result.columns.size(), 1);
        QCOMPARE(result.columns.first().name, QStringLiteral("v"));
        QCOMPARE(result.columns.first().dataType, typeName);
        QCOMPARE(result.fullRowCount, 1);
        QCOMPARE(cell(result, 0, 0).value_or("<null>"), text.value_or("<null>"));
        test::waitFor(driver->close());
    }

    void longValuesArriveWhole()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        auto driver = connectMySQL(mysqlConfig(my));
        QVERIFY(driver);
        // Longer than the first fetch buffer, so the value is fetched again in full; the rows
        // after it use the grown buffer.
        const QString longText = QString(30000, QChar(0x00e9));
        // Each of the 30000 characters takes two bytes in UTF-8, so the first value is 60000 bytes
        // long. The short row in the middle shows that nothing of the long value before it is left
        // in the text.
        const QueryResult result = runSQL(
            *driver, QStringLiteral("SELECT ? AS t UNION ALL SELECT 'short' UNION ALL SELECT ?"),
            {longText, QStringLiteral("x") + longText});
        QCOMPARE(result.fullRowCount, 3);
        QCOMPARE(cell(result, 0, 0), longText);
        QCOMPARE(cell(result, 1, 0), QStringLiteral("short"));
        QCOMPARE(cell(result, 2, 0), QStringLiteral("x") + longText);
        test::waitFor(driver->close());
    }

    void rowsAffectedAndBinds()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        auto driver = connectMySQL(mysqlConfig(my));
        QVERIFY(driver);
        runSQL(*driver, QStringLiteral("CREATE TEMPORARY TABLE counts (id INT, label TEXT)"));
        // The binds cover a quote inside a text, which needs no escaping, and a missing value,
        // which is sent as NULL.
        const QueryResult inserted
            = runSQL(*driver, QStringLiteral("INSERT INTO counts VALUES (?, ?), (?, ?), (?, ?)"),
                     {QStringLiteral("1"), QStringLiteral("it's"), QStringLiteral("2"),
                      std::nullopt, QStringLiteral("3"), QStringLiteral("c")});
        QVERIFY(inserted.columns.isEmpty());
        QCOMPARE(inserted.rowsAffected, 3);
        // Matches the rows 2 and 3, so two rows change. The bind is a text, and the server
        // compares it with the INT column as a number.
        const QueryResult updated
            = runSQL(*driver, QStringLiteral("UPDATE counts SET label = 'z' WHERE id >= ?"),
                     {QStringLiteral("2")});
        QCOMPARE(updated.rowsAffected, 2);
        // After the update the labels are "it's", "z" and "z": the NULL of row 2 is gone, and row
        // 1 alone matches.
        const QueryResult nulls = runSQL(
            *driver, QStringLiteral("SELECT id FROM counts WHERE label IS NULL OR label = ?"),
            {QStringLiteral("it's")});
        QCOMPARE(nulls.fullRowCount, 1);
        QCOMPARE(cell(nulls, 0, 0), QStringLiteral("1"));
        const QueryResult none
            = runSQL(*driver, QStringLiteral("SELECT id FROM counts WHERE id > 100"));
        QCOMPARE(none.columns.size(), 1);
        QCOMPARE(none.fullRowCount, 0);
        // A SELECT has no affected rows, and that is told as no value, not as 0, even when nothing
        // matched.
        QCOMPARE(none.rowsAffected, std::nullopt);
        QCOMPARE(none.sql, QStringLiteral("SELECT id FROM counts WHERE id > 100"));

        const QString syntax = errorMessageOf(driver->execute(QStringLiteral("SELEC 1")));
        QVERIFY2(syntax.startsWith(QStringLiteral("MySQL error: Server error: You have an error "
                                                  "in your SQL syntax")),
                 qPrintable(syntax));
        // Two values for one placeholder: this must become an error and not a statement that drops
        // the second value.
        const QString count = errorMessageOf(driver->execute(
            QStringLiteral("SELECT ?"), {QStringLiteral("1"), QStringLiteral("2")}));
        QVERIFY2(!count.isEmpty(), "a wrong number of binds must fail");
        // The connection is still good after both failures.
        QCOMPARE(cell(runSQL(*driver, QStringLiteral("SELECT 'ok'")), 0, 0), QStringLiteral("ok"));
        test::waitFor(driver->close());
    }

    // A result that matched no row names the same columns, of the same types, as one that
    // did; a statement without a result set names none and counts what it changed.
    void resultsWithoutRowsKeepTheirColumns_data() { test::addRowlessResultCases(); }

    void resultsWithoutRowsKeepTheirColumns()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        QFETCH(QString, sql);
        QFETCH(QString, withRows);
        QFETCH(QStringList, names);
        QFETCH(qint64, rowsAffected);
        auto driver = connectMySQL(mysqlConfig(my));
        QVERIFY(driver);
        // Fills the two table names into the case's text: %1 is the table with one row, %2 the
        // empty one.
        auto run = [&](const QString &text) {
            return runSQL(*driver, test::withTables(text, QStringLiteral("full_t"),
                                                    QStringLiteral("empty_t")));
        };
        run(QStringLiteral("CREATE TEMPORARY TABLE %1 (id INT, name VARCHAR(20))"));
        run(QStringLiteral("CREATE TEMPORARY TABLE %2 (id INT, name VARCHAR(20))"));
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'a')"));
        const QueryResult result = run(sql);
        // Cases without a counterpart that returns rows are compared against an empty result.
        const QueryResult reference = withRows.isEmpty() ? QueryResult() : run(withRows);
        // Both results are already held in full, so the connection can go before the checks, which
        // may end the test early.
        test::waitFor(driver->close());
        test::checkRowlessResult(result, reference, names, rowsAffected);
    }

    void spillingAndCap_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<qint64>("rowThreshold");
        QTest::addColumn<qint64>("byteThreshold");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("spilled");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<bool>("truncated");
        // The seq tables are MariaDB's built-in sequences: this one gives the numbers 1 to 5
        // without a table having to be filled.
        const QString five = QStringLiteral("SELECT seq FROM seq_1_to_5");
        // A threshold is the most that stays in memory: five rows at a limit of 5 do not spill,
        // and at a limit of 4, in the next row, they do.
        QTest::newRow("rows at the threshold")
            << five << 5LL << 1000LL << 100LL << false << 5LL << false;
        QTest::newRow("one row more spills")
            << five << 4LL << 1000LL << 100LL << true << 5LL << false;
        QTest::newRow("5000 rows stay in memory")
            << QStringLiteral("SELECT seq FROM seq_1_to_5000") << 5000LL << 4194304LL << 40000000LL
            << false << 5000LL << false;
        QTest::newRow("the 5001st row spills them all")
            << QStringLiteral("SELECT seq FROM seq_1_to_5001") << 5000LL << 4194304LL << 40000000LL
            << true << 5001LL << false;
        // Two values of five bytes make ten. A byte limit of 10 keeps them in memory and one of 9
        // spills them, while the row limit of 100 stays out of play.
        const QString tenBytes = QStringLiteral("SELECT 'aaaaa' UNION ALL SELECT 'bbbbb'");
        QTest::newRow("bytes at the threshold")
            << tenBytes << 100LL << 10LL << 100LL << false << 2LL << false;
        QTest::newRow("one byte more spills")
            << tenBytes << 100LL << 9LL << 100LL << true << 2LL << false;
        // The cap works on its own: five rows cut to 3 are marked as truncated, whether they
        // stayed in memory or, as in the next row, were spilled.
        QTest::newRow("cap in memory") << five << 100LL << 1000LL << 3LL << false << 3LL << true;
        QTest::newRow("cap spilled") << five << 1LL << 1000LL << 3LL << true << 3LL << true;
    }
    void spillingAndCap()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        QFETCH(QString, sql);
        QFETCH(qint64, rowThreshold);
        QFETCH(qint64, byteThreshold);
        QFETCH(qint64, cap);
        QFETCH(bool, spilled);
        QFETCH(qint64, rows);
        QFETCH(bool, truncated);
        MySQLDriver::Limits limits;
        // Limits are given when the driver is made, so each row connects with its own.
        limits.rows.spillRowThreshold = rowThreshold;
        limits.rows.spillByteThreshold = byteThreshold;
        limits.rows.rowCap = cap;
        auto driver = connectMySQL(mysqlConfig(my), limits);
        QVERIFY(driver);
        const QueryResult result = runSQL(*driver, sql);
        QCOMPARE(result.rows.isSpilled(), spilled);
        // Both counts stop at the cap: with five rows and a cap of 3, each of them says 3.
        QCOMPARE(result.fullRowCount, rows);
        QCOMPARE(result.rows.count(), rows);
        QCOMPARE(result.truncated, truncated);
        const Row first = result.rows.row(0);
        QVERIFY(first.size() == 1 && first[0] && !first[0]->isEmpty());
        // In the sequences a row's value is its position, so the last kept row must hold the row
        // count. That shows that order and content survived spilling: after 5001 rows, row 5000
        // holds "5001".
        if (sql.contains(QLatin1String("seq")))
            QCOMPARE(result.rows.row(rows - 1), (Row {QString::number(rows)}));
        // The rows past the cap were read off the wire: the connection goes on.
        QCOMPARE(cell(runSQL(*driver, QStringLiteral("SELECT 7")), 0, 0), QStringLiteral("7"));
        test::waitFor(driver->close());
    }

    void leadingByteOrderMarkIsKept_data()
    {
        QTest::addColumn<bool>("spilled");
        QTest::newRow("in memory") << false;
        QTest::newRow("spilled") << true;
    }

    void leadingByteOrderMarkIsKept()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        QFETCH(bool, spilled);
        MySQLDriver::Limits limits;
        // With a threshold of 0 the very first row already goes over it.
        if (spilled)
            limits.rows.spillRowThreshold = 0;
        auto driver = connectMySQL(mysqlConfig(my), limits);
        QVERIFY(driver);
        // A reader of text may take this character at the beginning for an encoding mark and drop
        // it, so it is placed first in a value, first in a column name, and alone as a whole
        // value.
        const QString bom(QChar(0xFEFF));
        const QueryResult result = runSQL(
            *driver, QStringLiteral("SELECT '%1a' AS `%1v`, '%1' AS w, 'a' AS a").arg(bom));
        QCOMPARE(result.rows.isSpilled(), spilled);
        QCOMPARE(result.columns[0].name, bom + QStringLiteral("v"));
        // The last cell has no mark, so one that was added by mistake would be noticed as well.
        QCOMPARE(result.rows.row(0), Row({bom + QStringLiteral("a"), bom, QStringLiteral("a")}));
        test::waitFor(driver->close());
    }

    // Every keyword the server refuses as a bare name in a generated statement is quoted by
    // the dialect, and quoted it works.
    void reservedWordsAreQuoted()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        auto driver = connectMySQL(mysqlConfig(my));
        QVERIFY(driver);
        const SQLDialectPtr dialect = driver->dialect();
        // Asks the server for its own list, so the test follows the keywords of the release it
        // runs against.
        const QueryResult keywords
            = runSQL(*driver, QStringLiteral("SELECT WORD FROM information_schema.KEYWORDS"));
        // Leaves out entries that could not be a bare name, such as operators.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        QStringList words;
        for (qint64 r = 0; r < keywords.rows.count(); ++r) {
            const QString word = keywords.rows.row(r).value(0).value_or(QString());
            if (name.match(word).hasMatch())
                words.append(word.toLower());
        }
        // Guards the test itself: with an empty or wrongly read list, the loops below would find
        // nothing and pass.
        QVERIFY(words.contains(QStringLiteral("offset")));
        QStringList columns;
        // Quoted without condition, so the table can be created whatever the words are. One column
        // per keyword lets the statements below use any of them.
        for (const QString &word : std::as_const(words))
            columns.append(dialect->quoteIdentifier(word) + QStringLiteral(" int"));
        runSQL(*driver, QStringLiteral("CREATE TEMPORARY TABLE kw (%1)").arg(columns.join(u',')));
        // Tries one spelling in the places where statements name a column: alone, after a table
        // name, in an assignment, in ORDER BY and in a definition. The probe table is dropped
        // again at the end, so the next word can create it anew.
        auto works = [&](const QString &column) {
            const QStringList statements {
                QStringLiteral("SELECT %1 FROM kw"),
                QStringLiteral("SELECT kw.%1 FROM kw"),
                QStringLiteral("UPDATE kw SET %1 = 1"),
                QStringLiteral("SELECT * FROM kw ORDER BY %1"),
                QStringLiteral("CREATE TEMPORARY TABLE kw_probe (%1 int)"),
                QStringLiteral("DROP TEMPORARY TABLE kw_probe")};
            for (const QString &sql : statements) {
                try {
                    runSQL(*driver, sql.arg(column));
                } catch (const std::exception &) {
                    return false;
                }
            }
            return true;
        };
        QStringList unquotedButRefused;
        for (const QString &word : std::as_const(words)) {
            // quoteIfNeeded() may return the word bare or quoted; either is accepted if the server
            // takes it. Failures are collected, so one run names every word concerned.
            const QString written = dialect->quoteIfNeeded(word);
            if (!works(written))
                unquotedButRefused.append(written);
        }
        QCOMPARE(unquotedButRefused, QStringList());
        test::waitFor(driver->close());
    }

    // ---- transactions ----------------------------------------------------------------

    void transactions_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("value");
        // The cases come from a shared fixture, which is given this dialect's way to open a
        // transaction and a statement that fails because its table does not exist.
        for (const auto &c : transactionCases(QStringLiteral("START TRANSACTION"),
                                              QStringLiteral("SELECT * FROM no_such_table")))
            QTest::newRow(c.name) << c.steps << c.value;
    }

    void transactions()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        QFETCH(QStringList, steps);
        QFETCH(QString, value);
        auto driver = connectMySQL(mysqlConfig(my));
        QVERIFY(driver);
        const QString table = uniqueName(QStringLiteral("t_tx_"));
        // InnoDB is named because the steps need an engine that can roll back. The table is not
        // temporary, since another connection reads it at the end.
        runSQL(*driver, QStringLiteral("CREATE TABLE %1 (v text) ENGINE=InnoDB").arg(table));
        runSQL(*driver, QStringLiteral("INSERT INTO %1 VALUES ('old')").arg(table));
        // An empty text means that the steps went as expected.
        QCOMPARE(runTransactionSteps(*driver, steps, table), QString());
        // A connection of its own sees just what was committed, which the driver's own view would
        // not tell apart from pending changes.
        auto reader = connectMySQL(mysqlConfig(my));
        QVERIFY(reader);
        QCOMPARE(cell(runSQL(*reader, QStringLiteral("SELECT v FROM %1").arg(table)), 0, 0),
                 std::optional<QString>(value));
        runSQL(*reader, QStringLiteral("DROP TABLE %1").arg(table));
        test::waitFor(reader->close());
        test::waitFor(driver->close());
    }

    void cancelInsideATransactionKeepsIt()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        auto driver = connectMySQL(mysqlConfig(my));
        QVERIFY(driver);
        auto observer = connectMySQL(mysqlConfig(my));
        QVERIFY(observer);
        const QString table = uniqueName(QStringLiteral("t_txcancel_"));
        runSQL(*driver, QStringLiteral("CREATE TABLE %1 (v text) ENGINE=InnoDB").arg(table));
        runSQL(*driver, QStringLiteral("INSERT INTO %1 VALUES ('old')").arg(table));
        runSQL(*driver, QStringLiteral("START TRANSACTION"));
        runSQL(*driver, QStringLiteral("UPDATE %1 SET v = 'new'").arg(table));
        std::optional<qint32> backend;
        // Started but not yet waited for, so the test can cancel it while it sleeps. The sleep of
        // 30 seconds is far longer than the test needs.
        auto sleeper = driver->execute(QStringLiteral("SELECT SLEEP(30)"), {},
                                       [&](qint32 id) { backend = id; });
        // A cancel sent before the server runs the statement would test the queue and not the
        // interruption.
        QVERIFY(waitUntilRunning(*observer, *driver->connectionID()));
        QVERIFY(backend);
        test::waitFor(driver->cancel(*backend));
        QVERIFY(!errorMessageOf(std::move(sleeper)).isEmpty());
        // The update is still uncommitted: the observer sees the old value until ROLLBACK.
        QCOMPARE(cell(runSQL(*observer, QStringLiteral("SELECT v FROM %1").arg(table)), 0, 0),
                 QStringLiteral("old"));
        // The same connection still sees its own change, so the cancel ended the statement without
        // ending the transaction or replacing the connection.
        QCOMPARE(cell(runSQL(*driver, QStringLiteral("SELECT v FROM %1").arg(table)), 0, 0),
                 QStringLiteral("new"));
        runSQL(*driver, QStringLiteral("ROLLBACK"));
        QCOMPARE(cell(runSQL(*driver, QStringLiteral("SELECT v FROM %1").arg(table)), 0, 0),
                 QStringLiteral("old"));
        runSQL(*driver, QStringLiteral("DROP TABLE %1").arg(table));
        test::waitFor(observer->close());
        test::waitFor(driver->close());
    }

    // ---- cancel ----------------------------------------------------------------------

    void cancellingStopsOnlyItsOwnStatement()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        auto driver = connectMySQL(mysqlConfig(my));
        QVERIFY(driver);
        CancellationToken sleeperToken;
        CancellationToken queuedToken;
        auto observer = connectMySQL(mysqlConfig(my));
        QVERIFY(observer);
        // Both go to the same connection, so the second has to wait for the first. Each has its
        // own token, and only the sleeper's is cancelled.
        auto sleeper = driver->execute(QStringLiteral("SELECT SLEEP(30)"), {}, {}, sleeperToken);
        auto queued = driver->execute(QStringLiteral("SELECT 'second'"), {}, {}, queuedToken);
        QVERIFY(waitUntilRunning(*observer, *driver->connectionID()));
        sleeperToken.cancel();
        bool cancelled = false;
        try {
            test::waitFor(std::move(sleeper));
        } catch (const CancelledError &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        // The statement behind the cancelled one must still run and give its answer.
        const QueryResult second = test::waitFor(std::move(queued));
        QCOMPARE(cell(second, 0, 0), QStringLiteral("second"));
        test::waitFor(observer->close());
        test::waitFor(driver->close());
    }

    // A cancel that arrives after its statement ended leaves the next one alone, here a
    // statement that reported nothing, as the catalogue's queries are.
    void lateCancelLeavesTheNextStatement()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        auto driver = connectMySQL(mysqlConfig(my));
        QVERIFY(driver);
        auto observer = connectMySQL(mysqlConfig(my));
        QVERIFY(observer);
        qint32 backend = 0;
        // The identifier it reports is that of the connection, which the next statement shares.
        // The number alone therefore does not say which statement a cancel means.
        test::waitFor(
            driver->execute(QStringLiteral("SELECT 1"), {}, [&](qint32 id) { backend = id; }));
        auto next = driver->execute(QStringLiteral("SELECT SLEEP(1)"));
        QVERIFY(waitUntilRunning(*observer, *driver->connectionID()));
        test::waitFor(driver->cancel(backend));
        // SLEEP answers 0 when it ran to its end and 1 when it was killed.
        QCOMPARE(cell(test::waitFor(std::move(next)), 0, 0), QStringLiteral("0"));

        // A queued statement that reported is stopped before it runs.
        auto running = driver->execute(QStringLiteral("SELECT SLEEP(1)"));
        // The running statement was given no callback, so the reported identifier can stand only
        // for this queued one.
        auto queued = driver->execute(QStringLiteral("SELECT 'never'"), {},
                                      [&](qint32 id) { backend = id; });
        test::waitFor(driver->cancel(backend));
        bool cancelled = false;
        try {
            test::waitFor(std::move(queued));
        } catch (const CancelledError &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        // The sleep ran to its end, so stopping the queued statement sent no kill to the
        // connection.
        QCOMPARE(cell(test::waitFor(std::move(running)), 0, 0), QStringLiteral("0"));
        test::waitFor(observer->close());
        test::waitFor(driver->close());
    }

    void cancellingAQueuedStatementLeavesTheRunningOne()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        auto driver = connectMySQL(mysqlConfig(my));
        QVERIFY(driver);
        CancellationToken queuedToken;
        auto running = driver->execute(QStringLiteral("SELECT SLEEP(1)"));
        auto queued = driver->execute(QStringLiteral("SELECT 'never'"), {}, {}, queuedToken);
        // Cancels through the token and not through cancel(), while the statement still waits for
        // the sleeper to finish.
        queuedToken.cancel();
        bool cancelled = false;
        try {
            test::waitFor(std::move(queued));
        } catch (const CancelledError &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        // SLEEP answers 0 when it ran to its end and 1 when it was killed.
        QCOMPARE(cell(test::waitFor(std::move(running)), 0, 0), QStringLiteral("0"));
        test::waitFor(driver->close());
    }

    void cancelKillsWhatRunsOnTheConnection()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        auto driver = connectMySQL(mysqlConfig(my));
        QVERIFY(driver);
        auto observer = connectMySQL(mysqlConfig(my));
        QVERIFY(observer);
        qint32 backend = 0;
        auto sleeper = driver->execute(QStringLiteral("SELECT SLEEP(30)"), {},
                                       [&](qint32 id) { backend = id; });
        QVERIFY(waitUntilRunning(*observer, *driver->connectionID()));
        QCOMPARE(quint32(backend), *driver->connectionID());
        test::waitFor(driver->cancel(-12345)); // not the identifier it reported
        // The sleeper is still there, so an identifier that does not match is ignored and does not
        // stop whatever happens to run.
        QVERIFY(waitUntilRunning(*observer, *driver->connectionID()));
        test::waitFor(driver->cancel(backend));
        // MariaDB ends a killed prepared statement with an error (MySQL would answer 1).
        QCOMPARE(errorMessageOf(std::move(sleeper)),
                 QStringLiteral("MySQL error: Server error: Query execution was interrupted"));
        // A cancel with nothing running changes nothing for the next statement.
        test::waitFor(driver->cancel(0));
        // A kill that arrived late would hit this statement, so its plain answer shows that the
        // cancel before it left nothing behind.
        QCOMPARE(cell(runSQL(*driver, QStringLiteral("SELECT 'after'")), 0, 0),
                 QStringLiteral("after"));
        test::waitFor(observer->close());
        test::waitFor(driver->close());
    }
};

VANTOREL_TEST_MAIN(MySQLDriverTest)
#include "tst_mysql.moc"
