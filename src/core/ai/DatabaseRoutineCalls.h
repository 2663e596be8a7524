#pragma once

#include "core/database/DatabaseEngine.h"
#include "core/database/RoutineInfo.h"

#include <QList>
#include <QStringView>

namespace vantorel {

class SchemaIndexStore;

// Whether a statement calls a function the engine does not ship: a routine the database
// defines (routines, as the schema index lists them, matched by name in any case), or any
// function named after a schema outside the engine's own catalogue. Such a function may do
// anything its owner wrote, out of the transaction too, so a statement nobody clicked that
// calls one asks first, as a write does. Literals, comments and quoted names read as the
// engine's server reads them.
bool callsDatabaseRoutine(QStringView sql, DatabaseEngine engine,
                          const QList<RoutineInfo> &routines);
// The same with the routines the store has loaded; none while they load or without a store.
bool callsDatabaseRoutine(QStringView sql, DatabaseEngine engine, const SchemaIndexStore *store);

} // namespace vantorel
