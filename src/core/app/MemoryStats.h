#pragma once

#include <QMutex>
#include <chrono>
#include <functional>
#include <memory>

namespace vantorel {

// Hands freed memory back to the system a while after a request, on a worker thread. A
// request while a relief is pending is dropped, so a burst of requests gives one relief; a
// request after the pending relief has begun schedules another.
class PressureRelief
{
public:
    // Runs job on a worker after delay.
    using Scheduler
        = std::function<void(std::chrono::milliseconds delay, std::function<void()> job)>;

    // The allocator's relief: glibc's malloc_trim(0), as much as it can give back.
    static void trimAllocator();

    // Waits on the main thread's event loop, then runs job on the global thread pool.
    static void runOnWorkerAfter(std::chrono::milliseconds delay, std::function<void()> job);

    // With no scheduler, runOnWorkerAfter.
    explicit PressureRelief(std::chrono::milliseconds delay = std::chrono::seconds(1),
                            std::function<void()> relieve = &PressureRelief::trimAllocator,
                            Scheduler scheduler = {});
    ~PressureRelief();
    PressureRelief(const PressureRelief &) = delete;
    PressureRelief &operator=(const PressureRelief &) = delete;

    // Callable from any thread; returns at once.
    void schedule();
    bool isScheduled() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::chrono::milliseconds m_delay;
    Scheduler m_scheduler;
};

// The home of the process-wide memory relief; nothing makes an instance of it.
struct MemoryStats
{
    // Asks for a relief one second from now, coalescing bursts. Any thread, never fails.
    static void schedulePressureRelief();
};

} // namespace vantorel
