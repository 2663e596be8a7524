#include "KitTurns.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace vantorel::KitTurns {

namespace {

// What a job makes is laid out and painted after the turn, often costing more than the job:
// most turns run one job, leaving the rest of a 16 ms frame for that.
constexpr qint64 kTurnBudgetNS = 2'000'000;

struct Job
{
    QPointer<QObject> owner;
    std::function<void()> run;
};

class Queue : public QObject
{
public:
    void enqueue(QObject *owner, std::function<void()> job)
    {
        m_jobs.append({owner, std::move(job)});
        schedule();
    }

    bool runNowOrEnqueue(QObject *owner, std::function<void()> job)
    {
        if (!m_jobs.isEmpty() || m_spentNS >= kTurnBudgetNS) {
            enqueue(owner, std::move(job));
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        job();
        m_spentNS += timer.nsecsElapsed();
        // The next turn starts with the whole budget again.
        schedule();
        return true;
    }

private:
    // A call posted now runs in the event loop's next pass over posted events, after what
    // this pass holds and its paint: it begins the next turn.
    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] { runSome(); });
    }

    // At least one job a turn, however long it takes.
    void runSome()
    {
        m_scheduled = false;
        m_spentNS = 0;
        if (m_jobs.isEmpty())
            return;
        QElapsedTimer turn;
        turn.start();
        do {
            const Job next = m_jobs.takeFirst();
            if (next.owner)
                next.run();
        } while (!m_jobs.isEmpty() && turn.nsecsElapsed() < kTurnBudgetNS);
        m_spentNS = turn.nsecsElapsed();
        schedule();
    }

    QList<Job> m_jobs;
    // What this turn has spent on jobs so far.
    qint64 m_spentNS = 0;
    bool m_scheduled = false;
};

Queue &queue()
{
    // Lives as long as the process: jobs may be queued until the very end.
    static auto *shared = new Queue;
    return *shared;
}

} // namespace

void enqueue(QObject *owner, std::function<void()> job)
{
    queue().enqueue(owner, std::move(job));
}

bool runNowOrEnqueue(QObject *owner, std::function<void()> job)
{
    return queue().runNowOrEnqueue(owner, std::move(job));
}

} // namespace vantorel::KitTurns
