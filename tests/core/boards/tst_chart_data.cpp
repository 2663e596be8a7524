/*
 * Checks the steps that turn a query result into a drawn chart: reading cells as numbers, grouping
 * them into points or pie slices, thinning long lines, and formatting the labels and tooltips
 * around them. The helpers build small results out of text cells, which go through chartPoints for
 * bars and lines or pieSlices for pies. Both answer with no value when there is nothing to draw,
 * so tests check for a result before looking into it. Expected number texts depend on the locale
 * set before the first test.
 */
#include "fixtures/TestSupport.h"

#include "core/boards/ChartData.h"
#include "core/database/CompareCellText.h"

#include <QLocale>
#include <QtTest>

#include <cmath>

using namespace vantorel;

// Test data columns travel through QVariant, which needs these types declared. The macro has to
// stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(vantorel::CellText)
Q_DECLARE_METATYPE(vantorel::ChartSpec)

namespace {

// Makes a cell that holds text, even when the text is empty. A default CellText() stands for NULL
// instead, and the tests rely on the difference.
CellText cell(const char *text)
{
    return QString::fromUtf8(text);
}

// A result whose columns are named by names and whose rows are given as they come.
QueryResult result(const QStringList &names, const QList<Row> &rows)
{
    QueryResult built;
    // Each column is declared as text, so whether a value counts as a number is decided by its
    // cell and not by the column's type.
    for (const QString &name : names)
        built.columns.append({name, QStringLiteral("text")});
    built.rows = RowStore::fromRows(rows);
    built.fullRowCount = rows.size();
    return built;
}

ChartSpec spec(ChartSpec::Kind kind, const QString &x, const QStringList &y)
{
    ChartSpec made;
    made.type = kind;
    made.x = x;
    made.y = y;
    return made;
}

QStringList labelsOf(const QList<ChartSlice> &slices)
{
    QStringList labels;
    for (const ChartSlice &slice : slices)
        labels.append(slice.label);
    return labels;
}

// Nine categories of sums 9 … 1, one row each.
QList<Row> descendingRows(int count, const QString &firstLabel = QStringLiteral("c9"))
{
    QList<Row> rows;
    // The first label applies whatever the count. Nine rows run c9 = 9, c8 = 8 … c1 = 1, while
    // eight rows run c9 = 8, c7 = 7 … c1 = 1.
    for (int value = count; value >= 1; --value) {
        const QString label = value == count ? firstLabel : QStringLiteral("c%1").arg(value);
        rows.append({label, QString::number(value)});
    }
    return rows;
}

} // namespace

class ChartDataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the other slots. Without it, the grouping commas and decimal
    // points expected below would depend on the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void cellNumberReadsTheWholeText_data()
    {
        QTest::addColumn<CellText>("text");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("integer") << cell("12") << std::optional<double>(12);
        QTest::newRow("negative decimal") << cell("-3.5") << std::optional<double>(-3.5);
        QTest::newRow("plus sign") << cell("+7") << std::optional<double>(7);
        QTest::newRow("exponent") << cell("1e6") << std::optional<double>(1e6);
        // Hexadecimal with a binary exponent: 1 × 2^4 = 16.
        QTest::newRow("hex float") << cell("0x1p4") << std::optional<double>(16);
        // Infinity is a number at this level; it is chartPoints and pieSlices that leave it out.
        QTest::newRow("inf") << cell("inf") << std::optional<double>(INFINITY);
        // The whole text has to be the number. Blanks at either end, group separators and units
        // make it no number at all, and nothing is read from the leading digits.
        QTest::newRow("trailing blank") << cell("12 ") << std::optional<double>();
        QTest::newRow("grouping comma") << cell("1,234") << std::optional<double>();
        QTest::newRow("percent") << cell("12%") << std::optional<double>();
        QTest::newRow("currency") << cell("$5") << std::optional<double>();
        QTest::newRow("leading blank") << cell(" 5") << std::optional<double>();
        QTest::newRow("leading tab") << cell("\t5") << std::optional<double>();
        QTest::newRow("empty") << cell("") << std::optional<double>();
        QTest::newRow("NULL") << CellText() << std::optional<double>();
    }
    void cellNumberReadsTheWholeText()
    {
        QFETCH(CellText, text);
        QFETCH(std::optional<double>, expected);
        QCOMPARE(cellNumber(text), expected);
    }

    // NaN is not equal to itself, so it is tested with isnan and not by comparing optionals. The
    // fallback of 0 makes the test fail if no number was read.
    void nanReadsAsANumber() { QVERIFY(std::isnan(cellNumber(cell("nan")).value_or(0))); }

    // South's value is not a number, so it gives no point but still takes up slot 1. The two
    // points therefore sit at slots 0 and 2, and the chart keeps a gap where South belongs.
    void pointsKeepEveryCategorySlot()
    {
        const QueryResult rows = result(
            {QStringLiteral("region"), QStringLiteral("sales")},
            {{cell("North"), cell("5")}, {cell("South"), cell("n/a")}, {cell("East"), cell("7")}});
        const auto prepared
            = chartPoints(spec(ChartSpec::Kind::bar, "region", {"sales"}), rows, false);
        QVERIFY(prepared);
        QCOMPARE(prepared->categories, QStringList({"North", "South", "East"}));
        const QList<ChartPoint> expected = {{"North", "sales", 5}, {"East", "sales", 7}};
        QCOMPARE(prepared->points, expected);
        QCOMPARE(prepared->pointSlots, QList<qsizetype>({0, 2}));
    }

    // A category takes the next free slot when it first appears and is found again later: a = 0, b
    // = 1, a = 0, NULL = 2, b = 1. NULL is a category of its own, with a label standing in for it.
    void repeatedCategoriesShareTheirSlot()
    {
        const QueryResult rows = result({"k", "v"}, {{cell("a"), cell("1")},
                                                     {cell("b"), cell("2")},
                                                     {cell("a"), cell("3")},
                                                     {CellText(), cell("4")},
                                                     {cell("b"), cell("5")}});
        const auto prepared = chartPoints(spec(ChartSpec::Kind::line, "k", {"v"}), rows, false);
        QVERIFY(prepared);
        QCOMPARE(prepared->categories, QStringList({"a", "b", missingCategoryLabel()}));
        QCOMPARE(prepared->pointSlots, QList<qsizetype>({0, 1, 0, 2, 1}));
    }

    // Thinned to pixel columns, a line keeps in every column its first, lowest, highest and
    // last point, in order: each column's extent (a lone spike too) and the joins stay.
    void decimatedLineKeepsEachColumnsExtent_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QList<double>>("kept");
        // Sixteen points in three columns are about 5.3 to a column: points 0–4, 5–10 and 11–15.
        // The flat columns keep their first and last point, the middle one 1, 90, 1, which makes
        // seven.
        QTest::newRow("a spike in a flat line")
            << QList<double>({1, 1, 1, 1, 1, 1, 90, 1, 1, 1, 1, 1, 1, 1, 1, 1}) << 3
            << QList<double>({1, 1, 1, 90, 1, 1, 1});
        // The first column holds 5, −7, 3, 9, 2, 2 and loses the 3 and one 2. The low and the high
        // come out in the order they occur, not low before high by rule.
        QTest::newRow("a dip then a peak in one column")
            << QList<double>({5, -7, 3, 9, 2, 2, 2, 2, 2, 2, 2, 2}) << 2
            << QList<double>({5, -7, 9, 2, 2, 2});
        // Eight points are exactly four for each of two columns, so thinning has nothing to
        // remove.
        QTest::newRow("no more than four a column stay as they are")
            << QList<double>({3, 1, 4, 1, 5, 9, 2, 6}) << 2
            << QList<double>({3, 1, 4, 1, 5, 9, 2, 6});
    }

    void decimatedLineKeepsEachColumnsExtent()
    {
        QFETCH(QList<double>, values);
        QFETCH(int, columns);
        QFETCH(QList<double>, kept);
        QList<QPointF> line;
        for (qsizetype i = 0; i < values.size(); ++i)
            line.append({double(i), values.at(i)});
        // The range reaches half a step past both ends, so each point lies in the middle of its
        // own share of the width and none falls on the outer edge.
        const QList<QPointF> thinned
            = decimatedLine(line, -0.5, double(values.size()) - 0.5, columns);
        QList<double> keptValues;
        for (const QPointF &point : thinned)
            keptValues.append(point.y());
        QCOMPARE(keptValues, kept);
        // Every point kept is one of the line's own, in order.
        qsizetype at = 0;
        // The cursor only moves forward. A point that was altered or came out of order would run
        // it to the end of the line and fail.
        for (const QPointF &point : thinned) {
            while (at < line.size() && line.at(at) != point)
                ++at;
            QVERIFY(at < line.size());
        }
    }

    // Checks the same promise at full size, against extremes worked out separately from all the
    // points.
    void aMillionPointsThinToTheirColumnsExtremes()
    {
        QList<QPointF> line;
        constexpr int count = 1'000'000;
        line.reserve(count);
        // The sine stays within ±1, so the lone 50 is certain to be the highest of its column.
        for (int i = 0; i < count; ++i)
            line.append({double(i), std::sin(i / 1000.0) + (i == 654'321 ? 50 : 0)});
        constexpr int columns = 1200;
        const QList<QPointF> thinned = decimatedLine(line, -0.5, count - 0.5, columns);
        QVERIFY(thinned.size() <= 4 * columns);
        // Per column: the lowest and highest of all its points are among those kept.
        const auto columnOf = [&](double x) {
            // Has to split the range into the same columns as decimatedLine, or the extremes
            // compared below would belong to different points. Point 654,321 gives 654,321.5 ×
            // 0.0012, about 785.2, so column 785; the min keeps rounding at the right end inside
            // the last column.
            return std::min(columns - 1, int(std::floor((x + 0.5) * (double(columns) / count))));
        };
        QList<double> low(columns, INFINITY), high(columns, -INFINITY);
        for (const QPointF &point : line) {
            low[columnOf(point.x())] = std::min(low[columnOf(point.x())], point.y());
            high[columnOf(point.x())] = std::max(high[columnOf(point.x())], point.y());
        }
        // Starting from the infinities means that a column with no point kept stays infinite and
        // fails the comparison.
        QList<double> keptLow(columns, INFINITY), keptHigh(columns, -INFINITY);
        for (const QPointF &point : thinned) {
            keptLow[columnOf(point.x())] = std::min(keptLow[columnOf(point.x())], point.y());
            keptHigh[columnOf(point.x())] = std::max(keptHigh[columnOf(point.x())], point.y());
        }
        QCOMPARE(keptLow, low);
        QCOMPARE(keptHigh, high);
        QCOMPARE(thinned.first(), line.first());
        QCOMPARE(thinned.last(), line.last());
        QVERIFY(thinned.contains(line.at(654'321)));
    }

    // Points come row by row and, within a row, in the order of the y columns. Only the series
    // names are humanized. Zero and negative values are drawn here, unlike in a pie.
    void pointsOfTwoSeriesAreHumanized()
    {
        const QueryResult rows
            = result({"day", "unit_price", "qty"},
                     {{cell("Mon"), cell("2.5"), cell("3")}, {cell("Tue"), cell("-1"), cell("0")}});
        const auto prepared
            = chartPoints(spec(ChartSpec::Kind::line, "day", {"unit_price", "qty"}), rows, true);
        QVERIFY(prepared);
        const QList<ChartPoint> expected = {{"Mon", "Unit Price", 2.5},
                                            {"Mon", "Qty", 3},
                                            {"Tue", "Unit Price", -1},
                                            {"Tue", "Qty", 0}};
        QCOMPARE(prepared->points, expected);
    }

    // A missing, NULL or non-finite value costs only its own point. In row "two" the infinity
    // under a is dropped while the 1 under b stays, and "three" loses both values but keeps its
    // category.
    void pointsSkipShortRowsNullsAndNonFiniteValues()
    {
        const QueryResult rows = result({"k", "a", "b"},
                                        {{cell("one")},
                                         {CellText(), cell("4")},
                                         {cell("two"), cell("inf"), cell("1")},
                                         {cell("three"), cell("nan"), cell("-inf")}});
        const auto prepared = chartPoints(spec(ChartSpec::Kind::bar, "k", {"a", "b"}), rows, false);
        QVERIFY(prepared);
        // The short row holds the category but no value: its category keeps a slot.
        QCOMPARE(prepared->categories,
                 QStringList({"one", missingCategoryLabel(), "two", "three"}));
        const QList<ChartPoint> expected = {{missingCategoryLabel(), "a", 4}, {"two", "b", 1}};
        QCOMPARE(prepared->points, expected);
    }

    void nothingToDraw_data()
    {
        QTest::addColumn<ChartSpec>("chart");
        QTest::addColumn<bool>("hasResult");
        const QStringList both = {"sales"};
        QTest::newRow("no result") << spec(ChartSpec::Kind::bar, "region", both) << false;
        // Column names have to match exactly, including case.
        QTest::newRow("x differs in case") << spec(ChartSpec::Kind::bar, "Region", both) << true;
        QTest::newRow("no y column") << spec(ChartSpec::Kind::line, "region", {"nope"}) << true;
        QTest::newRow("no numeric cell") << spec(ChartSpec::Kind::bar, "region", {"note"}) << true;
        QTest::newRow("pie of a non-numeric column")
            << spec(ChartSpec::Kind::pie, "region", {"note"}) << true;
        // The values are numbers, 0 and −2, but a pie has no share to give them. A bar chart could
        // draw the same column.
        QTest::newRow("pie of zero and negatives")
            << spec(ChartSpec::Kind::pie, "region", {"loss"}) << true;
    }
    void nothingToDraw()
    {
        QFETCH(ChartSpec, chart);
        QFETCH(bool, hasResult);
        const QueryResult rows = result({"region", "sales", "note", "loss"},
                                        {{cell("North"), cell("5"), cell("x"), cell("0")},
                                         {cell("South"), CellText(), CellText(), cell("-2")}});
        const std::optional<QueryResult> given = hasResult ? std::optional(rows) : std::nullopt;
        // Each spec has to go to the function for its kind. pieSlices answers nothing for other
        // kinds, so a bar spec sent there would pass without testing anything.
        if (chart.type == ChartSpec::Kind::pie)
            QVERIFY(!pieSlices(chart, given));
        else
            QVERIFY(!chartPoints(chart, given, false));
    }

    // One unknown value column does not spoil the chart as long as another exists; with none left
    // there is nothing to draw.
    void missingValueColumnsAreDropped()
    {
        const QueryResult rows = result({"region", "sales"}, {{cell("North"), cell("5")}});
        const auto prepared
            = chartPoints(spec(ChartSpec::Kind::bar, "region", {"gone", "sales"}), rows, true);
        QVERIFY(prepared);
        QCOMPARE(prepared->points, QList<ChartPoint>({{"North", "Sales", 5}}));
    }

    // Only 5 and 3 count, a total of 8, so the shares are 5/8 = 62.5 and 3/8 = 37.5. Labels
    // without a positive value get no slice, and infinity must not reach the total.
    void pieKeepsPositiveValuesOnly()
    {
        const QueryResult rows = result({"k", "v"},
                                        {{cell("a"), cell("5")},
                                         {cell("b"), cell("-2")},
                                         {cell("c"), cell("0")},
                                         {cell("d"), cell("3")},
                                         {cell("e"), cell("inf")},
                                         {CellText(), cell("nan")}});
        const auto slices = pieSlices(spec(ChartSpec::Kind::pie, "k", {"v"}), rows);
        QVERIFY(slices);
        QCOMPARE(labelsOf(*slices), QStringList({"a", "d"}));
        QCOMPARE(slices->at(0).pct, 62.5);
        QCOMPARE(slices->at(1).pct, 37.5);
    }

    // A pie reads only the first value column: NULL sums to 2 + 2 = 4, and the 100 under w is left
    // out. Slices are then ordered by sum, 4, 3, 1.
    void pieSumsRepeatedLabelsAndNamesNullsByEmDash()
    {
        const QueryResult rows = result({"k", "v", "w"},
                                        {{CellText(), cell("2"), cell("100")},
                                         {cell("b"), cell("3")},
                                         {CellText(), cell("2")},
                                         {cell("c"), cell("1")}});
        const auto slices = pieSlices(spec(ChartSpec::Kind::pie, "k", {"v", "w"}), rows);
        QVERIFY(slices);
        QCOMPARE(labelsOf(*slices), QStringList({missingCategoryLabel(), "b", "c"}));
        QCOMPARE(slices->at(0).value, 4.0);
    }

    // Past eight categories, the seven largest stay and the rest are merged, here 2 + 1 = 3, so
    // there are never more than eight slices. Exactly eight are left alone.
    void pieMergesBeyondEightIntoOtherLast()
    {
        const auto nine = pieSlices(spec(ChartSpec::Kind::pie, "k", {"v"}),
                                    result({"k", "v"}, descendingRows(9)));
        QVERIFY(nine);
        QCOMPARE(labelsOf(*nine), QStringList({"c9", "c8", "c7", "c6", "c5", "c4", "c3", "Other"}));
        QCOMPARE(nine->last().value, 3.0);

        const auto eight = pieSlices(spec(ChartSpec::Kind::pie, "k", {"v"}),
                                     result({"k", "v"}, descendingRows(8)));
        QVERIFY(eight);
        QCOMPARE(eight->size(), 8);
        QVERIFY(!labelsOf(*eight).contains("Other"));
    }

    // The merged slice is kept apart from a category that happens to have the same label. Joined
    // by label, the two would make one slice of 9 + 3 = 12.
    void aCategoryNamedOtherStaysApart()
    {
        const auto slices = pieSlices(spec(ChartSpec::Kind::pie, "k", {"v"}),
                                      result({"k", "v"}, descendingRows(9, "Other")));
        QVERIFY(slices);
        QCOMPARE(labelsOf(*slices),
                 QStringList({"Other", "c8", "c7", "c6", "c5", "c4", "c3", "Other"}));
        QCOMPARE(slices->first().value, 9.0);
        QCOMPARE(slices->last().value, 3.0);
    }

    // z, m and b all sum to 1 and keep the order of their rows, so the sort must not shuffle equal
    // sums.
    void equalSumsKeepFirstAppearanceOrder()
    {
        const QueryResult rows = result({"k", "v"},
                                        {{cell("z"), cell("1")},
                                         {cell("a"), cell("2")},
                                         {cell("m"), cell("1")},
                                         {cell("b"), cell("1")}});
        const auto slices = pieSlices(spec(ChartSpec::Kind::pie, "k", {"v"}), rows);
        QVERIFY(slices);
        QCOMPARE(labelsOf(*slices), QStringList({"a", "z", "m", "b"}));
    }

    void pieSlicesAnswerNoneForOtherKinds()
    {
        const QueryResult rows = result({"k", "v"}, {{cell("a"), cell("1")}});
        QVERIFY(!pieSlices(spec(ChartSpec::Kind::bar, "k", {"v"}), rows));
    }

    // Underscores, dots and runs of blanks separate words. Each word gets a capital first letter
    // and keeps the rest as it is, which is why avgPrice is not split or lowered.
    void humanizeHeader_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("snake") << "order_total"
                               << "Order Total";
        QTest::newRow("dotted") << "orders.created_at"
                                << "Orders Created At";
        QTest::newRow("camel stays") << "avgPrice"
                                     << "AvgPrice";
        QTest::newRow("blanks") << "  net   sales "
                                << "Net Sales";
        // With no word left to show, the name is returned as given, so a header does not turn up
        // empty.
        QTest::newRow("only underscores") << "__"
                                          << "__";
        QTest::newRow("empty") << ""
                               << "";
        // Uppercasing can make a text longer: ß becomes SS.
        QTest::newRow("full case mapping") << QString::fromUtf8("ßum") << "SSum";
        // The first letter takes two UTF-16 units here, and both have to be converted together.
        // Uppercasing one QChar at a time would leave it unchanged.
        QTest::newRow("astral first letter")
            << QString::fromUtf8("\U00010428x") << QString::fromUtf8("\U00010400x");
    }
    void humanizeHeader()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // The qualifier is needed because this slot has the same name as the function and would
        // hide it.
        QCOMPARE(vantorel::humanizeHeader(name), expected);
    }

    void sliceAtReadsTheRing_data()
    {
        // A 200 × 100 plot: centre (100, 50), outer radius 50, inner 30. Slices 1:3 share the
        // ring, the first from twelve o'clock to three.
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<qsizetype>("expected");
        QTest::newRow("twelve o'clock") << QPointF(100, 10) << qsizetype(0);
        QTest::newRow("outer edge") << QPointF(100, 0) << qsizetype(0);
        // Distance 30 still counts as the ring, and exactly three o'clock, where 25% ends, still
        // belongs to the first slice.
        QTest::newRow("inner edge") << QPointF(130, 50) << qsizetype(0);
        QTest::newRow("just past three") << QPointF(140, 50.5) << qsizetype(1);
        QTest::newRow("nine o'clock") << QPointF(60, 50) << qsizetype(1);
        QTest::newRow("in the hole") << QPointF(110, 50) << qsizetype(-1);
        QTest::newRow("outside the ring") << QPointF(160, 50) << qsizetype(-1);
        // The distance is 50, the same as at the outer edge above, so the ring alone would accept
        // it. It misses because the plot's bottom edge lies outside the plot, while the top edge
        // belongs to it.
        QTest::newRow("bottom edge of the plot") << QPointF(100, 100) << qsizetype(-1);
    }
    void sliceAtReadsTheRing()
    {
        QFETCH(QPointF, point);
        QFETCH(qsizetype, expected);
        const QList<ChartSlice> slices = {{"a", 1, 25}, {"b", 3, 75}};
        // −1 stands for no slice, as it can never be an index.
        QCOMPARE(sliceAt(point, QRectF(0, 0, 200, 100), slices).value_or(-1), expected);
    }

    void sliceAtNeedsAPlot() { QVERIFY(!sliceAt({100, 10}, std::nullopt, {{"a", 1, 100}})); }

    // The read-out sits 12 to the right of the pointer and 12 above it, then is pushed back
    // inside. At (399, 299), x would be 411 but stops at 400 − 100 = 300, and y is 299 − 12 − 40 =
    // 247.
    void tooltipOffsetStaysInside_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QPointF>("expected");
        // A 100 × 40 read-out over a 400 × 300 overlay.
        QTest::newRow("top left") << QPointF(0, 0) << QPointF(12, 0);
        QTest::newRow("top right") << QPointF(399, 0) << QPointF(300, 0);
        QTest::newRow("bottom left") << QPointF(0, 299) << QPointF(12, 247);
        QTest::newRow("bottom right") << QPointF(399, 299) << QPointF(300, 247);
        QTest::newRow("middle") << QPointF(200, 150) << QPointF(212, 98);
    }
    void tooltipOffsetStaysInside()
    {
        QFETCH(QPointF, pointer);
        QFETCH(QPointF, expected);
        QCOMPARE(tooltipOffset(pointer, {100, 40}, {400, 300}), expected);
    }

    // A read-out larger than the overlay leaves negative limits, 400 − 500 = −100 across. Zero has
    // to win over that limit, so that the top left corner stays visible.
    void tooltipOffsetNeverPassesTheTopLeft()
    {
        QCOMPARE(tooltipOffset({5, 5}, {500, 400}, {400, 300}), QPointF(0, 0));
    }

    // The limit of 4 applies to the exact share: 3.9 would round to 4% but gets no label. Halves
    // round up, so 62.5 reads 63%, not the even 62%.
    void sectorLabels()
    {
        QVERIFY(!sectorLabel(3.9));
        QCOMPARE(sectorLabel(4), std::optional<QString>("4%"));
        QCOMPARE(sectorLabel(62.5), std::optional<QString>("63%"));
        QCOMPARE(percentText(37.5), QStringLiteral("38%"));
        QCOMPARE(percentText(0.4), QStringLiteral("0%"));
    }

    void numbersAreGroupedWithAtMostThreeDecimals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << 1234567.0 << "1,234,567";
        QTest::newRow("decimals trimmed") << 2.5 << "2.5";
        QTest::newRow("rounded to three") << 3.14159 << "3.142";
        QTest::newRow("negative") << -1000.25 << "-1,000.25";
        QTest::newRow("tiny") << 0.0001 << "0";
        // A negative value that rounds away must lose its sign as well, or it would read "-0".
        QTest::newRow("tiny negative") << -0.0001 << "0";
    }
    void numbersAreGroupedWithAtMostThreeDecimals()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(chartNumberText(value), expected);
    }
};

VANTOREL_TEST_MAIN(ChartDataTest)
#include "tst_chart_data.moc"
