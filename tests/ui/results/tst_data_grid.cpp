/*
 * Drives the result grid as a user and its host would: synthetic mouse and key events go in, and
 * callbacks, model data and stored widths are read back out. Apart from the cell content cases,
 * which query RowStoreTableModel directly, the tests build a Host, change its inputs struct and
 * pass it to setInputs to see what the grid shows, reports or reloads. Widths go to a defaults
 * file in the Host's own temporary directory, so one test's widths cannot reach the next. Several
 * checks first wait for window exposure or poll, because layout and auto-fit may settle only once
 * events have run.
 */
#include "fixtures/ResultFiles.h"
#include "fixtures/TestSupport.h"

#include "core/platform/UserDefaults.h"
#include "core/results/GridWidths.h"
#include "ui/results/DataNSTableView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/RowStoreTableModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;

// QTest::addColumn and QFETCH carry values as metatypes, and cellContent passes whole row lists
// that way. The macro has to stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(QList<vantorel::Row>)

namespace {

using namespace std::chrono_literals;

// The same key is handed to the grid and used to look into the defaults, so a check that nothing
// was saved looks in the place where the grid would write.
const QString kWidthsKey = QStringLiteral("DataGrid.widths.sql.test");

ColumnInfo column(const char *name, const char *typeName)
{
    ColumnInfo info;
    info.name = QString::fromUtf8(name);
    info.typeName = QString::fromUtf8(typeName);
    info.dataType = info.typeName;
    return info;
}

QList<ColumnInfo> idAndNote()
{
    return {column("id", "int4"), column("note", "text")};
}

// Row i holds the texts "i" and "note i", so a row's content tells its original position:
// numberedRows(20).at(5) is {"5", "note 5"}. Tests rely on this to build the rows they expect.
QList<Row> numberedRows(int count)
{
    QList<Row> rows;
    for (int i = 0; i < count; ++i)
        rows.append({QString::number(i), QStringLiteral("note %1").arg(i)});
    return rows;
}

// A host as the result grids are: it keeps the sort the grid asks for and hands it back, and
// notes what the grid reports.
struct Host
{
    // The order of these members matters: the defaults file lies in dir and the grid is built on
    // defaults, so each must exist before the next and outlive it on destruction.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    DataTableView grid {defaults, nullptr, 1ms};
    DataTableInputs inputs;
    // Every report is appended, so a test can check the latest with last() or, after a clear(),
    // prove that none came.
    QList<std::optional<qint64>> rowSelections;
    QList<QSet<qint64>> selections;

    explicit Host(QList<ColumnInfo> columns = idAndNote(),
                  RowStore rows = RowStore::fromRows(numberedRows(20)))
    {
        inputs.columns = std::move(columns);
        inputs.rows = std::move(rows);
        inputs.widthStoreKey = kWidthsKey;
        // Runs inside the grid's own call, so setInputs is entered again while the grid is still
        // handling the header click. The sort shown in the titles is therefore the one the host
        // handed back.
        inputs.onSortChange = [this](const std::optional<SortKey> &sort) {
            inputs.sort = sort;
            grid.setInputs(inputs);
        };
        inputs.onRowSelected = [this](std::optional<qint64> row) {
            rowSelections.append(row);
        };
        inputs.onSelectionChanged = [this](const QSet<qint64> &rows) {
            selections.append(rows);
        };
        grid.resize(900, 400);
        grid.show();
        grid.setInputs(inputs);
    }

    QHeaderView *header() const { return grid.tableView()->horizontalHeader(); }
    QString title(int section) const
    {
        return grid.model()->headerData(section, Qt::Horizontal).toString();
    }
    // Gives the middle of a row in viewport coordinates. The scroll offset is subtracted, so it
    // also works on a scrolled grid, but the row must be in view for a click there to hit it.
    // Unscrolled, row 2 lies 2.5 row heights down.
    QPoint rowPoint(int row) const
    {
        return QPoint(20,
                      row * DataNSTableView::kRowHeight + DataNSTableView::kRowHeight / 2
                          - grid.tableView()->verticalScrollBar()->value());
    }
};

// Delivers the event before returning, so the caller can check its effect at once. The buttons
// argument is the state held after the event: left during a press or move, none on release.
void mouse(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Drags the right edge of a header section by dx, as a user does.
void dragSectionEdge(QHeaderView *header, int section, int dx)
{
    const int edge = header->sectionViewportPosition(section) + header->sectionSize(section) - 1;
    const int y = header->height() / 2;
    QWidget *viewport = header->viewport();
    mouse(viewport, QEvent::MouseButtonPress, {edge, y}, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        mouse(viewport, QEvent::MouseMove, {edge + dx * step / 4, y}, Qt::LeftButton);
}

// Only the release matters here: it comes at x = 1, far from where the drag stopped, and the width
// set by the last move is expected to stay.
void endDrag(QHeaderView *header)
{
    mouse(header->viewport(), QEvent::MouseButtonRelease, {1, header->height() / 2}, Qt::NoButton);
}

// Clicks 15 pixels in from the left edge of the section, clear of the resize handle, so that the
// click counts as a sort request and not as the start of a drag.
void clickSection(QHeaderView *header, int section)
{
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 15, header->height() / 2));
}

// Counts what the header measures of its sections.
class SectionMeasureCount : public QProxyStyle
{
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        if (type == CT_HeaderSection)
            ++measured;
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    mutable int measured = 0;
};

} // namespace

// QtTest runs the private slots as tests, and cellContent once for each row that cellContent_data
// adds. As the class is defined in a .cpp file, the moc output has to be included at the end.
class DataGridTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headerClicksCycleTheSortThroughTheHost()
    {
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        QStringList titles;
        // One column runs through ascending, descending and the NASC state, and the fourth click
        // takes the sort away, which leaves the bare name in the title.
        for (int click = 0; click < 4; ++click) {
            clickSection(host.header(), 0);
            titles.append(host.title(0));
        }
        QCOMPARE(titles,
                 (QStringList {QStringLiteral("id  \u25b4 ASC"), QStringLiteral("id  \u25be DESC"),
                               QStringLiteral("id  \u2205\u2191 NASC"), QStringLiteral("id")}));
        QVERIFY(!host.inputs.sort);
        // Moving to another column replaces the sort instead of adding to it, and the new column
        // starts at ascending.
        clickSection(host.header(), 0);
        clickSection(host.header(), 1);
        QCOMPARE(host.inputs.sort, (SortKey {QStringLiteral("note"), SortDirection::asc, false}));
        QCOMPARE(host.title(0), QStringLiteral("id"));
        QCOMPARE(host.title(1), QStringLiteral("note  \u25b4 ASC"));
    }

    void onlyDataChangesReload()
    {
        Host host;
        // The spies are made after the Host has set its first inputs, so that initial load is not
        // counted.
        QSignalSpy resets(host.grid.model(), &QAbstractItemModel::modelReset);
        QSignalSpy retitles(host.grid.model(), &QAbstractItemModel::headerDataChanged);
        // Neither a sort marker nor a read-only reason alters the rows, so the headers are
        // announced as changed and the model is not reset.
        host.inputs.sort = SortKey {QStringLiteral("note"), SortDirection::desc, false};
        host.inputs.readOnlyReason = QStringLiteral("Read-only connection");
        host.grid.setInputs(host.inputs);
        QCOMPARE(host.title(1), QStringLiteral("note  \u25be DESC"));
        QVERIFY(!retitles.isEmpty());
        QVERIFY(resets.isEmpty());

        // A staged delete changes how cells look, so it does reset the model. The count of one
        // covers both setInputs calls since the spy was made.
        host.inputs.pendingDelete.insert(3);
        host.grid.setInputs(host.inputs);
        QCOMPARE(resets.size(), 1);
        QVERIFY(
            host.grid.model()->index(3, 0).data(RowStoreTableModel::IsPendingDeleteRole).toBool());
    }

    void userResizesAreRememberedAutoFitsAreNot()
    {
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        // A resize makes the columns fit anew. The wait gives any delayed work time to run, so
        // that a width wrongly saved by auto-fit would be in the defaults by the next check.
        host.grid.resize(1000, 400);
        QTest::qWait(20);
        QVERIFY(!host.defaults.contains(kWidthsKey));

        const double before = host.grid.columnWidth(0);
        dragSectionEdge(host.header(), 0, 60);
        QCOMPARE(host.grid.columnWidth(0), before + 60);
        QVERIFY2(!host.defaults.contains(kWidthsKey), "nothing is written while dragging");
        endDrag(host.header());
        // The whole hash is compared, so this also shows that the note column, which was not
        // dragged, has no entry.
        const QHash<QString, double> saved = persistedGridWidths(host.defaults, kWidthsKey);
        QCOMPARE(saved, (QHash<QString, double> {{QStringLiteral("id"), before + 60}}));

        // Later auto-fits and a rebuild with the same key keep the user's width.
        host.grid.resize(700, 400);
        QTest::qWait(20);
        QCOMPARE(host.grid.columnWidth(0), before + 60);
        // Showing a different column set in between removes the id section, so when it comes back
        // its width has to be found again by column name. The final comparison shows that "other"
        // left no entry of its own.
        host.inputs.columns = {column("other", "text")};
        host.grid.setInputs(host.inputs);
        host.inputs.columns = idAndNote();
        host.grid.setInputs(host.inputs);
        QCOMPARE(host.grid.columnWidth(0), before + 60);
        QCOMPARE(persistedGridWidths(host.defaults, kWidthsKey), saved);
    }

    void autoFitFollowsTheViewport()
    {
        Host host({column("note", "text")});
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        // With far more room than one column needs, the fit stops at 784 instead of filling the
        // view.
        host.grid.resize(2000, 400);
        QTRY_COMPARE(host.grid.columnWidth(0), 784.0);
        host.grid.resize(400, 400);
        // The column takes the viewport less 12 pixels and its section the viewport less 4, so 8
        // pixels of the section are spacing. A viewport 398 wide would give a column of 386 and a
        // header length of 394.
        const int available = host.grid.tableView()->viewport()->width();
        QTRY_COMPARE(host.grid.columnWidth(0), double(available - 12));
        // The spacing between columns is part of each section, so the column fills the view.
        QCOMPARE(host.header()->length(), available - 4);
    }

    // Sizing each column of a wide result asked the header for its height, which measures its
    // sections: time quadratic in the columns, 1.3 s for 1,500. The grid still scrolls over all.
    void aWideResultIsSizedInOnePass()
    {
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        auto *style = new SectionMeasureCount;
        // setStyle does not take ownership, so the grid is made the parent and deletes the style
        // with itself.
        style->setParent(&host.grid);
        host.header()->setStyle(style);
        const int count = 1500;
        QList<ColumnInfo> wide;
        Row row;
        for (int i = 0; i < count; ++i) {
            wide.append(column(qPrintable(QStringLiteral("c%1").arg(i)), "int4"));
            row.append(QString::number(i));
        }
        host.inputs.columns = wide;
        host.inputs.rows = RowStore::fromRows({row});
        host.grid.setInputs(host.inputs);
        // The bound grows with the column count: 20 for each of 1,500 columns is 30,000, whereas
        // measuring all sections once per column would come to 2,250,000.
        QVERIFY2(style->measured < 20 * count, qPrintable(QString::number(style->measured)));
        const DataNSTableView *table = host.grid.tableView();
        QCOMPARE(host.header()->count(), count);
        // Scrolling is by pixel, so the range has to be the full header length less what the
        // viewport shows.
        QCOMPARE(table->horizontalScrollBar()->maximum(),
                 host.header()->length() - table->viewport()->width());
        QVERIFY(table->horizontalScrollBar()->maximum() > 0);
    }

    void selectionIsReported()
    {
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        QWidget *rows = host.grid.tableView()->viewport();
        QTest::mouseClick(rows, Qt::LeftButton, {}, host.rowPoint(2));
        QCOMPARE(host.rowSelections.last(), std::optional<qint64>(2));
        QCOMPARE(host.selections.last(), QSet<qint64> {2});
        // With two rows chosen there is no single row to name, so the row callback gets nullopt
        // while the set callback gets both.
        QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, host.rowPoint(5));
        QCOMPARE(host.rowSelections.last(), std::nullopt);
        QCOMPARE(host.selections.last(), (QSet<qint64> {2, 5}));
        QCOMPARE(host.grid.selectedRows(),
                 (QList<Row> {numberedRows(20).at(2), numberedRows(20).at(5)}));

        // The host holds the selection: staging work reloads the rows and shows what the host
        // holds, which it is not told again.
        host.selections.clear();
        host.rowSelections.clear();
        host.inputs.selection = {2, 5};
        host.inputs.pendingDelete = {2, 5};
        host.grid.setInputs(host.inputs);
        QCOMPARE(host.grid.tableView()->selectedRowIndexes(), (QList<qint64> {2, 5}));
        // Other rows in their places: nothing is chosen among them until the host names some,
        // whatever stood at those positions before.
        QList<Row> others = numberedRows(30).mid(10);
        host.inputs.rows = RowStore::fromRows(others);
        host.inputs.pendingDelete.clear();
        host.inputs.selection.clear();
        host.grid.setInputs(host.inputs);
        QVERIFY(host.grid.tableView()->selectedRowIndexes().isEmpty());
        QVERIFY(host.grid.selectedRows().isEmpty());
        // Adjacent rows and a separate one together, so both a run and a gap must survive. The
        // rows come back in ascending order although the set has none.
        host.inputs.selection = {0, 1, 2, 7};
        host.grid.setInputs(host.inputs);
        QCOMPARE(host.grid.selectedRows(),
                 (QList<Row> {others.at(0), others.at(1), others.at(2), others.at(7)}));
        QVERIFY(host.selections.isEmpty());
        QVERIFY(host.rowSelections.isEmpty());
    }

    void keysMoveTheSelectionAndScroll()
    {
        Host host(idAndNote(), RowStore::fromRows(numberedRows(500)));
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        DataNSTableView *table = host.grid.tableView();
        // The mouse goes to the viewport and the keys to the table itself, as each widget handles
        // its own kind of event.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, host.rowPoint(2));
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(host.rowSelections.last(), std::optional<qint64>(3));
        QTest::keyClick(table, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(host.selections.last(), (QSet<qint64> {3, 4}));
        QTest::keyClick(table, Qt::Key_End);
        QCOMPARE(host.rowSelections.last(), std::optional<qint64>(499));
        // The last pixel line of the viewport has to belong to the last row, so End scrolls all
        // the way down.
        QCOMPARE(table->rowAt(table->viewport()->height() - 1), 499);
        QTest::keyClick(table, Qt::Key_PageUp);
        // Integer division counts whole rows only: a viewport 10.5 rows tall gives a page of 10,
        // so Page Up from row 499 lands on 489.
        const int page = table->viewport()->height() / DataNSTableView::kRowHeight;
        QCOMPARE(host.rowSelections.last(), std::optional<qint64>(499 - page));
        QVERIFY(table->visualRect(table->currentIndex()).intersects(table->viewport()->rect()));
        QTest::keyClick(table, Qt::Key_Home);
        QCOMPARE(host.rowSelections.last(), std::optional<qint64>(0));
        QCOMPARE(table->verticalScrollBar()->value(), 0);
    }

    void cellContent_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<bool>("staged");
        QTest::addColumn<CellText>("stagedValue");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("right");
        // The two lengths sit on either side of the tooltip limit: 40 characters show none, 41
        // show the full value.
        const QString forty(40, QLatin1Char('x'));
        const QString fortyOne(41, QLatin1Char('x'));
        const CellText none;
        QTest::newRow("number right-aligned") << QList<Row> {{QStringLiteral("7"), forty}} << false
                                              << none << 0 << "7" << false << QString() << true;
        QTest::newRow("40 characters: no tooltip")
            << QList<Row> {{QStringLiteral("7"), forty}} << false << none << 1 << forty << false
            << QString() << false;
        QTest::newRow("41 characters: the whole value")
            << QList<Row> {{QStringLiteral("7"), fortyOne}} << false << none << 1 << fortyOne
            << false << fortyOne << false;
        QTest::newRow("stored NULL") << QList<Row> {{QStringLiteral("7"), none}} << false << none
                                     << 1 << "NULL" << true << QString() << false;
        // The row has one value for two columns, and the absent cell has to read as NULL.
        QTest::newRow("past the row's end") << QList<Row> {{QStringLiteral("7")}} << false << none
                                            << 1 << "NULL" << true << QString() << false;
        // The stored value is long enough for a tooltip, so the empty one shows that the tooltip
        // follows the staged value and not the stored one.
        QTest::newRow("staged NULL over a value")
            << QList<Row> {{QStringLiteral("7"), fortyOne}} << true << none << 1 << "NULL" << true
            << QString() << false;
        QTest::newRow("staged value over NULL")
            << QList<Row> {{QStringLiteral("7"), none}} << true << CellText(QStringLiteral("new"))
            << 1 << "new" << false << QString() << false;
    }

    void cellContent()
    {
        QFETCH(QList<Row>, rows);
        QFETCH(bool, staged);
        QFETCH(CellText, stagedValue);
        QFETCH(int, col);
        QFETCH(QString, shown);
        QFETCH(bool, italic);
        QFETCH(QString, tooltip);
        QFETCH(bool, right);
        RowStoreTableModel model;
        QHash<CellKey, CellText> edits;
        // A separate flag is needed because a staged value may itself be NULL, which differs from
        // having no edit at all.
        if (staged)
            edits.insert(CellKey {0, col}, stagedValue);
        model.setContent(idAndNote(), spilledStore(rows), edits, {});
        const QModelIndex cell = model.index(0, col);
        QCOMPARE(cell.data().toString(), shown);
        QCOMPARE(cell.data(Qt::FontRole).value<QFont>().italic(), italic);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), tooltip);
        QCOMPARE(bool(cell.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight), right);
        QCOMPARE(cell.data(RowStoreTableModel::IsPendingEditRole).toBool(), staged);
        // The italic font tells a real NULL from a text that happens to read "NULL", so both are
        // needed to derive the expected role.
        QCOMPARE(cell.data(RowStoreTableModel::IsNullRole).toBool(),
                 shown == QLatin1String("NULL") && italic);
    }

    void largeSpilledResultScrollsToItsEnd()
    {
        Host host(idAndNote(), spilledStore(numberedRows(100000)));
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        DataNSTableView *table = host.grid.tableView();
        table->scrollToBottom();
        QCOMPARE(table->verticalScrollBar()->value(),
                 100000 * DataNSTableView::kRowHeight - table->viewport()->height());
        // Two pixels above the bottom edge still falls in the last row when the grid is scrolled
        // to its end.
        const QModelIndex last = table->indexAt(QPoint(10, table->viewport()->height() - 2));
        QCOMPARE(last.row(), 99999);
        QCOMPARE(last.siblingAtColumn(1).data().toString(), QStringLiteral("note 99999"));
        // Grabbing forces a paint, so the rows at the far end are drawn and not only looked up.
        QVERIFY(!table->viewport()->grab().isNull());
        // rowPoint takes off the scroll offset, which puts row 99998 one and a half row heights
        // above the bottom of the viewport.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, host.rowPoint(99998));
        QCOMPARE(host.rowSelections.last(), std::optional<qint64>(99998));
        QCOMPARE(host.grid.selectedRows(), (QList<Row> {numberedRows(100000).at(99998)}));
    }

    void emptyGridShowsNothing()
    {
        Host host({}, RowStore());
        QVERIFY(QTest::qWaitForWindowExposed(&host.grid));
        // The resize asks for a fit with no columns to share the width, which must neither fail
        // nor save anything.
        host.grid.resize(600, 300);
        QTest::qWait(10);
        QCOMPARE(host.header()->count(), 0);
        QVERIFY(!host.defaults.contains(kWidthsKey));
    }
};

VANTOREL_WIDGET_TEST_MAIN(DataGridTest)

#include "tst_data_grid.moc"
