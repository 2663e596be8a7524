#pragma once

#include "SchemaKind.h"

#include <QString>
#include <optional>

namespace vantorel {

// One table-like object of a schema.
struct RelationInfo
{
    qint64 id = 0;
    QString schema;
    QString name;
    RelationKind kind = RelationKind::table;
    QString owner;
    std::optional<QString> comment;
    // PostgreSQL: an ordinary table that other tables inherit from. Its primary key holds only
    // within itself, so a row it shows is told apart from its children's by its table.
    bool hasChildTables = false;

    bool operator==(const RelationInfo &) const = default;
};

inline size_t qHash(const RelationInfo &r, size_t seed = 0) noexcept
{
    return qHashOptional(r.comment, qHashMulti(seed, r.id, r.schema, r.name, r.kind, r.owner,
                                               r.hasChildTables));
}

} // namespace vantorel
