#pragma once

#include "core/database/ForeignKey.h"

#include <QList>
#include <QMap>

namespace vantorel {

// The keys of each foreign-key constraint, by constraintOID, each list in input order; a list
// of more than one key is a composite foreign key. Ascending constraintOID gives callers one
// fixed order.
QMap<qint64, QList<ForeignKey>> groupForeignKeysByConstraint(const QList<ForeignKey> &keys);

} // namespace vantorel
