#pragma once

#include <coroutine>
#include <list>
#include <memory>

namespace vantorel {

// A main-thread limit on how many loads run at once: `co_await slots.acquire()` gives a Slot
// at once while fewer than the capacity are held, else when one is given back (first come,
// first served). A freed slot passes straight to the next waiter, which resumes from the
// event loop rather than inside the code that gave the slot back. A waiter whose coroutine is
// destroyed leaves the queue, or hands on a slot it was granted but never took.
class LoadSlots
{
    struct Waiter
    {
        std::coroutine_handle<> handle;
        bool granted = false;
        bool taken = false;
        bool abandoned = false;
    };

    struct State
    {
        int capacity = 1;
        int held = 0;
        std::list<std::shared_ptr<Waiter>> waiting;
    };

    static void release(const std::shared_ptr<State> &state);

public:
    explicit LoadSlots(int capacity);

    // Held while one load runs; gives its place back when dropped.
    class Slot
    {
    public:
        Slot() = default;
        explicit Slot(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        Slot(Slot &&other) noexcept : m_state(std::move(other.m_state)) { }
        Slot &operator=(Slot &&other) noexcept;
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        ~Slot();

    private:
        std::shared_ptr<State> m_state;
    };

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        Awaiter(Awaiter &&) = default;
        Awaiter(const Awaiter &) = delete;
        Awaiter &operator=(const Awaiter &) = delete;
        ~Awaiter();

        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        Slot await_resume();

    private:
        std::shared_ptr<State> m_state;
        std::shared_ptr<Waiter> m_waiter;
    };

    Awaiter acquire() const { return Awaiter(m_state); }

    int capacity() const { return m_state->capacity; }
    int held() const { return m_state->held; }
    int waiting() const { return int(m_state->waiting.size()); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace vantorel
