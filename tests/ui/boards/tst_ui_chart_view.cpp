/*
 * Drives the chart view as a user would and checks what it shows, partly through its accessors and
 * partly by reading pixels of grabbed images. Rows of text become a QueryResult, a ChartSpec says
 * what to plot, and Fixture::make shows a ChartView of both and waits until it is prepared and
 * laid out; the coordinate helpers need that to have happened. Tests then hover, resize, sort or
 * switch the colour scheme, which belongs to the whole application and so has to be light again
 * for the next test. Two tests skip the view and hand a bare ChartPlot data they prepared
 * themselves.
 */
#include "fixtures/GalleryShots.h"
#include "fixtures/ResultFiles.h"
#include "fixtures/TestSupport.h"

#include "core/boards/ChartData.h"
#include "core/platform/UserDefaults.h"
#include "core/results/ResultFileWrites.h"
#include "ui/boards/BoardViews.h"
#include "ui/boards/ChartAxisLines.h"
#include "ui/boards/ChartLines.h"
#include "ui/boards/ChartPlot.h"
#include "ui/boards/ChartReadOut.h"
#include "ui/boards/ChartTable.h"
#include "ui/boards/ChartView.h"
#include "ui/boards/PinToBoardButton.h"
#include "ui/chat/ChatEmbeddedViews.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitStyle.h"
#include "ui/results/DataNSTableView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/RowStoreTableModel.h"
#include "ui/results/SortStatusLabel.h"
#include "ui/tables/SegmentedPicker.h"

#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QBarSet>
#include <QtCharts/QLineSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

// QFETCH and QTest::addColumn find a column's type through Qt's metatype system, so the types used
// as test columns are declared to it. The macro specialises a template and therefore has to stand
// at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(vantorel::ChartSpec)
Q_DECLARE_METATYPE(std::optional<vantorel::QueryResult>)
Q_DECLARE_METATYPE(QList<vantorel::Row>)

namespace {

const QString kGallery = QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR);

// With the title left out, a spec gets a fixed one. Passing QString() is different from passing
// std::nullopt: the optional then holds a title that is empty, which is the case
// emptyTitleShowsNoTitle needs.
ChartSpec spec(ChartSpec::Kind kind, const QString &x, const QStringList &y,
               std::optional<QString> title = QStringLiteral("Sales by region"))
{
    ChartSpec made;
    made.type = kind;
    made.x = x;
    made.y = y;
    made.title = std::move(title);
    return made;
}

// Wraps rows as if a query had returned them. The SQL text is the same whatever the columns are,
// so nothing can be concluded from it.
QueryResult result(const QList<QueryColumn> &columns, RowStore rows)
{
    QueryResult made;
    made.sql = QStringLiteral("select region, sales, returns from regional");
    made.columns = columns;
    // The count has to be read before the next line moves the rows away.
    made.fullRowCount = rows.count();
    made.rows = std::move(rows);
    return made;
}

// Six regions with two value columns; a row per region and a repeated North.
QueryResult regional()
{
    // Slots on the category axis follow the first appearance of a name: North 0, South 1, East 2,
    // West 3, Central 4, Islands 5. The second North row adds no slot, so Islands is slot 5
    // although it is the seventh row. The hover tests rely on these numbers.
    const QList<Row> rows = {
        {QStringLiteral("North"), QStringLiteral("120"), QStringLiteral("12")},
        {QStringLiteral("South"), QStringLiteral("80"), QStringLiteral("4")},
        {QStringLiteral("East"), QStringLiteral("150.5"), QStringLiteral("20")},
        {QStringLiteral("West"), QStringLiteral("60"), QStringLiteral("3")},
        {QStringLiteral("Central"), QStringLiteral("95"), QStringLiteral("9")},
        {QStringLiteral("North"), QStringLiteral("30"), QStringLiteral("1")},
        {QStringLiteral("Islands"), QStringLiteral("7"), QStringLiteral("0")},
    };
    return result({{QStringLiteral("region"), QStringLiteral("text")},
                   {QStringLiteral("sales"), QStringLiteral("numeric")},
                   {QStringLiteral("returns"), QStringLiteral("int4")}},
                  RowStore::fromRows(rows));
}

// Six months of revenue and cost, one row each.
QueryResult monthly()
{
    QList<Row> rows;
    const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
    const int revenue[] = {42, 55, 48, 71, 66, 90};
    const int cost[] = {30, 31, 35, 40, 38, 45};
    // Revenue is above cost in each month (42 against 30 up to 90 against 45, in thousands), so
    // the two lines never cross and a pixel near one of them cannot belong to the other by
    // accident.
    for (int i = 0; i < months.size(); ++i)
        rows.append(
            {months.at(i), QString::number(revenue[i] * 1000), QString::number(cost[i] * 1000)});
    return result({{QStringLiteral("month"), QStringLiteral("text")},
                   {QStringLiteral("revenue"), QStringLiteral("int8")},
                   {QStringLiteral("cost"), QStringLiteral("int8")}},
                  RowStore::fromRows(rows));
}

// 120 rows: id i, order_total (i * 37) % 120 as int4, a note.
QueryResult orders()
{
    QList<Row> rows;
    // 37 and 120 share no factor, so (i * 37) % 120 takes each value from 0 to 119 exactly once,
    // in a scrambled order. The fifty largest are therefore exactly 119 down to 70, with no ties
    // to settle.
    for (int i = 0; i < 120; ++i)
        rows.append(
            {QString::number(i), QString::number((i * 37) % 120), QStringLiteral("n%1").arg(i)});
    return result({{QStringLiteral("id"), QStringLiteral("int4")},
                   {QStringLiteral("order_total"), QStringLiteral("int4")},
                   {QStringLiteral("note"), QStringLiteral("text")}},
                  RowStore::fromRows(rows));
}

ChartPinContext pinContext()
{
    // The id is new on each call, so two contexts never compare equal by it.
    return {QUuid::createUuid(), QStringLiteral("select 1"), QStringLiteral("Chart"),
            ConnectionTheme::lookup(QStringLiteral("default"))};
}

// Counts pixels inside rect that differ from the colour at its top-left corner.
int paintedPixels(const QImage &image, const QRect &rect)
{
    // The corner pixel stands for the background, so the caller has to pass a rectangle whose
    // top-left corner holds no mark and that lies inside the image. Both loops step by two, so
    // roughly a quarter of the pixels is looked at: a result of 200 means about 800 painted
    // pixels.
    const QRgb background = image.pixel(rect.topLeft());
    int painted = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2) {
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            if (image.pixel(x, y) != background)
                ++painted;
        }
    }
    return painted;
}

// The same colour but for rounding: painted through a cached image, a fill can be a step off.
bool near(const QColor &a, const QColor &b)
{
    // The tolerance applies to each channel alone and includes 3: (10, 100, 200) is near (13, 97,
    // 200) but not (14, 100, 200). Alpha is not compared.
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
        && std::abs(a.blue() - b.blue()) <= 3;
}

// No pixel of colour left of the plot area or in the strip under it, where the axes' labels are.
bool noneBesideThePlot(const QImage &image, const QRectF &area, const QColor &colour)
{
    // Rows down to just under the plot are searched from the image's left edge to one pixel short
    // of the plot. The rows from two to seven pixels below its bottom are searched as far as the
    // plot's right edge. The gap of two pixels leaves room for marks that touch the plot's edge
    // and are smoothed across it.
    for (int y = int(area.top()) + 2; y < int(area.bottom()) + 8; ++y) {
        const int right = y < int(area.bottom()) + 2 ? int(area.left()) - 1 : int(area.right());
        for (int x = 0; x < right; ++x) {
            if (near(image.pixelColor(x, y), colour))
                return false;
        }
    }
    return true;
}

// No channel of any pixel more than two steps apart: the rounding of faint lines painted over
// each other through one cached image instead of one image each.
bool sameButForRounding(const QImage &a, const QImage &b)
{
    // Sizes are compared first because the loops below take their bounds from the left image alone
    // and would read past a smaller right one.
    if (a.size() != b.size())
        return false;
    // Both are brought to one 32-bit format so that a scan line can be read as an array of QRgb.
    // Without this, two equal pictures in different formats would differ in their bytes.
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < left.height(); ++y) {
        const auto *l = reinterpret_cast<const QRgb *>(left.constScanLine(y));
        const auto *r = reinterpret_cast<const QRgb *>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            if (std::abs(qRed(l[x]) - qRed(r[x])) > 2 || std::abs(qGreen(l[x]) - qGreen(r[x])) > 2
                || std::abs(qBlue(l[x]) - qBlue(r[x])) > 2
                || std::abs(qAlpha(l[x]) - qAlpha(r[x])) > 2)
                return false;
        }
    }
    return true;
}

// Holds one shown chart and what it needs to live. The member order matters: members are destroyed
// in reverse, so the view goes before the defaults it was given, and the defaults before the
// directory that holds their file.
struct Fixture
{
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    std::unique_ptr<ChartView> view;

    // Builds, shows and settles the view; the other members may be used only afterwards. It waits
    // in three stages: for the window to be exposed, for preparation to end (up to 30 seconds, as
    // large results are prepared off the main thread), and for the layout. Calling it again
    // replaces the former view.
    void make(const ChartSpec &chart, const std::optional<QueryResult> &rows, bool humanize = true,
              std::optional<ChartPinContext> pin = std::nullopt, bool embedded = false,
              ChartViewOptions options = {})
    {
        view = std::make_unique<ChartView>(chart, rows, humanize, std::move(pin), embedded, nullptr,
                                           defaults, nullptr, options);
        // The width is 640 in both cases; tests that reason about pixels per category start from
        // it.
        view->resize(640, embedded ? 320 : 360);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // plot() has its data only once preparation has ended. A test that read prepared() earlier
        // would depend on how fast the worker was.
        QVERIFY(QTest::qWaitFor([this] { return !view->isPreparing(); }, 30000));
        // Let the chart lay itself out before its plot area is read.
        QTest::qWait(50);
        QCoreApplication::processEvents();
    }

    ChartPlot *plot() const { return view->plot(); }

    // The centre of category slot on the plot, in the plot's coordinates.
    QPoint slotCentre(int slot) const
    {
        // Category k is centred on the axis value k, so mapping (slot, 0) gives its x. The value 0
        // serves only to complete the point: its y is dropped and the plot's middle height used
        // instead, which is inside the plot even where 0 is not on the axis.
        const QPointF inChart = plot()->chart()->mapToPosition(QPointF(slot, 0));
        const QRectF area = *plot()->plotRect();
        return QPoint(int(plot()->mapFromScene(plot()->chart()->mapToScene(inChart)).x()),
                      int(area.center().y()));
    }

    // Where (slot, value) lies on the plot, in the plot's coordinates.
    QPointF valuePoint(double slot, double value) const
    {
        // Unlike slotCentre this keeps fractions, both in the arguments and in the result. A slot
        // of 2.2 is a fifth of a slot right of category 2, and callers choose how to round to a
        // pixel.
        const QPointF inChart = plot()->chart()->mapToPosition(QPointF(slot, value));
        return plot()->viewportTransform().map(plot()->chart()->mapToScene(inChart));
    }

    // The colour series k's bars are filled with.
    QColor barColour(int k) const
    {
        // All series of a bar chart share one QStackedBarSeries and differ by bar set, so k
        // indexes the sets. For another kind of chart the cast yields null and the colour is
        // invalid.
        auto *bars = qobject_cast<QStackedBarSeries *>(plot()->chart()->series().value(0));
        return bars ? bars->barSets().value(k)->color() : QColor();
    }

    // The colour series k's line is drawn in.
    QColor lineColour(int k) const
    {
        // A line chart has one QLineSeries for each value column, so here k indexes the chart's
        // series themselves.
        auto *line = qobject_cast<QLineSeries *>(plot()->chart()->series().value(k));
        return line ? line->pen().color() : QColor();
    }

    // Goes through a mouse event on the viewport, the way a real pointer does. Tests that need
    // only the hovered state call the plot's hoverAt directly.
    void hover(const QPoint &at) { QTest::mouseMove(plot()->viewport(), at); }
    void leave()
    {
        // Sent by hand because moving the simulated pointer within the viewport never produces a
        // Leave event.
        QEvent leaving(QEvent::Leave);
        QCoreApplication::sendEvent(plot()->viewport(), &leaving);
    }

    // Sorts the table and waits for the run to end.
    void sortTable(const std::optional<SortKey> &key)
    {
        // The spy is connected before the sort is set, so a run that ends at once is counted too.
        // QSignalSpy::wait only notices signals that arrive while it waits, hence the isEmpty
        // check in front of it.
        QSignalSpy ended(view->table(), &ChartTable::sortingEnded);
        view->table()->setSort(key);
        QVERIFY(!ended.isEmpty() || ended.wait(30000));
    }
};

// A row for each kind with axes.
void addLineAndBarRows()
{
    // The kind travels as an int and is cast back by the test. Pie is left out because the tests
    // that use these rows look for axis labels or for a legend entry per series, or hover by slot.
    QTest::addColumn<int>("kind");
    QTest::newRow("bar") << int(ChartSpec::Kind::bar);
    QTest::newRow("line") << int(ChartSpec::Kind::line);
}

// Reads a whole column as text, with a null cell spelled NULL so that it stays distinct from an
// empty string in a comparison.
QList<QString> columnOf(const RowStore &rows, int column)
{
    QList<QString> cells;
    for (qint64 i = 0; i < rows.count(); ++i)
        cells.append(rows.cell(i, column).value_or(QStringLiteral("NULL")));
    return cells;
}

} // namespace

// Qt Test runs each private slot by itself and, where a slot of the same name with _data exists,
// once for each of its rows. A failed QVERIFY or QCOMPARE returns only from the function it stands
// in; inside a lambda or a Fixture method the calling slot goes on, unless it asks
// QTest::currentTestFailed().
class ChartViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row for each reason a chart cannot be drawn: no result at all, a category column that is
    // missing because names are matched with their case ("Region" is not "region"), a missing
    // value column, and value columns without a number. They all have to end in the same message.
    void failureText_data()
    {
        QTest::addColumn<ChartSpec>("chart");
        QTest::addColumn<std::optional<QueryResult>>("rows");
        const std::optional<QueryResult> some = regional();
        QTest::newRow("no result")
            << spec(ChartSpec::Kind::bar, "region", {"sales"}) << std::optional<QueryResult>();
        QTest::newRow("no category column")
            << spec(ChartSpec::Kind::line, "Region", {"sales"}) << some;
        QTest::newRow("no value column") << spec(ChartSpec::Kind::bar, "region", {"x"}) << some;
        QTest::newRow("no numeric value")
            << spec(ChartSpec::Kind::bar, "sales", {"region"}) << some;
        QTest::newRow("pie without a positive value")
            << spec(ChartSpec::Kind::pie, "region", {"region"}) << some;
    }
    void failureText()
    {
        QFETCH(ChartSpec, chart);
        QFETCH(std::optional<QueryResult>, rows);
        Fixture f;
        f.make(chart, rows, true, pinContext());
        QVERIFY(f.view->failureLabel()->isVisible());
        QCOMPARE(f.view->failureLabel()->text(), QStringLiteral("Couldn't chart this data."));
        QVERIFY(!f.plot()->isVisible());
        // The header and its switch stay usable.
        QVERIFY(f.view->picker()->isVisible());
        QVERIFY(f.view->pinButton()->isVisible());
        // Button 0 of the picker is the chart and button 1 the table. A result that cannot be
        // charted can still be read as a table; only without a result does the table show its own
        // label for missing data.
        f.view->picker()->button(1)->click();
        QVERIFY(f.view->showTable());
        QVERIFY(!f.view->failureLabel()->isVisible());
        QVERIFY(f.view->table()->isVisible());
        QCOMPARE(bool(f.view->table()->noDataLabel()), !rows.has_value());
    }

    // The axis rounds as Qt Charts' nice numbers do where those work.
    void valueAxisRoundsAsQtCharts_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("0 to 10") << 0.0 << 10.0;
        QTest::newRow("7 to 150.5") << 7.0 << 150.5;
        QTest::newRow("negative") << -42.5 << -3.25;
        QTest::newRow("across zero") << -1.0 << 1.0;
        QTest::newRow("fractions") << 0.001 << 0.0042;
        QTest::newRow("millions") << 30000.0 << 90000000.0;
    }
    void valueAxisRoundsAsQtCharts()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        // Qt's axis starts with five ticks, so the same 5 is passed to our function.
        // applyNiceNumbers changes the range and the tick count in place, which is why all three
        // are read back from the axis.
        QValueAxis qt;
        qt.setRange(low, high);
        qt.applyNiceNumbers();
        const ValueAxisRange ours = niceValueAxisRange(low, high, 5);
        // QCOMPARE allows doubles a tiny relative difference, so the two roundings may reach the
        // same number by different arithmetic.
        QCOMPARE(ours.low, qt.min());
        QCOMPARE(ours.high, qt.max());
        QCOMPARE(ours.ticks, qt.tickCount());
    }

    // Values too large for Qt Charts' rounding still get an axis that holds them, and the
    // point is drawn inside the plot.
    void largeValuesStayOnTheAxis_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<double>>("values");
        const int line = int(ChartSpec::Kind::line);
        // A single row and equal values both give a range of zero width, which has to be widened
        // before anything can be placed on it. The epoch row is the opposite problem: a spread of
        // 5,000 on values near 1.8e12.
        QTest::newRow("one row of 3e9") << line << QList<double> {3e9};
        QTest::newRow("equal values of 1.5e9") << line << QList<double> {1.5e9, 1.5e9};
        QTest::newRow("epoch milliseconds seconds apart")
            << line << QList<double> {1766880000000.0, 1766880003000.0, 1766880005000.0};
        QTest::newRow("bar of 3e9") << int(ChartSpec::Kind::bar) << QList<double> {3e9};
        QTest::newRow("small equal values") << line << QList<double> {7, 7};
    }
    void largeValuesStayOnTheAxis()
    {
        QFETCH(int, kind);
        QFETCH(QList<double>, values);
        QList<Row> rows;
        // Written with 'f' and no decimals because QString's default keeps six significant digits:
        // 1766880003000 would become 1.76688e+12 and the three timestamps would turn equal.
        for (qsizetype i = 0; i < values.size(); ++i)
            rows.append({QStringLiteral("t%1").arg(i), QString::number(values.at(i), 'f', 0)});
        Fixture f;
        f.make(spec(ChartSpec::Kind(kind), "at", {"value"}),
               result({{QStringLiteral("at"), QStringLiteral("text")},
                       {QStringLiteral("value"), QStringLiteral("int8")}},
                      RowStore::fromRows(rows)));
        const auto vertical = f.plot()->chart()->axes(Qt::Vertical);
        QCOMPARE(vertical.size(), 1);
        const auto *axis = qobject_cast<QValueAxis *>(vertical.first());
        QVERIFY(axis);
        // Strictly less: an axis with equal ends has no scale, and mapToPosition below would have
        // nothing to divide by.
        QVERIFY2(axis->min() < axis->max(),
                 qPrintable(QStringLiteral("%1 to %2").arg(axis->min()).arg(axis->max())));
        const QRectF area = f.plot()->chart()->plotArea();
        for (qsizetype i = 0; i < values.size(); ++i) {
            QVERIFY(axis->min() <= values.at(i) && values.at(i) <= axis->max());
            // Points are numbered by row, and each row has its own category, so row i lies at slot
            // i. One pixel of slack around the area admits a point that sits exactly on its edge.
            const QPointF at = f.plot()->chart()->mapToPosition(QPointF(double(i), values.at(i)));
            QVERIFY2(
                area.adjusted(-1, -1, 1, 1).contains(at),
                qPrintable(QStringLiteral("point %1 at %2,%3").arg(i).arg(at.x()).arg(at.y())));
        }
    }

    void embeddedHasOnlyTheChart()
    {
        Fixture f;
        f.make(spec(ChartSpec::Kind::bar, "region", {"sales"}), regional(), true, pinContext(),
               true);
        // A pin context was passed, yet there is no button: embedding wins over it, since the
        // button belongs to the header.
        QVERIFY(!f.view->header());
        QVERIFY(!f.view->picker());
        QVERIFY(!f.view->pinButton());
        QVERIFY(f.view->findChildren<SegmentedPicker *>().isEmpty());
        // With no picker there is no way back from a table, so the request to show one is ignored
        // instead of being stored.
        f.view->setShowTable(true);
        QVERIFY(!f.view->showTable());
        // No card: the corner shows whatever lies under the view.
        const QImage image = f.view->grab().toImage();
        QCOMPARE(f.plot()->height(), f.view->height());
        QVERIFY(image.pixelColor(1, 1) != QColor(247, 247, 247));
    }

    void emptyTitleShowsNoTitle()
    {
        Fixture f;
        // The title here is present but empty. Only the label is dropped; the header has to stay
        // for the picker and the pin button.
        f.make(spec(ChartSpec::Kind::bar, "region", {"sales"}, QString()), regional(), true,
               pinContext());
        QVERIFY(!f.view->titleLabel());
        QVERIFY(f.view->picker()->isVisible());
        QVERIFY(f.view->pinButton()->isVisible());
    }

    void titleShowsAsTyped()
    {
        Fixture f;
        f.make(spec(ChartSpec::Kind::bar, "region", {"sales"}, QStringLiteral("<img src=x>")),
               regional());
        // With QLabel's automatic format, text that looks like a tag would be laid out as rich
        // text and the label would not show what was typed.
        QCOMPARE(f.view->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(f.view->titleLabel()->text(), QStringLiteral("<img src=x>"));
    }

    void eachKindPaintsItsPlot_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("bar") << int(ChartSpec::Kind::bar);
        QTest::newRow("line") << int(ChartSpec::Kind::line);
        QTest::newRow("pie") << int(ChartSpec::Kind::pie);
    }
    void eachKindPaintsItsPlot()
    {
        QFETCH(int, kind);
        Fixture f;
        f.make(spec(ChartSpec::Kind(kind), "region", {"sales", "returns"}), regional());
        QVERIFY(f.plot()->isVisible());
        // The plot's height depends on the kind and not on the view, which is 360 high for all
        // three rows.
        QCOMPARE(f.plot()->height(), kind == int(ChartSpec::Kind::pie) ? 280 : 260);
        const std::optional<QRectF> area = f.plot()->plotRect();
        QVERIFY(area && area->width() > 50 && area->height() > 50);
        const QImage image = f.plot()->grab().toImage();
        // The inset of two pixels keeps the axis line at the plot's edge away from the corner
        // pixel that paintedPixels takes as background. More than 200 sampled pixels means about
        // 800 real ones, more than a bare grid line or two would leave.
        QVERIFY2(paintedPixels(image, area->toRect().adjusted(2, 2, -2, -2)) > 200,
                 "the plot area holds no marks");
    }

    // The legend names each series beside its marker, also once the chart keeps images of
    // what it painted.
    void theLegendNamesTheSeries_data() { addLineAndBarRows(); }
    void theLegendNamesTheSeries()
    {
        QFETCH(int, kind);
        Fixture f;
        f.make(spec(ChartSpec::Kind(kind), "region", {"sales", "returns"}), regional());
        QCOMPARE(f.plot()->chart()->legend()->markers().size(), 2);
        // The hover moves the rule and so makes the chart paint again, this time with whatever
        // images it kept from the first painting.
        f.plot()->hoverAt(f.slotCentre(1));
        QCoreApplication::processEvents();
        const QImage image = f.plot()->grab().toImage();
        const QRectF inScene = f.plot()->chart()->legend()->sceneBoundingRect();
        // The legend's rectangle is cut to the image, one pixel short of its edges, so that the
        // loops below never ask for a pixel outside it.
        const QRect legend = f.plot()->viewportTransform().mapRect(inScene).toRect()
                                 & image.rect().adjusted(0, 0, -1, -1);
        const QRgb background = image.pixel(legend.topLeft());
        // Two markers alone paint a score of columns; "Sales" and "Returns" many more.
        int painted = 0;
        // Counts columns, not pixels: a column counts once however much of it is painted. That
        // makes the number a measure of how wide the text runs, which a tall marker cannot
        // inflate.
        for (int x = legend.left(); x <= legend.right(); ++x) {
            for (int y = legend.top(); y <= legend.bottom(); ++y) {
                if (image.pixel(x, y) != background) {
                    ++painted;
                    break;
                }
            }
        }
        QVERIFY2(painted > 50, qPrintable(QString::number(painted)));
    }

    // Both axes show their labels beside the plot, also when the chart is painted again from
    // the images it kept (a hover moves the rule).
    void theAxesShowTheirLabels_data() { addLineAndBarRows(); }
    void theAxesShowTheirLabels()
    {
        QFETCH(int, kind);
        Fixture f;
        f.make(spec(ChartSpec::Kind(kind), "region", {"sales", "returns"}), regional());
        // The second hover is the one that matters for kept images: moving from slot 1 to slot 3
        // repaints the plot after its first hovered painting.
        for (const int slot : {1, 3}) {
            f.plot()->hoverAt(f.slotCentre(slot));
            QCoreApplication::processEvents();
            const QImage image = f.plot()->grab().toImage();
            // Both rectangles keep their distance from the plot, six pixels to the left and four
            // below, so that axis lines and ticks are not mistaken for text.
            const QRect area = f.plot()->plotRect()->toRect();
            // The values' numbers left of the plot, the categories' names under it.
            const QRect values(QPoint(0, area.top()), QPoint(area.left() - 6, area.bottom()));
            const QRect categories(QPoint(area.left(), area.bottom() + 4),
                                   QPoint(area.right(), area.bottom() + 16));
            QVERIFY2(paintedPixels(image, values) > 40,
                     qPrintable(QString::number(paintedPixels(image, values))));
            QVERIFY2(paintedPixels(image, categories) > 40,
                     qPrintable(QString::number(paintedPixels(image, categories))));
        }
    }

    // The grid and the axes' lines and ticks are painted for Qt Charts' own items, which still
    // lay them out: the plot looks as when those items painted themselves, in either scheme and
    // where a resize moved the lines.
    void theGridLooksAsQtChartsPaintsIt_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("dark");
        QTest::newRow("bar, light") << int(ChartSpec::Kind::bar) << false;
        QTest::newRow("bar, dark") << int(ChartSpec::Kind::bar) << true;
        QTest::newRow("line, light") << int(ChartSpec::Kind::line) << false;
        QTest::newRow("line, dark") << int(ChartSpec::Kind::line) << true;
    }
    void theGridLooksAsQtChartsPaintsIt()
    {
        QFETCH(int, kind);
        QFETCH(bool, dark);
        // Set up before the scheme changes, so light comes back even when a check below returns
        // early. The fixture is declared later and is therefore destroyed before the scheme is
        // switched back.
        const auto scheme = qScopeGuard([] { KitStyle::apply(*qApp, KitStyle::Scheme::Light); });
        if (dark)
            KitStyle::apply(*qApp, KitStyle::Scheme::Dark);
        Fixture f;
        f.make(spec(ChartSpec::Kind(kind), "month", {"revenue", "cost"}), monthly());
        ChartAxisLines *lines = f.plot()->axisLines();
        QVERIFY(lines);
        // The plot as painted by our item, by Qt Charts' items, or by neither.
        const auto painted = [&](bool ours, bool theirs) {
            // Our item is switched by visibility, Qt Charts' groups by opacity: at opacity 0 they
            // paint nothing but remain shown items that the chart goes on laying out. Both are put
            // back before returning, because the next width's plain grab expects our lines alone.
            lines->setVisible(ours);
            for (QGraphicsItemGroup *group : lines->groups())
                group->setOpacity(theirs ? 1 : 0);
            QCoreApplication::processEvents();
            const QImage image = f.plot()->grab().toImage();
            lines->setVisible(true);
            for (QGraphicsItemGroup *group : lines->groups())
                group->setOpacity(0);
            return image;
        };
        // Starts empty, so in the first round the comparison below holds for any lines. In the
        // second it demands that the resize from 640 to 900 has moved them.
        QList<QLineF> before;
        for (const int width : {640, 900}) {
            f.view->resize(width, 360);
            QCoreApplication::processEvents();
            const QImage ours = f.plot()->grab().toImage();
            QList<QLineF> drawn;
            for (const ChartAxisLines::Line &line : lines->lines())
                drawn.append(line.line);
            // A grid over both axes, with the axes' own lines and ticks, moved by the resize.
            QVERIFY2(drawn.size() > 10, qPrintable(QString::number(drawn.size())));
            QVERIFY(drawn != before);
            before = drawn;
            QVERIFY(sameButForRounding(ours, painted(false, true)));
            // Guards the check above: if the lines were too faint to tell from a plot without any,
            // matching Qt Charts' picture would prove nothing.
            QVERIFY(!sameButForRounding(ours, painted(false, false)));
        }
    }

    void barHoverShowsTheRuleAndTheCategoryRows()
    {
        Fixture f;
        f.make(spec(ChartSpec::Kind::bar, "region", {"sales", "returns"}), regional());
        f.hover(f.slotCentre(0));
        QCOMPARE(f.plot()->hoverCategory(), std::optional<QString>("North"));
        QVERIFY(f.plot()->rule()->isVisible());
        QVERIFY(f.plot()->readOut()->isVisible());
        QCOMPARE(f.plot()->readOut()->title(), QStringLiteral("North"));
        // Both North rows, in point order, under the humanized series names.
        const ChartReadOut::Rows expected
            = {{"Sales", "120"}, {"Returns", "12"}, {"Sales", "30"}, {"Returns", "1"}};
        QCOMPARE(f.plot()->readOut()->rows(), expected);
        // The read-out sits inside the plot widget.
        QVERIFY(f.plot()->rect().contains(f.plot()->readOut()->geometry()));

        // East has one row, so its first entry is its sales value. The fraction has to survive:
        // 150.5, neither rounded nor padded.
        f.hover(f.slotCentre(2));
        QCOMPARE(f.plot()->hoverCategory(), std::optional<QString>("East"));
        QCOMPARE(f.plot()->readOut()->rows().first(), (QPair<QString, QString>("Sales", "150.5")));

        f.leave();
        QVERIFY(!f.plot()->hoverCategory());
        QVERIFY(!f.plot()->rule()->isVisible());
        QVERIFY(!f.plot()->readOut()->isVisible());
    }

    // Laid out anew under a pointer that did not move (the card resized), the read-out and the
    // rule name the category that lies under it now, not the one it was first over.
    void aStillPointerReadsWhatLiesUnderItOnceLaidOutAnew()
    {
        Fixture f;
        f.make(spec(ChartSpec::Kind::bar, "region", {"sales"}), regional());
        // Leaving the margins aside, the centre of slot 4 of 6 is at 4.5 / 6 * 640 = 480. On a
        // width of 1200 the same pixel is 480 / 1200 * 6 = 2.4 slots in, so it lies over slot 2.
        const QPoint at = f.slotCentre(4);
        f.hover(at);
        QCOMPARE(f.plot()->hoverCategory(), std::optional<QString>("Central"));
        const double width = f.plot()->plotRect()->width();
        f.view->resize(1200, 360);
        // The new layout arrives through the event loop, so the width is polled. Reading the slot
        // before then would use the old mapping and give 4 again.
        QTRY_VERIFY(f.plot()->plotRect()->width() > width + 100);
        const QPointF inChart = f.plot()->chart()->mapFromScene(f.plot()->mapToScene(at));
        // Integers on the axis are slot centres, so rounding to the nearest one gives the slot
        // whose span holds the pointer.
        const int slot = int(std::round(f.plot()->chart()->mapToValue(inChart).x()));
        QVERIFY(slot != 4);
        const QString under = f.plot()->prepared()->points->categories.at(slot);
        QTRY_COMPARE(f.plot()->hoverCategory(), std::optional<QString>(under));
        QCOMPARE(f.plot()->readOut()->title(), under);
        QCOMPARE(f.plot()->rule()->line().x1(), f.plot()->chart()->mapToPosition(QPointF(slot, 0)).x());
    }

    void lineHoverOutsideThePlotShowsNothing()
    {
        Fixture f;
        // Humanizing is off, so the read-out shows the column's raw name, "sales" and not "Sales".
        f.make(spec(ChartSpec::Kind::line, "region", {"sales"}), regional(), false);
        f.hover(f.slotCentre(1));
        QCOMPARE(f.plot()->hoverCategory(), std::optional<QString>("South"));
        QCOMPARE(f.plot()->readOut()->rows(), ChartReadOut::Rows({{"sales", "80"}}));
        // This point is inside the widget but in the margin outside the plot area, so the viewport
        // still receives the move and has to clear the former hover itself.
        f.hover(QPoint(1, 1));
        QVERIFY(!f.plot()->hoverCategory());
        QVERIFY(!f.plot()->readOut()->isVisible());
    }

    void manyCategoriesKeepEverySlot()
    {
        QList<Row> rows;
        for (int i = 0; i < 500; ++i)
            rows.append({QStringLiteral("c%1").arg(i), QString::number(i % 13 + 1)});
        Fixture f;
        f.make(spec(ChartSpec::Kind::bar, "k", {"v"}),
               result({{QStringLiteral("k"), QStringLiteral("text")},
                       {QStringLiteral("v"), QStringLiteral("int4")}},
                      RowStore::fromRows(rows)));
        // 500 slots share less than 640 pixels, at most 1.28 pixels each, so one pixel of error
        // could name a neighbour. The first, a middle and the last slot are tried; slot 250 should
        // read 250 % 13 + 1 = 4.
        for (int slot : {0, 250, 499}) {
            f.hover(f.slotCentre(slot));
            QCOMPARE(f.plot()->hoverCategory(),
                     std::optional<QString>(QStringLiteral("c%1").arg(slot)));
            QCOMPARE(f.plot()->readOut()->rows(),
                     ChartReadOut::Rows({{"V", QString::number(slot % 13 + 1)}}));
        }
    }

    // A line of far more points than pixels is prepared off the main thread and drawn from
    // each pixel column's extremes: the spike still shows, and the read-out reads every row.
    void aLongLineIsThinnedToItsPixelsAndReadInFull()
    {
        QList<Row> rows;
        constexpr int count = 100'000;
        constexpr int spike = 61'234;
        // Ordinary values stay between 0 and 100 and the spike is 5000 in a single row. A thinning
        // that took every nth point would almost surely lose it.
        for (int i = 0; i < count; ++i)
            rows.append({QStringLiteral("r%1").arg(i),
                         QString::number(i == spike ? 5000 : (i * 37) % 101)});
        Fixture f;
        f.make(spec(ChartSpec::Kind::line, "k", {"v"}),
               result({{QStringLiteral("k"), QStringLiteral("text")},
                       {QStringLiteral("v"), QStringLiteral("int4")}},
                      RowStore::fromRows(rows)));
        QVERIFY(f.plot()->isVisible());
        QCOMPARE(f.plot()->prepared()->points->points.size(), count);
        const auto drawnLine = [&] { return f.plot()->lines()->lines().value(0); };
        const QList<QPointF> drawn = drawnLine();
        // At most four points for each device pixel column: a plot 600 pixels wide may draw 2,400
        // points out of 100,000.
        QVERIFY(drawn.size() <= 4 * f.plot()->width() * f.plot()->devicePixelRatioF());
        QVERIFY(drawn.contains(QPointF(spike, 5000)));
        // The ends have to survive the thinning too, or the line would start or stop short. The
        // last row's value is (99,999 * 37) % 101 = 30.
        QCOMPARE(drawn.first(), QPointF(0, 0));
        QCOMPARE(drawn.last(), QPointF(count - 1, double(((count - 1) * 37) % 101)));
        // One pixel covers more than 150 rows, so the hover names some row near 50,000 and not
        // that one for certain. The row number is taken from the name that is shown ("r50000"
        // gives 50000) and the expected value worked out from it, here (50,000 * 37) % 101 = 84.
        // The check for a missing category stands outside because QVERIFY cannot be used in a
        // lambda that returns a value.
        const std::optional<qsizetype> slot = [&]() -> std::optional<qsizetype> {
            f.hover(f.slotCentre(50'000));
            const std::optional<QString> category = f.plot()->hoverCategory();
            if (!category)
                return std::nullopt;
            return category->mid(1).toLongLong();
        }();
        QVERIFY(slot);
        QCOMPARE(f.plot()->readOut()->rows(),
                 ChartReadOut::Rows({{"V", QString::number((*slot * 37) % 101)}}));
        // A wider plot is thinned again to its new width.
        f.view->resize(1000, 360);
        QCoreApplication::processEvents();
        QVERIFY(drawnLine().size() > drawn.size());
        QVERIFY(drawnLine().contains(QPointF(spike, 5000)));
    }

    // Bars where there is room: each stack's segments fill their slot's middle half from zero
    // (or the axis's bottom) to their value, positive values up and negative ones down, and
    // the gaps between slots stay empty.
    void barsStandWhereTheirValuesAre_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("three bars")
            << QList<Row> {{"a", "10", "0"}, {"b", "30", "0"}, {"c", "20", "0"}}
            << QStringList {"v"};
        // Slot a of this row: 10 runs from 0 up to 10 and is sampled at 5, -8 runs from 0 down to
        // -8 and is sampled at -4. In slot b both values are positive, so 5 sits on top of 20 and
        // is sampled at 22.5.
        QTest::newRow("two series stacked, one below zero")
            << QList<Row> {{"a", "10", "-8"}, {"b", "20", "5"}, {"c", "4", "-12"}}
            << QStringList {"v", "w"};
        QTest::newRow("a repeated category stacks")
            << QList<Row> {{"a", "10", "0"}, {"b", "5", "0"}, {"a", "15", "0"}}
            << QStringList {"v"};
    }
    void barsStandWhereTheirValuesAre()
    {
        QFETCH(QList<Row>, rows);
        QFETCH(QStringList, values);
        Fixture f;
        f.make(spec(ChartSpec::Kind::bar, "k", values),
               result({{QStringLiteral("k"), QStringLiteral("text")},
                       {QStringLiteral("v"), QStringLiteral("int4")},
                       {QStringLiteral("w"), QStringLiteral("int4")}},
                      RowStore::fromRows(rows)),
               false);
        const QImage image = f.plot()->grab().toImage();
        const QRectF area = *f.plot()->plotRect();
        const PreparedChart &prepared = *f.plot()->prepared();
        // Rounds down to the pixel that contains the point; rounding to the nearest could step
        // over the edge of a narrow segment.
        const auto pixel = [&](const QPointF &at) {
            return image.pixelColor(int(std::floor(at.x())), int(std::floor(at.y())));
        };
        for (qsizetype slot = 0; slot < prepared.points->categories.size(); ++slot) {
            // Positive and negative segments grow away from zero separately, so each stack has two
            // running ends. A value starts from the end on its own side, whatever the order of the
            // series.
            double up = 0;
            double down = 0;
            for (qsizetype k = 0; k < prepared.series.size(); ++k) {
                const double value = prepared.bars.at(k).at(slot);
                double &base = value >= 0 ? up : down;
                // The sample is the segment's middle but never lower than prepared.low: a segment
                // starts from zero even where the axis does not reach down that far, and its
                // middle could then lie below the plot.
                const double middle = std::max(base + value / 2, prepared.low);
                base += value;
                if (value == 0)
                    continue;
                const QString where = QStringLiteral("slot %1, series %2").arg(slot).arg(k);
                QVERIFY2(near(pixel(f.valuePoint(double(slot), middle)), f.barColour(int(k))),
                         qPrintable(where));
                // A bar fills half its slot: a fifth of a slot beside its centre is inside, two
                // fifths outside.
                QVERIFY(near(pixel(f.valuePoint(double(slot) + 0.2, middle)), f.barColour(int(k))));
                // The bar ends a quarter of a slot from its centre and the neighbour's starts at
                // three quarters, so 0.4 falls into the gap between them.
                QVERIFY2(!near(pixel(f.valuePoint(double(slot) + 0.4, middle)), f.barColour(int(k))),
                         qPrintable(where));
            }
            // Just past the stack's ends is no bar of any series.
            const double span = (up - down) + 1;
            for (const double beyond : {up + 0.05 * span, down - 0.05 * span}) {
                const QPointF at = f.valuePoint(double(slot), beyond);
                // A stack that reaches the edge of the axis has no room past its end; such a point
                // would be read from outside the plot, so it is left out.
                if (!area.adjusted(0, 2, 0, -2).contains(at))
                    continue;
                for (qsizetype k = 0; k < prepared.series.size(); ++k)
                    QVERIFY(!near(pixel(at), f.barColour(int(k))));
            }
        }
        // Nothing is drawn beside the plot area: the axes' labels stay clear of bars (bars of
        // values from 10 up start from zero, below the axis's bottom).
        QVERIFY(noneBesideThePlot(image, area, f.barColour(0)));
    }

    // Thousands of categories on a few hundred pixels: every pixel column of bars is drawn
    // at the height of its tallest stack, so one spike among small bars shows; the read-out at
    // any column names a category under it and reads that category's row.
    void thousandsOfBarsKeepTheirSpikeAndReadTheirRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        QTest::newRow("5,000 on 640") << 5000 << 640;
        QTest::newRow("10,000 on 1000") << 10'000 << 1000;
    }
    void thousandsOfBarsKeepTheirSpikeAndReadTheirRows()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        // Two thirds along and off any round number: 3,340 of 5,000 and 6,673 of 10,000. The other
        // bars are between 10 and 29 high, far below the half-way height of 500 that is checked.
        const int spike = count * 2 / 3 + 7;
        QList<Row> rows;
        for (int i = 0; i < count; ++i)
            rows.append({QStringLiteral("c%1").arg(i),
                         QString::number(i == spike ? 1000 : 10 + (i * 7) % 20),
                         QStringLiteral("0")});
        Fixture f;
        f.make(spec(ChartSpec::Kind::bar, "k", {"v"}),
               result({{QStringLiteral("k"), QStringLiteral("text")},
                       {QStringLiteral("v"), QStringLiteral("int4")},
                       {QStringLiteral("w"), QStringLiteral("int4")}},
                      RowStore::fromRows(rows)));
        f.view->resize(width, 360);
        QCoreApplication::processEvents();
        QTest::qWait(50);
        const QImage image = f.plot()->grab().toImage();
        const QColor colour = f.barColour(0);
        const QRectF area = *f.plot()->plotRect();

        // The spike's column is filled up to near its top; no other column reaches half way.
        // A bar thinner than a pixel fills the pixel column its centre falls in.
        const QPointF top = f.valuePoint(spike, 950);
        QVERIFY(near(image.pixelColor(int(top.x()), int(top.y())), colour));
        const int half = int(f.valuePoint(spike, 500).y());
        for (int x = int(area.left()) + 1; x < int(area.right()) - 1; ++x) {
            // One column either side of the spike is excused, as its bar may fall on a boundary
            // between two pixel columns.
            if (std::abs(x - int(top.x())) > 1)
                QVERIFY2(!near(image.pixelColor(x, half), colour), qPrintable(QString::number(x)));
        }
        // The small bars fill every column along the bottom, as one band.
        const int low = int(f.valuePoint(0, 5).y());
        int filled = 0;
        for (int x = int(area.left()) + 2; x < int(area.right()) - 2; ++x)
            filled += near(image.pixelColor(x, low), colour) ? 1 : 0;
        QCOMPARE(filled, int(area.right()) - 2 - (int(area.left()) + 2));
        QVERIFY(noneBesideThePlot(image, area, colour));

        // Several categories share each pixel, so none is expected by name. The one that is shown
        // has to have its centre within a pixel of the pointer, and the read-out has to give the
        // value of that very row.
        for (const int x : {int(area.left()) + 3, int(top.x()), int(area.right()) - 3}) {
            f.hover(QPoint(x, int(area.center().y())));
            const std::optional<QString> category = f.plot()->hoverCategory();
            QVERIFY(category);
            const int slot = category->mid(1).toInt();
            QVERIFY2(std::abs(f.valuePoint(slot, 0).x() - x) <= 1, qPrintable(*category));
            QCOMPARE(f.plot()->readOut()->title(), *category);
            QCOMPARE(f.plot()->readOut()->rows().value(0),
                     (QPair<QString, QString>("V", rows.at(slot).at(1).value())));
        }
    }

    // The bars take the dark palette's colours when the scheme changes under a shown chart,
    // also from an image kept of them.
    void barsFollowTheColourScheme()
    {
        Fixture f;
        f.make(spec(ChartSpec::Kind::bar, "region", {"sales", "returns"}), regional());
        const auto barPixel = [&] {
            // Slot 2 is East with sales of 150.5, so 75 is about the middle of its lower segment,
            // away from the returns stacked on it.
            return f.plot()->grab().toImage().pixelColor(f.valuePoint(2, 75).toPoint());
        };
        QVERIFY(near(barPixel(), KitColors::systemBlue(false)));
        KitStyle::apply(*qApp, KitStyle::Scheme::Dark);
        QCoreApplication::processEvents();
        const QColor dark = barPixel();
        // Light is restored before the comparisons, so a failing one does not leave the
        // application dark. The first comparison makes sure that the two blues differ enough for
        // the second to mean anything.
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
        QVERIFY(!near(KitColors::systemBlue(true), KitColors::systemBlue(false)));
        QVERIFY(near(dark, KitColors::systemBlue(true)));
    }

    // Lines thinned where they were prepared, for the plot's width, are drawn as they are;
    // another width thins them again from every point.
    void linesThinnedWherePreparedAreDrawnAsThey()
    {
        QList<Row> rows;
        constexpr int count = 20'000;
        for (int i = 0; i < count; ++i)
            rows.append({QStringLiteral("r%1").arg(i), QString::number((i * 37) % 101)});
        const ChartSpec line = spec(ChartSpec::Kind::line, "k", {"v"});
        PreparedChart prepared
            = prepareChart(line,
                           result({{QStringLiteral("k"), QStringLiteral("text")},
                                   {QStringLiteral("v"), QStringLiteral("int4")}},
                                  RowStore::fromRows(rows)),
                           true);
        ChartPlot plot(ChartSpec::Kind::line, false);
        // The size has to be set first: pixelColumns follows the plot's width, and lines thinned
        // for another width would be thinned again instead of being drawn as given.
        plot.resize(400, ChartPlot::kLineBarHeight);
        thinLines(prepared, plot.pixelColumns());
        QCOMPARE(prepared.drawnColumns, plot.pixelColumns());
        QCOMPARE(prepared.drawnLines.size(), 1);
        // The range runs half a slot past both ends, as the category axis does: points lie at 0 to
        // 19,999 and the plot spans -0.5 to 19,999.5. Thinned over 0 to 19,999 the points would
        // fall into other pixel columns than those they are drawn in.
        QCOMPARE(prepared.drawnLines.at(0),
                 decimatedLine(prepared.lines.at(0), -0.5, count - 0.5, plot.pixelColumns()));
        // Marked, so that thinning again would show.
        const QList<QPointF> marked {{0, 0}, {count / 2, 100}, {count - 1, 50}};
        // Three points that no thinning of this data would give. If setPrepared thinned once more,
        // they would be replaced and the comparison below would fail.
        prepared.drawnLines[0] = marked;
        plot.setPrepared(prepared);
        QVERIFY(plot.lines());
        QCOMPARE(plot.lines()->lines(), QList<QList<QPointF>>({marked}));

        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.resize(700, ChartPlot::kLineBarHeight);
        QCoreApplication::processEvents();
        // Expected from prepared.lines, which holds every point, and not from the marked three:
        // thinning what was already thinned would lose detail when the plot grows.
        QCOMPARE(plot.lines()->lines().value(0),
                 decimatedLine(prepared.lines.at(0), -0.5, count - 0.5, plot.pixelColumns()));
    }

    // Every point shows its dot, wider than the line's stroke, whether the line is drawn point
    // for point or per pixel column, in the line's colour in either scheme.
    void everyPointShowsItsDot_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("per pixel column") << 50'000;
        QTest::newRow("point for point") << 40;
    }
    void everyPointShowsItsDot()
    {
        QFETCH(int, count);
        // The spike is row 30,000 of 50,000 or row 24 of 40. Other values stay between 0 and 6, so
        // at the height of 300 there is nothing but the spike.
        const int spike = count * 3 / 5;
        QList<Row> rows;
        for (int i = 0; i < count; ++i)
            rows.append({QStringLiteral("r%1").arg(i), QString::number(i == spike ? 300 : i % 7)});
        Fixture f;
        f.make(spec(ChartSpec::Kind::line, "k", {"v"}),
               result({{QStringLiteral("k"), QStringLiteral("text")},
                       {QStringLiteral("v"), QStringLiteral("int4")}},
                      RowStore::fromRows(rows)));
        // Confirms that the two rows really take different ways of drawing; without it both could
        // run through the same one unnoticed.
        QCOMPARE(f.plot()->lines()->layers(1).value(0).columns, count > 1000);
        const QPointF top = f.valuePoint(spike, 300);
        // The pixels nearer the line's colour than the card's on a row across the spike.
        const auto across = [&](int below) {
            // Grabs anew on each call, so the same function serves after the scheme has changed.
            // Each of the eleven pixels is counted by which colour it is closer to, which gives
            // smoothed edge pixels to one side or the other without a fixed threshold.
            const QImage shown = f.plot()->grab().toImage();
            const QColor colour = f.lineColour(0);
            const QColor card = chartCardFill(KitColors::isDark(f.plot()));
            const auto distance = [](const QColor &a, const QColor &b) {
                return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                    + std::abs(a.blue() - b.blue());
            };
            int wide = 0;
            for (int x = qRound(top.x()) - 5; x <= qRound(top.x()) + 5; ++x) {
                const QColor there = shown.pixelColor(x, qRound(top.y()) + below);
                wide += distance(there, colour) < distance(there, card);
            }
            return wide;
        };
        // Just under the spike's top the dot is wider than the line's stroke of 2. Per pixel
        // column, where the spike stands upright, half way down only the stroke is left.
        QVERIFY2(across(1) >= 5, qPrintable(QString::number(across(1))));
        // Only drawn per pixel column is the spike upright. With 40 points the neighbours are some
        // fifteen pixels away and the line slopes, so a row half way down cuts it at two places
        // off the centre. Up to three pixels are allowed for a stroke of 2 that does not start on
        // a pixel boundary.
        if (count > 1000) {
            const int halfWay = int(f.valuePoint(spike, 150).y() - top.y());
            QVERIFY2(across(halfWay) >= 1 && across(halfWay) <= 3,
                     qPrintable(QString::number(across(halfWay))));
        }

        const QColor light = f.lineColour(0);
        KitStyle::apply(*qApp, KitStyle::Scheme::Dark);
        QCoreApplication::processEvents();
        // The colour comes from the series' own pen, so this shows that the series were
        // recoloured; the grab after it shows that the painted picture followed.
        QCOMPARE(f.lineColour(0), KitColors::systemBlue(true));
        QVERIFY(!near(f.lineColour(0), light));
        QVERIFY(near(f.plot()->grab().toImage().pixelColor(top.toPoint()), f.lineColour(0)));
        QVERIFY2(across(1) >= 5, qPrintable(QString::number(across(1))));
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
    }

    // A small chart of two series: each line runs through its points and the middle of each
    // segment in its own colour, and not a few pixels above or below them, in either scheme.
    void linesRunThroughTheirPoints_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void linesRunThroughTheirPoints()
    {
        QFETCH(bool, dark);
        KitStyle::apply(*qApp, dark ? KitStyle::Scheme::Dark : KitStyle::Scheme::Light);
        const auto restore = qScopeGuard([] { KitStyle::apply(*qApp, KitStyle::Scheme::Light); });
        Fixture f;
        f.make(spec(ChartSpec::Kind::line, "month", {"revenue", "cost"}), monthly());
        QCOMPARE(f.lineColour(0), KitColors::systemBlue(dark));
        QCOMPARE(f.lineColour(1), KitColors::systemGreen(dark));
        const QImage image = f.plot()->grab().toImage();
        const auto pixel = [&](const QPointF &at) {
            return image.pixelColor(int(std::floor(at.x())), int(std::floor(at.y())));
        };
        const PreparedChart &prepared = *f.plot()->prepared();
        // Both points and middles are tried, because dots alone would satisfy a check at the
        // points. From January to February revenue goes from 42,000 to 55,000, so the middle is at
        // slot 0.5 and 48,500.
        for (qsizetype k = 0; k < 2; ++k) {
            const QList<QPointF> &line = prepared.lines.at(k);
            QCOMPARE(line.size(), 6);
            const QColor colour = f.lineColour(int(k));
            for (qsizetype i = 0; i < line.size(); ++i) {
                const QString where = QStringLiteral("series %1, point %2").arg(k).arg(i);
                QVERIFY2(near(pixel(f.valuePoint(line.at(i).x(), line.at(i).y())), colour),
                         qPrintable(where));
                if (i == 0)
                    continue;
                // Halving the sum of the two pixel positions is the same as mapping the middle
                // value, since both axes are linear.
                const QPointF middle = (f.valuePoint(line.at(i - 1).x(), line.at(i - 1).y())
                                        + f.valuePoint(line.at(i).x(), line.at(i).y()))
                    / 2;
                QVERIFY2(near(pixel(middle), colour), qPrintable(where));
                // Six pixels is well beyond the stroke, so a line drawn too thick, or a filled
                // area in its place, would be caught.
                QVERIFY2(!near(pixel(middle + QPointF(0, 6)), colour), qPrintable(where));
                QVERIFY2(!near(pixel(middle - QPointF(0, 6)), colour), qPrintable(where));
            }
        }
    }

    // A million points on a few hundred pixels: the line is drawn per pixel column, the one
    // spike among them reaches its value in its column alone, the small values make one band
    // along the bottom, and nothing strays past the plot. A resize draws the line at once from
    // what it has while a worker thins it again for the new width.
    void aSpikeAmongAMillionPointsShows()
    {
        constexpr qsizetype count = 1'000'000;
        constexpr qsizetype spike = 654'321;
        // Filled in by hand instead of through prepareChart, which saves building a million rows
        // of text. The parts have to agree with each other: one category for each point, one line
        // for each series name, and low and high as the extremes of the values.
        PreparedChart prepared;
        prepared.kind = ChartSpec::Kind::line;
        prepared.points = ChartPoints {};
        prepared.points->categories.resize(count);
        prepared.series = {QStringLiteral("v")};
        QList<QPointF> line;
        line.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            line.append({double(i), i == spike ? 1000.0 : double(10 + i % 7)});
        prepared.lines = {line};
        prepared.low = 10;
        prepared.high = 1000;
        ChartPlot plot(ChartSpec::Kind::line, false);
        plot.resize(500, ChartPlot::kLineBarHeight);
        thinLines(prepared, plot.pixelColumns());
        plot.setPrepared(prepared);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        QCoreApplication::processEvents();
        // Run three times: as first shown, right after the resize, and once the worker has
        // delivered. It reads everything from the plot anew, as the size and the mapping change in
        // between. The checks inside return only from the lambda, so the caller looks at
        // currentTestFailed before it goes on.
        const auto check = [&] {
            QVERIFY(plot.lines()->layers(plot.devicePixelRatioF()).value(0).columns);
            const QImage image = plot.grab().toImage();
            const QColor colour = qobject_cast<QLineSeries *>(plot.chart()->series().value(0))
                                      ->pen()
                                      .color();
            const QRectF area = *plot.plotRect();
            const auto at = [&](double slot, double value) {
                return plot.viewportTransform().map(
                    plot.chart()->mapToScene(plot.chart()->mapToPosition(QPointF(slot, value))));
            };
            const QPointF top = at(spike, 980);
            QVERIFY(near(image.pixelColor(top.toPoint()), colour));
            const int half = int(at(spike, 500).y());
            for (int x = int(area.left()) + 1; x < int(area.right()) - 1; ++x) {
                // Two columns of slack here, against one for the bars, as a stroke is wider than
                // the pixel column it belongs to.
                if (std::abs(x - int(top.x())) > 2)
                    QVERIFY2(!near(image.pixelColor(x, half), colour), qPrintable(QString::number(x)));
            }
            // Values other than the spike repeat 10 to 16 every seven points. With some 2,000
            // points for each pixel column, every column spans that whole range, and 13 is its
            // middle.
            const int band = int(at(0, 13).y());
            for (int x = int(area.left()) + 4; x < int(area.right()) - 4; ++x)
                QVERIFY2(near(image.pixelColor(x, band), colour), qPrintable(QString::number(x)));
            QVERIFY(noneBesideThePlot(image, area, colour));
        };
        check();
        if (QTest::currentTestFailed())
            return;
        const int before = plot.pixelColumns();
        plot.resize(800, ChartPlot::kLineBarHeight);
        QCoreApplication::processEvents();
        // If the column count had stayed the same, no new thinning would be due and the wait
        // further down would pass at once.
        QVERIFY(plot.pixelColumns() != before);
        // At this point the worker may not have finished, so the line may still be drawn from the
        // points thinned for 500 pixels. It has to look right all the same.
        check();
        if (QTest::currentTestFailed())
            return;
        // drawnColumns changes once the worker's result has been taken over, which makes it the
        // sign to wait for.
        QTRY_COMPARE_WITH_TIMEOUT(plot.prepared()->drawnColumns, plot.pixelColumns(), 30000);
        QCOMPARE(plot.lines()->lines().value(0),
                 decimatedLine(line, -0.5, double(count) - 0.5, plot.pixelColumns()));
        check();
    }

    void markupInACategoryReadsAsTyped()
    {
        const QueryResult rows = result(
            {{QStringLiteral("k"), QStringLiteral("text")},
             {QStringLiteral("v"), QStringLiteral("int4")}},
            RowStore::fromRows({{QStringLiteral("<b>x</b>"), QStringLiteral("3")},
                                {QStringLiteral("<img src=/etc/x.png>"), QStringLiteral("2")}}));
        Fixture f;
        f.make(spec(ChartSpec::Kind::bar, "k", {"v"}), rows);
        auto *axis
            = qobject_cast<QBarCategoryAxis *>(f.plot()->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(axis);
        // Qt Charts lays axis labels out as rich text, so the axis is given the names escaped:
        // "&lt;b&gt;" there appears as a typed tag. The read-out gets the raw name instead, and
        // its labels must then be plain text, or the markup would take effect there.
        QCOMPARE(axis->categories(),
                 QStringList({"&lt;b&gt;x&lt;/b&gt;", "&lt;img src=/etc/x.png&gt;"}));
        f.hover(f.slotCentre(0));
        QCOMPARE(f.plot()->readOut()->title(), QStringLiteral("<b>x</b>"));
        const auto labels = f.plot()->readOut()->findChildren<QLabel *>();
        for (const QLabel *label : labels)
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void pieHoverReadsTheSliceAndShowsTheTotal()
    {
        Fixture f;
        f.make(spec(ChartSpec::Kind::pie, "region", {"sales"}), regional());
        QWidget *total = f.plot()->totalOverlay();
        QVERIFY(total && total->isVisible());
        // The total lies over the middle of the ring. If it took mouse events, moving across it
        // would hide the pointer from the plot underneath.
        QVERIFY(total->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The two North rows count as 150 together: 150 + 80 + 150.5 + 60 + 95 + 7 = 542.5.
        QCOMPARE(total->findChild<QLabel *>(QStringLiteral("chartTotalValue"))->text(),
                 QStringLiteral("542.5"));
        // Just right of twelve o'clock on the ring: the largest slice, East (150.5).
        const QRectF area = *f.plot()->plotRect();
        // The pie is round, so the shorter side of the plot limits it. At 0.8 of that radius the
        // point is on the ring, and the centre, tried further down, is in its hole.
        const double radius = std::min(area.width(), area.height()) / 2;
        const QPoint onRing(int(area.center().x()) + 3, int(area.center().y() - 0.8 * radius));
        f.hover(onRing);
        QCOMPARE(f.plot()->hoverSliceLabel(), std::optional<QString>("East"));
        // 150.5 of 542.5 is 27.7 percent, shown as a whole number. North is close behind with 150,
        // so leaving out its second row would change both the total and this share.
        QCOMPARE(f.plot()->readOut()->rows(),
                 ChartReadOut::Rows({{"Value", "150.5"}, {"Share", "28%"}}));
        f.hover(area.center().toPoint());
        QVERIFY(!f.plot()->hoverSliceLabel());
        QVERIFY(!f.plot()->readOut()->isVisible());
        f.hover(onRing);
        f.leave();
        QVERIFY(!f.plot()->hoverSliceLabel());
    }

    void tableShowsTheFiftyLargestWhenSorted()
    {
        Fixture f;
        f.make(spec(ChartSpec::Kind::bar, "id", {"order_total"}), orders(), true, pinContext());
        f.view->picker()->button(1)->click();
        ChartTable *table = f.view->table();
        QVERIFY(table->isVisible());
        QVERIFY(f.view->header()->isVisible());
        QCOMPARE(table->dataTable()->height(), ChartTable::kGridHeight);
        QCOMPARE(table->dataTable()->inputs().widthStoreKey,
                 QStringLiteral("DataGrid.widths.chart"));
        // Before sorting these are the first fifty of the 120 rows. The header carries the
        // humanized name, and a sort key has to use that name as well.
        QCOMPARE(table->dataTable()->inputs().rows.count(), 50);
        QCOMPARE(table->columns().value(1).name, QStringLiteral("Order Total"));
        QVERIFY(!table->sortRow()->isVisible());

        f.sortTable(SortKey {QStringLiteral("Order Total"), SortDirection::desc, false});
        QVERIFY(table->sortRow()->isVisible());
        const RowStore shown = table->dataTable()->inputs().rows;
        QCOMPARE(shown.count(), 50);
        QList<QString> expected;
        // 119 down to 70 is fifty values, the most the table shows. They have to be picked out of
        // all 120 rows; sorting only the fifty already on show would miss many of them.
        for (int value = 119; value >= 70; --value)
            expected.append(QString::number(value));
        // Numerically: 119 before 70 before 100 would be the text order.
        QCOMPARE(columnOf(shown, 1), expected);

        // The raw name is not a grid column once humanized: the unsorted first rows.
        f.sortTable(SortKey {QStringLiteral("order_total"), SortDirection::desc, false});
        QVERIFY(!table->topOrder());
        // Row 0 has id 0. Had the key been honoured, the first row would be the one with the total
        // 119, which is id 107, as 107 * 37 = 3959 leaves 119 when divided by 120.
        QCOMPARE(table->dataTable()->inputs().rows.cell(0, 0), CellText("0"));

        f.sortTable(SortKey {QStringLiteral("Order Total"), SortDirection::asc, false});
        table->sortLabel()->clearButton()->click();
        // The key is gone as soon as the button is clicked, but the order already computed is
        // dropped later, so that one is polled.
        QVERIFY(!table->sort());
        QTRY_VERIFY_WITH_TIMEOUT(!table->topOrder(), 30000);
        QVERIFY(!table->sortRow()->isVisible());

        f.view->picker()->button(0)->click();
        QVERIFY(f.plot()->isVisible());
        QVERIFY(!table->isVisible());
    }

    void spilledRowsAreChartedWhenReady()
    {
        QList<Row> rows;
        // Twelve categories, c0 to c11, with 250 rows each. The pie shows eight slices, the last
        // of them Other, so the smaller categories are gathered there instead of each getting a
        // slice.
        for (int i = 0; i < 3000; ++i)
            rows.append({QStringLiteral("c%1").arg(i % 12), QString::number(i % 7 + 1)});
        Fixture f;
        f.make(spec(ChartSpec::Kind::pie, "k", {"v"}),
               result({{QStringLiteral("k"), QStringLiteral("text")},
                       {QStringLiteral("v"), QStringLiteral("int4")}},
                      spilledStore(rows)));
        QVERIFY(f.plot()->isVisible());
        QCOMPARE(f.plot()->prepared()->slices->size(), 8);
        QCOMPARE(f.plot()->prepared()->slices->last().label, QStringLiteral("Other"));
    }

    void chatViewsGetTheRegisteredChart()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
        // Has to come before chartView is called, because this is what registers the chart that
        // the chat views hand out.
        BoardViews::install();
        QStringList console;
        // Declared before the view so that it outlives it: the export below is finished by this
        // writer after the view has gone. The console list is captured by reference and is
        // declared earlier still.
        ResultFileWrites writes([&](const ConsoleEntry &entry) { console.append(entry.message); });
        std::unique_ptr<QWidget> made(ChatEmbeddedViews::chartView(
            spec(ChartSpec::Kind::line, "region", {"sales"}), regional(), false, pinContext(),
            defaults, &writes, nullptr));
        auto *chart = qobject_cast<ChartView *>(made.get());
        QVERIFY(chart);
        QVERIFY(!chart->isEmbedded());
        QVERIFY(chart->pinButton());

        // Its table's "Export selection" is the writer's: the file is written, and logged,
        // though the chart goes at once.
        chart->setShowTable(true);
        DataTableView *grid = chart->table()->dataTable();
        QVERIFY(grid);
        const QString path = dir.filePath(QStringLiteral("selection.csv"));
        // Takes the place of the save dialog and answers at once with the path, so the export runs
        // without anyone at the screen.
        grid->setSaveLocationPrompt(
            [&](QWidget *, const SaveLocationRequest &) { return std::optional(path); });
        QSignalSpy written(&writes, &ResultFileWrites::written);
        // Selecting one cell with the Rows flag takes in its whole row. Rows 0 and 2 are North and
        // East; South between them has to be missing from the file.
        for (const int row : {0, 2})
            grid->tableView()->selectionModel()->select(
                grid->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        grid->exportSelection(ExportFormat::csv);
        // Destroys the chart while the write may still be under way; the signal and the file have
        // to come nevertheless.
        made.reset();
        QTRY_COMPARE(written.size(), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // All three columns are written although only sales is charted, since the table shows the
        // whole result. The header has the raw names because humanizing is off, and each line ends
        // in a carriage return and a line feed, the last one too.
        QCOMPARE(file.readAll(), QByteArray("region,sales,returns\r\nNorth,120,12\r\nEast,150.5,20\r\n"));
        QVERIFY(console.contains(ResultFileWrites::writtenMessage(path)));
    }

    void gallery_data() { addSchemeRows(); }
    void gallery()
    {
        const bool dark = applySchemeRow();
        // Each picture gets a fixture of its own, so no hover, sort or size carries over to the
        // next. The pose runs after the chart has settled, and events are processed once more so
        // that its effect is in the picture.
        const auto shoot = [&](const ChartSpec &chart, const std::optional<QueryResult> &rows,
                               const QString &name, const std::function<void(Fixture &)> &pose) {
            Fixture f;
            f.make(chart, rows, true, pinContext());
            if (pose)
                pose(f);
            QCoreApplication::processEvents();
            QVERIFY(saveShot(*f.view, kGallery, QStringLiteral("chart-") + name, dark));
        };
        shoot(spec(ChartSpec::Kind::bar, "region", {"sales", "returns"}), regional(),
              QStringLiteral("bar"), [](Fixture &f) { f.plot()->hoverAt(f.slotCentre(2)); });
        shoot(spec(ChartSpec::Kind::line, "month", {"revenue", "cost"}), monthly(),
              QStringLiteral("line"), [](Fixture &f) { f.plot()->hoverAt(f.slotCentre(3)); });
        shoot(spec(ChartSpec::Kind::pie, "region", {"sales"}), regional(), QStringLiteral("pie"),
              [](Fixture &f) {
                  // Three o'clock at 0.8 of the radius, which is on the ring, so the picture shows
                  // a slice with its read-out.
                  const QRectF area = *f.plot()->plotRect();
                  const double radius = std::min(area.width(), area.height()) / 2;
                  f.plot()->hoverAt(QPointF(area.center().x() + 0.8 * radius, area.center().y()));
              });
        shoot(spec(ChartSpec::Kind::bar, "id", {"order_total"}), orders(), QStringLiteral("table"),
              [](Fixture &f) {
                  f.view->picker()->button(1)->click();
                  f.sortTable(SortKey {QStringLiteral("Order Total"), SortDirection::desc, false});
              });
        shoot(spec(ChartSpec::Kind::pie, "region", {"region"}), regional(),
              QStringLiteral("failure"),
              [](Fixture &f) { f.view->resize(640, f.view->sizeHint().height()); });
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the code moc
// generates for it has to be included after it, which is what the last line does.
VANTOREL_WIDGET_TEST_MAIN(ChartViewTest)
#include "tst_ui_chart_view.moc"
