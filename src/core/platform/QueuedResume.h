#pragma once

#include <QMetaObject>
#include <QObject>
#include <coroutine>

namespace vantorel {

// Resumes a suspended coroutine from context's event loop, never inside the caller, so the
// side that wakes it (a push, a read, a process signal) finishes first. Nothing when handle is
// empty; dropped when context goes first.
inline void resumeQueued(QObject *context, std::coroutine_handle<> handle)
{
    if (handle)
        QMetaObject::invokeMethod(
            context, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace vantorel
