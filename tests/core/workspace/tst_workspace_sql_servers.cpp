#include "fixtures/EngineConnections.h"
#include "fixtures/ResultFiles.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/EmptySchemaProvider.h"
#include "core/drivers/sqlite/SQLiteDriver.h"
#include "core/workspace/EditorTabClosing.h"
#include "core/workspace/WorkspaceState.h"

#include <QTemporaryDir>

using namespace vantorel;

using StateKind = SQLResultPanelState::Kind;

namespace {

// A workspace on a real session, its results cached under a temporary spool root.
struct Fixture
{
    QTemporaryDir dir;
    DatabaseSessionPtr session;
    WorkspaceStatePtr workspace;

    bool open(DatabaseEngine engine, const ConnectionParameters &parameters)
    {
        session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(session->connect(parameters, nullptr));
        if (session->state().kind != DatabaseSession::State::Kind::connected) {
            qWarning("connect failed: %s", qPrintable(session->state().message));
            return false;
        }
        WorkspaceOptions options;
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        options.spool = ResultSpool(dir.filePath(QStringLiteral("spool")));
        workspace = WorkspaceState::create(session->connectionID(), session, false, options);
        return true;
    }
    ~Fixture()
    {
        workspace.reset();
        if (session)
            test::waitFor(session->disconnect());
    }

    // Runs sql as a saved query and answers the settled model.
    std::shared_ptr<SQLTabModel> runSaved(const QString &sql)
    {
        workspace->openSavedQuery(
            {QUuid::createUuid(), QStringLiteral("Saved"), std::nullopt, sql});
        const std::shared_ptr<SQLTabModel> model
            = workspace->sqlTabModels().value(workspace->tabs().last().id);
        if (!QTest::qWaitFor([&] { return !model->runTask(); }, 20000))
            qWarning("the run never ended");
        return model;
    }
    QueryResult query(const QString &sql) const { return test::waitFor(session->run(sql)); }
};

} // namespace

// Saved-query runs and cached results against the real PostgreSQL, MariaDB and an encrypted
// SQLite file.
class WorkspaceSQLServersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void postgresStopsAtTheFailingStatement()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres)
        Fixture f;
        QVERIFY(f.open(DatabaseEngine::postgres, test::engineParameters(DatabaseEngine::postgres)));
        const QString table
            = QStringLiteral("seen_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        f.query(QStringLiteral("CREATE TABLE %1 (n int)").arg(table));

        const std::shared_ptr<SQLTabModel> model = f.runSaved(
            QStringLiteral("SELECT 1; SELECT * FROM missing_relation; INSERT INTO %1 VALUES (3)")
                .arg(table));
        QCOMPARE(model->resultState().kind, StateKind::failed);
        const QString message = model->resultState().message;
        QVERIFY2(message.startsWith(QLatin1String("[statement 2/3] "))
                     && message.contains(QLatin1String("missing_relation")),
                 qPrintable(message));
        QCOMPARE(model->errorRanges(), QList<TextRange> {model->lastBatch().at(1).range});
        QCOMPARE(f.query(QStringLiteral("SELECT count(*) FROM %1").arg(table)).rows.cell(0, 0),
                 CellText(QStringLiteral("0")));
        const QList<ConsoleEntry> &console = f.workspace->consoleEntries();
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
        QCOMPARE(f.workspace->consoleEntries().size(), 2);
    }

    // Closing the tab stops its statement on the server, so MySQL's one connection is free for
    // the workspace's next statement at once.
    void closingATabEndsItsStatementOnTheServer()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::mysql)
        Fixture f;
        QVERIFY(f.open(DatabaseEngine::mysql, test::engineParameters(DatabaseEngine::mysql)));
        const auto observer
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::mysql);
        test::waitFor(observer->connect(test::engineParameters(DatabaseEngine::mysql), nullptr));
        const QString marker
            = QStringLiteral("tab_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        const auto running = [&] {
            return test::waitFor(
                       observer->run(QStringLiteral("SELECT count(*) FROM information_schema."
                                                    "processlist WHERE info LIKE '%%1%' AND id "
                                                    "<> connection_id()")
                                         .arg(marker)))
                .rows.cell(0, 0);
        };
        f.workspace->openSavedQuery({QUuid::createUuid(), QStringLiteral("Saved"), std::nullopt,
                                     QStringLiteral("SELECT SLEEP(60) AS %1").arg(marker)});
        QTRY_COMPARE_WITH_TIMEOUT(running(), CellText(QStringLiteral("1")), 30000);
        closeEditorTab(*f.workspace, f.workspace->tabs().last());
        QTRY_COMPARE_WITH_TIMEOUT(running(), CellText(QStringLiteral("0")), 20000);
        QCOMPARE(f.query(QStringLiteral("SELECT 8")).rows.cell(0, 0),
                 CellText(QStringLiteral("8")));
        test::waitFor(observer->disconnect());
    }

    void encryptedSQLiteRowsAreNotSpooledInTheClear()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.db"));
        SQLiteDriver::Config config;
        config.path = path;
        config.cipher = SQLiteCipher::sqlcipher;
        config.key = SQLiteKey::passphrase(QStringLiteral("pw"));
        {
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
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains("needle-in-the-cache"));
        f.workspace->restoreSQLTabResult(model);
        QTRY_COMPARE(model->resultState().kind, StateKind::success);
        QCOMPARE(model->resultState().result.rows.cell(0, 0),
                 CellText(QStringLiteral("needle-in-the-cache")));
    }
};

VANTOREL_TEST_MAIN(WorkspaceSQLServersTest)
#include "tst_workspace_sql_servers.moc"
