#pragma once

#include "SchemaKind.h"

#include <QString>

namespace vantorel {

// One function or procedure; result type and arguments as the server prints them.
struct RoutineInfo
{
    qint64 id = 0;
    QString schema;
    QString name;
    RoutineKind kind = RoutineKind::function;
    QString resultType;
    QString arguments;
    bool isExtension = false;

    bool operator==(const RoutineInfo &) const = default;
};

inline size_t qHash(const RoutineInfo &r, size_t seed = 0) noexcept
{
    return qHashMulti(seed, r.id, r.schema, r.name, r.kind, r.resultType, r.arguments,
                      r.isExtension);
}

} // namespace vantorel
