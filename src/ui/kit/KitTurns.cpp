#include "KitTurns.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace vantorel::KitTurns {

namespace {

// What a job makes is laid out and painted after the turn, often costing more than the job:
// most turns run one job, leaving the rest of a 16 ms frame for that.
constexpr qint64 kTurnBudgetMS = 2;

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

private:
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
        QElapsedTimer turn;
        turn.start();
        do {
            const Job next = m_jobs.takeFirst();
            if (next.owner)
                next.run();
        } while (!m_jobs.isEmpty() && turn.elapsed() < kTurnBudgetMS);
        if (!m_jobs.isEmpty())
            schedule();
    }

    QList<Job> m_jobs;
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

} // namespace vantorel::KitTurns
