#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

namespace vantorel {

class Board;
class ModelContext;
class PersistentModel;

// What the boards sheet does to the store. Each change is saved at once; a save the store
// refuses is undone and its message returned, so the list never shows a board that is not
// stored, nor hides one that still is. Main thread only.
namespace BoardEditing {

// Saves the context; when the store refuses, puts back what is stored of the changed objects
// (in the order given) and answers "Couldn't save: " and why. The context's other unsaved
// changes are left as they are: they belong to someone else.
std::optional<QString> saveOrRevert(ModelContext &context, const QList<PersistentModel *> &changed);

// Whether Create is offered: a name that is not blank.
bool canCreate(const QString &name);

// A board with the trimmed name after the connection's existing boards (sortOrder is their
// count, not the largest order plus one). Nothing for a blank name; the message when the store
// refused the save.
std::variant<std::monostate, Board *, QString>
createBoard(ModelContext &context, const QUuid &connectionID, const QString &name,
            qint64 existingBoards, const QDateTime &now = QDateTime::currentDateTimeUtc());

// Deletes the board and, by the cascade, its tiles.
std::optional<QString> deleteBoard(ModelContext &context, Board *board);

// "1 tile", "0 tiles", "2 tiles".
QString tileCountText(qint64 count);

} // namespace BoardEditing

} // namespace vantorel
