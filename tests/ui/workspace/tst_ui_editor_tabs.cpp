/*
 * Drives a workspace's tabs through the container that draws them, and compares the chips and the
 * content view with the workspace state behind them. A typical test fills the state, builds the
 * container over it, then acts by click, menu action or a direct change of the state. The
 * container makes its first content view while it is constructed, so a test that counts views has
 * to install its view factory before that. The fake driver holds statements, which lets the
 * closing tests take hold of a live run's cancellation token and see it cancelled.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/EmptySchemaProvider.h"
#include "core/database/ResultSpool.h"
#include "core/sessions/DatabaseSession.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/KitSymbols.h"
#include "ui/workspace/EditorTabChip.h"
#include "ui/workspace/EditorTabsContainer.h"
#include "ui/workspace/WorkspaceContentViews.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace vantorel;

namespace {

using Kind = WorkspaceTab::Kind;

// A workspace over a session connected to a fake driver that holds every statement, so runs
// stay running until cancelled; its results cache in a private spool.
struct Workspace
{
    // Members are destroyed in reverse order: the state goes first, then the spool directory, the
    // session and the driver. The state therefore never outlives the directory its cached results
    // lie in.
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    QTemporaryDir spool;
    WorkspaceStatePtr state;

    Workspace()
    {
        // Connecting is waited for before holding is switched on; a statement executed as part of
        // connecting would otherwise be held, and this wait could not end.
        test::waitFor(session->connect(test::fakeConnectionParameters(driver), nullptr));
        driver->setHoldExecutes(true);
        WorkspaceOptions options;
        // The console sink is ignored and the provider is an empty one, so tests name schemas and
        // tables freely without any of them having to exist.
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        options.spool = ResultSpool(spool.path());
        state = WorkspaceState::create(session->connectionID(), session, false, options);
    }

    ~Workspace()
    {
        // The order matters: cancelling comes first so that runs released by the driver are
        // already cancelled, and the event passes come last so that their endings are delivered
        // while the state still exists.
        state->cancelAllTasks();
        driver->release();
        settle();
    }

    // Appends tabs without selecting any.
    QList<WorkspaceTab> add(const QList<WorkspaceTab> &tabs)
    {
        // The new tabs go behind the existing ones in a single change of the list. The argument is
        // handed back so that a caller can build its tabs in place and still look up their ids by
        // position.
        state->setTabs(state->tabs() + tabs);
        return tabs;
    }

    static void settle()
    {
        // Handling one event can post another, so a single pass may leave work behind. The fixed
        // number of passes also keeps a source that goes on posting from blocking the test.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
};

WorkspaceTab tab(Kind kind, const QString &title)
{
    WorkspaceTab made;
    made.kind = std::move(kind);
    made.title = title;
    return made;
}

WorkspaceTab sqlTab(const QString &title)
{
    return tab(Kind::sql(), title);
}

// Titles count from one while list positions count from zero: sqlTabs(3) gives T1, T2 and T3, so
// tabs.at(1) is T2.
QList<WorkspaceTab> sqlTabs(int count)
{
    QList<WorkspaceTab> tabs;
    for (int i = 1; i <= count; ++i)
        tabs.append(sqlTab(QStringLiteral("T%1").arg(i)));
    return tabs;
}

// The clauses are identical because only their number matters to these tests: none gives the title
// "orders", two give "orders (2 filters)". The title is derived from the same clauses as the tab's
// filter, so the two cannot disagree.
WorkspaceTab ordersTab(int clauses = 0)
{
    CompositeFilter filter;
    for (int i = 0; i < clauses; ++i) {
        FilterClause clause;
        clause.column = QStringLiteral("status");
        clause.value = QStringLiteral("paid");
        filter.clauses.append(clause);
    }
    return tab(Kind::tableData(QStringLiteral("public"), QStringLiteral("orders"), filter),
               WorkspaceTab::tableDataTitle(QStringLiteral("orders"), filter.clauses));
}

// The tests ask only whether an inspected row is present, so one column with one matching value is
// enough. Columns and values are parallel lists and need the same length.
InspectedRowSnapshot ordersRow()
{
    InspectedRowSnapshot row;
    row.schema = QStringLiteral("public");
    row.table = QStringLiteral("orders");
    ColumnInfo id;
    id.id = 1;
    id.name = QStringLiteral("id");
    id.dataType = QStringLiteral("int4");
    row.columns = {id};
    row.values = {QStringLiteral("7")};
    return row;
}

QStringList chipTitles(const EditorTabsContainer &container)
{
    QStringList titles;
    for (const EditorTabChip *chip : container.chips())
        titles.append(chip->title());
    return titles;
}

// The text must match exactly, and the first match wins. Without a match the result is null.
QAction *menuAction(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// The menu is not shown: it is built for the tab and its action triggered directly, which runs the
// same command as a choice by hand. A missing title fails the check and returns from this helper
// before the trigger, but the calling test goes on with its next line.
void chooseFromMenu(EditorTabsContainer &container, const QUuid &tabID, const QString &title)
{
    QMenu *menu = container.tabMenu(tabID);
    QAction *action = menuAction(menu, title);
    QVERIFY2(action, qPrintable(title));
    action->trigger();
}

// Only serves to put a real file into the spool; the row has one value for the one column declared
// above it.
QueryResult oneRow()
{
    QueryResult result;
    result.columns = {{QStringLiteral("n"), QStringLiteral("int4")}};
    result.rows = RowStore::fromRows({{QStringLiteral("1")}});
    result.sql = QStringLiteral("select 1 as n");
    return result;
}

// Counts the SQL tab views made, by tab title; a plain label stands for each.
struct SQLTabViews
{
    QStringList made;

    // The factory belongs to the class WorkspaceContentViews, not to one container, so it is in
    // force for every container built while this object lives. Declare the object before the
    // container: the first content view is made in the container's constructor and would otherwise
    // not be counted.
    SQLTabViews()
    {
        WorkspaceContentViews::setSQLTabFactory(
            [this](WorkspaceStatePtr, const WorkspaceTab &tab, QWidget *parent) -> QWidget * {
                made.append(tab.title);
                auto *view = new QLabel(tab.title, parent);
                view->setObjectName(QStringLiteral("SQLTab"));
                return view;
            });
    }
    // The installed lambda holds a pointer to this object, so it has to be taken out before the
    // object is gone. An empty factory also keeps one test's counting out of the next.
    ~SQLTabViews() { WorkspaceContentViews::setSQLTabFactory({}); }
};

} // namespace

class UiEditorTabsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chipsShowTheTabs()
    {
        Workspace workspace;
        const QUuid board = QUuid::createUuid();
        const QList<WorkspaceTab> tabs = workspace.add({
            ordersTab(),
            ordersTab(2),
            tab(Kind::tableStructure(QStringLiteral("public"), QStringLiteral("orders")),
                QStringLiteral("orders")),
            tab(Kind::board(board), QStringLiteral("Revenue")),
            sqlTab(QStringLiteral("Query 1")),
        });
        // Selecting the fourth tab, not the first, separates following the selection from falling
        // back to the first tab.
        workspace.state->setSelectedTabID(tabs.at(3).id);
        EditorTabsContainer container(workspace.state);
        const QList<EditorTabChip *> chips = container.chips();
        QCOMPARE(chipTitles(container),
                 (QStringList {"orders", "orders (2 filters)", "orders", "Revenue", "Query 1"}));
        // These lists run parallel to the chips, one entry per tab in strip order, so a failed
        // comparison reports the position that differs.
        QStringList icons, hints, tips;
        QList<bool> selected;
        for (const EditorTabChip *chip : chips) {
            icons.append(chip->iconName());
            hints.append(chip->hintText());
            tips.append(chip->toolTip());
            selected.append(chip->isSelected());
            // The container is never shown here, so isVisible() would be false for every button.
            // isHidden() reports only whether a widget was hidden explicitly, which works without
            // a window.
            QVERIFY(!chip->closeButton()->isHidden());
        }
        // The two table tabs differ only in their filter, and that alone changes the icon from the
        // table to the filter symbol.
        QCOMPARE(icons,
                 (QStringList {"tablecells", "line.3.horizontal.decrease.circle",
                               "list.bullet.indent", "square.grid.2x2", "text.alignleft"}));
        for (const QString &icon : icons + QStringList {"xmark"})
            QVERIFY2(KitSymbols::has(icon), qPrintable(icon));
        QCOMPARE(hints, (QStringList {"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5"}));
        // Three chips belong to public.orders and two of them have the very same title; the
        // tooltips tell them apart by schema, filter count and "(structure)".
        QCOMPARE(tips,
                 (QStringList {"public.orders", QStringLiteral("public.orders  \u00B7  2 filters"),
                               "public.orders (structure)", "Revenue", "Query 1"}));
        QCOMPARE(selected, (QList<bool> {false, false, false, true, false}));
        QCOMPARE(container.contentView()->objectName(),
                 QStringLiteral("BoardCanvasViewPlaceholder"));
    }

    // Both rows expect the first tab's content and differ only in the highlight. Without a
    // selection the first chip is drawn as selected, while an id that no tab has leaves every chip
    // plain.
    void noSelectionOrAStaleOneShowsTheFirstContent_data()
    {
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QList<bool>>("highlighted");
        QTest::newRow("no selection") << false << QList<bool> {true, false};
        QTest::newRow("stale selection") << true << QList<bool> {false, false};
    }

    void noSelectionOrAStaleOneShowsTheFirstContent()
    {
        QFETCH(bool, stale);
        QFETCH(QList<bool>, highlighted);
        Workspace workspace;
        const QList<WorkspaceTab> tabs = workspace.add({ordersTab(), sqlTab("Query 1")});
        // A freshly made id matches none of the tabs, which stands in for a selection whose tab
        // has gone.
        if (stale)
            workspace.state->setSelectedTabID(QUuid::createUuid());
        EditorTabsContainer container(workspace.state);
        QList<bool> drawn;
        for (const EditorTabChip *chip : container.chips())
            drawn.append(chip->isSelected());
        QCOMPARE(drawn, highlighted);
        QCOMPARE(container.contentTabID(), tabs.at(0).id);
        QCOMPARE(container.contentView()->objectName(), QStringLiteral("TableDataTab"));
    }

    void aClickSelectsAndEverySelectionBuildsAFreshView()
    {
        Workspace workspace;
        SQLTabViews views;
        const QList<WorkspaceTab> tabs = workspace.add(sqlTabs(3));
        workspace.state->setSelectedTabID(tabs.at(0).id);
        EditorTabsContainer container(workspace.state);
        container.resize(600, 300);
        // An explicit point is given because mouseClick aims at the widget's centre by default;
        // this one lies near the chip's top left corner.
        QTest::mouseClick(container.chips().at(2), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(workspace.state->selectedTabID(), tabs.at(2).id);
        QCOMPARE(container.chips().at(2)->isSelected(), true);
        QCOMPARE(container.chips().at(0)->isSelected(), false);
        workspace.state->setSelectedTabID(tabs.at(0).id);
        // A retitled tab keeps its view.
        workspace.state->setTabTitle(tabs.at(0).id, QStringLiteral("Renamed"));
        // T1 comes from the construction, T3 from the click and the second T1 from going back, so
        // views are not kept for reuse. The retitling happened after that and added no fourth
        // entry.
        QCOMPARE(views.made, (QStringList {"T1", "T3", "T1"}));
        QCOMPARE(container.chips().at(0)->title(), QStringLiteral("Renamed"));
    }

    void theCloseButtonClosesAndSelectsTheNeighbour()
    {
        Workspace workspace;
        SQLTabViews views;
        const QList<WorkspaceTab> tabs = workspace.add(sqlTabs(3));
        workspace.state->setSelectedTabID(tabs.at(1).id);
        EditorTabsContainer container(workspace.state);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        // The spy starts only now, so the changes made while the tabs were set up are not in its
        // count.
        QSignalSpy tabsChanged(workspace.state.get(), &WorkspaceState::tabsChanged);
        // A real click: the chip under the button does not take it as a selection.
        QTest::mouseClick(container.chips().at(1)->closeButton(), Qt::LeftButton);
        QCOMPARE(chipTitles(container), (QStringList {"T1", "T3"}));
        // With three tabs, T3 is both the tab to the right of the closed one and the last one
        // left. The four-tab table further down tells the two apart: there the last tab is
        // selected.
        QCOMPARE(workspace.state->selectedTabID(), tabs.at(2).id);
        QCOMPARE(tabsChanged.size(), 1);
        // Only the neighbour's view is made: never the first tab's, which the closed selection
        // names for a moment.
        QCOMPARE(views.made, (QStringList {"T2", "T3"}));
        // An object given to deleteLater() stays a child until its deferred delete is delivered.
        // Sending those events by hand makes the count show the chips that really remain, two for
        // T1 and T3.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(container.findChildren<EditorTabChip *>().size(), 2);
    }

    void closingTheOnlyTabShowsTheChat()
    {
        Workspace workspace;
        const QList<WorkspaceTab> tabs = workspace.add({ordersTab()});
        EditorTabsContainer container(workspace.state);
        // The strip exists only while there are tabs: strip() is null once the last is closed, so
        // a pointer to it must not be kept across that change.
        QVERIFY(container.strip());
        container.closeTab(tabs.at(0));
        QVERIFY(workspace.state->tabs().isEmpty());
        QVERIFY(!workspace.state->selectedTabID());
        QVERIFY(container.chips().isEmpty());
        QVERIFY(!container.strip());
        QCOMPARE(container.contentView()->objectName(),
                 QStringLiteral("WorkspaceChatViewPlaceholder"));
        // Tabs again: the strip comes back.
        workspace.state->openBoard(QUuid::createUuid(), QStringLiteral("Board"));
        QCOMPARE(chipTitles(container), QStringList {"Board"});
        QCOMPARE(container.contentView()->objectName(),
                 QStringLiteral("BoardCanvasViewPlaceholder"));
    }

    void menuCommandsChangeTheTabsOnce_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<int>("selected"); // in the remaining tabs, -1 none
        // Each case starts from T1 to T4 with T2 selected. Closing T2 selects position 2 of what
        // remains, T4, the last tab and not the direct neighbour T3. "Close to the Left" of T3
        // also removes the selected T2 and ends on T4, position 1.
        QTest::newRow("Close") << "Close" << 1 << QStringList {"T1", "T3", "T4"} << 2;
        QTest::newRow("Close Others") << "Close Others" << 2 << QStringList {"T3"} << 0;
        QTest::newRow("Close to the Right") << "Close to the Right" << 0 << QStringList {"T1"} << 0;
        QTest::newRow("Close to the Left")
            << "Close to the Left" << 2 << QStringList {"T3", "T4"} << 1;
        QTest::newRow("Close All") << "Close All" << 0 << QStringList() << -1;
    }

    void menuCommandsChangeTheTabsOnce()
    {
        QFETCH(QString, command);
        QFETCH(int, clicked);
        QFETCH(QStringList, remaining);
        QFETCH(int, selected);
        Workspace workspace;
        const QList<WorkspaceTab> tabs = workspace.add(sqlTabs(4));
        workspace.state->setSelectedTabID(tabs.at(1).id);
        EditorTabsContainer container(workspace.state);
        QSignalSpy tabsChanged(workspace.state.get(), &WorkspaceState::tabsChanged);
        chooseFromMenu(container, tabs.at(clicked).id, command);
        // Even "Close All", which removes four tabs, has to arrive as one change of the list; a
        // tab by tab removal would be counted here once per tab.
        QCOMPARE(tabsChanged.size(), 1);
        QCOMPARE(chipTitles(container), remaining);
        // Minus one means that no tab is left: the selection is then empty, not a stale id, and
        // the chat takes the content's place.
        if (selected < 0) {
            QVERIFY(!workspace.state->selectedTabID());
            QCOMPARE(container.contentView()->objectName(),
                     QStringLiteral("WorkspaceChatViewPlaceholder"));
        } else {
            QCOMPARE(workspace.state->selectedTabID(), workspace.state->tabs().at(selected).id);
            QVERIFY(container.chips().at(selected)->isSelected());
        }
    }

    void theMenuOfTheOnlyTab()
    {
        Workspace workspace;
        const QList<WorkspaceTab> tabs = workspace.add({sqlTab("Query 1")});
        EditorTabsContainer container(workspace.state);
        QMenu *menu = container.tabMenu(tabs.at(0).id);
        QStringList items;
        // The menu is flattened into text so that order, grouping and enabled state are compared
        // at once: "-" is a separator and " (off)" marks a disabled action.
        for (const QAction *action : menu->actions())
            items.append(action->isSeparator() ? QStringLiteral("-")
                                               : action->text()
                                 + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        QCOMPARE(items,
                 (QStringList {"Close", "-", "Close Others (off)", "Close to the Right (off)",
                               "Close to the Left (off)", "-", "Close All"}));
    }

    void aSecondaryClickOpensTheMenu()
    {
        Workspace workspace;
        workspace.add(sqlTabs(2));
        EditorTabsContainer container(workspace.state);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        EditorTabChip *chip = container.chips().at(1);
        // The event is sent straight to the chip, with the same point given locally and in global
        // coordinates. Since the test goes on after sendEvent, the menu has to open without
        // running a nested event loop.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                                chip->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(chip, &event);
        QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // The chip is the second of two, so there is a tab to its left and none to its right.
        QVERIFY(menuAction(menu, QStringLiteral("Close to the Left"))->isEnabled());
        QVERIFY(!menuAction(menu, QStringLiteral("Close to the Right"))->isEnabled());
        // Hiding is what ends the menu's life: the QPointer turns null once the deferred delete is
        // delivered. Dismissing it without a choice must leave both tabs alone.
        menu->hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!menu);
        QCOMPARE(chipTitles(container), (QStringList {"T1", "T2"}));
    }

    void theMenuTakesItsTabsWhenChosen()
    {
        Workspace workspace;
        const QList<WorkspaceTab> tabs = workspace.add(sqlTabs(3));
        EditorTabsContainer container(workspace.state);
        QMenu *menu = container.tabMenu(tabs.at(0).id);
        // A tab opened while the menu is up is to the right as well.
        workspace.state->openBoard(QUuid::createUuid(), QStringLiteral("Board"));
        // The tabs to close are worked out when the action is triggered, not when the menu was
        // built, so T2, T3 and the new board all go.
        menuAction(menu, QStringLiteral("Close to the Right"))->trigger();
        QCOMPARE(chipTitles(container), QStringList {"T1"});
        // The menu of a tab closed meanwhile closes nothing to its left.
        QMenu *stale = container.tabMenu(tabs.at(2).id);
        // The id belongs to T3, which the step above closed. It no longer has a position, so there
        // is nothing to its left, and T1 has to stay.
        menuAction(stale, QStringLiteral("Close to the Left"))->trigger();
        QCOMPARE(chipTitles(container), QStringList {"T1"});
    }

    void closingAnSQLTabReleasesItsRunAndCache_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("close button") << false;
        QTest::newRow("menu") << true;
    }

    void closingAnSQLTabReleasesItsRunAndCache()
    {
        QFETCH(bool, fromMenu);
        Workspace workspace;
        workspace.add({ordersTab()});
        EditorTabsContainer container(workspace.state);
        workspace.state->openSavedQuery({QUuid::createUuid(), QStringLiteral("Slow"), std::nullopt,
                                         QStringLiteral("select pg_sleep(60)")});
        const WorkspaceTab running = workspace.state->tabs().constLast();
        const std::shared_ptr<SQLTabModel> model
            = workspace.state->sqlTabModels().value(running.id);
        QVERIFY(model);
        QTRY_VERIFY(model->runTask());
        // The token is copied out before the tab is closed, because closing drops the model it
        // came from. The copy shares its cancelled state with the run, so it can still be asked
        // afterwards.
        const CancellationToken run = *model->runTask();
        // Selecting it made it the most recent SQL tab.
        QCOMPARE(workspace.state->sqlMRU(), QList<QUuid> {running.id});
        const QString cached = workspace.state->spoolFile(running.id);
        // The held run never delivers a result, so a cache file is written by hand under the tab's
        // own spool path to give the closing something to delete.
        ResultSpool::saveNow(oneRow(), cached);
        QVERIFY(QFile::exists(cached));

        if (fromMenu)
            chooseFromMenu(container, running.id, QStringLiteral("Close"));
        else
            container.chips().constLast()->closeButton()->click();
        // Both ways of closing must release the same four things: the run, the tab's model, its
        // place among the recent SQL tabs and its cached file.
        QVERIFY(run.isCancelled());
        QVERIFY(!workspace.state->sqlTabModels().contains(running.id));
        QVERIFY(!workspace.state->sqlMRU().contains(running.id));
        QVERIFY(!QFile::exists(cached));
        QCOMPARE(chipTitles(container), QStringList {"orders"});
    }

    void closingBoardAndTableTabsReleasesTheirModels()
    {
        Workspace workspace;
        const QList<WorkspaceTab> tabs
            = workspace.add({tab(Kind::board(QUuid::createUuid()), QStringLiteral("Revenue")),
                             ordersTab(), sqlTab("Query 1")});
        const QUuid tile = QUuid::createUuid();
        workspace.state->runBoardTile(tabs.at(0).id, tile, QStringLiteral("select 1"));
        const BoardRunModel::TileRunPtr tileRun
            = workspace.state->boardRunModels().value(tabs.at(0).id)->run(tile);
        // The tile's statement is held by the driver, so its task stays live once it has appeared.
        // The token is copied next because closing the board removes the run model.
        QTRY_VERIFY(tileRun->task());
        const CancellationToken tileTask = *tileRun->task();
        // No view has been built for the table tab yet, so its model is put into the map by hand,
        // under the tab's id, for the closing to find.
        workspace.state->tableDataModels().insert(
            tabs.at(1).id,
            std::make_shared<TableDataPageState>(QStringLiteral("public"),
                                                 QStringLiteral("orders")));
        EditorTabsContainer container(workspace.state);
        container.closeTab(tabs.at(0));
        QVERIFY(tileTask.isCancelled());
        QVERIFY(!workspace.state->boardRunModels().contains(tabs.at(0).id));
        chooseFromMenu(container, tabs.at(1).id, QStringLiteral("Close"));
        QVERIFY(!workspace.state->tableDataModels().contains(tabs.at(1).id));
        QCOMPARE(chipTitles(container), QStringList {"Query 1"});
    }

    void followUpsRunOnChangesOnly()
    {
        Workspace workspace;
        const QList<WorkspaceTab> tabs = workspace.add({ordersTab(), sqlTab("Query 1")});
        workspace.state->setSelectedTabID(tabs.at(1).id);
        // A row left from before: the container's first showing leaves it.
        workspace.state->setInspectedRow(ordersRow());
        EditorTabsContainer container(workspace.state);
        QVERIFY(workspace.state->inspectedRow());
        // The selected tab is an SQL tab, yet the list of recent ones is still empty: the first
        // showing does not count as a selection change.
        QVERIFY(workspace.state->sqlMRU().isEmpty());
        // A retitling changes neither the selection nor the count.
        workspace.state->setTabTitle(tabs.at(1).id, QStringLiteral("Renamed"));
        QVERIFY(workspace.state->inspectedRow());

        // The chip's signal is raised directly. It moves the selection to the table tab, which
        // leaves the inspected row alone; the click on the SQL tab below clears it and records
        // that tab as recent.
        container.chips().at(0)->selectRequested();
        QVERIFY(workspace.state->inspectedRow());
        QTest::mouseClick(container.chips().at(1), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(!workspace.state->inspectedRow());
        QCOMPARE(workspace.state->sqlMRU(), QList<QUuid> {tabs.at(1).id});

        // A new number of tabs reconciles too.
        workspace.state->setInspectedRow(ordersRow());
        // The selection stays where it is and only the count goes from two tabs to three, which on
        // its own clears the inspected row.
        workspace.add({sqlTab("Query 2")});
        QVERIFY(!workspace.state->inspectedRow());
    }

    void structureTabsShowThePlaceholder()
    {
        Workspace workspace;
        workspace.add(
            {tab(Kind::tableStructure(QStringLiteral("sales"), QStringLiteral("line_items")),
                 QStringLiteral("line_items"))});
        EditorTabsContainer container(workspace.state);
        // The cast gives null for any other kind of content, so the check below also proves which
        // view was chosen before its texts are read.
        auto *placeholder = dynamic_cast<KitEmptyState *>(container.contentView());
        QVERIFY(placeholder);
        QCOMPARE(placeholder->title(), QStringLiteral("sales.line_items \u2014 Structure"));
        QCOMPARE(placeholder->text(), QStringLiteral("Structure view (Phase C/2)."));
    }

    void theViewMayHoldTheLastReference()
    {
        auto session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        WorkspaceStatePtr state = WorkspaceState::create(session->connectionID(), session, false);
        auto container = std::make_unique<EditorTabsContainer>(state);
        state->openBoard(QUuid::createUuid(), QStringLiteral("Board"));
        // From here the container holds the last reference, so the workspace state is destroyed
        // from within the container's own destruction. Nothing is compared: the test passes when
        // that teardown completes.
        state.reset();
        container.reset();
    }

    void gallery_data()
    {
        // The scheme travels as a plain int, which QtTest can store in a column without a metatype
        // declaration, and is cast back where it is used.
        QTest::addColumn<int>("scheme");
        QTest::newRow("light") << int(KitStyle::Scheme::Light);
        QTest::newRow("dark") << int(KitStyle::Scheme::Dark);
    }

    void gallery()
    {
        QFETCH(int, scheme);
        // The style is applied to the whole application before any widget of this test is built,
        // so everything in the picture is drawn in one scheme.
        KitStyle::apply(*qApp, KitStyle::Scheme(scheme));
        Workspace workspace;
        const QList<WorkspaceTab> tabs = workspace.add({
            ordersTab(),
            ordersTab(1),
            tab(Kind::tableStructure(QStringLiteral("public"), QStringLiteral("customers")),
                QStringLiteral("customers")),
            tab(Kind::board(QUuid::createUuid()), QStringLiteral("Revenue")),
            sqlTab(QStringLiteral("Query 1")),
        });
        workspace.state->setSelectedTabID(tabs.at(2).id);
        EditorTabsContainer container(workspace.state);
        container.resize(760, 260);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        QCoreApplication::processEvents();
        const bool dark = scheme == int(KitStyle::Scheme::Dark);
        // Each scheme has a file name of its own, so the dark row does not overwrite the picture
        // of the light one.
        QVERIFY(container.grab().save(test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR))
                                      + (dark ? QStringLiteral("/editor-tabs-dark.png")
                                              : QStringLiteral("/editor-tabs-light.png"))));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiEditorTabsTest)
#include "tst_ui_editor_tabs.moc"
