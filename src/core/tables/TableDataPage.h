#pragma once

#include "core/database/CellText.h"
#include "core/database/RowStore.h"

#include <QList>

namespace vantorel {

// One page of a table as the grid shows it.
struct TableDataPage
{
    // In the server's order; NULL cells absent.
    QList<Row> rows;
    // The physical row id of each row, parallel to rows; empty when the page has none.
    QList<CellText> ctidValues;
    // PostgreSQL: the table each row lives in, parallel to rows, since a ctid repeats across
    // partitions and child tables, and so may a parent's key in its inheritance children.
    // Empty elsewhere, and for keyed tables without such children.
    QList<CellText> tableOIDs;
    // The driver's own measurement of the statement.
    qint64 durationMS = 0;
};

// Every row of a table for an export, as the driver kept them (spilled to disk when large).
struct TableDataExport
{
    RowStore rows;
    qint64 durationMS = 0;
    // The driver stopped keeping rows at its limit: rows is not the whole table.
    bool truncated = false;
};

} // namespace vantorel
