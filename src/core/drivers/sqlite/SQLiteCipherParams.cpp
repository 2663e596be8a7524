#include "SQLiteCipherParams.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace vantorel {

namespace {

// JSON numbers arrive as doubles; only whole numbers inside the 64-bit range are integers.
bool readInteger(const QJsonValue &value, std::optional<qint64> *out)
{
    // Absent counts as success and leaves out untouched, so the field stays empty; false means a
    // value is present but unusable.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The bounds lie just inside the qint64 limits of about ±9.22e18, so the cast below can't
    // overflow; 4.0 passes as 4, while 4.5 fails.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2e18
        || number > 9.2e18)
        return false;
    *out = static_cast<qint64>(number);
    return true;
}

} // namespace

QByteArray SQLiteCipherParams::toJson() const
{
    // QJsonObject would sort its keys and put kdfIter first; joining the pieces by hand keeps the
    // field order fixed.
    QByteArrayList fields;
    if (sqlcipherCompatibility)
        fields << "\"sqlcipherCompatibility\":" + QByteArray::number(*sqlcipherCompatibility);
    if (legacy)
        fields << QByteArray("\"legacy\":") + (*legacy ? "true" : "false");
    if (kdfIter)
        fields << "\"kdfIter\":" + QByteArray::number(*kdfIter);
    return '{' + fields.join(',') + '}';
}

std::optional<SQLiteCipherParams> SQLiteCipherParams::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    SQLiteCipherParams params;
    if (!readInteger(object.value(QLatin1String("sqlcipherCompatibility")),
                     &params.sqlcipherCompatibility))
        return std::nullopt;
    const QJsonValue legacy = object.value(QLatin1String("legacy"));
    if (legacy.isBool())
        params.legacy = legacy.toBool();
    else if (!legacy.isUndefined() && !legacy.isNull())
        return std::nullopt;
    if (!readInteger(object.value(QLatin1String("kdfIter")), &params.kdfIter))
        return std::nullopt;
    return params;
}

QStringList SQLiteCipherParams::pragmas(SQLiteCipher cipher) const
{
    QStringList result;
    if (cipher == SQLiteCipher::sqlcipher) {
        result << QStringLiteral("PRAGMA legacy = %1").arg(sqlcipherCompatibility.value_or(4));
    } else if (legacy) {
        result << QStringLiteral("PRAGMA legacy = %1").arg(*legacy ? 1 : 0);
    }
    if (kdfIter)
        result << QStringLiteral("PRAGMA kdf_iter = %1").arg(*kdfIter);
    return result;
}

} // namespace vantorel
