#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// Page-cipher schemes of encrypted SQLite files, persisted by their raw texts.
enum class SQLiteCipher { sqlcipher, chacha20, aes256cbc, aes128cbc, rc4, ascon128 };

QList<SQLiteCipher> allSQLiteCiphers();
QString rawValue(SQLiteCipher cipher);
std::optional<SQLiteCipher> sqliteCipherFromRaw(const QString &raw);

} // namespace vantorel
