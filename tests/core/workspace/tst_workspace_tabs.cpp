#include "fixtures/IdleWorkspace.h"
#include "fixtures/TestSupport.h"

#include "core/app/UsageCounters.h"
#include "core/platform/UserDefaults.h"
#include "core/workspace/WorkspaceState.h"

#include <QSignalSpy>

using namespace vantorel;

namespace {

const QString kTabsOpened = QStringLiteral("usage.counters.tabsOpened");
const QString kBoardsOpened = QStringLiteral("usage.counters.boardsOpened");

// A workspace holding count board tabs, with the tab at index selected (none when negative).
WorkspaceStatePtr workspaceWithTabs(int count, int selected)
{
    const WorkspaceStatePtr workspace = test::idleWorkspace();
    QList<WorkspaceTab> tabs;
    for (int i = 0; i < count; ++i) {
        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::board(QUuid::createUuid());
        tab.title = QStringLiteral("Board %1").arg(i + 1);
        tabs.append(tab);
    }
    workspace->setTabs(tabs);
    if (selected >= 0)
        workspace->setSelectedTabID(tabs.at(selected).id);
    return workspace;
}

// The index of the selected tab, -1 when no tab is selected.
int selectedIndex(const WorkspaceState &workspace)
{
    for (int i = 0; i < workspace.tabs().size(); ++i) {
        if (workspace.selectedTabID() == workspace.tabs().at(i).id)
            return i;
    }
    return -1;
}

qint64 counter(const QString &key)
{
    return UserDefaults::standard().integerValue(key, 0);
}

QueryResult oneRow()
{
    QueryResult result;
    result.columns = {{QStringLiteral("n"), QStringLiteral("int4")}};
    result.rows = RowStore::fromRows({{QStringLiteral("1")}});
    result.sql = QStringLiteral("select 1 as n");
    return result;
}

SavedQuerySummary savedQuery(const QString &name, const QString &sql)
{
    return {QUuid::createUuid(), name, std::nullopt, sql};
}

QStringList sqlTexts(const QList<SQLStatement> &statements)
{
    QStringList texts;
    for (const SQLStatement &statement : statements)
        texts.append(statement.sql);
    return texts;
}

} // namespace

class WorkspaceTabsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        UserDefaults &defaults = UserDefaults::standard();
        defaults.remove(kTabsOpened);
        defaults.remove(kBoardsOpened);
        defaults.remove(UsageCounters::dayKey);
    }

    void boardOpensOnceAndCountsOverANewDay()
    {
        // Yesterday's counts are cleared before today's first tab is counted.
        UserDefaults &defaults = UserDefaults::standard();
        defaults.setValue(UsageCounters::dayKey,
                          UsageCounters::dayString(QDate::currentDate().addDays(-1)));
        defaults.setValue(kTabsOpened, 7);
        defaults.setValue(kBoardsOpened, 4);
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        const QUuid board = QUuid::createUuid();
        workspace->openBoard(board, QStringLiteral("Revenue"));
        workspace->openSQLTab(QStringLiteral("select 1"), oneRow());
        workspace->openBoard(board, QStringLiteral("Renamed meanwhile"));

        QCOMPARE(workspace->tabs().size(), 2);
        const WorkspaceTab &tab = workspace->tabs().first();
        QCOMPARE(tab.kind, WorkspaceTab::Kind::board(board));
        QCOMPARE(tab.title, QStringLiteral("Revenue"));
        QVERIFY(!tab.initialSQL);
        QVERIFY(!tab.autoFocusEditor);
        QCOMPARE(workspace->selectedTabID(), std::optional(tab.id));
        QCOMPARE(counter(kTabsOpened), 2);
        QCOMPARE(counter(kBoardsOpened), 1);
        QCOMPARE(defaults.stringValue(UsageCounters::dayKey, {}),
                 UsageCounters::dayString(QDate::currentDate()));

        // Another board is a tab of its own.
        workspace->openBoard(QUuid::createUuid(), QStringLiteral("Churn"));
        QCOMPARE(workspace->tabs().size(), 3);
        QCOMPARE(workspace->selectedTabID(), std::optional(workspace->tabs().last().id));
        QCOMPARE(counter(kBoardsOpened), 2);
    }

    void sqlTabsAreNumberedByTheOpenSQLTabs_data()
    {
        // Tabs open before: q = an SQL tab, s = a saved query, b = a board.
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("closeFirst");
        QTest::addColumn<QString>("title");
        QTest::newRow("first") << "" << false << "Query 1";
        QTest::newRow("boards do not count") << "bb" << false << "Query 1";
        QTest::newRow("after two") << "qq" << false << "Query 3";
        QTest::newRow("saved queries count") << "sbq" << false << "Query 3";
        QTest::newRow("first of two closed") << "qq" << true << "Query 2";
    }

    void sqlTabsAreNumberedByTheOpenSQLTabs()
    {
        QFETCH(QString, before);
        QFETCH(bool, closeFirst);
        QFETCH(QString, title);
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        for (const QChar kind : before) {
            if (kind == u'q')
                workspace->openSQLTab(QStringLiteral("select 1"), oneRow());
            else if (kind == u's')
                workspace->openSavedQuery(
                    savedQuery(QStringLiteral("Saved"), QStringLiteral("select 2")));
            else
                workspace->openBoard(QUuid::createUuid(), QStringLiteral("Board"));
        }
        if (closeFirst) {
            QList<WorkspaceTab> tabs = workspace->tabs();
            tabs.removeFirst();
            workspace->setTabs(tabs);
        }
        workspace->openSQLTab(QStringLiteral("select 3"), oneRow());
        QCOMPARE(workspace->tabs().last().title, title);
        // Two tabs may carry one title; the ids still tell them apart.
        if (closeFirst)
            QCOMPARE(workspace->tabs().first().title, title);
    }

    void sqlTabShowsItsResultAndAppearsWithoutAnimation()
    {
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        workspace->openBoard(QUuid::createUuid(), QStringLiteral("Board"));
        QList<bool> animated;
        const auto record = [&] {
            animated.append(workspace->tabsChangeAnimated());
        };
        connect(workspace.get(), &WorkspaceState::tabsChanged, this, record);
        connect(workspace.get(), &WorkspaceState::selectedTabIDChanged, this, record);

        const QString sql = QStringLiteral("select 1 as n; select 'a;b'");
        const QueryResult result = oneRow();
        workspace->openSQLTab(sql, result);
        QCOMPARE(animated, (QList<bool> {false, false}));
        QVERIFY(workspace->tabsChangeAnimated());

        const WorkspaceTab &tab = workspace->tabs().last();
        QVERIFY(tab.kind.isSQL());
        QCOMPARE(tab.initialSQL, std::optional(sql));
        QVERIFY(!tab.autoFocusEditor);
        QCOMPARE(workspace->selectedTabID(), std::optional(tab.id));
        const std::shared_ptr<SQLTabModel> model = workspace->sqlTabModels().value(tab.id);
        QVERIFY(model);
        QCOMPARE(model->sqlText(), sql);
        QCOMPARE(sqlTexts(model->lastBatch()), sqlTexts(splitSQLStatements(sql)));
        QCOMPARE(model->lastBatch().size(), 2);
        QCOMPARE(model->resultState().kind, SQLResultPanelState::Kind::running);
        QTRY_COMPARE(model->resultState().kind, SQLResultPanelState::Kind::success);
        QCOMPARE(model->resultState().result.sql, result.sql);
        QCOMPARE(model->resultState().result.rows.count(), 1);
        QVERIFY(!model->runTask());

        // Boards and saved queries leave animation to the views.
        animated.clear();
        workspace->openBoard(QUuid::createUuid(), QStringLiteral("Other"));
        workspace->openSavedQuery(savedQuery(QStringLiteral("Saved"), QStringLiteral("x")));
        QCOMPARE(animated, (QList<bool> {true, true, true, true}));
    }

    void closedSQLTabStillGetsItsResult()
    {
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        workspace->openSQLTab(QStringLiteral("select 1"), oneRow());
        const QUuid tabID = workspace->tabs().first().id;
        const std::shared_ptr<SQLTabModel> model = workspace->sqlTabModels().take(tabID);
        workspace->setTabs({});
        QTRY_COMPARE(model->resultState().kind, SQLResultPanelState::Kind::success);

        // With the workspace gone too, the hand-over ends quietly.
        std::weak_ptr<SQLTabModel> orphan;
        {
            const WorkspaceStatePtr released = test::idleWorkspace();
            released->openSQLTab(QStringLiteral("select 2"), oneRow());
            orphan = released->sqlTabModels().value(released->tabs().first().id);
        }
        QVERIFY(!orphan.expired());
        QTRY_VERIFY(orphan.expired());
    }

    void savedQueryOpensAnewEveryTime()
    {
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        const SavedQuerySummary query
            = savedQuery(QStringLiteral("Active users"), QStringLiteral("select 1;\nselect 2;"));
        workspace->openSavedQuery(query);
        workspace->openSavedQuery(query);

        QCOMPARE(workspace->tabs().size(), 2);
        QCOMPARE(counter(kTabsOpened), 2);
        QCOMPARE(counter(kBoardsOpened), 0);
        for (const WorkspaceTab &tab : workspace->tabs()) {
            QVERIFY(tab.kind.isSQL());
            QCOMPARE(tab.title, query.name);
            QCOMPARE(tab.initialSQL, std::optional(query.sql));
            const std::shared_ptr<SQLTabModel> model = workspace->sqlTabModels().value(tab.id);
            QVERIFY(model);
            QCOMPARE(model->sqlText(), query.sql);
            QCOMPARE(sqlTexts(model->lastBatch()),
                     (QStringList {QStringLiteral("select 1"), QStringLiteral("select 2")}));
        }
        QVERIFY(workspace->tabs().first().id != workspace->tabs().last().id);
        QCOMPARE(workspace->selectedTabID(), std::optional(workspace->tabs().last().id));
    }

    void retitlingNotifiesForAKnownTabOnly()
    {
        const WorkspaceStatePtr workspace = workspaceWithTabs(2, 0);
        const QList<WorkspaceTab> before = workspace->tabs();
        QSignalSpy tabsChanged(workspace.get(), &WorkspaceState::tabsChanged);

        workspace->setTabTitle(QUuid::createUuid(), QStringLiteral("Nobody"));
        QCOMPARE(workspace->tabs(), before);
        QVERIFY(tabsChanged.isEmpty());

        workspace->setTabTitle(before.at(1).id, before.at(1).title);
        QCOMPARE(tabsChanged.size(), 1);
        workspace->setTabTitle(before.at(1).id, QStringLiteral("orders · status = paid"));
        QCOMPARE(tabsChanged.size(), 2);
        QCOMPARE(workspace->tabs().at(1).title, QStringLiteral("orders · status = paid"));
        QCOMPARE(workspace->tabs().at(0), before.at(0));
        QCOMPARE(workspace->tabs().at(1).id, before.at(1).id);
    }

    void selectingByNumber_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("selected"); // the index selected afterwards; 1 is selected before
        QTest::newRow("first") << 3 << 1 << 0;
        QTest::newRow("third") << 3 << 3 << 2;
        QTest::newRow("9 is the last of three") << 3 << 9 << 2;
        QTest::newRow("8 of nine") << 9 << 8 << 7;
        QTest::newRow("9 of ten is the last, not the ninth") << 10 << 9 << 9;
        QTest::newRow("5 of three") << 3 << 5 << 1;
        QTest::newRow("0") << 3 << 0 << 1;
        QTest::newRow("negative") << 3 << -1 << 1;
    }

    void selectingByNumber()
    {
        QFETCH(int, tabs);
        QFETCH(int, number);
        QFETCH(int, selected);
        const WorkspaceStatePtr workspace = workspaceWithTabs(tabs, 1);
        workspace->selectTabNumber(number);
        QCOMPARE(selectedIndex(*workspace), selected);
    }

    void selectingByNumberWithoutTabsDoesNothing()
    {
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        QSignalSpy selection(workspace.get(), &WorkspaceState::selectedTabIDChanged);
        workspace->selectTabNumber(9);
        workspace->selectTabNumber(1);
        QVERIFY(selection.isEmpty());
        QVERIFY(!workspace->selectedTabID());
    }

    void selectingTheAdjacentTab_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("current"); // -1 none selected, -2 an id of no tab
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("selected"); // -1: nothing selected afterwards
        QTest::newRow("next") << 3 << 0 << 1 << 1;
        QTest::newRow("previous") << 3 << 2 << -1 << 1;
        QTest::newRow("last wraps to first") << 3 << 2 << 1 << 0;
        QTest::newRow("first wraps to last") << 3 << 0 << -1 << 2;
        QTest::newRow("nothing selected, next") << 3 << -1 << 1 << 1;
        QTest::newRow("nothing selected, previous") << 3 << -1 << -1 << 2;
        QTest::newRow("stale id, next") << 3 << -2 << 1 << 1;
        QTest::newRow("stale id, previous") << 3 << -2 << -1 << 2;
        QTest::newRow("one tab, next") << 1 << 0 << 1 << 0;
        QTest::newRow("one tab, nothing selected") << 1 << -1 << 1 << 0;
        QTest::newRow("one tab, previous") << 1 << 0 << -1 << 0;
        QTest::newRow("no tabs") << 0 << -1 << 1 << -1;
    }

    void selectingTheAdjacentTab()
    {
        QFETCH(int, tabs);
        QFETCH(int, current);
        QFETCH(int, offset);
        QFETCH(int, selected);
        const WorkspaceStatePtr workspace = workspaceWithTabs(tabs, current);
        if (current == -2)
            workspace->setSelectedTabID(QUuid::createUuid());
        workspace->selectAdjacentTab(offset);
        QCOMPARE(selectedIndex(*workspace), selected);
    }

    void tellsSQLTabsApart()
    {
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        workspace->openBoard(QUuid::createUuid(), QStringLiteral("Board"));
        workspace->openSavedQuery(savedQuery(QStringLiteral("Saved"), QStringLiteral("x")));
        QVERIFY(!workspace->isSQLTab(workspace->tabs().at(0).id));
        QVERIFY(workspace->isSQLTab(workspace->tabs().at(1).id));
        QVERIFY(!workspace->isSQLTab(QUuid::createUuid()));
    }

    void consoleKeepsTheNewest500()
    {
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        // The opening line plus 499 fill the log.
        for (int i = 1; i <= 499; ++i)
            workspace->appendConsole(ConsoleEntry(ConsoleEntry::Kind::query, QString::number(i)));
        QCOMPARE(workspace->consoleEntries().size(), 500);
        QCOMPARE(workspace->consoleEntries().first().message, QStringLiteral("Workspace opened"));

        QSignalSpy changed(workspace.get(), &WorkspaceState::consoleEntriesChanged);
        workspace->appendConsole(ConsoleEntry(ConsoleEntry::Kind::error, QStringLiteral("501st")));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(workspace->consoleEntries().size(), 500);
        QCOMPARE(workspace->consoleEntries().first().message, QStringLiteral("1"));
        QCOMPARE(workspace->consoleEntries().last().message, QStringLiteral("501st"));
    }

    void cancellingAllTasksOnlyTripsTokens()
    {
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        workspace->cancelAllTasks(); // no models: nothing to do

        auto running = std::make_shared<SQLTabModel>(QStringLiteral("select pg_sleep(10)"));
        running->setResultState(SQLResultPanelState::running());
        const CancellationToken sqlRun;
        running->setRunTask(sqlRun);
        auto finished = std::make_shared<SQLTabModel>(QStringLiteral("select 1"));
        workspace->sqlTabModels().insert(QUuid::createUuid(), running);
        workspace->sqlTabModels().insert(QUuid::createUuid(), finished);

        auto board = std::make_shared<BoardRunModel>();
        const BoardRunModel::TileRunPtr tile = board->run(QUuid::createUuid());
        tile->setPhase(BoardTileRun::Phase::running());
        const CancellationToken tileRun;
        tile->setTask(tileRun);
        const BoardRunModel::TileRunPtr idleTile = board->run(QUuid::createUuid());
        workspace->boardRunModels().insert(QUuid::createUuid(), board);
        auto otherBoard = std::make_shared<BoardRunModel>();
        const CancellationToken otherTileRun;
        otherBoard->run(QUuid::createUuid())->setTask(otherTileRun);
        workspace->boardRunModels().insert(QUuid::createUuid(), otherBoard);

        workspace->cancelAllTasks();
        QVERIFY(sqlRun.isCancelled());
        QVERIFY(tileRun.isCancelled());
        QVERIFY(otherTileRun.isCancelled());
        // Nothing is cleared or reset: each task ends its own run.
        QVERIFY(running->runTask() == sqlRun);
        QCOMPARE(running->resultState().kind, SQLResultPanelState::Kind::running);
        QVERIFY(!finished->runTask());
        QVERIFY(tile->task() == tileRun);
        QCOMPARE(tile->phase().kind, BoardTileRun::Phase::Kind::running);
        QVERIFY(!idleTile->task());
        QCOMPARE(idleTile->phase().kind, BoardTileRun::Phase::Kind::idle);
    }
};

VANTOREL_TEST_MAIN(WorkspaceTabsTest)
#include "tst_workspace_tabs.moc"
