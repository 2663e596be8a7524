/*
 * Checks that the client libraries for PostgreSQL, MariaDB, SSH, the system keyring and encrypted
 * SQLite really work, by calling them directly. The first four tests each begin by asking for a
 * live service by name and read host, user and the like from the handle they get; the SSH test
 * asks for two, as it tunnels to PostgreSQL. The SQLite test needs only a temporary file.
 * Connections are held in unique_ptr because a failed QVERIFY or QCOMPARE returns from the test at
 * once, and they are closed even then.
 */
#include "fixtures/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <libpq-fe.h>
#include <libssh/libssh.h>
#include <mysql.h>
#include <qt6keychain/keychain.h>
#include <sqlite3.h>

#include <memory>

using namespace vantorel;

namespace {

struct SqliteCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// The handle takes ownership right after the open, because sqlite3_open can hand back a connection
// even when it fails, and that one must be closed too. The key is not checked here but when the
// file is first read, so a wrong key shows at the first query. With an empty key the file is
// opened as plain SQLite.
SqliteHandle openSqlite(const QString &path, const QByteArray &key)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    SqliteHandle handle(db);
    if (!key.isEmpty())
        sqlite3_key(db, key.constData(), int(key.size()));
    return handle;
}

int sqliteExec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Makes an asynchronous keyring job blocking: its finished signal quits a local event loop. The
// timer quits the loop after 20 seconds, so a keyring that does not answer cannot hang the run.
// With loop as its context the timer is dropped when the function returns.
template<typename Job>
bool runJob(Job *job)
{
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    return job->error() == QKeychain::NoError;
}

} // namespace

class ServicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void postgresAnswersOverTls()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        // verify-full checks the certificate against sslrootcert and also that it was issued for
        // this host name, so an IP address or alias the certificate does not list is refused. The
        // six values go in through one arg call; chained calls would take a %1 inside a password
        // for a place to fill.
        const QString conninfo
            = QStringLiteral("host=%1 port=%2 user=%3 password=%4 dbname=%5 "
                             "sslmode=verify-full sslrootcert=%6")
                  .arg(pg.value("host"), pg.value("port"), pg.value("user"), pg.value("password"),
                       pg.value("dbname"), pg.value("sslrootcert"));
        // PQconnectdb returns an object for a failed connection too; it holds the error text and
        // still needs PQfinish.
        std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.toUtf8()), PQfinish);
        QVERIFY2(PQstatus(conn.get()) == CONNECTION_OK, PQerrorMessage(conn.get()));
        QVERIFY(PQsslInUse(conn.get()));
        std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn.get(), "select 1"), PQclear);
        QCOMPARE(PQresultStatus(res.get()), PGRES_TUPLES_OK);
        QCOMPARE(QByteArray(PQgetvalue(res.get(), 0, 0)), QByteArray("1"));
    }

    void mariadbAnswersOverTls()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        std::unique_ptr<MYSQL, decltype(&mysql_close)> conn(mysql_init(nullptr), mysql_close);
        const QByteArray ca = my.value("sslca").toUtf8();
        mysql_optionsv(conn.get(), MYSQL_OPT_SSL_CA, ca.constData());
        // Without this option the connector may go on in plain text when the server offers no TLS.
        // Like the CA, it has to be set before mysql_real_connect.
        my_bool enforce = 1;
        mysql_optionsv(conn.get(), MYSQL_OPT_SSL_ENFORCE, &enforce);
        QVERIFY2(mysql_real_connect(conn.get(), qPrintable(my.value("host")),
                                    qPrintable(my.value("user")), qPrintable(my.value("password")),
                                    qPrintable(my.value("dbname")), uint(my.port()), nullptr, 0),
                 mysql_error(conn.get()));
        QVERIFY(mysql_get_ssl_cipher(conn.get()) != nullptr);
        QCOMPARE(mysql_query(conn.get(), "select 1"), 0);
        MYSQL_RES *res = mysql_store_result(conn.get());
        QVERIFY(res);
        MYSQL_ROW row = mysql_fetch_row(res);
        // The row points into res, so the value is copied before the result is freed.
        QCOMPARE(QByteArray(row[0]), QByteArray("1"));
        mysql_free_result(res);
    }

    void sshForwardsToPostgres()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        std::unique_ptr<ssh_session_struct, decltype(&ssh_free)> session(ssh_new(), ssh_free);
        const int port = ssh.port();
        // Zero stops libssh from reading the ssh config files of the machine, which could change
        // the settings made here.
        const int noConfig = 0;
        ssh_options_set(session.get(), SSH_OPTIONS_HOST, qPrintable(ssh.value("host")));
        ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port);
        ssh_options_set(session.get(), SSH_OPTIONS_USER, qPrintable(ssh.value("user")));
        ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
        QCOMPARE(ssh_connect(session.get()), SSH_OK);
        ssh_key key = nullptr;
        QCOMPARE(ssh_pki_import_privkey_file(qPrintable(ssh.value("key")), nullptr, nullptr,
                                             nullptr, &key),
                 SSH_OK);
        // The key is freed before the result is compared, since a failed QCOMPARE would return and
        // leak it.
        const int auth = ssh_userauth_publickey(session.get(), nullptr, key);
        ssh_key_free(key);
        QCOMPARE(auth, int(SSH_AUTH_SUCCESS));

        ssh_channel channel = ssh_channel_new(session.get());
        QCOMPARE(ssh_channel_open_forward(channel, "127.0.0.1", pg.port(), "127.0.0.1", 0), SSH_OK);
        // PostgreSQL answers an SSLRequest with one byte, "S": proof that the bytes got there.
        const unsigned char sslRequest[8] = {0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};
        QCOMPARE(ssh_channel_write(channel, sslRequest, sizeof sslRequest), int(sizeof sslRequest));
        char answer = 0;
        // The result is the number of bytes read, so a timeout after 10 seconds or a closed
        // channel fails here.
        QCOMPARE(ssh_channel_read_timeout(channel, &answer, 1, 0, 10000), 1);
        QCOMPARE(answer, 'S');
        ssh_channel_close(channel);
        ssh_channel_free(channel);
        ssh_disconnect(session.get());
    }

    void keyringStoresReadsAndDeletes()
    {
        VANTOREL_REQUIRE_SERVICE(keyring, "VANTOREL_TEST_KEYRING");
        QVERIFY(!keyring.value("bus").isEmpty());
        const QString service = QStringLiteral("com.vantorel.test");
        const QString account = QStringLiteral("smoke");
        auto *write = new QKeychain::WritePasswordJob(service);
        // The fallback would store the secret unencrypted when no keyring is there, and the test
        // could then pass without one.
        write->setInsecureFallback(false);
        write->setKey(account);
        write->setTextData(QStringLiteral("s3cret"));
        QVERIFY2(runJob(write), qPrintable(write->errorString()));

        auto *read = new QKeychain::ReadPasswordJob(service);
        read->setKey(account);
        QVERIFY2(runJob(read), qPrintable(read->errorString()));
        QCOMPARE(read->textData(), QStringLiteral("s3cret"));

        auto *remove = new QKeychain::DeletePasswordJob(service);
        remove->setKey(account);
        QVERIFY2(runJob(remove), qPrintable(remove->errorString()));
        auto *gone = new QKeychain::ReadPasswordJob(service);
        gone->setKey(account);
        QVERIFY(!runJob(gone));
        // A failed read alone does not prove the deletion, as an unreachable keyring fails too;
        // this error does.
        QCOMPARE(gone->error(), QKeychain::EntryNotFound);
    }

    void sqliteCipherRefusesTheWrongKey()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.db"));
        {
            // The enclosing block closes the database before its file is read below, so the pages
            // are on disk by then.
            SqliteHandle db = openSqlite(path, "right key");
            QCOMPARE(sqliteExec(db.get(), "create table t(x text); insert into t values('hidden')"),
                     SQLITE_OK);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A plain SQLite file begins with this text and would hold the inserted value in readable
        // form.
        QVERIFY(!bytes.startsWith("SQLite format 3"));
        QVERIFY(!bytes.contains("hidden"));

        SqliteHandle wrong = openSqlite(path, "wrong key");
        QCOMPARE(sqliteExec(wrong.get(), "select count(*) from t"), SQLITE_NOTADB);
        SqliteHandle none = openSqlite(path, QByteArray());
        QCOMPARE(sqliteExec(none.get(), "select count(*) from t"), SQLITE_NOTADB);
        // The right key still opens the file after both refusals, so those came from the keys and
        // not from a damaged file.
        SqliteHandle right = openSqlite(path, "right key");
        QCOMPARE(sqliteExec(right.get(), "select count(*) from t"), SQLITE_OK);
    }
};

VANTOREL_TEST_MAIN(ServicesTest)
#include "tst_services.moc"
