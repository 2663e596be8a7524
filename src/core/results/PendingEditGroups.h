#pragma once

#include "CellKey.h"

#include "core/database/CellText.h"

#include <QHash>
#include <QList>

namespace vantorel {

// Staged cell edits grouped by row: row to the keys of its cells, within a row in the map's
// iteration order (no defined order). Callers sort the rows before use.
QHash<qint64, QList<CellKey>> groupPendingEditsByRow(const QHash<CellKey, CellText> &edits);

// Stages value for key, whose cell holds current: an edit back to current removes the key's
// entry, since a pending edit never equals the stored value. True when edits changed.
bool stagePendingEdit(QHash<CellKey, CellText> &edits, const CellKey &key, const CellText &value,
                      const CellText &current);

} // namespace vantorel
