#include "BoardEditing.h"

#include "core/store/Board.h"
#include "core/store/ModelContext.h"
#include "core/store/StoreDiagnostics.h"

namespace vantorel::BoardEditing {

namespace {

std::optional<QString> saveOrRollBack(ModelContext &context)
{
    try {
        context.save();
        return std::nullopt;
    } catch (const std::exception &error) {
        context.rollback();
        return QStringLiteral("Couldn't save: ") + describeSaveFailure(error);
    }
}

} // namespace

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
    auto *board = new Board(connectionID, trimmed, existingBoards, QUuid::createUuid(), now);
    context.insert(board);
    if (auto failure = saveOrRollBack(context))
        return *failure;
    return board;
}

std::optional<QString> deleteBoard(ModelContext &context, Board *board)
{
    if (!board)
        return std::nullopt;
    context.remove(board);
    return saveOrRollBack(context);
}

QString tileCountText(qint64 count)
{
    return QString::number(count)
        + (count == 1 ? QStringLiteral(" tile") : QStringLiteral(" tiles"));
}

} // namespace vantorel::BoardEditing
