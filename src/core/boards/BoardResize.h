#pragma once

#include "BoardLayout.h"

#include <QList>
#include <QUuid>
#include <optional>

namespace vantorel {

// A span to write into one stored tile.
struct BoardSpanChange
{
    QUuid id;
    qint64 columnSpan = 0;

    bool operator==(const BoardSpanChange &) const = default;
};

// Where a tile sits in the packed grid: its row (positions in the tile order) and its place
// in that row.
struct BoardRowPosition
{
    QList<qsizetype> row;
    qsizetype index = 0;
};

// Tile resizing by the grips: a tile with a neighbour on the dragged side trades columns with
// it so the row keeps its width; a tile ending its row takes the span asked for. Spans are
// compared clamped to 2…6 whatever the grid's width, and every span written lies in 2…6.
namespace BoardResize {

std::optional<BoardRowPosition> rowPosition(const QList<BoardGridTile> &tiles, const QUuid &tile,
                                            double available);
// Moves columns between tile and neighbour towards requested for tile, both kept within 2…6;
// nothing when no column can move. The tile's change comes first.
QList<BoardSpanChange> transferColumns(const BoardGridTile &tile, const BoardGridTile &neighbour,
                                       int requested);
QList<BoardSpanChange> resizeTrailing(const QList<BoardGridTile> &tiles, const QUuid &tile,
                                      int requested, double available);
// Nothing for the first tile of a row: it has no neighbour to trade with on that side.
QList<BoardSpanChange> resizeLeading(const QList<BoardGridTile> &tiles, const QUuid &tile,
                                     int requested, double available);

} // namespace BoardResize

} // namespace vantorel
