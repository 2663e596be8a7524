/*
 * Computes the board grid's widths and cuts tiles into rows. availableWidth feeds unitWidth, whose
 * result tileWidth multiplies back up, while packRows uses effectiveSpan to decide what fits.
 */
#include "BoardLayout.h"

#include "BoardTileResize.h"

#include <algorithm>

namespace vantorel::BoardLayout {

double availableWidth(double gridWidth)
{
    return std::max(1.0, gridWidth - 2 * gutter);
}

double unitWidth(double available)
{
    // For 800 available, (800 - 5 * 16) / 6 gives 120; a span of 3 is then 392 wide, and two such
    // tiles with their gutter fill 800 again.
    return std::max(1.0, (available - (columns - 1) * gutter) / columns);
}

double tileWidth(double unit, int span)
{
    return unit * span + gutter * (span - 1);
}

int effectiveSpan(qint64 columnSpan, double available)
{
    return available < spanThreshold ? columns : int(clampedColumnSpan(columnSpan));
}

QList<QList<qsizetype>> packRows(const QList<BoardGridTile> &tiles, double available)
{
    QList<QList<qsizetype>> rows;
    QList<qsizetype> current;
    int total = 0;
    for (qsizetype position = 0; position < tiles.size(); ++position) {
        const int span = effectiveSpan(tiles.at(position).columnSpan, available);
        // Spans 3, 2, 2 give rows {0, 1} and {2}, since 5 + 2 exceeds 6.
        if (total + span > columns && !current.isEmpty()) {
            rows.append(current);
            current.clear();
            total = 0;
        }
        current.append(position);
        total += span;
    }
    if (!current.isEmpty())
        rows.append(current);
    return rows;
}

} // namespace vantorel::BoardLayout
