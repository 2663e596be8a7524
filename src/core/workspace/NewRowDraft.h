#pragma once

#include "core/database/ColumnInfo.h"

#include <QList>
#include <QString>

namespace vantorel {

// The table for which the insert pane composes a new row, with the columns its form is built
// from.
struct NewRowDraft
{
    QString schema;
    QString table;
    QList<ColumnInfo> columns;

    bool operator==(const NewRowDraft &) const = default;
};

} // namespace vantorel
