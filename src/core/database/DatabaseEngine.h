#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// The kinds of database a saved connection can point at, persisted by their raw texts.
enum class DatabaseEngine { postgres, mysql, sqlite, clickhouse, sqlserver };

const QList<DatabaseEngine> &allDatabaseEngines();
QString rawValue(DatabaseEngine engine);
// Exact, case-sensitive match of the raw text; anything else gives no engine.
std::optional<DatabaseEngine> databaseEngineFromRaw(const QString &raw);
QString displayName(DatabaseEngine engine);

} // namespace vantorel
