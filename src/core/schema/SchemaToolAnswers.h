#pragma once

#include "core/database/ColumnInfo.h"
#include "core/database/QueryResult.h"
#include "core/database/RelationInfo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

class SchemaIndexStore;

// The answers of the schema tools that models and agents call: what they list and describe
// comes from the schema index alone, never from a query of their own.

// "table", "view", "matview" or "foreign"; nothing for a sequence, which is never listed.
std::optional<QString> relationKindText(RelationKind kind);
// "schema.name".
QString qualifiedRelationName(const RelationInfo &relation);
// {"schema", "name", "kind"} per relation that is not a sequence, in the index's order; with a
// schema, only the relations of exactly that schema.
QJsonArray tableListEntries(const QList<RelationInfo> &relations,
                            const std::optional<QString> &schema);
// The first relation whose name is exactly table (never split at a dot) and, when a schema is
// given, whose schema is exactly that. Any kind, sequences included.
const RelationInfo *findRelationNamed(const QList<RelationInfo> &relations, const QString &table,
                                      const std::optional<QString> &schema);
// {"table", "columns": [{"name", "type", "pk"?, "notNull"?, "fk"?}]}.
QJsonObject describeTableJSON(const QString &table, const QList<ColumnInfo> &columns);
// {"table", "foreignKeys": [{"column", "references"}]}: one entry per column with a target.
QJsonObject foreignKeyListJSON(const QString &table, const QList<ColumnInfo> &columns);

// One look at a relation's columns in the index: the loaded list, or the failed load's
// message, or neither while they are not there yet; a load is then started (the index starts
// none while one runs). A failed load is never retried here.
struct ColumnLook
{
    const QList<ColumnInfo> *columns = nullptr;
    std::optional<QString> failure;
};
ColumnLook lookColumns(SchemaIndexStore &store, qint64 relationID);

// What both answers of a statement that ran share: {"status": "ok", "rowCount", "columns"
// (their names) and "rowsAffected" when the server told it}.
QJsonObject ranStatementJSON(const QueryResult &result);
// The first count rows as arrays of cells, each cut to maxCellCharacters graphemes, NULL as
// null. Only those rows are read, so a spilled result is never loaded whole.
QJsonArray leadingRowsJSON(const RowStore &rows, qint64 count, qsizetype maxCellCharacters);

} // namespace vantorel
