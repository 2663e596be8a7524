#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QUuid>
#include <optional>

namespace vantorel {

// One place a dragged tile can land: the canvas area that selects it, the insertion position
// in the tile order (counted before the dragged tile leaves it) and where the caret is drawn.
struct BoardDropSlot
{
    QRectF rect;
    qsizetype index = 0;
    QRectF caret;

    bool operator==(const BoardDropSlot &) const = default;
};

// Tile reordering by drag and drop, over the tiles' laid-out frames in canvas coordinates
// (logical pixels, origin at the canvas content's top-left, grid insets inside it).
namespace BoardReorder {

using TileFrames = QHash<QUuid, QRectF>;

inline constexpr double caretWidth = 3;

// The tiles, in order, grouped into the rows they are drawn in: frames whose tops differ by
// less than 1 px share a row. Tiles without a frame are left out.
QList<QList<QUuid>> visualRows(const QList<QUuid> &tiles, const TileFrames &frames);
// Every drop slot for the canvas bounds: each tile owns the band from the previous tile's
// middle to its own, each row ends with a slot after its last tile, and the row bands cover
// the bounds from top to bottom without gaps.
QList<BoardDropSlot> dropSlots(const QList<QUuid> &tiles, const TileFrames &frames,
                               const QRectF &bounds);
// The first slot whose area holds the point (left and top edges included, right and bottom
// excluded), over a canvas of the given size.
std::optional<BoardDropSlot> slotAt(const QList<QUuid> &tiles, const TileFrames &frames,
                                    const QSizeF &canvasSize, const QPointF &point);
// Whether dropping the dragged tile at index leaves the order as it is: just before or just
// after itself. False without a dragged tile or when it is no longer among the tiles.
bool isNoOpDrop(const QList<QUuid> &tiles, const std::optional<QUuid> &dragged, qsizetype index);
// The position the tile at from takes when inserted at index among count tiles.
qsizetype moveTarget(qsizetype from, qsizetype index, qsizetype count);
// The tile order after moving tile to index, or nothing when the tile is gone or would not move.
std::optional<QList<QUuid>> movedOrder(const QList<QUuid> &tiles, const QUuid &tile,
                                       qsizetype index);

} // namespace BoardReorder

} // namespace vantorel
