#pragma once

#include "SortKey.h"

#include "core/database/RowStore.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

namespace vantorel {

// One owner's sort of a result's rows by one column, run on a worker thread. A new start, or
// supersede, leaves the run before it to finish unheard: only the newest run whose token was
// never cancelled answers. For rows on disk, spinnerDue says once that the running sort has
// lasted the spinner delay. Main thread only.
class RowSortRun : public QObject
{
    Q_OBJECT
public:
    // When an answer lands: as soon as the worker is done (for a few rows that may be inside
    // start), or always on a later turn of the event loop, after whatever start's caller does
    // next.
    enum class Landing { whenDone, laterTurn };

    explicit RowSortRun(std::chrono::milliseconds spinnerDelay, Landing landing = Landing::whenDone,
                        QObject *parent = nullptr);
    ~RowSortRun() override;

    // Supersedes the running sort and orders every row of rows by the cells at column.
    void start(const RowStore &rows, qsizetype column, const SortKey &sort, bool numeric);
    // The running sort, if any, may still finish but never answers; its spinner goes.
    void supersede();

    // A run has started and not answered or been superseded.
    bool isRunning() const { return m_running; }
    // The spinner delay is counting for the running sort.
    bool isSpinnerPending() const { return m_spinner.isActive(); }

Q_SIGNALS:
    // The running sort has lasted the spinner delay over rows on disk.
    void spinnerDue();
    // The current run's row positions in order; the run is over (isRunning() is false).
    void sorted(const QList<qint64> &order);
    // A run ended, whether it answered or was superseded.
    void ended();

private:
    static QCoro::Task<> run(QPointer<RowSortRun> self, quint64 generation, RowStore rows,
                             qsizetype column, SortKey sort, bool numeric, Landing landing,
                             CancellationToken token);
    void finish(quint64 generation, const CancellationToken &token, const QList<qint64> &order);

    const Landing m_landing;
    // Each run carries the generation it started in; only the current one may answer.
    quint64 m_generation = 0;
    CancellationToken m_token;
    bool m_running = false;
    QTimer m_spinner;
};

} // namespace vantorel
