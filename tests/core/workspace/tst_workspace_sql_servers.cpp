/*
 * Runs saved queries, table tabs and closing actions through a workspace on a live database
 * session, and checks the tab's state, the console and what is still running on the server.
 * Fixture connects the session first and then builds the workspace on it; the tests read the tab's
 * model and send side queries straight to the session. The tests that stop a statement also open a
 * second session, which counts matching statements from outside. Scratch tables and views on the
 * servers get random names, so runs sharing a server don't collide, and a test that reaches its
 * end drops its own.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/ResultFiles.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/EmptySchemaProvider.h"
#include "core/drivers/sqlite/SQLiteDriver.h"
#include "core/workspace/EditorTabClosing.h"
#include "core/workspace/TableDataTabWorkspace.h"
#include "core/workspace/WorkspaceState.h"

#include <QTemporaryDir>

using namespace vantorel;

// Test-table columns keep their values in QVariant, so the enum is made a metatype for addColumn
// and QFETCH. The macro specialises a global template, hence its place outside any namespace and
// the qualified name.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

using StateKind = SQLResultPanelState::Kind;

namespace {

// A workspace on a real session, its results cached under a temporary spool root.
struct Fixture
{
    // Declared first, so it is destroyed last: the folder is removed only after the destructor has
    // let go of the workspace and disconnected the session.
    QTemporaryDir dir;
    DatabaseSessionPtr session;
    WorkspaceStatePtr workspace;

    // On failure this logs the session's message and answers false with workspace still null, so
    // callers must check the answer before they use the workspace. The session stays set, and the
    // destructor disconnects it either way.
    bool open(DatabaseEngine engine, const ConnectionParameters &parameters)
    {
        session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(session->connect(parameters, nullptr));
        if (session->state().kind != DatabaseSession::State::Kind::connected) {
            qWarning("connect failed: %s", qPrintable(session->state().message));
            return false;
        }
        WorkspaceOptions options;
        // The console sink is dropped, so this provider is given no way to add lines that would
        // upset the tests' exact entry counts.
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        options.spool = ResultSpool(dir.filePath(QStringLiteral("spool")));
        workspace = WorkspaceState::create(session->connectionID(), session, false, options);
        return true;
    }
    ~Fixture()
    {
        // The workspace is let go while its session is still connected. The session is null if
        // open() never ran, hence the check before disconnecting.
        workspace.reset();
        if (session)
            test::waitFor(session->disconnect());
    }

    // Runs sql as a saved query and answers the settled model.
    std::shared_ptr<SQLTabModel> runSaved(const QString &sql)
    {
        // Opening a saved query also starts its run. The new tab is the last in the list, which is
        // how its model is found.
        workspace->openSavedQuery(
            {QUuid::createUuid(), QStringLiteral("Saved"), std::nullopt, sql});
        const std::shared_ptr<SQLTabModel> model
            = workspace->sqlTabModels().value(workspace->tabs().last().id);
        // The run is over once the model has no run task. Running out of the 20 seconds only
        // warns; the model is still answered, and it is left to the caller's checks to fail.
        if (!QTest::qWaitFor([&] { return !model->runTask(); }, 20000))
            qWarning("the run never ended");
        return model;
    }
    // Goes past the workspace to the session, so no tab changes and no console line is added. The
    // tests that compare console entries rely on that.
    QueryResult query(const QString &sql) const { return test::waitFor(session->run(sql)); }
};

// How many statements whose text holds marker run on the server, seen from observer's own
// connection.
CellText activeStatements(DatabaseSession &observer, const QString &marker)
{
    // The counting query contains the marker itself, so its own backend has to be left out or the
    // count would never reach 0. PostgreSQL also keeps showing the last query of an idle
    // connection, hence the test for 'active'. In the pattern only %1 is replaced: marker tab_ab
    // gives '%tab_ab%'.
    const QString sql = observer.engine() == DatabaseEngine::postgres
        ? QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                         "AND query LIKE '%%1%' AND pid <> pg_backend_pid()")
        : QStringLiteral("SELECT count(*) FROM information_schema.processlist WHERE "
                         "info LIKE '%%1%' AND id <> connection_id()");
    return test::waitFor(observer.run(sql.arg(marker))).rows.cell(0, 0);
}

} // namespace

// Saved-query runs, cached results and closed tabs against the real PostgreSQL, MariaDB and
// an encrypted SQLite file.
class WorkspaceSQLServersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void postgresStopsAtTheFailingStatement()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres)
        Fixture f;
        QVERIFY(f.open(DatabaseEngine::postgres, test::engineParameters(DatabaseEngine::postgres)));
        // Id128 writes the UUID as 32 hex digits without braces or hyphens, so the first 12 make a
        // name that needs no quoting in SQL.
        const QString table
            = QStringLiteral("seen_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        // Created through the session, not as a saved query, so that the console holds nothing but
        // the opening line and the batch under test.
        f.query(QStringLiteral("CREATE TABLE %1 (n int)").arg(table));

        const std::shared_ptr<SQLTabModel> model = f.runSaved(
            QStringLiteral("SELECT 1; SELECT * FROM missing_relation; INSERT INTO %1 VALUES (3)")
                .arg(table));
        QCOMPARE(model->resultState().kind, StateKind::failed);
        const QString message = model->resultState().message;
        // The position counts from 1, so the second of three statements gives "[statement 2/3] ".
        // The rest is the server's own wording, of which only the relation's name is checked.
        QVERIFY2(message.startsWith(QLatin1String("[statement 2/3] "))
                     && message.contains(QLatin1String("missing_relation")),
                 qPrintable(message));
        // The batch list counts from 0: at(1) is the statement that the message calls number 2.
        QCOMPARE(model->errorRanges(), QList<TextRange> {model->lastBatch().at(1).range});
        // The third statement would have inserted a row, so a count of 0 shows that the batch
        // ended at the failure.
        QCOMPARE(f.query(QStringLiteral("SELECT count(*) FROM %1").arg(table)).rows.cell(0, 0),
                 CellText(QStringLiteral("0")));
        const QList<ConsoleEntry> &console = f.workspace->consoleEntries();
        // The opening line, the SELECT that worked and the one that failed make three; the INSERT
        // that never ran leaves no entry.
        QCOMPARE(console.size(), 3);
        QCOMPARE(console.at(1).kind, ConsoleEntry::Kind::query);
        QCOMPARE(console.at(1).message, QStringLiteral("SQL · SELECT 1"));
        QCOMPARE(console.at(1).rowCount, std::optional<qint64>(1));
        QCOMPARE(console.at(2).kind, ConsoleEntry::Kind::error);
        f.query(QStringLiteral("DROP TABLE %1").arg(table));
    }

    void mariadbSkipsATrailingComment()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::mysql)
        Fixture f;
        QVERIFY(f.open(DatabaseEngine::mysql, test::engineParameters(DatabaseEngine::mysql)));
        const std::shared_ptr<SQLTabModel> model = f.runSaved(QStringLiteral("SELECT 1; -- done"));
        QCOMPARE(model->resultState().kind, StateKind::success);
        QCOMPARE(model->resultState().result.rows.cell(0, 0), CellText(QStringLiteral("1")));
        // The opening line and one query. Had the comment been sent as a statement of its own,
        // there would be a third entry.
        QCOMPARE(f.workspace->consoleEntries().size(), 2);
    }

    // A saved query is cut into statements as its server reads it: a semicolon inside an
    // escaped literal, a quoted name or a comment ends nothing, and a comment alone runs not.
    void aSavedQueryIsCutAsItsServerReadsIt_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("statements");
        const auto mysql = DatabaseEngine::mysql;
        // The server receives \' inside the literal. If the backslash were not read as an escape,
        // the literal would end after O and the semicolon would cut the statement in two.
        QTest::newRow("mariadb, escaped quote")
            << mysql << QStringLiteral("SELECT 1; SELECT 'O\\'Brien; ok' AS n") << "O'Brien; ok" << qint64(2);
        // The apostrophe in "user's" would open a literal if # did not start a comment. The
        // closing comment must not count either, so two statements complete and the last one shows
        // 2.
        QTest::newRow("mariadb, hash comments")
            << mysql << QStringLiteral("# the user's pick\nSELECT 1;\nSELECT 2;\n# done") << "2" << qint64(2);
        QTest::newRow("mariadb, backquoted name")
            << mysql << QStringLiteral("SELECT 1; SELECT 3 AS `a;b`") << "3" << qint64(2);
        // In PostgreSQL the E prefix is what makes \' an escaped quote whatever the server's
        // settings.
        QTest::newRow("postgres, escape string")
            << DatabaseEngine::postgres << QStringLiteral("SELECT 1; SELECT E'it\\'s; fine' AS n")
            << "it's; fine" << qint64(2);
    }

    void aSavedQueryIsCutAsItsServerReadsIt()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, sql);
        QFETCH(QString, shown);
        QFETCH(qint64, statements);
        VANTOREL_REQUIRE_ENGINE(engine)
        Fixture f;
        QVERIFY(f.open(engine, test::engineParameters(engine)));
        const std::shared_ptr<SQLTabModel> model = f.runSaved(sql);
        // Compared before the kind, so that a failed run prints the server's message and not
        // merely a different state.
        QCOMPARE(model->resultState().message, QString());
        QCOMPARE(model->resultState().kind, StateKind::success);
        QCOMPARE(model->resultState().result.rows.cell(0, 0), CellText(shown));
        // The batch info is optional; value_or keeps a run without one from dereferencing nothing.
        QCOMPARE(model->batchInfo().value_or(SQLTabBatchInfo {}).completed, statements);
    }

    // Whatever started a statement going away stops it on the server with the backend id its
    // run reported: the tab closed, Close All, the workspace closed (by its hub, or with its
    // window). A write stopped so commits nothing, and the session runs the next statement at
    // once (MySQL's one connection is free again).
    void closingEndsTheStatementOnTheServer_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<bool>("writes");
        // Two engines, three ways of closing and read or write make twelve rows, named like
        // "postgres, tab, read".
        for (const DatabaseEngine engine : {DatabaseEngine::postgres, DatabaseEngine::mysql}) {
            const char *name = engine == DatabaseEngine::postgres ? "postgres" : "mariadb";
            for (const char *closing : {"tab", "all tabs", "workspace"}) {
                QTest::addRow("%s, %s, read", name, closing)
                    << engine << QString::fromLatin1(closing) << false;
                QTest::addRow("%s, %s, write", name, closing)
                    << engine << QString::fromLatin1(closing) << true;
            }
        }
    }

    void closingEndsTheStatementOnTheServer()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, closing);
        QFETCH(bool, writes);
        VANTOREL_REQUIRE_ENGINE(engine)
        Fixture f;
        QVERIFY(f.open(engine, test::engineParameters(engine)));
        const bool postgres = engine == DatabaseEngine::postgres;
        // The session under test may have its only connection taken up by the sleeping statement,
        // so the counting needs a session of its own.
        const auto observer = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(observer->connect(test::engineParameters(engine), nullptr));
        // Serves as the table's name in a write and as the column's alias in a read, so the
        // statement's text holds it in both cases and activeStatements can find it.
        const QString marker
            = QStringLiteral("tab_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        const auto running = [&] { return activeStatements(*observer, marker); };
        QString sql;
        if (writes) {
            f.query(QStringLiteral("CREATE TABLE %1 (n int)").arg(marker));
            // The sleep comes before the row is complete, so a statement stopped in time leaves
            // the table empty. Both sleeps, 20 and 30 seconds, are longer than the 10 seconds
            // allowed after closing.
            sql = postgres ? QStringLiteral("INSERT INTO %1 SELECT 1 FROM pg_sleep(20)")
                           : QStringLiteral("INSERT INTO %1 SELECT SLEEP(20)");
        } else {
            sql = postgres ? QStringLiteral("SELECT pg_sleep(30) AS %1")
                           : QStringLiteral("SELECT SLEEP(30) AS %1");
        }
        // Opened directly because runSaved would wait for the run to end, and this one has to be
        // caught while it runs.
        f.workspace->openSavedQuery(
            {QUuid::createUuid(), QStringLiteral("Saved"), std::nullopt, sql.arg(marker)});
        const WorkspaceTab tab = f.workspace->tabs().last();
        const std::shared_ptr<SQLTabModel> model = f.workspace->sqlTabModels().value(tab.id);
        QTRY_COMPARE_WITH_TIMEOUT(running(), CellText(QStringLiteral("1")), 20000);
        // Closing stops the statement by this id, so the test must not close anything before the
        // model knows it.
        QTRY_VERIFY(model->currentBackendPID());

        if (closing == QLatin1String("tab"))
            closeEditorTab(*f.workspace, tab);
        else if (closing == QLatin1String("all tabs"))
            closeEditorTabs(*f.workspace, {tab.id});
        else
            f.workspace->cancelAllTasks();
        // Well before the statement would have ended by itself.
        QTRY_COMPARE_WITH_TIMEOUT(running(), CellText(QStringLiteral("0")), 10000);
        // The shared pointer taken above keeps the model alive after its tab has gone, so the end
        // of its run can still be seen.
        QTRY_VERIFY(!model->runTask());
        QCOMPARE(f.query(QStringLiteral("SELECT 8")).rows.cell(0, 0),
                 CellText(QStringLiteral("8")));
        if (writes) {
            QCOMPARE(f.query(QStringLiteral("SELECT count(*) FROM %1").arg(marker)).rows.cell(0, 0),
                     CellText(QStringLiteral("0")));
            f.query(QStringLiteral("DROP TABLE %1").arg(marker));
        }
        test::waitFor(observer->disconnect());
    }

    // A table tab closed while it loads a slow view stops its count and its page on the
    // server, and the stopped statements write no console line.
    void closingATableTabEndsItsCount_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("postgres") << DatabaseEngine::postgres;
        QTest::newRow("mariadb") << DatabaseEngine::mysql;
    }

    void closingATableTabEndsItsCount()
    {
        QFETCH(DatabaseEngine, engine);
        VANTOREL_REQUIRE_ENGINE(engine)
        Fixture f;
        QVERIFY(f.open(engine, test::engineParameters(engine)));
        const bool postgres = engine == DatabaseEngine::postgres;
        const auto observer = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(observer->connect(test::engineParameters(engine), nullptr));
        // Both the count and the page query name the view, so one marker finds the two of them.
        const QString view
            = QStringLiteral("slow_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        const auto running = [&] { return activeStatements(*observer, view); };
        // The schema is the connection's current database on MySQL. DATABASE() answers NULL when
        // none is chosen, which becomes an empty string here.
        const QString schema = postgres
            ? QStringLiteral("public")
            : f.query(QStringLiteral("SELECT DATABASE()")).rows.cell(0, 0).value_or(QString());
        // Creating the view does not run its sleep, but reading from it does, so the count and the
        // page each take about 30 seconds.
        f.query((postgres ? QStringLiteral("CREATE VIEW %1 AS SELECT 1 AS n FROM pg_sleep(30)")
                          : QStringLiteral("CREATE VIEW %1 AS SELECT SLEEP(30) AS n"))
                    .arg(view));

        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::tableData(schema, view);
        tab.title = view;
        f.workspace->setTabs({tab});
        f.workspace->setSelectedTabID(tab.id);
        // The workspace and the tab model share this one state object: it is stored under the
        // tab's id before refresh() starts the loading, and the backend ids appear in it.
        auto state = std::make_shared<TableDataPageState>(schema, view, 0, RelationKind::view);
        ColumnInfo n;
        n.name = QStringLiteral("n");
        n.typeName = QStringLiteral("int");
        state->setColumns({n});
        f.workspace->tableDataModels().insert(tab.id, state);
        auto model = std::make_unique<TableDataTabModel>(tableDataTabWorkspace(f.workspace));
        model->setPageState(state);
        model->setLoader(tableDataLoader(f.workspace));
        model->refresh();
        // MySQL's one connection runs the count first and holds the page behind it.
        QTRY_COMPARE_WITH_TIMEOUT(running(), CellText(postgres ? QStringLiteral("2")
                                                               : QStringLiteral("1")),
                                  20000);
        // Both ids are needed before closing, on MariaDB too, where the page still waits behind
        // the count.
        QTRY_VERIFY(state->countBackendPID && state->currentBackendPID);
        const qsizetype logged = f.workspace->consoleEntries().size();

        closeEditorTab(*f.workspace, tab);
        model.reset();
        QTRY_COMPARE_WITH_TIMEOUT(running(), CellText(QStringLiteral("0")), 10000);
        QCOMPARE(f.query(QStringLiteral("SELECT 8")).rows.cell(0, 0),
                 CellText(QStringLiteral("8")));
        // Whatever the stopped statements answered has come back by now.
        QTest::qWait(500);
        QStringList lines;
        for (const ConsoleEntry &entry : f.workspace->consoleEntries().mid(logged))
            lines.append(entry.message);
        QCOMPARE(lines, QStringList());
        f.query(QStringLiteral("DROP VIEW %1").arg(view));
        test::waitFor(observer->disconnect());
    }

    void encryptedSQLiteRowsAreNotSpooledInTheClear()
    {
        // Declared before the fixture and so removed after it, once the session has closed the
        // database file.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.db"));
        SQLiteDriver::Config config;
        config.path = path;
        config.cipher = SQLiteCipher::sqlcipher;
        config.key = SQLiteKey::passphrase(QStringLiteral("pw"));
        {
            // The block closes and destroys this driver before the fixture opens the same file
            // through a driver of its own.
            SQLiteDriver maker(config);
            QVERIFY(test::waitFor(maker.connect()).has_value());
            test::waitFor(maker.execute(QStringLiteral("CREATE TABLE t (secret TEXT)")));
            test::waitFor(
                maker.execute(QStringLiteral("INSERT INTO t VALUES ('needle-in-the-cache')")));
            test::waitFor(maker.close());
        }
        Fixture f;
        QVERIFY(f.open(DatabaseEngine::sqlite,
                       ConnectionParameters::make<SQLiteDriver::Config>(
                           DatabaseEngine::sqlite, config,
                           [](const SQLiteDriver::Config &c) -> DatabaseDriverPtr {
                               return std::make_shared<SQLiteDriver>(c);
                           })));
        const std::shared_ptr<SQLTabModel> model
            = f.runSaved(QStringLiteral("SELECT secret FROM t"));
        QCOMPARE(model->resultState().kind, StateKind::success);
        const QUuid tab = f.workspace->tabs().last().id;
        f.workspace->spillSQLTabResult(tab, model);
        QTRY_COMPARE(model->resultState().kind, StateKind::spilled);

        const QByteArray bytes = test::fileBytes(f.workspace->spoolFile(tab));
        // An empty file would also lack the needle, so this check is what gives the next one its
        // meaning.
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains("needle-in-the-cache"));
        f.workspace->restoreSQLTabResult(model);
        // Reading the row back shows that the file really held it, only not as plain text.
        QTRY_COMPARE(model->resultState().kind, StateKind::success);
        QCOMPARE(model->resultState().result.rows.cell(0, 0),
                 CellText(QStringLiteral("needle-in-the-cache")));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so moc's output for it has to be included below;
// without it the program doesn't link.
VANTOREL_TEST_MAIN(WorkspaceSQLServersTest)
#include "tst_workspace_sql_servers.moc"
