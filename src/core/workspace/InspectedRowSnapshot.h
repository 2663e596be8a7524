#pragma once

#include "core/database/CellText.h"
#include "core/database/ColumnInfo.h"
#include "core/editing/RowIdentity.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace vantorel {

// The row the inspector shows, copied from the loaded page of a table-data tab.
struct InspectedRowSnapshot
{
    QString schema;
    QString table;
    // Position within the loaded page of the selected table-data tab.
    int rowIndex = 0;
    // In display order.
    QList<ColumnInfo> columns;
    // Parallel to columns; absent is SQL NULL.
    Row values;
    // Absent when the row cannot be addressed for an update.
    std::optional<RowIdentity> identity;
    // Positions of the columns a query computed rather than read from the table (an SQL
    // result's expressions): shown, but never written nor read back by a save.
    QSet<int> queryColumns;

    bool operator==(const InspectedRowSnapshot &) const = default;
};

size_t qHash(const InspectedRowSnapshot &row, size_t seed = 0) noexcept;

} // namespace vantorel
