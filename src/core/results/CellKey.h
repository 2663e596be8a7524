#pragma once

#include <QHashFunctions>
#include <QtGlobal>

namespace vantorel {

// One cell of a grid: the row's position in the grid's current row list and the column's
// position in its column list, both from 0. The key of staged cell edits.
struct CellKey
{
    qint64 row = 0;
    qint64 col = 0;

    friend bool operator==(const CellKey &, const CellKey &) = default;
};

inline size_t qHash(const CellKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.row, key.col);
}

} // namespace vantorel
