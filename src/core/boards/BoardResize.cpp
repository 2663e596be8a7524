/*
 * Works out which stored spans change when a tile's grip is dragged. resizeTrailing and
 * resizeLeading find the tile's packed row through rowPosition and trade columns with the
 * neighbour on that side through transferColumns. They only return the changes; writing them is
 * left to the caller.
 */
#include "BoardResize.h"

#include "BoardTileResize.h"

#include <algorithm>

namespace vantorel::BoardResize {

namespace {

int clampedSpan(qint64 span)
{
    return int(clampedColumnSpan(span));
}

// Plain int copies, because the std::min and std::max lists below need a single type.
constexpr int minimumSpan = int(kMinColumnSpan);
constexpr int maximumSpan = int(kMaxColumnSpan);

} // namespace

std::optional<BoardRowPosition> rowPosition(const QList<BoardGridTile> &tiles, const QUuid &tile,
                                            double available)
{
    for (const QList<qsizetype> &row : BoardLayout::packRows(tiles, available))
        for (qsizetype index = 0; index < row.size(); ++index)
            if (tiles.at(row.at(index)).id == tile)
                return BoardRowPosition {row, index};
    return std::nullopt;
}

QList<BoardSpanChange> transferColumns(const BoardGridTile &tile, const BoardGridTile &neighbour,
                                       int requested)
{
    const int tileSpan = clampedSpan(tile.columnSpan);
    const int neighbourSpan = clampedSpan(neighbour.columnSpan);
    // First the upper limits, then the lower ones. With both spans at 3, a request for 6 gives
    // min(3, 3, 1) = 1, so 4 and 2; a request for 1 gives -2, raised to -1, so 2 and 4.
    int change = std::min({requested - tileSpan, maximumSpan - tileSpan, neighbourSpan - minimumSpan});
    change = std::max({change, minimumSpan - tileSpan, neighbourSpan - maximumSpan});
    if (change == 0)
        return {};
    return {{tile.id, clampedSpan(tileSpan + change)},
            {neighbour.id, clampedSpan(neighbourSpan - change)}};
}

QList<BoardSpanChange> resizeTrailing(const QList<BoardGridTile> &tiles, const QUuid &tile,
                                      int requested, double available)
{
    const std::optional<BoardRowPosition> found = rowPosition(tiles, tile, available);
    if (!found)
        return {};
    const BoardGridTile &resized = tiles.at(found->row.at(found->index));
    if (found->index + 1 < found->row.size())
        return transferColumns(resized, tiles.at(found->row.at(found->index + 1)), requested);
    // Without a neighbour the row's total may change: in a row of 3 and 3, widening the last tile
    // to 5 makes packRows move it to the next row. On a narrow grid each tile is alone in its row
    // and comes here.
    const int span = clampedSpan(requested);
    if (span == clampedSpan(resized.columnSpan))
        return {};
    return {{resized.id, span}};
}

QList<BoardSpanChange> resizeLeading(const QList<BoardGridTile> &tiles, const QUuid &tile,
                                     int requested, double available)
{
    const std::optional<BoardRowPosition> found = rowPosition(tiles, tile, available);
    if (!found || found->index == 0)
        return {};
    return transferColumns(tiles.at(found->row.at(found->index)),
                           tiles.at(found->row.at(found->index - 1)), requested);
}

} // namespace vantorel::BoardResize
