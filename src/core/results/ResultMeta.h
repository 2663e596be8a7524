#pragma once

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
};

} // namespace vantorel
