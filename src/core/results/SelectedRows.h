#pragma once

#include "core/database/CellText.h"

#include <QList>
#include <QSet>

namespace vantorel {

class RowStore;

// The rows at the selected offsets, in ascending order; offsets outside the store are skipped.
QList<Row> selectedRows(const RowStore &rows, const QSet<qint64> &offsets);

} // namespace vantorel
