/*
 * Checks the rules of a tab strip with table-driven Qt tests: number hints, icons and help texts,
 * which chip is lit, which tab is shown, and what remains open and selected after a close. The
 * small helpers build lists of tabs and turn ids back into titles, so expected results can be
 * written as "T1", "T3" instead of random ids. Closing runs along two paths with different
 * selection rules: closingTab takes one id, while closingTabs takes a list of ids that
 * tabMenuTargets has worked out from a menu command.
 */
#include "fixtures/TestSupport.h"

#include "core/workspace/EditorTabStrip.h"

using namespace vantorel;

// Makes the type usable as a Qt Test column, which stores its cells as meta-type values. The macro
// has to stand at global scope, hence the qualified names before the anonymous namespace opens.
Q_DECLARE_METATYPE(vantorel::WorkspaceTab)
Q_DECLARE_METATYPE(vantorel::TabMenuCommand)

namespace {

using Kind = WorkspaceTab::Kind;

// T1 … Tn, told apart by title.
QList<WorkspaceTab> strip(int count)
{
    // No id is set here, so the tests rely on a default-constructed WorkspaceTab bringing its own
    // distinct id. If two tabs shared one, lookups by id would find the wrong tab and more than
    // one chip could match the selection.
    QList<WorkspaceTab> tabs;
    for (int i = 1; i <= count; ++i) {
        WorkspaceTab tab;
        tab.title = QStringLiteral("T%1").arg(i);
        tabs.append(tab);
    }
    return tabs;
}

// A negative index, the tables' -1, becomes "no selection". An index past the end is out of range
// for at(), so callers must turn the tables' 9 into a fresh id before coming here.
std::optional<QUuid> idAt(const QList<WorkspaceTab> &tabs, int index)
{
    if (index < 0)
        return std::nullopt;
    return tabs.at(index).id;
}

QStringList titles(const QList<WorkspaceTab> &tabs)
{
    QStringList shown;
    for (const WorkspaceTab &tab : tabs)
        shown.append(tab.title);
    return shown;
}

// The title of the selected tab; "none" when nothing is selected.
QString selectedTitle(const QList<WorkspaceTab> &tabs, const std::optional<QUuid> &selected)
{
    if (!selected)
        return QStringLiteral("none");
    for (const WorkspaceTab &tab : tabs) {
        if (tab.id == *selected)
            return tab.title;
    }
    return QStringLiteral("stale");
}

// Each clause is the same status/paid pair, since only the number of clauses matters to the tests:
// 0 gives the plain table icon, 1 or more the filter icon and a count in the help text.
WorkspaceTab tableTab(int clauses)
{
    CompositeFilter filter;
    for (int i = 0; i < clauses; ++i) {
        FilterClause clause;
        clause.column = QStringLiteral("status");
        clause.value = QStringLiteral("paid");
        filter.clauses.append(clause);
    }
    WorkspaceTab tab;
    tab.kind = Kind::tableData(QStringLiteral("public"), QStringLiteral("orders"), filter);
    tab.title = WorkspaceTab::tableDataTitle(QStringLiteral("orders"), filter.clauses);
    return tab;
}

WorkspaceTab titled(Kind kind, const QString &title)
{
    WorkspaceTab tab;
    tab.kind = std::move(kind);
    tab.title = title;
    return tab;
}

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name with _data
// added to fill its table, so the two must be renamed together. Because a Q_OBJECT class sits in a
// .cpp file, the moc output is included after it.
class EditorTabStripTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numberHints_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("hints"); // 0: no hint
        QTest::newRow("three") << 3 << QList<int> {1, 2, 3};
        QTest::newRow("nine: the ninth is the last") << 9 << QList<int> {1, 2, 3, 4, 5, 6, 7, 8, 9};
        // The hint 9 belongs to the last tab, not the ninth. Of twelve tabs, indexes 0 to 7 get 1
        // to 8, indexes 8 to 10 get nothing, and index 11 gets 9.
        QTest::newRow("twelve: only the last past eight")
            << 12 << QList<int> {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 9};
    }

    void numberHints()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, hints);
        QList<int> shown;
        for (int i = 0; i < count; ++i)
            shown.append(tabNumberHint(i, count).value_or(0));
        QCOMPARE(shown, hints);
        // An index equal to the count is one past the last tab and must give no hint.
        QVERIFY(!tabNumberHint(count, count));
    }

    void iconAndHelpText_data()
    {
        QTest::addColumn<WorkspaceTab>("tab");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("help");
        QTest::newRow("table") << tableTab(0) << "tablecells"
                               << "public.orders";
        // The help text for tables comes from the kind, not from the title. The two spaces on each
        // side of the middle dot are part of the exact comparison.
        QTest::newRow("one clause: singular") << tableTab(1) << "line.3.horizontal.decrease.circle"
                                              << QStringLiteral("public.orders  \u00B7  1 filter");
        QTest::newRow("two clauses: plural") << tableTab(2) << "line.3.horizontal.decrease.circle"
                                             << QStringLiteral("public.orders  \u00B7  2 filters");
        QTest::newRow("structure")
            << titled(Kind::tableStructure("sales", "line_items"), "line_items")
            << "list.bullet.indent"
            << "sales.line_items (structure)";
        QTest::newRow("board: its title")
            << titled(Kind::board(QUuid::createUuid()), "Revenue") << "square.grid.2x2"
            << "Revenue";
        QTest::newRow("sql: its title") << titled(Kind::sql(), "Query 2") << "text.alignleft"
                                        << "Query 2";
    }

    void iconAndHelpText()
    {
        QFETCH(WorkspaceTab, tab);
        QFETCH(QString, icon);
        QFETCH(QString, help);
        QCOMPARE(tabIconName(tab.kind), icon);
        QCOMPARE(tabHelpText(tab), help);
    }

    void highlightedChipAndShownTab_data()
    {
        QTest::addColumn<int>("selected"); // -1 none, 9 an id no tab has
        QTest::addColumn<QList<bool>>("highlighted");
        QTest::addColumn<int>("shown");
        QTest::newRow("the selected tab") << 1 << QList<bool> {false, true, false} << 1;
        QTest::newRow("no selection: the first") << -1 << QList<bool> {true, false, false} << 0;
        // A missing selection and a stale one differ only in the chips: both show index 0, but
        // only the missing one lights the first chip.
        QTest::newRow("stale selection: no chip, the first content")
            << 9 << QList<bool> {false, false, false} << 0;
    }

    void highlightedChipAndShownTab()
    {
        QFETCH(int, selected);
        QFETCH(QList<bool>, highlighted);
        QFETCH(int, shown);
        const QList<WorkspaceTab> tabs = strip(3);
        // The 9 is tested first because idAt(tabs, 9) would index past the three tabs.
        const std::optional<QUuid> selection
            = selected == 9 ? std::optional(QUuid::createUuid()) : idAt(tabs, selected);
        QList<bool> drawn;
        for (int i = 0; i < tabs.size(); ++i)
            drawn.append(isTabChipSelected(tabs, i, selection));
        QCOMPARE(drawn, highlighted);
        QCOMPARE(shownTabIndex(tabs, selection), shown);
        // With no tabs there is nothing to show, whatever the selection is, and -1 says so.
        QCOMPARE(shownTabIndex({}, selection), -1);
    }

    void closeButton_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected"); // -1 none, 9 an id no tab has
        QTest::addColumn<int>("closed");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("selection");
        // With T2 selected and closed at index 1, T3 moves into that index and becomes selected.
        // When the closed tab was at the end, as in the third row, no tab follows it and the new
        // last one is taken.
        QTest::newRow("selected: its right neighbour")
            << 3 << 1 << 1 << QStringList {"T1", "T3"} << "T3";
        QTest::newRow("another: the selection stays")
            << 3 << 1 << 0 << QStringList {"T2", "T3"} << "T2";
        QTest::newRow("selected and last: the new last")
            << 3 << 2 << 2 << QStringList {"T1", "T2"} << "T2";
        QTest::newRow("the only tab: nothing left") << 1 << 0 << 0 << QStringList() << "none";
        QTest::newRow("no selection stays none")
            << 3 << -1 << 0 << QStringList {"T2", "T3"} << "none";
        QTest::newRow("a stale selection stays")
            << 3 << 9 << 0 << QStringList {"T2", "T3"} << "stale";
    }

    void closeButton()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(int, closed);
        QFETCH(QStringList, remaining);
        QFETCH(QString, selection);
        const QList<WorkspaceTab> tabs = strip(count);
        const std::optional<QUuid> selectedID
            = selected == 9 ? std::optional(QUuid::createUuid()) : idAt(tabs, selected);
        const std::optional<TabClosing> closing = closingTab(tabs, selectedID, tabs.at(closed).id);
        // A failed QVERIFY leaves the test at once, so the dereferences below are reached only
        // when there is a result.
        QVERIFY(closing);
        QCOMPARE(closing->closed, QList<WorkspaceTab> {tabs.at(closed)});
        QCOMPARE(titles(closing->remaining), remaining);
        QCOMPARE(selectedTitle(tabs, closing->selectedTabID), selection);
        // An id that no tab has gives no result at all, rather than a result with nothing closed.
        QVERIFY(!closingTab(tabs, selectedID, QUuid::createUuid()));
    }

    void menuCommands_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected"); // -1 none
        QTest::addColumn<TabMenuCommand>("command");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("selection");
        using C = TabMenuCommand;
        // The same close through the button would select T3, the right neighbour. The menu path
        // takes the last remaining tab, T4.
        QTest::newRow("close the selected: the last, not the neighbour")
            << 4 << 1 << C::close << 1 << QStringList {"T1", "T3", "T4"} << "T4";
        QTest::newRow("close another: the selection stays")
            << 4 << 1 << C::close << 3 << QStringList {"T1", "T2", "T3"} << "T2";
        QTest::newRow("to the left over the selection: the last")
            << 4 << 0 << C::closeToTheLeft << 2 << QStringList {"T3", "T4"} << "T4";
        // closingTabs is never told which tab was clicked. The clicked tab wins here and in the
        // next row because it is the last one left. Closing to the left of T3 in four tabs leaves
        // T3 and T4, and selects T4 instead.
        QTest::newRow("others over the selection: the clicked")
            << 3 << 2 << C::closeOthers << 0 << QStringList {"T1"} << "T1";
        QTest::newRow("to the right over the selection: the clicked")
            << 3 << 2 << C::closeToTheRight << 0 << QStringList {"T1"} << "T1";
        QTest::newRow("to the right of the selection: it stays")
            << 3 << 0 << C::closeToTheRight << 1 << QStringList {"T1", "T2"} << "T1";
        QTest::newRow("all: nothing left") << 3 << 1 << C::closeAll << 1 << QStringList() << "none";
        // Unlike closingTab, which leaves an empty selection empty, closingTabs fills it with the
        // last remaining tab, here T2.
        QTest::newRow("no selection: the last")
            << 3 << -1 << C::close << 2 << QStringList {"T1", "T2"} << "T2";
        QTest::newRow("nothing to the left: no change at all")
            << 3 << -1 << C::closeToTheLeft << 0 << QStringList {"T1", "T2", "T3"} << "T3";
    }

    void menuCommands()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(TabMenuCommand, command);
        QFETCH(int, clicked);
        QFETCH(QStringList, remaining);
        QFETCH(QString, selection);
        const QList<WorkspaceTab> tabs = strip(count);
        const QList<QUuid> ids = tabMenuTargets(command, tabs, tabs.at(clicked).id);
        const std::optional<TabClosing> closing = closingTabs(tabs, idAt(tabs, selected), ids);
        if (ids.isEmpty()) {
            // An empty list does nothing at all, not even the selection.
            QVERIFY(!closing);
            QCOMPARE(titles(tabs), remaining);
            return;
        }
        QVERIFY(closing);
        QCOMPARE(titles(closing->remaining), remaining);
        // Every tab must end up on one side or the other, so none is lost or counted twice.
        QCOMPARE(closing->closed.size() + closing->remaining.size(), tabs.size());
        QCOMPARE(selectedTitle(tabs, closing->selectedTabID), selection);
    }

    // Unknown ids in the list are skipped while the known ones still close, so one open tab among
    // them is enough for a result. Only T2 goes here, and the selected T1 stays selected.
    void closingTabsIgnoresTabsNotOpen()
    {
        const QList<WorkspaceTab> tabs = strip(3);
        const std::optional<TabClosing> closing
            = closingTabs(tabs, tabs.at(0).id, {QUuid::createUuid(), tabs.at(1).id});
        QVERIFY(closing);
        QCOMPARE(titles(closing->closed), QStringList {"T2"});
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. The one-element list above has no comma and needs none.
        QCOMPARE(titles(closing->remaining), (QStringList {"T1", "T3"}));
        QCOMPARE(closing->selectedTabID, tabs.at(0).id);
        QVERIFY(!closingTabs(tabs, tabs.at(0).id, {}));
    }

    void menuEnabledStates_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QList<bool>>("enabled"); // Close, Others, Right, Left, All
        QTest::newRow("one tab") << 1 << 0 << QList<bool> {true, false, false, false, true};
        QTest::newRow("first of three") << 3 << 0 << QList<bool> {true, true, true, false, true};
        QTest::newRow("middle") << 3 << 1 << QList<bool> {true, true, true, true, true};
        QTest::newRow("last") << 3 << 2 << QList<bool> {true, true, false, true, true};
        // Close stays enabled for a tab that is gone, though tabMenuTargets then finds nothing to
        // close. Left and Right are disabled because they need the tab's position.
        QTest::newRow("a tab no longer open")
            << 3 << -1 << QList<bool> {true, true, false, false, true};
    }

    void menuEnabledStates()
    {
        QFETCH(int, count);
        QFETCH(int, clicked);
        QFETCH(QList<bool>, enabled);
        const QList<WorkspaceTab> tabs = strip(count);
        const QList<TabMenuItem> items
            = tabMenuItems(tabs, clicked < 0 ? QUuid::createUuid() : tabs.at(clicked).id);
        // This local hides the titles() helper for the rest of the function.
        QStringList titles;
        QList<bool> states;
        QList<bool> dividers;
        for (const TabMenuItem &item : items) {
            titles.append(item.title);
            states.append(item.enabled);
            dividers.append(item.dividerBefore);
        }
        QCOMPARE(titles,
                 (QStringList {"Close", "Close Others", "Close to the Right", "Close to the Left",
                               "Close All"}));
        // The dividers split the menu into three groups: Close alone, then Others, Right and Left,
        // then Close All.
        QCOMPARE(dividers, (QList<bool> {false, true, false, false, true}));
        QCOMPARE(states, enabled);
    }

    void targetsOfATabNoLongerOpen()
    {
        const QList<WorkspaceTab> tabs = strip(3);
        const QUuid gone = QUuid::createUuid();
        QVERIFY(tabMenuTargets(TabMenuCommand::closeToTheRight, tabs, gone).isEmpty());
        QVERIFY(tabMenuTargets(TabMenuCommand::closeToTheLeft, tabs, gone).isEmpty());
        QVERIFY(tabMenuTargets(TabMenuCommand::close, tabs, gone).isEmpty());
        // None of the three tabs is the missing one, so all of them count as others, and Close
        // Others reaches as far as Close All.
        QCOMPARE(tabMenuTargets(TabMenuCommand::closeOthers, tabs, gone).size(), 3);
        QCOMPARE(tabMenuTargets(TabMenuCommand::closeAll, tabs, gone).size(), 3);
    }
};

VANTOREL_TEST_MAIN(EditorTabStripTest)
#include "tst_editor_tab_strip.moc"
