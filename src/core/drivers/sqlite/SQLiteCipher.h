#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// Page-cipher schemes of SQLite3 Multiple Ciphers. The raw value is the exact scheme name the
// engine takes in "PRAGMA cipher = '<name>'", and the name a saved connection stores.
enum class SQLiteCipher { sqlcipher, chacha20, aes256cbc, aes128cbc, rc4, ascon128 };

QString rawValue(SQLiteCipher cipher);
// Exact, case-sensitive match of a raw value; nothing for any other text.
std::optional<SQLiteCipher> sqliteCipherFromRawValue(const QString &raw);
// Every scheme, in declaration order.
const QList<SQLiteCipher> &allSQLiteCiphers();

// Hashes like its raw text, so the scheme keys sets and maps the way its name would.
size_t qHash(SQLiteCipher cipher, size_t seed = 0) noexcept;

} // namespace vantorel
