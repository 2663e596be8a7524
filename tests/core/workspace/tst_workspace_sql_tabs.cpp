/*
 * Drives SQL tabs through a workspace whose driver is a fake, so that a test decides what a
 * statement answers, when it answers and under which backend id. The tests follow a result from a
 * hand-over or a run into the tab's model, out to a spool file and back into memory. Several of
 * them start a second action while the first is still under way, such as a rerun, a close or the
 * release of the workspace, and check that the older work changes nothing when it ends. Runs and
 * file writes can finish after the call that started them, so the checks poll for an expected
 * change, and wait a fixed time where nothing should change.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/ResultFiles.h"
#include "fixtures/ScriptedRuns.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/EmptySchemaProvider.h"
#include "core/database/QueryRunError.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/UuidText.h"
#include "core/workspace/WorkspaceState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vantorel;

using StateKind = SQLResultPanelState::Kind;
// The batch table has a column of this type, and QVariant needs the metatype to carry it. The
// macro must stand outside any namespace.
Q_DECLARE_METATYPE(vantorel::SQLResultPanelState::Kind)

namespace {

// A workspace over a fake driver (connected unless told otherwise), its results cached under a
// temporary spool root, and the hand-over shortened.
struct Fixture
{
    // The session connects with parameters made from this same pointer, so a test can script
    // answers and read back the calls while the workspace is using the driver.
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    // Declared before the workspace and so destroyed after it: the workspace can still clean up
    // its files while the folder exists.
    QTemporaryDir spoolRoot;
    WorkspaceStatePtr workspace;

    // With connected false the session exists but connect() is never called on it, which is how a
    // test gets the "Not connected." failure.
    explicit Fixture(bool readOnly = false, bool connected = true)
    {
        auto session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        if (connected)
            test::waitFor(session->connect(test::fakeConnectionParameters(driver), nullptr));
        WorkspaceOptions options;
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        options.spool = ResultSpool(spoolRoot.path());
        // The fixed waits in the hand-over test, 120 and 60 ms, are chosen against these 40 ms;
        // raise the delay and they have to grow with it.
        options.handOverDelay = std::chrono::milliseconds(40);
        workspace = WorkspaceState::create(session->connectionID(), session, readOnly, options);
    }

    std::shared_ptr<SQLTabModel> model(const QUuid &tabID) const
    {
        // An id without a model gives a null pointer, which the callers dereference unchecked, so
        // pass ids of tabs that are still open.
        return workspace->sqlTabModels().value(tabID);
    }
    // Opens a saved query and answers its tab's id.
    QUuid openSaved(const QString &sql) const
    {
        // The run starts here and may still be going on return. A test that wants scripted answers
        // or held executes must set them up before this call.
        workspace->openSavedQuery(
            {QUuid::createUuid(), QStringLiteral("Saved"), std::nullopt, sql});
        return workspace->tabs().last().id;
    }
    // Opens a tab with a finished result and waits until it shows it.
    QUuid openWithResult(const QString &sql) const
    {
        // The result comes with the tab, so the driver is not asked for anything and holding its
        // executes doesn't delay this. The panel stands at running until the hand-over delay has
        // passed.
        workspace->openSQLTab(sql, test::oneRowResult(sql));
        const QUuid id = workspace->tabs().last().id;
        const std::shared_ptr<SQLTabModel> tab = model(id);
        if (!QTest::qWaitFor([&] { return tab->resultState().kind == StateKind::success; }))
            qWarning("the hand-over never showed its result");
        return id;
    }
    QStringList sent() const { return test::sentSQL(*driver); }
    // "kind|message|rows" of every entry after the opening line.
    QStringList console() const
    {
        QStringList lines;
        const QList<ConsoleEntry> &entries = workspace->consoleEntries();
        for (qsizetype i = 1; i < entries.size(); ++i)
            lines.append(test::consoleLine(entries.at(i)));
        return lines;
    }
    // The missing run task alone is not enough: a tab waiting for its hand-over also shows
    // running. A tab that ran nothing and stands at idle counts as settled.
    bool settled(const QUuid &tabID) const
    {
        const std::shared_ptr<SQLTabModel> tab = model(tabID);
        return !tab->runTask() && tab->resultState().kind != StateKind::running;
    }
    // Answers where the tab's file belongs whether or not it exists, and also after the tab was
    // forgotten, so tests can check that it is gone.
    QString fileOf(const QUuid &tabID) const { return workspace->spoolFile(tabID); }
};

} // namespace

// Each slot makes its own Fixture, so no scripted answer, spool file or console line carries over
// to the next test or data row.
class WorkspaceSQLTabsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modelIsMadeOnFirstRequest()
    {
        Fixture f;
        WorkspaceTab blank;
        blank.kind = WorkspaceTab::Kind::sql();
        // The tab was never added to the workspace's list; asking for its model is enough to
        // create one and store it under the tab's id.
        const std::shared_ptr<SQLTabModel> model = f.workspace->sqlTabModel(blank);
        QVERIFY(model);
        // This is the starting text of a tab without initial SQL; the seeded tab below shows its
        // own instead.
        QCOMPARE(model->sqlText(), QStringLiteral("-- New query\nSELECT 1;\n"));
        QCOMPARE(model->resultState().kind, StateKind::idle);
        QVERIFY(model->lastBatch().isEmpty());
        QVERIFY(!model->runTask() && !model->spillURL() && !model->dirty());
        QCOMPARE(f.workspace->sqlTabModel(blank), model);
        QCOMPARE(f.model(blank.id), model);

        WorkspaceTab seeded = blank;
        // The copy carries the first tab's id, and models are found by id, so without a new one
        // this request would answer the first tab's model.
        seeded.id = QUuid::createUuid();
        seeded.initialSQL = QStringLiteral("select 2");
        QCOMPARE(f.workspace->sqlTabModel(seeded)->sqlText(), QStringLiteral("select 2"));

        WorkspaceTab board;
        board.kind = WorkspaceTab::Kind::board(QUuid::createUuid());
        QVERIFY(!f.workspace->sqlTabModel(board));
        // The blank and the seeded tab. The refused board tab must not leave a null entry in the
        // map.
        QCOMPARE(f.workspace->sqlTabModels().size(), 2);
    }

    void theTabViewRunsOnTheWorkspaceAsItIsThen()
    {
        Fixture f;
        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::sql();
        tab.initialSQL = QStringLiteral("DELETE FROM t");
        std::optional<SQLTab> view = f.workspace->makeSQLTab(tab);
        QVERIFY(view);
        QCOMPARE(view->model(), f.model(tab.id));
        // Set after the view was made: a view that had copied the flag at its creation would send
        // the DELETE.
        f.workspace->setReadOnly(true);
        view->run(splitSQLStatements(*tab.initialSQL));
        // Checked without waiting, because a refusal is complete by the time run() returns.
        QCOMPARE(view->model()->resultState().message, SQLBatchRun::readOnlyMessage());
        QVERIFY(f.sent().isEmpty());
        // A refusal is logged as a notice and not as an error, and with no row count, shown as
        // "-".
        QCOMPARE(
            f.console(),
            QStringList {"notice|SQL · DELETE FROM t: " + SQLBatchRun::readOnlyMessage() + "|-"});

        WorkspaceTab board;
        board.kind = WorkspaceTab::Kind::board(QUuid::createUuid());
        QVERIFY(!f.workspace->makeSQLTab(board));
    }

    void handOverShowsTheResultUnlessARunStartedMeanwhile()
    {
        Fixture f;
        f.workspace->openSQLTab(QStringLiteral("select 1"),
                                test::oneRowResult(QStringLiteral("select 1")));
        const std::shared_ptr<SQLTabModel> shown = f.model(f.workspace->tabs().last().id);
        QCOMPARE(shown->resultState().kind, StateKind::running);
        QTRY_COMPARE(shown->resultState().kind, StateKind::success);
        QCOMPARE(shown->resultState().result.sql, QStringLiteral("select 1"));
        // The handed result has not been written to a spool file yet, which is what dirty stands
        // for.
        QVERIFY(shown->dirty());

        // A run started inside the delay keeps its own state and outcome.
        f.driver->setHoldExecutes(true);
        // The handed result says "handed" and the run will answer "select 'again'", so the text
        // that the tab shows tells which of the two won.
        f.workspace->openSQLTab(QStringLiteral("select 1"),
                                test::oneRowResult(QStringLiteral("handed")));
        const std::shared_ptr<SQLTabModel> rerun = f.model(f.workspace->tabs().last().id);
        f.driver->setHandler(
            [](const QString &sql, const BindValues &) { return test::oneRowResult(sql); });
        f.workspace->runStatements(rerun, splitSQLStatements(u"select 'again'"));
        // Three times the hand-over delay, so the hand-over has come due while the run is still
        // held at the driver.
        QTest::qWait(120);
        QCOMPARE(rerun->resultState().kind, StateKind::running);
        f.driver->release();
        QTRY_COMPARE(rerun->resultState().kind, StateKind::success);
        QCOMPARE(rerun->resultState().result.sql, QStringLiteral("select 'again'"));
        // Waits again after the run has ended, in case a late hand-over would replace its result.
        QTest::qWait(60);
        QCOMPARE(rerun->resultState().result.sql, QStringLiteral("select 'again'"));
    }

    void batchRuns_data()
    {
        QTest::addColumn<QString>("sql");
        // One scripted answer for each statement expected to reach the driver: "rows" is a one-row
        // result, "none" has neither columns nor rows, "update 3" reports three changed rows, and
        // other text is an error with that message.
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<StateKind>("state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("failedStatement"); // index in the split batch, -1 for none
        QTest::addColumn<QStringList>("console");

        const QString missing = QStringLiteral("relation \"missing\" does not exist");
        // The failure at index 1 gives "[statement 2/3] " because the message counts from 1.
        // SELECT 3 is neither sent nor logged.
        QTest::newRow("second of three fails")
            << "SELECT 1; SELECT * FROM missing; SELECT 3" << QStringList {"rows", missing} << false
            << true << QStringList {"SELECT 1", "SELECT * FROM missing"} << StateKind::failed
            << "[statement 2/3] " + missing << 1
            << QStringList {"query|SQL · SELECT 1|1",
                            "error|SQL · SELECT * FROM missing: " + missing + "|-"};
        // With just one statement in the batch there is no position to tell, so the prefix is left
        // out.
        QTest::newRow("a single failure shows the bare text")
            << "SELECT * FROM missing" << QStringList {missing} << false << true
            << QStringList {"SELECT * FROM missing"} << StateKind::failed << missing << 0
            << QStringList {"error|SQL · SELECT * FROM missing: " + missing + "|-"};
        // The last statement decides what the panel shows: the row from SELECT 1 gives way to
        // okNoRows, though both statements are logged.
        QTest::newRow("neither columns nor rows")
            << "SELECT 1; CREATE TABLE t (x int)" << QStringList {"rows", "none"} << false << true
            << QStringList {"SELECT 1", "CREATE TABLE t (x int)"} << StateKind::okNoRows << "" << -1
            << QStringList {"query|SQL · SELECT 1|1", "query|SQL · CREATE TABLE t (x int)|0"};
        QTest::newRow("an UPDATE logs the rows it changed")
            << "UPDATE t SET x = 1" << QStringList {"update 3"} << false << true
            << QStringList {"UPDATE t SET x = 1"} << StateKind::okNoRows << "" << -1
            << QStringList {"query|SQL · UPDATE t SET x = 1|3"};
        QTest::newRow("a trailing comment is not a statement")
            << "SELECT 1; -- done" << QStringList {"rows"} << false << true
            << QStringList {"SELECT 1"} << StateKind::success << "" << -1
            << QStringList {"query|SQL · SELECT 1|1"};
        // The batch is empty after splitting, so the tab stays idle and the console gets no line.
        QTest::newRow("only comments run nothing")
            << "-- nothing\n/* at all */" << QStringList {} << false << true << QStringList {}
            << StateKind::idle << "" << -1 << QStringList {};
        // The batch is judged as a whole before anything is sent: SELECT 1 would be allowed alone,
        // yet it doesn't reach the driver, because the second statement writes.
        QTest::newRow("read-only refuses a batch that writes")
            << "SELECT 1; DELETE FROM t" << QStringList {} << true << true << QStringList {}
            << StateKind::failed
            << "[statement 2/2] This connection is read-only; the statement was not run." << 1
            << QStringList {"notice|SQL · DELETE FROM t: This connection is read-only; the "
                            "statement was not run.|-"};
        QTest::newRow("read-only runs reads")
            << "SELECT 1" << QStringList {"rows"} << true << true << QStringList {"SELECT 1"}
            << StateKind::success << "" << -1 << QStringList {"query|SQL · SELECT 1|1"};
        // Being a SELECT is not enough to pass: taking an advisory lock changes state on the
        // server, so the batch is refused like a write.
        QTest::newRow("read-only refuses a read with an effect")
            << "SELECT 1; SELECT pg_advisory_lock(1)" << QStringList {} << true << true
            << QStringList {} << StateKind::failed
            << "[statement 2/2] This connection is read-only; the statement was not run." << 1
            << QStringList {"notice|SQL · SELECT pg_advisory_lock(1): This connection is "
                            "read-only; the statement was not run.|-"};
        // The password is masked in the console, in both the statement and the error that repeats
        // it. The driver gets the real text, and the tab's own message keeps it as well.
        QTest::newRow("echoed password is masked")
            << "ALTER USER u PASSWORD 'secret'"
            << QStringList {"syntax error in ALTER USER u PASSWORD 'secret'"} << false << true
            << QStringList {"ALTER USER u PASSWORD 'secret'"} << StateKind::failed
            << "syntax error in ALTER USER u PASSWORD 'secret'" << 0
            << QStringList {"error|SQL · ALTER USER u PASSWORD '********': syntax error in ALTER "
                            "USER u PASSWORD '********'|-"};
        // The masked text is cut after 57 characters: 39 up to the run of x, then 18 of the 80,
        // then the ellipsis. The mask is eight stars for a seven-letter password, so it doesn't
        // give away the length.
        QTest::newRow("a logged statement is masked and shortened")
            << "CREATE USER u IDENTIFIED BY 'hunter2' " + QString(80, QLatin1Char('x'))
            << QStringList {"none"} << false << true
            << QStringList {"CREATE USER u IDENTIFIED BY 'hunter2' "
                            + QString(80, QLatin1Char('x'))}
            << StateKind::okNoRows << "" << -1
            << QStringList {"query|SQL · CREATE USER u IDENTIFIED BY '********' "
                            + QString(18, QLatin1Char('x')) + "…|0"};
        // The failure belongs to the first statement, so its range is marked as an error although
        // nothing was sent.
        QTest::newRow("no driver")
            << "SELECT 1" << QStringList {} << false << false << QStringList {} << StateKind::failed
            << "Not connected." << 0 << QStringList {"error|SQL · SELECT 1: Not connected.|-"};
    }

    void batchRuns()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, outcomes);
        QFETCH(bool, readOnly);
        QFETCH(bool, connected);
        QFETCH(QStringList, sent);
        QFETCH(StateKind, state);
        QFETCH(QString, message);
        QFETCH(int, failedStatement);
        QFETCH(QStringList, console);

        Fixture f(readOnly, connected);
        // Queued before the tab opens, since opening starts the run and the first statement may be
        // sent at once.
        test::enqueueOutcomes(*f.driver, outcomes);
        const QUuid tab = f.openSaved(sql);
        QTRY_VERIFY(f.settled(tab));
        const std::shared_ptr<SQLTabModel> model = f.model(tab);
        QCOMPARE(f.sent(), sent);
        // A read-only workspace sends what it runs on the read-only road.
        for (const test::FakeDriver::Call &call : f.driver->calls())
            QCOMPARE(call.readOnly, readOnly);
        QCOMPARE(model->resultState().kind, state);
        QCOMPARE(model->resultState().message, message);
        // Split again from the same text to get the expected ranges; the index from the table then
        // picks the failing one.
        const QList<SQLStatement> batch = splitSQLStatements(sql);
        QCOMPARE(model->errorRanges(),
                 failedStatement < 0 ? QList<TextRange> {}
                                     : QList<TextRange> {batch.at(failedStatement).range});
        QCOMPARE(f.console(), console);
        QCOMPARE(model->lastBatch(), batch);
        // Only a result with rows leaves something to spool, so failed, idle and okNoRows tabs are
        // not dirty.
        QCOMPARE(model->dirty(), state == StateKind::success);
    }

    void cancelBeforeAStatementEndsIdle()
    {
        Fixture f;
        f.driver->setHoldExecutes(true);
        const QUuid tab = f.openSaved(QStringLiteral("SELECT 1; SELECT 2"));
        const std::shared_ptr<SQLTabModel> model = f.model(tab);
        // Waits until the first statement has reached the driver; cancelling earlier would test a
        // run that had sent nothing.
        QTRY_COMPARE(f.driver->waitingExecutes(), 1);
        QCOMPARE(model->resultState().kind, StateKind::running);
        // The test sets no id, so 42 is what the fake driver reports by default.
        QTRY_COMPARE(model->currentBackendPID(), std::optional<qint32>(42));
        // Cancelled first and released second, so the held statement ends in a run that has
        // already been stopped.
        f.workspace->cancelAllTasks();
        f.driver->release();
        QTRY_COMPARE(model->resultState().kind, StateKind::idle);
        QVERIFY(!model->runTask());
        // The statement already sent was stopped with the run, unlogged; the next was never sent.
        QCOMPARE(f.sent(), QStringList {QStringLiteral("SELECT 1")});
        QCOMPARE(f.console(), QStringList {});
        QVERIFY(!model->currentBackendPID());
    }

    void aRerunSupersedesTheRunItReplaces()
    {
        Fixture f;
        f.driver->setHandler(
            [](const QString &sql, const BindValues &) { return test::oneRowResult(sql); });
        f.driver->setHoldExecutes(true);
        const QUuid tab = f.openSaved(QStringLiteral("SELECT 'old'; SELECT 'never'"));
        const std::shared_ptr<SQLTabModel> model = f.model(tab);
        QTRY_COMPARE(f.driver->waitingExecutes(), 1);
        // Copied before the rerun, because the model's own token is then replaced. The copy shares
        // its state with the original, so the cancel can be seen through it.
        const CancellationToken first = *model->runTask();

        // Lets the new statement through at once, while the one already waiting stays held until
        // release().
        f.driver->setHoldExecutes(false);
        f.driver->setBackendID(7);
        f.workspace->runStatements(model, splitSQLStatements(u"SELECT 'new'"));
        // Checked straight after the call: the old run is cancelled before runStatements returns,
        // not when its answer arrives.
        QVERIFY(first.isCancelled());
        QTRY_COMPARE(model->resultState().kind, StateKind::success);
        QCOMPARE(model->resultState().result.sql, QStringLiteral("SELECT 'new'"));

        // The old statement was stopped with its run: released now, it logs and changes nothing.
        const quint64 shown = model->resultGeneration();
        f.driver->release();
        QTRY_COMPARE(f.console().size(), 1);
        // A late change that should not happen can't be polled for, so the old answer is given a
        // short time to do harm before the checks.
        QTest::qWait(20);
        QCOMPARE(model->resultGeneration(), shown);
        QCOMPARE(model->resultState().result.sql, QStringLiteral("SELECT 'new'"));
        QVERIFY(!model->runTask());
        QVERIFY(!model->currentBackendPID());
        // The second statement of the old batch, SELECT 'never', is missing: cancelling also ended
        // the rest of that batch.
        QCOMPARE(f.sent(),
                 (QStringList {QStringLiteral("SELECT 'old'"), QStringLiteral("SELECT 'new'")}));
        QCOMPARE(f.console().last(), QStringLiteral("query|SQL · SELECT 'new'|1"));
    }

    void theTwoLastSelectedTabsKeepTheirResults()
    {
        Fixture f;
        const QUuid a = f.openWithResult(QStringLiteral("select 'a'"));
        const QUuid b = f.openWithResult(QStringLiteral("select 'b'"));
        const QUuid c = f.openWithResult(QStringLiteral("select 'c'"));
        const std::shared_ptr<SQLTabModel> first = f.model(a);
        QList<bool> fileWhenSpilled;
        connect(first.get(), &SQLTabModel::resultStateChanged, this, [&] {
            // Looks for the file at the moment the state changes. The rows must not leave memory
            // before they are on disk, and a single entry in the list shows that the tab was
            // spilled just once.
            if (first->resultState().kind == StateKind::spilled)
                fileWhenSpilled.append(QFile::exists(f.fileOf(a)));
        });

        // After a and b both fit, selecting c makes the order c, b, a and puts a outside the two
        // that are kept.
        for (const QUuid &id : {a, b, c})
            f.workspace->noteTabSelected(id);
        QCOMPARE(f.workspace->sqlMRU(), (QList<QUuid> {c, b, a}));
        // Still in memory until its file is written.
        QCOMPARE(first->resultState().kind, StateKind::success);
        QTRY_COMPARE(first->resultState().kind, StateKind::spilled);
        QCOMPARE(fileWhenSpilled, QList<bool> {true});
        // The summary stays in the model after the rows have gone, so it can be shown without
        // reading the file.
        QCOMPARE(first->resultState().meta, (ResultMeta {1, 1, 7, QStringLiteral("select 'a'")}));
        QCOMPARE(first->spillURL(), std::optional(f.fileOf(a)));
        QVERIFY(!first->dirty());
        QCOMPARE(f.model(b)->resultState().kind, StateKind::success);

        // Selecting it again reads it back and spills the second.
        f.workspace->noteTabSelected(a);
        // The order is now a, c, b, so b is the one to leave while c stays.
        QTRY_COMPARE(first->resultState().kind, StateKind::success);
        QCOMPARE(first->resultState().result.sql, QStringLiteral("select 'a'"));
        QCOMPARE(first->resultState().result.rows.row(0), (Row {QStringLiteral("1")}));
        QTRY_COMPARE(f.model(b)->resultState().kind, StateKind::spilled);
        QCOMPARE(f.model(c)->resultState().kind, StateKind::success);

        // Unchanged since its restore, it leaves memory at once and is not written again;
        // with its file gone, the next restore fails.
        QVERIFY(QFile::remove(f.fileOf(a)));
        // Selecting b gives b, a, c and then c gives c, b, a, so a drops out only at the second
        // call.
        f.workspace->noteTabSelected(b);
        f.workspace->noteTabSelected(c);
        QCOMPARE(first->resultState().kind, StateKind::spilled);
        QVERIFY(!first->spoolWritePending());
        QTRY_COMPARE(f.model(b)->resultState().kind, StateKind::success);
        // Time for a stray write to show up; the deleted file must not come back.
        QTest::qWait(20);
        QVERIFY(!QFile::exists(f.fileOf(a)));
        f.workspace->noteTabSelected(a);
        QTRY_COMPARE(first->resultState().kind, StateKind::failed);
        QCOMPARE(first->resultState().message, QStringLiteral("Couldn't restore cached results."));
    }

    void onlyHeldResultsAreSpooled_data()
    {
        QTest::addColumn<int>("which");
        // The number is an index into the states list in the test body, so the rows and that list
        // have to keep the same order.
        QTest::newRow("failed") << 0;
        QTest::newRow("okNoRows") << 1;
        QTest::newRow("idle") << 2;
        QTest::newRow("running") << 3;
        QTest::newRow("rows in a row spill file") << 4;
        QTest::newRow("already spilled") << 5;
    }

    void onlyHeldResultsAreSpooled()
    {
        QFETCH(int, which);
        const QList<SQLResultPanelState> states {
            SQLResultPanelState::failed(QStringLiteral("boom")),
            SQLResultPanelState::okNoRows(QueryResult()),
            SQLResultPanelState::idle(),
            SQLResultPanelState::running(),
            SQLResultPanelState::success([] {
                QueryResult result = test::oneRowResult(QStringLiteral("select big"));
                result.rows = test::spilledStore({{QStringLiteral("1")}});
                return result;
            }()),
            SQLResultPanelState::spilled({1, 1, 1, QStringLiteral("select 1")}),
        };
        Fixture f;
        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::sql();
        const std::shared_ptr<SQLTabModel> model = f.workspace->sqlTabModel(tab);
        model->setResultState(states.at(which));
        // Forced on, so that the refusal can't be put down to an unchanged result that needs no
        // writing.
        model->setDirty(true);
        const quint64 before = model->resultGeneration();
        f.workspace->spillSQLTabResult(tab.id, model);
        // Shows that the call left the panel's state alone; the checks that follow show that it
        // started no write either.
        QCOMPARE(model->resultGeneration(), before);
        QVERIFY(!model->spoolWritePending());
        QTest::qWait(20);
        QVERIFY(!QFile::exists(f.fileOf(tab.id)));
        QVERIFY(!model->spillURL());
    }

    void aFailedSaveKeepsTheResult()
    {
        Fixture f;
        // A plain file where the group's folder should be.
        QFile blocker(QDir(f.spoolRoot.path()).filePath(uuidText(f.workspace->spoolGroupID())));
        // Opening for writing creates the file, and a folder of the same name can then no longer
        // be made, so the save has to fail.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QUuid tab = f.openWithResult(QStringLiteral("select 'kept'"));
        const std::shared_ptr<SQLTabModel> model = f.model(tab);
        // The write may fail before the call returns or a moment later.
        f.workspace->spillSQLTabResult(tab, model);
        QTRY_VERIFY(!model->spoolWritePending());
        QCOMPARE(model->resultState().kind, StateKind::success);
        QCOMPARE(model->resultState().result.sql, QStringLiteral("select 'kept'"));
        QVERIFY(!model->spillURL());
        // Still dirty, so a later spill writes the result again instead of dropping rows that no
        // file holds.
        QVERIFY(model->dirty());
    }

    void aResultChangedDuringItsSaveIsNeverReplacedByTheOlderFile()
    {
        Fixture f;
        f.driver->setHandler(
            [](const QString &sql, const BindValues &) { return test::oneRowResult(sql); });
        // The tab is never passed to noteTabSelected, so the workspace counts it as out of view
        // and may spill it again later by itself.
        const QUuid tab = f.openWithResult(QStringLiteral("select 'old'"));
        const std::shared_ptr<SQLTabModel> model = f.model(tab);
        f.workspace->spillSQLTabResult(tab, model);
        // Proves that the write is under way when the next line starts a run; otherwise the test
        // would not reach the overlap it is about.
        QVERIFY(model->spoolWritePending());
        f.workspace->runStatements(model, splitSQLStatements(u"select 'new'"));
        QTRY_VERIFY(f.settled(tab));
        QCOMPARE(model->resultState().result.sql, QStringLiteral("select 'new'"));

        // The older write ends; the tab, still out of view, writes and spills the newer result.
        QTRY_COMPARE(model->resultState().kind, StateKind::spilled);
        QCOMPARE(model->resultState().meta.sql, QStringLiteral("select 'new'"));
        // Reading it back checks the rows in the file itself, not just the summary kept in the
        // model.
        f.workspace->restoreSQLTabResult(model);
        QTRY_COMPARE(model->resultState().kind, StateKind::success);
        QCOMPARE(model->resultState().result.sql, QStringLiteral("select 'new'"));
    }

    void aLateRestoreIsDropped()
    {
        Fixture f;
        f.driver->setHandler(
            [](const QString &sql, const BindValues &) { return test::oneRowResult(sql); });
        f.driver->setHoldExecutes(true);
        const QUuid tab = f.openWithResult(QStringLiteral("select 'cached'"));
        const std::shared_ptr<SQLTabModel> model = f.model(tab);
        f.workspace->spillSQLTabResult(tab, model);
        QTRY_COMPARE(model->resultState().kind, StateKind::spilled);
        f.workspace->restoreSQLTabResult(model);
        // Started right after the restore was asked for, with no wait in between, so the file's
        // content can arrive only while the new run already owns the panel.
        f.workspace->runStatements(model, splitSQLStatements(u"select 'rerun'"));
        // Long enough for the restore to finish reading; the held run must still show running
        // afterwards.
        QTest::qWait(50);
        QCOMPARE(model->resultState().kind, StateKind::running);
        f.driver->release();
        QTRY_COMPARE(model->resultState().kind, StateKind::success);
        QCOMPARE(model->resultState().result.sql, QStringLiteral("select 'rerun'"));
    }

    void closingATabReleasesEverything()
    {
        Fixture f;
        f.driver->setHoldExecutes(true);
        const QUuid running = f.openSaved(QStringLiteral("SELECT pg_sleep(10)"));
        const std::shared_ptr<SQLTabModel> model = f.model(running);
        f.workspace->noteTabSelected(running);
        // A running tab has no result to spool, so the test puts a file in its place by hand, and
        // the folder has to exist first.
        QVERIFY(PrivateFiles::ensurePrivateDirectory(QFileInfo(f.fileOf(running)).absolutePath()));
        QFile cached(f.fileOf(running));
        QVERIFY(cached.open(QIODevice::WriteOnly));
        cached.close();
        // Copied while the run is active: runTask() is empty when there is none, and dereferencing
        // it then would be undefined.
        const CancellationToken token = *model->runTask();

        // The checks below don't wait, so forgetting must cancel the run, drop the model and the
        // selection entry and delete the file before it returns.
        f.workspace->forgetSQLTab(running);
        QVERIFY(token.isCancelled());
        QVERIFY(!f.workspace->sqlTabModels().contains(running));
        QVERIFY(!f.workspace->sqlMRU().contains(running));
        QVERIFY(!QFile::exists(f.fileOf(running)));
        f.driver->release();

        // A write still under way when its tab closes leaves no file behind.
        const QUuid spilling = f.openWithResult(QStringLiteral("select 1"));
        f.workspace->spillSQLTabResult(spilling, f.model(spilling));
        // Taken before the tab is forgotten, because the map no longer holds the model after that.
        const std::shared_ptr<SQLTabModel> closed = f.model(spilling);
        f.workspace->forgetSQLTab(spilling);
        QTRY_VERIFY(!closed->spoolWritePending());
        QVERIFY(!QFile::exists(f.fileOf(spilling)));
        f.workspace->forgetSQLTab(QUuid::createUuid()); // unknown: nothing happens
    }

    void releasingTheWorkspaceRemovesItsGroup()
    {
        auto f = std::make_unique<Fixture>();
        const QUuid tab = f->openWithResult(QStringLiteral("select 1"));
        const std::shared_ptr<SQLTabModel> model = f->model(tab);
        // Asked for now, since the path comes from the workspace, which is gone by the time of the
        // check.
        const QString folder = QFileInfo(f->fileOf(tab)).absolutePath();
        f->workspace->spillSQLTabResult(tab, model);
        // Released while the write is under way: the write's folder goes too.
        f->workspace.reset();
        QTRY_VERIFY(!model->spoolWritePending());
        // The fixture and its temporary root still exist at this point, so it is the release of
        // the workspace that removed the group's folder.
        QVERIFY(!QFileInfo::exists(folder));
    }
};

VANTOREL_TEST_MAIN(WorkspaceSQLTabsTest)
#include "tst_workspace_sql_tabs.moc"
