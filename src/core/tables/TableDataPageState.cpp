#include "TableDataPageState.h"

namespace vantorel {

TableDataPageState::TableDataPageState(QString schema, QString table, QList<ColumnInfo> columns,
                                       QObject *parent)
    : QObject(parent),
      m_schema(std::move(schema)),
      m_table(std::move(table)),
      m_columns(std::move(columns))
{ }

TableDataPageState::~TableDataPageState() = default;

void TableDataPageState::setRows(const QList<Row> &rows, QList<CellText> ctidValues,
                                 QList<CellText> tableOIDs)
{
    m_ctidValues = std::move(ctidValues);
    m_tableOIDs = std::move(tableOIDs);
    if (rows == m_rows)
        return;
    m_rows = rows;
    Q_EMIT rowsChanged();
}

std::optional<int> TableDataPageState::rowIndex(const RowIdentity &identity) const
{
    for (int index = 0; index < m_rows.size(); ++index) {
        if (rowIdentity(index) == identity)
            return index;
    }
    return std::nullopt;
}

std::optional<RowIdentity> TableDataPageState::rowIdentity(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return std::nullopt;
    const Row &row = m_rows.at(index);
    QList<PKValue> keys;
    for (qsizetype column = 0; column < m_columns.size(); ++column) {
        if (m_columns.at(column).isPrimaryKey)
            keys.append({m_columns.at(column), row.value(column)});
    }
    if (!keys.isEmpty())
        return RowIdentity::primaryKey(keys);
    const CellText rowID = m_ctidValues.value(index);
    if (!rowID)
        return std::nullopt;
    return RowIdentity::ctid(*rowID, m_tableOIDs.value(index));
}

} // namespace vantorel
