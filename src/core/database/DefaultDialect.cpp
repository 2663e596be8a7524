/*
 * Picks the SQL dialect for an engine when only its kind is known. Each call makes a new immutable
 * object that the caller shares in owning.
 */
#include "DefaultDialect.h"

#include "MySQLDialect.h"
#include "PostgresDialect.h"
#include "SQLServerDialect.h"
#include "SQLiteDialect.h"

namespace vantorel {

SQLDialectPtr defaultDialect(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::mysql:
        return std::make_shared<const MySQLDialect>();
    case DatabaseEngine::sqlite:
        return std::make_shared<const SQLiteDialect>();
    case DatabaseEngine::sqlserver:
        return std::make_shared<const SQLServerDialect>();
    case DatabaseEngine::postgres:
    case DatabaseEngine::clickhouse:
        // ClickHouse gets the PostgreSQL dialect too, through the return below the switch.
        break;
    }
    return std::make_shared<const PostgresDialect>();
}

} // namespace vantorel
