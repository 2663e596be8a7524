/*
 * Checks how a workspace opens table tabs and how its inspected row and new-row draft react to
 * what is selected. The tests build an idle workspace, drive it through calls such as openTable,
 * openForeignKeyTarget, reconcileRowPanes and updateInspectedRow, and then read back tabs,
 * selection, signals and stored counts. The count of opened tabs lives in UserDefaults, outside
 * any workspace, so init removes it before each test. The small builders at the top give the tests
 * one shared table, orders, with the key column id and the text column item.
 */
#include "fixtures/IdleWorkspace.h"
#include "fixtures/TestSupport.h"

#include "core/app/UsageCounters.h"
#include "core/platform/UserDefaults.h"
#include "core/workspace/WorkspaceState.h"

#include <QSignalSpy>

using namespace vantorel;

// QTest stores the cells of a data table by metatype, so these types must be declared before
// addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(vantorel::FilterOperator)

namespace {

// The tests read this key straight from the stored defaults, so it has to match the one the
// counter writes.
const QString kTabsOpened = QStringLiteral("usage.counters.tabsOpened");
const QString kPublic = QStringLiteral("public");
const QString kOrders = QStringLiteral("orders");

// A missing key reads as 0, which is the state init leaves behind. The expected numbers in the
// tests are therefore plain counts since the start of that test.
qint64 tabsOpened()
{
    return UserDefaults::standard().integerValue(kTabsOpened, 0);
}

// Only schema and name are filled in; everything else in the record keeps its default.
RelationInfo relation(const QString &schema, const QString &name)
{
    RelationInfo info;
    info.schema = schema;
    info.name = name;
    return info;
}

ColumnInfo column(qint32 id, const QString &name, bool key = false)
{
    ColumnInfo c;
    c.id = id;
    c.name = name;
    c.typeName = QStringLiteral("text");
    c.dataType = QStringLiteral("text");
    c.isPrimaryKey = key;
    return c;
}

// The key column has to stay first: keyOf takes kColumns.first() as the key, and the test rows put
// their id at that position.
const QList<ColumnInfo> kColumns
    = {column(1, QStringLiteral("id"), true), column(2, QStringLiteral("item"))};

// Builds the identity of a row in orders from its id alone. The column record goes into the key as
// well, so it must be the same one the page gets from kColumns.
RowIdentity keyOf(const QString &id)
{
    return RowIdentity::primaryKey({PKValue {kColumns.first(), id}});
}

// The values and the identity name the same row, id "2". That is the second row of the page
// InspectedPage builds, so a lookup by this identity succeeds there unless a test changes
// something.
InspectedRowSnapshot snapshot(const QString &schema, const QString &table)
{
    return {schema,
            table,
            1,
            kColumns,
            {QStringLiteral("2"), QStringLiteral("pen")},
            keyOf(QStringLiteral("2"))};
}

NewRowDraft draft(const QString &schema, const QString &table)
{
    return {schema, table, kColumns};
}

// The title is a fixed filler, as the tests that use these tabs go by kind and id. Callers read
// the id from the returned tab to select it or to file a page under it.
WorkspaceTab tabOf(WorkspaceTab::Kind kind)
{
    WorkspaceTab tab;
    tab.kind = std::move(kind);
    tab.title = QStringLiteral("Tab");
    return tab;
}

// Sets only the column and the value; operator, connector and clause id keep what a new clause
// comes with. Two calls make two different clauses even for equal arguments, so a test that
// compares kinds must reuse one result.
CompositeFilter filterOn(const QString &column, const QString &value)
{
    FilterClause clause;
    clause.column = column;
    clause.value = value;
    return CompositeFilter {{clause}};
}

// A workspace showing the orders page (keyed by id) in its selected table-data tab, with the
// page's second row inspected.
struct InspectedPage
{
    // The initialisers run before the constructor body, so workspace, page and tab all exist when
    // the body wires them together.
    WorkspaceStatePtr workspace = test::idleWorkspace();
    std::shared_ptr<TableDataPageState> page
        = std::make_shared<TableDataPageState>(kPublic, kOrders);
    WorkspaceTab tab = tabOf(WorkspaceTab::Kind::tableData(kPublic, kOrders));

    // The page is filed under the id of the tab that is selected, which is how the workspace gets
    // from its selection to the page. The fixture keeps its own pointer to the same page, so a
    // test sees the workspace's writes directly through it.
    InspectedPage()
    {
        page->setColumns(kColumns);
        page->setRows({{QStringLiteral("1"), QStringLiteral("cup")},
                       {QStringLiteral("2"), QStringLiteral("pen")}});
        workspace->setTabs({tab});
        workspace->setSelectedTabID(tab.id);
        workspace->tableDataModels().insert(tab.id, page);
        workspace->inspectRow(snapshot(kPublic, kOrders));
    }
};

} // namespace

class WorkspaceNavigationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before every test function and every data row. Without it the counts of
    // earlier tests would add up and the exact comparisons with tabsOpened() would depend on the
    // order of the tests.
    void init()
    {
        UserDefaults &defaults = UserDefaults::standard();
        defaults.remove(kTabsOpened);
        defaults.remove(UsageCounters::dayKey);
    }

    void openTableReusesOnlyTheUnfilteredTab()
    {
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        // A tab of the table that following a key made first.
        workspace->openForeignKeyTarget({kPublic, kOrders, QStringLiteral("id")},
                                        QStringLiteral("7"));
        // Kept so that the selection can later be moved away from the unfiltered tab.
        const QUuid filtered = workspace->tabs().first().id;

        workspace->openTable(relation(kPublic, kOrders));
        // The tab made by the foreign key shows the same table but has a filter, so it is not
        // reused and a second tab appears.
        QCOMPARE(workspace->tabs().size(), 2);
        const WorkspaceTab unfiltered = workspace->tabs().last();
        QCOMPARE(unfiltered.kind, WorkspaceTab::Kind::tableData(kPublic, kOrders));
        QCOMPARE(unfiltered.title, kOrders);
        QVERIFY(!unfiltered.initialSQL);
        QVERIFY(!unfiltered.autoFocusEditor);
        // One for the foreign key's tab and one for the unfiltered tab: both ways of opening
        // count.
        QCOMPARE(tabsOpened(), 2);

        // Opened again from elsewhere: the same tab is selected, nothing is counted.
        workspace->setSelectedTabID(filtered);
        // The filtered tab is selected just before this call, so the check on selectedTabID proves
        // that reuse also moves the selection.
        workspace->openTable(relation(kPublic, kOrders));
        QCOMPARE(workspace->tabs().size(), 2);
        QCOMPARE(workspace->selectedTabID(), std::optional(unfiltered.id));
        QCOMPARE(tabsOpened(), 2);

        // Names compare exactly: another schema or another case is another table.
        workspace->openTable(relation(QStringLiteral("sales"), kOrders));
        workspace->openTable(relation(kPublic, QStringLiteral("Orders")));
        QCOMPARE(workspace->tabs().size(), 4);
        QCOMPARE(tabsOpened(), 4);
        // A new tab goes to the end of the list and becomes the selected one.
        QCOMPARE(workspace->selectedTabID(), std::optional(workspace->tabs().last().id));
    }

    void foreignKeyTargetOpensAFilteredTabEveryTime_data()
    {
        QTest::addColumn<CellText>("value");
        QTest::addColumn<FilterOperator>("op");
        QTest::addColumn<QString>("clauseValue");
        QTest::newRow("value") << CellText(QStringLiteral("42")) << FilterOperator::equal
                               << QStringLiteral("42");
        // CellText(QString()) holds a text that happens to be empty, while CellText() in the next
        // row holds no text at all. The first must filter with equal, the second with isNull.
        QTest::newRow("empty text is a value")
            << CellText(QString()) << FilterOperator::equal << QString();
        // Comparing a column with NULL by = matches no row in SQL, so a missing value has to turn
        // into the IS NULL operator, with nothing left in the clause's value.
        QTest::newRow("NULL") << CellText() << FilterOperator::isNull << QString();
    }

    void foreignKeyTargetOpensAFilteredTabEveryTime()
    {
        QFETCH(CellText, value);
        QFETCH(FilterOperator, op);
        QFETCH(QString, clauseValue);
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        const FKTarget target {QStringLiteral("sales"), QStringLiteral("customers"),
                               QStringLiteral("customer_id")};

        workspace->openForeignKeyTarget(target, value);
        // The repeated call has identical arguments on purpose. Unlike openTable, this way of
        // opening does not look for an existing tab, so two tabs and two counts are expected.
        workspace->openForeignKeyTarget(target, value);
        QCOMPARE(workspace->tabs().size(), 2);
        QCOMPARE(tabsOpened(), 2);
        for (const WorkspaceTab &tab : workspace->tabs()) {
            QCOMPARE(tab.kind.kindCase(), WorkspaceTab::Kind::Case::tableData);
            QCOMPARE(tab.kind.schema(), target.schema);
            QCOMPARE(tab.kind.table(), target.table);
            QCOMPARE(tab.kind.filter().clauses.size(), 1);
            const FilterClause &clause = tab.kind.filter().clauses.first();
            QCOMPARE(clause.connector, FilterConnector::and_);
            QCOMPARE(clause.column, target.column);
            QCOMPARE(clause.op, op);
            QCOMPARE(clause.value, clauseValue);
            QVERIFY(!clause.isAnyColumn);
            // The title comes from the same clause the tab filters by. For the value 42 it reads
            // "customers (customer_id = 42)", for NULL "customers (customer_id IS NULL)".
            QCOMPARE(tab.title, WorkspaceTab::tableDataTitle(target.table, {clause}));
        }
        // Each clause is new, so the two tabs never count as one.
        QVERIFY(!(workspace->tabs().first().kind == workspace->tabs().last().kind));
        QCOMPARE(workspace->selectedTabID(), std::optional(workspace->tabs().last().id));
    }

    // One unfiltered tab and two with the very same filter make three: even an equal filter does
    // not lead to reuse.
    void filteredTableKeepsTheFilterAndItsTitle()
    {
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        const CompositeFilter filter = filterOn(QStringLiteral("item"), QStringLiteral("pen"));
        workspace->openTable(relation(kPublic, kOrders));
        workspace->openFilteredTable(kPublic, kOrders, filter);
        workspace->openFilteredTable(kPublic, kOrders, filter);
        QCOMPARE(workspace->tabs().size(), 3);
        // Clause ids take part in the comparison, so this holds only if the workspace keeps the
        // caller's clauses as they are instead of building new ones.
        QCOMPARE(workspace->tabs().last().kind,
                 WorkspaceTab::Kind::tableData(kPublic, kOrders, filter));
        QCOMPARE(workspace->tabs().last().title,
                 WorkspaceTab::tableDataTitle(kOrders, filter.clauses));
        QCOMPARE(tabsOpened(), 3);
    }

    void inspectingARowEndsTheDraft()
    {
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        workspace->setNewRowDraft(draft(kPublic, kOrders));
        // The spy is made after the draft is set, so it counts only what inspectRow does to the
        // draft.
        QSignalSpy draftChanges(workspace.get(), &WorkspaceState::newRowDraftChanged);

        // Clearing the inspector leaves the draft alone.
        workspace->inspectRow(std::nullopt);
        QVERIFY(workspace->newRowDraft());
        QCOMPARE(draftChanges.count(), 0);

        // Inspecting a real row drops the draft and reports it exactly once. The row and the draft
        // are thus not left side by side.
        workspace->inspectRow(snapshot(kPublic, kOrders));
        QCOMPARE(workspace->inspectedRow(), std::optional(snapshot(kPublic, kOrders)));
        QVERIFY(!workspace->newRowDraft());
        QCOMPARE(draftChanges.count(), 1);

        workspace->inspectRow(std::nullopt);
        QVERIFY(!workspace->inspectedRow());
    }

    // The panes survive only when the selected tab shows the data of exactly their schema and
    // table. The filter of that tab plays no part, while its kind and the case of the names do.
    void reconcileKeepsThePanesOnlyOnTheirTable_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("same tab") << "same" << true;
        QTest::newRow("same table, another filter") << "filtered" << true;
        QTest::newRow("SQL tab") << "sql" << false;
        QTest::newRow("board tab") << "board" << false;
        QTest::newRow("structure of the table") << "structure" << false;
        QTest::newRow("table named in another case") << "cased" << false;
        QTest::newRow("same name in another schema") << "schema" << false;
        QTest::newRow("nothing selected") << "none" << false;
        QTest::newRow("selected id names no tab") << "stale" << false;
    }

    void reconcileKeepsThePanesOnlyOnTheirTable()
    {
        QFETCH(QString, selected);
        QFETCH(bool, keeps);
        const WorkspaceStatePtr workspace = test::idleWorkspace();
        // The hash gives its values in no fixed order. That does no harm, because tabs are
        // selected by id and not by position.
        const QHash<QString, WorkspaceTab> tabs {
            {QStringLiteral("same"), tabOf(WorkspaceTab::Kind::tableData(kPublic, kOrders))},
            {QStringLiteral("filtered"),
             tabOf(WorkspaceTab::Kind::tableData(
                 kPublic, kOrders, filterOn(QStringLiteral("id"), QStringLiteral("2"))))},
            {QStringLiteral("sql"), tabOf(WorkspaceTab::Kind::sql())},
            {QStringLiteral("board"), tabOf(WorkspaceTab::Kind::board(QUuid::createUuid()))},
            {QStringLiteral("structure"),
             tabOf(WorkspaceTab::Kind::tableStructure(kPublic, kOrders))},
            {QStringLiteral("cased"),
             tabOf(WorkspaceTab::Kind::tableData(kPublic, QStringLiteral("Orders")))},
            {QStringLiteral("schema"),
             tabOf(WorkspaceTab::Kind::tableData(QStringLiteral("sales"), kOrders))},
        };
        // All seven tabs are open in every case, including the one that would keep the panes. Only
        // the selection differs, so an open but unselected tab of the table must not be enough.
        workspace->setTabs(tabs.values());
        if (selected == QLatin1String("stale"))
            workspace->setSelectedTabID(QUuid::createUuid());
        else if (selected != QLatin1String("none"))
            workspace->setSelectedTabID(tabs.value(selected).id);

        // The two panes never hold a row at once in the product; each is checked on its own.
        workspace->setNewRowDraft(draft(kPublic, kOrders));
        // The draft was made for public.orders and reconcileRowPanes compares that with the
        // selected tab, dropping the draft when they differ.
        workspace->reconcileRowPanes();
        QCOMPARE(bool(workspace->newRowDraft()), keeps);

        workspace->setNewRowDraft(std::nullopt);
        workspace->setInspectedRow(snapshot(kPublic, kOrders));
        // Made after the row is set, so a kept row gives no signal and a dropped one gives exactly
        // one.
        QSignalSpy rowChanges(workspace.get(), &WorkspaceState::inspectedRowChanged);
        workspace->reconcileRowPanes();
        QCOMPARE(bool(workspace->inspectedRow()), keeps);
        QCOMPARE(rowChanges.count(), keeps ? 0 : 1);
        QVERIFY(!workspace->newRowDraft());
    }

    void updateInspectedRowChangesNothingWhenTheRowIsNotThere_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("fewer values than columns") << "short";
        QTest::newRow("more values than columns") << "long";
        QTest::newRow("another table's tab selected") << "otherTable";
        QTest::newRow("table named in another case") << "cased";
        QTest::newRow("row no longer on the page") << "gone";
        QTest::newRow("inspected row without identity") << "noIdentity";
        QTest::newRow("nothing inspected") << "notInspected";
        QTest::newRow("nothing selected") << "notSelected";
        QTest::newRow("selected tab has no page") << "noPage";
    }

    void updateInspectedRowChangesNothingWhenTheRowIsNotThere()
    {
        QFETCH(QString, situation);
        InspectedPage f;
        // These values would be accepted for the row inspected in the fixture: two columns, and
        // key "2" on the page. Each situation below spoils one condition, so a change that still
        // comes through points at the missing check.
        Row values {QStringLiteral("2"), QStringLiteral("ink")};
        if (situation == QLatin1String("short"))
            values = {QStringLiteral("2")};
        if (situation == QLatin1String("long"))
            values.append(QStringLiteral("extra"));
        if (situation == QLatin1String("otherTable") || situation == QLatin1String("cased")) {
            const QString table = situation == QLatin1String("cased") ? QStringLiteral("Orders")
                                                                      : QStringLiteral("items");
            // The other page gets the same columns and rows as orders, so key "2" would be found
            // on it. Only the comparison of the table's name can stop the write.
            const WorkspaceTab other = tabOf(WorkspaceTab::Kind::tableData(kPublic, table));
            auto page = std::make_shared<TableDataPageState>(kPublic, table);
            page->setColumns(kColumns);
            page->setRows(f.page->rows());
            f.workspace->setTabs({f.tab, other});
            f.workspace->tableDataModels().insert(other.id, page);
            f.workspace->setSelectedTabID(other.id);
            f.page = page;
        }
        if (situation == QLatin1String("gone"))
            f.page->setRows({{QStringLiteral("1"), QStringLiteral("cup")}});
        // The snapshot still has its values, yet without an identity there is nothing to look the
        // row up by.
        if (situation == QLatin1String("noIdentity")) {
            InspectedRowSnapshot row = snapshot(kPublic, kOrders);
            row.identity = std::nullopt;
            f.workspace->inspectRow(row);
        }
        if (situation == QLatin1String("notInspected"))
            f.workspace->inspectRow(std::nullopt);
        if (situation == QLatin1String("notSelected"))
            f.workspace->setSelectedTabID(std::nullopt);
        if (situation == QLatin1String("noPage"))
            f.workspace->tableDataModels().clear();
        // Taken after the situation is set up, as are the spies below, so changes made by the
        // setup itself are not mistaken for changes by updateInspectedRow.
        const QList<Row> rowsBefore = f.page->rows();
        const std::optional<InspectedRowSnapshot> inspectedBefore = f.workspace->inspectedRow();
        QSignalSpy pageChanges(f.page.get(), &TableDataPageState::rowsChanged);
        QSignalSpy rowChanges(f.workspace.get(), &WorkspaceState::inspectedRowChanged);

        f.workspace->updateInspectedRow(values);
        QCOMPARE(f.page->rows(), rowsBefore);
        QCOMPARE(f.workspace->inspectedRow(), inspectedBefore);
        QCOMPARE(pageChanges.count(), 0);
        QCOMPARE(rowChanges.count(), 0);
    }

    void updateInspectedRowWritesThePageAndTheSnapshot()
    {
        InspectedPage f;
        QSignalSpy pageChanges(f.page.get(), &TableDataPageState::rowsChanged);
        // The saved row has a new key: the snapshot must address it by that key from now on.
        const Row saved {QStringLiteral("20"), CellText()};
        // The row is looked up by the identity in the snapshot, still "2", and only then replaced.
        // Taking the key from the new values first would search for "20" and find nothing.
        f.workspace->updateInspectedRow(saved);

        QCOMPARE(f.page->rows(),
                 (QList<Row> {{QStringLiteral("1"), QStringLiteral("cup")}, saved}));
        // The whole row is written in one step, so listeners hear of it once and not once per
        // cell.
        QCOMPARE(pageChanges.count(), 1);
        // Starting from the original snapshot shows that a save changes only the values and the
        // identity; the other fields must come through untouched.
        InspectedRowSnapshot expected = snapshot(kPublic, kOrders);
        expected.values = saved;
        expected.identity = keyOf(QStringLiteral("20"));
        QCOMPARE(f.workspace->inspectedRow(), std::optional(expected));

        // A second save finds the row under its new key.
        const Row again {QStringLiteral("20"), QStringLiteral("ink")};
        // This works only because the first save moved the identity to "20". With the old key the
        // lookup would fail and the call would change nothing.
        f.workspace->updateInspectedRow(again);
        QCOMPARE(f.page->rows().at(1), again);
        QCOMPARE(f.workspace->inspectedRow()->values, again);
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it for its
// slots to be found.
VANTOREL_TEST_MAIN(WorkspaceNavigationTest)
#include "tst_workspace_navigation.moc"
