#pragma once

#include "DatabaseEngine.h"
#include "SQLDialect.h"

namespace vantorel {

// The dialect a session uses while it has no driver: a new one with the engine's own initial
// values, the same as the one its driver would hold. clickhouse has none of its own and
// answers PostgreSQL's.
SQLDialectPtr defaultDialect(DatabaseEngine engine);

} // namespace vantorel
