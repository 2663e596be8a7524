#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// The kinds of database a saved connection can point at, in their listed order. Persisted by
// the raw text, which equals the case name.
enum class DatabaseEngine { postgres, mysql, sqlite, clickhouse, sqlserver };

QList<DatabaseEngine> allDatabaseEngines();
QString rawValue(DatabaseEngine engine);
// Exact, case-sensitive match of a raw text; nothing for any other text.
std::optional<DatabaseEngine> databaseEngineFromRawValue(const QString &raw);
// Like databaseEngineFromRawValue, but an unknown text throws DecodingError.
DatabaseEngine decodeDatabaseEngine(const QString &raw);
QString displayName(DatabaseEngine engine);

inline size_t qHash(DatabaseEngine engine, size_t seed = 0) noexcept
{
    return ::qHash(int(engine), seed);
}

} // namespace vantorel
