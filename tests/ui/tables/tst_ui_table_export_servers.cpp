/*
 * Checks what becomes of a CSV export of a whole table when the tab or the workspace that started
 * it goes away, against a real PostgreSQL server. One connection feeds the workspace while a
 * second one takes an exclusive lock on the table, which parks the export's statement at the
 * server for as long as a test wants. Each test opens the tab, locks, starts the export, waits
 * until the server reports one waiting statement, and then closes things. Locking has to come
 * after opening, as the tab's own first read would wait too. The outcome is read from the file on
 * disk, the recorded save prompts, the workspace's console and the server's activity view.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/results/ResultFileWrites.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/results/ResultExportMenu.h"
#include "ui/tables/TableDataTab.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using LoadingState = TableDataPageState::LoadingState;

namespace {

DatabaseSessionPtr connectToPostgres()
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    test::waitFor(session->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
    return session;
}

// A large table on the real PostgreSQL, a workspace over it with the table's tab open, and a
// second session that holds the table locked, so that "Export All" waits at the server.
struct LargeTable
{
    // Also the id of the last row, since the ids run from 1 to kRows. The line count and the last
    // line checked in the written file rest on it.
    static constexpr int kRows = 200000;

    // Declared first and so destroyed last: the spool and the exported file both live in this
    // directory.
    QTemporaryDir dir;
    DatabaseSessionPtr session = connectToPostgres();
    DatabaseSessionPtr holder = connectToPostgres();
    // A fresh schema per instance, such as export_ and 12 lowercase hex digits, keeps parallel or
    // aborted runs apart. It needs no quoting in SQL, and it is distinctive enough for
    // lockWaiters() to find this table's statements by their text.
    QString schema = QStringLiteral("export_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QString table = QStringLiteral("events");
    WorkspaceStatePtr workspace;
    WorkspaceTab tab;
    // Outlives the tab, as the desktop's save panel does.
    std::shared_ptr<QList<SaveLocationRequest>> prompts
        = std::make_shared<QList<SaveLocationRequest>>();
    std::unique_ptr<TableDataTab> view;

    // Blocks until the statement is done, so consecutive calls on one session run in order. It
    // must not be given a statement that waits for the holder's own lock, as nothing would then
    // release it.
    QueryResult run(const DatabaseSessionPtr &on, const QString &sql) const
    {
        return test::waitFor(on->run(sql));
    }
    QString qualified() const { return schema + QLatin1Char('.') + table; }
    QString path() const { return dir.filePath(QStringLiteral("events.csv")); }

    LargeTable()
    {
        run(session, QStringLiteral("CREATE SCHEMA ") + schema);
        run(session, QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, note text)").arg(qualified()));
        run(session, QStringLiteral("INSERT INTO %1 SELECT i, 'note ' || i FROM "
                                    "generate_series(1, %2) AS i")
                         .arg(qualified())
                         .arg(kRows));
        WorkspaceState::Options options;
        // Spooled results go under the temporary directory and vanish with it.
        options.spool = ResultSpool(dir.filePath(QStringLiteral("spool")));
        workspace = WorkspaceState::create(session->connectionID(), session, false, options);
        tab.kind = WorkspaceTab::Kind::tableData(schema, table);
        tab.title = table;
        // The workspace has to know the tab before open() builds a view for it, with the same id,
        // schema and table.
        workspace->setTabs({tab});
        workspace->setSelectedTabID(tab.id);
    }
    // The order matters: the view goes before the workspace it shows, and the holder rolls back
    // before the schema is dropped, because DROP SCHEMA on the other session would wait for a lock
    // still held. After a test that has already committed, PostgreSQL answers the ROLLBACK with a
    // mere warning.
    ~LargeTable()
    {
        view.reset();
        workspace.reset();
        // An exception leaving a destructor would end the whole test program, so a failed cleanup
        // statement is just logged.
        try {
            run(holder, QStringLiteral("ROLLBACK"));
            run(session, QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
        } catch (const std::exception &error) {
            qWarning("cleanup failed: %s", error.what());
        }
        test::waitFor(holder->disconnect());
        test::waitFor(session->disconnect());
    }

    // Waits for the schema to load, builds the tab and waits until its first page has arrived.
    // Returns false if either wait takes longer than 15 seconds. Call it before lockTable().
    bool open()
    {
        if (!QTest::qWaitFor([this] { return workspace->schemaStore()->relations().isLoaded(); },
                             15000))
            return false;
        TableDataTab::Options options;
        // 400000 for a table of 200000 rows, so the export stays below the threshold.
        options.limits.exportConfirmThreshold = kRows * 2;
        // Stands in for the save panel: it records the request and answers with a fixed path at
        // once. Both captures are held by value, so the callback depends neither on the tab nor on
        // this struct when it is called late.
        options.savePrompt = [prompts = prompts, path = path()](QWidget *,
                                                                 const SaveLocationRequest &request) {
            prompts->append(request);
            return std::optional(path);
        };
        view = std::make_unique<TableDataTab>(workspace, tab, schema, table, QList<FilterClause> {},
                                              nullptr, options);
        view->show();
        return QTest::qWaitFor(
            [this] {
                // Idle alone is not enough, since a page that has not begun to load could be idle
                // as well; rows must be there too.
                const auto *state = view->model()->pageState().get();
                return state && state->loading() == LoadingState::idle && !state->rows().isEmpty();
            },
            15000);
    }

    // Statements of this table's export that wait for its lock.
    QString lockWaiters() const
    {
        const QueryResult waiting
            = run(holder, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                         "wait_event_type = 'Lock' AND query LIKE '%%1%'")
                              .arg(schema));
        return waiting.rows.cell(0, 0).value_or(QString());
    }
    // LOCK TABLE works only inside a transaction, and the lock lasts until the holder commits or
    // rolls back. ACCESS EXCLUSIVE is the one mode that also blocks a plain SELECT.
    void lockTable() const
    {
        run(holder, QStringLiteral("BEGIN"));
        run(holder, QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(qualified()));
    }

    QStringList consoleErrors() const
    {
        QStringList errors;
        for (const ConsoleEntry &entry : workspace->consoleEntries())
            if (entry.kind == ConsoleEntry::Kind::error)
                errors.append(entry.message);
        return errors;
    }
};

} // namespace

// Each function with the suffix _data supplies the rows for the test of the same name, which runs
// once per row with a LargeTable of its own.
class UiTableExportServersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "Export All" whose fetch is held at the server while its tab closes: the workspace's
    // writer finishes it, the save panel is asked and the file holds every row; a table
    // dropped meanwhile writes no file and the console says why.
    void exportAllOutlivesItsClosedTab_data()
    {
        QTest::addColumn<bool>("dropMeanwhile");
        QTest::newRow("written") << false;
        QTest::newRow("table dropped during the fetch") << true;
    }

    void exportAllOutlivesItsClosedTab()
    {
        QFETCH(bool, dropMeanwhile);
        LargeTable t;
        QVERIFY(t.open());
        t.lockTable();
        // Taken from the workspace, so the pointer stays valid after the tab is destroyed below.
        ResultFileWrites *writes = t.workspace->fileWrites();
        QSignalSpy written(writes, &ResultFileWrites::written);
        t.view->exportMenu()->exportAllRows(ExportFormat::csv);
        QVERIFY(writes->isWriting());
        // The export's statement waits for the lock.
        QVERIFY(QTest::qWaitFor([&] { return t.lockWaiters() == QStringLiteral("1"); }, 15000));
        // The lock is still held here, so the tab is gone before the export's statement can return
        // a row.
        t.view.reset();
        // The holder owns the lock, so its DROP does not wait. The COMMIT then removes the table
        // and releases the lock in one step, and the waiting export finds no table.
        if (dropMeanwhile)
            t.run(t.holder, QStringLiteral("DROP TABLE %1").arg(t.qualified()));
        t.run(t.holder, QStringLiteral("COMMIT"));

        QVERIFY(QTest::qWaitFor([&] { return !writes->isWriting(); }, 60000));
        if (dropMeanwhile) {
            QVERIFY(!QFile::exists(t.path()));
            QVERIFY(t.prompts->isEmpty());
            const QStringList errors = t.consoleErrors();
            // Exactly one error must name the table and the elapsed time, as in "Export
            // export_….events (12ms): " followed by the reason. The name is escaped so that its
            // dot matches just a dot.
            QVERIFY2(errors.filter(QRegularExpression(
                                       QStringLiteral("^Export %1 \\(\\d+ms\\): ")
                                           .arg(QRegularExpression::escape(t.qualified()))))
                             .size()
                         == 1,
                     qPrintable(errors.join(QLatin1Char('\n'))));
            return;
        }
        QCOMPARE(written.size(), 1);
        QCOMPARE(t.prompts->size(), 1);
        QCOMPARE(t.prompts->first().proposedFileName, QStringLiteral("events.csv"));
        QFile file(t.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The header, every row and the empty text after the last line end.
        QCOMPARE(lines.size(), LargeTable::kRows + 2);
        // Lines end in CR LF and the split takes away the LF, so each piece keeps its CR.
        QCOMPARE(lines.at(0), QByteArray("id,note\r"));
        QCOMPARE(lines.at(1), QByteArray("1,note 1\r"));
        // The header has index 0, so index 200000 is the last row.
        QCOMPARE(lines.at(LargeTable::kRows), QByteArray("200000,note 200000\r"));
        QVERIFY2(t.consoleErrors().isEmpty(), qPrintable(t.consoleErrors().join(QLatin1Char('\n'))));
        bool logged = false;
        // The success message may stand anywhere among the entries, so all of them are searched.
        for (const ConsoleEntry &entry : t.workspace->consoleEntries())
            logged = logged || entry.message == ResultFileWrites::writtenMessage(t.path());
        QVERIFY(logged);
    }

    // The workspace closing while "Export All" still fetches stops the statement on the
    // server, though the lock it waits for is still held, and asks for no file.
    void closingTheWorkspaceStopsTheExportOnTheServer()
    {
        LargeTable t;
        QVERIFY(t.open());
        t.lockTable();
        t.view->exportMenu()->exportAllRows(ExportFormat::csv);
        QVERIFY(QTest::qWaitFor([&] { return t.lockWaiters() == QStringLiteral("1"); }, 15000));
        t.view.reset();
        t.workspace.reset();
        // The holder has not committed yet, so the count cannot fall to 0 because the export got
        // its lock; the statement must have been stopped.
        QVERIFY(QTest::qWaitFor([&] { return t.lockWaiters() == QStringLiteral("0"); }, 15000));
        t.run(t.holder, QStringLiteral("COMMIT"));
        // With the lock released, the event loop runs a little longer, so that a late prompt or
        // file would show up before the checks.
        QTest::qWait(200);
        QVERIFY(t.prompts->isEmpty());
        QVERIFY(!QFile::exists(t.path()));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiTableExportServersTest)
#include "tst_ui_table_export_servers.moc"
