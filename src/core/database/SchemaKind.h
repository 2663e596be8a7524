#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace vantorel {

// The schema kind enumerations carry PostgreSQL's one-letter catalogue codes as raw texts;
// providers of other engines map their own notions onto them. From a raw text: exact,
// case-sensitive, nothing for any other text.

enum class RelationKind { table, partitionedTable, view, materializedView, sequence, foreignTable };
enum class RoutineKind { function, procedure, aggregate, window };
enum class TypeKind { enumType, domain, composite };
enum class ConstraintKind { primaryKey, foreignKey, unique, check, exclusion, trigger };

QString rawValue(RelationKind kind);
QString rawValue(RoutineKind kind);
QString rawValue(TypeKind kind);
QString rawValue(ConstraintKind kind);

std::optional<RelationKind> relationKindFromRawValue(const QString &raw);
std::optional<RoutineKind> routineKindFromRawValue(const QString &raw);
std::optional<TypeKind> typeKindFromRawValue(const QString &raw);
std::optional<ConstraintKind> constraintKindFromRawValue(const QString &raw);

// A kind hashes as its raw text.
inline size_t qHash(RelationKind kind, size_t seed = 0) noexcept
{
    return qHash(rawValue(kind), seed);
}
inline size_t qHash(RoutineKind kind, size_t seed = 0) noexcept
{
    return qHash(rawValue(kind), seed);
}
inline size_t qHash(TypeKind kind, size_t seed = 0) noexcept
{
    return qHash(rawValue(kind), seed);
}
inline size_t qHash(ConstraintKind kind, size_t seed = 0) noexcept
{
    return qHash(rawValue(kind), seed);
}

// An absent optional hashes as a marker distinct from every present value.
template<typename T>
size_t qHashOptional(const std::optional<T> &value, size_t seed) noexcept
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace vantorel
