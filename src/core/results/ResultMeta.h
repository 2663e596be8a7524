#pragma once

#include <QCborMap>
#include <QString>

namespace vantorel {

// What an SQL tab keeps of a result it has spilled to the result spool: enough to describe
// the result until it is read back.
struct ResultMeta
{
    qint64 columnCount = 0;
    qint64 rowCount = 0;
    qint64 durationMS = 0;
    QString sql;

    bool operator==(const ResultMeta &) const = default;

    // The stored form: the four fields in declaration order under their own names, counts as
    // integers and the SQL as text.
    QCborMap toCbor() const;
    // Every field is required and of its kind; other keys are not ours and are skipped.
    // Throws DecodingError.
    static ResultMeta fromCbor(const QCborValue &value);
};

} // namespace vantorel
