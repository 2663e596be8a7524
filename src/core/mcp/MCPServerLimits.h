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
    int maxConnections = 64;
    // A new connection's first byte, and then each request whole from its first byte.
    std::chrono::milliseconds firstByteTimeout {std::chrono::seconds(15)};
    std::chrono::milliseconds requestTimeout {std::chrono::seconds(15)};
    // Between requests of a kept-alive connection.
    std::chrono::milliseconds idleTimeout {std::chrono::minutes(5)};
    // Bytes taken from a socket at once, and answers left unsent before reading stops.
    qint64 readChunkBytes = 64 * 1024;
    qint64 maxUnsentBytes = 1024 * 1024;
};

} // namespace vantorel
