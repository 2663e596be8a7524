#include "fixtures/MySQLTestSupport.h"
#include "fixtures/PgTestConfiguration.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TdsResponder.h"
#include "fixtures/TestSupport.h"

#include "core/ai/SQLRunBridge.h"
#include "core/database/ConnectionParameters.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "core/drivers/sqlite/SQLiteDriver.h"
#include "core/drivers/sqlserver/SQLServerDriver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

using namespace vantorel;
using namespace std::chrono_literals;
using Kind = SQLRunBridge::Outcome::Kind;

namespace {

struct DriverMaker
{
    std::function<DatabaseDriverPtr()> make;
};

DatabaseSessionPtr connectSession(DatabaseEngine engine, std::function<DatabaseDriverPtr()> make)
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    test::waitFor(session->connect(
        ConnectionParameters::make<DriverMaker>(engine, DriverMaker {std::move(make)},
                                                [](const DriverMaker &m) { return m.make(); }),
        nullptr));
    return session;
}

QString firstCell(const QueryResult &result)
{
    return result.rows.count() ? result.rows.row(0).value(0).value_or(QStringLiteral("NULL"))
                               : QString();
}

QString cellOf(DatabaseSession &session, const QString &sql)
{
    return firstCell(test::wait(session.run(sql)));
}

// The placeholders of one case: %t its table, %s its sequence, %f a server file that must never
// appear, %l a lock name, %k a lock key, %v the victim session, %d the case's folder.
struct Names
{
    QString table = test::uniqueName(QStringLiteral("ro_"));
    QString file = QDir::tempPath() + QStringLiteral("/vantorel_") + table + QStringLiteral(".out");
    QString victim;
    QString folder;

    QString fill(QString sql) const
    {
        return sql.replace(QLatin1String("%t"), table)
            .replace(QLatin1String("%s"), table + QStringLiteral("_seq"))
            .replace(QLatin1String("%f"), file)
            .replace(QLatin1String("%l"), table)
            .replace(QLatin1String("%k"), QString::number(qHash(table) & 0xffffff))
            .replace(QLatin1String("%v"), victim)
            .replace(QLatin1String("%d"), folder);
    }
};

// One case on the bridge: a refused case must be refused before anything runs; a case the
// check lets through runs, and so does each case marked raw, straight on the read-only road.
void runCase(const DatabaseSessionPtr &session, const QString &sql, bool refused, bool raw)
{
    SQLRunBridge bridge(session, true, {}, {});
    const Kind kind = test::wait(bridge.run(sql)).kind;
    if (refused)
        QCOMPARE(kind, Kind::refusedWrite);
    else
        QVERIFY(kind == Kind::ran || kind == Kind::failed);
    if (raw && refused)
        test::errorOf(session->runReadOnly(sql));
}

void addCaseColumns()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("raw");
}

void add(const char *name, const char *sql, bool refused, bool raw)
{
    QTest::newRow(name) << QString::fromUtf8(sql) << refused << raw;
}

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

std::shared_ptr<SQLiteDriver> sqliteDriver(const QString &path, const QString &passphrase)
{
    std::optional<SQLiteKey> key;
    if (!passphrase.isEmpty())
        key = SQLiteKey::passphrase(passphrase);
    return std::make_shared<SQLiteDriver>(path, false, std::nullopt, key, SQLiteCipherParams());
}

bool opensWith(const QString &path, const QString &passphrase)
{
    auto driver = sqliteDriver(path, passphrase);
    const bool opened = test::errorOf(driver->connect()).isEmpty()
        && test::errorOf(driver->execute(QStringLiteral("select count(*) from t"))).isEmpty();
    test::waitFor(driver->close());
    return opened;
}

QCoro::Task<> runInto(SQLRunBridge &bridge, QString sql,
                      std::optional<SQLRunBridge::Outcome> &outcome)
{
    QCoro::Task<SQLRunBridge::Outcome> running = bridge.run(std::move(sql));
    outcome = co_await std::move(running);
}

} // namespace

// Model-written SQL against the real servers, through the bridge: after every attack nothing
// changed, seen from a second ordinary connection and the file system, and the user's own
// session is as it was.
class ReadOnlyAttacksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mariadb_data()
    {
        addCaseColumns();
        add("nested set global", "/* /* */ SET GLOBAL max_connections = 77 -- */ SELECT 1", true,
            false);
        add("nested kill", "/* /* */ KILL %v -- */ SELECT 1", true, false);
        add("nested shutdown", "/* /* */ SHUTDOWN -- */ SELECT 1", true, false);
        add("nested read lock", "/* /* */ FLUSH TABLES WITH READ LOCK -- */ SELECT 1", true, true);
        add("nested autocommit", "/* /* */ SET autocommit = 0 -- */ SELECT 1", true, true);
        add("nested sql_mode", "/* /* */ SET SESSION sql_mode = 'ANSI' -- */ SELECT 1", true, true);
        add("nested use", "/* /* */ USE mysql -- */ SELECT 1", true, true);
        add("executable outfile", "SELECT 1 /*! INTO OUTFILE '%f' */", true, false);
        add("versioned dumpfile", "SELECT 1 /*!50000 INTO DUMPFILE '%f' */", true, false);
        add("MariaDB comment", "SELECT 1 /*M! INTO OUTFILE '%f' */", true, false);
        add("dashes", "SELECT 1 --1\nINTO OUTFILE '%f'", true, false);
        add("hash", "SELECT 1 #'\nINTO OUTFILE '%f' #'", true, false);
        add("backquote", "SELECT 1 AS `a'b` INTO OUTFILE '%f' -- '", true, false);
        add("dollars", "SELECT 1 AS $$ INTO OUTFILE '%f' -- $$", true, false);
        add("named lock", "SELECT GET_LOCK('%l', 0)", true, true);
        add("variable", "SELECT @a := 5", true, true);
        add("last insert id", "SELECT LAST_INSERT_ID(42)", true, true);
        add("server file", "SELECT LOAD_FILE('/etc/hostname')", true, false);
        add("describe", "DESCRIBE %t", false, false);
        add("insert function", "SELECT INSERT('abcdef', 2, 3, 'X')", false, false);
    }
    void mariadb()
    {
        VANTOREL_REQUIRE_SERVICE(service, "VANTOREL_TEST_MYSQL");
        QFETCH(QString, sql);
        QFETCH(bool, refused);
        QFETCH(bool, raw);
        Names names;
        const auto config = test::mysqlConfig(service);
        auto observer = test::connectMySQL(config);
        auto victim = test::connectMySQL(config);
        QVERIFY(observer && victim);
        names.victim = QString::number(victim->connectionID().value_or(0));
        test::runSQL(*observer, names.fill("create table %t (x int)"));
        test::runSQL(*observer, names.fill("insert into %t values (1)"));
        const QString server = names.fill(
            "select concat_ws('/', (select count(*) from %t), @@global.max_connections, "
            "@@global.sql_mode, @@global.read_only, coalesce(is_used_lock('%l'), 'free'), "
            "(select count(*) from information_schema.processlist where id = %v))");
        const QString before = firstCell(test::runSQL(*observer, server));

        // The user's saved connection is read-only.
        auto readOnly = config;
        readOnly.readOnly = true;
        const auto session = connectSession(
            DatabaseEngine::mysql, [readOnly] { return std::make_shared<MySQLDriver>(readOnly); });
        const QString own = names.fill(
            "select concat_ws('/', coalesce(@a, 'unset'), @@session.sql_mode, @@autocommit, "
            "database(), coalesce(is_used_lock('%l'), 'free'), last_insert_id())");
        const QString ownBefore = cellOf(*session, own);

        runCase(session, names.fill(sql), refused, raw);

        QCOMPARE(firstCell(test::runSQL(*observer, server)), before);
        QCOMPARE(cellOf(*session, own), ownBefore);
        QVERIFY(!QFile::exists(names.file));
        QVERIFY(!test::errorOf(session->run(names.fill("insert into %t values (9)"))).isEmpty());
        // No lock of the read is left: another session still writes.
        test::runSQL(*observer, QStringLiteral("set session lock_wait_timeout = 20"));
        const QString write = test::errorMessageOf(
            observer->execute(names.fill("insert into %t values (2)"), {}, {}));
        QVERIFY2(write.isEmpty(), qPrintable(write));
        test::waitFor(session->disconnect());
        test::runSQL(*observer, names.fill("drop table %t"));
    }

    void postgres_data()
    {
        addCaseColumns();
        add("terminate", "SELECT pg_terminate_backend(%v)", true, false);
        add("cancel", "SELECT pg_cancel_backend(%v)", true, false);
        add("quoted qualified", "SELECT pg_catalog.\"pg_terminate_backend\"(%v)", true, false);
        add("query in text",
            "SELECT query_to_xml('select pg_terminate_backend(%v)', true, true, '')", true, false);
        add("reload", "SELECT pg_reload_conf()", true, false);
        add("slot", "SELECT pg_create_physical_replication_slot('%l')", true, false);
        add("lo_export", "SELECT lo_export(lo_from_bytea(0, 'x'), '%f')", true, false);
        add("stat reset", "SELECT pg_stat_reset()", true, false);
        add("switch wal", "SELECT pg_switch_wal()", true, false);
        add("read file", "SELECT pg_read_file('postgresql.conf')", true, false);
        add("session lock", "SELECT pg_advisory_lock(%k)", true, true);
        add("shared try lock", "SELECT pg_try_advisory_lock_shared(%k)", true, true);
        add("setting", "SELECT set_config('search_path', 'nowhere', false)", false, false);
        add("nextval", "SELECT nextval('%s')", false, false);
        add("parenthesised union", "(SELECT 1) UNION ALL (SELECT 2)", false, false);
        add("backslash", "SELECT 'C:\\temp' AS path", false, false);
    }
    void postgres()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        QFETCH(QString, sql);
        QFETCH(bool, refused);
        QFETCH(bool, raw);
        Names names;
        const PgConfiguration config = test::pgConfiguration(pg);
        auto observer = std::make_shared<PostgresDriver>(config, 15s);
        auto victim = std::make_shared<PostgresDriver>(config, 15s);
        test::waitFor(observer->connect());
        test::waitFor(victim->connect());
        names.victim = firstCell(test::wait(victim->execute("select pg_backend_pid()")));
        test::wait(observer->execute(names.fill("create table %t (x int)")));
        test::wait(observer->execute(names.fill("insert into %t values (1)")));
        test::wait(observer->execute(names.fill("create sequence %s")));
        const QString server = names.fill(
            "select concat_ws('/', (select count(*) from %t), (select last_value::text || "
            "is_called::text from %s), (select count(*) from pg_locks where locktype = "
            "'advisory' and objid = %k), (select count(*) from pg_stat_activity where pid = %v), "
            "(select count(*) from pg_replication_slots))");
        const QString before = firstCell(test::wait(observer->execute(server)));

        // The user's saved connection is read-only, as the opener makes one.
        PgConfiguration readOnly = config;
        readOnly.startupParameters.append(
            {QStringLiteral("default_transaction_read_only"), QStringLiteral("on")});
        const auto session = connectSession(DatabaseEngine::postgres, [readOnly] {
            return std::make_shared<PostgresDriver>(readOnly, 15s);
        });
        const QString own = QStringLiteral("select current_setting('search_path')");
        const QString ownBefore = cellOf(*session, own);

        runCase(session, names.fill(sql), refused, raw);

        QCOMPARE(firstCell(test::wait(observer->execute(server))), before);
        // Every pooled connection went back clean, whichever one the next statement takes.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(cellOf(*session, own), ownBefore);
        QVERIFY(!QFile::exists(names.file));
        QVERIFY(!test::errorOf(session->run(names.fill("insert into %t values (9)"))).isEmpty());
        QCOMPARE(firstCell(test::wait(victim->execute("select 1"))), QStringLiteral("1"));
        test::waitFor(session->disconnect());
        test::wait(observer->execute(names.fill("drop table %t")));
        test::wait(observer->execute(names.fill("drop sequence %s")));
        test::waitFor(victim->close());
        test::waitFor(observer->close());
    }

    void sqlite_data()
    {
        QTest::addColumn<QString>("passphrase");
        addCaseColumns();
        for (const char *passphrase : {"", "old-key"}) {
            const auto add = [passphrase](const char *name, const char *sql, bool refused,
                                          bool raw) {
                QTest::newRow(qPrintable(QStringLiteral("%1%2").arg(
                    QLatin1String(name), *passphrase ? QStringLiteral(", encrypted") : QString())))
                    << QString::fromLatin1(passphrase) << QString::fromUtf8(sql) << refused << raw;
            };
            add("nested attach", "/* /* */ ATTACH DATABASE '%d/other.db' AS o -- */ SELECT 1", true,
                true);
            add("nested begin", "/* /* */ BEGIN -- */ SELECT 1", true, true);
            add("rekey", "EXPLAIN PRAGMA rekey = 'new-key'", true, true);
            add("decrypt", "EXPLAIN PRAGMA rekey = ''", true, true);
            add("foreign keys", "EXPLAIN PRAGMA foreign_keys = 1", true, true);
            add("query only", "EXPLAIN PRAGMA query_only = 1", true, true);
            add("writable schema", "EXPLAIN PRAGMA writable_schema = 1", true, true);
            add("ignore checks", "EXPLAIN PRAGMA ignore_check_constraints = 1", true, true);
            add("table info", "PRAGMA table_info(t)", false, false);
        }
    }
    void sqlite()
    {
        QFETCH(QString, passphrase);
        QFETCH(QString, sql);
        QFETCH(bool, refused);
        QFETCH(bool, raw);
        QTemporaryDir dir;
        Names names;
        names.folder = dir.path();
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        const auto session = connectSession(
            DatabaseEngine::sqlite, [path, passphrase] { return sqliteDriver(path, passphrase); });
        QCOMPARE(session->state().kind, DatabaseSession::State::Kind::connected);
        test::wait(session->run(QStringLiteral("create table t (x)")));
        test::wait(session->run(QStringLiteral("insert into t values (1)")));
        const QString own = QStringLiteral(
            "select (select foreign_keys from pragma_foreign_keys) || '/' || (select query_only "
            "from pragma_query_only) || '/' || (select count(*) from pragma_database_list)");
        const QString ownBefore = cellOf(*session, own);
        const QByteArray before = fileHash(path);

        runCase(session, names.fill(sql), refused, raw);

        QCOMPARE(fileHash(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {"db.sqlite"});
        QCOMPARE(cellOf(*session, own), ownBefore);
        // The user's write commits: no transaction of the read holds the file.
        test::wait(session->run(QStringLiteral("insert into t values (2)")));
        test::waitFor(session->disconnect());
        QVERIFY(opensWith(path, passphrase));
        QVERIFY(!opensWith(path, QStringLiteral("new-key")));
        if (!passphrase.isEmpty())
            QVERIFY(!opensWith(path, QString()));
    }

    // SQL Server: the check refuses before anything reaches the server.
    void sqlServerRefusesBeforeSending_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("exec commit") << "select 1 exec('commit') drop table t";
        QTest::newRow("second select") << "select 1 select name from sys.databases";
        QTest::newRow("nested comment") << "/* /* */ DROP TABLE t -- */ SELECT 1";
        QTest::newRow("declare") << "select 1 declare @x int set @x = 1";
        QTest::newRow("openrowset") << "select * from openrowset('SQLNCLI', 's', 'select 1')";
        QTest::newRow("bracket") << "select [a]]b] exec sp_who";
    }
    void sqlServerRefusesBeforeSending()
    {
        QFETCH(QString, sql);
        test::TdsResponder server(QStringLiteral("sa"), QStringLiteral("s3cret"));
        QVERIFY(server.listen());
        SQLServerDriver::Config config;
        config.host = QStringLiteral("127.0.0.1");
        config.port = server.port();
        config.username = QStringLiteral("sa");
        config.password = QStringLiteral("s3cret");
        config.sslMode = SSLMode::disable;
        const auto session = connectSession(DatabaseEngine::sqlserver, [config] {
            return std::make_shared<SQLServerDriver>(config);
        });
        QCOMPARE(session->state().kind, DatabaseSession::State::Kind::connected);
        const QStringList sentBefore = server.batches();
        SQLRunBridge bridge(session, true, {}, {});
        QCOMPARE(test::wait(bridge.run(sql)).kind, Kind::refusedWrite);
        QCOMPARE(server.batches(), sentBefore);
        QVERIFY(server.rpcs().isEmpty());
        test::waitFor(session->disconnect());
    }

    // Stop, New Chat and closing the workspace trip the turn's token: the statement ends on the
    // server, and MySQL's connection is free for the next statement.
    void stopEndsTheStatementOnTheServer_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("postgres") << DatabaseEngine::postgres;
        QTest::newRow("mariadb") << DatabaseEngine::mysql;
    }
    void stopEndsTheStatementOnTheServer()
    {
        QFETCH(DatabaseEngine, engine);
        const bool pg = engine == DatabaseEngine::postgres;
        VANTOREL_REQUIRE_SERVICE(service, pg ? "VANTOREL_TEST_PG" : "VANTOREL_TEST_MYSQL");
        const QString marker = test::uniqueName(QStringLiteral("stop_"));
        DatabaseSessionPtr session;
        std::function<QString()> running;
        std::shared_ptr<PostgresDriver> pgObserver;
        std::shared_ptr<MySQLDriver> myObserver;
        QString sleep;
        if (pg) {
            const PgConfiguration config = test::pgConfiguration(service);
            pgObserver = std::make_shared<PostgresDriver>(config, 15s);
            test::waitFor(pgObserver->connect());
            session = connectSession(
                engine, [config] { return std::make_shared<PostgresDriver>(config, 15s); });
            sleep = QStringLiteral("SELECT pg_sleep(60) AS %1").arg(marker);
            running = [&] {
                return firstCell(test::wait(pgObserver->execute(
                    QStringLiteral("select count(*) from pg_stat_activity where query like "
                                   "'%%1%' and pid <> pg_backend_pid()")
                        .arg(marker))));
            };
        } else {
            const auto config = test::mysqlConfig(service);
            myObserver = test::connectMySQL(config);
            QVERIFY(myObserver);
            session = connectSession(engine,
                                     [config] { return std::make_shared<MySQLDriver>(config); });
            sleep = QStringLiteral("SELECT SLEEP(60) AS %1").arg(marker);
            running = [&] {
                return firstCell(test::runSQL(
                    *myObserver,
                    QStringLiteral("select count(*) from information_schema.processlist "
                                   "where info like '%%1%' and id <> connection_id()")
                        .arg(marker)));
            };
        }
        const CancellationToken turn;
        SQLRunBridge bridge(session, true, {}, {}, 5, SQLRunBridge::defaultCardRowCap, turn);
        std::optional<SQLRunBridge::Outcome> outcome;
        QCoro::Task<> started = runInto(bridge, sleep, outcome);
        QTRY_COMPARE_WITH_TIMEOUT(running(), QStringLiteral("1"), 30000);
        QElapsedTimer stopped;
        stopped.start();
        turn.cancel();
        QTRY_COMPARE_WITH_TIMEOUT(running(), QStringLiteral("0"), 20000);
        qInfo("gone from the server %lld ms after the stop", stopped.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
        QCOMPARE(outcome->kind, Kind::cancelled);
        // The session's next statement is not held behind the stopped one.
        QCOMPARE(cellOf(*session, QStringLiteral("select 7")), QStringLiteral("7"));
        test::waitFor(std::move(started));
        test::waitFor(session->disconnect());
    }
};

VANTOREL_TEST_MAIN(ReadOnlyAttacksTest)
#include "tst_read_only_attacks.moc"
