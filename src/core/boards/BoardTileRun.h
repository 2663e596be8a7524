#pragma once

#include "core/database/QueryResult.h"
#include "core/platform/CancellationToken.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

namespace vantorel {

// The run state of one board tile. Main thread only. The last-run time and backend id notify
// only on a change; the phase notifies on every assignment, since results have no cheap
// equality; the task is plain storage.
class BoardTileRun : public QObject
{
    Q_OBJECT
public:
    struct Phase
    {
        enum class Kind { success, failed, idle, running, cancelled };
        Kind kind = Kind::idle;
        QueryResult result; // success
        QString message; // failed

        static Phase success(QueryResult result) { return {Kind::success, std::move(result), {}}; }
        static Phase failed(QString message) { return {Kind::failed, {}, std::move(message)}; }
        static Phase idle() { return {}; }
        static Phase running() { return {Kind::running, {}, {}}; }
        static Phase cancelled() { return {Kind::cancelled, {}, {}}; }
    };

    explicit BoardTileRun(QObject *parent = nullptr);
    ~BoardTileRun() override;

    const Phase &phase() const { return m_phase; }
    void setPhase(Phase phase);
    const std::optional<QDateTime> &lastRun() const { return m_lastRun; }
    void setLastRun(const std::optional<QDateTime> &time);
    const std::optional<qint32> &backendPID() const { return m_backendPID; }
    void setBackendPID(std::optional<qint32> pid);

    // Cancelling it asks the tile's statement to stop.
    const std::optional<CancellationToken> &task() const { return m_task; }
    void setTask(std::optional<CancellationToken> task) { m_task = std::move(task); }

    // Every run takes a new generation. A run is current while it holds the latest one and the
    // tile still holds a task: once it was replaced, cancelled or cleaned up, its late outcome
    // and backend ids change nothing.
    quint64 beginGeneration() { return ++m_generation; }
    bool isCurrent(quint64 generation) const { return generation == m_generation && m_task; }

Q_SIGNALS:
    void phaseChanged();
    void lastRunChanged();
    void backendPIDChanged();

private:
    Phase m_phase;
    std::optional<QDateTime> m_lastRun;
    std::optional<qint32> m_backendPID;
    std::optional<CancellationToken> m_task;
    quint64 m_generation = 0;
};

} // namespace vantorel
