/*
 * Describes a board to the store and implements its behaviour on top of the generic field storage.
 * Values live in PersistentModel under the positions of Field, and emitFieldSignal turns such a
 * position back into the matching Qt signal. Tiles are attached and detached from the tile's side,
 * then read back through the tiles relationship.
 */
#include "Board.h"

#include "BoardTile.h"

#include <algorithm>

namespace vantorel {

const ModelClass &Board::staticModelClass()
{
    // The entries must stay in the order of Field, because accessors use int(Field::name), here 2,
    // as the index. BoardTile's description is passed as a function and not called here, so
    // building this one doesn't need that one first.
    static const ModelClass modelClass(
        QStringLiteral("Board"),
        {
            {QStringLiteral("id"), FieldKind::uuid, false, true, {}},
            {QStringLiteral("connectionID"), FieldKind::uuid, false, false, {}},
            {QStringLiteral("name"), FieldKind::text, false, false, {}},
            {QStringLiteral("sortOrder"), FieldKind::int64, false, false, {}},
            {QStringLiteral("createdAt"), FieldKind::dateTime, false, false, {}},
            {QStringLiteral("updatedAt"), FieldKind::dateTime, false, false, {}},
            {QStringLiteral("tiles"),
             FieldKind::toMany,
             false,
             false,
             {},
             &BoardTile::staticModelClass,
             QStringLiteral("board"),
             DeleteRule::cascade},
        },
        [] { return new Board(); });
    return modelClass;
}

Board::Board() : PersistentModel(staticModelClass()) { }

QList<BoardTile *> Board::tiles() const
{
    return toManyAs<BoardTile>(int(Field::tiles));
}

void Board::emitFieldSignal(int index)
{
    switch (Field(index)) {
    case Field::id:
        Q_EMIT idChanged();
        break;
    case Field::connectionID:
        Q_EMIT connectionIDChanged();
        break;
    case Field::name:
        Q_EMIT nameChanged();
        break;
    case Field::sortOrder:
        Q_EMIT sortOrderChanged();
        break;
    case Field::createdAt:
        Q_EMIT createdAtChanged();
        break;
    case Field::updatedAt:
        Q_EMIT updatedAtChanged();
        break;
    case Field::tiles:
        Q_EMIT tilesChanged();
        break;
    }
}

Board::Board(const QUuid &connectionID, const QString &name, qint64 sortOrder, const QUuid &id,
             const QDateTime &createdAt, const std::optional<QDateTime> &updatedAt)
    : Board()
{
    setId(id);
    setConnectionID(connectionID);
    setName(name);
    setSortOrder(sortOrder);
    setCreatedAt(createdAt);
    // Without a given updatedAt, a new board starts with both times equal.
    setUpdatedAt(updatedAt.value_or(createdAt));
}

void Board::addTile(BoardTile *tile)
{
    // The tile must not be null.
    tile->setBoard(this);
}

void Board::removeTile(BoardTile *tile)
{
    // A tile that sits on another board is left there. Removing only clears the link; nothing is
    // deleted here.
    if (tile->board() == this)
        tile->setBoard(nullptr);
}

QList<BoardTile *> Board::sortedTiles() const
{
    QList<BoardTile *> sorted = tiles();
    // Orders 2, 1, 1 become 1, 1, 2, with the two 1s as the relationship gave them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const BoardTile *a, const BoardTile *b) {
        return a->sortOrder() < b->sortOrder();
    });
    return sorted;
}

BoardSummary Board::summary() const
{
    BoardSummary summary {id(), name(), {}};
    // Tile names follow sortedTiles, so a tile with order 1 is named before one with order 3.
    for (const BoardTile *tile : sortedTiles())
        summary.tileNames.append(tile->name());
    return summary;
}

} // namespace vantorel
