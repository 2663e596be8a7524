/*
 * Turns key modes into their texts and back through one table indexed by mode, so table and enum
 * must keep the same order.
 */
#include "SQLiteKey.h"

#include "RawEnumTable.h"

namespace vantorel {

namespace {
constexpr RawEnumTable<SQLiteKey::Mode, 3> kModes {{"passphrase", "rawHex", "keyFile"}};
}

QList<SQLiteKey::Mode> allSQLiteKeyModes()
{
    return kModes.all();
}

QString rawValue(SQLiteKey::Mode mode)
{
    return kModes.raw(mode);
}

std::optional<SQLiteKey::Mode> sqliteKeyModeFromRaw(const QString &raw)
{
    return kModes.parse(raw);
}

} // namespace vantorel
