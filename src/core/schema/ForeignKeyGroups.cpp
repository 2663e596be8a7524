/*
 * Groups keys in one pass; a constraint's list is created when its first key arrives.
 */
#include "ForeignKeyGroups.h"

namespace vantorel {

QMap<qint64, QList<ForeignKey>> groupForeignKeysByConstraint(const QList<ForeignKey> &keys)
{
    QMap<qint64, QList<ForeignKey>> groups;
    for (const ForeignKey &key : keys)
        groups[key.constraintOID].append(key);
    return groups;
}

} // namespace vantorel
