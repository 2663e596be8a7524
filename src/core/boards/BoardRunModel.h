#pragma once

#include "BoardTileRun.h"

#include <QHash>
#include <QObject>
#include <QUuid>
#include <memory>

namespace vantorel {

// The tile runs of one board tab, by tile id; a workspace keeps one per board tab. Runs are
// shared, so a running tile's task can keep its run alive. Main thread only.
class BoardRunModel : public QObject
{
    Q_OBJECT
public:
    using TileRunPtr = std::shared_ptr<BoardTileRun>;

    explicit BoardRunModel(QObject *parent = nullptr);
    ~BoardRunModel() override;

    const QHash<QUuid, TileRunPtr> &runs() const { return m_runs; }
    // The tile's run, made idle and stored on first ask.
    TileRunPtr run(const QUuid &tileID);

Q_SIGNALS:
    void runsChanged();

private:
    QHash<QUuid, TileRunPtr> m_runs;
};

} // namespace vantorel
