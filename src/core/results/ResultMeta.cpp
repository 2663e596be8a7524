/*
 * Converts a result's summary to and from a CBOR map; both directions spell the same keys, so
 * renaming one needs the other changed too.
 */
#include "ResultMeta.h"

#include "core/database/CborFields.h"
#include "core/database/DecodingError.h"

#include <QCborValue>

namespace vantorel {

QCborMap ResultMeta::toCbor() const
{
    QCborMap map;
    map.insert(QStringLiteral("columnCount"), columnCount);
    map.insert(QStringLiteral("rowCount"), rowCount);
    map.insert(QStringLiteral("durationMS"), durationMS);
    map.insert(QStringLiteral("sql"), sql);
    return map;
}

ResultMeta ResultMeta::fromCbor(const QCborValue &value)
{
    if (!value.isMap())
        throw DecodingError(QStringLiteral("result summary: expected a keyed record"));
    const CborFields map {value.toMap(), "result summary"};
    // The values fill the fields by position: three integers in a row would compile in the wrong
    // order.
    return {map.requiredInteger("columnCount"), map.requiredInteger("rowCount"),
            map.requiredInteger("durationMS"), map.requiredText("sql")};
}

} // namespace vantorel
