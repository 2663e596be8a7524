#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QtGlobal>
#include <optional>

namespace vantorel {

// Optional parameters of an SQLite page cipher; an absent one means the cipher's default.
struct SQLiteCipherParams
{
    std::optional<qint64> sqlcipherCompatibility;
    std::optional<bool> legacy;
    std::optional<qint64> kdfIter;

    bool operator==(const SQLiteCipherParams &other) const = default;

    // The object with "sqlcipherCompatibility", "legacy" and "kdfIter", each only when set.
    QJsonObject toJson() const;
    // Reads each key only when present; a present key of the wrong type fails the whole
    // decoding, so a half-valid object is never partly used. Other keys are ignored.
    static std::optional<SQLiteCipherParams> fromJson(const QJsonObject &object);

    // The compact UTF-8 text of toJson(); "{}" when nothing is set.
    QByteArray toJsonText() const;
    // Fails on anything that is not one JSON object of the shape above.
    static std::optional<SQLiteCipherParams> fromJsonText(const QByteArray &text);
};

} // namespace vantorel
