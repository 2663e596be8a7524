/*
 * Reads typed values out of JSON and keeps three cases apart: a missing or null key succeeds
 * without a value, the right type succeeds with one, and a wrong type fails. The reads clear their
 * output first, so a reused variable can't carry over a value from an earlier key.
 */
#include "JsonValues.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vantorel::json {

namespace {

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace

bool readInteger(const QJsonObject &object, const QString &key, std::optional<qint64> &out)
{
    out.reset();
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return true;
    if (!value.isDouble())
        return false;
    // toInteger falls back to its argument for fractions and out-of-range numbers; two
    // different fallbacks tell a real integer from that.
    const qint64 first = value.toInteger(0);
    // The number 2.5 gives 0 and then 1, so it is refused. 7 gives 7 both times, and a real 0
    // gives 0 both times.
    if (first != value.toInteger(1))
        return false;
    out = first;
    return true;
}

bool readBool(const QJsonObject &object, const QString &key, std::optional<bool> &out)
{
    out.reset();
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return true;
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

bool readString(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    out.reset();
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

std::optional<QJsonObject> parseObject(const QByteArray &text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Empty text fails to parse and an array parses but is no object; both give nothing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray compactText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace vantorel::json
