/*
 * A plain value describing one user-defined type; equality and hash cover the same four fields, so
 * equal values hash alike.
 */
#pragma once

#include "SchemaKind.h"

#include <QString>

namespace vantorel {

// One user-defined type.
struct TypeInfo
{
    qint64 id = 0;
    QString schema;
    QString name;
    TypeKind kind = TypeKind::enumType;

    bool operator==(const TypeInfo &) const = default;
};

inline size_t qHash(const TypeInfo &t, size_t seed = 0) noexcept
{
    return qHashMulti(seed, t.id, t.schema, t.name, t.kind);
}

} // namespace vantorel
