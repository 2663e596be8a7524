#pragma once

#include <QHashFunctions>
#include <QString>

namespace vantorel {

// One column pair of a foreign-key constraint; the pairs sharing constraintOID form one key.
struct ForeignKey
{
    qint64 constraintOID = 0;
    qint64 sourceTableOID = 0;
    QString sourceColumn;
    QString targetSchema;
    QString targetTable;
    QString targetColumn;
    // Position of this pair within its constraint.
    qint64 ordinal = 0;

    bool operator==(const ForeignKey &) const = default;
};

inline size_t qHash(const ForeignKey &k, size_t seed = 0) noexcept
{
    return qHashMulti(seed, k.constraintOID, k.sourceTableOID, k.sourceColumn, k.targetSchema,
                      k.targetTable, k.targetColumn, k.ordinal);
}

} // namespace vantorel
