/*
 * Takes a real database session through one full round per engine: connect, run setup statements,
 * read the rows back, find the new table in the catalogue, clean up and close. Each test builds a
 * Connection for its engine, open turns that into a connected session, and exerciseSession makes
 * the shared checks. The two server tests read host and login from a service entry, while the
 * SQLite test works on an encrypted file in a temporary directory.
 */
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/sessions/ConnectionOpener.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

using namespace vantorel;

namespace {

struct Opened
{
    DatabaseSessionPtr session;
    // The callback in exerciseSession appends here through a reference, so this object has to
    // outlive the schema provider made there.
    QList<ConsoleEntry> console;
};

// The road every feature takes: a saved connection, its secret, the opener, a session.
Opened open(const Connection &connection, const std::optional<QString> &password)
{
    Opened opened;
    opened.session = DatabaseService::shared().session(connection);
    // This wait comes first because connect needs the parameters and tunnel that prepare yields.
    auto prepared = test::waitFor(ConnectionOpener::prepare(connection, password, std::nullopt));
    test::waitFor(opened.session->connect(prepared.parameters, prepared.tunnel));
    return opened;
}

// The Id128 form has hex digits without braces or hyphens, so the name needs no quotes in SQL.
// Twelve of them after "sess_pg_" make 20 characters, and leftovers of another run are unlikely to
// clash.
QString uniqueName(const char *prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Runs statements, then checks the engine's catalogue reader finds the new table.
void exerciseSession(Opened &opened, const QString &table, const QStringList &setup,
                     const QString &cleanup)
{
    const auto &session = opened.session;
    QCOMPARE(session->state().kind, DatabaseSession::State::Kind::connected);
    for (const QString &sql : setup)
        test::waitFor(session->run(sql));
    const QueryResult rows = test::waitFor(
        session->run(QStringLiteral("SELECT name FROM %1 ORDER BY name").arg(table)));
    // Setup has to leave exactly two rows, a and b. The callers insert b first, so finding a in
    // the first cell shows that the sorted order survives the trip.
    QCOMPARE(rows.rows.count(), 2);
    QCOMPARE(rows.rows.cell(0, 0), CellText(QStringLiteral("a")));

    const auto provider
        = session->makeSchemaProvider([&](const ConsoleEntry &e) { opened.console.append(e); });
    const SchemaTopLevel top = test::waitFor(provider->loadTopLevel());
    // Checked before the loop below dereferences the list.
    QVERIFY(top.relations.isLoaded());
    bool found = false;
    for (const RelationInfo &r : *top.relations.value())
        found = found || r.name == table;
    QVERIFY2(found, qPrintable(table));
    // Cleanup is itself a statement on this session, so it must run before the session is closed.
    test::waitFor(session->run(cleanup));
    test::waitFor(DatabaseService::shared().closeSession(session->connectionID()));
    QCOMPARE(session->state(), DatabaseSession::State::idle());
    // Without a driver the same provider reads nothing (and never reopens anything).
    const SchemaTopLevel after = test::waitFor(provider->loadTopLevel());
    // A list that is not loaded and a loaded but empty one both count as reading nothing.
    QVERIFY(!after.relations.isLoaded() || after.relations.value()->isEmpty());
    QVERIFY(!session->driver());
}

} // namespace

class SessionEnginesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void postgres()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Connection c(QStringLiteral("pg"), DatabaseEngine::postgres, pg.value("host"), pg.port(),
                     pg.value("dbname"), pg.value("user"), SSLMode::require, false, QString());
        Opened opened = open(c, pg.value("password"));
        const QString table = uniqueName("sess_pg_");
        exerciseSession(
            opened, table,
            {QStringLiteral("CREATE TABLE %1 (id serial primary key, name text)").arg(table),
             QStringLiteral("INSERT INTO %1 (name) VALUES ('b'), ('a')").arg(table)},
            QStringLiteral("DROP TABLE %1").arg(table));
    }

    void mariadb()
    {
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        Connection c(QStringLiteral("my"), DatabaseEngine::mysql, my.value("host"), my.port(),
                     my.value("dbname"), my.value("user"), SSLMode::disable, false, QString());
        Opened opened = open(c, my.value("password"));
        const QString table = uniqueName("sess_my_");
        exerciseSession(
            opened, table,
            {QStringLiteral("CREATE TABLE %1 (id int primary key auto_increment, name text)")
                 .arg(table),
             QStringLiteral("INSERT INTO %1 (name) VALUES ('b'), ('a')").arg(table)},
            QStringLiteral("DROP TABLE %1").arg(table));
    }

    void sqlite()
    {
        // Declared before the session and so destroyed after it, which keeps the file in place
        // while the session is alive.
        QTemporaryDir dir;
        // A saved connection opens a file that exists; an empty one is a new database.
        QFile file(dir.filePath(QStringLiteral("s.db")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Connection c(QStringLiteral("file"), DatabaseEngine::sqlite, QString(), 0, QString(),
                     QString(), SSLMode::prefer, false, file.fileName());
        // The encryption settings must be on the connection before open passes it to the session
        // and to prepare.
        c.setSqliteEncrypted(true);
        c.setSqliteCipherRaw(QStringLiteral("chacha20"));
        c.setSqliteKeyModeRaw(QStringLiteral("passphrase"));
        Opened opened = open(c, QStringLiteral("correct horse"));
        // A fixed table name is enough in a new database, and SELECT 1 stands in for the cleanup
        // because the file goes away with its directory.
        exerciseSession(opened, QStringLiteral("people"),
                        {QStringLiteral("CREATE TABLE people (id integer primary key, name text)"),
                         QStringLiteral("INSERT INTO people (name) VALUES ('b'), ('a')")},
                        QStringLiteral("SELECT 1"));
    }
};

VANTOREL_TEST_MAIN(SessionEnginesTest)
#include "tst_session_engines.moc"
