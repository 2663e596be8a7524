#pragma once

#include <QtGlobal>
#include <chrono>

namespace vantorel {

// What one MCP server takes from its clients before it drops them. A client is any local
// process, so none may make the server hold much memory or many sockets for long.
struct MCPServerLimits
{
    qsizetype maxHeadBytes = 16 * 1024;
    int maxHeadLines = 100;
    qint64 maxBodyBytes = 4 * 1024 * 1024;
    // The bodies every connection together may hold while they arrive; a request that would
    // take more is refused.
    qint64 maxBufferedBodyBytes = 16 * 1024 * 1024;
    // When every slot is taken, the oldest idle connection without a valid token makes room.
    int maxConnections = 64;
    // A new connection's first head whole, and each later head from its first byte.
    std::chrono::milliseconds headTimeout {std::chrono::seconds(5)};
    // Each request whole from its first byte.
    std::chrono::milliseconds requestTimeout {std::chrono::seconds(15)};
    // Between requests of a kept-alive connection.
    std::chrono::milliseconds idleTimeout {std::chrono::minutes(5)};
    // Bytes taken from a socket at once, and answers left unsent before reading stops.
    qint64 readChunkBytes = 64 * 1024;
    qint64 maxUnsentBytes = 1024 * 1024;
};

// The request bodies a server's connections hold together. Main thread only.
struct MCPBodyBudget
{
    qint64 limit = 0;
    qint64 held = 0;

    bool take(qint64 bytes)
    {
        if (bytes > limit - held)
            return false;
        held += bytes;
        return true;
    }
    void give(qint64 bytes) { held -= bytes; }
};

} // namespace vantorel
