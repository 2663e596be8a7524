#pragma once

#include <QHashFunctions>

namespace vantorel {

// The direction of a grid's sort. The SQL words are written where ORDER BY is built.
enum class SortDirection { asc, desc };

inline size_t qHash(SortDirection direction, size_t seed = 0) noexcept
{
    return ::qHash(int(direction), seed);
}

} // namespace vantorel
