#pragma once

#include "core/database/CellText.h"
#include "core/database/RowStore.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QList>

namespace vantorel {

// Puts row positions into the order of their cells: absent cells (NULL) all first or all last
// whatever the direction, present cells by compareCellText (numerically when asked), and ties
// in ascending position order in both directions. Stable; every index must be a position of
// cells.
void sortRowIndices(QList<qint64> &indices, const QList<CellText> &cells, bool nullsFirst,
                    bool numeric, bool ascending);

// Every row position of rows ordered by the cells at column (absent where NULL or the row is
// shorter). Gathers and sorts on a worker thread, so a spilled store of a million rows never
// stalls the window; a cancelled token ends it early with an empty answer.
QCoro::Task<QList<qint64>> sortedRowOrder(RowStore rows, qsizetype column, bool ascending,
                                          bool nullsFirst, bool numeric,
                                          CancellationToken token = {});

} // namespace vantorel
