/*
 * Checks the Postgres driver, its connection pool, its error texts and its cell decoding, mostly
 * against a live server and in a few tests against fixed texts or bytes alone. The first slot
 * creates uniquely named types in the database and keeps their names and identifiers in members,
 * which data-driven tests put in place of markers such as %enum; the last slot drops them. A
 * typical test takes the service from the environment, opens its own driver, waits for each
 * coroutine in turn, compares the result and closes the driver. Tests that cancel or close under a
 * running statement use a local coroutine instead, so that one statement can be in flight while
 * others are sent.
 */
#include "core/database/QueryRunError.h"
#include "core/drivers/postgres/PgError.h"
#include "core/drivers/postgres/PgPool.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "fixtures/PgTestConfiguration.h"
#include "fixtures/RowlessResults.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/results/ResultFileExport.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// The message of whatever the task throws, or "no error".
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    // Handlers are tried in order, so the general one has to stay last: a UserFacingError is read
    // through message(), other standard exceptions through what() as UTF-8. The task's result, if
    // there is one, is dropped.
    try {
        // QCoro::Task can be moved but not copied, so the parameter is handed on with std::move
        // and must not be used afterwards.
        test::waitFor(std::move(task));
    } catch (const UserFacingError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no error");
}

QString uniqueName(const char *prefix)
{
    // Id128 gives 32 lower-case hex digits without braces or dashes, so the first 12 can follow
    // the prefix in an unquoted SQL name. "mood_" becomes 17 characters, far below the 63 bytes
    // Postgres keeps, and its folding to lower case leaves the name as it is, so a lookup in
    // pg_type by the same text finds it.
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

int closedPort()
{
    // Listening on port 0 lets the system choose a free port. Once the listener is closed a
    // connection to that port is refused, unless another process takes it in the meantime.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // The port is read before close(), because a server that isn't listening reports 0.
    const int port = server.serverPort();
    server.close();
    return port;
}

} // namespace

// Qt Test runs initTestCase first and cleanupTestCase last, and calls a slot once for each row
// that its _data twin adds. The members are written in initTestCase and only read after that, so
// tests don't depend on each other's order.
class PostgresTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<PostgresDriver> connected(PgConfiguration configuration,
                                              RowCollectorLimits limits = {})
    {
        // A failed connect throws out of waitFor, so the caller gets either a connected driver or
        // an exception. The 15 seconds limit the connect, as the silent-driver case of
        // connectFailures shows with 300 ms. Whoever calls this also closes the driver.
        auto driver = std::make_shared<PostgresDriver>(configuration, 15s, limits);
        test::waitFor(driver->connect());
        return driver;
    }

    // Names of the types created for this run. They stay empty when no service is configured, and
    // cleanupTestCase takes an empty m_enum as the sign that there is nothing to drop.
    QString m_enum;
    QString m_composite;
    QString m_domain;
    QString m_rich;
    // Identifiers the server gave the types. They can differ from run to run, so cellTexts puts
    // them into the expected "UNKNOWN n" type names at run time.
    quint32 m_enumOid = 0;
    quint32 m_enumArrayOid = 0;
    quint32 m_compositeOid = 0;

private Q_SLOTS:
    // Without a service this returns quietly, so the tests that need no server still run. The
    // order of the statements follows the dependencies: the domain needs citext, and the last
    // composite needs the domain, the enum and the first composite.
    void initTestCase()
    {
        const auto pg = test::serviceFromEnvironment("VANTOREL_TEST_PG");
        if (!pg)
            return;
        auto driver = connected(test::pgConfiguration(*pg));
        m_enum = uniqueName("mood_");
        m_composite = uniqueName("pair_");
        test::waitFor(driver->execute(
            QStringLiteral("CREATE TYPE %1 AS ENUM ('happy', 'sad day')").arg(m_enum)));
        test::waitFor(
            driver->execute(QStringLiteral("CREATE TYPE %1 AS (a int, b text)").arg(m_composite)));
        // An oid is an unsigned 32-bit number; the cast to int8 gives it a signed type wide enough
        // for rows.int64, and quint32 takes it back without loss. Both halves of a UNION need the
        // same number of columns, so the composite, whose array type isn't needed, selects 0 in
        // second place.
        const PgRows rows = test::waitFor(driver->client()->query(
            QStringLiteral("SELECT oid::int8, typarray::int8 FROM pg_type WHERE typname = $1 "
                           "UNION ALL SELECT oid::int8, 0 FROM pg_type WHERE typname = $2"),
            {PgParameter::text(m_enum), PgParameter::text(m_composite)}));
        m_enumOid = quint32(rows.int64(0, 0));
        m_enumArrayOid = quint32(rows.int64(0, 1));
        m_compositeOid = quint32(rows.int64(1, 0));
        // Types an extension and the database add, built of one another.
        test::waitFor(driver->execute(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext")));
        m_domain = uniqueName("nick_");
        m_rich = uniqueName("rich_");
        // The domain rests on citext and refuses an empty string, so literals of this type in the
        // test data must be non-empty or NULL.
        test::waitFor(driver->execute(
            QStringLiteral("CREATE DOMAIN %1 AS citext CHECK (VALUE <> '')").arg(m_domain)));
        // One value of this type goes through a built-in number and text, an extension type, a
        // domain, an enum and a nested composite. The four names go in with a single arg call,
        // which doesn't search inserted text for further markers.
        test::waitFor(driver->execute(
            QStringLiteral("CREATE TYPE %1 AS (n int, t text, c citext, d %2, e %3, p %4)")
                .arg(m_rich, m_domain, m_enum, m_composite)));
        test::waitFor(driver->close());
    }

    // Undoes initTestCase through a new connection, as the one used there is closed. The citext
    // extension stays in the database.
    void cleanupTestCase()
    {
        const auto pg = test::serviceFromEnvironment("VANTOREL_TEST_PG");
        if (!pg || m_enum.isEmpty())
            return;
        auto driver = connected(test::pgConfiguration(*pg));
        // DROP TYPE without CASCADE fails while another type depends on the one to be dropped.
        // This composite has fields of the domain, the enum and the other composite, so it has to
        // go first.
        test::waitFor(driver->execute(QStringLiteral("DROP TYPE %1").arg(m_rich)));
        test::waitFor(driver->execute(QStringLiteral("DROP DOMAIN %1").arg(m_domain)));
        test::waitFor(driver->execute(QStringLiteral("DROP TYPE %1, %2").arg(m_enum, m_composite)));
        test::waitFor(driver->close());
    }

    // Types created in the database show what the server's own text form shows.
    void userTypesShowTheServersText_data()
    {
        // The SQL holds %enum, %composite, %domain and %rich in place of type names, because the
        // real names are made at run time; the test replaces them.
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("typeOf"); // whose identifier the column reports
        QTest::newRow("enum") << "'sad day'::%enum"
                              << "%enum";
        QTest::newRow("citext") << "'Mixed Case, too'::citext"
                                << "citext";
        // The server reports a plain column of a domain under its base type, so citext is expected
        // here. An array of the domain is a type of its own, which is why the array case further
        // down expects %domain[].
        QTest::newRow("domain over citext") << "'Nick'::%domain"
                                            << "citext";
        QTest::newRow("composite") << "ROW(1, 'x')::%composite"
                                   << "%composite";
        // The second field holds double quotes, parentheses, a comma and a backslash, which the
        // composite's text has to quote or double. The nested ROW(NULL, '') keeps NULL apart from
        // an empty string: the server writes it as (,""), and the outer composite then quotes that
        // text again.
        QTest::newRow("composite of user types")
            << "ROW(-2, 'a \"b\" (c), d\\e', 'CI', 'dom', 'happy', ROW(NULL, ''))::%rich"
            << "%rich";
        QTest::newRow("composite with NULL fields")
            << "ROW(NULL, NULL, NULL, NULL, NULL, NULL)::%rich"
            << "%rich";
        QTest::newRow("enum array") << "ARRAY['happy', 'sad day']::%enum[]"
                                    << "%enum[]";
        QTest::newRow("citext array") << "ARRAY['A b', NULL, 'c']::citext[]"
                                      << "citext[]";
        QTest::newRow("domain array") << "ARRAY['x', 'y z']::%domain[]"
                                      << "%domain[]";
        // Two kinds of quoting meet here. The second element is (,"y, z") as a composite, and the
        // array puts it in quotes once more, with a backslash before each inner quote.
        QTest::newRow("composite array") << "ARRAY[ROW(1, 'x'), ROW(NULL, 'y, z')]::%composite[]"
                                         << "%composite[]";
        QTest::newRow("array of composites of user types")
            << "ARRAY[ROW(3, 't', 'c', 'd', 'sad day', ROW(4, 'q'))]::%rich[]"
            << "%rich[]";
        QTest::newRow("two-dimensional citext array") << "ARRAY[['a', 'b'], ['c', 'd']]::citext[]"
                                                      << "citext[]";
    }

    void userTypesShowTheServersText()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(QString, literal);
        QFETCH(QString, typeOf);
        // Takes its text by value and changes that copy. What follows a marker is left alone, so
        // %enum[] turns into the name of the array type.
        auto fill = [this](QString text) {
            return text.replace(QLatin1String("%enum"), m_enum)
                .replace(QLatin1String("%composite"), m_composite)
                .replace(QLatin1String("%domain"), m_domain)
                .replace(QLatin1String("%rich"), m_rich);
        };
        auto driver = connected(test::pgConfiguration(pg));
        // The server itself supplies both expected values: its text form of the literal, and the
        // identifier of the type, for which regtype looks up the name and oid gives the number.
        // Nothing about quoting has to be spelled out in the test data.
        const QueryResult expected = test::waitFor(
            driver->execute(QStringLiteral("SELECT (%1)::text, '%2'::regtype::oid::text")
                                .arg(fill(literal), fill(typeOf))));
        const QueryResult result
            = test::waitFor(driver->execute(QStringLiteral("SELECT %1 AS v").arg(fill(literal))));
        const Row server = expected.rows.row(0);
        // A type without a built-in name is reported as UNKNOWN and its identifier, so the number
        // also proves that the column has the intended type.
        QCOMPARE(result.columns[0].dataType, QStringLiteral("UNKNOWN ") + *server.value(1));
        QCOMPARE(result.rows.row(0).value(0), server.value(0));
        test::waitFor(driver->close());
    }

    // Takes one driver through its states. It has a client only between a successful connect and
    // close; outside that span execute fails with "Not connected.", and once closed, a second
    // close and a cancel both return without an error.
    void connectGivesVersionAndCloseTwice()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        auto driver = std::make_shared<PostgresDriver>(test::pgConfiguration(pg));
        QVERIFY(!driver->client());
        QCOMPARE(failureOf(driver->execute(QStringLiteral("SELECT 1"))),
                 QStringLiteral("Not connected."));
        const auto version = test::waitFor(driver->connect());
        QVERIFY(version);
        QVERIFY2(version->startsWith(QLatin1String("PostgreSQL ")), qPrintable(*version));
        QVERIFY(driver->client());
        QCOMPARE(test::waitFor(driver->execute(QStringLiteral("SELECT 1"))).rows.count(), 1);
        test::waitFor(driver->close());
        QVERIFY(!driver->client());
        test::waitFor(driver->close());
        test::waitFor(driver->cancel(12345)); // nothing to send it through
        // The callback hands out a backend identifier, so it must not run when there is no
        // connection that the identifier could belong to.
        bool called = false;
        QCOMPARE(failureOf(driver->execute(QStringLiteral("SELECT 1"), {},
                                           [&](qint32) { called = true; })),
                 QStringLiteral("Not connected."));
        QVERIFY(!called);
    }

    void connectFailures_data()
    {
        // Each row is a keyword from which the test builds both the broken configuration and the
        // message it should lead to.
        QTest::addColumn<QString>("failure");
        QTest::newRow("wrong password") << "password";
        QTest::newRow("closed port") << "refused";
        QTest::newRow("silent listener, connect limit") << "silent-driver";
        QTest::newRow("silent listener, client limit") << "silent-client";
    }

    void connectFailures()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(QString, failure);
        PgConfiguration configuration = test::pgConfiguration(pg);
        // In a silent case just one of the two limits is cut to 300 ms, either this one or the
        // configuration's connectTimeout. The message then tells which of them ran out first.
        auto driverTimeout = std::chrono::milliseconds(15s);
        QTcpServer silent; // accepts the connection in the kernel and never answers
        QString expected;
        if (failure == QLatin1String("password")) {
            configuration.password = QStringLiteral("not the password");
            expected = QStringLiteral("password authentication failed for user \"%1\" "
                                      "(SQLSTATE 28P01)")
                           .arg(configuration.username);
        } else if (failure == QLatin1String("refused")) {
            configuration.port = closedPort();
            expected = QStringLiteral("Connection refused by 127.0.0.1:%1. Is Postgres running "
                                      "and reachable there?")
                           .arg(*configuration.port);
        } else {
            // The listener has to stay open until connect has given up, or the case would end as a
            // refused connection. It is declared outside this branch for that reason and lives to
            // the end of the test.
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            configuration.port = silent.serverPort();
            if (failure == QLatin1String("silent-driver")) {
                driverTimeout = 300ms;
                expected = QStringLiteral(
                    "Couldn't reach the server in time. Check the host, port, and SSL mode.");
            } else {
                configuration.connectTimeout = 300ms;
                expected = QStringLiteral("Connection to 127.0.0.1:%1 timed out. Check the "
                                          "host/port, firewall, and SSL mode.")
                               .arg(*configuration.port);
            }
        }
        auto driver = std::make_shared<PostgresDriver>(configuration, driverTimeout);
        QCOMPARE(failureOf(driver->connect()), expected);
        // A failed connect must leave no client behind, so the driver looks the same as one that
        // was never connected.
        QVERIFY(!driver->client());
        test::waitFor(driver->cancel(1)); // after a failed connect: returns at once
    }

    // A listener that doesn't answer keeps connect waiting, so the token is cancelled in the
    // middle of the attempt. The expected outcome is a CancelledError and a driver without a
    // client, not a timeout message.
    void connectCancelled()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        PgConfiguration configuration = test::pgConfiguration(pg);
        configuration.port = silent.serverPort();
        auto driver = std::make_shared<PostgresDriver>(configuration);
        CancellationToken token;
        // The lambda cancels through its own copy of the token, which works because copies share
        // one state. The timer needs a running event loop, and it gets one while waitFor waits for
        // the connect.
        QTimer::singleShot(50ms, [token] { token.cancel(); });
        bool cancelled = false;
        // Only CancelledError sets the flag. Another exception would leave the test here and fail
        // it, and a connect that returned normally would fail the check below.
        try {
            test::waitFor(driver->connect(token));
        } catch (const CancelledError &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        QVERIFY(!driver->client());
    }

    void describeConnectError_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sqlState");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("expected");
        // The kinds are stored in the table as int and cast back to PgError::Kind in the test.
        const int server = int(PgError::Kind::Server);
        // An empty message is replaced by "Postgres error", so that the SQLSTATE in brackets has
        // something to follow.
        QTest::newRow("report without message") << server << ""
                                                << "08006"
                                                << "h" << 1 << "Postgres error (SQLSTATE 08006)";
        QTest::newRow("report") << server << "database \"x\" does not exist"
                                << "3D000"
                                << "h" << 1 << "database \"x\" does not exist (SQLSTATE 3D000)";
        // A client-side error has no SQLSTATE, and its message stands alone without brackets.
        QTest::newRow("client-side")
            << int(PgError::Kind::Client) << "SSL error: certificate verify failed"
            << ""
            << "h" << 1 << "SSL error: certificate verify failed";
        // Host and port go into the sentence just as they are passed in, even a port of 0. The
        // error's own text is replaced, unlike in the last row, where a general network failure
        // keeps its text.
        QTest::newRow("refused, no TCP host")
            << int(PgError::Kind::ConnectionRefused) << "could not connect: Connection refused"
            << ""
            << "host" << 0
            << "Connection refused by host:0. Is Postgres "
               "running and reachable there?";
        QTest::newRow("unknown host")
            << int(PgError::Kind::NoSuchHost) << "could not translate host name"
            << ""
            << "db.example" << 5432 << "Host db.example could not be resolved.";
        // The text "shut down" would tell the user little, so this kind gives a sentence built
        // from host and port instead.
        QTest::newRow("pool shut down") << int(PgError::Kind::PoolShutdown) << "shut down"
                                        << ""
                                        << "h" << 7 << "Could not establish a connection to h:7.";
        QTest::newRow("other network failure")
            << int(PgError::Kind::Network) << "could not connect: No route to host"
            << ""
            << "h" << 1 << "could not connect: No route to host";
    }

    void describeConnectError()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, sqlState);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, expected);
        // An exception_ptr hides the type it holds, so the function under test has to find the
        // PgError inside it before it can choose a message by kind.
        const auto error = std::make_exception_ptr(PgError(PgError::Kind(kind), message, sqlState));
        QCOMPARE(PostgresDriver::describeConnectError(error, host, port), expected);
    }

    void libpqTextsAreClassified_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        // libpq reports a failed connection as text without a separate code, so the kind has to be
        // read from the wording. This text also has a second line with a hint, which must not
        // disturb the match.
        QTest::newRow("refused") << "connection to server at \"127.0.0.1\", port 5 failed: "
                                    "Connection refused\n\tIs the server running on that host?\n"
                                 << int(PgError::Kind::ConnectionRefused);
        QTest::newRow("unresolved") << "could not translate host name \"nohost\" to address: "
                                       "Name or service not known\n"
                                    << int(PgError::Kind::NoSuchHost);
        QTest::newRow("timeout") << "timeout expired\n" << int(PgError::Kind::ConnectTimeout);
        // A report from the server sits behind libpq's own prefix, with the severity, the SQLSTATE
        // and the message on one line and a LOCATION line below. The parser has to take out 28P01
        // and the message and leave the rest.
        QTest::newRow("server report")
            << "connection to server at \"127.0.0.1\", port 5 failed: FATAL:  28P01: password "
               "authentication failed for user \"u\"\nLOCATION:  auth_failed, auth.c:326\n"
            << int(PgError::Kind::Server);
        QTest::newRow("TLS") << "SSL error: certificate verify failed\n"
                             << int(PgError::Kind::Client);
    }

    void libpqTextsAreClassified()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        const PgError error = PgError::fromConnectionMessage(text);
        QCOMPARE(int(error.kind()), kind);
        // Checked for every row: where in the server's source an error arose must not reach the
        // message.
        QVERIFY(!error.message().contains(QLatin1String("LOCATION")));
        // Only the "server report" row has this kind, so its SQLSTATE and message can be compared
        // with fixed values here.
        if (error.kind() == PgError::Kind::Server) {
            QCOMPARE(error.sqlState(), QStringLiteral("28P01"));
            QCOMPARE(error.message(),
                     QStringLiteral("password authentication failed for user \"u\""));
        }
    }

    void tlsModes_data()
    {
        QTest::addColumn<int>("tls");
        QTest::addColumn<int>("verification");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<bool>("testRoots");
        QTest::addColumn<QString>("expected"); // "on", "off" or a part of the failure
        using T = PgConfiguration::Tls;
        using V = PgConfiguration::Verification;
        QTest::newRow("disable") << int(T::Disabled) << int(V::Off) << "" << true << "off";
        // Preferred mode ends up encrypted when the server offers TLS, so this row, like all that
        // expect "on", needs a test server with TLS switched on.
        QTest::newRow("prefer") << int(T::Preferred) << int(V::Off) << "" << true << "on";
        // Without verification the certificate chain isn't checked, so the connection succeeds
        // even though the test roots are left out.
        QTest::newRow("require") << int(T::Required) << int(V::Off) << "" << false << "on";
        QTest::newRow("verify-full, test CA")
            << int(T::Required) << int(V::Full) << "" << true << "on";
        // The same demand as in the row before, but without the test CA among the roots. The
        // server's certificate then has no trusted issuer, and connect has to fail rather than go
        // on unverified.
        QTest::newRow("verify-full, system roots")
            << int(T::Required) << int(V::Full) << "" << false << "certificate verify failed";
        // Through a tunnel the host is the near end of the tunnel, so the certificate is checked
        // against tlsServerName instead. The test certificate covers localhost, while db.invalid
        // in the next row isn't in it and is refused although the CA is known.
        QTest::newRow("tunnelled, real name")
            << int(T::Required) << int(V::Full) << "localhost" << true << "on";
        QTest::newRow("tunnelled, wrong name")
            << int(T::Required) << int(V::Full) << "db.invalid" << true << "does not match";
    }

    void tlsModes()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(int, tls);
        QFETCH(int, verification);
        QFETCH(QString, serverName);
        QFETCH(bool, testRoots);
        QFETCH(QString, expected);
        PgConfiguration configuration = test::pgConfiguration(pg);
        configuration.tls = PgConfiguration::Tls(tls);
        configuration.verification = PgConfiguration::Verification(verification);
        if (!serverName.isEmpty())
            configuration.tlsServerName = serverName;
        // A default-built configuration supplies the value that applies when nobody names a roots
        // file, so the test CA drops out and the rest of the configuration stays.
        if (!testRoots)
            configuration.trustRootsFile = PgConfiguration().trustRootsFile;
        auto driver = std::make_shared<PostgresDriver>(configuration);
        // These cases end in connect, so there is no session left to ask about TLS and no driver
        // to close.
        if (expected != QLatin1String("on") && expected != QLatin1String("off")) {
            const QString failure = failureOf(driver->connect());
            QVERIFY2(failure.contains(expected), qPrintable(failure));
            return;
        }
        test::waitFor(driver->connect());
        // The server is asked about the very session that runs the query: pg_stat_ssl has a row
        // for each backend, and pg_backend_pid() picks this one. That shows what was negotiated,
        // not just what was configured.
        const QueryResult result = test::waitFor(driver->execute(
            QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")));
        QCOMPARE(result.rows.row(0).value(0),
                 CellText(expected == QLatin1String("on") ? QStringLiteral("true")
                                                          : QStringLiteral("false")));
        test::waitFor(driver->close());
    }

    // Starts a 30-second sleep, waits until the server shows it as running, cancels it by its
    // backend identifier and expects SQLSTATE 57014, the code for a cancelled query. The sleep is
    // so long that it can't end by itself before the cancel arrives.
    void cancelStopsStatementFromSecondConnection()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        auto driver = connected(test::pgConfiguration(pg));
        auto pool = driver->client();
        std::optional<qint32> backend;
        int calls = 0;
        // The lambda has to stay a named variable. Its coroutine reaches the captures through the
        // closure object, which must outlive each suspension; the captured locals stay alive too,
        // as the test waits in waitFor until the coroutine has ended.
        auto scenario = [&]() -> QCoro::Task<QString> {
            // The statement is started but not awaited. A QCoro task begins to run at once and
            // goes on to its first suspension, so the statement is under way while this coroutine
            // polls.
            auto running
                = driver->execute(QStringLiteral("SELECT pg_sleep(30)"), {}, [&](qint32 id) {
                      backend = id;
                      ++calls;
                  });
            // The callback sets the identifier from the event loop, so each turn has to suspend. A
            // loop without the sleep would hold the thread and the callback could never come.
            while (!backend)
                co_await QCoro::sleepFor(10ms);
            // Cancel only once the statement runs, or the signal would find the backend idle.
            for (;;) {
                QList<PgParameter> parameters;
                parameters.append(PgParameter::int32(*backend));
                // The sleeping statement still holds its connection, so the pool serves this probe
                // from another one and must be allowed at least two. The filter on pid looks at
                // the sleeping backend alone, so the probe, whose own text also contains pg_sleep,
                // doesn't count itself.
                const PgRows rows = co_await pool->query(
                    QString::fromLatin1("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 "
                                        "AND state = 'active' AND query LIKE '%pg_sleep%'"),
                    parameters);
                if (rows.int64(0, 0) == 1)
                    break;
                co_await QCoro::sleepFor(10ms);
            }
            co_await driver->cancel(*backend);
            try {
                // The statement's failure surfaces only when its task is awaited, so the await
                // belongs inside the try block and comes after the cancel.
                co_await running;
            } catch (const PgError &error) {
                co_return error.sqlState();
            }
            co_return QString::fromLatin1("no error");
        };
        QCOMPARE(test::waitFor(scenario()), QStringLiteral("57014"));
        // One statement reports its backend once; the probes in between go through the pool and
        // have no callback.
        QCOMPARE(calls, 1);
        // The cancelled statement's connection serves the next statement.
        QCOMPARE(test::waitFor(driver->execute(QStringLiteral("SELECT 1"))).rows.count(), 1);
        test::waitFor(driver->cancel(*backend)); // that backend runs nothing now: no failure
        test::waitFor(driver->close());
    }

    // Each step is a statement and what it gives: "ok" or the SQLSTATE it fails with;
    // "close" closes the driver. Afterwards another session reads the row.
    void transactionsKeepTheirConnection_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("withBackendID");
        QTest::addColumn<QString>("value");
        const QString begin = QStringLiteral("BEGIN=ok");
        const QString update = QStringLiteral("UPDATE %1 SET v = 'new'=ok");
        // The first three rows are the plain ends of a transaction. The ones with backend
        // identifiers repeat a case with a callback passed to execute, since that way of calling
        // has to stay on the transaction's connection as well.
        QTest::newRow("rollback") << QStringList {begin, update, QStringLiteral("ROLLBACK=ok")}
                                  << false << "old";
        QTest::newRow("commit") << QStringList {begin, update, QStringLiteral("COMMIT=ok")} << false
                                << "new";
        QTest::newRow("rollback with backend identifiers")
            << QStringList {begin, update, QStringLiteral("ROLLBACK=ok")} << true << "old";
        // 22012 is division by zero. From then on the server refuses statements with 25P02 until
        // the transaction is ended, which also proves that the later steps reach the same
        // connection: another one would run SELECT 1 without complaint.
        const QStringList failed {begin, update, QStringLiteral("SELECT 1 / 0=22012"),
                                  QStringLiteral("SELECT 1=25P02"),
                                  QStringLiteral("UPDATE %1 SET v = 'other'=25P02")};
        QTest::newRow("error fails the transaction")
            << (failed + QStringList {QStringLiteral("ROLLBACK=ok")}) << false << "old";
        QTest::newRow("error, then rollback with backend identifiers")
            << (failed + QStringList {QStringLiteral("ROLLBACK=ok")}) << true << "old";
        // The server answers COMMIT in a failed transaction with a rollback and raises no error.
        // The step therefore gives "ok" although the row keeps its old value.
        QTest::newRow("commit of a failed transaction rolls back")
            << (failed + QStringList {QStringLiteral("COMMIT=ok")}) << false << "old";
        // The driver is closed with the transaction still open. The server rolls it back when the
        // connection ends, so the other session must read the old value.
        QTest::newRow("close rolls back")
            << QStringList {begin, update, QStringLiteral("close")} << false << "old";
    }

    void transactionsKeepTheirConnection()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(QStringList, steps);
        QFETCH(bool, withBackendID);
        QFETCH(QString, value);
        const QString table = uniqueName("t_tx_");
        auto driver = connected(test::pgConfiguration(pg));
        // Table and row are committed before the first step, as no transaction is open yet. A
        // rollback then brings back 'old' and doesn't take the table away.
        test::waitFor(driver->execute(QStringLiteral("CREATE TABLE %1 (v text)").arg(table)));
        test::waitFor(driver->execute(QStringLiteral("INSERT INTO %1 VALUES ('old')").arg(table)));
        for (const QString &step : steps) {
            if (step == QLatin1String("close")) {
                test::waitFor(driver->close());
                continue;
            }
            // The statement itself can contain equals signs, so the split is at the last one:
            // "UPDATE %1 SET v = 'new'=ok" gives the UPDATE and "ok". A step without an expected
            // result, such as "close", has to be handled before this line.
            const qsizetype split = step.lastIndexOf(QLatin1Char('='));
            const QString sql = step.left(split).arg(table);
            QString got = QStringLiteral("ok");
            try {
                if (withBackendID)
                    test::waitFor(driver->execute(sql, {}, [](qint32) {}));
                else
                    test::waitFor(driver->execute(sql));
            } catch (const PgError &error) {
                got = error.sqlState();
            }
            QVERIFY2(got == step.mid(split + 1), qPrintable(sql + QStringLiteral(": ") + got));
        }
        // A lock still held would stall this update; the timeout turns that into a failure.
        PgConfiguration checking = test::pgConfiguration(pg);
        checking.startupParameters.append({QStringLiteral("lock_timeout"), QStringLiteral("5s")});
        auto reader = connected(checking);
        // The update writes v back unchanged, so it tests the lock without disturbing the value.
        // After a commit the row holds 'new', the condition matches nothing, and the read below
        // still shows the outcome.
        test::waitFor(
            reader->execute(QStringLiteral("UPDATE %1 SET v = v WHERE v = 'old'").arg(table)));
        QCOMPARE(test::waitFor(reader->execute(QStringLiteral("SELECT v FROM %1").arg(table)))
                     .rows.row(0)
                     .value(0),
                 CellText(value));
        // After the transaction, statements run in autocommit again.
        if (driver->client()) {
            // The reader sees 'later' only if this update was committed by itself. Were a
            // transaction still open on the driver's connection, the other session would go on
            // reading the former value.
            test::waitFor(driver->execute(QStringLiteral("UPDATE %1 SET v = 'later'").arg(table)));
            QCOMPARE(test::waitFor(reader->execute(QStringLiteral("SELECT v FROM %1").arg(table)))
                         .rows.row(0)
                         .value(0),
                     CellText(QStringLiteral("later")));
            test::waitFor(driver->close());
        }
        test::waitFor(reader->execute(QStringLiteral("DROP TABLE %1").arg(table)));
        test::waitFor(reader->close());
    }

    // A cancelled statement counts as a failed one inside a transaction. The sleep itself gives
    // 57014, the next statement 25P02, and after ROLLBACK the row is back to 'old', so the
    // connection and its transaction survived the cancel.
    void cancelInsideATransactionLeavesItFailed()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        const QString table = uniqueName("t_txcancel_");
        auto driver = connected(test::pgConfiguration(pg));
        test::waitFor(driver->execute(QStringLiteral("CREATE TABLE %1 (v text)").arg(table)));
        test::waitFor(driver->execute(QStringLiteral("INSERT INTO %1 VALUES ('old')").arg(table)));
        test::waitFor(driver->execute(QStringLiteral("BEGIN")));
        test::waitFor(driver->execute(QStringLiteral("UPDATE %1 SET v = 'new'").arg(table)));
        // Gives "ok" or the SQLSTATE of the failure. It passes an empty callback, so these
        // statements take the path that reports a backend identifier.
        auto sqlState = [&](const QString &sql) -> QString {
            try {
                test::waitFor(driver->execute(sql, {}, [](qint32) {}));
            } catch (const PgError &error) {
                return error.sqlState();
            }
            return QStringLiteral("ok");
        };
        std::optional<qint32> backend;
        auto scenario = [&]() -> QCoro::Task<QString> {
            // With the transaction open, this statement runs on the transaction's connection, and
            // the identifier it reports is that of the backend holding the uncommitted update.
            auto running = driver->execute(QStringLiteral("SELECT pg_sleep(30)"), {},
                                           [&](qint32 id) { backend = id; });
            while (!backend)
                co_await QCoro::sleepFor(10ms);
            for (;;) {
                QList<PgParameter> parameters;
                parameters.append(PgParameter::int32(*backend));
                // The probe goes to the pool directly and not through execute. Sent through the
                // driver it would belong to the transaction, whose connection is busy with the
                // sleep.
                const PgRows rows = co_await driver->client()->query(
                    QString::fromLatin1("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 "
                                        "AND state = 'active' AND query LIKE '%pg_sleep%'"),
                    parameters);
                if (rows.int64(0, 0) == 1)
                    break;
                co_await QCoro::sleepFor(10ms);
            }
            co_await driver->cancel(*backend);
            try {
                co_await running;
            } catch (const PgError &error) {
                co_return error.sqlState();
            }
            co_return QString::fromLatin1("no error");
        };
        QCOMPARE(test::waitFor(scenario()), QStringLiteral("57014"));
        QCOMPARE(sqlState(QStringLiteral("SELECT 1")), QStringLiteral("25P02"));
        QCOMPARE(sqlState(QStringLiteral("ROLLBACK")), QStringLiteral("ok"));
        // A result of 'old' shows two things: the update was undone, and the driver has left the
        // failed transaction, as otherwise this SELECT would fail with 25P02.
        QCOMPARE(test::waitFor(driver->execute(QStringLiteral("SELECT v FROM %1").arg(table)))
                     .rows.row(0)
                     .value(0),
                 CellText(QStringLiteral("old")));
        test::waitFor(driver->execute(QStringLiteral("DROP TABLE %1").arg(table)));
        test::waitFor(driver->close());
    }

    // A statement given up half-way inside a transaction leaves the transaction in place:
    // cut off by the row cap it goes on, stopped by its owner it is failed until ROLLBACK;
    // neither silently drops it with the connection.
    void statementsGivenUpInsideATransactionKeepIt()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        const QString table = uniqueName("t_txstop_");
        RowCollectorLimits limits;
        // A cap of 3 rows is enough to cut off the large SELECT below, while the reads of the
        // single-row table stay under it.
        limits.rowCap = 3;
        auto driver = connected(test::pgConfiguration(pg), limits);
        // Puts the table name in place of %1. Statements without the marker, such as BEGIN, come
        // back from arg unchanged.
        auto run = [&](const QString &sql) {
            return test::waitFor(driver->execute(sql.arg(table)));
        };
        auto sqlState = [&](const QString &sql) -> QString {
            try {
                run(sql);
            } catch (const PgError &error) {
                return error.sqlState();
            }
            return QStringLiteral("ok");
        };
        // Reads through the driver under test, so it also fails if that driver is still stuck in a
        // failed transaction.
        auto value = [&] {
            return run(QStringLiteral("SELECT v FROM %1")).rows.row(0).value(0);
        };
        run(QStringLiteral("CREATE TABLE %1 (v text)"));
        run(QStringLiteral("INSERT INTO %1 VALUES ('old')"));

        run(QStringLiteral("BEGIN"));
        run(QStringLiteral("UPDATE %1 SET v = 'new'"));
        // Three of 100000 rows are kept and the rest given up. Outside a transaction the driver
        // closes the connection of a truncated result, as rowCap checks; doing so here would roll
        // back the update, and the COMMIT that follows would no longer make 'new' visible.
        QVERIFY(run(QStringLiteral("SELECT g FROM generate_series(1, 100000) g")).truncated);
        run(QStringLiteral("COMMIT"));
        QCOMPARE(value(), CellText(QStringLiteral("new")));

        run(QStringLiteral("BEGIN"));
        run(QStringLiteral("UPDATE %1 SET v = 'newer'"));
        CancellationToken token;
        std::optional<qint32> backend;
        auto scenario = [&]() -> QCoro::Task<QString> {
            // This statement is stopped through its token and not through driver->cancel. Its
            // owner therefore sees a CancelledError, where cancelling by identifier gives a
            // PgError with 57014.
            auto running = driver->execute(
                QStringLiteral("SELECT pg_sleep(30)"), {}, [&](qint32 id) { backend = id; }, token);
            while (!backend)
                co_await QCoro::sleepFor(10ms);
            for (;;) {
                QList<PgParameter> parameters;
                parameters.append(PgParameter::int32(*backend));
                const PgRows rows = co_await driver->client()->query(
                    QString::fromLatin1("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 "
                                        "AND state = 'active' AND query LIKE '%pg_sleep%'"),
                    parameters);
                if (rows.int64(0, 0) == 1)
                    break;
                co_await QCoro::sleepFor(10ms);
            }
            token.cancel();
            try {
                // The expected case is caught first. Any other standard exception returns its
                // text, so a failed comparison shows what came instead.
                co_await running;
            } catch (const CancelledError &) {
                co_return QString::fromLatin1("cancelled");
            } catch (const std::exception &error) {
                co_return QString::fromUtf8(error.what());
            }
            co_return QString::fromLatin1("no error");
        };
        QCOMPARE(test::waitFor(scenario()), QStringLiteral("cancelled"));
        QCOMPARE(sqlState(QStringLiteral("SELECT 1")), QStringLiteral("25P02"));
        QCOMPARE(sqlState(QStringLiteral("COMMIT")), QStringLiteral("ok")); // ends as a rollback
        // 'new' is the value from the first transaction. 'newer' went with the second one, because
        // the COMMIT of a failed transaction rolled it back.
        QCOMPARE(value(), CellText(QStringLiteral("new")));
        run(QStringLiteral("DROP TABLE %1"));
        test::waitFor(driver->close());
    }

    // A cancel that arrives after its statement ended leaves the next statement on the same
    // connection alone (inside a transaction every statement shares one).
    void lateCancelLeavesTheNextStatement()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        auto driver = connected(test::pgConfiguration(pg));
        test::waitFor(driver->execute(QStringLiteral("BEGIN")));
        qint32 backend = 0;
        // SELECT 1 is over when waitFor returns, so the identifier kept here belongs to a finished
        // statement. The open transaction holds on to the connection, so the same backend will run
        // the next statement too.
        test::waitFor(
            driver->execute(QStringLiteral("SELECT 1"), {}, [&](qint32 id) { backend = id; }));
        auto scenario = [&]() -> QCoro::Task<QString> {
            // No callback is passed, so the identifier stays the one reported for SELECT 1. The
            // probe below finds the sleep under that number only because both statements share a
            // backend. The one second leaves time to see it active and to send the cancel.
            auto next = driver->execute(QStringLiteral("SELECT pg_sleep(1)::text"));
            for (;;) {
                QList<PgParameter> parameters;
                parameters.append(PgParameter::int32(backend));
                const PgRows rows = co_await driver->client()->query(
                    QString::fromLatin1("SELECT count(*) FROM pg_stat_activity WHERE pid = $1 "
                                        "AND state = 'active' AND query LIKE '%pg_sleep%'"),
                    parameters);
                if (rows.int64(0, 0) == 1)
                    break;
                co_await QCoro::sleepFor(10ms);
            }
            // The backend is busy at this moment, so a plain cancel signal would hit the sleep.
            // The driver has to notice that the statement this identifier was given out for has
            // already ended.
            co_await driver->cancel(backend);
            try {
                co_await next;
            } catch (const PgError &error) {
                co_return error.sqlState();
            }
            co_return QString::fromLatin1("ran to its end");
        };
        QCOMPARE(test::waitFor(scenario()), QStringLiteral("ran to its end"));
        test::waitFor(driver->execute(QStringLiteral("ROLLBACK")));
        test::waitFor(driver->close());
    }

    // Compares the identifier passed to the callback with the one the statement reads for itself.
    // In a pool the two could differ if the identifier were taken from another connection, and a
    // cancel would then stop somebody else's statement.
    void backendIdentifierComesFromTheStatementsConnection()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        auto driver = connected(test::pgConfiguration(pg));
        qint32 reported = 0;
        const QueryResult result = test::waitFor(driver->execute(
            QStringLiteral("SELECT pg_backend_pid()"), {}, [&](qint32 id) { reported = id; }));
        QCOMPARE(result.rows.row(0).value(0), CellText(QString::number(reported)));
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
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(bool, spilled);
        // A threshold of 0 sends even a single row to the spill file, so the same text is checked
        // once from memory and once after it was written out and read back.
        RowCollectorLimits limits;
        if (spilled)
            limits.spillRowThreshold = 0;
        auto driver = connected(test::pgConfiguration(pg), limits);
        // U+FEFF at the start of a text is often taken for an encoding mark and dropped on
        // decoding. Here it is data, so it has to survive in front of other text, as a whole value
        // and in a column name.
        const QString bom(QChar(0xFEFF));
        // A single arg call replaces every %1, so the mark appears in the first value, in that
        // column's name and as the whole second value. The last column has none and must not gain
        // one.
        const QueryResult result = test::waitFor(driver->execute(
            QStringLiteral("SELECT '%1a' AS \"%1v\", '%1' AS w, 'a' AS \"a\"").arg(bom)));
        QCOMPARE(result.rows.isSpilled(), spilled);
        QCOMPARE(result.columns[0].name, bom + QStringLiteral("v"));
        QCOMPARE(result.rows.row(0), Row({bom + QStringLiteral("a"), bom, QStringLiteral("a")}));
        test::waitFor(driver->close());
    }

    void cellTexts_data()
    {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<CellText>("text");
        QTest::addColumn<QString>("type");
        // std::nullopt stands for SQL NULL and t("") for an empty text. The "null" and "empty
        // text" rows keep the two apart.
        auto row = [](const char *name, const char *literal, CellText text, const char *type) {
            QTest::newRow(name) << QString::fromUtf8(literal) << text << QString::fromUtf8(type);
        };
        auto t = [](const char *s) {
            return CellText(QString::fromUtf8(s));
        };
        row("true", "true", t("true"), "BOOLEAN");
        row("false", "false", t("false"), "BOOLEAN");
        row("null", "NULL::int4", std::nullopt, "INTEGER");
        row("empty text", "''::text", t(""), "TEXT");
        row("int4", "(-7)::int4", t("-7"), "INTEGER");
        row("int2", "(-32768)::int2", t("-32768"), "SMALLINT");
        row("int8", "(-9223372036854775808)::int8", t("-9223372036854775808"), "BIGINT");
        // A fraction keeps its trailing zeros, so 1.50 stays 1.50. The next row shows the
        // exception: a fraction of nothing but zeros is dropped, and 2.00 gives 2.
        row("numeric scale", "1.50::numeric(5,2)", t("1.50"), "NUMERIC");
        row("numeric whole", "2.00::numeric", t("2"), "NUMERIC");
        row("numeric negative", "(-3.5)::numeric", t("-3.5"), "NUMERIC");
        // The binary form of numeric holds groups of four decimal digits. 12345.678 arrives as 1,
        // 2345 and 6780 with a scale of 3, so the last group has to be cut to three digits. 10000
        // is the single group 1 with a weight of 1, and the zeros must be added.
        row("numeric groups", "12345.678::numeric", t("12345.678"), "NUMERIC");
        row("numeric 10000", "10000::numeric", t("10000"), "NUMERIC");
        // The value is one group of 1000 at weight -2, so the four zeros before it aren't sent and
        // have to be written by the decoder.
        row("numeric small", "0.00001::numeric", t("0.00001"), "NUMERIC");
        row("numeric NaN", "'NaN'::numeric", t("NaN"), "NUMERIC");
        // Money arrives as a whole number of the smallest unit, here 123456, and is shown without
        // currency sign or grouping.
        row("money", "1234.56::money", t("1234.56"), "MONEY");
        row("money cents", "0.05::money", t("0.05"), "MONEY");
        // The number is -5 and its whole part is 0, which has no sign. The minus has to be written
        // separately or the text would read 0.05.
        row("money negative", "(-0.05)::money", t("-0.05"), "MONEY");
        // 0.1 has no exact form in 32 bits. Widened to a double, the stored value prints as
        // 0.10000000149011612, and that text is expected rather than the server's 0.1.
        row("real widened", "0.1::real", t("0.10000000149011612"), "REAL");
        // A whole double keeps ".0", which tells it from an integer, while a large one changes to
        // exponent form with a plus sign.
        row("double whole", "1::float8", t("1.0"), "DOUBLE PRECISION");
        row("double large", "1e20::float8", t("1e+20"), "DOUBLE PRECISION");
        // The cell shows the digits in upper case, though the literal and the server's own text
        // have them in lower case.
        row("uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid",
            t("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"), "UUID");
        row("json", "'{\"a\": [1, 2]}'::json", t("{\"a\": [1, 2]}"), "JSON");
        // jsonb is stored parsed, so the server writes it afresh with a blank after the colon. The
        // json row above comes back exactly as it was typed.
        row("jsonb", "'{\"a\":1}'::jsonb", t("{\"a\": 1}"), "JSONB");
        row("int array", "ARRAY[1,NULL,3]", t("{1,NULL,3}"), "INTEGER[]");
        row("text array", "ARRAY['a','b','c']", t("{a,b,c}"), "TEXT[]");
        row("empty array", "'{}'::int4[]", t("{}"), "INTEGER[]");
        row("2-D array", "ARRAY[[1,2],[3,4]]", t("{{1,2},{3,4}}"), "INTEGER[]");
        // An element is quoted when it is empty, reads NULL or holds a blank, quote, comma,
        // backslash or brace. Without quotes the string 'NULL' could not be told from the real
        // NULL in the "int array" row.
        row("quoted elements", "ARRAY['a b', 'NULL', '', 'x\"y', 'c,d', 'back\\slash', '{z}']",
            t("{\"a b\",\"NULL\",\"\",\"x\\\"y\",\"c,d\",\"back\\\\slash\",\"{z}\"}"), "TEXT[]");
        // The element takes the same long form as a single date, and the blanks in it are why it
        // is quoted inside the array.
        row("date array", "ARRAY['2024-01-02'::date]", t("{\"2024-01-02 00:00:00 +0000\"}"),
            "DATE[]");
        // Dates are shown with a time of midnight and +0000, the same form as timestamps. A
        // timestamptz is moved to UTC, so 03:04:05.678+02 becomes 01:04:05.678; a timestamp
        // without zone keeps its clock time.
        row("date", "'2024-01-02'::date", t("2024-01-02 00:00:00 +0000"), "DATE");
        row("timestamptz with fraction", "'2024-01-02 03:04:05.678+02'::timestamptz",
            t("2024-01-02 01:04:05.678 +0000"), "TIMESTAMPTZ");
        row("timestamp", "'2024-01-02 03:04:05'::timestamp", t("2024-01-02 03:04:05 +0000"),
            "TIMESTAMP");
        // Timestamps count microseconds from the start of 2000, so this one is -500000. Seconds
        // and fraction must be split by rounding down: truncation towards zero would give second 0
        // with a negative fraction.
        row("timestamp before 2000", "'1999-12-31 23:59:59.5'::timestamp",
            t("1999-12-31 23:59:59.5 +0000"), "TIMESTAMP");
        row("timestamp infinity", "'infinity'::timestamp", t("infinity"), "TIMESTAMP");
        row("date minus infinity", "'-infinity'::date", t("-infinity"), "DATE");
        row("interval", "'1 day'::interval", t("1 day"), "INTERVAL");
        row("inet", "'10.0.0.1'::inet", t("10.0.0.1"), "INET");
        row("cidr", "'10.0.0.0/8'::cidr", t("10.0.0.0/8"), "CIDR");
        row("bytea", "'\\x0102'::bytea", t("\\x0102"), "BYTEA");
        row("time", "'12:00'::time", t("12:00:00"), "TIME");
        row("timetz", "'12:00+02'::timetz", t("12:00:00+02"), "TIMETZ");
        row("oid", "1::oid", t("1"), "OID");
        row("macaddr", "'08:00:2b:01:02:03'::macaddr", t("08:00:2b:01:02:03"), "MACADDR");
        row("macaddr8", "'08:00:2b:01:02:03:04:05'::macaddr8", t("08:00:2b:01:02:03:04:05"),
            "MACADDR8");
        // A type without a decoder shows a placeholder with its name, so the cell doesn't pass raw
        // bytes off as a value.
        row("point", "'(1,2)'::point", t("(unsupported: POINT)"), "POINT");
        // char(4) is padded by the server, so the two trailing blanks belong to the value and must
        // not be trimmed.
        row("character", "'ab'::char(4)", t("ab  "), "CHARACTER");
        row("varchar", "'é'::varchar", t("é"), "VARCHAR");
        row("enum", "'sad day'::%enum", t("sad day"), "UNKNOWN %enumoid");
        row("enum array", "ARRAY['happy'::%enum]", t("{happy}"), "UNKNOWN %enumarrayoid");
        row("composite", "ROW(1, 'x')::%composite", t("(1,x)"), "UNKNOWN %compositeoid");
        // An anonymous record gets the placeholder, while the composite with a name in the row
        // above is decoded field by field.
        row("record", "ROW(1, 'x')", t("(unsupported: RECORD)"), "RECORD");
    }

    void cellTexts()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(QString, literal);
        QFETCH(CellText, text);
        QFETCH(QString, type);
        // The order of the replacements matters, because %enum is the beginning of %enumoid and
        // %enumarrayoid, and %composite that of %compositeoid. If %enum went first, "UNKNOWN
        // %enumoid" would end in the type's name followed by "oid".
        auto fill = [this](QString s) {
            return s.replace(QLatin1String("%enumoid"), QString::number(m_enumOid))
                .replace(QLatin1String("%enumarrayoid"), QString::number(m_enumArrayOid))
                .replace(QLatin1String("%compositeoid"), QString::number(m_compositeOid))
                .replace(QLatin1String("%enum"), m_enum)
                .replace(QLatin1String("%composite"), m_composite);
        };
        // Only a text can be filled in; an expected NULL is left as std::nullopt.
        if (text)
            text = fill(*text);
        auto driver = connected(test::pgConfiguration(pg));
        const QueryResult result
            = test::waitFor(driver->execute(QStringLiteral("SELECT %1 AS v").arg(fill(literal))));
        QCOMPARE(result.columns.size(), 1);
        QCOMPARE(result.columns[0].name, QStringLiteral("v"));
        QCOMPARE(result.columns[0].dataType, fill(type));
        QCOMPARE(result.rows.row(0).value(0), text);
        // A SELECT has no count of affected rows, not even 0 or the number of rows it returned.
        QVERIFY(!result.rowsAffected);
        test::waitFor(driver->close());
    }

    void cellTextOfRawValues_data()
    {
        QTest::addColumn<quint32>("oid");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("text");
        // The bytes are given as int, because 0xff in a braced list of char would be a narrowing
        // error where char is signed.
        auto bytes = [](std::initializer_list<int> list) {
            QByteArray b;
            for (int v : list)
                b.append(char(v));
            return b;
        };
        // An int4 has four bytes. A value of three is refused as a whole and not read past its
        // end.
        QTest::newRow("short integer") << 23u << bytes({0, 0, 1}) << "(unsupported: INTEGER)";
        QTest::newRow("boolean 2") << 16u << bytes({2}) << "(unsupported: BOOLEAN)";
        // A jsonb value normally starts with a version byte. Here even that is absent, and the
        // result is an empty text, not the placeholder.
        QTest::newRow("empty jsonb") << 3802u << QByteArray() << "";
        // A byte that can't occur in UTF-8 is replaced by U+FFFD and the text around it is kept.
        QTest::newRow("ill-formed UTF-8") << 25u << bytes({'a', 0xff, 'b'}) << "a\uFFFDb";
        // These bytes are -2^63, whose positive counterpart doesn't fit in 64 signed bits. The
        // digits therefore can't be had by simply negating the number.
        QTest::newRow("smallest money")
            << 790u << bytes({0x80, 0, 0, 0, 0, 0, 0, 0}) << "-92233720368547758.08";
        // The header says one group, weight 2, positive, scale 0, and the group is 7. The two
        // groups that weren't sent count as zeros, so the value is 7 * 10000 * 10000 = 700000000.
        QTest::newRow("numeric weight past digits")
            << 1700u << bytes({0, 1, 0, 2, 0, 0, 0, 0, 0, 7}) << "700000000";
        // 0x1234 stands where the sign belongs and isn't one of the codes defined for it, so the
        // number is refused.
        QTest::newRow("numeric bad sign")
            << 1700u << bytes({0, 1, 0, 0, 0x12, 0x34, 0, 0, 0, 7}) << "(unsupported: NUMERIC)";
        // The header announces one dimension of two int4 elements, but the bytes end after the
        // first one, which has length 4 and value 5. The whole array is refused, not shown with
        // what could be read.
        QTest::newRow("truncated array")
            << 1007u << bytes({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 23, 0, 0,
                               0, 2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0,  0, 5})
            << "(unsupported: INTEGER[])";
        QTest::newRow("no type name") << 99999u << bytes({1}) << "(unsupported: UNKNOWN 99999)";
        // The bytes are 86400000001 microseconds, one more than 24:00:00, which is itself still a
        // valid time.
        QTest::newRow("time past midnight")
            << 1083u << bytes({0, 0, 0, 0x14, 0x1d, 0xd7, 0x60, 0x01}) << "(unsupported: TIME)";
        // A timetz is eight bytes of time and four of zone offset; the offset is absent here.
        QTest::newRow("short timetz")
            << 1266u << bytes({0, 0, 0, 0, 0, 0, 0, 0}) << "(unsupported: TIMETZ)";
        // An inet starts with family, prefix bits, a cidr flag and the address length. Family 9 is
        // neither of the two in use, 2 for IPv4 and 3 for IPv6.
        QTest::newRow("inet of unknown family")
            << 869u << bytes({9, 32, 0, 4, 1, 2, 3, 4}) << "(unsupported: INET)";
        // The length byte says 4 but five bytes follow. In the next row the length is right, but a
        // prefix of 33 bits exceeds the 32 of an IPv4 address.
        QTest::newRow("inet longer than its address")
            << 869u << bytes({2, 32, 0, 4, 1, 2, 3, 4, 5}) << "(unsupported: INET)";
        QTest::newRow("inet bits past the address")
            << 869u << bytes({2, 33, 0, 4, 1, 2, 3, 4}) << "(unsupported: INET)";
        // A macaddr has six bytes. Eight make a macaddr8, which has its own type identifier, so
        // the length must match the type that was named.
        QTest::newRow("macaddr of 8 bytes")
            << 829u << bytes({1, 2, 3, 4, 5, 6, 7, 8}) << "(unsupported: MACADDR)";
        QTest::newRow("short oid") << 26u << bytes({0, 1}) << "(unsupported: OID)";
        // An empty bytea still shows its prefix, so it can be told from an empty text.
        QTest::newRow("empty bytea") << 17u << QByteArray() << "\\x";
        // Servers from version 17 on keep infinite intervals.
        QTest::newRow("infinite interval")
            << 1186u
            << bytes({0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f,
                      0xff, 0xff, 0xff})
            << "infinity";
        // Infinity is marked by all three fields together, microseconds, days and months. Each is
        // at its largest value for plus infinity and, as here, at its smallest for minus infinity.
        QTest::newRow("minus infinite interval")
            << 1186u << bytes({0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0})
            << "-infinity";
    }

    // cellText needs only a type identifier and the bytes, no connection. That allows broken
    // values that a server wouldn't send.
    void cellTextOfRawValues()
    {
        QFETCH(quint32, oid);
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        QCOMPARE(PostgresDriver::cellText(oid, value), CellText(text));
        // Without a value the result is NULL, whatever the type is.
        QCOMPARE(PostgresDriver::cellText(oid, std::nullopt), CellText());
    }

    // The types the server has a binary form for, against psql on the same rows: the cell
    // texts against its unaligned output, the CSV export against \copy. Each row tries one
    // corner: zero and empty values, the largest OID, fractions, negatives, mixed signs in
    // an interval, IPv4 and IPv6 (compressed, mapped, with and without bits), NULL.
    void decodedTypesReadAsPsqlWritesThem()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
        // A machine without psql skips the test, unless the run demands its services; then it
        // fails, so that the comparison can't drop out unnoticed.
        if (psql.isEmpty()) {
            if (test::servicesRequired())
                QFAIL("psql is not installed");
            QSKIP("psql is not installed");
        }
        auto driver = connected(test::pgConfiguration(pg));
        const QString table = uniqueName("decoded_");
        test::waitFor(driver->execute(
            QStringLiteral("CREATE TABLE %1 (n int, o oid, b bytea, t time, tz timetz, "
                           "i interval, a inet, c cidr, m macaddr, m8 macaddr8, ia interval[], "
                           "ba bytea[], na inet[])")
                .arg(table)));
        // Each string is one row in the column order of the table, with the row number first. The
        // last row is NULL in all other columns, and a check below relies on it staying last.
        const QStringList rows {
            "1, 0, '', '00:00', '00:00+00', '0', '0.0.0.0', '0.0.0.0/0', "
            "'00:00:00:00:00:00', '00:00:00:00:00:00:00:00', '{}', '{}', '{}'",
            "2, 4294967295, '\\xdeadbeef', '23:59:59.999999', '12:00:00.5+05:30', "
            "'3 days 02:00:00', '192.168.1.10', '10.1.0.0/16', '08:00:2b:01:02:03', "
            "'08:00:2b:01:02:03:04:05', ARRAY['1 day', '-2 mons']::interval[], "
            "ARRAY['\\x01'::bytea, NULL, ''], ARRAY['::1', '10.0.0.0/8']::inet[]",
            "3, 1, '\\x00ff', '24:00', '01:02:03.000001-08', "
            "'-1 year -2 mons -3 days -04:05:06.000007', '10.1.2.3/24', '2001:db8::/32', "
            "'ff:ff:ff:ff:ff:ff', 'ab:cd:ef:01:23:45:67:89', '{}', '{}', '{}'",
            "4, 16384, '\\x0a2c22', '12:34:56.789', '12:34:56+05:30:15', "
            "'1 year 2 mons 3 days 04:05:06.789', '::1', '::ffff:1.2.3.0/120', "
            "'01:02:03:04:05:06', '01:02:03:04:05:06:07:08', '{}', '{}', '{}'",
            "5, 2147483648, '\\x5c', '00:00:00.5', '23:59:59-15:59', '-1 days +02:00:00', "
            "'2001:db8:0:0:1:0:0:1/64', '2001:db8:1::/48', NULL, NULL, NULL, NULL, NULL",
            "6, 26, '\\x7f', '06:00', '06:00-00:30', '1 mon -1 day 00:00:00.000001', "
            "'::1.2.3.4', 'fe80::/10', NULL, NULL, NULL, NULL, NULL",
            "7, 42, '\\x01', '07:00', '07:00+01', '-00:00:01.5', '1:0:0:2:0:0:0:3', "
            "'::/0', NULL, NULL, NULL, NULL, NULL",
            "8, 43, '\\x02', '08:00', '08:00+01', '1000000 hours', "
            "'fe80::1:2:3:4', '192.168.0.0/24', NULL, NULL, NULL, NULL, NULL",
            "9, 44, '\\x03', '09:00', '09:00+01', '-2 years +3 days', '::ffff:10.0.0.1', "
            "'10.0.0.1/32', NULL, NULL, NULL, NULL, NULL",
            "10, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
        };
        for (const QString &values : rows)
            test::waitFor(
                driver->execute(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, values)));
        // n only fixes the order and isn't selected, which leaves 12 columns. The driver and both
        // psql runs get this same text, so rows and columns line up.
        const QString select
            = QStringLiteral("SELECT o, b, t, tz, i, a, c, m, m8, ia, ba, na FROM %1 ORDER BY n")
                  .arg(table);
        const QueryResult result = test::waitFor(driver->execute(select));
        QCOMPARE(result.rows.count(), qint64(rows.size()));

        // psql over the same service, its password kept out of the command line.
        auto runPsql = [&](const QString &command) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PGPASSWORD"), pg.value(QStringLiteral("password")));
            // The encoding is fixed so that psql's output doesn't depend on the locale of the
            // machine.
            environment.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
            QProcess process;
            process.setProcessEnvironment(environment);
            const QString connection
                = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4 sslrootcert=%5")
                      .arg(pg.value(QStringLiteral("host")))
                      .arg(pg.port())
                      .arg(pg.value(QStringLiteral("user")), pg.value(QStringLiteral("dbname")),
                           pg.value(QStringLiteral("sslrootcert")));
            // -X leaves out the user's psqlrc, which could change the format. -A writes fields
            // with a bar between them and -t drops header and footer, which is the layout the
            // cells are joined into below.
            process.start(psql,
                          {QStringLiteral("-X"), QStringLiteral("-At"), QStringLiteral("-v"),
                           QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), connection,
                           QStringLiteral("-c"), command});
            process.waitForFinished(60000);
            const QByteArray errors = process.readAllStandardError();
            // A failure is only logged here, since the lambda has to return bytes. The comparison
            // with its output is what then fails the test.
            if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
                qWarning().noquote() << "psql failed:" << errors;
            return process.readAllStandardOutput();
        };
        const QByteArray unaligned = runPsql(select);
        // \copy is a psql command and runs to the end of its line, so the SELECT must not contain
        // a line break. HEADER adds the column names, which the export writes as well.
        const QByteArray copied = runPsql(
            QStringLiteral("\\copy (%1) TO STDOUT WITH (FORMAT csv, HEADER)").arg(select));
        // The table is dropped and the driver closed before any comparison, as a failed check
        // returns from the test at once. The result can still be read after that, be it in memory
        // or spilled.
        test::waitFor(driver->execute(QStringLiteral("DROP TABLE %1").arg(table)));
        test::waitFor(driver->close());

        // psql writes NULL as nothing; no value of these types has an empty text.
        QByteArray cells;
        for (qint64 r = 0; r < result.rows.count(); ++r) {
            QStringList texts;
            for (const CellText &cell : result.rows.row(r)) {
                QVERIFY(!cell || !cell->isEmpty());
                texts.append(cell.value_or(QString()));
            }
            // Rebuilds psql's unaligned output: cells joined by a bar, one line feed after each
            // row, the last included.
            cells += texts.join(QLatin1Char('|')).toUtf8() + '\n';
        }
        QCOMPARE(cells, unaligned);
        QCOMPARE(result.rows.row(rows.size() - 1), Row(12, std::nullopt));

        QStringList names;
        // The export takes the column names separately from the rows, so they are gathered from
        // the result in the same order.
        for (const QueryColumn &column : result.columns)
            names.append(column.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("decoded.csv"));
        QCOMPARE(ResultFileExport::write(path, ExportFormat::csv, names, result.rows),
                 QStringList());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The export ends its lines as RFC 4180 asks, psql as the platform does.
        QCOMPARE(file.readAll().replace("\r\n", "\n"), copied);
    }

    void spillThresholds_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<bool>("spilled");
        // The rows stand on either side of two limits: 5000 rows and 4194304 bytes stay in memory,
        // and one more of either goes to a file.
        QTest::newRow("5000 rows") << "SELECT g FROM generate_series(1, 5000) g" << 5000LL << false;
        QTest::newRow("5001 rows") << "SELECT g FROM generate_series(1, 5001) g" << 5001LL << true;
        QTest::newRow("4,194,304 bytes") << "SELECT repeat('x', 4194304)" << 1LL << false;
        QTest::newRow("4,194,305 bytes") << "SELECT repeat('x', 4194305)" << 1LL << true;
    }

    void spillThresholds()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(QString, sql);
        QFETCH(qint64, rows);
        QFETCH(bool, spilled);
        // No limits are passed, because the defaults are what is being checked.
        auto driver = connected(test::pgConfiguration(pg));
        const QueryResult result = test::waitFor(driver->execute(sql));
        QCOMPARE(result.rows.count(), rows);
        QCOMPARE(result.fullRowCount, rows);
        QCOMPARE(result.rows.isSpilled(), spilled);
        QVERIFY(!result.truncated);
        // The last row reads back whole from wherever it went.
        const CellText last = result.rows.row(rows - 1).value(0);
        QVERIFY(last);
        // The queries with many rows come from generate_series, whose last value equals the row
        // count. The single-row ones hold one long text, for which the length is enough.
        if (rows > 1)
            QCOMPARE(*last, QString::number(rows));
        else
            QCOMPARE(last->size(), sql.contains(QLatin1String("4194305")) ? 4194305 : 4194304);
        test::waitFor(driver->close());
    }

    void rowCap_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("truncated");
        // Ten rows fill the cap without losing anything, so the result isn't truncated. The
        // eleventh row is the first that is left out.
        QTest::newRow("at the cap") << 10 << false;
        QTest::newRow("one past the cap") << 11 << true;
        QTest::newRow("far past the cap") << 1000000 << true;
    }

    void rowCap()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(int, rows);
        QFETCH(bool, truncated);
        RowCollectorLimits limits;
        limits.rowCap = 10;
        PgConfiguration configuration = test::pgConfiguration(pg);
        // With at most two connections, the three statements at the end of the test come back to
        // ones already used, where unread rows would show up.
        configuration.maxConnections = 2;
        auto driver = connected(configuration, limits);
        const QueryResult result = test::waitFor(
            driver->execute(QStringLiteral("SELECT g FROM generate_series(1, %1) g").arg(rows)));
        QCOMPARE(result.rows.count(), 10);
        // Even for a million rows the count stays at 10, so it gives the rows kept and not the
        // rows the query would have produced.
        QCOMPARE(result.fullRowCount, 10);
        QCOMPARE(result.truncated, truncated);
        QCOMPARE(result.rows.row(9).value(0), CellText(QStringLiteral("10")));
        // A truncated result's connection is closed, not drained and reused.
        QCOMPARE(driver->client()->openConnections(), truncated ? 0 : 1);
        // The unread rest never reaches the next statements, on any pooled connection.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(test::waitFor(driver->execute(QStringLiteral("SELECT 'next'")))
                         .rows.row(0)
                         .value(0),
                     CellText(QStringLiteral("next")));
        QVERIFY(driver->client()->openConnections() <= 2);
        test::waitFor(driver->close());
    }

    void affectedRows()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        auto driver = connected(test::pgConfiguration(pg));
        const QString table = uniqueName("t_affected_");
        auto run = [&](const QString &sql) {
            return test::waitFor(driver->execute(sql.arg(table))).rowsAffected;
        };
        // A statement that doesn't count rows gives no number at all, which is different from 0.
        QCOMPARE(run(QStringLiteral("CREATE TABLE %1 (id int, name text)")), std::nullopt);
        QCOMPARE(run(QStringLiteral("INSERT INTO %1 VALUES (1, 'a'), (2, 'b'), (3, 'c')")),
                 std::optional<qint64>(3));
        QCOMPARE(run(QStringLiteral("UPDATE %1 SET name = 'z' WHERE id > 1")),
                 std::optional<qint64>(2));
        QCOMPARE(run(QStringLiteral("DELETE FROM %1 WHERE id = 1")), std::optional<qint64>(1));
        // A SELECT that finds nothing still names both columns and has no affected count, so it
        // can be told from a statement without a result set.
        const QueryResult select = test::waitFor(
            driver->execute(QStringLiteral("SELECT * FROM %1 WHERE id = 99").arg(table)));
        QVERIFY(!select.rowsAffected);
        QCOMPARE(select.columns.size(), 2);
        QCOMPARE(select.rows.count(), 0);
        QCOMPARE(run(QStringLiteral("DROP TABLE %1")), std::nullopt);
        test::waitFor(driver->close());
    }

    // A result that matched no row names the same columns, of the same types, as one that
    // did; a statement without a result set names none and counts what it changed.
    void resultsWithoutRowsKeepTheirColumns_data()
    {
        test::addRowlessResultCases();
        // %1 is the table with a row and %2 the empty one. The empty statements behind the SELECT
        // have no result of their own and must not replace its columns.
        QTest::newRow("empty statements after it")
            << QStringLiteral("SELECT id FROM %2; ;") << QStringLiteral("SELECT id FROM %1; ;")
            << QStringList {QStringLiteral("id")} << qint64(-1);
        // WHERE false changes nothing, yet RETURNING still gives the statement a result set with a
        // column. The second query sets the name to itself, so it returns a row without altering
        // the table.
        QTest::newRow("update returning nothing")
            << QStringLiteral("UPDATE %1 SET name = name WHERE false RETURNING id")
            << QStringLiteral("UPDATE %1 SET name = name RETURNING id")
            << QStringList {QStringLiteral("id")} << qint64(-1);
    }

    void resultsWithoutRowsKeepTheirColumns()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(QString, sql);
        QFETCH(QString, withRows);
        QFETCH(QStringList, names);
        QFETCH(qint64, rowsAffected);
        auto driver = connected(test::pgConfiguration(pg));
        const QString full = uniqueName("t_full_");
        const QString empty = uniqueName("t_empty_");
        auto run = [&](const QString &text) {
            return test::waitFor(driver->execute(test::withTables(text, full, empty)));
        };
        run(QStringLiteral("CREATE TABLE %1 (id int, name varchar(20))"));
        run(QStringLiteral("CREATE TABLE %2 (id int, name varchar(20))"));
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'a')"));
        const QueryResult result = run(sql);
        // A case without a counterpart that returns rows is compared with a default-built result.
        const QueryResult reference = withRows.isEmpty() ? QueryResult() : run(withRows);
        // The tables go and the driver closes before the check, so a failed comparison leaves
        // nothing behind in the database.
        run(QStringLiteral("DROP TABLE %1, %2"));
        test::waitFor(driver->close());
        test::checkRowlessResult(result, reference, names, rowsAffected);
    }

    void parametersAndStatementErrors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<BindValues>("binds");
        QTest::addColumn<QString>("outcome"); // a cell text or "SQLSTATE xxxxx"
        // Nothing in the statement gives $1 a type except its use with ||.
        QTest::newRow("text parameter")
            << "SELECT $1 || '!'" << BindValues {QStringLiteral("hi")} << "hi!";
        QTest::newRow("NULL parameter")
            << "SELECT $1::int IS NULL" << BindValues {std::nullopt} << "true";
        QTest::newRow("cast parameter") << "SELECT g FROM generate_series(1, 3) g WHERE g = $1::int"
                                        << BindValues {QStringLiteral("2")} << "2";
        // The value is bound as text, and the server has no operator for integer = text, which is
        // 42883. The row above passes with the same value because $1::int converts it.
        QTest::newRow("text against integer")
            << "SELECT g FROM generate_series(1, 3) g WHERE g = $1"
            << BindValues {QStringLiteral("2")} << "SQLSTATE 42883";
        // With bind parameters a message may hold just one statement, so two are a syntax error,
        // 42601, even when no values are bound.
        QTest::newRow("two statements")
            << "SELECT 1; SELECT 2" << BindValues {} << "SQLSTATE 42601";
        // The protocol counts parameters in 16 bits, up to 65535. This is one more, so the
        // statement is refused on the client side and has no SQLSTATE.
        QTest::newRow("too many parameters")
            << "SELECT 1" << BindValues(65536, QStringLiteral("x")) << "client error";
        QTest::newRow("empty statement") << "" << BindValues {} << "no rows";
        // COPY to the client sends a data stream and not a result set. It has to end as an error
        // and leave the connection usable, as the SELECT 1 in the test checks.
        QTest::newRow("copy to the client")
            << "COPY (SELECT 1) TO STDOUT" << BindValues {} << "client error";
        // g = 1 and g = 2 give a value and g = 3 divides by zero, so the error comes after rows
        // have been produced. The statement has to fail as a whole instead of returning the rows
        // read so far.
        QTest::newRow("error mid-result") << "SELECT 1 / (3 - g) FROM generate_series(1, 9000) g"
                                          << BindValues {} << "SQLSTATE 22012";
    }

    void parametersAndStatementErrors()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(QString, sql);
        QFETCH(BindValues, binds);
        QFETCH(QString, outcome);
        auto driver = connected(test::pgConfiguration(pg));
        QString got;
        try {
            const QueryResult result = test::waitFor(driver->execute(sql, binds));
            got = result.rows.isEmpty() ? QStringLiteral("no rows")
                                        : result.rows.row(0).value(0).value_or(QString());
        } catch (const PgError &error) {
            // Only an error reported by the server has a SQLSTATE worth comparing; the other kinds
            // are folded into one text.
            got = error.kind() == PgError::Kind::Server
                ? QStringLiteral("SQLSTATE ") + error.sqlState()
                : QStringLiteral("client error");
        }
        QCOMPARE(got, outcome);
        // Runs after each outcome: a statement that failed must not leave the driver unable to run
        // the next one.
        QCOMPARE(test::waitFor(driver->execute(QStringLiteral("SELECT 1"))).rows.count(), 1);
        test::waitFor(driver->close());
    }

    // The server quotes the whole value back; its message is kept to its start, as a text of
    // megabytes froze every view that showed it.
    void anErrorQuotingMegabytesIsCut()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        auto driver = connected(test::pgConfiguration(pg));
        QString message;
        QString sqlState;
        try {
            // The cast fails on purpose with 22P02, invalid text for a type, and the server's
            // message quotes all five million characters.
            test::waitFor(driver->execute(QStringLiteral("SELECT repeat('x', 5000000)::int")));
        } catch (const PgError &error) {
            message = error.message();
            sqlState = error.sqlState();
        }
        QCOMPARE(sqlState, QStringLiteral("22P02"));
        QVERIFY2(message.startsWith(QStringLiteral("invalid input syntax for type integer: \"xxx")),
                 qPrintable(message.left(80)));
        // The message is cut to kErrorMessageReach characters, and the one more is the ellipsis,
        // U+2026, that marks the cut.
        QCOMPARE(message.size(), kErrorMessageReach + 1);
        QVERIFY(message.endsWith(QChar(0x2026)));
        test::waitFor(driver->close());
    }

    void startupParametersArriveWhole()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        PgConfiguration configuration = test::pgConfiguration(pg);
        // Blanks and backslashes must not split a value into switches of its own.
        const QString name = QStringLiteral("a b -c work_mem=1MB \\x");
        // This assignment replaces the whole list of parameters, while other tests append to it.
        // The name contains what looks like a switch for work_mem, so both settings are read back:
        // the name must be whole and work_mem must be 7MB.
        configuration.startupParameters = {{QStringLiteral("application_name"), name},
                                           {QStringLiteral("work_mem"), QStringLiteral("7MB")}};
        auto driver = connected(configuration);
        const QueryResult result = test::waitFor(
            driver->execute(QStringLiteral("SELECT current_setting('application_name'), "
                                           "current_setting('work_mem')")));
        QCOMPARE(result.rows.row(0), Row({name, QStringLiteral("7MB")}));
        test::waitFor(driver->close());
    }

    // The table is made through a second, ordinary session, because the read-only one could not
    // create it. The refused INSERT gives 25006, the code for a write in a read-only transaction.
    void readOnlySessionRefusesWrites()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        auto writer = connected(test::pgConfiguration(pg));
        const QString table = uniqueName("t_readonly_");
        test::waitFor(writer->execute(QStringLiteral("CREATE TABLE %1 (id int)").arg(table)));
        PgConfiguration configuration = test::pgConfiguration(pg);
        configuration.startupParameters.append(
            {QStringLiteral("default_transaction_read_only"), QStringLiteral("on")});
        auto reader = connected(configuration);
        QString state;
        try {
            test::waitFor(reader->execute(QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table)));
        } catch (const PgError &error) {
            state = error.sqlState();
        }
        QCOMPARE(state, QStringLiteral("25006"));
        // Reading is still allowed in this session, and the count of 0 shows that the refused
        // INSERT left no row.
        QCOMPARE(
            test::waitFor(reader->execute(QStringLiteral("SELECT count(*) FROM %1").arg(table)))
                .rows.row(0)
                .value(0),
            CellText(QStringLiteral("0")));
        test::waitFor(writer->execute(QStringLiteral("DROP TABLE %1").arg(table)));
        test::waitFor(reader->close());
        test::waitFor(writer->close());
    }

    // Uses the pool without a driver around it: it opens its first connection for the first query
    // and keeps it for reuse. After close it has none, and a new query is refused with
    // PoolShutdown, not answered by connecting again.
    void poolTypedQueriesAndClose()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        PgPool pool(test::pgConfiguration(pg));
        QCOMPARE(pool.openConnections(), 0); // lazy
        // 9000000000 doesn't fit in 32 bits, so the sum is right only if parameter and result both
        // keep their 64. The text parameter isn't ASCII, so its encoding is checked in both
        // directions.
        const PgRows rows = test::waitFor(
            pool.query(QStringLiteral("SELECT $1::int8 + 1 AS big, 7::int4 AS small, $2 AS name, "
                                      "true AS yes, NULL::text AS nothing"),
                       {PgParameter::int64(9000000000LL), PgParameter::text(QStringLiteral("ü"))}));
        QCOMPARE(rows.rowCount(), 1);
        QCOMPARE(rows.columnName(2), QStringLiteral("name"));
        QCOMPARE(rows.int64(0, 0), 9000000001LL);
        QCOMPARE(rows.int32(0, 1), 7);
        QCOMPARE(rows.text(0, 2), QStringLiteral("ü"));
        QCOMPARE(rows.boolean(0, 3), true);
        QCOMPARE(rows.optionalText(0, 4), std::nullopt);
        bool refused = false;
        try {
            // text() demands a value and throws on NULL, while optionalText() gives std::nullopt
            // for the same cell.
            rows.text(0, 4);
        } catch (const PgError &) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(pool.openConnections(), 1);
        pool.close();
        QCOMPARE(pool.openConnections(), 0);
        // Starts with a kind other than the expected one, so the comparison also fails if the
        // query doesn't throw.
        PgError::Kind kind = PgError::Kind::Client;
        try {
            test::waitFor(pool.query(QStringLiteral("SELECT 1"), {}));
        } catch (const PgError &error) {
            kind = error.kind();
        }
        QCOMPARE(kind, PgError::Kind::PoolShutdown);
    }

    // close must not wait for the 30-second sleep to finish. It ends the statement, whose task
    // then fails with a PgError that names the shutdown.
    void closeEndsRunningStatement()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        auto driver = connected(test::pgConfiguration(pg));
        auto scenario = [&]() -> QCoro::Task<QString> {
            bool started = false;
            auto running = driver->execute(QStringLiteral("SELECT pg_sleep(30)"), {},
                                           [&](qint32) { started = true; });
            // The callback shows that the statement has its connection. Closing earlier could
            // catch it before it had one, which is a different case.
            while (!started)
                co_await QCoro::sleepFor(10ms);
            co_await driver->close();
            try {
                // The task is still awaited after the close, because that is where its failure is
                // delivered.
                co_await running;
            } catch (const PgError &error) {
                co_return error.diagnostic();
            }
            co_return QString::fromLatin1("no error");
        };
        QVERIFY(test::waitFor(scenario()).contains(QLatin1String("poolShutdown")));
    }
};

// Q_OBJECT in a .cpp file makes moc write a .moc file, which has to be included after the class,
// as the line below does; without it the class's meta-object isn't defined at link time.
VANTOREL_TEST_MAIN(PostgresTest)
#include "tst_postgres.moc"
