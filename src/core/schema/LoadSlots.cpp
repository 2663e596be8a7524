/*
 * Passes a limited number of slots between coroutines through state shared by the slots, awaiters
 * and owner, so it lives until the last of them goes. A free slot is taken without suspending;
 * otherwise the coroutine queues until a release grants it one.
 */
#include "LoadSlots.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace vantorel {

LoadSlots::LoadSlots(int capacity) : m_state(std::make_shared<State>())
{
    // With no capacity every caller would queue, and no held slot would exist to wake them.
    m_state->capacity = std::max(1, capacity);
}

void LoadSlots::release(const std::shared_ptr<State> &state)
{
    if (state->waiting.empty()) {
        --state->held;
        return;
    }
    // The slot stays held and changes owner.
    std::shared_ptr<Waiter> next = state->waiting.front();
    state->waiting.pop_front();
    next->granted = true;
    // The lambda shares the waiter, so the abandoned flag can still be read if the coroutine is
    // destroyed before the event loop gets here; resuming its handle then would be undefined.
    QTimer::singleShot(0, QCoreApplication::instance(), [next]() {
        if (!next->abandoned)
            next->handle.resume();
    });
}

LoadSlots::Slot &LoadSlots::Slot::operator=(Slot &&other) noexcept
{
    if (this != &other) {
        if (m_state)
            release(m_state);
        m_state = std::move(other.m_state);
    }
    return *this;
}

LoadSlots::Slot::~Slot()
{
    if (m_state)
        release(m_state);
}

LoadSlots::Awaiter::~Awaiter()
{
    if (!m_waiter || m_waiter->taken)
        return;
    // The waiting coroutine went away before it took its slot.
    m_waiter->abandoned = true;
    // A granted waiter has already left the queue and its slot still counts as held, so it must be
    // released or the capacity would shrink for good.
    if (m_waiter->granted)
        release(m_state);
    else
        m_state->waiting.remove(m_waiter);
}

bool LoadSlots::Awaiter::await_ready()
{
    if (m_state->held < m_state->capacity && m_state->waiting.empty()) {
        ++m_state->held;
        return true;
    }
    return false;
}

void LoadSlots::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_waiter = std::make_shared<Waiter>();
    m_waiter->handle = handle;
    m_state->waiting.push_back(m_waiter);
}

LoadSlots::Slot LoadSlots::Awaiter::await_resume()
{
    // There is no waiter when await_ready took the slot directly.
    if (m_waiter)
        m_waiter->taken = true;
    return Slot(m_state);
}

} // namespace vantorel
