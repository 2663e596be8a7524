#pragma once

#include "core/database/CellText.h"

#include <QList>
#include <QSet>
#include <optional>

namespace vantorel {

class RowStore;

// The rows at the selected offsets, in ascending order; offsets outside the store are skipped.
QList<Row> selectedRows(const RowStore &rows, const QSet<qint64> &offsets);

// Positions shown under order (base positions, absent for none) as base positions, and base
// positions as where order shows them; positions order does not hold are dropped.
QSet<qint64> basePositions(const QSet<qint64> &shown, const std::optional<QList<qint64>> &order);
QSet<qint64> shownPositions(const QSet<qint64> &base, const std::optional<QList<qint64>> &order);

} // namespace vantorel
