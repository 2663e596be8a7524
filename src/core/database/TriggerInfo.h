#pragma once

#include <QHashFunctions>
#include <QString>

namespace vantorel {

// One trigger of a relation. enabled is PostgreSQL's one-letter state: "O" enabled, "D"
// disabled, "R" replica only, "A" always; other engines write "O" or "D".
struct TriggerInfo
{
    qint64 id = 0;
    QString name;
    QString definition;
    QString enabled;

    bool operator==(const TriggerInfo &) const = default;
};

inline size_t qHash(const TriggerInfo &t, size_t seed = 0) noexcept
{
    return qHashMulti(seed, t.id, t.name, t.definition, t.enabled);
}

} // namespace vantorel
