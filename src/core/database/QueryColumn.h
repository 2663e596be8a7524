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
    // The catalogue's name for the type ("int4", "float8", "timestamptz", "bool"), which the
    // numeric, temporal and bool tests read; the driver derives it per engine, since each
    // renders dataType its own way. Empty when the driver knows none.
    QString typeName;

    bool operator==(const QueryColumn &) const = default;

    // typeName, or dataType for a column made without one: results built in-process name
    // their types the catalogue's way.
    QString catalogueTypeName() const { return typeName.isEmpty() ? dataType : typeName; }
};

inline size_t qHash(const QueryColumn &column, size_t seed = 0) noexcept
{
    return qHashMulti(seed, column.name, column.dataType, column.typeName);
}

} // namespace vantorel
