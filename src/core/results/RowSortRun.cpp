/*
 * Sorts rows in a coroutine and reports the order by signal, one current run at a time. Starting
 * retires the run before it, then launches a coroutine that waits for the order and hands it to
 * finish, where generation and token decide whether it still counts. The coroutine holds its own
 * rows and token and only a guarded pointer to the object, so it may outlive it.
 */
#include "RowSortRun.h"

#include "core/boards/RowSorting.h"

#include <QCoroTimer>

namespace vantorel {

RowSortRun::RowSortRun(std::chrono::milliseconds spinnerDelay, Landing landing, QObject *parent)
    : QObject(parent), m_landing(landing)
{
    m_spinner.setSingleShot(true);
    m_spinner.setInterval(spinnerDelay);
    // A coarse timer may fire a few percent early; the delay is a floor.
    m_spinner.setTimerType(Qt::PreciseTimer);
    // A timeout queued just before the sort ended must not show the spinner afterwards.
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        if (m_running)
            Q_EMIT spinnerDue();
    });
}

RowSortRun::~RowSortRun()
{
    m_token.cancel();
}

void RowSortRun::start(const RowStore &rows, qsizetype column, const SortKey &sort, bool numeric)
{
    supersede();
    // Set before run, which may finish inside this call and clear it; set afterwards, it would
    // stay true with nothing running.
    m_running = true;
    if (rows.isSpilled())
        m_spinner.start();
    run(QPointer<RowSortRun>(this), m_generation, rows, column, sort, numeric, m_landing, m_token);
}

void RowSortRun::supersede()
{
    ++m_generation;
    m_token.cancel();
    // The old run keeps the cancelled token; sharing it would make finish drop the new run's
    // answer.
    m_token = CancellationToken();
    m_spinner.stop();
    m_running = false;
}

QCoro::Task<> RowSortRun::run(QPointer<RowSortRun> self, quint64 generation, RowStore rows,
                              qsizetype column, SortKey sort, bool numeric, Landing landing,
                              CancellationToken token)
{
    auto sorting = sortedRowOrder(std::move(rows), column, sort.direction == SortDirection::asc,
                                  sort.nullsFirst, numeric, token);
    const QList<qint64> order = co_await std::move(sorting);
    if (landing == Landing::laterTurn) {
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
    }
    if (self)
        self->finish(generation, token, order);
}

void RowSortRun::finish(quint64 generation, const CancellationToken &token,
                        const QList<qint64> &order)
{
    const QPointer<RowSortRun> alive(this);
    // After two quick starts on a new object the first run arrives with generation 1 while
    // m_generation is 2: it emits only ended and leaves the second run's flag and spinner alone.
    if (generation == m_generation && !token.isCancelled()) {
        // Cleared before the signal, so a listener may call start from its slot without its new
        // run being marked as over.
        m_running = false;
        m_spinner.stop();
        Q_EMIT sorted(order);
    }
    // Whoever heard the answer may have let this run go.
    if (alive)
        Q_EMIT ended();
}

} // namespace vantorel
