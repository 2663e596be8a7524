/*
 * Converts the optional cipher parameters to a JSON object or compact text and back. Both
 * directions use the same three key constants, so what one writes the other finds, and the text
 * forms only wrap the object forms.
 */
#include "SQLiteCipherParams.h"

#include "JsonValues.h"

namespace vantorel {

namespace {
const QString kCompatibility = QStringLiteral("sqlcipherCompatibility");
const QString kLegacy = QStringLiteral("legacy");
const QString kKdfIter = QStringLiteral("kdfIter");
} // namespace

QJsonObject SQLiteCipherParams::toJson() const
{
    QJsonObject object;
    if (sqlcipherCompatibility)
        object.insert(kCompatibility, *sqlcipherCompatibility);
    if (legacy)
        object.insert(kLegacy, *legacy);
    if (kdfIter)
        object.insert(kKdfIter, *kdfIter);
    return object;
}

std::optional<SQLiteCipherParams> SQLiteCipherParams::fromJson(const QJsonObject &object)
{
    SQLiteCipherParams params;
    // The chain stops at the first key that fails to read. Values already filled in are dropped
    // with the local params.
    if (!json::readInteger(object, kCompatibility, params.sqlcipherCompatibility)
        || !json::readBool(object, kLegacy, params.legacy)
        || !json::readInteger(object, kKdfIter, params.kdfIter))
        return std::nullopt;
    return params;
}

QByteArray SQLiteCipherParams::toJsonText() const
{
    return json::compactText(toJson());
}

std::optional<SQLiteCipherParams> SQLiteCipherParams::fromJsonText(const QByteArray &text)
{
    return json::decodeText<SQLiteCipherParams>(text);
}

} // namespace vantorel
