/*
 * Holds a board tile's run state and announces changes, storing each value before its signal goes
 * out so a directly connected slot already reads the new one.
 */
#include "BoardTileRun.h"

namespace vantorel {

BoardTileRun::BoardTileRun(QObject *parent) : QObject(parent) { }

BoardTileRun::~BoardTileRun() = default;

void BoardTileRun::setPhase(Phase phase)
{
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void BoardTileRun::setLastRun(const std::optional<QDateTime> &time)
{
    // Two empty optionals compare equal, so clearing twice stays silent.
    if (time == m_lastRun)
        return;
    m_lastRun = time;
    Q_EMIT lastRunChanged();
}

void BoardTileRun::setBackendPID(std::optional<qint32> pid)
{
    if (pid == m_backendPID)
        return;
    m_backendPID = pid;
    Q_EMIT backendPIDChanged();
}

} // namespace vantorel
