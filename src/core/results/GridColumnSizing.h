#pragma once

#include "SortKey.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vantorel {

struct ColumnInfo;
class RowStore;

// The numbers that size a data grid's columns, in points.
struct GridSizingLimits
{
    // Rows read from the top of a result to find a column's natural width.
    qint64 sampledRows = 120;
    // A natural width stops growing here, and sampling stops once a column reaches it.
    double naturalCap = 320;
    double minimumWidth = 60;
    double maximumWidth = 1200;
    // Room between two columns, taken from the width the auto-fit hands out.
    double intercellSpacing = 8;
};

// A text's width in one font, in points (not yet rounded).
using TextWidth = std::function<double(const QString &)>;

// Characters as a person counts them: a pair of UTF-16 surrogates is one.
qsizetype characterCount(const QString &text);

// The width a column starts at before any auto-fit: from its name and type, 80 … 280.
double startWidth(const ColumnInfo &column);

// The header text: the name, an arrow for a foreign key, and the sort when it is this column's.
QString headerTitle(const ColumnInfo &column, const std::optional<SortKey> &sort);

// One width per column that fits its header (measured with headerWidth) and the cells of the
// first rows (measured with cellWidth), within minimumWidth … naturalCap. Absent cells and
// cells past a row's end count as "NULL".
QList<double> naturalWidths(const QList<ColumnInfo> &columns, const RowStore &rows,
                            const std::optional<SortKey> &sort, const TextWidth &headerWidth,
                            const TextWidth &cellWidth, const GridSizingLimits &limits = {});

// Spreads the available width over the columns: a persisted width stays as it is, the others
// start at their natural width and grow by weight up to their caps, in a first pass at the
// plain caps and a second at 1.4 times. Nothing (nullopt) when there are no columns, the
// natural widths do not match them, or nothing is left after the spacing.
std::optional<QList<double>> autoFitWidths(const QList<ColumnInfo> &columns,
                                           const QList<double> &naturals,
                                           const QHash<QString, double> &persisted,
                                           double available, const GridSizingLimits &limits = {});

} // namespace vantorel
