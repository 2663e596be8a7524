// The per-engine schema providers of a session, kept apart from the session's own logic so
// that only this file knows every driver.
#include "DatabaseSession.h"

#include "core/database/EmptySchemaProvider.h"
#include "core/drivers/mysql/MySQLDriver.h"
#include "core/drivers/mysql/MySQLSchemaProvider.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "core/drivers/postgres/SchemaIntrospector.h"
#include "core/drivers/sqlite/SQLiteDriver.h"
#include "core/drivers/sqlite/SQLiteSchemaProvider.h"
#include "core/drivers/sqlserver/SQLServerDriver.h"
#include "core/drivers/sqlserver/SQLServerSchemaProvider.h"

namespace vantorel {

namespace {

// The session's current driver when it is of the expected class, else nothing.
template<typename Driver>
std::function<std::shared_ptr<Driver>()> currentDriver(std::weak_ptr<DatabaseSession> session)
{
    // Captures only the weak pointer, so a provider that stores this function doesn't keep the
    // session alive.
    return [session]() -> std::shared_ptr<Driver> {
        const auto strong = session.lock();
        // The cast gives null for a driver of another class and for a session with no driver, so
        // callers handle one empty case. The driver returned is shared and stays valid even if the
        // session drops it.
        return strong ? std::dynamic_pointer_cast<Driver>(strong->driver()) : nullptr;
    };
}

} // namespace

SchemaProviderPtr DatabaseSession::makeSchemaProvider(ConsoleSink console)
{
    // Empty when no shared_ptr owns the session; the provider would then find no driver on any
    // load.
    const std::weak_ptr<DatabaseSession> self = weak_from_this();
    switch (m_engine) {
    case DatabaseEngine::postgres: {
        auto driver = currentDriver<PostgresDriver>(self);
        // The pool is looked up through the driver on each call and not stored, so a reconnect's
        // new driver is picked up.
        return std::make_shared<SchemaIntrospector>(
            [driver]() -> std::shared_ptr<PgPool> {
                const auto postgres = driver();
                return postgres ? postgres->client() : nullptr;
            },
            std::move(console));
    }
    case DatabaseEngine::mysql:
        return std::make_shared<MySQLSchemaProvider>(currentDriver<MySQLDriver>(self),
                                                     std::move(console));
    case DatabaseEngine::sqlite: {
        auto driver = currentDriver<SQLiteDriver>(self);
        return std::make_shared<SQLiteSchemaProvider>(
            [driver]() -> std::shared_ptr<SQLiteConnection> {
                const auto sqlite = driver();
                // Null without a current SQLite driver, so sqliteOpenConnection is called only
                // with a real one.
                return sqlite ? sqliteOpenConnection(sqlite) : nullptr;
            },
            std::move(console));
    }
    case DatabaseEngine::sqlserver:
        return std::make_shared<SQLServerSchemaProvider>(currentDriver<SQLServerDriver>(self),
                                                         std::move(console));
    case DatabaseEngine::clickhouse:
        break;
    }
    // Clickhouse ends here, with a provider that gets neither a driver nor the console.
    return std::make_shared<EmptySchemaProvider>();
}

} // namespace vantorel
