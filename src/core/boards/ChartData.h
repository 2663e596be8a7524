#pragma once

#include "core/database/QueryResult.h"
#include "core/store/ChartSpec.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// One plotted value of a line or bar chart.
struct ChartPoint
{
    QString category;
    QString series;
    double value = 0;

    bool operator==(const ChartPoint &other) const = default;
};

// The points in row order and every category in order of first appearance, also those whose
// rows gave no value, so each keeps its slot on the axis.
struct ChartPoints
{
    QList<ChartPoint> points;
    QStringList categories;
    // For each point, its category's position in categories: charts of a million rows place
    // points by it without looking categories up again.
    QList<qsizetype> pointSlots;
};

// One pie sector: a category (or "Other") with its summed value and share in percent.
struct ChartSlice
{
    QString label;
    double value = 0;
    double pct = 0;
};

// The label a NULL category cell is shown under.
QString missingCategoryLabel();

// The points of a line or bar chart: for each row that holds the category column, one point
// per value column whose cell is a finite number. None when there is no result, no category
// column, no value column or no point. Series are the value columns' names, humanized when
// asked.
std::optional<ChartPoints>
chartPoints(const ChartSpec &spec, const std::optional<QueryResult> &result, bool humanizeHeaders);

// The sectors of a pie chart from the first value column: positive finite values summed per
// category, largest first (equal sums in order of first appearance); beyond 8 categories the
// 7 largest and then "Other" holding the rest. None for another kind or nothing to draw.
std::optional<QList<ChartSlice>> pieSlices(const ChartSpec &spec,
                                           const std::optional<QueryResult> &result);

// "order_total" → "Order Total": underscores and dots become spaces, each word gets its first
// character upper-cased; a name with no word comes back as it is.
QString humanizeHeader(const QString &name);

// Inside plot when on its left or top edge, outside on its right or bottom edge.
bool plotContains(const QRectF &plot, const QPointF &point);

// The slice under point on the ring drawn in plot (inner radius 0.6 of the outer one, the
// first slice from twelve o'clock clockwise); none off the ring or outside the plot.
std::optional<qsizetype> sliceAt(const QPointF &point, const std::optional<QRectF> &plot,
                                 const QList<ChartSlice> &slices);

// Where the read-out's top-left corner goes: 12 right of the pointer with its bottom 12 above
// it, pushed back inside the overlay's right and bottom edges but never past its left and top.
QPointF tooltipOffset(const QPointF &pointer, const QSizeF &tooltip, const QSizeF &overlay);

// The points of one line (x ascending, as a line chart's slots are) as drawn over columns
// pixel columns spanning left ..< right: of each run of consecutive points inside one column
// only the first, the lowest, the highest and the last stay, in their order, so every column
// keeps its whole extent (a single spike too) and the joins to its neighbours. Points come back
// unchanged when there are no more than 4 per column.
QList<QPointF> decimatedLine(const QList<QPointF> &points, double left, double right, int columns);

// pct to the nearest integer, halves away from zero, then "%".
QString percentText(double pct);
// The text inside a sector: none under 4 %.
std::optional<QString> sectorLabel(double pct);

// A value as the chart shows it: the current locale, digit grouping, at most 3 decimals and
// no trailing zeros.
QString chartNumberText(double value);

} // namespace vantorel
