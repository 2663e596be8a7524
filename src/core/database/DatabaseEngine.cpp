#include "DatabaseEngine.h"

#include "DecodingError.h"

namespace vantorel {

QList<DatabaseEngine> allDatabaseEngines()
{
    return {DatabaseEngine::postgres, DatabaseEngine::mysql, DatabaseEngine::sqlite,
            DatabaseEngine::clickhouse, DatabaseEngine::sqlserver};
}

QString rawValue(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::postgres:
        return QStringLiteral("postgres");
    case DatabaseEngine::mysql:
        return QStringLiteral("mysql");
    case DatabaseEngine::sqlite:
        return QStringLiteral("sqlite");
    case DatabaseEngine::clickhouse:
        return QStringLiteral("clickhouse");
    case DatabaseEngine::sqlserver:
        return QStringLiteral("sqlserver");
    }
    return {};
}

std::optional<DatabaseEngine> databaseEngineFromRawValue(const QString &raw)
{
    for (DatabaseEngine engine : allDatabaseEngines()) {
        if (rawValue(engine) == raw)
            return engine;
    }
    return std::nullopt;
}

DatabaseEngine decodeDatabaseEngine(const QString &raw)
{
    if (const auto engine = databaseEngineFromRawValue(raw))
        return *engine;
    throw DecodingError(QStringLiteral("unknown database engine \"%1\"").arg(raw));
}

QString displayName(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::postgres:
        return QStringLiteral("PostgreSQL");
    case DatabaseEngine::mysql:
        return QStringLiteral("MySQL");
    case DatabaseEngine::sqlite:
        return QStringLiteral("SQLite");
    case DatabaseEngine::clickhouse:
        return QStringLiteral("ClickHouse");
    case DatabaseEngine::sqlserver:
        return QStringLiteral("Microsoft SQL Server");
    }
    return {};
}

} // namespace vantorel
