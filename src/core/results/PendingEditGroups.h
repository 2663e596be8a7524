#pragma once

#include "CellKey.h"

#include "core/database/CellText.h"

#include <QHash>
#include <QList>

namespace vantorel {

// Staged cell edits grouped by row: row to the keys of its cells, within a row in the map's
// iteration order (no defined order). Callers sort the rows before use.
QHash<qint64, QList<CellKey>> groupPendingEditsByRow(const QHash<CellKey, CellText> &edits);

} // namespace vantorel
