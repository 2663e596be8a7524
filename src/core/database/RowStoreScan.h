#pragma once

#include "CellText.h"

#include <functional>
#include <span>

namespace vantorel {

class RowStore;

// Rows start ..< end (within 0 ... rows.count()) in order, each handed to visit as views of its
// cells' UTF-8, valid during the call only; stops once visit answers false. For readers that
// go through every row once (a sort, an export): rows in memory and on disk give their stored
// bytes without building texts, a disk store reading its file in order rather than through
// its window cache; views over them (overlays, reorderings) convert row by row.
using RowBytesVisitor = std::function<bool(qint64 index, std::span<const CellBytes> cells)>;
void scanRowBytes(const RowStore &rows, qint64 start, qint64 end, const RowBytesVisitor &visit);

} // namespace vantorel
