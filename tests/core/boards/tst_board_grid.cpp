/*
 * Checks the board grid's layout, drop-slot and resize functions against fixed numbers, with no
 * widget or window involved. The helpers build tiles whose ids encode their list position, so the
 * results of BoardLayout, BoardReorder and BoardResize can be compared as plain positions and
 * spans. Most checks are table-driven: a _data slot fills rows and the slot of the same name runs
 * once per row. The drop tests share one five-tile arrangement of frames, so their pointer
 * coordinates only make sense against that geometry.
 */
#include "fixtures/TestSupport.h"

#include "core/boards/BoardLayout.h"
#include "core/boards/BoardReorder.h"
#include "core/boards/BoardResize.h"

using namespace vantorel;

using Rows = QList<QList<qint64>>;
using Spans = QList<qint64>;
using SpanWrites = QList<QPair<qsizetype, qint64>>;

namespace {

// Stable ids, so a failing row names tiles by position.
QUuid tileID(qsizetype position)
{
    // The + 1 keeps position 0 from producing an all-zero id, which QUuid treats as null.
    // positioned() undoes it by reading data1 and subtracting 1, so the two must change together.
    return QUuid(uint(position + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Tile i gets tileID(i) and the span exactly as given, so out-of-range stored values such as 1, 9
// or -4 reach the code under test unclamped.
QList<BoardGridTile> gridTiles(const Spans &spans)
{
    QList<BoardGridTile> tiles;
    for (qsizetype i = 0; i < spans.size(); ++i)
        tiles.append({tileID(i), spans.at(i)});
    return tiles;
}

// Yields the same ids in the same order as gridTiles() would for that many tiles, which lets
// expected values be written as indices into this list.
QList<QUuid> tileIDs(qsizetype count)
{
    QList<QUuid> ids;
    for (qsizetype i = 0; i < count; ++i)
        ids.append(tileID(i));
    return ids;
}

// Rows as the spans they hold, as the grid reads them.
Rows rowSpans(const QList<QList<qsizetype>> &rows, const Spans &spans)
{
    // packRows() reports tile positions; looking each one up in the input gives stored spans, not
    // effective ones. A stored 9 therefore still shows as 9 in the expected rows although it is
    // packed as 6.
    Rows result;
    for (const QList<qsizetype> &row : rows) {
        QList<qint64> line;
        for (qsizetype position : row)
            line.append(spans.at(position));
        result.append(line);
    }
    return result;
}

// Turns each change's id back into a position by reversing tileID(). The order of the changes is
// kept, so the resize table also fixes which tile is written first.
SpanWrites positioned(const QList<BoardSpanChange> &changes)
{
    SpanWrites writes;
    for (const BoardSpanChange &change : changes)
        writes.append({qsizetype(change.id.data1) - 1, change.columnSpan});
    return writes;
}

constexpr double tileTop = 16;
constexpr double tileHeight = 200;
// Distance from one row's top to the next: 200 + 16 = 216, so the second row starts at y = 16 +
// 216 = 232 and ends at 432.
constexpr double rowPitch = tileHeight + 16;

// Frames as a 1012 px grid area lays span-2 tiles out: three a row, 316 px wide at x 16,
// 348 and 680, rows 16 px apart.
BoardReorder::TileFrames spanTwoFrames(qsizetype count)
{
    BoardReorder::TileFrames frames;
    // The column is i % 3 and the row is i / 3 in whole numbers; the parentheses make that
    // division happen before the multiplication by a double. Tile 4, for example, gets column 1
    // and row 1: x = 16 + 332 = 348, y = 232. The step of 332 is a 316 px tile plus a 16 px
    // gutter.
    for (qsizetype i = 0; i < count; ++i)
        frames.insert(tileID(i), QRectF(16 + 332 * (i % 3), tileTop + rowPitch * (i / 3), 316,
                                        tileHeight));
    return frames;
}

// Three tiles on the first row, two on the second, in a 1012 × 700 canvas.
constexpr qsizetype fiveTiles = 5;
// The second row ends at y = 432, so the height of 700 leaves a band beneath it where the tests
// can ask for a slot below all tiles.
const QSizeF fiveTileCanvas(1012, 700);

} // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test, except those
// ending in _data, which it calls first to fill the table. A _data slot must keep its partner's
// name, and its column names and types must match the QFETCH lines.
class BoardGridTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void measures_data()
    {
        QTest::addColumn<double>("gridWidth");
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("unit");
        QTest::addColumn<double>("spanThreeWidth");
        // The insets take 32 px, so 1000 leaves 968. Five 16 px gutters take another 80, and 888 /
        // 6 gives a unit of 148. A span of 3 covers three units and the two gutters between them:
        // 444 + 32 = 476.
        QTest::newRow("1000 px") << 1000.0 << 968.0 << 148.0 << 476.0;
        QTest::newRow("1012 px: unit 150") << 1012.0 << 980.0 << 150.0 << 482.0;
        QTest::newRow("118 px: unit just 1") << 118.0 << 86.0 << 1.0 << 35.0;
        // 85 - 80 leaves 5 px for six units, less than 1 px each, so the unit stays at its floor
        // of 1. A span of 3 is then 3 + 32 = 35.
        QTest::newRow("117 px: unit held at 1") << 117.0 << 85.0 << 1.0 << 35.0;
        // 10 - 32 would be negative; the available width is expected to stop at 1 instead.
        QTest::newRow("narrower than the insets") << 10.0 << 1.0 << 1.0 << 35.0;
    }
    void measures()
    {
        QFETCH(double, gridWidth);
        QFETCH(double, available);
        QFETCH(double, unit);
        QFETCH(double, spanThreeWidth);
        QCOMPARE(BoardLayout::availableWidth(gridWidth), available);
        QCOMPARE(BoardLayout::unitWidth(available), unit);
        QCOMPARE(BoardLayout::tileWidth(unit, 3), spanThreeWidth);
        // Six units and five gutters fill the available width whenever the unit is not held.
        if (unit > 1)
            QCOMPARE(BoardLayout::tileWidth(unit, 6), available);
    }

    void effectiveSpan_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<double>("available");
        QTest::addColumn<int>("span");
        // The qint64 cast is needed because Qt Test checks each streamed value against its
        // column's type, and a bare literal would be an int.
        QTest::newRow("1 laid out as 2") << qint64(1) << 700.0 << 2;
        QTest::newRow("9 laid out as 6") << qint64(9) << 968.0 << 6;
        QTest::newRow("negative laid out as 2") << qint64(-4) << 968.0 << 2;
        QTest::newRow("4 kept at 700") << qint64(4) << 700.0 << 4;
        // 700 is the first width that honours stored spans, as the row above shows; anything below
        // it gives each tile the full six columns.
        QTest::newRow("full width at 699") << qint64(2) << 699.0 << 6;
    }
    void effectiveSpan()
    {
        QFETCH(qint64, stored);
        QFETCH(double, available);
        QFETCH(int, span);
        QCOMPARE(BoardLayout::effectiveSpan(stored, available), span);
    }

    void packRows_data()
    {
        QTest::addColumn<Spans>("spans");
        QTest::addColumn<double>("available");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("3 3 4 2 6 at 700")
            << Spans {3, 3, 4, 2, 6} << 700.0 << Rows {{3, 3}, {4, 2}, {6}};
        QTest::newRow("3 3 4 2 6 at 699")
            << Spans {3, 3, 4, 2, 6} << 699.0 << Rows {{3}, {3}, {4}, {2}, {6}};
        // 4 + 4 exceeds six columns, so the second tile wraps and the first keeps its width,
        // leaving two columns empty.
        QTest::newRow("4 4: empty columns after each")
            << Spans {4, 4} << 968.0 << Rows {{4}, {4}};
        // Clamped to 2, the two stored 1s use four columns; the 9, clamped to 6, no longer fits
        // beside them and starts its own row.
        QTest::newRow("stored 1 and 9 pack as 2 and 6")
            << Spans {1, 1, 9} << 968.0 << Rows {{1, 1}, {9}};
        QTest::newRow("2 2 2 2: a fourth starts a row")
            << Spans {2, 2, 2, 2} << 968.0 << Rows {{2, 2, 2}, {2}};
        QTest::newRow("no tiles") << Spans {} << 968.0 << Rows {};
    }
    void packRows()
    {
        QFETCH(Spans, spans);
        QFETCH(double, available);
        QFETCH(Rows, rows);
        QCOMPARE(rowSpans(BoardLayout::packRows(gridTiles(spans), available), spans), rows);
    }

    void visualRowsGroupTopsWithinOnePixel()
    {
        const QList<QUuid> ids = tileIDs(4);
        // Tops 16 and 16.9 share a row even though the heights differ. The top at 17.9 lies 1.9 px
        // below the row's first tile and a full pixel below the second, so it opens a new row.
        BoardReorder::TileFrames frames {{ids[0], QRectF(16, 16, 100, 50)},
                                         {ids[1], QRectF(132, 16.9, 100, 80)},
                                         {ids[2], QRectF(248, 17.9, 100, 50)}};
        // The third is 1 px below the second, the fourth has no frame yet.
        QCOMPARE(BoardReorder::visualRows(ids, frames),
                 (QList<QList<QUuid>> {{ids[0], ids[1]}, {ids[2]}}));
    }

    void slotAt_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<qsizetype>("index");
        QTest::addColumn<QRectF>("caret");
        // The caret is 3 px wide and centred 8 px from a tile's edge, in the middle of the gutter.
        // After a tile it starts at right edge + 8 - 1.5 = + 6.5; before a tile, at left edge - 8
        // - 1.5 = - 9.5.
        const QRectF firstRowEnd(996 + 6.5, tileTop, 3, tileHeight);
        QTest::newRow("leading inset: before the first")
            << QPointF(2, 100) << qsizetype(0) << QRectF(16 - 9.5, tileTop, 3, tileHeight);
        QTest::newRow("first tile's right half: before the second")
            << QPointF(174, 100) << qsizetype(1) << QRectF(348 - 9.5, tileTop, 3, tileHeight);
        // The third tile's middle is 680 + 158 = 838. Just short of it the slot before that tile
        // is meant; from 838 on, the slot after it.
        QTest::newRow("just left of the third's middle")
            << QPointF(837.9, 100) << qsizetype(2) << QRectF(680 - 9.5, tileTop, 3, tileHeight);
        QTest::newRow("third's middle: row end") << QPointF(838, 100) << qsizetype(3) << firstRowEnd;
        QTest::newRow("top inset belongs to the first row")
            << QPointF(900, 0) << qsizetype(3) << firstRowEnd;
        // The index is 3, the same as for the end of the first row, so only the caret tells the
        // two slots apart. y = 224 lies in the gutter between 216 and 232.
        QTest::newRow("gutter above the second row belongs to it")
            << QPointF(20, tileTop + tileHeight + 8) << qsizetype(3)
            << QRectF(16 - 9.5, tileTop + rowPitch, 3, tileHeight);
        QTest::newRow("below the last row, right: its end")
            << QPointF(1011, 699) << qsizetype(5)
            << QRectF(664 + 6.5, tileTop + rowPitch, 3, tileHeight);
        // x = 400 is left of the second tile's middle at 348 + 158 = 506, so the drop goes before
        // that tile, which is position 4 in the whole list.
        QTest::newRow("below the last row, middle: before its second")
            << QPointF(400, 650) << qsizetype(4)
            << QRectF(348 - 9.5, tileTop + rowPitch, 3, tileHeight);
    }
    void slotAt()
    {
        QFETCH(QPointF, point);
        QFETCH(qsizetype, index);
        QFETCH(QRectF, caret);
        const auto slot = BoardReorder::slotAt(tileIDs(fiveTiles), spanTwoFrames(fiveTiles),
                                               fiveTileCanvas, point);
        // Must come before the comparisons, since they dereference slot; QVERIFY leaves the
        // function when it fails.
        QVERIFY(slot);
        QCOMPARE(slot->index, index);
        QCOMPARE(slot->caret, caret);
    }

    void slotsCoverTheCanvasWithoutOverlap()
    {
        const auto found = BoardReorder::dropSlots(tileIDs(fiveTiles), spanTwoFrames(fiveTiles),
                                                   QRectF(QPointF(0, 0), fiveTileCanvas));
        // A row has one slot before each tile and one at its end: four for the row of three, three
        // for the row of two.
        QCOMPARE(found.size(), 4 + 3);
        double area = 0;
        for (const BoardDropSlot &slot : found)
            area += slot.rect.width() * slot.rect.height();
        // A gap between slots would lower the sum and an overlap would raise it above 1012 × 700 =
        // 708,400. The check that follows shows the right edge is exclusive: x = 1012 already lies
        // outside.
        QCOMPARE(area, fiveTileCanvas.width() * fiveTileCanvas.height());
        QVERIFY(!BoardReorder::slotAt(tileIDs(fiveTiles), spanTwoFrames(fiveTiles),
                                      fiveTileCanvas, QPointF(1012, 100)));
    }

    void slotsSkipTilesWithoutFrames()
    {
        const QList<QUuid> ids = tileIDs(3);
        BoardReorder::TileFrames frames = spanTwoFrames(3);
        frames.remove(ids[1]);
        const auto found = BoardReorder::dropSlots(ids, frames, QRectF(0, 0, 1012, 300));
        QList<qsizetype> indices;
        for (const BoardDropSlot &slot : found)
            indices.append(slot.index);
        // Indices count positions in the full id list, not among the framed tiles, so the slot
        // before the third tile stays 2 and the row end stays 3. The extra parentheses keep the
        // commas in the braces from splitting the macro's arguments.
        QCOMPARE(indices, (QList<qsizetype> {0, 2, 3}));
        QVERIFY(BoardReorder::dropSlots(ids, {}, QRectF(0, 0, 1012, 300)).isEmpty());
        QVERIFY(BoardReorder::dropSlots(ids, frames, QRectF(0, 0, 0, 300)).isEmpty());
    }

    // Where the pointer means "leave it where it is", for each dragged tile.
    void noOpDrops_data()
    {
        QTest::addColumn<qsizetype>("dragged");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("noOp");
        // 16 + 216 + 50 = 282, which is 50 px into the second row.
        const double secondRow = tileTop + rowPitch + 50;
        // Dropping tile p at index p or p + 1 leaves the order unchanged. For tile 1 those are the
        // slots from the first tile's middle at 174 up to the third's at 838.
        QTest::newRow("middle: from the tile before's middle") << qsizetype(1) << QPointF(174, 50)
                                                               << true;
        QTest::newRow("middle: to the tile after's middle") << qsizetype(1) << QPointF(837, 50)
                                                            << true;
        QTest::newRow("middle: left of the tile before's middle")
            << qsizetype(1) << QPointF(173, 50) << false;
        QTest::newRow("middle: past the tile after's middle")
            << qsizetype(1) << QPointF(838, 50) << false;
        // Index 3 is both the end of the first row and the start of the second, so for tile 2 it
        // equals p + 1 and nothing moves, although the pointer is on another row.
        QTest::newRow("row end: the next row's first slot") << qsizetype(2) << QPointF(20, secondRow)
                                                            << true;
        QTest::newRow("row start: the row above's end") << qsizetype(3) << QPointF(900, 50)
                                                        << true;
        QTest::newRow("row start: the next tile's middle") << qsizetype(3) << QPointF(505, secondRow)
                                                           << true;
        QTest::newRow("row start: the row above's third") << qsizetype(3) << QPointF(700, 50)
                                                          << false;
    }
    void noOpDrops()
    {
        QFETCH(qsizetype, dragged);
        QFETCH(QPointF, point);
        QFETCH(bool, noOp);
        const QList<QUuid> ids = tileIDs(fiveTiles);
        const auto slot =
            BoardReorder::slotAt(ids, spanTwoFrames(fiveTiles), fiveTileCanvas, point);
        QVERIFY(slot);
        QCOMPARE(BoardReorder::isNoOpDrop(ids, ids.at(dragged), slot->index), noOp);
    }

    void noOpNeedsADraggedTileOfThisBoard()
    {
        const QList<QUuid> ids = tileIDs(3);
        // Without a dragged tile from this list, no index counts as staying put, not even 0. The
        // random id cannot match a fixture id: createUuid() sets version bits that tileID() leaves
        // at zero.
        QVERIFY(!BoardReorder::isNoOpDrop(ids, std::nullopt, 0));
        QVERIFY(!BoardReorder::isNoOpDrop(ids, QUuid::createUuid(), 0));
    }

    void movedOrder_data()
    {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<qsizetype>("dragged");
        QTest::addColumn<qsizetype>("index");
        QTest::addColumn<QList<qsizetype>>("order");
        QTest::newRow("first to the row end: second, third, first")
            << qsizetype(3) << qsizetype(0) << qsizetype(3) << QList<qsizetype> {1, 2, 0};
        // The index refers to the list before the dragged tile is taken out. Removing tile 2 gives
        // 0, 1, 3, 4 and shifts index 4 down to 3, so tile 2 lands between 3 and 4.
        QTest::newRow("last of a row over the next row's second: a swap")
            << qsizetype(5) << qsizetype(2) << qsizetype(4) << QList<qsizetype> {0, 1, 3, 2, 4};
        QTest::newRow("last to the front") << qsizetype(5) << qsizetype(4) << qsizetype(0)
                                           << QList<qsizetype> {4, 0, 1, 2, 3};
        QTest::newRow("index past the end is held")
            << qsizetype(3) << qsizetype(0) << qsizetype(9) << QList<qsizetype> {1, 2, 0};
    }
    void movedOrder()
    {
        QFETCH(qsizetype, count);
        QFETCH(qsizetype, dragged);
        QFETCH(qsizetype, index);
        QFETCH(QList<qsizetype>, order);
        const QList<QUuid> ids = tileIDs(count);
        QList<QUuid> expected;
        for (qsizetype position : order)
            expected.append(ids.at(position));
        QCOMPARE(BoardReorder::movedOrder(ids, ids.at(dragged), index), expected);
    }

    void movedOrderLeavesAloneWhatDoesNotMove()
    {
        const QList<QUuid> ids = tileIDs(3);
        // Indices 1 and 2 are the gaps on either side of tile 1. Such a drop gives no order at all
        // instead of an unchanged copy, and so do an unknown id and a list of one.
        QVERIFY(!BoardReorder::movedOrder(ids, ids[1], 1));
        QVERIFY(!BoardReorder::movedOrder(ids, ids[1], 2));
        QVERIFY(!BoardReorder::movedOrder(ids, QUuid::createUuid(), 0));
        QVERIFY(!BoardReorder::movedOrder({ids[0]}, ids[0], 0));
    }

    void resize_data()
    {
        QTest::addColumn<Spans>("spans");
        QTest::addColumn<qsizetype>("tile");
        QTest::addColumn<bool>("leading");
        QTest::addColumn<int>("requested");
        QTest::addColumn<double>("available");
        QTest::addColumn<SpanWrites>("writes");
        const double wide = 968;
        // Neighbours in a row trade columns, keeping their sum of 6. The neighbour may not go
        // below 2, so a request for 5 stops at 4. The resized tile is listed before its neighbour.
        QTest::newRow("3 3 trailing asks 5: 4 2") << Spans {3, 3} << qsizetype(0) << false << 5
                                                  << wide << SpanWrites {{0, 4}, {1, 2}};
        QTest::newRow("3 3 trailing asks 6: still 4 2") << Spans {3, 3} << qsizetype(0) << false << 6
                                                        << wide << SpanWrites {{0, 4}, {1, 2}};
        QTest::newRow("3 3 trailing asks 2: 2 4") << Spans {3, 3} << qsizetype(0) << false << 2
                                                  << wide << SpanWrites {{0, 2}, {1, 4}};
        QTest::newRow("3 3 leading asks 4: 2 4") << Spans {3, 3} << qsizetype(1) << true << 4
                                                 << wide << SpanWrites {{1, 4}, {0, 2}};
        // The last tile of a row has no neighbour to trade with on its trailing side, so it alone
        // is written and may outgrow the row.
        QTest::newRow("4 2 last in row asks 4") << Spans {4, 2} << qsizetype(1) << false << 4
                                                << wide << SpanWrites {{1, 4}};
        QTest::newRow("2 2 2 middle asks 2") << Spans {2, 2, 2} << qsizetype(1) << false << 2
                                             << wide << SpanWrites {};
        // The pair on either side of the grip holds 4 columns and each needs at least 2, so there
        // is nothing to trade and no write is made.
        QTest::newRow("2 2 2 middle asks 3: neighbour at 2")
            << Spans {2, 2, 2} << qsizetype(1) << false << 3 << wide << SpanWrites {};
        QTest::newRow("first tile's leading grip") << Spans {3, 3} << qsizetype(0) << true << 2
                                                   << wide << SpanWrites {};
        // 4 + 4 does not fit in one row, so tile 1 opens the second one. A leading grip trades
        // only within its own row, hence no change.
        QTest::newRow("first of the second row's leading grip")
            << Spans {4, 4} << qsizetype(1) << true << 2 << wide << SpanWrites {};
        // Stored 9 already lays out as 6 and the request of 7 is held to 6, so the out-of-range
        // stored value is left as it is.
        QTest::newRow("stored 9 asks 7: nothing") << Spans {9} << qsizetype(0) << false << 7 << wide
                                                  << SpanWrites {};
        QTest::newRow("stored 9 asks 4: written in range")
            << Spans {9} << qsizetype(0) << false << 4 << wide << SpanWrites {{0, 4}};
        // The trade starts from effective spans, 2 + 4 = 6. Growing the first to 3 leaves 3 for
        // the second; the stored sum of 5 plays no part.
        QTest::newRow("stored 1 trades from its clamped 2")
            << Spans {1, 4} << qsizetype(0) << false << 3 << wide << SpanWrites {{0, 3}, {1, 3}};
        // Below 700 px each tile fills a row by itself, so the second 3 is not a neighbour and
        // keeps its span.
        QTest::newRow("narrow grid: every tile ends its row")
            << Spans {3, 3} << qsizetype(0) << false << 4 << 699.0 << SpanWrites {{0, 4}};
    }
    void resize()
    {
        QFETCH(Spans, spans);
        QFETCH(qsizetype, tile);
        QFETCH(bool, leading);
        QFETCH(int, requested);
        QFETCH(double, available);
        // The alias matters here: spelled out, the comma inside QPair would be taken as separating
        // macro arguments.
        QFETCH(SpanWrites, writes);
        const auto tiles = gridTiles(spans);
        const auto changes =
            leading ? BoardResize::resizeLeading(tiles, tileID(tile), requested, available)
                    : BoardResize::resizeTrailing(tiles, tileID(tile), requested, available);
        QCOMPARE(positioned(changes), writes);
    }

    void lastInRowGrowingRepacks()
    {
        auto tiles = gridTiles({4, 2});
        // Applies the change to the tile list, then packs again: the spans become 4 and 4, which
        // no longer share six columns, so one row turns into two.
        for (const BoardSpanChange &change : BoardResize::resizeTrailing(tiles, tileID(1), 4, 968))
            tiles[qsizetype(change.id.data1) - 1].columnSpan = change.columnSpan;
        QCOMPARE(BoardLayout::packRows(tiles, 968).size(), 2);
    }

    void resizeOfAGoneTileWritesNothing()
    {
        // A tile may be gone by the time a resize names it; both grips must then return no writes,
        // and rowPosition() no position.
        const auto tiles = gridTiles({3, 3});
        QVERIFY(!BoardResize::rowPosition(tiles, QUuid::createUuid(), 968));
        QVERIFY(BoardResize::resizeTrailing(tiles, QUuid::createUuid(), 4, 968).isEmpty());
        QVERIFY(BoardResize::resizeLeading(tiles, QUuid::createUuid(), 4, 968).isEmpty());
    }
};

// With Q_OBJECT in a .cpp file, moc's output has to be included after the class definition, under
// this source file's own base name.
VANTOREL_TEST_MAIN(BoardGridTest)
#include "tst_board_grid.moc"
