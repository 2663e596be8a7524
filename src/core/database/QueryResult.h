#pragma once

#include "QueryColumn.h"
#include "RowStore.h"

#include <QCborMap>
#include <QList>
#include <optional>

namespace vantorel {

// What every statement comes back as, whatever the engine.
struct QueryResult
{
    QList<QueryColumn> columns;
    RowStore rows;
    // Rows changed, where the engine reports a count.
    std::optional<qint64> rowsAffected;
    // Whole milliseconds on a monotonic clock around the statement and its rows.
    qint64 durationMS = 0;
    QString sql;
    // The driver stopped keeping rows at its capture limit.
    bool truncated = false;
    // Rows held in rows when the driver returned.
    qint64 fullRowCount = 0;

    // The stored form: a map keyed by the field names; "rowsAffected" only when present, and a
    // column's "typeName" only when not empty.
    QCborMap toCbor() const;
    // Every key but "rowsAffected" is required and of its kind; throws DecodingError.
    static QueryResult fromCbor(const QCborValue &value);
};

} // namespace vantorel
