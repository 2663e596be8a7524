#pragma once

#include "SchemaKind.h"

#include <QString>

namespace vantorel {

// One constraint of a relation, with its definition as the server prints it.
struct ConstraintInfo
{
    qint64 id = 0;
    QString name;
    ConstraintKind kind = ConstraintKind::primaryKey;
    QString definition;

    bool operator==(const ConstraintInfo &) const = default;
};

inline size_t qHash(const ConstraintInfo &c, size_t seed = 0) noexcept
{
    return qHashMulti(seed, c.id, c.name, c.kind, c.definition);
}

} // namespace vantorel
