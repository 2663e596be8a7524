/*
 * Turns a drag position over the board into a new tile order. visualRows recovers the drawn rows
 * from the frames, dropSlots covers the canvas with slots built from those rows, and slotAt picks
 * the one under the pointer. The slot's index then goes to isNoOpDrop or movedOrder. Nothing is
 * kept between calls, so order and frames must describe the same layout.
 */
#include "BoardReorder.h"

#include <algorithm>
#include <cmath>

namespace vantorel::BoardReorder {

namespace {

// The caret is centred in the 16 px gutter, 8 px outside the tile edge it marks.
constexpr double caretOffset = 8;
constexpr double sameRowTolerance = 1;

QRectF caretAt(double centreX, const QRectF &frame)
{
    return QRectF(centreX - caretWidth / 2, frame.top(), caretWidth, frame.height());
}

// QRectF::contains also accepts points on the right and bottom edges. Leaving those out gives a
// point on a shared edge to the slot on the right or below.
bool holds(const QRectF &rect, const QPointF &point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
        && point.y() < rect.bottom();
}

QRectF bandSpan(double left, double right, double top, double height)
{
    // When a tile's middle lies left of the cursor the width becomes 0, and such a slot holds no
    // point.
    return QRectF(left, top, std::max(0.0, right - left), height);
}

// The drop slots of one row over its band, left to right, ending with the row-end slot.
void appendRowSlots(QList<BoardDropSlot> &found, const QList<QUuid> &row,
                    const QList<QUuid> &tiles, const TileFrames &frames, const QRectF &bounds,
                    double bandTop, double bandHeight)
{
    double cursor = bounds.left();
    for (const QUuid &id : row) {
        const auto frame = frames.constFind(id);
        const qsizetype position = tiles.indexOf(id);
        if (frame == frames.constEnd() || position < 0)
            continue;
        const double middle = frame->center().x();
        // In a canvas 832 wide with tiles at 16 to 408 and 424 to 816, the slots are 0 to 212, 212
        // to 620 and 620 to 832, with carets centred at 8, 416 and 824.
        found.append({bandSpan(cursor, middle, bandTop, bandHeight), position,
                      caretAt(frame->left() - caretOffset, *frame)});
        cursor = middle;
    }
    // This index equals that of the slot before the next row's first tile; the two differ in area
    // and in where the caret is drawn.
    const auto last = frames.constFind(row.last());
    const qsizetype lastPosition = tiles.indexOf(row.last());
    if (last != frames.constEnd() && lastPosition >= 0)
        found.append({bandSpan(cursor, bounds.right(), bandTop, bandHeight), lastPosition + 1,
                      caretAt(last->right() + caretOffset, *last)});
}

} // namespace

QList<QList<QUuid>> visualRows(const QList<QUuid> &tiles, const TileFrames &frames)
{
    QList<QList<QUuid>> rows;
    for (const QUuid &id : tiles) {
        const auto frame = frames.constFind(id);
        if (frame == frames.constEnd())
            continue;
        // The comparison is with the tile last added to the row, not its first: tops of 0, 0.6 and
        // 1.2 all share one row.
        if (!rows.isEmpty()
            && std::abs(frames.value(rows.last().last()).top() - frame->top()) < sameRowTolerance)
            rows.last().append(id);
        else
            rows.append({id});
    }
    return rows;
}

QList<BoardDropSlot> dropSlots(const QList<QUuid> &tiles, const TileFrames &frames,
                               const QRectF &bounds)
{
    const QList<QList<QUuid>> rows = visualRows(tiles, frames);
    QList<BoardDropSlot> found;
    if (rows.isEmpty() || bounds.width() <= 0)
        return found;
    double bandTop = bounds.top();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const auto first = frames.constFind(rows.at(r).first());
        if (first == frames.constEnd())
            continue;
        // A row's band ends at its first tile's bottom, so the gutter below belongs to the next
        // row; the last band runs on to the canvas bottom.
        const double bandBottom = r == rows.size() - 1 ? bounds.bottom() : first->bottom();
        const double bandHeight = std::max(0.0, bandBottom - bandTop);
        appendRowSlots(found, rows.at(r), tiles, frames, bounds, bandTop, bandHeight);
        bandTop = bandBottom;
    }
    return found;
}

std::optional<BoardDropSlot> slotAt(const QList<QUuid> &tiles, const TileFrames &frames,
                                    const QSizeF &canvasSize, const QPointF &point)
{
    for (const BoardDropSlot &slot : dropSlots(tiles, frames, QRectF(QPointF(0, 0), canvasSize)))
        if (holds(slot.rect, point))
            return slot;
    return std::nullopt;
}

bool isNoOpDrop(const QList<QUuid> &tiles, const std::optional<QUuid> &dragged, qsizetype index)
{
    if (!dragged)
        return false;
    const qsizetype from = tiles.indexOf(*dragged);
    // For a tile at position 2, indexes 2 and 3 both leave it where it is.
    return from >= 0 && (index == from || index == from + 1);
}

qsizetype moveTarget(qsizetype from, qsizetype index, qsizetype count)
{
    // The index counts the dragged tile, but QList::move wants the position after it is taken out.
    // From 1 to index 3 gives 2, while from 3 to index 1 stays 1.
    const qsizetype target = from < index ? index - 1 : index;
    return std::clamp<qsizetype>(target, 0, std::max<qsizetype>(0, count - 1));
}

std::optional<QList<QUuid>> movedOrder(const QList<QUuid> &tiles, const QUuid &tile,
                                       qsizetype index)
{
    const qsizetype from = tiles.indexOf(tile);
    if (from < 0)
        return std::nullopt;
    const qsizetype target = moveTarget(from, index, tiles.size());
    if (target == from)
        return std::nullopt;
    QList<QUuid> order = tiles;
    order.move(from, target);
    return order;
}

} // namespace vantorel::BoardReorder
