/*
 * Runs a read-only result grid against a fake explorer workspace and checks what it hands to its
 * table, sort label, export menu and inspector. Each test builds a Fixture, drives the grid
 * through setSort() or the callbacks in the table's inputs, and reads the outcome back from those
 * same inputs, the workspace or an exported file. Sorting may end after setSort() returns, so
 * tests go through sortBy() or a spy on sortingEnded before they look at the order. Foreign keys
 * exist only once loadCatalogue() has brought in the table's columns, so tests about them call it
 * first.
 */
#include "fixtures/ExplorerWorkspace.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/ResultFiles.h"
#include "fixtures/TestSupport.h"

#include "core/platform/UserDefaults.h"
#include "core/platform/UuidText.h"
#include "core/results/DefaultCopyFormat.h"
#include "ui/results/DataTableView.h"
#include "ui/results/InlineCellEditor.h"
#include "ui/results/ReadOnlyResultGrid.h"
#include "ui/results/ResultExportMenu.h"
#include "ui/results/SortStatusLabel.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(vantorel::Row)

namespace {

// Where customer_id points. The derived columns must carry exactly this target, and its column,
// id, is the one that the filter of an opened customers tab names.
const FKTarget kCustomers {QStringLiteral("public"), QStringLiteral("customers"),
                           QStringLiteral("id")};

// Describes a catalogue column. Only id 1 becomes the primary key, and a column counts as a
// foreign key exactly when a target is given. The type is int4 for each column, which for note
// differs on purpose from the text type in ordersResult(), so a test can tell which source a type
// came from.
ColumnInfo tableColumn(qint32 id, const char *name, std::optional<FKTarget> target = {})
{
    ColumnInfo info;
    info.id = id;
    info.name = QString::fromUtf8(name);
    info.dataType = info.typeName = QStringLiteral("int4");
    info.isPrimaryKey = id == 1;
    info.isForeignKey = target.has_value();
    info.fkTarget = std::move(target);
    return info;
}

QueryResult result(const QString &sql, const QList<QueryColumn> &columns, RowStore rows,
                   bool truncated = false)
{
    QueryResult r;
    r.sql = sql;
    r.columns = columns;
    // The count is read before the store is moved from on the next line; the other order would ask
    // a moved-from store.
    r.fullRowCount = rows.count();
    r.rows = std::move(rows);
    r.truncated = truncated;
    return r;
}

// orders(id, customer_id → customers.id, note) as a user's select * from orders returned it.
QueryResult ordersResult(bool truncated = false)
{
    // The cells are picked so that sorts show: by note the offsets become 2, 0, 1 (a, b, c), and
    // by id the delivered order is already ascending. The second row has a NULL customer_id, for
    // the tests of NULL placement, foreign keys and CSV output.
    return result(
        QStringLiteral("select * from orders"),
        {{QStringLiteral("id"), QStringLiteral("int4")},
         {QStringLiteral("customer_id"), QStringLiteral("int4")},
         {QStringLiteral("note"), QStringLiteral("text")}},
        RowStore::fromRows({{QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("b")},
                            {QStringLiteral("2"), std::nullopt, QStringLiteral("c")},
                            {QStringLiteral("3"), QStringLiteral("9"), QStringLiteral("a")}}),
        truncated);
}

// A read-only grid over an explorer workspace whose catalogue knows public.orders; exports go
// to a temporary folder without a dialog.
struct Fixture
{
    // Comes before the defaults, whose file lies inside this folder. Members are destroyed in
    // reverse order, so the folder outlives everything that uses a path in it.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    test::ExplorerWorkspace ws;
    // Each save request the grid made, in order, so a test can check how often it asked and which
    // name it proposed.
    QList<SaveLocationRequest> prompts;
    // Declared last and therefore destroyed first, while the workspace, the defaults and the
    // folder it was built with still exist.
    std::unique_ptr<ReadOnlyResultGrid> grid;

    explicit Fixture(QueryResult shown = ordersResult(), std::chrono::milliseconds spinner = 200ms)
    {
        // Relation 11 is orders in the fake provider. Its columns are set before the grid is
        // built, so they are ready whenever the grid asks for them.
        ws.provider->setColumns(11,
                                {tableColumn(1, "id"), tableColumn(2, "customer_id", kCustomers),
                                 tableColumn(3, "note")});
        ReadOnlyResultGrid::Options options;
        options.spinnerDelay = spinner;
        options.fitDelay = 1ms;
        // Stands in for the save dialog and answers with the proposed name inside the temporary
        // folder. It captures this, so a Fixture must stay where it was constructed.
        options.savePrompt = [this](QWidget *, const SaveLocationRequest &request) {
            prompts.append(request);
            return std::optional<QString>(dir.filePath(request.proposedFileName));
        };
        grid = std::make_unique<ReadOnlyResultGrid>(std::move(shown), ws.connectionID(),
                                                    ws.workspace, defaults, nullptr, options);
        grid->resize(700, 300);
        grid->show();
    }

    // Returns false when the load fails or the foreign key doesn't turn up in time. The wait looks
    // at customer_id, at index 1; value() gives a default column while there is none, so an early
    // look is harmless.
    bool loadCatalogue()
    {
        if (!ws.load(test::ExplorerWorkspace::catalogue()))
            return false;
        // The grid asks for the table's columns as it derives them; wait until they are in.
        return QTest::qWaitFor([this] { return grid->columns().value(1).fkTarget.has_value(); });
    }

    // Gives a reference to the table's current inputs. Tests call it again after each change, and
    // copy a member when they want to keep it.
    const DataTableInputs &inputs() const { return grid->dataTable()->inputs(); }

    // Sorts and waits for the run to end.
    std::optional<QList<qint64>> sortBy(const std::optional<SortKey> &sort)
    {
        // The spy must exist before setSort(), because a run that ends inside the call would
        // otherwise be missed. For the same reason the spy is checked for a signal already
        // received before waiting for a new one.
        QSignalSpy ended(grid.get(), &ReadOnlyResultGrid::sortingEnded);
        grid->setSort(sort);
        // A timeout returns the impossible order {-1}. It can't be mistaken for nullopt, which
        // means the delivered order.
        if (ended.isEmpty() && !ended.wait(30000))
            return {{-1}};
        return grid->order();
    }
};

SortKey key(const char *column, SortDirection direction = SortDirection::asc,
            bool nullsFirst = false)
{
    return {QString::fromUtf8(column), direction, nullsFirst};
}

// Makes one row per cell; a nullopt cell becomes a NULL in that row.
QList<Row> singleColumn(const QList<CellText> &cells)
{
    QList<Row> rows;
    for (const CellText &cell : cells)
        rows.append({cell});
    return rows;
}

// Rows whose first column is i and second the text "n<i % 97>", i = 0 ..< count.
QList<Row> numbered(int count)
{
    // The first column equals the delivered position, so it shows where a row came from after a
    // sort. The second repeats every 97 rows: rows 0, 97 and 194 all hold n0, which gives long
    // runs of ties.
    QList<Row> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append({QString::number(i), QStringLiteral("n%1").arg(i % 97)});
    return rows;
}

// Reads the first column as numbers, in the order the store gives its rows. For the orders fixture
// these are ids from 1, not offsets from 0. The first column must hold no NULL, since the cell is
// dereferenced unchecked.
QList<qint64> deliveredOrderOf(const RowStore &rows)
{
    QList<qint64> positions;
    for (qint64 i = 0; i < rows.count(); ++i)
        positions.append(rows.cell(i, 0)->toLongLong());
    return positions;
}

} // namespace

// Qt Test calls each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot whose name it extends. No state is kept in the class, so the tests don't
// depend on their order.
class ReadOnlyGridTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void derivedColumnsKeyAndReason()
    {
        Fixture f;
        QVERIFY(f.loadCatalogue());
        const QList<ColumnInfo> columns = f.inputs().columns;
        QCOMPARE(columns.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Ids are positions counted from 1. The types must come from the result: for note the
            // result says text while the catalogue says int4, so taking the catalogue's type would
            // fail at i = 2.
            QCOMPARE(columns.at(i).id, i + 1);
            QCOMPARE(columns.at(i).typeName, f.grid->result().columns.at(i).dataType);
            QCOMPARE(columns.at(i).dataType, f.grid->result().columns.at(i).dataType);
            QVERIFY(!columns.at(i).isPrimaryKey); // the table's key is not the result's
            QCOMPARE(columns.at(i).isForeignKey, i == 1);
        }
        QCOMPARE(columns.at(1).fkTarget, std::optional<FKTarget>(kCustomers));

        QCOMPARE(f.inputs().widthStoreKey,
                 QStringLiteral("DataGrid.widths.sql.") + uuidText(f.ws.connectionID()));
        // Spells out the UUID form by hand, upper case without braces, so a change in uuidText()
        // that would orphan stored widths is caught even though the check above uses that function
        // itself.
        QVERIFY(f.inputs().widthStoreKey.endsWith(
            f.ws.connectionID().toString(QUuid::WithoutBraces).toUpper()));
        QVERIFY(!f.inputs().isEditable);
        QCOMPARE(f.inputs().readOnlyReason,
                 std::optional<QString>(QStringLiteral(
                     "Result isn't editable — needs a single-table query that includes its "
                     "primary key")));
        // Opening a cell shows why it cannot be edited, and follows the read-only flag.
        QVERIFY(QTest::qWaitForWindowExposed(f.grid.get()));
        f.grid->dataTable()->openCellEditor(0, 2);
        QVERIFY(f.grid->dataTable()->cellEditor());
        QVERIFY(!f.grid->dataTable()->cellEditor()->canEdit());
        QCOMPARE(f.grid->dataTable()->cellEditor()->reasonLabel()->text(),
                 *f.inputs().readOnlyReason);
        // The open editor is closed before the flag changes, so the reason read further down comes
        // from a newly opened one.
        f.grid->dataTable()->closeEditPopover();
        f.ws.workspace->setReadOnly(true);
        // The connection's reason takes the place of the one about the query. It is compared right
        // after setReadOnly(), so the grid has to update within that call.
        QCOMPARE(f.inputs().readOnlyReason,
                 std::optional<QString>(QStringLiteral("Connection is read-only")));
        f.grid->dataTable()->openCellEditor(0, 2);
        QCOMPARE(f.grid->dataTable()->cellEditor()->reasonLabel()->text(),
                 QStringLiteral("Connection is read-only"));
    }

    void aFailedColumnLoadIsNotAskedInALoop()
    {
        using Load = test::FakeSchemaProvider::Load;
        Fixture f;
        // Holding keeps the grid's column request pending, so it can be made to fail while it is
        // in flight.
        f.ws.provider->setHoldLoads(true);
        QVERIFY(f.ws.load(test::ExplorerWorkspace::catalogue()));
        QTRY_COMPARE(f.ws.provider->waitingLoads(), 1);
        f.ws.provider->failLoad(Load::columns, 11, QStringLiteral("server gone"));
        // Holding is turned off before the release, so the later retry can run without being
        // released by hand.
        f.ws.provider->setHoldLoads(false);
        f.ws.provider->releaseLoads();
        QTRY_VERIFY(f.ws.store().columnsByOID().value(11).isFailed());
        // Gives a grid that asks again on each failure 200 ms to do so. One call in total proves
        // that it stayed quiet.
        QTest::qWait(200);
        QCOMPARE(f.ws.provider->callCount(Load::columns), 1);
        QVERIFY(!f.inputs().columns.value(1).isForeignKey);

        // The next change of the schema index asks once more, and then the keys are found.
        f.ws.provider->clearFailures();
        // Loads the columns of another relation, 10. The grid doesn't ask for this itself; it only
        // sees the schema index change and takes that as its cue to ask for 11 again.
        f.ws.store().loadColumns(10);
        QTRY_VERIFY(f.inputs().columns.value(1).isForeignKey);
        // Counts relation 11 alone, because the load of 10 is a columns call too. The two are the
        // failed request and the one that succeeded.
        QCOMPARE(f.ws.provider->requestedRelations(Load::columns).count(11), 2);
    }

    void copiesInTheDefaultFormat()
    {
        Fixture f;
        QCOMPARE(f.inputs().defaultCopyFormat, ExportFormat::json);
        // The setting changes while the grid is already showing, so the new format has to reach
        // the inputs without a rebuild. QTRY allows for the change arriving through the event
        // loop.
        f.defaults.setValue(DefaultCopyFormat::kKey, QStringLiteral("csv"));
        QTRY_COMPARE(f.inputs().defaultCopyFormat, ExportFormat::csv);
    }

    void sortsTheDeliveredRows_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QList<CellText>>("cells");
        QTest::addColumn<SortKey>("sort");
        QTest::addColumn<QList<qint64>>("expected");
        // Offsets 1 and 4 tie on 9, and 2 and 5 are both NULL. Ascending gives 2, 9, 9, 10, which
        // is 3, 1, 4, 0, with the NULLs 2, 5 behind.
        const QList<CellText> numbers {QStringLiteral("10"), QStringLiteral("9"), std::nullopt,
                                       QStringLiteral("2"),  QStringLiteral("9"), std::nullopt};
        const auto desc = SortDirection::desc;
        QTest::newRow("asc, NULLs last")
            << "int4" << numbers << key("v") << QList<qint64> {3, 1, 4, 0, 2, 5};
        // Descending isn't the ascending list reversed: the tied offsets still come as 1, 4, and
        // the NULLs stay at the end because their place depends on nullsFirst and not on the
        // direction.
        QTest::newRow("desc, NULLs last")
            << "int4" << numbers << key("v", desc) << QList<qint64> {0, 1, 4, 3, 2, 5};
        QTest::newRow("asc, NULLs first") << "int4" << numbers << key("v", SortDirection::asc, true)
                                          << QList<qint64> {2, 5, 3, 1, 4, 0};
        QTest::newRow("desc, NULLs first")
            << "int4" << numbers << key("v", desc, true) << QList<qint64> {2, 5, 0, 1, 4, 3};
        // Numbers only for the exact lower-case names; other type texts sort as text, which
        // reads the digits after a point as one number.
        const QList<CellText> decimals {QStringLiteral("1.5"), QStringLiteral("1.25")};
        QTest::newRow("numeric") << "numeric" << decimals << key("v") << QList<qint64> {1, 0};
        // As text the parts after the point are compared as whole numbers, 5 against 25, so 1.5
        // comes first and the order is 0, 1. As numbers 1.25 is smaller, which gives 1, 0 in the
        // row above.
        QTest::newRow("NUMERIC as text")
            << "NUMERIC" << decimals << key("v") << QList<qint64> {0, 1};
        // Column names match by exact case, so V finds nothing in a result whose column is v.
        QTest::newRow("unknown column: delivered order")
            << "int4" << numbers << key("V") << QList<qint64> {0, 1, 2, 3, 4, 5};
    }

    // Runs each data row twice, over rows in memory and over spilled rows, since both kinds of
    // store must sort alike.
    void sortsTheDeliveredRows()
    {
        QFETCH(QString, type);
        QFETCH(QList<CellText>, cells);
        QFETCH(SortKey, sort);
        QFETCH(QList<qint64>, expected);
        for (const bool spilled : {false, true}) {
            const QList<Row> rows = singleColumn(cells);
            Fixture f(result(QStringLiteral("select v from t"), {{QStringLiteral("v"), type}},
                             spilled ? test::spilledStore(rows) : RowStore::fromRows(rows)));
            const std::optional<QList<qint64>> order = f.sortBy(sort);
            // The list 0 to 5 marks the case where no order may be set at all. Any other list,
            // even 0, 1 from the NUMERIC row, is expected as a real order. A new data row of six
            // cells that sorts into its delivered order would therefore end up in this branch by
            // mistake.
            if (expected == QList<qint64> {0, 1, 2, 3, 4, 5}) {
                QCOMPARE(order, std::nullopt);
                continue;
            }
            QCOMPARE(order, std::optional<QList<qint64>>(expected));
            // The grid and the export menu show the rows in that order, without copies.
            const RowStore shown = f.inputs().rows;
            // The reordered backing shows that the sort put an order over the existing rows
            // instead of building a second store.
            QCOMPARE(shown.backing(), RowStore::Backing::reordered);
            for (qsizetype i = 0; i < expected.size(); ++i)
                QCOMPARE(shown.row(i), rows.at(expected.at(i)));
            QCOMPARE(f.grid->exportMenu()->allRows(), shown);
            QCOMPARE(f.inputs().sort, std::optional<SortKey>(sort));
            QCOMPARE(f.grid->sortLabel()->sort(), std::optional<SortKey>(sort));
        }
    }

    void twoColumnsOfOneNameSortByTheFirst()
    {
        Fixture f(result(QStringLiteral("select a.v, b.v from a, b"),
                         {{QStringLiteral("v"), QStringLiteral("int4")},
                          {QStringLiteral("v"), QStringLiteral("int4")}},
                         RowStore::fromRows({{QStringLiteral("2"), QStringLiteral("1")},
                                             {QStringLiteral("1"), QStringLiteral("2")}})));
        // The first column holds 2, 1 and so gives 1, 0; sorting by the second, which holds 1, 2,
        // would have given 0, 1.
        QCOMPARE(f.sortBy(key("v")), std::optional<QList<qint64>>({1, 0}));
    }

    void supersededSortsNeverWriteTheOrder()
    {
        // So many spilled rows keep the first sort busy when the second setSort() arrives, which
        // follows without a return to the event loop.
        const QList<Row> rows = numbered(200000);
        Fixture f(result(QStringLiteral("select id, tag from t"),
                         {{QStringLiteral("id"), QStringLiteral("int4")},
                          {QStringLiteral("tag"), QStringLiteral("text")}},
                         test::spilledStore(rows)));
        QSignalSpy ended(f.grid.get(), &ReadOnlyResultGrid::sortingEnded);
        QSignalSpy orders(f.grid.get(), &ReadOnlyResultGrid::orderChanged);

        // Descending by id, at once replaced by ascending by tag: only the second decides.
        f.grid->setSort(key("id", SortDirection::desc));
        f.grid->setSort(key("tag"));
        // Both runs must report their end, the replaced one included, yet only one order may be
        // written. The long limit is for slow machines and costs nothing when the sorts finish
        // early.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 180000);
        QCOMPARE(orders.size(), 1);
        const RowStore shown = f.grid->displayedRows();
        QCOMPARE(shown.cell(0, 1), CellText(QStringLiteral("n0")));
        QCOMPARE(shown.cell(1, 1), CellText(QStringLiteral("n0")));
        QCOMPARE(shown.cell(0, 0), CellText(QStringLiteral("0"))); // ties keep delivered order
        QCOMPARE(shown.cell(1, 0), CellText(QStringLiteral("97")));
        QCOMPARE(shown.cell(shown.count() - 1, 1), CellText(QStringLiteral("n96")));

        // A sort cleared before it ends leaves the delivered order alone when it comes back.
        f.grid->setSort(key("id", SortDirection::desc));
        f.grid->setSort(std::nullopt);
        // Checked at once, before any event is handled: clearing must not wait for the running
        // sort. The same check is repeated after the end count reaches 4, when a late result would
        // have had its chance to overwrite the order.
        QCOMPARE(f.grid->order(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 4, 180000);
        QCOMPARE(f.grid->order(), std::nullopt);
        QCOMPARE(f.inputs().rows, f.grid->result().rows);
        QVERIFY(!f.grid->isSorting());
    }

    void clearingRestoresTheDeliveredOrder()
    {
        Fixture f;
        QCOMPARE(f.sortBy(key("note")), std::optional<QList<qint64>>({2, 0, 1}));
        QVERIFY(f.grid->sortLabel()->clearButton()->isVisibleTo(f.grid.get()));
        // Clears through the button, the way a user does. The checks follow without a wait, so the
        // click must restore the delivered order before it returns.
        f.grid->sortLabel()->clearButton()->click();
        QCOMPARE(f.grid->sort(), std::nullopt);
        QCOMPARE(f.grid->order(), std::nullopt);
        QCOMPARE(deliveredOrderOf(f.inputs().rows), (QList<qint64> {1, 2, 3}));
        QCOMPARE(f.inputs().sort, std::nullopt);
    }

    void headerClicksSort()
    {
        Fixture f;
        QSignalSpy ended(f.grid.get(), &ReadOnlyResultGrid::sortingEnded);
        // Calls the callback the table itself would use, so no mouse event is needed. Descending
        // by customer_id gives 9, 7, NULL, which are the ids 3, 1, 2.
        f.inputs().onSortChange(key("customer_id", SortDirection::desc));
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(deliveredOrderOf(f.inputs().rows), (QList<qint64> {3, 1, 2}));
    }

    // With a delay of 0 ms a spilled sort must turn the spinner on and off once, while a sort in
    // memory must not touch it.
    void theSpinnerWaitsForSpilledRows()
    {
        const QList<Row> rows = numbered(20000);
        for (const bool spilled : {false, true}) {
            Fixture f(result(QStringLiteral("select id, tag from t"),
                             {{QStringLiteral("id"), QStringLiteral("int4")},
                              {QStringLiteral("tag"), QStringLiteral("text")}},
                             spilled ? test::spilledStore(rows) : RowStore::fromRows(rows)),
                      0ms);
            QList<bool> shown;
            // Visibility is recorded at the moment of each change, so the list proves both the
            // number of changes and that the spinner was already in step when the signal came.
            connect(f.grid.get(), &ReadOnlyResultGrid::isSortingChanged, f.grid.get(),
                    [&] { shown.append(f.grid->spinner()->isVisibleTo(f.grid.get())); });
            // An unset order becomes an empty list here, so a sort that failed shows up as a wrong
            // size.
            QCOMPARE(f.sortBy(key("tag")).value_or(QList<qint64>()).size(), rows.size());
            QVERIFY(!f.grid->isSorting());
            QCOMPARE(shown, (spilled ? QList<bool> {true, false} : QList<bool> {}));
        }
        // A long delay ends with the sort: the spinner never shows.
        Fixture f(result(QStringLiteral("select v from t"),
                         {{QStringLiteral("v"), QStringLiteral("int4")}},
                         test::spilledStore(numbered(10))),
                  300ms);
        QSignalSpy sorting(f.grid.get(), &ReadOnlyResultGrid::isSortingChanged);
        QVERIFY(f.sortBy(key("v")));
        // Waits 400 ms, longer than the 300 ms delay, so a timer left running after the sort would
        // fire and be counted.
        QTest::qWait(400);
        QCOMPARE(sorting.size(), 0);
    }

    void truncationNotice_data()
    {
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<bool>("sorted");
        QTest::newRow("truncated and sorted") << true << true;
        QTest::newRow("truncated only") << true << false;
        QTest::newRow("sorted only") << false << true;
        QTest::newRow("neither") << false << false;
    }

    // The notice needs both conditions, as neither a truncated result in its delivered order nor a
    // sorted complete one calls for a warning. The label text is checked in all four cases, so it
    // must exist even while the notice is hidden.
    void truncationNotice()
    {
        QFETCH(bool, truncated);
        QFETCH(bool, sorted);
        Fixture f(ordersResult(truncated));
        if (sorted)
            f.sortBy(key("id"));
        QCOMPARE(f.grid->truncationNotice()->isVisibleTo(f.grid.get()), truncated && sorted);
        const QList<QLabel *> labels = f.grid->truncationNotice()->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
            return label->text() == QStringLiteral("Sorted loaded rows only");
        }));
    }

    void selectionFeedsTheInspector()
    {
        Fixture f;
        QVERIFY(f.loadCatalogue());
        // By note the displayed ids are 3, 1, 2. Offset 1 is then the row with id 1, and its
        // rowIndex is 2. Without the sort offset 1 would be id 2, so the values also prove that
        // displayed offsets are used.
        f.sortBy(key("note"));
        // One row: the displayed row, numbered from 1, never written back.
        f.inputs().onRowSelected(1);
        std::optional<InspectedRowSnapshot> inspected = f.ws.workspace->inspectedRow();
        QVERIFY(inspected);
        QCOMPARE(inspected->schema, QString());
        QCOMPARE(inspected->table, QStringLiteral("Query result"));
        QCOMPARE(inspected->rowIndex, 2);
        QCOMPARE(inspected->values,
                 (Row {QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("b")}));
        QCOMPARE(inspected->columns, f.grid->columns());
        QCOMPARE(inspected->identity, std::nullopt);

        // Positions outside the rows, and no position at all, change nothing.
        for (const std::optional<qint64> position :
             {std::optional<qint64>(), std::optional<qint64>(-1), std::optional<qint64>(3)}) {
            f.inputs().onRowSelected(position);
            QCOMPARE(f.ws.workspace->inspectedRow(), inspected);
        }
        // An empty selection and a single row leave the inspector as it is; only several rows at
        // once clear it.
        f.inputs().onSelectionChanged({});
        QCOMPARE(f.ws.workspace->inspectedRow(), inspected);
        f.inputs().onSelectionChanged({1});
        QCOMPARE(f.ws.workspace->inspectedRow(), inspected);
        f.inputs().onSelectionChanged({0, 1, 2});
        QCOMPARE(f.ws.workspace->inspectedRow(), std::nullopt);
        // The offsets are kept as given, and the export menu must hold the same set.
        QCOMPARE(f.grid->selectedOffsets(), (QSet<qint64> {0, 1, 2}));
        QCOMPARE(f.grid->exportMenu()->selectedOffsets(), (QSet<qint64> {0, 1, 2}));
    }

    void foreignKeysOpenTheTarget()
    {
        Fixture f;
        QVERIFY(f.loadCatalogue());
        f.sortBy(key("id", SortDirection::desc)); // rows 3, 2, 1
        // Serves as the baseline, so the later counts show exactly how many tabs were opened.
        const qsizetype tabs = f.ws.workspace->tabs().size();

        // The clause of the newest tab, which must be a filtered customers tab.
        const auto lastClause = [&] {
            const WorkspaceTab tab = f.ws.workspace->tabs().constLast();
            const bool customers = tab.kind.schema() == QStringLiteral("public")
                && tab.kind.table() == QStringLiteral("customers")
                && tab.kind.filter().clauses.size() == 1;
            return customers ? std::optional(tab.kind.filter().clauses.constFirst()) : std::nullopt;
        };
        // The arguments are column, then row. Row 0 shows id 3 here, whose customer_id is 9; in
        // delivered order it would have been 7.
        f.inputs().onFKNavigate(1, 0);
        QCOMPARE(f.ws.workspace->tabs().size(), tabs + 1);
        std::optional<FilterClause> clause = lastClause();
        QVERIFY(clause);
        QCOMPARE(clause->column, QStringLiteral("id"));
        QCOMPARE(clause->op, FilterOperator::equal);
        QCOMPARE(clause->value, QStringLiteral("9"));

        // Row 1 shows id 2. A NULL still opens a tab, but it filters with isNull and an empty
        // value, since no equality matches NULL.
        f.inputs().onFKNavigate(1, 1); // a NULL cell
        QCOMPARE(f.ws.workspace->tabs().size(), tabs + 2);
        clause = lastClause();
        QVERIFY(clause);
        QCOMPARE(clause->op, FilterOperator::isNull);
        QCOMPARE(clause->value, QString());

        // Not a foreign key, a column or row outside the result: nothing opens.
        for (const auto &[column, row] :
             QList<std::pair<int, qint64>> {{0, 0}, {2, 0}, {-1, 0}, {3, 0}, {1, -1}, {1, 3}})
            f.inputs().onFKNavigate(column, row);
        QCOMPARE(f.ws.workspace->tabs().size(), tabs + 2);
    }

    void exportAllWritesTheSortedOrder()
    {
        Fixture f;
        f.sortBy(key("note"));
        QCOMPARE(f.grid->exportMenu()->suggestedName(), QStringLiteral("query-result"));
        // The spy is set up before the export starts. wait() only sees signals sent from then on,
        // so this relies on the file being reported after exportAllRows() has returned.
        QSignalSpy written(&f.grid->exportMenu()->exporter(), &ResultExporter::exportWritten);
        f.grid->exportMenu()->exportAllRows(ExportFormat::csv);
        QVERIFY(written.wait(5000));
        QCOMPARE(f.prompts.size(), 1);
        QVERIFY(f.prompts.first().proposedFileName.startsWith(QStringLiteral("query-result")));
        const QString path = written.first().first().toString();
        // The rows come in note order, ids 3, 1, 2. The NULL customer_id of id 2 becomes an empty
        // field, giving 2,,c, and lines end in CRLF.
        QCOMPARE(test::fileBytes(path),
                 QByteArray("id,customer_id,note\r\n3,9,a\r\n1,7,b\r\n2,,c\r\n"));
    }

    void gallery_data() { test::addSchemeRows(); }

    void gallery()
    {
        // The scheme is applied before the grid exists, so the grid is built under the colours it
        // will be shot in.
        const bool dark = test::applySchemeRow();
        // Truncated and sorted together, so that the notice about loaded rows is in the picture as
        // well.
        Fixture f(ordersResult(true));
        QVERIFY(f.loadCatalogue());
        QVERIFY(QTest::qWaitForWindowExposed(f.grid.get()));
        f.sortBy(key("note", SortDirection::desc, true));
        f.grid->dataTable()->applyAutoFit();
        QVERIFY(test::saveShot(*f.grid, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("read-only-grid"), dark));
    }
};

VANTOREL_WIDGET_TEST_MAIN(ReadOnlyGridTest)
#include "tst_read_only_grid.moc"
