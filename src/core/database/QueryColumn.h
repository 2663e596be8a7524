#pragma once

#include <QHashFunctions>
#include <QString>

namespace vantorel {

// One result column: its label as the server reports it (duplicates allowed) and the engine's
// type name as the driver renders it.
struct QueryColumn
{
    QString name;
    QString dataType;

    bool operator==(const QueryColumn &) const = default;
};

inline size_t qHash(const QueryColumn &column, size_t seed = 0) noexcept
{
    return qHashMulti(seed, column.name, column.dataType);
}

} // namespace vantorel
