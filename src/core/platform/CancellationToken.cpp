/*
 * Keeps a one-way cancelled flag and the callbacks waiting for it in state shared by the token's
 * copies. One mutex orders registering against cancelling, so a callback is either stored before
 * cancel() collects them or run at once by onCancel().
 */
#include "CancellationToken.h"

#include "UserFacingError.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <map>

namespace vantorel {

struct CancellationToken::State
{
    std::atomic<bool> cancelled {false};
    QMutex mutex;
    int nextId = 1;
    std::map<int, Callback> callbacks;
};

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) { }

void CancellationToken::cancel() const
{
    std::map<int, Callback> toRun;
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->cancelled.exchange(true))
            return;
        // The callbacks are taken out here and run after the lock is released, since one that
        // calls onCancel() or removeCallback() would otherwise wait on a mutex its own thread
        // holds.
        toRun.swap(m_state->callbacks);
    }
    for (auto &[id, callback] : toRun)
        callback();
}

bool CancellationToken::isCancelled() const
{
    return m_state->cancelled.load();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

int CancellationToken::onCancel(Callback callback) const
{
    {
        QMutexLocker lock(&m_state->mutex);
        if (!m_state->cancelled.load()) {
            const int id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    // Ids start at 1, so removing 0 later erases nothing.
    return 0;
}

void CancellationToken::removeCallback(int id) const
{
    QMutexLocker lock(&m_state->mutex);
    m_state->callbacks.erase(id);
}

CancellationRegistration::CancellationRegistration(const CancellationToken &token,
                                                   CancellationToken::Callback cb)
    : m_token(token), m_id(token.onCancel(std::move(cb)))
{ }

CancellationRegistration::~CancellationRegistration()
{
    m_token.removeCallback(m_id);
}

} // namespace vantorel
