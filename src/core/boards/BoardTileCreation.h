#pragma once

#include "core/store/ChartSpec.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

namespace vantorel {

class Board;
class ModelContext;
class SavedQuery;
struct FetchDescriptor;

// How tiles come onto boards: pinned from a card or a chart (onto an existing or a new board)
// or added on the board itself from a saved query or pasted SQL. Every add is one save; a save
// the store refuses is undone, so no board or tile looks stored that is not, and the caller
// shows the message. Main thread only.
namespace BoardTileCreation {

// A board holds at most this many tiles.
inline constexpr qint64 kBoardCapacity = 15;
inline constexpr qint64 kDefaultColumnSpan = 3;

// The connection's boards in list order: sortOrder, then (the count rule repeats orders)
// createdAt, then id.
FetchDescriptor boardsOf(const QUuid &connectionID);
// The connection's saved queries, the most recently updated first.
FetchDescriptor savedQueriesOf(const QUuid &connectionID);

bool isFull(const Board &board, qint64 capacity = kBoardCapacity);

// Adds the tile last on the board and saves once, together with any other pending change
// (a board just inserted for it). The failure message when the board was deleted meanwhile or
// the store refused the save; the tile and the board are put back as stored then.
std::optional<QString> addTile(ModelContext &context, Board &board, const QString &name,
                               const QString &sql, const std::optional<ChartSpec> &spec,
                               const QDateTime &now = QDateTime::currentDateTimeUtc());

// Where the pin popover puts the tile.
struct Selection
{
    enum class Kind { none, board, newBoard };
    Kind kind = Kind::none;
    QUuid boardID;

    static Selection none() { return {}; }
    static Selection board(const QUuid &id) { return {Kind::board, id}; }
    static Selection newBoard() { return {Kind::newBoard, {}}; }
    bool operator==(const Selection &other) const = default;
};

// The lowest board, even when it is full; a new board when the connection has none.
Selection initialSelection(const QList<Board *> &boards);

// What the pin popover holds: the fixed inputs and what the user typed and chose.
struct PinDraft
{
    QUuid connectionID;
    QString sql;
    std::optional<ChartSpec> chartSpec;
    QString tileName;
    Selection selection;
    QString newBoardName;
};

bool canAdd(const PinDraft &draft, const QList<Board *> &boards, qint64 capacity = kBoardCapacity);

// The pin popover's Add: the board that received the tile, or the message to show. A refused
// add stores nothing.
std::variant<Board *, QString> add(ModelContext &context, const PinDraft &draft,
                                   const QList<Board *> &boards, qint64 capacity = kBoardCapacity,
                                   const QDateTime &now = QDateTime::currentDateTimeUtc());

// The add-tile sheet's search: trimmed and lower-cased, a substring of the name or the SQL;
// a blank search keeps all.
QList<SavedQuery *> filteredQueries(const QList<SavedQuery *> &queries, const QString &search);

// The add-tile sheet's add: a table tile with the name as given and the SQL trimmed. The
// message when it was refused or not stored.
std::optional<QString> addTableTile(ModelContext &context, Board &board, const QString &name,
                                    const QString &sql, qint64 capacity = kBoardCapacity,
                                    const QDateTime &now = QDateTime::currentDateTimeUtc());

// The paste form's add: a blank name becomes "Untitled".
std::optional<QString> addPasted(ModelContext &context, Board &board, const QString &pastedName,
                                 const QString &pastedSQL, qint64 capacity = kBoardCapacity,
                                 const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace BoardTileCreation

} // namespace vantorel
