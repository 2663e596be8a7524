/*
 * Hands out one shared run per tile id, storing a new run before runsChanged is emitted so that
 * listeners already find it in runs().
 */
#include "BoardRunModel.h"

namespace vantorel {

BoardRunModel::BoardRunModel(QObject *parent) : QObject(parent) { }

BoardRunModel::~BoardRunModel() = default;

BoardRunModel::TileRunPtr BoardRunModel::run(const QUuid &tileID)
{
    if (const auto found = m_runs.constFind(tileID); found != m_runs.constEnd())
        return *found;
    auto created = std::make_shared<BoardTileRun>();
    m_runs.insert(tileID, created);
    Q_EMIT runsChanged();
    return created;
}

} // namespace vantorel
