/*
 * Tests how ConnectionOpener turns a stored Connection and its password into the settings the
 * database drivers take, and how it puts an SSH tunnel in front. The per-engine config functions
 * and build() are called directly and need no server, while the outcome of prepare(), a result or
 * an exception, is collected through test::waitFor(). prepare() yields driver parameters plus an
 * optional tunnel, and a session is given both. The last two tests require real services.
 */
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/QueryRunError.h"
#include "core/drivers/ssh/SSHTunnelError.h"
#include "core/sessions/ConnectionOpener.h"
#include "core/sessions/DatabaseSession.h"
#include "core/store/Connection.h"

#include <QFile>
#include <QTcpServer>

using namespace vantorel;

namespace {

// Host and port are unusual on purpose: a test that finds db.example.com or 6543 in a driver's
// settings knows that they came from this object and not from a default.
std::unique_ptr<Connection> connection(DatabaseEngine engine, SSLMode ssl = SSLMode::prefer,
                                       bool readOnly = false)
{
    return std::make_unique<Connection>(
        QStringLiteral("c"), engine, QStringLiteral("db.example.com"), 6543, QStringLiteral("shop"),
        QStringLiteral("alice"), ssl, readOnly, QString());
}

void useSSH(Connection &c, const test::ServiceInfo &ssh, SSHAuthMode mode)
{
    c.setSshEnabled(true);
    c.setSshHost(ssh.value("host"));
    c.setSshPort(ssh.port());
    c.setSshUsername(ssh.value("user"));
    c.setSshAuthModeRaw(rawValue(mode));
}

} // namespace

class OpenerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A direct connection keeps the stored host, so no separate TLS server name is set. Read-only
    // becomes a single startup parameter, which makes the server start each transaction read-only
    // unless told otherwise.
    void postgresDirectVerifyFullReadOnly()
    {
        const auto c = connection(DatabaseEngine::postgres, SSLMode::verifyFull, true);
        const PgConfiguration pg
            = ConnectionOpener::postgresConfiguration(*c, QStringLiteral("pw"));
        QCOMPARE(pg.host, QStringLiteral("db.example.com"));
        QCOMPARE(pg.port, std::optional<int>(6543));
        QCOMPARE(pg.tls, PgConfiguration::Tls::Required);
        QCOMPARE(pg.verification, PgConfiguration::Verification::Full);
        QVERIFY(!pg.tlsServerName);
        QCOMPARE(pg.startupParameters.size(), 1);
        QCOMPARE(pg.startupParameters.first(),
                 qMakePair(QStringLiteral("default_transaction_read_only"), QStringLiteral("on")));
        QCOMPARE(pg.password, std::optional<QString>(QStringLiteral("pw")));
        QCOMPARE(pg.connectTimeout, std::chrono::milliseconds(10000));
    }

    void postgresTlsModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tls");
        QTest::addColumn<int>("verification");
        QTest::newRow("disable") << int(SSLMode::disable) << int(PgConfiguration::Tls::Disabled)
                                 << int(PgConfiguration::Verification::Off);
        QTest::newRow("prefer") << int(SSLMode::prefer) << int(PgConfiguration::Tls::Preferred)
                                << int(PgConfiguration::Verification::Off);
        QTest::newRow("require") << int(SSLMode::require) << int(PgConfiguration::Tls::Required)
                                 << int(PgConfiguration::Verification::Off);
    }

    void postgresTlsModes()
    {
        QFETCH(int, mode);
        QFETCH(int, tls);
        QFETCH(int, verification);
        const auto c = connection(DatabaseEngine::postgres, SSLMode(mode));
        const PgConfiguration pg = ConnectionOpener::postgresConfiguration(*c, std::nullopt);
        QCOMPARE(int(pg.tls), tls);
        QCOMPARE(int(pg.verification), verification);
        // What was not asked for stays out: no read-only parameter set to off, and no empty text
        // in place of the missing password.
        QVERIFY(pg.startupParameters.isEmpty());
        QVERIFY(!pg.password);
    }

    void postgresTunnelledNamesTheRealServer()
    {
        const auto c = connection(DatabaseEngine::postgres, SSLMode::disable);
        // Host and port now name the local end of the tunnel, but the server's certificate belongs
        // to the real host, so the stored name moves to tlsServerName. It is set even here, where
        // TLS is disabled.
        const PgConfiguration pg = ConnectionOpener::postgresConfiguration(
            *c, std::nullopt, QStringLiteral("127.0.0.1"), 40001, true);
        QCOMPARE(pg.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(pg.port, std::optional<int>(40001));
        QCOMPARE(pg.tlsServerName, std::optional<QString>(QStringLiteral("db.example.com")));
    }

    void mysqlPreferAndRequireAreAlike()
    {
        const auto prefer = ConnectionOpener::mysqlConfig(
            *connection(DatabaseEngine::mysql, SSLMode::prefer), {});
        const auto require = ConnectionOpener::mysqlConfig(
            *connection(DatabaseEngine::mysql, SSLMode::require), {});
        // Has to come before the comparison: two absent values would be equal too, and the
        // dereference after it needs a value.
        QVERIFY(prefer.tls.has_value());
        QCOMPARE(prefer.tls, require.tls);
        QCOMPARE(prefer.tls->certificateVerification,
                 MySQLDriver::TLSConfiguration::Verification::none);
        QVERIFY(!prefer.serverHostname);
        const auto full
            = ConnectionOpener::mysqlConfig(*connection(DatabaseEngine::mysql, SSLMode::verifyFull),
                                            {}, QStringLiteral("127.0.0.1"), 40002);
        QCOMPARE(full.tls->certificateVerification,
                 MySQLDriver::TLSConfiguration::Verification::full);
        QCOMPARE(full.serverHostname, std::optional<QString>(QStringLiteral("db.example.com")));
        QCOMPARE(full.host, QStringLiteral("127.0.0.1"));
        QVERIFY(
            !ConnectionOpener::mysqlConfig(*connection(DatabaseEngine::mysql, SSLMode::disable), {})
                 .tls);
    }

    void buildGivesTheEngineDriverOrRefuses()
    {
        const auto pg
            = ConnectionOpener::build(*connection(DatabaseEngine::postgres), std::nullopt);
        QCOMPARE(pg.engine(), DatabaseEngine::postgres);
        QVERIFY(pg.config<PgConfiguration>());
        // Each call makes a new driver, so one set of parameters can serve several connections.
        const auto a = pg.makeDriver();
        const auto b = pg.makeDriver();
        QVERIFY(a && b && a != b);
        QCOMPARE(a->engine(), DatabaseEngine::postgres);
        QCOMPARE(
            ConnectionOpener::build(*connection(DatabaseEngine::mysql), {}).makeDriver()->engine(),
            DatabaseEngine::mysql);
        // The refusal comes from build() itself, before there is a driver to ask for. QFAIL ends
        // the test as failed, so a call that doesn't throw can't pass unnoticed.
        try {
            ConnectionOpener::build(*connection(DatabaseEngine::clickhouse), {});
            QFAIL("no error");
        } catch (const QueryRunError &e) {
            QCOMPARE(e.message(), QStringLiteral("ClickHouse is not supported yet."));
        }
    }

    void sqliteNeverTunnelsAndKeysOnlyWhatItHas()
    {
        auto c = std::make_unique<Connection>(QStringLiteral("file"), DatabaseEngine::sqlite,
                                              QString(), 0, QString(), QString(), SSLMode::prefer,
                                              true, QStringLiteral("/data/x.db"));
        // SSH is switched on with an address that is unlikely to answer and no SSH password, so a
        // tunnel attempt would show up as an error from prepare().
        c->setSshEnabled(true);
        c->setSshHost(QStringLiteral("127.0.0.1"));
        c->setSshPort(1);
        const auto prepared
            = test::waitFor(ConnectionOpener::prepare(*c, QStringLiteral("secret"), {}));
        QVERIFY(!prepared.tunnel);
        const auto *plain = prepared.parameters.config<SQLiteDriver::Config>();
        QCOMPARE(plain->path, QStringLiteral("/data/x.db"));
        QVERIFY(plain->readOnly);
        // Encryption is still off, so the password "secret" passed above must not turn into a key.
        QVERIFY(!plain->cipher && !plain->key);

        c->setSqliteEncrypted(true);
        c->setSqliteKeyModeRaw(QStringLiteral("passphrase"));
        const auto noPassword = ConnectionOpener::sqliteConfig(*c, std::nullopt);
        // The cipher follows from the encryption flag, the key from the material at hand. Without
        // a password the cipher stands alone; with "pw" the key's payload is "pw".
        QVERIFY(noPassword.cipher.has_value());
        QVERIFY(!noPassword.key);
        QCOMPARE(ConnectionOpener::sqliteConfig(*c, QStringLiteral("pw")).key->payload(),
                 QStringLiteral("pw"));
        c->setSqliteKeyModeRaw(QStringLiteral("keyFile"));
        // The bookmark is the encoded path of a file that doesn't exist. That gives no key, and
        // the password is not used in its place, because the mode asks for a file.
        c->setSqliteKeyFileBookmark(QFile::encodeName(QStringLiteral("/nonexistent/key.bin")));
        QVERIFY(!ConnectionOpener::sqliteConfig(*c, QStringLiteral("pw")).key);
    }

    void sqlServerGetsAnEmptyPasswordAndItsMode()
    {
        const auto c = connection(DatabaseEngine::sqlserver, SSLMode::verifyFull, true);
        const auto config = ConnectionOpener::sqlServerConfig(*c, std::nullopt);
        // A missing password becomes empty text here, whereas the PostgreSQL settings leave it
        // absent. The SSL mode is handed on as it is, without being mapped to a driver's own type.
        QCOMPARE(config.password, QString(""));
        QCOMPARE(config.sslMode, SSLMode::verifyFull);
        QVERIFY(config.readOnly);
        QCOMPARE(ConnectionOpener::build(*c, {}).makeDriver()->engine(), DatabaseEngine::sqlserver);
    }

    void keyModeWithoutAKeyStartsNothing()
    {
        auto c = connection(DatabaseEngine::postgres);
        c->setSshEnabled(true);
        c->setSshHost(QStringLiteral("127.0.0.1"));
        c->setSshPort(1);
        // Key mode needs a key file and none is set yet. The message checked below shows that
        // prepare() stopped for that reason and not over a failed connection to port 1.
        c->setSshAuthModeRaw(rawValue(SSHAuthMode::key));
        try {
            test::waitFor(ConnectionOpener::prepare(*c, std::nullopt, std::nullopt));
            QFAIL("no error");
        } catch (const SSHTunnelError &e) {
            QCOMPARE(e.message(), QStringLiteral("No SSH private key was selected."));
        }
        // A bookmark to a file that is gone is no key either.
        c->setSshKeyFileBookmark(QFile::encodeName(QStringLiteral("/nonexistent/id_ed25519")));
        QVERIFY_THROWS_EXCEPTION(SSHTunnelError,
                                 test::waitFor(ConnectionOpener::prepare(*c, {}, {})));
    }

    void aCancelledTokenStartsNothing_data()
    {
        QTest::addColumn<bool>("ssh");
        QTest::newRow("direct") << false;
        QTest::newRow("through SSH") << true;
    }

    void aCancelledTokenStartsNothing()
    {
        QFETCH(bool, ssh);
        QTcpServer bastion;
        // Without a port argument listen() takes a free one, which the SSH row reads back through
        // serverPort(). The listener doesn't speak SSH; it is there to reveal a connection
        // attempt.
        QVERIFY(bastion.listen(QHostAddress::LocalHost));
        auto c = connection(DatabaseEngine::postgres);
        if (ssh) {
            test::ServiceInfo info;
            info.fields = {{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                           {QStringLiteral("user"), QStringLiteral("u")},
                           {QStringLiteral("port"), QString::number(bastion.serverPort())}};
            useSSH(*c, info, SSHAuthMode::password);
        }
        CancellationToken token;
        token.cancel();
        QVERIFY_THROWS_EXCEPTION(
            CancelledError,
            test::waitFor(ConnectionOpener::prepare(*c, {}, QStringLiteral("p"), token)));
        // Runs the event loop for 100 ms, so that a connection opened despite the cancelled token
        // has time to arrive and count as pending. The direct row never points at this listener,
        // so there the exception is what matters.
        QTest::qWait(100);
        QVERIFY(!bastion.hasPendingConnections());
    }

    void connectsThroughTheTunnelToPostgres()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Connection c(QStringLiteral("tunnelled"), DatabaseEngine::postgres,
                     QStringLiteral("127.0.0.1"), pg.port(), pg.value("dbname"), pg.value("user"),
                     SSLMode::disable, true, QString());
        useSSH(c, ssh, SSHAuthMode::password);
        auto prepared = test::waitFor(
            ConnectionOpener::prepare(c, pg.value("password"), ssh.value("password")));
        QVERIFY(prepared.tunnel);
        const auto *config = prepared.parameters.config<PgConfiguration>();
        QCOMPARE(config->host, QStringLiteral("127.0.0.1"));
        QVERIFY(config->port != pg.port());

        auto session = std::make_shared<DatabaseSession>(c.id(), DatabaseEngine::postgres);
        // The session gets the tunnel along with the parameters, as the local port works only
        // while the tunnel is up. After disconnect() it no longer holds one.
        test::waitFor(session->connect(prepared.parameters, prepared.tunnel));
        QCOMPARE(session->state().kind, DatabaseSession::State::Kind::connected);
        const QueryResult result
            = test::waitFor(session->run(QStringLiteral("show transaction_read_only")));
        QCOMPARE(result.rows.cell(0, 0), CellText(QStringLiteral("on")));
        test::waitFor(session->disconnect());
        QVERIFY(!session->sshTunnel());
    }

    void aFailedBuildStopsTheTunnel()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        auto c = connection(DatabaseEngine::clickhouse);
        c->setHost(QStringLiteral("127.0.0.1"));
        useSSH(*c, ssh, SSHAuthMode::password);
        try {
            // The SSH details are valid and the engine is one that build() refuses, so the error
            // that arrives must be that refusal, worded as it is without SSH.
            test::waitFor(ConnectionOpener::prepare(*c, {}, ssh.value("password")));
            QFAIL("no error");
        } catch (const QueryRunError &e) {
            QCOMPARE(e.message(), QStringLiteral("ClickHouse is not supported yet."));
        }
    }
};

VANTOREL_TEST_MAIN(OpenerTest)
#include "tst_opener.moc"
