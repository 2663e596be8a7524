/*
 * Turns schema index data and query results into the JSON that the schema tools return. The
 * functions keep no state of their own; lookColumns is the one with a side effect, as it asks the
 * store to load columns that are not there yet. The list it finds suits describeTableJSON and
 * foreignKeyListJSON, which both read the foreign key target already attached to each column.
 */
#include "SchemaToolAnswers.h"

#include "SchemaIndexStore.h"

#include "core/platform/GraphemeText.h"

#include <algorithm>

namespace vantorel {

namespace {

QString fkText(const FKTarget &target)
{
    return target.schema + u'.' + target.table + u'.' + target.column;
}

// Optional keys are left out rather than written as false or null, so a plain nullable column has
// just a name and a type.
QJsonObject columnJSON(const ColumnInfo &column)
{
    QJsonObject json {{QStringLiteral("name"), column.name},
                      {QStringLiteral("type"), column.dataType}};
    if (column.isPrimaryKey)
        json.insert(QStringLiteral("pk"), true);
    if (column.notNull)
        json.insert(QStringLiteral("notNull"), true);
    if (column.fkTarget)
        json.insert(QStringLiteral("fk"), fkText(*column.fkTarget));
    return json;
}

} // namespace

std::optional<QString> relationKindText(RelationKind kind)
{
    switch (kind) {
    case RelationKind::table:
    case RelationKind::partitionedTable:
        return QStringLiteral("table");
    case RelationKind::view:
        return QStringLiteral("view");
    case RelationKind::materializedView:
        return QStringLiteral("matview");
    case RelationKind::foreignTable:
        return QStringLiteral("foreign");
    // Leaves the switch for the empty result, which tableListEntries takes as the sign to skip the
    // relation.
    case RelationKind::sequence:
        break;
    }
    return std::nullopt;
}

QString qualifiedRelationName(const RelationInfo &relation)
{
    return relation.schema + u'.' + relation.name;
}

QJsonArray tableListEntries(const QList<RelationInfo> &relations,
                            const std::optional<QString> &schema)
{
    QJsonArray list;
    for (const RelationInfo &relation : relations) {
        const std::optional<QString> kind = relationKindText(relation.kind);
        if (!kind || (schema && relation.schema != *schema))
            continue;
        list.append(QJsonObject {{QStringLiteral("schema"), relation.schema},
                                 {QStringLiteral("name"), relation.name},
                                 {QStringLiteral("kind"), *kind}});
    }
    return list;
}

const RelationInfo *findRelationNamed(const QList<RelationInfo> &relations, const QString &table,
                                      const std::optional<QString> &schema)
{
    // The result points into the caller's list, so it holds only while that list lives unchanged.
    // Without a schema, the first of two tables named users in different schemas wins.
    const auto found
        = std::find_if(relations.cbegin(), relations.cend(), [&](const RelationInfo &relation) {
              return relation.name == table && (!schema || relation.schema == *schema);
          });
    return found == relations.cend() ? nullptr : &*found;
}

QJsonObject describeTableJSON(const QString &table, const QList<ColumnInfo> &columns)
{
    QJsonArray list;
    for (const ColumnInfo &column : columns)
        list.append(columnJSON(column));
    return {{QStringLiteral("table"), table}, {QStringLiteral("columns"), list}};
}

QJsonObject foreignKeyListJSON(const QString &table, const QList<ColumnInfo> &columns)
{
    QJsonArray keys;
    for (const ColumnInfo &column : columns) {
        if (column.fkTarget)
            keys.append(QJsonObject {{QStringLiteral("column"), column.name},
                                     {QStringLiteral("references"), fkText(*column.fkTarget)}});
    }
    return {{QStringLiteral("table"), table}, {QStringLiteral("foreignKeys"), keys}};
}

ColumnLook lookColumns(SchemaIndexStore &store, qint64 relationID)
{
    const auto columns = store.columnsByOID().constFind(relationID);
    if (columns != store.columnsByOID().cend()) {
        // The pointer refers to the list held by the store, not to a copy made here, so a later
        // change to the column map can invalidate it.
        if (const QList<ColumnInfo> *list = columns->value())
            return {list, std::nullopt};
        // Has to return before loadColumns, which would start a failed load again.
        if (columns->isFailed())
            return {nullptr, columns->errorMessage()};
    }
    // Does nothing if a load is already running. This call reports neither a list nor a failure,
    // so the caller has to look again later.
    store.loadColumns(relationID);
    return {};
}

QJsonObject ranStatementJSON(const QueryResult &result)
{
    QJsonArray columns;
    // Names go into an array in result order, so two columns called id both appear.
    for (const QueryColumn &column : result.columns)
        columns.append(column.name);
    QJsonObject json {{QStringLiteral("status"), QStringLiteral("ok")},
                      {QStringLiteral("rowCount"), result.rows.count()},
                      {QStringLiteral("columns"), columns}};
    if (result.rowsAffected)
        json.insert(QStringLiteral("rowsAffected"), *result.rowsAffected);
    return json;
}

QJsonArray leadingRowsJSON(const RowStore &rows, qint64 count, qsizetype maxCellCharacters)
{
    QJsonArray answer;
    // With count 50 and 3 rows in the store, the range asked for is (0, 3).
    for (const Row &row : rows.rowsInRange(0, std::min(count, rows.count()))) {
        QJsonArray cells;
        // An absent cell is SQL NULL and becomes null, while empty text stays an empty string.
        for (const CellText &cell : row)
            cells.append(cell ? QJsonValue(cutToGraphemes(*cell, maxCellCharacters))
                              : QJsonValue(QJsonValue::Null));
        answer.append(cells);
    }
    return answer;
}

} // namespace vantorel
