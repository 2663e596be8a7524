#pragma once

#include <QtGlobal>
#include <chrono>

namespace vantorel {

// The bounds of a streamed model call.
struct LLMStreamLimits
{
    // The most of an answer held unread; the network is read only while there is room.
    qsizetype readBufferBytes = 64 * 1024;
    qsizetype maxEventBytes = 8 * 1024 * 1024;
    // How long the answer may stay silent while it is awaited.
    std::chrono::milliseconds inactivityLimit {std::chrono::seconds(60)};
    // Further tries after a 429, a 5xx or an "overloaded" answer, made only before any
    // part of an answer was read.
    int maxRetries = 2;
    // A Retry-After is honoured up to this long; without one the wait doubles from the base.
    std::chrono::milliseconds maxRetryDelay {std::chrono::seconds(10)};
    std::chrono::milliseconds retryBaseDelay {std::chrono::milliseconds(500)};
};

// What the reads of a model's calls have held at most, for checks of the bound.
struct LLMReadStats
{
    qsizetype peakBufferedBytes = 0;
};

} // namespace vantorel
