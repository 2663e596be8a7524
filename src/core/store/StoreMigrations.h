#pragma once

#include "ModelSchema.h"

#include <QList>
#include <QString>

namespace vantorel::detail {

class StoreDatabase;

// One numbered step of the store's tables. A store records the number of the last step it
// took in PRAGMA user_version; steps are never edited once released, only appended.
struct StoreMigration
{
    int number;
    QString sql;
};

const QList<StoreMigration> &storeMigrations();

// Takes the steps a store lacks, each in its own transaction. Throws SQLiteFailure.
void migrateStore(StoreDatabase &db, int fromVersion);

// True when every class of the schema has its table with one column per field, in order.
bool storeMatchesSchema(StoreDatabase &db, const ModelSchema &schema);

// The column type a field kind is stored as.
QString columnType(FieldKind kind);

} // namespace vantorel::detail
