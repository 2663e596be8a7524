#pragma once

#include <functional>
#include <memory>

namespace vantorel {

// A cancellation flag shared by an owner and the work it started. The owner trips it on
// re-run or close; workers poll it or register a callback. Copies share one state.
class CancellationToken
{
public:
    using Callback = std::function<void()>;

    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancelledError once cancelled.
    void throwIfCancelled() const;

    // Runs callback on the cancelling thread when cancel() is called, or at once when the
    // token is already cancelled. Returns an id for removeCallback().
    int onCancel(Callback callback) const;
    void removeCallback(int id) const;

    bool operator==(const CancellationToken &other) const { return m_state == other.m_state; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Removes its callback when it goes out of scope, so a callback never outlives its work.
class CancellationRegistration
{
public:
    CancellationRegistration(const CancellationToken &token, CancellationToken::Callback cb);
    ~CancellationRegistration();
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;

private:
    CancellationToken m_token;
    int m_id;
};

} // namespace vantorel
