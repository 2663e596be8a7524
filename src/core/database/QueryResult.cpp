#include "QueryResult.h"

#include "DecodingError.h"

#include <QCborArray>
#include <QCborValue>

namespace vantorel {

namespace {

QCborValue required(const QCborMap &map, const char *key)
{
    const QCborValue value = map.value(QLatin1String(key));
    if (value.isUndefined())
        throw DecodingError(QStringLiteral("query result: missing \"%1\"").arg(QLatin1String(key)));
    return value;
}

[[noreturn]] void wrongKind(const char *key)
{
    throw DecodingError(
        QStringLiteral("query result: \"%1\" has the wrong kind").arg(QLatin1String(key)));
}

QString requiredText(const QCborMap &map, const char *key)
{
    const QCborValue value = required(map, key);
    if (!value.isString())
        wrongKind(key);
    return value.toString();
}

qint64 requiredInteger(const QCborMap &map, const char *key)
{
    const QCborValue value = required(map, key);
    if (!value.isInteger())
        wrongKind(key);
    return value.toInteger();
}

} // namespace

QCborMap QueryResult::toCbor() const
{
    QCborArray columnList;
    for (const QueryColumn &column : columns) {
        QCborMap entry;
        entry.insert(QStringLiteral("name"), column.name);
        entry.insert(QStringLiteral("dataType"), column.dataType);
        columnList.append(entry);
    }
    QCborMap map;
    map.insert(QStringLiteral("columns"), columnList);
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
    const QCborMap map = value.toMap();
    QueryResult result;

    const QCborValue columnList = required(map, "columns");
    if (!columnList.isArray())
        wrongKind("columns");
    for (const QCborValue &entry : columnList.toArray()) {
        if (!entry.isMap())
            wrongKind("columns");
        const QCborMap column = entry.toMap();
        result.columns.append({requiredText(column, "name"), requiredText(column, "dataType")});
    }
    result.rows = RowStore::fromCbor(required(map, "rows"));
    const QCborValue affected = map.value(QStringLiteral("rowsAffected"));
    if (!affected.isUndefined()) {
        if (!affected.isInteger())
            wrongKind("rowsAffected");
        result.rowsAffected = affected.toInteger();
    }
    result.durationMS = requiredInteger(map, "durationMS");
    result.sql = requiredText(map, "sql");
    const QCborValue truncated = required(map, "truncated");
    if (!truncated.isBool())
        wrongKind("truncated");
    result.truncated = truncated.toBool();
    result.fullRowCount = requiredInteger(map, "fullRowCount");
    return result;
}

} // namespace vantorel
