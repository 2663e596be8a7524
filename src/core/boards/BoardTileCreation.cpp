/*
 * Validates requests for new tiles and stores them. The pin popover goes through add, which
 * resolves its target with targetOf, while the add-tile sheet goes through addTableTile, directly
 * or by way of addPasted. Both paths check the capacity and meet in addTile, which makes the
 * single save. A new board stays unsaved in the context until that save, so board and first tile
 * are stored or refused together.
 */
#include "BoardTileCreation.h"

#include "BoardEditing.h"

#include "core/app/UsageCounters.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/FetchDescriptor.h"
#include "core/store/ModelContext.h"
#include "core/store/SavedQuery.h"
#include "core/store/StoreError.h"

namespace vantorel::BoardTileCreation {

namespace {

Board *boardWithID(const QList<Board *> &boards, const QUuid &id)
{
    for (Board *board : boards) {
        if (board->id() == id)
            return board;
    }
    return nullptr;
}

// The capacity stands for both numbers, as in "Sales is full (15/15).", whatever the board's
// actual tile count.
QString fullMessage(const Board &board, qint64 capacity)
{
    const QString limit = QString::number(capacity);
    return board.name() + QStringLiteral(" is full (") + limit + QLatin1Char('/') + limit
        + QStringLiteral(").");
}

// The board the draft names, a new one inserted for it, or the message why there is none.
std::variant<Board *, QString> targetOf(ModelContext &context, const PinDraft &draft,
                                        const QList<Board *> &boards, const QDateTime &now)
{
    switch (draft.selection.kind) {
    case Selection::Kind::none:
        // No selection and a chosen board that is not in the list end in the same message after
        // the switch.
        break;
    case Selection::Kind::board:
        if (Board *board = boardWithID(boards, draft.selection.boardID))
            return board;
        break;
    case Selection::Kind::newBoard: {
        const QString name = draft.newBoardName.trimmed();
        if (name.isEmpty())
            return QStringLiteral("Board name is required.");
        // The list's size becomes the sort order, as in createBoard, so boards must hold all of
        // this connection's boards. Unlike createBoard, nothing is saved here.
        auto *board = new Board(draft.connectionID, name, boards.size(), QUuid::createUuid(), now);
        context.insert(board);
        return board;
    }
    }
    return QStringLiteral("Pick a board.");
}

} // namespace

FetchDescriptor boardsOf(const QUuid &connectionID)
{
    return FetchDescriptor::of<Board>()
        .where(Board::Field::connectionID, QVariant::fromValue(connectionID))
        .sortedBy(Board::Field::sortOrder)
        .sortedBy(Board::Field::createdAt)
        .sortedBy(Board::Field::id);
}

FetchDescriptor savedQueriesOf(const QUuid &connectionID)
{
    return FetchDescriptor::of<SavedQuery>()
        .where(SavedQuery::Field::connectionID, QVariant::fromValue(connectionID))
        .sortedBy(SavedQuery::Field::updatedAt, false);
}

bool isFull(const Board &board, qint64 capacity)
{
    return board.tiles().size() >= capacity;
}

// The capacity is not checked here: add and addTableTile do that before calling, and a new caller
// must do the same.
std::optional<QString> addTile(ModelContext &context, Board &board, const QString &name,
                               const QString &sql, const std::optional<ChartSpec> &spec,
                               const QDateTime &now)
{
    // Deleted meanwhile (another window): a tile for it would be stored as no board's.
    if (isGone(&board))
        return QStringLiteral("The board no longer exists.");
    // The render kind and the JSON both follow from spec, so a chart tile has a spec text and a
    // table tile has none.
    const BoardTileRender render = spec ? BoardTileRender::chart : BoardTileRender::table;
    const std::optional<QString> specJSON
        = spec ? std::optional(QString::fromUtf8(spec->toJsonText())) : std::nullopt;
    // The count is read before setBoard, so it covers only the tiles already there: on a board
    // with 4 tiles the new one gets 4.
    auto *tile = new BoardTile(name, sql, render, specJSON, board.tiles().size(),
                               kDefaultColumnSpan, QUuid::createUuid(), now);
    tile->setBoard(&board);
    context.insert(tile);
    // This changes the board as well, which is why the revert list below names it even when it was
    // stored long ago.
    board.setUpdatedAt(now);
    // The tile first, so the board (when made for it) goes back with no member.
    if (auto failure = BoardEditing::saveOrRevert(context, {tile, &board}))
        return failure;
    // Counted once stored: a refused save made no tile.
    usageCountersBump(UsageMetric::tilesCreated);
    return std::nullopt;
}

Selection initialSelection(const QList<Board *> &boards)
{
    return boards.isEmpty() ? Selection::newBoard() : Selection::board(boards.first()->id());
}

// Applies the same conditions as add but leaves the context untouched, so it can be asked while
// the user types. A condition changed in one belongs in the other too.
bool canAdd(const PinDraft &draft, const QList<Board *> &boards, qint64 capacity)
{
    if (draft.tileName.trimmed().isEmpty())
        return false;
    switch (draft.selection.kind) {
    case Selection::Kind::none:
        return false;
    case Selection::Kind::board: {
        // A board that has left the list since it was chosen is not found, and the answer is
        // false.
        const Board *board = boardWithID(boards, draft.selection.boardID);
        return board && !isFull(*board, capacity);
    }
    case Selection::Kind::newBoard:
        return !draft.newBoardName.trimmed().isEmpty();
    }
    return false;
}

std::variant<Board *, QString> add(ModelContext &context, const PinDraft &draft,
                                   const QList<Board *> &boards, qint64 capacity,
                                   const QDateTime &now)
{
    // Checked before targetOf, which may insert a board: a blank tile name must not leave an
    // unsaved board in the context for a later save to store.
    const QString tileName = draft.tileName.trimmed();
    if (tileName.isEmpty())
        return QStringLiteral("Tile name is required.");
    std::variant<Board *, QString> target = targetOf(context, draft, boards, now);
    if (std::holds_alternative<QString>(target))
        return target;
    Board *board = std::get<Board *>(target);
    // A new board has no tiles, so only an existing one can be full.
    if (isFull(*board, capacity))
        return fullMessage(*board, capacity);
    if (auto failure = addTile(context, *board, tileName, draft.sql, draft.chartSpec, now))
        return *failure;
    return board;
}

QList<SavedQuery *> filteredQueries(const QList<SavedQuery *> &queries, const QString &search)
{
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return queries;
    QList<SavedQuery *> found;
    for (SavedQuery *query : queries) {
        // The matches keep the order of queries. A search for " Sales " becomes "sales" and finds
        // a query named "Monthly SALES" or one whose SQL reads from sales_2.
        if (query->name().toLower().contains(needle) || query->sql().toLower().contains(needle))
            found.append(query);
    }
    return found;
}

std::optional<QString> addTableTile(ModelContext &context, Board &board, const QString &name,
                                    const QString &sql, qint64 capacity, const QDateTime &now)
{
    // Blank SQL is reported ahead of a full board. The name is not checked here, so a caller that
    // needs a fallback must supply it, as addPasted does.
    const QString trimmedSQL = sql.trimmed();
    if (trimmedSQL.isEmpty())
        return QStringLiteral("SQL is empty.");
    if (isFull(board, capacity))
        return QStringLiteral("Board is full.");
    return addTile(context, board, name, trimmedSQL, std::nullopt, now);
}

std::optional<QString> addPasted(ModelContext &context, Board &board, const QString &pastedName,
                                 const QString &pastedSQL, qint64 capacity, const QDateTime &now)
{
    // A pasted name of "  Orders " is stored as "Orders"; one of spaces alone becomes the
    // fallback.
    const QString name = pastedName.trimmed();
    return addTableTile(context, board, name.isEmpty() ? QStringLiteral("Untitled") : name,
                        pastedSQL, capacity, now);
}

} // namespace vantorel::BoardTileCreation
