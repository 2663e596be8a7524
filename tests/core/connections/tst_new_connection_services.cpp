/*
 * Checks what a connection form reports when its settings are tested, against real PostgreSQL,
 * MariaDB and SSH services, SQLite files made on the spot, and local ports that refuse or stay
 * silent. A test fills the form's values, starts the attempt, waits until no attempt is running
 * and then compares the resulting status. Side effects are checked too: files must keep their
 * bytes, the store must stay unchanged, and a cancelled attempt must leave no child process or
 * listener. An in-memory keychain is installed before each run and must be empty again afterwards,
 * so a test that saves secrets has to delete them.
 */
#include "core/connections/ConnectionForm.h"
#include "core/platform/UuidText.h"
#include "core/sessions/ConnectionOpener.h"
#include "core/store/Connection.h"
#include "core/store/KeychainServices.h"
#include "core/store/KeychainStore.h"
#include "fixtures/LockableStore.h"
#include "fixtures/OwnResources.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using Status = ConnectionForm::TestStatus;

namespace {

// Upper bound in milliseconds for one attempt, so a hung connect ends the wait after 40 seconds
// instead of blocking the run.
constexpr int kAttemptLimitMS = 40000;

// Runs the form's test to its end.
Status testAndWait(ConnectionForm &form)
{
    // The attempt goes on after this call returns. qWaitFor keeps processing events meanwhile, and
    // the status is read only once the running count is back to zero, so callers don't see the
    // intermediate testing state.
    form.test();
    if (!QTest::qWaitFor([&] { return form.runningTestAttempts() == 0; }, kAttemptLimitMS))
        return Status::failure(QStringLiteral("the test did not end"));
    return form.testStatus();
}

// Gives a valid baseline that callers then alter field by field, so overrides must come after this
// call. PostgreSQL gets SSL required, other engines get it disabled.
void fillServer(ConnectionFormValues &v, DatabaseEngine engine, const test::ServiceInfo &server)
{
    v.setName(QStringLiteral("real"));
    v.setEngine(engine);
    v.setHost(server.value("host"));
    v.setPort(server.port());
    v.setDatabase(server.value("dbname"));
    v.setUsername(server.value("user"));
    v.setPassword(server.value("password"));
    v.setSslMode(engine == DatabaseEngine::postgres ? SSLMode::require : SSLMode::disable);
}

quint16 closedPort()
{
    // Listening without a port number lets the system pick a free one. The probe is destroyed on
    // return, which closes the port again, so a connect to the returned number should be refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// An encrypted SQLite file holding one row, made by the driver itself.
bool makeEncrypted(const QString &path, SQLiteCipher cipher, const SQLiteKey &key,
                   const SQLiteCipherParams &params)
{
    SQLiteDriver::Config config;
    config.path = path;
    config.cipher = cipher;
    config.key = key;
    config.params = params;
    // SQLite writes a new database only when something is stored in it, so the CREATE TABLE below
    // is what puts encrypted content on disk. The close is awaited so that the file is finished
    // before a caller reads its bytes.
    const DatabaseDriverPtr driver = sqliteParameters(config).makeDriver();
    try {
        test::waitFor(driver->connect());
        test::waitFor(driver->execute(QStringLiteral("CREATE TABLE t (x)")));
        test::waitFor(driver->close());
    } catch (const std::exception &e) {
        // The exception becomes a false result, which the caller's QVERIFY turns into a test
        // failure; the driver's message survives only in this warning.
        qWarning() << "fixture file failed:" << e.what();
        return false;
    }
    return true;
}

} // namespace

// Qt Test pairs each function ending in _data with the test of the same name and runs that test
// once per row. The temporary directory lasts as long as the object, so files from one row are
// still there for the next and tests must remove leftovers themselves.
class TestNewConnectionServices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Kept here as well as in KeychainStore so that tests can count the stored items directly.
    std::shared_ptr<InMemoryKeychainBackend> m_keychain;

private Q_SLOTS:
    // Runs before every test and every data row, so secrets can't carry over from one row to
    // another.
    void init()
    {
        m_keychain = std::make_shared<InMemoryKeychainBackend>();
        KeychainStore::setBackend(m_keychain);
    }
    void cleanup()
    {
        // No test writes a secret.
        QCOMPARE(m_keychain->itemCount(), 0);
        KeychainStore::setBackend(nullptr);
    }

    void postgres_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("success") << "success" << QString();
        QTest::newRow("wrong password") << "wrong"
                                        << "password authentication failed";
        QTest::newRow("closed port") << "closed"
                                     << "";
        // A PostgreSQL client library can read a database name containing an equals sign as a
        // whole connection string, which here would redirect the host to 127.0.0.2. The expected
        // message quotes the full text, proving that it reached the server as a plain name.
        QTest::newRow("database name with conninfo words")
            << "database"
            << "database \"postgres host=127.0.0.2\" does not exist";
    }

    void postgres()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        ConnectionForm form(ConnectionFormMode::create());
        fillServer(*form.values(), DatabaseEngine::postgres, pg);
        // Each failing kind spoils exactly one field of otherwise working settings, so the failure
        // can be traced to that field.
        if (kind == u"wrong")
            form.values()->setPassword(QStringLiteral("not it"));
        if (kind == u"closed")
            form.values()->setPort(closedPort());
        if (kind == u"database")
            form.values()->setDatabase(QStringLiteral("postgres host=127.0.0.2"));
        const Status status = testAndWait(form);
        // The success row returns from this branch, so its expected column is never compared.
        if (kind == u"success") {
            QCOMPARE(status.kind, Status::Kind::success);
            QVERIFY2(status.text.contains(QLatin1String("PostgreSQL")), qPrintable(status.text));
            return;
        }
        QCOMPARE(status.kind, Status::Kind::failure);
        QVERIFY(!status.text.isEmpty());
        QVERIFY2(status.text.contains(expected), qPrintable(status.text));
    }

    void mariadb_data()
    {
        QTest::addColumn<bool>("wrongPassword");
        QTest::newRow("success") << false;
        QTest::newRow("wrong password") << true;
    }

    void mariadb()
    {
        QFETCH(bool, wrongPassword);
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        ConnectionForm form(ConnectionFormMode::create());
        fillServer(*form.values(), DatabaseEngine::mysql, my);
        if (wrongPassword)
            form.values()->setPassword(QStringLiteral("not it"));
        const Status status = testAndWait(form);
        if (!wrongPassword) {
            QCOMPARE(status.kind, Status::Kind::success);
            return;
        }
        QCOMPARE(status.kind, Status::Kind::failure);
        // The server's own wording must reach the user, not just a general failure.
        QVERIFY2(status.text.contains(QLatin1String("Access denied")), qPrintable(status.text));
    }

    void sqlite_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("works");
        QTest::newRow("plain") << "plain" << true;
        QTest::newRow("passphrase") << "passphrase" << true;
        QTest::newRow("passphrase, sqlcipher 3 compatibility") << "compat" << true;
        QTest::newRow("passphrase, chacha20 legacy") << "legacy" << true;
        QTest::newRow("raw key") << "raw" << true;
        QTest::newRow("key file") << "keyfile" << true;
        QTest::newRow("wrong key") << "wrong" << false;
        QTest::newRow("missing file") << "missing" << false;
        QTest::newRow("key file missing") << "keyfile missing" << false;
        QTest::newRow("key file a directory") << "keyfile dir" << false;
        QTest::newRow("key file empty") << "keyfile empty" << false;
    }

    // Each kind builds its file first and then gives the form the matching, or deliberately wrong,
    // key settings. The file's bytes are recorded just before the attempt and compared after it.
    void sqlite()
    {
        QFETCH(QString, kind);
        QFETCH(bool, works);
        const QString path = m_dir.filePath(kind + QStringLiteral(".db"));
        QFile::remove(path);
        const QString keyPath = m_dir.filePath(kind + QStringLiteral(".key"));
        // 32 bytes of 0x5a serve both as the key file's content and, written as 64 hex digits, as
        // the raw key.
        const QByteArray keyBytes(32, '\x5a');
        {
            // The inner block destroys the QFile, which flushes and closes it before the driver
            // needs the key.
            QFile key(keyPath);
            QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
            key.write(keyBytes);
        }
        ConnectionForm form(ConnectionFormMode::create());
        ConnectionFormValues &v = *form.values();
        v.setName(QStringLiteral("file"));
        v.setEngine(DatabaseEngine::sqlite);
        v.setFilePath(path);
        SQLiteCipherParams params;
        SQLiteCipher cipher = SQLiteCipher::sqlcipher;
        if (kind == u"plain") {
            QVERIFY(test::makeSQLiteFile(path, {QStringLiteral("CREATE TABLE t (x)")}));
        } else if (kind.startsWith(u"keyfile")) {
            // The database is encrypted while the key file is still intact. Only then is the key
            // file removed, emptied or replaced by a directory, so the key is the only thing wrong
            // at test time.
            QVERIFY(makeEncrypted(path, cipher, SQLiteKey::keyFile(keyPath), {}));
            if (kind == u"keyfile missing")
                QFile::remove(keyPath);
            if (kind == u"keyfile empty")
                QVERIFY(QFile(keyPath).resize(0));
            if (kind == u"keyfile dir") {
                QFile::remove(keyPath);
                QVERIFY(QDir().mkpath(keyPath));
            }
            v.setSqliteEncrypted(true);
            v.setSqliteKeyMode(SQLiteKey::Mode::keyFile);
            v.setSqliteKeyFilePath(keyPath);
        } else if (kind == u"raw") {
            const QString hex = QString::fromLatin1(keyBytes.toHex());
            QVERIFY(makeEncrypted(path, cipher, SQLiteKey::rawHex(hex), {}));
            v.setSqliteEncrypted(true);
            v.setSqliteKeyMode(SQLiteKey::Mode::rawHex);
            v.setSqliteSecret(hex);
        } else if (kind != u"missing") {
            // This branch serves the passphrase, compat, legacy and wrong kinds. The missing kind
            // enters no branch, so no database file is made for it.
            if (kind == u"compat")
                params.sqlcipherCompatibility = 3;
            if (kind == u"legacy") {
                cipher = SQLiteCipher::chacha20;
                params.legacy = true;
            }
            QVERIFY(makeEncrypted(path, cipher, SQLiteKey::passphrase(QStringLiteral("horse")),
                                  params));
            v.setSqliteEncrypted(true);
            v.setSqliteKeyMode(SQLiteKey::Mode::passphrase);
            // The file is locked with "horse", so the wrong kind offers a passphrase that can't
            // open it.
            v.setSqliteSecret(kind == u"wrong" ? QStringLiteral("staple")
                                               : QStringLiteral("horse"));
        }
        // Set after the branches because the legacy kind changes both cipher and parameters, and
        // the form must use the same ones the file was made with.
        v.setSqliteCipher(cipher);
        v.setSqliteParams(params);
        // Yields an empty array if the file can't be opened, as with the missing kind; the final
        // comparison is then skipped because that open fails too.
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        const Status status = testAndWait(form);
        QCOMPARE(status.kind, works ? Status::Kind::success : Status::Kind::failure);
        if (!works)
            QVERIFY(!status.text.isEmpty());
        // Testing never creates or changes the file.
        QCOMPARE(QFile::exists(path), kind != u"missing");
        QFile after(path);
        if (after.open(QIODevice::ReadOnly))
            QCOMPARE(after.readAll(), before);
    }

    void postgresThroughSSH_data()
    {
        QTest::addColumn<QString>("login");
        QTest::newRow("password") << "password";
        QTest::newRow("key with passphrase") << "key";
        QTest::newRow("missing key file") << "missing key";
    }

    void postgresThroughSSH()
    {
        QFETCH(QString, login);
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        ConnectionForm form(ConnectionFormMode::create());
        ConnectionFormValues &v = *form.values();
        fillServer(v, DatabaseEngine::postgres, pg);
        // Replaces the SSL requirement that fillServer sets for PostgreSQL.
        v.setSslMode(SSLMode::disable);
        v.setSshEnabled(true);
        v.setSshHost(ssh.value("host"));
        v.setSshPort(ssh.port());
        v.setSshUsername(ssh.value("user"));
        if (login == u"password") {
            v.setSshAuthMode(SSHAuthMode::password);
            v.setSshSecret(ssh.value("password"));
        } else {
            // A copy of the authorised key, locked with a passphrase of its own.
            const QString key = m_dir.filePath(QStringLiteral("locked_key"));
            // QFile::copy refuses to overwrite, and an earlier row may have left its copy in the
            // shared directory.
            QFile::remove(key);
            QVERIFY(QFile::copy(ssh.value("key"), key));
            // ssh-keygen rejects private keys that other users can read, so the copy is limited to
            // its owner first.
            QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
            // Passing the new passphrase with -N avoids a prompt, which would stall an unattended
            // run. Exit code 0 confirms that the key was rewritten.
            QCOMPARE(
                QProcess::execute(QStringLiteral("ssh-keygen"),
                                  {QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-N"),
                                   QStringLiteral("open sesame"), QStringLiteral("-f"), key}),
                0);
            // The key disappears before the form is given its path, so the form must report it as
            // not selected even though a path was passed.
            if (login == u"missing key")
                QVERIFY(QFile::remove(key));
            v.setSshAuthMode(SSHAuthMode::key);
            form.takeSSHKey(key);
            v.setSshSecret(QStringLiteral("open sesame"));
        }
        const Status status = testAndWait(form);
        if (login == u"missing key") {
            QCOMPARE(status, Status::failure(QStringLiteral("No SSH private key was selected.")));
            return;
        }
        QVERIFY2(status.kind == Status::Kind::success, qPrintable(status.text));
    }

    void enginesWithoutServers()
    {
        ConnectionForm form(ConnectionFormMode::create());
        ConnectionFormValues &v = *form.values();
        v.setName(QStringLiteral("n"));
        v.setHost(QStringLiteral("127.0.0.1"));
        v.setDatabase(QStringLiteral("d"));
        v.setUsername(QStringLiteral("u"));
        v.setPassword(QStringLiteral("p"));
        v.setEngine(DatabaseEngine::sqlserver);
        v.setPort(closedPort());
        // The form is reused for the next engine, which works because testAndWait returns only
        // after the first attempt has ended.
        const Status sqlServer = testAndWait(form);
        QCOMPARE(sqlServer.kind, Status::Kind::failure);
        QVERIFY(!sqlServer.text.isEmpty());
        v.setEngine(DatabaseEngine::clickhouse);
        QCOMPARE(testAndWait(form),
                 Status::failure(QStringLiteral("ClickHouse is not supported yet.")));
    }

    // Blank fields of an edit form test with the secrets stored under the edited id; nothing
    // is written anywhere.
    void editTestsWithStoredSecrets()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        test::LockableStore store;
        auto *c = new Connection(QStringLiteral("stored"), DatabaseEngine::postgres,
                                 pg.value("host"), pg.port(), pg.value("dbname"), pg.value("user"),
                                 SSLMode::disable, false, QString());
        c->setSshEnabled(true);
        c->setSshHost(ssh.value("host"));
        c->setSshPort(ssh.port());
        c->setSshUsername(ssh.value("user"));
        c->setSshAuthModeRaw(QStringLiteral("password"));
        store.context().insert(c);
        // Saved before the form exists, so that the later hasChanges check can only be tripped by
        // the form or its test.
        store.context().save();
        // Both secrets share this account text and are told apart by their service name.
        const QString account = uuidText(c->id());
        KeychainStore::saveSecret(pg.value("password"), KeychainServices::connection, account);
        KeychainStore::saveSecret(ssh.value("password"), KeychainServices::ssh, account);

        ConnectionForm form(ConnectionFormMode::edit(c));
        // Neither the password nor the SSH secret is typed in here, so success depends on the two
        // saved above being found.
        form.prefillFromConnection();
        const Status status = testAndWait(form);
        QVERIFY2(status.kind == Status::Kind::success, qPrintable(status.text));
        QVERIFY(!store.context().hasChanges());
        QCOMPARE(store.storedNames(), QStringList({"c:stored"}));
        // Exactly the two secrets saved above: testing neither added nor removed one.
        QCOMPARE(m_keychain->itemCount(), 2);
        // A wrong stored password is what the row then reports.
        KeychainStore::saveSecret(QStringLiteral("not it"), KeychainServices::connection, account);
        // The same form is tested again without being refilled, so this passes only if the changed
        // secret is looked up anew.
        const Status wrong = testAndWait(form);
        QCOMPARE(wrong.kind, Status::Kind::failure);
        // Both secrets must go, or the empty-keychain check in cleanup would fail.
        KeychainStore::deleteSecret(KeychainServices::connection, account);
        KeychainStore::deleteSecret(KeychainServices::ssh, account);
    }

    // The peer accepts and never answers; Cancel empties the row at once and the attempt
    // leaves nothing behind.
    void cancelWhileTheConnectHangs_data()
    {
        // Holds an SSHAuthMode as an integer, with -1 meaning no SSH at all; the test casts it
        // back when it is zero or more.
        QTest::addColumn<int>("ssh");
        QTest::newRow("direct") << -1;
        QTest::newRow("in-process tunnel") << int(SSHAuthMode::password);
        QTest::newRow("system ssh") << int(SSHAuthMode::opensshConfig);
    }

    void cancelWhileTheConnectHangs()
    {
        QFETCH(int, ssh);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Both snapshots are taken after the silent server starts listening and before the
        // attempt, so the server's own port counts as part of the baseline.
        const QSet<QString> listenersBefore = test::ownListeners();
        const QList<qint64> childrenBefore = test::childProcesses();
        ConnectionForm form(ConnectionFormMode::create());
        ConnectionFormValues &v = *form.values();
        v.setName(QStringLiteral("hanging"));
        v.setHost(QStringLiteral("127.0.0.1"));
        v.setPort(silent.serverPort());
        v.setDatabase(QStringLiteral("d"));
        v.setUsername(QStringLiteral("u"));
        v.setSslMode(SSLMode::disable);
        if (ssh >= 0) {
            v.setSshEnabled(true);
            v.setSshHost(QStringLiteral("127.0.0.1"));
            // The same silent port stands in for the SSH server, so in the tunnel rows the attempt
            // already hangs at the SSH step.
            v.setSshPort(silent.serverPort());
            v.setSshUsername(QStringLiteral("nobody"));
            v.setSshAuthMode(SSHAuthMode(ssh));
            v.setSshSecret(QStringLiteral("p"));
        }
        form.test();
        // Waits until the connection has really arrived, so that cancelling hits a connect in
        // progress. The further 200 ms confirm that it is still hanging and not about to fail by
        // itself.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        QTest::qWait(200);
        QCOMPARE(form.testStatus(), Status::testing());
        QCOMPARE(form.runningTestAttempts(), 1);

        form.cancelTest();
        // No events are processed between the cancel and this check, so the status must be reset
        // within the call itself. The attempt may take longer to wind down, hence the timed waits
        // that follow.
        QCOMPARE(form.testStatus(), Status::idle());
        QTRY_COMPARE_WITH_TIMEOUT(form.runningTestAttempts(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(test::childProcesses(), childrenBefore, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(test::ownListeners(), listenersBefore, 10000);
        // Gives a late result from the cancelled attempt time to arrive; the status must still be
        // idle afterwards.
        QTest::qWait(300);
        QCOMPARE(form.testStatus(), Status::idle());
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a source file and not
// in a header.
VANTOREL_TEST_MAIN(TestNewConnectionServices)
#include "tst_new_connection_services.moc"
