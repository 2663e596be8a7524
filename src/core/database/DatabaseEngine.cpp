#include "DatabaseEngine.h"

namespace vantorel {

const QList<DatabaseEngine> &allDatabaseEngines()
{
    static const QList<DatabaseEngine> all {DatabaseEngine::postgres, DatabaseEngine::mysql,
                                            DatabaseEngine::sqlite, DatabaseEngine::clickhouse,
                                            DatabaseEngine::sqlserver};
    return all;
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

std::optional<DatabaseEngine> databaseEngineFromRaw(const QString &raw)
{
    for (DatabaseEngine engine : allDatabaseEngines()) {
        if (rawValue(engine) == raw)
            return engine;
    }
    return std::nullopt;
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
