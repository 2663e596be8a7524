/*
 * Counts how often a batch really ran while the SQL result widgets work against a live PostgreSQL.
 * Each test builds a Served, runs a batch that bumps a counter and then selects three rows, and
 * drives the result through the panel's own grid and rerun button. The counter is read back by a
 * direct query on the same session, not through the tab's model. Row counts alone look alike after
 * a refresh and after a full rerun, so the counter tells the two apart.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/editor/SavedQuerySummary.h"
#include "core/platform/UserDefaults.h"
#include "core/results/EditableResultState.h"
#include "ui/results/EditableSQLResult.h"
#include "ui/results/SQLResultPanel.h"
#include "ui/results/SQLTabView.h"
#include "ui/workspace/EditorTabsContainer.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;

namespace {

QueryResult run(const DatabaseSessionPtr &session, const QString &sql)
{
    return test::waitFor(session->run(sql, {}));
}

// A schema of its own on the real PostgreSQL with counter(n) at 0 and items(id, note) holding
// three rows, and a workspace over the session.
struct Served
{
    QTemporaryDir dir;
    // Built from dir's path, so it must stay declared after dir. Members are destroyed in reverse
    // order, which keeps the folder alive as long as the settings object.
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    DatabaseSessionPtr session;
    // Twelve random hex digits keep runs on the same server apart. The name begins with a letter
    // and is all lower case, so it can go into the SQL unquoted without PostgreSQL folding it to
    // something else.
    QString schema = QStringLiteral("panel_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    WorkspaceStatePtr workspace;

    bool prepare()
    {
        session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        test::waitFor(session->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
        // A session without a driver counts as a failed connection. Nothing has been created by
        // then, and the destructor makes the same check before it drops the schema.
        if (!session->driver())
            return false;
        run(session, QStringLiteral("CREATE SCHEMA ") + schema);
        run(session, QStringLiteral("CREATE TABLE %1.counter (n int NOT NULL)").arg(schema));
        run(session, QStringLiteral("INSERT INTO %1.counter VALUES (0)").arg(schema));
        run(session,
            QStringLiteral("CREATE TABLE %1.items (id int PRIMARY KEY, note text)").arg(schema));
        run(session,
            QStringLiteral("INSERT INTO %1.items VALUES (1, 'a'), (2, 'b'), (3, 'c')").arg(schema));
        workspace = WorkspaceState::create(session->connectionID(), session, false);
        return true;
    }
    ~Served()
    {
        if (session && session->driver())
            run(session, QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
    }

    QString batch() const
    {
        // One full run adds exactly one to n, so counter() equals the number of full runs. The
        // SELECT comes last and leaves its rows on show, and its ORDER BY makes offset 0 the row
        // with id 1.
        return QStringLiteral("UPDATE %1.counter SET n = n + 1; SELECT * FROM %1.items ORDER BY id")
            .arg(schema);
    }
    QString counter() const
    {
        return run(session, QStringLiteral("SELECT n FROM %1.counter").arg(schema))
            .rows.row(0)
            .value(0)
            .value_or(QString());
    }
};

qint64 shownRows(const SQLTabModel &model)
{
    const SQLResultPanelState &state = model.resultState();
    // An empty result gives 0 and any state but success gives -1, so a wait for 2 or 3 rows cannot
    // end on a pending or failed run.
    return state.kind == SQLResultPanelState::Kind::success ? state.result.rows.count() : -1;
}

} // namespace

class ResultPanelPgTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aGridRefreshRunsOnlyTheShownStatementAndRerunTheWholeBatch()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres);
        Served s;
        QVERIFY(s.prepare());
        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::sql();
        tab.initialSQL = s.batch();
        SQLTabView view(s.workspace, tab, nullptr, s.defaults);
        view.resize(700, 400);
        view.show();
        const std::shared_ptr<SQLTabModel> model = view.sqlTab()->model();
        view.sqlTab()->run(splitSQLStatements(s.batch()));
        QTRY_COMPARE_WITH_TIMEOUT(shownRows(*model), 3, 20000);
        QCOMPARE(s.counter(), QStringLiteral("1"));

        // Once the catalogue and the table's columns are in, the result is editable.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<EditableSQLResult *>(view.panel()->grid()), 20000);
        // Taken only after the wait, since until then the panel may have no grid or one of another
        // type.
        auto *grid = qobject_cast<EditableSQLResult *>(view.panel()->grid());
        // Offset 0 is the row with id 1. It has to be selected before stageDeletes, and staged
        // before commitDeletes, for the shown rows to go from 3 to 2.
        grid->state()->setSelection({0});
        grid->state()->stageDeletes();
        grid->state()->commitDeletes();
        QTRY_COMPARE_WITH_TIMEOUT(shownRows(*model), 2, 20000);
        // The refresh after the commit repeated the SELECT alone; with the UPDATE the counter
        // would be 2. The model still remembers both statements as its last batch, and the rerun
        // below relies on that.
        QCOMPARE(s.counter(), QStringLiteral("1"));
        QCOMPARE(model->lastBatch(), splitSQLStatements(s.batch()));

        QTRY_VERIFY(view.panel()->rerunIconButton());
        view.panel()->rerunIconButton()->click();
        // The grid shows 2 rows before and after the rerun, so the row count cannot prove that
        // anything ran. The wait is for both statements, UPDATE and SELECT, to be completed; a
        // default value stands in while there is no batch info.
        QTRY_COMPARE_WITH_TIMEOUT(model->batchInfo().value_or(SQLTabBatchInfo {}).completed, 2,
                                  20000);
        QTRY_COMPARE_WITH_TIMEOUT(shownRows(*model), 2, 20000);
        QCOMPARE(s.counter(), QStringLiteral("2"));
    }

    void aSavedQueryOpenedInATabShowsItsRowsAndRunsAgain()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres);
        Served s;
        QVERIFY(s.prepare());
        EditorTabsContainer container(s.workspace);
        container.resize(800, 500);
        container.show();
        // No run is started by hand in this test: opening the saved query executes its batch once,
        // which the counter of 1 confirms further down.
        s.workspace->openSavedQuery(
            {QUuid::createUuid(), QStringLiteral("Bump"), std::nullopt, s.batch()});
        QTRY_VERIFY(qobject_cast<SQLTabView *>(container.contentView()));
        auto *view = qobject_cast<SQLTabView *>(container.contentView());
        const std::shared_ptr<SQLTabModel> model = view->sqlTab()->model();
        QTRY_COMPARE_WITH_TIMEOUT(shownRows(*model), 3, 20000);
        QTRY_VERIFY(view->panel()->grid());
        QCOMPARE(view->panel()->statusTitle()->text(), QStringLiteral("3 rows"));
        QCOMPARE(s.counter(), QStringLiteral("1"));

        view->panel()->rerunIconButton()->click();
        // Polls the counter before the rows, because 3 rows are on show before the rerun as well
        // as after it.
        QTRY_COMPARE_WITH_TIMEOUT(s.counter(), QStringLiteral("2"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shownRows(*model), 3, 20000);
    }
};

QTEST_MAIN(ResultPanelPgTest)
#include "tst_result_panel_pg.moc"
