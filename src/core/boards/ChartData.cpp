/*
 * Turns a query result into data a chart can draw, and answers the geometry and text questions
 * that come up while drawing it. Both builders first resolve the spec's column names to indexes,
 * then walk the rows once, with a hash from label to list index that keeps labels in order of
 * first appearance. Pie data goes on through sorting, merging of the tail and conversion to
 * percentages; hit testing walks the slices in that same order. No function keeps state between
 * calls.
 */
#include "ChartData.h"

#include "core/database/CompareCellText.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantorel {

namespace {

constexpr qsizetype kMaxSlices = 8;
constexpr double kInnerRadiusRatio = 0.6;
constexpr double kTooltipGap = 12;

// Matches the whole name, case included; among columns of the same name the first wins.
std::optional<qsizetype> columnNamed(const QList<QueryColumn> &columns, const QString &name)
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).name == name)
            return i;
    }
    return std::nullopt;
}

// The matched value columns in the order of names; names without a column are dropped.
QList<qsizetype> valueColumns(const QList<QueryColumn> &columns, const QStringList &names)
{
    // A name listed twice yields its column twice, and so two series.
    QList<qsizetype> found;
    for (const QString &name : names) {
        if (const auto column = columnNamed(columns, name))
            found.append(*column);
    }
    return found;
}

// The caller must have checked that column lies inside the row, as both callers do by skipping
// shorter rows.
QString categoryOf(const Row &row, qsizetype column)
{
    const CellText &cell = row.at(column);
    return cell ? *cell : missingCategoryLabel();
}

// A value the chart can place: infinities and NaN would make every share and axis unusable.
std::optional<double> plottableNumber(const Row &row, qsizetype column)
{
    if (column >= row.size())
        return std::nullopt;
    const std::optional<double> number = cellNumber(row.at(column));
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

struct LabelSum
{
    QString label;
    double sum = 0;
};

// Sums per label in order of first appearance.
QList<LabelSum> positiveSums(const RowStore &rows, qsizetype categoryColumn, qsizetype valueColumn)
{
    QList<LabelSum> sums;
    QHash<QString, qsizetype> slotOf;
    const qint64 count = rows.count();
    for (qint64 i = 0; i < count; ++i) {
        const Row row = rows.row(i);
        if (categoryColumn >= row.size())
            continue;
        const std::optional<double> number = plottableNumber(row, valueColumn);
        // Zero and negative values have no sector to fill. Skipping them before the label is
        // looked up means a category with nothing else gets no entry at all, while chartPoints
        // still lists such a category.
        if (!number || *number <= 0)
            continue;
        const QString label = categoryOf(row, categoryColumn);
        auto slot = slotOf.constFind(label);
        if (slot == slotOf.cend()) {
            // The size is read before the append, so it is the index the new entry is about to
            // take.
            slot = slotOf.insert(label, sums.size());
            sums.append({label, 0});
        }
        sums[*slot].sum += *number;
    }
    return sums;
}

// The 7 largest and "Other" for the rest, which stays last whatever its size.
void mergeTail(QList<LabelSum> &sums)
{
    if (sums.size() <= kMaxSlices)
        return;
    double rest = 0;
    // Starts at index 7: with 9 labels, entries 7 and 8 are added up and replaced by one, which
    // gives 8 again.
    for (qsizetype i = kMaxSlices - 1; i < sums.size(); ++i)
        rest += sums.at(i).sum;
    sums.resize(kMaxSlices - 1);
    sums.append({QStringLiteral("Other"), rest});
}

} // namespace

QString missingCategoryLabel()
{
    return QString(QChar(0x2014));
}

std::optional<ChartPoints>
chartPoints(const ChartSpec &spec, const std::optional<QueryResult> &result, bool humanizeHeaders)
{
    if (!result)
        return std::nullopt;
    const std::optional<qsizetype> categoryColumn = columnNamed(result->columns, spec.x);
    const QList<qsizetype> values = valueColumns(result->columns, spec.y);
    if (!categoryColumn || values.isEmpty())
        return std::nullopt;
    QStringList seriesNames;
    for (qsizetype column : values) {
        const QString &name = result->columns.at(column).name;
        seriesNames.append(humanizeHeaders ? humanizeHeader(name) : name);
    }
    ChartPoints built;
    QHash<QString, qsizetype> slotOf;
    const qint64 count = result->rows.count();
    built.points.reserve(count * values.size());
    built.pointSlots.reserve(count * values.size());
    for (qint64 i = 0; i < count; ++i) {
        const Row row = result->rows.row(i);
        if (*categoryColumn >= row.size())
            continue;
        const QString category = categoryOf(row, *categoryColumn);
        auto slot = slotOf.constFind(category);
        if (slot == slotOf.cend()) {
            slot = slotOf.insert(category, built.categories.size());
            built.categories.append(category);
        }
        for (qsizetype v = 0; v < values.size(); ++v) {
            if (const auto number = plottableNumber(row, values.at(v))) {
                // Both lists grow together, so pointSlots stays parallel to points.
                built.points.append({category, seriesNames.at(v), *number});
                built.pointSlots.append(*slot);
            }
        }
    }
    if (built.points.isEmpty())
        return std::nullopt;
    return built;
}

std::optional<QList<ChartSlice>> pieSlices(const ChartSpec &spec,
                                           const std::optional<QueryResult> &result)
{
    if (!result || spec.type != ChartSpec::Kind::pie)
        return std::nullopt;
    const std::optional<qsizetype> categoryColumn = columnNamed(result->columns, spec.x);
    const QList<qsizetype> values = valueColumns(result->columns, spec.y);
    if (!categoryColumn || values.isEmpty())
        return std::nullopt;
    QList<LabelSum> sums = positiveSums(result->rows, *categoryColumn, values.first());
    if (sums.isEmpty())
        return std::nullopt;
    // Has to run before mergeTail, which picks the largest by position alone.
    std::stable_sort(sums.begin(), sums.end(),
                     [](const LabelSum &a, const LabelSum &b) { return a.sum > b.sum; });
    mergeTail(sums);
    double total = 0;
    for (const LabelSum &entry : sums)
        total += entry.sum;
    // Finite values can still add up to infinity, which would turn the shares into 0 or NaN.
    if (!(total > 0) || !std::isfinite(total))
        return std::nullopt;
    QList<ChartSlice> slices;
    slices.reserve(sums.size());
    // Sums of 30 and 10 give a total of 40 and shares of 75 and 25.
    for (const LabelSum &entry : sums)
        slices.append({entry.label, entry.sum, entry.sum / total * 100});
    return slices;
}

QString humanizeHeader(const QString &name)
{
    QString spaced = name;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('.'), QLatin1Char(' '));
    // Skipping empty parts collapses runs of separators: "order__id" becomes "Order Id". The rest
    // of a word keeps its case, so "userID" becomes "UserID".
    const QStringList pieces = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return name;
    QStringList words;
    words.reserve(pieces.size());
    for (const QString &piece : pieces) {
        // The first code point, a surrogate pair included, takes its full upper-case mapping.
        const qsizetype firstLength = piece.front().isHighSurrogate() && piece.size() > 1 ? 2 : 1;
        words.append(piece.left(firstLength).toUpper() + piece.mid(firstLength));
    }
    return words.join(QLatin1Char(' '));
}

bool plotContains(const QRectF &plot, const QPointF &point)
{
    return point.x() >= plot.left() && point.x() < plot.right() && point.y() >= plot.top()
        && point.y() < plot.bottom();
}

std::optional<qsizetype> sliceAt(const QPointF &point, const std::optional<QRectF> &plot,
                                 const QList<ChartSlice> &slices)
{
    if (!plot || !plotContains(*plot, point) || slices.isEmpty())
        return std::nullopt;
    const QPointF centre = plot->center();
    const double radius = std::min(plot->width(), plot->height()) / 2;
    const double distance = std::hypot(point.x() - centre.x(), point.y() - centre.y());
    // Both rims count as hits: a plot of 200 by 100 has radius 50 and accepts distances from 30 to
    // 50.
    if (distance < kInnerRadiusRatio * radius || distance > radius)
        return std::nullopt;
    // Passing x first and negating y, which grows downwards, puts zero at twelve o'clock and turns
    // clockwise. A point straight right of the centre gives a quarter turn; one straight left
    // gives minus a quarter, which the next step lifts to three quarters.
    double angle = std::atan2(point.x() - centre.x(), -(point.y() - centre.y()));
    if (angle < 0)
        angle += 2 * std::numbers::pi;
    const double fraction = angle / (2 * std::numbers::pi);
    double total = 0;
    for (const ChartSlice &slice : slices)
        total += slice.value;
    if (!(total > 0))
        return std::nullopt;
    double running = 0;
    // Finds the first slice whose cumulative share reaches the fraction. Values 30 and 10 end at
    // 0.75 and 1, so 0.8 hits index 1, while exactly 0.75 still belongs to index 0.
    for (qsizetype i = 0; i < slices.size(); ++i) {
        running += slices.at(i).value / total;
        if (running >= fraction)
            return i;
    }
    // Rounding can leave the running sum just below 1, so a fraction beyond it goes to the last
    // slice.
    return slices.size() - 1;
}

QPointF tooltipOffset(const QPointF &pointer, const QSizeF &tooltip, const QSizeF &overlay)
{
    // With the pointer at 190, a tooltip 50 wide and an overlay 200 wide, 202 is pulled back to
    // 150. The inner max keeps the limit at 0 when the tooltip is wider than the overlay.
    const double x = std::min(std::max(pointer.x() + kTooltipGap, 0.0),
                              std::max(overlay.width() - tooltip.width(), 0.0));
    const double y = std::min(std::max(pointer.y() - tooltip.height() - kTooltipGap, 0.0),
                              std::max(overlay.height() - tooltip.height(), 0.0));
    return {x, y};
}

QList<QPointF> decimatedLine(const QList<QPointF> &points, double left, double right, int columns)
{
    // Negating the comparison also catches NaN bounds. Past this check there are more than 4
    // points, so reading the first one below is valid.
    if (columns <= 0 || !(right > left) || points.size() <= 4 * qsizetype(columns))
        return points;
    const double scale = double(columns) / (right - left);
    const auto columnOf = [&](const QPointF &point) {
        // A point at right would land in column number columns, one too many; the clamp puts it in
        // the last column, and points outside the range in the nearest one.
        return std::clamp(qint64(std::floor((point.x() - left) * scale)), qint64(0),
                          qint64(columns - 1));
    };
    QList<QPointF> kept;
    kept.reserve(4 * qsizetype(columns) + 4);
    // first ..< end lie in one column.
    const auto keepRun = [&](qsizetype first, qsizetype end) {
        qsizetype low = first;
        qsizetype high = first;
        // Strict comparisons keep the earliest of equal extremes.
        for (qsizetype i = first + 1; i < end; ++i) {
            if (points.at(i).y() < points.at(low).y())
                low = i;
            if (points.at(i).y() > points.at(high).y())
                high = i;
        }
        // The picks are in ascending index order, so repeats sit next to each other and comparing
        // with the previous pick drops them. For a run from 10 to 14 with its low at 12 and its
        // high at 10, the picks 10, 10, 12, 14 keep three points.
        const qsizetype picks[] = {first, std::min(low, high), std::max(low, high), end - 1};
        qsizetype previous = -1;
        for (const qsizetype pick : picks) {
            if (pick != previous)
                kept.append(points.at(pick));
            previous = pick;
        }
    };
    // A run closes only when the column changes, so x has to ascend for a column to form a single
    // run.
    qsizetype runStart = 0;
    qint64 runColumn = columnOf(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) {
        const qint64 column = columnOf(points.at(i));
        if (column == runColumn)
            continue;
        keepRun(runStart, i);
        runStart = i;
        runColumn = column;
    }
    // The last run has no column change after it to close it.
    keepRun(runStart, points.size());
    return kept;
}

QString percentText(double pct)
{
    return QString::number(qint64(std::round(pct))) + QLatin1Char('%');
}

std::optional<QString> sectorLabel(double pct)
{
    // Tests the unrounded share: 3.9 gets no label although it would round to 4.
    if (pct < 4)
        return std::nullopt;
    return percentText(pct);
}

QString chartNumberText(double value)
{
    const QLocale locale;
    QString text = locale.toString(value, 'f', 3);
    const QString point = locale.decimalPoint();
    // Text without a decimal point, such as infinity, has no fraction to trim.
    if (!text.contains(point))
        return text;
    // Where the point is ".", 2.5 is formatted as "2.500" and trimmed to "2.5", while "2.000"
    // shrinks to "2." and then loses its point.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(point))
        text.chop(point.size());
    // A tiny negative such as -0.0001 rounds to "-0.000", which trimming leaves as "-0".
    if (text == QLatin1String("-0"))
        return QStringLiteral("0");
    return text;
}

} // namespace vantorel
