/*
 * Folds each field that equality compares into one hash, chaining the seed so that equal snapshots
 * hash alike.
 */
#include "InspectedRowSnapshot.h"

namespace vantorel {

size_t qHash(const InspectedRowSnapshot &row, size_t seed) noexcept
{
    seed = qHashMulti(seed, row.schema, row.table, row.rowIndex, row.columns);
    for (const CellText &value : row.values)
        seed = qHashOptional(value, seed);
    seed = qHashOptional(row.identity, seed);
    return qHash(row.queryColumns, seed);
}

} // namespace vantorel
