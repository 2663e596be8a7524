/*
 * Collects the keys of staged cell edits under their rows in one pass, without the edited texts.
 */
#include "PendingEditGroups.h"

namespace vantorel {

QHash<qint64, QList<CellKey>> groupPendingEditsByRow(const QHash<CellKey, CellText> &edits)
{
    QHash<qint64, QList<CellKey>> groups;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        groups[it.key().row].append(it.key());
    return groups;
}

} // namespace vantorel
