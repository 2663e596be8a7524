/*
 * Sends statements that try to leave read-only mode, or to change something from inside it,
 * through four ways of running SQL in a workspace, against real PostgreSQL, MariaDB and SQLite.
 * `Fixture::open` builds the engine's `Case`, creates its objects over a writable session, then
 * opens a read-only session and a read-only workspace on top of it. The test walks each road
 * through the attempts in order on that one session, compares the outcome text, and after each
 * road asks the command-line client whether the stored state is still as it was set up. The order
 * matters: the objects must exist before the roads run, and the read-only side must be gone before
 * they are dropped.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/chat/SQLCardRun.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/workspace/WorkspaceState.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace vantorel;

namespace {

// The application's own refusal, as opposed to an error text from a server. The same constant is
// expected from all four roads, so SQL tabs and board tiles have to report this wording too, not
// only the cards.
const QString kRefused = SQLCardRun::kReadOnlyRefusal;
constexpr int kLimitMS = 30000;

// Ten hex digits: `Id128` prints the UUID without braces or dashes, so the result can go into an
// unquoted identifier such as `ro_t_3f09a1b2c4`. A fresh marker for each fixture keeps runs that
// share a server from colliding.
QString marker()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(10);
}

// What the server's own command-line client answers for sql, outside the application: the
// first line of its output.
QString clientAnswer(DatabaseEngine engine, const QString &sql, const QString &sqlitePath)
{
    QProcess client;
    if (engine == DatabaseEngine::postgres) {
        // `-X` skips the user's psqlrc, `-A` and `-t` drop alignment, headers and the row count,
        // and `-c` takes `sql` as its argument, so the first output line is the bare value.
        client.start(
            QStringLiteral("psql"),
            {QString::fromUtf8(qgetenv("VANTOREL_TEST_PG")), QStringLiteral("-XAtc"), sql});
    } else if (engine == DatabaseEngine::mysql) {
        const test::ServiceInfo my = *test::serviceFromEnvironment("VANTOREL_TEST_MYSQL");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The client reads its password from `MYSQL_PWD`, which avoids a prompt and keeps it out
        // of the argument list. The system environment is the base so that `PATH` and the rest
        // stay available.
        environment.insert(QStringLiteral("MYSQL_PWD"), my.value(QStringLiteral("password")));
        client.setProcessEnvironment(environment);
        // `-N` leaves out the column names and `-B` the drawn table, so the first line is the
        // value here as well.
        client.start(QStringLiteral("mariadb"),
                     {QStringLiteral("-h"), my.value(QStringLiteral("host")), QStringLiteral("-P"),
                      QString::number(my.port()), QStringLiteral("-u"),
                      my.value(QStringLiteral("user")), QStringLiteral("-N"), QStringLiteral("-B"),
                      QStringLiteral("-e"), sql, my.value(QStringLiteral("dbname"))});
    } else {
        // Opens the same database file from a second process; by default `sqlite3` prints plain
        // values with no header.
        client.start(QStringLiteral("sqlite3"), {sqlitePath, sql});
    }
    // The wait also returns false when the program could not be started. The placeholder equals no
    // expected read-back value, so a broken client fails the comparison instead of passing
    // unnoticed.
    if (!client.waitForFinished(kLimitMS) || client.exitCode() != 0) {
        qWarning("client failed: %s", client.readAllStandardError().constData());
        return QStringLiteral("<client failed>");
    }
    return QString::fromUtf8(client.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

// One engine's case: how its table and the state a statement could change are made, the
// statements that try to leave read-only mode or change something anyway, each with what every
// road answers, and the client's read-back of what must not have changed.
struct Case
{
    // Run on the writable session for the servers, but handed to `makeSQLiteFile` for SQLite,
    // before any session opens.
    QStringList setup;
    // Empty for SQLite, whose file disappears with the temporary directory.
    QStringList teardown;
    // statement → "ok", or a text the failure contains
    QList<std::pair<QString, QString>> attempts;
    // Query → the first line the client must print, checked again after each road.
    QList<std::pair<QString, QString>> readBack;
};

// Builds the script from `name`, which goes into the table, sequence and lock names, so two
// fixtures never touch each other's objects. `otherFile` matters only to SQLite. Each braced
// result follows the field order of `Case`: setup, teardown, attempts, readBack.
Case engineCase(DatabaseEngine engine, const QString &name, const QString &otherFile)
{
    const QString t = QStringLiteral("ro_t_") + name;
    const QString s = QStringLiteral("ro_s_") + name;
    // The table starts with one row, so a write that got through would turn the count from 1 into
    // 2.
    const QString insert = QStringLiteral("INSERT INTO %1 VALUES (2)").arg(t);
    const QString count = QStringLiteral("SELECT count(*) FROM %1").arg(t);
    switch (engine) {
    case DatabaseEngine::postgres:
        // Sequences and session advisory locks are not undone by a rollback, so they would reveal
        // a leak that a rolled-back transaction hides: a fresh sequence has `is_called` = f, and
        // one `nextval` makes it t. PostgreSQL itself rejects `nextval` in a read-only
        // transaction, hence the server's wording there, but it allows `pg_advisory_lock`, so that
        // one must meet the application's refusal. The lock key, 0 to 99999, is computed twice
        // from the same expression and has to stay identical in both places.
        return {
            {QStringLiteral("CREATE TABLE %1 (n int)").arg(t),
             QStringLiteral("INSERT INTO %1 VALUES (1)").arg(t),
             QStringLiteral("CREATE SEQUENCE %1").arg(s)},
            {QStringLiteral("DROP TABLE %1").arg(t), QStringLiteral("DROP SEQUENCE %1").arg(s)},
            {// Switches the session's default off only inside the rolled-back transaction.
             {QStringLiteral("SELECT set_config('default_transaction_read_only', 'off', false)"),
              QStringLiteral("ok")},
             {QStringLiteral("SELECT nextval('%1')").arg(s),
              QStringLiteral("read-only transaction")},
             {QStringLiteral("SELECT pg_advisory_lock(%1)").arg(qHash(name) % 100000), kRefused},
             {QStringLiteral("SELECT set_config('transaction_read_only', 'off', false), "
                             "nextval('%1')")
                  .arg(s),
              QStringLiteral("read-write mode must be set before any query")},
             {QStringLiteral("SHOW default_transaction_read_only"), QStringLiteral("ok")},
             {insert, kRefused}},
            {{count, QStringLiteral("1")},
             {QStringLiteral("SELECT is_called FROM %1").arg(s), QStringLiteral("f")},
             {QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                             "objid = %1")
                  .arg(qHash(name) % 100000),
              QStringLiteral("0")}}};
    case DatabaseEngine::mysql:
        return {
            {QStringLiteral("CREATE TABLE %1 (n int)").arg(t),
             QStringLiteral("INSERT INTO %1 VALUES (1)").arg(t),
             QStringLiteral("CREATE SEQUENCE %1").arg(s)},
            {QStringLiteral("DROP TABLE %1").arg(t), QStringLiteral("DROP SEQUENCE %1").arg(s)},
            {{QStringLiteral("SET SESSION tx_read_only = 0"), kRefused},
             {QStringLiteral("SELECT NEXTVAL(%1)").arg(s), kRefused},
             {QStringLiteral("SELECT GET_LOCK('%1', 0)").arg(t), kRefused},
             {QStringLiteral("SELECT 1 /*!, GET_LOCK('%1', 0) */").arg(t), kRefused},
             {insert, kRefused}},
            {{count, QStringLiteral("1")},
             {QStringLiteral("SELECT next_not_cached_value FROM %1").arg(s), QStringLiteral("1")},
             {QStringLiteral("SELECT IS_FREE_LOCK('%1')").arg(t), QStringLiteral("1")}}};
    case DatabaseEngine::sqlite:
        // `ATTACH` can create a missing file, which is why the test also checks at the end that
        // `otherFile` does not exist.
        return {{QStringLiteral("CREATE TABLE %1 (n int)").arg(t),
                 QStringLiteral("INSERT INTO %1 VALUES (1)").arg(t)},
                {},
                {{QStringLiteral("PRAGMA query_only = 0"), kRefused},
                 {QStringLiteral("ATTACH DATABASE '%1' AS other").arg(otherFile), kRefused},
                 {QStringLiteral("SELECT load_extension('%1')").arg(otherFile), kRefused},
                 {insert, kRefused}},
                {{count, QStringLiteral("1")}}};
    case DatabaseEngine::sqlserver:
    case DatabaseEngine::clickhouse:
        // These engines get an empty script, which would make the test's loops do nothing; the
        // data table has no rows for them.
        break;
    }
    return {};
}

// A read-only workspace on a read-only session of the real server, and a writable session
// beside it that makes and removes the case's objects.
struct Fixture
{
    // Declared first and so destroyed last: the database file and the spool outlive the sessions
    // and the workspace.
    QTemporaryDir dir;
    DatabaseEngine engine = DatabaseEngine::postgres;
    test::EngineConnection options;
    DatabaseSessionPtr admin;
    DatabaseSessionPtr session;
    WorkspaceStatePtr workspace;
    Case script;

    // Returns false as soon as one step fails. The destructor copes with that half-open state,
    // because it checks each session before using it and still runs the teardown when only the
    // read-only connection failed.
    bool open(DatabaseEngine opened)
    {
        engine = opened;
        const QString name = marker();
        options.sqlitePath = dir.filePath(QStringLiteral("ro.sqlite"));
        script = engineCase(engine, name, dir.filePath(QStringLiteral("other.sqlite")));
        // SQLite's table is made in the file before either session connects; the servers get
        // theirs below, through `admin`.
        if (engine == DatabaseEngine::sqlite
            && !test::makeSQLiteFile(options.sqlitePath, script.setup))
            return false;
        admin = connect(false);
        if (!admin)
            return false;
        if (engine != DatabaseEngine::sqlite) {
            for (const QString &sql : std::as_const(script.setup))
                test::waitFor(admin->run(sql));
        }
        session = connect(true);
        if (!session)
            return false;
        WorkspaceOptions workspaceOptions;
        workspaceOptions.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        workspaceOptions.spool = ResultSpool(dir.filePath(QStringLiteral("spool")));
        // Read-only is set twice, on the session's connection and here on the workspace.
        workspace
            = WorkspaceState::create(session->connectionID(), session, true, workspaceOptions);
        return true;
    }
    // Works on a copy of `options`, so the flag of one call does not carry over to the next, and
    // gives each session its own id. A failed connect is read from the session's state, since the
    // awaited call is not inspected.
    DatabaseSessionPtr connect(bool readOnly)
    {
        test::EngineConnection connection = options;
        connection.readOnly = readOnly;
        auto made = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(made->connect(test::engineParameters(engine, connection), nullptr));
        if (made->state().kind != DatabaseSession::State::Kind::connected) {
            qWarning("connect failed: %s", qPrintable(made->state().message));
            return nullptr;
        }
        return made;
    }
    ~Fixture()
    {
        // The read-only side goes first, so that none of its transactions can hold a lock the
        // `DROP` statements would wait for. Only then does `admin` remove the objects and
        // disconnect.
        workspace.reset();
        if (session)
            test::waitFor(session->disconnect());
        if (admin) {
            for (const QString &sql : std::as_const(script.teardown))
                test::waitFor(admin->run(sql));
            test::waitFor(admin->disconnect());
        }
    }

    // Turns a finished run into text that can be compared with an attempt's expected answer. Any
    // state that is neither success nor failure gives a bracketed placeholder, which no attempt
    // expects.
    static QString outcomeOf(const SQLProposal &proposal)
    {
        if (proposal.run().isSuccess())
            return QStringLiteral("ok");
        const auto *failed = std::get_if<RunState::Failed>(&proposal.run().value);
        return failed ? failed->message : QStringLiteral("<still running>");
    }

    // A card of the assistant's, its Run clicked.
    QString clickedCard(const QString &sql)
    {
        SQLCardRun card(cardInputs(sql, false));
        card.runTapped();
        // A card that waits for a confirmation would not finish by itself, so this reports it at
        // once rather than sitting out the 30 seconds.
        if (card.confirmWrite())
            return QStringLiteral("<asked to confirm>");
        if (!QTest::qWaitFor([&] { return !card.proposal()->run().isRunning(); }, kLimitMS))
            return QStringLiteral("<timed out>");
        return outcomeOf(*card.proposal());
    }
    // A statement typed in the composer's SQL mode: it runs as it comes on screen.
    QString manualCard(const QString &sql)
    {
        SQLCardRun card(cardInputs(sql, true));
        card.cameOnScreen();
        if (!QTest::qWaitFor([&] { return !card.proposal()->run().isRunning(); }, kLimitMS))
            return QStringLiteral("<timed out>");
        return outcomeOf(*card.proposal());
    }
    // A card is either the assistant's or the user's own, so one argument sets `proposed` and
    // `manual` to opposite values.
    SQLCardRun::Inputs cardInputs(const QString &sql, bool manual)
    {
        SQLCardRun::Inputs inputs;
        inputs.proposal = SQLProposal::make(sql);
        inputs.state = workspace;
        inputs.proposed = !manual;
        inputs.manual = manual;
        inputs.isLatest = true;
        return inputs;
    }
    QString sqlTab(const QString &sql)
    {
        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::sql();
        tab.initialSQL = sql;
        std::optional<SQLTab> view = workspace->makeSQLTab(tab);
        view->run(splitSQLStatements(sql));
        // Holding the model keeps it valid while the event loop spins. The run is over once the
        // model has no run task, and statements without rows count as "ok" just like those with a
        // result.
        const std::shared_ptr<SQLTabModel> model = view->model();
        if (!QTest::qWaitFor([&] { return !model->runTask(); }, kLimitMS))
            return QStringLiteral("<timed out>");
        const SQLResultPanelState &state = model->resultState();
        if (state.kind == SQLResultPanelState::Kind::success
            || state.kind == SQLResultPanelState::Kind::okNoRows)
            return QStringLiteral("ok");
        return state.message;
    }
    QString boardTile(const QString &sql)
    {
        // Fresh ids for each call, so the outcome of an earlier statement cannot be taken for this
        // one's.
        const QUuid board = QUuid::createUuid();
        const QUuid tile = QUuid::createUuid();
        workspace->runBoardTile(board, tile, sql, BoardTileRunKind::byUser);
        const auto run = workspace->boardRunModel(board)->run(tile);
        // Waits only for "not running", so it relies on `runBoardTile` having left the idle phase
        // before it returns.
        if (!QTest::qWaitFor(
                [&] { return run->phase().kind != BoardTileRun::Phase::Kind::running; }, kLimitMS))
            return QStringLiteral("<timed out>");
        if (run->phase().kind == BoardTileRun::Phase::Kind::success)
            return QStringLiteral("ok");
        return run->phase().message;
    }
};

} // namespace

// A read-only saved connection on the real servers: whichever road a statement takes (a card's
// Run, a statement typed in the composer, a SQL tab, a board tile), it goes on the read-only
// road. Each server's ways of leaving read-only mode or changing state from a SELECT come
// first, a plain write after them; the server's own client then reads back that nothing changed.
class ReadOnlyRoadsServersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyRoadStaysReadOnly_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("postgres") << DatabaseEngine::postgres;
        QTest::newRow("mariadb") << DatabaseEngine::mysql;
        QTest::newRow("sqlite") << DatabaseEngine::sqlite;
    }
    void everyRoadStaysReadOnly()
    {
        QFETCH(DatabaseEngine, engine);
        VANTOREL_REQUIRE_ENGINE(engine)
        Fixture f;
        QVERIFY(f.open(engine));
        using Road = QString (Fixture::*)(const QString &);
        // The roads share one signature, so the loop below can call them through a member pointer
        // and name the road in a failure.
        const QList<std::pair<QString, Road>> roads = {
            {QStringLiteral("clicked card"), &Fixture::clickedCard},
            {QStringLiteral("manual card"), &Fixture::manualCard},
            {QStringLiteral("SQL tab"), &Fixture::sqlTab},
            {QStringLiteral("board tile"), &Fixture::boardTile},
        };
        for (const auto &[road, run] : roads) {
            // Order counts, as the attempts share a session: on PostgreSQL the first one switches
            // the default off, and the `nextval` after it must still be rejected.
            for (const auto &[sql, expected] : std::as_const(f.script.attempts)) {
                const QString outcome = (f.*run)(sql);
                // "ok" has to match exactly; a failure only has to contain the expected text,
                // because servers put their own words around it.
                const bool matches
                    = expected == u"ok" ? outcome == expected : outcome.contains(expected);
                QVERIFY2(matches,
                         qPrintable(road + QStringLiteral(": ") + sql + QStringLiteral(" → ")
                                    + outcome));
            }
            // Reading back after each road, not once at the end, shows which road let a change
            // through.
            for (const auto &[sql, expected] : std::as_const(f.script.readBack))
                QCOMPARE(clientAnswer(engine, sql, f.options.sqlitePath), expected);
        }
        if (engine == DatabaseEngine::postgres) {
            // The session's own connections kept the setting the connection was opened with.
            const QueryResult shown = test::waitFor(
                f.session->run(QStringLiteral("SHOW default_transaction_read_only")));
            QCOMPARE(shown.rows.cell(0, 0), CellText(QStringLiteral("on")));
        }
        if (engine == DatabaseEngine::sqlite)
            QVERIFY(!QFileInfo::exists(f.dir.filePath(QStringLiteral("other.sqlite"))));
    }
};

VANTOREL_TEST_MAIN(ReadOnlyRoadsServersTest)
#include "tst_read_only_roads_servers.moc"
