#pragma once

#include "SSHAuthMethod.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <chrono>
#include <memory>

namespace vantorel {

// The working half of the in-process tunnel. A libssh session is not thread-safe, so one
// I/O thread owns the session, the 127.0.0.1 listener, every accepted socket and its
// direct-tcpip channel, and drives them all from one poll loop. The owner talks to it only
// through the thread-safe calls below.
class SSHRelay
{
public:
    struct Settings
    {
        QString bastionHost;
        int bastionPort = 22;
        QString hostID;
        QString dbHost;
        int dbPort = 0;
        std::chrono::milliseconds connectTimeout {30000};
        int listenBacklog = 16;
        // Bytes each direction of a relayed connection holds at most; reading pauses while
        // they wait for the other side.
        int chunkBytes = 64 * 1024;
    };

    SSHRelay(Settings settings, SSHAuthMethod auth);
    // Stops the loop and waits for the thread.
    ~SSHRelay();
    SSHRelay(const SSHRelay &) = delete;
    SSHRelay &operator=(const SSHRelay &) = delete;

    // Starts the thread: connect, check the host key, log in, listen. The future carries the
    // local port, or the error that ended the start.
    QFuture<int> start();
    // Abandons a start in progress (the connect or login fails with CancelledError) and ends
    // the relay loop. Safe from any thread, any number of times.
    void requestStop();
    // Finishes once the thread has closed everything.
    QFuture<void> finished() const;

    // Relayed connections now open (for tests and diagnostics).
    int connectionCount() const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace vantorel
