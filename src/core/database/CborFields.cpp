/*
 * Reads typed fields out of a CBOR map, with required() as the common first step: it rejects a
 * missing key, then the typed readers check the kind before converting.
 */
#include "CborFields.h"

#include "DecodingError.h"

namespace vantorel {

QCborValue CborFields::required(const char *key) const
{
    const QCborValue value = map.value(QLatin1String(key));
    // A stored CBOR null is not undefined, so it passes here and fails only in the typed readers'
    // kind checks.
    if (value.isUndefined())
        throw DecodingError(
            QStringLiteral("%1: missing \"%2\"").arg(QLatin1String(record), QLatin1String(key)));
    return value;
}

void CborFields::wrongKind(const char *key) const
{
    throw DecodingError(QStringLiteral("%1: \"%2\" has the wrong kind")
                            .arg(QLatin1String(record), QLatin1String(key)));
}

QString CborFields::requiredText(const char *key) const
{
    const QCborValue value = required(key);
    if (!value.isString())
        wrongKind(key);
    return value.toString();
}

qint64 CborFields::requiredInteger(const char *key) const
{
    const QCborValue value = required(key);
    // Checked first because toInteger() would quietly answer its default, 0, for a text.
    if (!value.isInteger())
        wrongKind(key);
    return value.toInteger();
}

} // namespace vantorel
