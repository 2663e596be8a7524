#pragma once

#include "SQLiteCipher.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace vantorel {

// Optional scheme parameters of an encrypted SQLite file; every field absent by default.
struct SQLiteCipherParams
{
    // SQLCipher legacy version to emulate; used only with the sqlcipher scheme.
    std::optional<qint64> sqlcipherCompatibility;
    // Legacy mode of the other schemes; ignored for sqlcipher.
    std::optional<bool> legacy;
    // Key-derivation iteration count, for every scheme.
    std::optional<qint64> kdfIter;

    bool operator==(const SQLiteCipherParams &other) const = default;

    // Compact UTF-8 JSON with the present fields only, in the order sqlcipherCompatibility,
    // legacy, kdfIter; "{}" when every field is absent.
    QByteArray toJson() const;
    // Each key optional (missing or null gives an absent field); a value of the wrong type, or
    // text that is not a JSON object, fails the whole decode. Unknown keys are ignored.
    static std::optional<SQLiteCipherParams> fromJson(const QByteArray &json);

    // The pragmas that follow "PRAGMA cipher" and precede the key, in order. sqlcipher always
    // gets its legacy pragma (version 4 unless told otherwise); the others only when set.
    QStringList pragmas(SQLiteCipher cipher) const;
};

} // namespace vantorel
