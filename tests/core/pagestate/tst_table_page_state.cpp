/*
 * Tests TableDataPageState, which holds one page of a relation's rows with its totals, sort,
 * filter and staged edits. The paging test sets the inputs and compares the range, total, page
 * count and next-page answer derived from them. The notification test applies two changes in turn
 * and counts the signals of the second, which should come only if the value differs. The identity
 * tests set columns before rows and then look rows up in both directions, by primary key values
 * or, on a table without a key, by ctid and table oid.
 */
#include "fixtures/TestSupport.h"

#include "core/tables/TableDataPageState.h"

#include <QSignalSpy>
#include <QtTest>
#include <functional>

using namespace vantorel;

namespace {

using Total = std::optional<qint64>;
using Change = std::function<void(TableDataPageState &)>;

// The id is a number of its own, not the column's position in the list; identityByKey() uses ids
// that differ from the positions.
ColumnInfo column(qint32 id, const QString &name, bool primaryKey = false)
{
    ColumnInfo c;
    c.id = id;
    c.name = name;
    c.typeName = QStringLiteral("text");
    c.isPrimaryKey = primaryKey;
    return c;
}

QList<Row> rowsOf(qint64 count)
{
    QList<Row> rows;
    for (qint64 i = 0; i < count; ++i)
        rows.append({QString::number(i)});
    return rows;
}

CompositeFilter oneClause()
{
    FilterClause clause;
    clause.column = QStringLiteral("name");
    clause.value = QStringLiteral("x");
    return {{clause}};
}

// The parent owns the page and deletes it, so callers must not.
TableDataPageState *newPage(QObject *parent)
{
    return new TableDataPageState(QStringLiteral("public"), QStringLiteral("t"), 0,
                                  RelationKind::table, parent);
}

} // namespace

Q_DECLARE_METATYPE(Total)
Q_DECLARE_METATYPE(Change)

class TablePageStateTest : public QObject
{
    Q_OBJECT

private slots:
    void paging_data()
    {
        // In the rows below, first is pageIndex * pageSize + 1 and last is first - 1 + rowCount.
        // The effective total is the exact one, else the estimate unless a filter is set. pages is
        // that total divided by pageSize, rounded up and at least 1, also when the total is
        // absent.
        QTest::addColumn<qint64>("pageIndex");
        QTest::addColumn<qint64>("pageSize");
        QTest::addColumn<qint64>("rowCount");
        QTest::addColumn<Total>("estimate");
        QTest::addColumn<Total>("exact");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<Total>("effective");
        QTest::addColumn<qint64>("pages");
        QTest::addColumn<bool>("hasNext");

        // 4 * 200 + 1 = 801, and 200 rows end at 1000. 1000 / 200 is exactly 5, so index 4 is the
        // last page.
        QTest::newRow("last of five full pages")
            << qint64(4) << qint64(200) << qint64(200) << Total() << Total(1000) << false
            << qint64(801) << qint64(1000) << Total(1000) << qint64(5) << false;
        // 1001 / 200 rounds up to 6: a single extra row needs a page of its own.
        QTest::newRow("one row beyond five pages")
            << qint64(0) << qint64(200) << qint64(200) << Total() << Total(1001) << false
            << qint64(1) << qint64(200) << Total(1001) << qint64(6) << true;
        // Without a total, the row count decides about a next page. 200 of 200 rows may be
        // followed by more, while the 150 of 200 in the case after this one mark the end.
        QTest::newRow("full page, no total")
            << qint64(0) << qint64(200) << qint64(200) << Total() << Total() << false << qint64(1)
            << qint64(200) << Total() << qint64(1) << true;
        QTest::newRow("short page, no total")
            << qint64(0) << qint64(200) << qint64(150) << Total() << Total() << false << qint64(1)
            << qint64(150) << Total() << qint64(1) << false;
        QTest::newRow("total of zero")
            << qint64(0) << qint64(200) << qint64(0) << Total() << Total(0) << false << qint64(1)
            << qint64(0) << Total(0) << qint64(1) << false;
        // An empty page puts last one below first: 3 * 50 + 1 = 151, then 150. The total of zero
        // above gives 1 and 0 in the same way.
        QTest::newRow("empty later page")
            << qint64(3) << qint64(50) << qint64(0) << Total() << Total() << false << qint64(151)
            << qint64(150) << Total() << qint64(1) << false;
        // 1234 / 50 = 24.68, which rounds up to 25.
        QTest::newRow("estimate alone")
            << qint64(2) << qint64(50) << qint64(50) << Total(1234) << Total() << false
            << qint64(101) << qint64(150) << Total(1234) << qint64(25) << true;
        // The estimate of 10000 is for the unfiltered table, so under a filter the total is absent
        // and the full page alone suggests a next one.
        QTest::newRow("estimate not shown under a filter")
            << qint64(0) << qint64(200) << qint64(200) << Total(10000) << Total() << true
            << qint64(1) << qint64(200) << Total() << qint64(1) << true;
        QTest::newRow("filtered count")
            << qint64(0) << qint64(200) << qint64(7) << Total(10000) << Total(7) << true
            << qint64(1) << qint64(7) << Total(7) << qint64(1) << false;
        // The exact count beats the estimate: 42 / 20 rounds up to 3 pages, where 40 would give 2.
        QTest::newRow("count over estimate")
            << qint64(0) << qint64(20) << qint64(20) << Total(40) << Total(42) << false << qint64(1)
            << qint64(20) << Total(42) << qint64(3) << true;
    }

    void paging()
    {
        QFETCH(qint64, pageIndex);
        QFETCH(qint64, pageSize);
        QFETCH(qint64, rowCount);
        QFETCH(Total, estimate);
        QFETCH(Total, exact);
        QFETCH(bool, filtered);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(Total, effective);
        QFETCH(qint64, pages);
        QFETCH(bool, hasNext);

        TableDataPageState page(QStringLiteral("public"), QStringLiteral("t"));
        page.setPageSize(pageSize);
        page.setPageIndex(pageIndex);
        page.setRows(rowsOf(rowCount));
        page.setEstimatedTotal(estimate);
        page.setExactTotal(exact);
        // Setting the filter last shows that it leaves an exact total in place: the "filtered
        // count" row still expects 7.
        if (filtered)
            page.setFilter(oneClause());

        QCOMPARE(page.visibleRange(), std::make_pair(first, last));
        QCOMPARE(page.effectiveTotal(), effective);
        QCOMPARE(page.pageCount(), pages);
        QCOMPARE(page.hasNextPage(), hasNext);
    }

    void startsWithTheDefaults()
    {
        TableDataPageState page(QStringLiteral("s"), QStringLiteral("v"), 16400,
                                RelationKind::view);
        QCOMPARE(page.relationOID(), qint64(16400));
        QCOMPARE(page.relationKind(), RelationKind::view);
        QCOMPARE(page.pageSize(), qint64(200));
        QCOMPARE(page.pageIndex(), qint64(0));
        QCOMPARE(page.loading(), TableDataPageState::LoadingState::initial);
        // Totals start absent rather than 0, because 0 would claim a table known to be empty.
        QVERIFY(!page.estimatedTotal() && !page.exactTotal() && !page.sort() && !page.error());
        QVERIFY(!page.filter().isFiltered());
        QVERIFY(!page.currentBackendPID);
    }

    void notifiesOnlyRealChanges_data()
    {
        // first brings the page into a state, and second is the change under test. The lambdas
        // capture by value because the test table stores them and they run after this function has
        // returned.
        QTest::addColumn<Change>("first");
        QTest::addColumn<Change>("second");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<bool>("notifiesTwice");

        // The empty braces in the second row make an absent cell, that is, a NULL. oneCellOff
        // turns just that cell into empty text, so the comparison has to go down to single cells
        // and keep the two apart.
        const QList<Row> rows = {{QStringLiteral("1"), std::nullopt}, {QStringLiteral("2"), {}}};
        QList<Row> oneCellOff = rows;
        oneCellOff[1][1] = QStringLiteral("");
        QTest::newRow("same rows") << Change([rows](auto &p) { p.setRows(rows); })
                                   << Change([rows](auto &p) { p.setRows(rows); })
                                   << QByteArray(SIGNAL(rowsChanged())) << false;
        QTest::newRow("NULL cell becomes empty text")
            << Change([rows](auto &p) { p.setRows(rows); })
            << Change([oneCellOff](auto &p) { p.setRows(oneCellOff); })
            << QByteArray(SIGNAL(rowsChanged())) << true;
        QTest::newRow("total stays absent")
            << Change([](auto &p) { p.setExactTotal(std::nullopt); })
            << Change([](auto &p) { p.setExactTotal(std::nullopt); })
            << QByteArray(SIGNAL(exactTotalChanged())) << false;
        // 0 is a known total and absent an unknown one, so going from one to the other is a real
        // change.
        QTest::newRow("total 0 then absent")
            << Change([](auto &p) { p.setEstimatedTotal(0); })
            << Change([](auto &p) { p.setEstimatedTotal(std::nullopt); })
            << QByteArray(SIGNAL(estimatedTotalChanged())) << true;
        QTest::newRow("sort with other NULL placement") << Change([](auto &p) {
            p.setSort(SortKey {QStringLiteral("a")});
        }) << Change([](auto &p) {
            p.setSort(SortKey {QStringLiteral("a"), SortDirection::asc, true});
        }) << QByteArray(SIGNAL(sortChanged())) << true;
        const CompositeFilter filter = oneClause();
        CompositeFilter otherValue = filter;
        otherValue.clauses[0].value = QStringLiteral("y");
        QTest::newRow("same filter") << Change([filter](auto &p) { p.setFilter(filter); })
                                     << Change([filter](auto &p) { p.setFilter(filter); })
                                     << QByteArray(SIGNAL(filterChanged())) << false;
        QTest::newRow("filter value edited")
            << Change([filter](auto &p) { p.setFilter(filter); })
            << Change([otherValue](auto &p) { p.setFilter(otherValue); })
            << QByteArray(SIGNAL(filterChanged())) << true;
        // Partitions can repeat a ctid, so the oid is half of a row's identity and a change in the
        // oids alone has to be announced.
        QTest::newRow("table oids alone change")
            << Change([](auto &p) { p.setCtidValues({QStringLiteral("(0,1)")}, {{"1"}}); })
            << Change([](auto &p) { p.setCtidValues({QStringLiteral("(0,1)")}, {{"2"}}); })
            << QByteArray(SIGNAL(ctidValuesChanged())) << true;
        // Staged work sits on rows with an identity.
        const auto keyedRow = [](TableDataPageState &p) {
            // Column id is the key and m is not, so CellKey {0, 1} in the next two cases stages a
            // value for m in the only row.
            p.setColumns({column(1, QStringLiteral("id"), true), column(2, QStringLiteral("m"))});
            p.setRows({{QStringLiteral("1"), QStringLiteral("a")}});
        };
        QTest::newRow("same staged edit") << Change([keyedRow](auto &p) {
            keyedRow(p);
            p.setPendingEdits({{CellKey {0, 1}, std::nullopt}});
        }) << Change([](auto &p) {
            p.setPendingEdits({{CellKey {0, 1}, std::nullopt}});
        }) << QByteArray(SIGNAL(pendingEditsChanged()))
                                          << false;
        QTest::newRow("staged NULL becomes text") << Change([keyedRow](auto &p) {
            keyedRow(p);
            p.setPendingEdits({{CellKey {0, 1}, std::nullopt}});
        }) << Change([](auto &p) {
            // QString() is a null string but still a present value, so it stages empty text. Only
            // std::nullopt stages NULL.
            p.setPendingEdits({{CellKey {0, 1}, QString()}});
        }) << QByteArray(SIGNAL(pendingEditsChanged()))
                                                  << true;
        QTest::newRow("same error") << Change([](auto &p) { p.setError(QStringLiteral("e")); })
                                    << Change([](auto &p) { p.setError(QStringLiteral("e")); })
                                    << QByteArray(SIGNAL(errorChanged())) << false;
        QTest::newRow("loading moves on")
            << Change([](auto &p) { p.setLoading(TableDataPageState::LoadingState::idle); })
            << Change([](auto &p) { p.setLoading(TableDataPageState::LoadingState::pageLoading); })
            << QByteArray(SIGNAL(loadingChanged())) << true;
    }

    void notifiesOnlyRealChanges()
    {
        QFETCH(Change, first);
        QFETCH(Change, second);
        QFETCH(QByteArray, signal);
        QFETCH(bool, notifiesTwice);

        QObject owner;
        TableDataPageState *page = newPage(&owner);
        first(*page);
        // The spy is attached after first has run, so the setup's signals are not counted. A case
        // that notifies twice overall therefore shows 1 here, and one whose second step changes
        // nothing shows 0.
        QSignalSpy spy(page, signal.constData());
        second(*page);
        QCOMPARE(spy.count(), notifiesTwice ? 1 : 0);
    }

    void rowsKeepTheirIdentitiesWhenRewritten()
    {
        // A commit writes returned rows back; the page's row ids must survive it.
        TableDataPageState page(QStringLiteral("public"), QStringLiteral("log"));
        // No column is a primary key, so the identity has to come from the ctid.
        page.setColumns({column(1, QStringLiteral("m"))});
        page.setRows({{QStringLiteral("a")}});
        page.setCtidValues({QStringLiteral("(0,1)")}, {QStringLiteral("16384")});
        page.setRows({{QStringLiteral("b")}});
        // setRows() replaced the cell but left the ctid and oid alone. Had it cleared them, this
        // row would have no identity after the commit.
        QCOMPARE(page.rowIdentity(0),
                 RowIdentity::ctid(QStringLiteral("(0,1)"), QStringLiteral("16384")));
    }

    void identityByKey()
    {
        TableDataPageState page(QStringLiteral("public"), QStringLiteral("t"));
        // The key column sits after a non-key one, and its id is not its position.
        page.setColumns({column(7, QStringLiteral("note")), column(3, QStringLiteral("id"), true)});
        page.setRows({{QStringLiteral("a"), QStringLiteral("10")},
                      {QStringLiteral("b"), std::nullopt},
                      {QStringLiteral("c"), QStringLiteral("")}});
        const std::optional<RowIdentity> first = page.rowIdentity(0);
        QVERIFY(first);
        QCOMPARE(first->kind(), RowIdentity::Kind::primaryKey);
        QCOMPARE(first->values().size(), 1);
        QCOMPARE(first->values().at(0).column.name, QStringLiteral("id"));
        QCOMPARE(first->values().at(0).value, CellText(QStringLiteral("10")));
        QCOMPARE(page.rowIndex(*first), std::optional<qint64>(0));

        // A NULL key finds only the row whose key is NULL, never the empty text.
        const ColumnInfo key = page.columns().at(1);
        QCOMPARE(page.rowIndex(RowIdentity::primaryKey({{key, std::nullopt}})),
                 std::optional<qint64>(1));
        QCOMPARE(page.rowIndex(RowIdentity::primaryKey({{key, QString()}})),
                 std::optional<qint64>(2));
        QCOMPARE(page.rowIndex(RowIdentity::primaryKey({{key, QStringLiteral("11")}})),
                 std::optional<qint64>());
        // Three rows make 0 to 2 valid. One past the end and -1 give an absent identity instead of
        // reading outside the list.
        QVERIFY(!page.rowIdentity(3));
        QVERIFY(!page.rowIdentity(-1));

        // A key column no longer among the columns finds nothing.
        ColumnInfo dropped = column(9, QStringLiteral("gone"), true);
        // The id of 10 alone would match row 0, but every part of a key has to match, and the
        // second part names a column that the page doesn't have.
        QCOMPARE(page.rowIndex(RowIdentity::primaryKey(
                     {{key, QStringLiteral("10")}, {dropped, QStringLiteral("10")}})),
                 std::optional<qint64>());
    }

    void identityByRowID()
    {
        TableDataPageState page(QStringLiteral("public"), QStringLiteral("events"));
        page.setColumns({column(1, QStringLiteral("m"))});
        page.setRows({{QStringLiteral("x")}, {QStringLiteral("x")}, {QStringLiteral("y")}});
        // The lists run parallel to the rows. Rows 0 and 1 share both cell text and ctid, so only
        // the oids 16384 and 16390 tell them apart; row 2 has neither value and so no identity.
        page.setCtidValues({QStringLiteral("(0,1)"), QStringLiteral("(0,1)"), std::nullopt},
                           {QStringLiteral("16384"), QStringLiteral("16390"), std::nullopt});
        const RowIdentity inChild
            = RowIdentity::ctid(QStringLiteral("(0,1)"), QStringLiteral("16390"));
        QCOMPARE(page.rowIdentity(1), std::optional<RowIdentity>(inChild));
        // The same ctid in another partition is another row.
        QCOMPARE(page.rowIndex(inChild), std::optional<qint64>(1));
        QVERIFY(!page.rowIdentity(2));
    }

    void viewWithoutKeyOrRowIDHasNoIdentity()
    {
        TableDataPageState page(QStringLiteral("public"), QStringLiteral("v"), 1,
                                RelationKind::view);
        page.setColumns({column(1, QStringLiteral("m"))});
        page.setRows({{QStringLiteral("x")}});
        // There is no key column and setCtidValues() was not called, so the row stays without an
        // identity; its cell text is not used as a substitute.
        QVERIFY(!page.rowIdentity(0));
    }
};

VANTOREL_TEST_MAIN(TablePageStateTest)
#include "tst_table_page_state.moc"
