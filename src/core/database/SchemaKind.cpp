/*
 * Translates the schema kinds to and from their one-letter texts. Each enumeration has one
 * constant table, and both directions search that same table through rawOf and kindOf, so a pair
 * is written only once. The letters mean something only within their own table: "p" is a
 * partitioned table, a procedure or a primary key.
 */
#include "SchemaKind.h"

#include <array>
#include <utility>

namespace vantorel {

namespace {

template<typename Kind, size_t N>
QString rawOf(const std::array<std::pair<Kind, const char *>, N> &table, Kind kind)
{
    for (const auto &[k, raw] : table) {
        if (k == kind)
            return QString::fromLatin1(raw);
    }
    // Reached only by a kind with no entry in its table, which gives a null string. A new
    // enumerator therefore needs its table row too.
    return {};
}

// An empty, longer or unknown text matches no entry and gives nothing.
template<typename Kind, size_t N>
std::optional<Kind> kindOf(const std::array<std::pair<Kind, const char *>, N> &table,
                           const QString &raw)
{
    for (const auto &[k, text] : table) {
        if (raw == QLatin1String(text))
            return k;
    }
    return std::nullopt;
}

// The capital "S" matters: the comparison is exact, so "s" does not name a sequence.
constexpr std::array<std::pair<RelationKind, const char *>, 6> kRelationKinds {{
    {RelationKind::table, "r"},
    {RelationKind::partitionedTable, "p"},
    {RelationKind::view, "v"},
    {RelationKind::materializedView, "m"},
    {RelationKind::sequence, "S"},
    {RelationKind::foreignTable, "f"},
}};

constexpr std::array<std::pair<RoutineKind, const char *>, 4> kRoutineKinds {{
    {RoutineKind::function, "f"},
    {RoutineKind::procedure, "p"},
    {RoutineKind::aggregate, "a"},
    {RoutineKind::window, "w"},
}};

constexpr std::array<std::pair<TypeKind, const char *>, 3> kTypeKinds {{
    {TypeKind::enumType, "e"},
    {TypeKind::domain, "d"},
    {TypeKind::composite, "c"},
}};

constexpr std::array<std::pair<ConstraintKind, const char *>, 6> kConstraintKinds {{
    {ConstraintKind::primaryKey, "p"},
    {ConstraintKind::foreignKey, "f"},
    {ConstraintKind::unique, "u"},
    {ConstraintKind::check, "c"},
    {ConstraintKind::exclusion, "x"},
    {ConstraintKind::trigger, "t"},
}};

} // namespace

QString rawValue(RelationKind kind)
{
    return rawOf(kRelationKinds, kind);
}

QString rawValue(RoutineKind kind)
{
    return rawOf(kRoutineKinds, kind);
}

QString rawValue(TypeKind kind)
{
    return rawOf(kTypeKinds, kind);
}

QString rawValue(ConstraintKind kind)
{
    return rawOf(kConstraintKinds, kind);
}

std::optional<RelationKind> relationKindFromRawValue(const QString &raw)
{
    return kindOf(kRelationKinds, raw);
}

std::optional<RoutineKind> routineKindFromRawValue(const QString &raw)
{
    return kindOf(kRoutineKinds, raw);
}

std::optional<TypeKind> typeKindFromRawValue(const QString &raw)
{
    return kindOf(kTypeKinds, raw);
}

std::optional<ConstraintKind> constraintKindFromRawValue(const QString &raw)
{
    return kindOf(kConstraintKinds, raw);
}

} // namespace vantorel
