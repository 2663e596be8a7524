#pragma once

#include "RowIdentity.h"
#include "core/database/CellText.h"
#include "core/database/ColumnInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace vantorel {

// The loaded page of one table-data tab, kept by its workspace under the tab's id. Main thread
// only; the rows notify only on a change.
class TableDataPageState : public QObject
{
    Q_OBJECT
public:
    TableDataPageState(QString schema, QString table, QList<ColumnInfo> columns = {},
                       QObject *parent = nullptr);
    ~TableDataPageState() override;

    const QString &schema() const { return m_schema; }
    const QString &table() const { return m_table; }
    const QList<ColumnInfo> &columns() const { return m_columns; }
    void setColumns(QList<ColumnInfo> columns) { m_columns = std::move(columns); }

    const QList<Row> &rows() const { return m_rows; }
    // ctidValues and tableOIDs are the page's physical row ids, parallel to rows (or empty).
    void setRows(const QList<Row> &rows, QList<CellText> ctidValues = {},
                 QList<CellText> tableOIDs = {});
    const QList<CellText> &ctidValues() const { return m_ctidValues; }
    const QList<CellText> &tableOIDs() const { return m_tableOIDs; }

    // The loaded row that identity addresses, if any.
    std::optional<int> rowIndex(const RowIdentity &identity) const;
    // The key values of the row when the table has primary-key columns, else its physical row
    // id, else nothing (also for an index outside the page).
    std::optional<RowIdentity> rowIdentity(int index) const;

Q_SIGNALS:
    void rowsChanged();

private:
    QString m_schema;
    QString m_table;
    QList<ColumnInfo> m_columns;
    QList<Row> m_rows;
    QList<CellText> m_ctidValues;
    QList<CellText> m_tableOIDs;
};

} // namespace vantorel
