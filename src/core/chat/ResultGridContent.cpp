/*
 * Shapes a result's columns and rows for a grid and finds the column to sort by.
 */
#include "ResultGridContent.h"

namespace vantorel {

QList<ColumnInfo> ResultGridContent::columnInfos() const
{
    QList<ColumnInfo> infos;
    infos.reserve(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        ColumnInfo info;
        info.id = qint32(i + 1);
        info.name = columns.at(i);
        info.dataType = info.typeName = QStringLiteral("text");
        infos.append(std::move(info));
    }
    return infos;
}

QList<Row> ResultGridContent::normalizedRows() const
{
    QList<Row> normalized;
    normalized.reserve(rows.size());
    for (const Row &row : rows) {
        Row cells = row.first(std::min(row.size(), columns.size()));
        // With three columns, a row of five cells was cut to three above; a row of one gains two
        // default cells here.
        cells.resize(columns.size());
        normalized.append(std::move(cells));
    }
    return normalized;
}

std::optional<qsizetype> ResultGridContent::sortColumn(const std::optional<SortKey> &sort) const
{
    // A repeated name resolves to its first column; an unknown name gives no sort column.
    const qsizetype index = sort ? columns.indexOf(sort->columnName) : -1;
    return index < 0 ? std::nullopt : std::optional<qsizetype>(index);
}

} // namespace vantorel
