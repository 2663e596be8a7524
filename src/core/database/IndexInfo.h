#pragma once

#include <QHashFunctions>
#include <QString>

namespace vantorel {

// One index of a relation, with its definition as the server prints it.
struct IndexInfo
{
    qint64 id = 0;
    QString name;
    bool unique = false;
    bool primary = false;
    QString definition;

    bool operator==(const IndexInfo &) const = default;
};

inline size_t qHash(const IndexInfo &i, size_t seed = 0) noexcept
{
    return qHashMulti(seed, i.id, i.name, i.unique, i.primary, i.definition);
}

} // namespace vantorel
