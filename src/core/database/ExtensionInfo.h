#pragma once

#include <QHashFunctions>
#include <QString>

namespace vantorel {

// One installed extension, identified by its name.
struct ExtensionInfo
{
    QString id;
    QString version;
    QString schema;

    bool operator==(const ExtensionInfo &) const = default;
};

inline size_t qHash(const ExtensionInfo &e, size_t seed = 0) noexcept
{
    return qHashMulti(seed, e.id, e.version, e.schema);
}

} // namespace vantorel
