#pragma once

#include <QHashFunctions>
#include <QString>

namespace vantorel {

// The referenced end of one foreign-key column.
struct FKTarget
{
    QString schema;
    QString table;
    QString column;

    bool operator==(const FKTarget &) const = default;
};

inline size_t qHash(const FKTarget &t, size_t seed = 0) noexcept
{
    return qHashMulti(seed, t.schema, t.table, t.column);
}

} // namespace vantorel
