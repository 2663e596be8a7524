#pragma once

#include "core/database/ColumnInfo.h"
#include "core/database/RowStore.h"
#include "core/results/SortKey.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace vantorel {

// A table of plain cell texts for the small grid card: the headers, the rows as written (an
// absent cell shows NULL), where its column widths are remembered and the file name its
// exports propose.
struct ResultGridContent
{
    QStringList columns;
    QList<Row> rows;
    QString widthKey;
    QString suggestedName;

    friend bool operator==(const ResultGridContent &, const ResultGridContent &) = default;

    // One nullable text column per header, identified from 1, never a key.
    QList<ColumnInfo> columnInfos() const;
    // Every row padded with absent cells or cut to the number of headers.
    QList<Row> normalizedRows() const;
    // The first header named exactly as the sort's column; nothing without a sort or a match.
    std::optional<qsizetype> sortColumn(const std::optional<SortKey> &sort) const;
};

} // namespace vantorel
