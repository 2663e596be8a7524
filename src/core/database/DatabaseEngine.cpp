/*
 * Converts engines to and from their stored and displayed names. One table serves every function
 * here, so the texts written and the texts recognised can't drift apart.
 */
#include "DatabaseEngine.h"

#include "DecodingError.h"

namespace vantorel {

namespace {

struct EngineNames
{
    DatabaseEngine engine;
    const char *raw;
    const char *display;
};

// In the engines' listed order.
constexpr EngineNames kEngines[] = {
    {DatabaseEngine::postgres, "postgres", "PostgreSQL"},
    {DatabaseEngine::mysql, "mysql", "MySQL"},
    {DatabaseEngine::sqlite, "sqlite", "SQLite"},
    {DatabaseEngine::clickhouse, "clickhouse", "ClickHouse"},
    {DatabaseEngine::sqlserver, "sqlserver", "Microsoft SQL Server"},
};

const EngineNames &namesOf(DatabaseEngine engine)
{
    // Indexes by the enum's value, so the table's rows must stay in the enum's order: sqlite is 2
    // and finds the third row. An engine added without its row would read past the end.
    return kEngines[int(engine)];
}

} // namespace

QList<DatabaseEngine> allDatabaseEngines()
{
    QList<DatabaseEngine> engines;
    for (const EngineNames &names : kEngines)
        engines.append(names.engine);
    return engines;
}

QString rawValue(DatabaseEngine engine)
{
    return QString::fromLatin1(namesOf(engine).raw);
}

std::optional<DatabaseEngine> databaseEngineFromRawValue(const QString &raw)
{
    for (const EngineNames &names : kEngines) {
        // Only the raw name counts: "postgres" matches, "PostgreSQL" doesn't.
        if (raw == QLatin1String(names.raw))
            return names.engine;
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
    return QString::fromLatin1(namesOf(engine).display);
}

} // namespace vantorel
