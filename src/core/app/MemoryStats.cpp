/*
 * Coalesces requests to give freed memory back into one delayed job. A request sets a flag under
 * the mutex and passes a job to the scheduler; the job clears the flag and runs the relief. The
 * job shares ownership of the state, so it can still finish after its PressureRelief is gone.
 */
#include "MemoryStats.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>

namespace vantorel {

struct PressureRelief::State
{
    mutable QMutex lock;
    bool scheduled = false;
    std::function<void()> relieve;
};

void PressureRelief::trimAllocator()
{
    ::malloc_trim(0);
}

PressureRelief::PressureRelief(std::chrono::milliseconds delay, std::function<void()> relieve,
                               Scheduler scheduler)
    : m_state(std::make_shared<State>()), m_delay(delay), m_scheduler(std::move(scheduler))
{
    m_state->relieve = std::move(relieve);
    if (!m_scheduler)
        m_scheduler = &PressureRelief::runOnWorkerAfter;
}

void PressureRelief::runOnWorkerAfter(std::chrono::milliseconds delay, std::function<void()> job)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no event loop to wait on, so the job runs at once on
    // the calling thread and the delay is ignored.
    if (!app) {
        job();
        return;
    }
    // The wait is a timer of the main thread; the relief itself runs on a pool thread, which
    // the application waits for when it quits.
    QMetaObject::invokeMethod(
        app,
        [app, delay, job = std::move(job)]() mutable {
            QTimer::singleShot(delay, Qt::PreciseTimer, app, [job = std::move(job)]() mutable {
                QThreadPool::globalInstance()->start(std::move(job));
            });
        },
        Qt::QueuedConnection);
}

PressureRelief::~PressureRelief() = default;

void PressureRelief::schedule()
{
    {
        QMutexLocker lock(&m_state->lock);
        if (m_state->scheduled)
            return;
        m_state->scheduled = true;
    }
    // Called with the mutex released: a scheduler may run the job inline, and the job locks the
    // same non-recursive mutex.
    m_scheduler(m_delay, [state = m_state] {
        {
            QMutexLocker lock(&state->lock);
            state->scheduled = false;
        }
        // Runs after the flag is cleared and outside the lock, so a request made during a slow
        // relief schedules another instead of blocking or being dropped.
        state->relieve();
    });
}

bool PressureRelief::isScheduled() const
{
    QMutexLocker lock(&m_state->lock);
    return m_state->scheduled;
}

void MemoryStats::schedulePressureRelief()
{
    // Never deleted, so a job or a late request during exit doesn't meet a destroyed object.
    static PressureRelief *relief = new PressureRelief;
    relief->schedule();
}

} // namespace vantorel
