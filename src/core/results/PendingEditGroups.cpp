#include "PendingEditGroups.h"

namespace vantorel {

QHash<qint64, QList<CellKey>> groupPendingEditsByRow(const QHash<CellKey, CellText> &edits)
{
    QHash<qint64, QList<CellKey>> groups;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        groups[it.key().row].append(it.key());
    return groups;
}

bool stagePendingEdit(QHash<CellKey, CellText> &edits, const CellKey &key, const CellText &value,
                      const CellText &current)
{
    if (value == current)
        return edits.remove(key) > 0;
    const auto existing = edits.constFind(key);
    if (existing != edits.cend() && *existing == value)
        return false;
    edits.insert(key, value);
    return true;
}

} // namespace vantorel
