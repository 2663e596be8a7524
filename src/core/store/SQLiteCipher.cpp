/*
 * Maps each page cipher to its stored text and back through one constant table, whose entries must
 * keep the order of the enum's cases.
 */
#include "SQLiteCipher.h"

#include "RawEnumTable.h"

namespace vantorel {

namespace {
constexpr RawEnumTable<SQLiteCipher, 6> kCiphers {
    {"sqlcipher", "chacha20", "aes256cbc", "aes128cbc", "rc4", "ascon128"}};
}

QList<SQLiteCipher> allSQLiteCiphers()
{
    return kCiphers.all();
}

QString rawValue(SQLiteCipher cipher)
{
    return kCiphers.raw(cipher);
}

std::optional<SQLiteCipher> sqliteCipherFromRaw(const QString &raw)
{
    return kCiphers.parse(raw);
}

} // namespace vantorel
