#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace vantorel::json {

// Typed reads of one key of a JSON object. Each returns false when the key is present with
// the wrong type; out is left absent when the key is missing or null.

// A JSON number with an integral value that fits a signed 64-bit integer.
bool readInteger(const QJsonObject &object, const QString &key, std::optional<qint64> &out);
bool readBool(const QJsonObject &object, const QString &key, std::optional<bool> &out);
bool readString(const QJsonObject &object, const QString &key, std::optional<QString> &out);

// The one object of a JSON text, or nothing when the text is not a JSON object.
std::optional<QJsonObject> parseObject(const QByteArray &text);

QByteArray compactText(const QJsonObject &object);

// A value read by its type's fromJson from a JSON text, or nothing.
template<typename T>
std::optional<T> decodeText(const QByteArray &text)
{
    const auto object = parseObject(text);
    if (!object)
        return std::nullopt;
    return T::fromJson(*object);
}

} // namespace vantorel::json
