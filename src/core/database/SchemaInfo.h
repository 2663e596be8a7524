/*
 * Describes one schema as a plain value, with equality and hash both covering the id, name and
 * owner.
 */
#pragma once

#include <QHashFunctions>
#include <QString>

namespace vantorel {

// One schema (namespace).
struct SchemaInfo
{
    qint64 id = 0;
    QString name;
    QString owner;

    bool operator==(const SchemaInfo &) const = default;
};

inline size_t qHash(const SchemaInfo &s, size_t seed = 0) noexcept
{
    return qHashMulti(seed, s.id, s.name, s.owner);
}

} // namespace vantorel
