/*
 * Maps cipher schemes to their text names and back; the switch in rawValue is the single name
 * table, and both the reverse lookup and the hash go through it.
 */
#include "SQLiteCipher.h"

#include <QHash>

namespace vantorel {

QString rawValue(SQLiteCipher cipher)
{
    switch (cipher) {
    case SQLiteCipher::sqlcipher:
        return QStringLiteral("sqlcipher");
    case SQLiteCipher::chacha20:
        return QStringLiteral("chacha20");
    case SQLiteCipher::aes256cbc:
        return QStringLiteral("aes256cbc");
    case SQLiteCipher::aes128cbc:
        return QStringLiteral("aes128cbc");
    case SQLiteCipher::rc4:
        return QStringLiteral("rc4");
    case SQLiteCipher::ascon128:
        return QStringLiteral("ascon128");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QString();
}

std::optional<SQLiteCipher> sqliteCipherFromRawValue(const QString &raw)
{
    for (const SQLiteCipher cipher : allSQLiteCiphers()) {
        if (rawValue(cipher) == raw)
            return cipher;
    }
    return std::nullopt;
}

const QList<SQLiteCipher> &allSQLiteCiphers()
{
    // The reverse lookup walks this list, so a scheme left out here would have a name that never
    // decodes.
    static const QList<SQLiteCipher> all
        = {SQLiteCipher::sqlcipher, SQLiteCipher::chacha20, SQLiteCipher::aes256cbc,
           SQLiteCipher::aes128cbc, SQLiteCipher::rc4,      SQLiteCipher::ascon128};
    return all;
}

size_t qHash(SQLiteCipher cipher, size_t seed) noexcept
{
    return ::qHash(rawValue(cipher), seed);
}

} // namespace vantorel
