/*
 * Carries out the boards sheet's changes to the store. createBoard and deleteBoard first change
 * the context in memory and then end in saveOrRevert, which saves or puts back the objects it was
 * handed, so a caller gets either a stored result or a message.
 */
#include "BoardEditing.h"

#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/ModelContext.h"
#include "core/store/StoreDiagnostics.h"

namespace vantorel::BoardEditing {

std::optional<QString> saveOrRevert(ModelContext &context, const QList<PersistentModel *> &changed)
{
    try {
        context.save();
        return std::nullopt;
    } catch (const std::exception &error) {
        // The order is the caller's: deleteBoard lists the board before its tiles, a tile add
        // lists the tile before its board.
        for (PersistentModel *object : changed)
            context.revert(object);
        return QStringLiteral("Couldn't save: ") + describeSaveFailure(error);
    }
}

bool canCreate(const QString &name)
{
    return !name.trimmed().isEmpty();
}

std::variant<std::monostate, Board *, QString>
createBoard(ModelContext &context, const QUuid &connectionID, const QString &name,
            qint64 existingBoards, const QDateTime &now)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::monostate();
    // With boards ordered 0, 1 and 2, deleting the first leaves a count of 2, so the next board
    // repeats order 2.
    auto *board = new Board(connectionID, trimmed, existingBoards, QUuid::createUuid(), now);
    context.insert(board);
    if (auto failure = saveOrRevert(context, {board}))
        return *failure;
    return board;
}

std::optional<QString> deleteBoard(ModelContext &context, Board *board)
{
    if (!board)
        return std::nullopt;
    // The board first: its tiles, put back after it, rejoin it.
    QList<PersistentModel *> removed {board};
    // Listed before the remove, while the board still has its tiles.
    for (BoardTile *tile : board->tiles())
        removed.append(tile);
    context.remove(board);
    return saveOrRevert(context, removed);
}

QString tileCountText(qint64 count)
{
    return QString::number(count)
        + (count == 1 ? QStringLiteral(" tile") : QStringLiteral(" tiles"));
}

} // namespace vantorel::BoardEditing
