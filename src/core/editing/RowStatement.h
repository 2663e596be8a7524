#pragma once

#include "core/database/DatabaseDriver.h"

#include <QString>

namespace vantorel {

// One statement of the row editor with its binds, and how to read the row it returns: the
// read-back columns first, then, for a physical row identity, the row's new id cells.
struct RowStatement
{
    QString sql;
    BindValues binds;
    bool returnsRow = false;
    qsizetype readBackCells = 0;
    // 0 (none), 1 (the row id) or 2 (the row id and PostgreSQL's tableoid).
    qsizetype rowIDCells = 0;

    bool operator==(const RowStatement &) const = default;
};

} // namespace vantorel
