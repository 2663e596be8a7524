/*
 * Turns a statement's result into a CBOR map and back, so that it can be stored and shown again
 * without running the statement. Columns are encoded here while the rows are left to RowStore.
 * Reading checks the kind of each field before using it, so a malformed record ends in an error
 * and not in a half-filled result.
 */
#include "QueryResult.h"

#include "CborFields.h"
#include "DecodingError.h"

#include <QCborArray>
#include <QCborValue>

namespace vantorel {

QCborMap QueryResult::toCbor() const
{
    QCborArray columnList;
    for (const QueryColumn &column : columns) {
        QCborMap entry;
        entry.insert(QStringLiteral("name"), column.name);
        entry.insert(QStringLiteral("dataType"), column.dataType);
        // Only where the driver named one, so results made without one keep their form.
        if (!column.typeName.isEmpty())
            entry.insert(QStringLiteral("typeName"), column.typeName);
        columnList.append(entry);
    }
    QCborMap map;
    map.insert(QStringLiteral("columns"), columnList);
    // The rows are written out as plain cells, whatever views or files lie behind them, so a
    // result read back holds them in memory.
    map.insert(QStringLiteral("rows"), rows.toCbor());
    if (rowsAffected)
        map.insert(QStringLiteral("rowsAffected"), *rowsAffected);
    map.insert(QStringLiteral("durationMS"), durationMS);
    map.insert(QStringLiteral("sql"), sql);
    map.insert(QStringLiteral("truncated"), truncated);
    map.insert(QStringLiteral("fullRowCount"), fullRowCount);
    return map;
}

QueryResult QueryResult::fromCbor(const QCborValue &value)
{
    if (!value.isMap())
        throw DecodingError(QStringLiteral("query result: expected a keyed record"));
    const CborFields map {value.toMap(), "query result"};
    QueryResult result;

    const QCborValue columnList = map.required("columns");
    if (!columnList.isArray())
        map.wrongKind("columns");
    for (const QCborValue &entry : columnList.toArray()) {
        if (!entry.isMap())
            map.wrongKind("columns");
        const CborFields column {entry.toMap(), "query result"};
        // A missing key reads as undefined and is accepted; its toString() is empty, so
        // catalogueTypeName() falls back to dataType. A stored CBOR null is not undefined and is
        // refused.
        const QCborValue typeName = column.map.value(QStringLiteral("typeName"));
        if (!typeName.isUndefined() && !typeName.isString())
            column.wrongKind("typeName");
        result.columns.append(
            {column.requiredText("name"), column.requiredText("dataType"), typeName.toString()});
    }
    result.rows = RowStore::fromCbor(map.required("rows"));
    const QCborValue affected = map.map.value(QStringLiteral("rowsAffected"));
    // Absence means the engine gave no count, which stays distinct from a stored 0.
    if (!affected.isUndefined()) {
        if (!affected.isInteger())
            map.wrongKind("rowsAffected");
        result.rowsAffected = affected.toInteger();
    }
    result.durationMS = map.requiredInteger("durationMS");
    result.sql = map.requiredText("sql");
    const QCborValue truncated = map.required("truncated");
    if (!truncated.isBool())
        map.wrongKind("truncated");
    result.truncated = truncated.toBool();
    result.fullRowCount = map.requiredInteger("fullRowCount");
    return result;
}

} // namespace vantorel
