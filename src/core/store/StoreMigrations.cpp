/*
 * Builds the store's tables step by step and checks that they still agree with the model schema.
 * migrateStore runs the SQL of the steps above the number a store has recorded, and
 * storeMatchesSchema then reads the real columns back and compares them with names and types
 * worked out from the schema through columnType. The SQL text and the schema state the same layout
 * separately, so a field that gains a column, moves or changes type needs a new step that leaves
 * the table in the schema's order.
 */
#include "StoreMigrations.h"

#include "StoreDatabase.h"

#include <sqlite3.h>

namespace vantorel::detail {

namespace {

// The tables of schema version 1.0.0. "_pk" is the row key that relationships refer to.
const char *const kMigration1 = R"SQL(
CREATE TABLE "Connection" (
    "_pk" INTEGER PRIMARY KEY,
    "id" TEXT NOT NULL,
    "name" TEXT NOT NULL,
    "host" TEXT NOT NULL,
    "port" INTEGER NOT NULL,
    "database" TEXT NOT NULL,
    "username" TEXT NOT NULL,
    "sslModeRaw" TEXT NOT NULL,
    "readOnly" INTEGER NOT NULL,
    "createdAt" INTEGER NOT NULL,
    "lastUsedAt" INTEGER,
    "engineRaw" TEXT NOT NULL,
    "filePath" TEXT NOT NULL,
    "fileBookmark" BLOB,
    "sqliteEncrypted" INTEGER NOT NULL,
    "sqliteCipherRaw" TEXT NOT NULL,
    "sqliteKeyModeRaw" TEXT NOT NULL,
    "sqliteKeyFileBookmark" BLOB,
    "sqliteCipherParamsJSON" TEXT NOT NULL,
    "sshEnabled" INTEGER NOT NULL,
    "sshHost" TEXT NOT NULL,
    "sshPort" INTEGER NOT NULL,
    "sshUsername" TEXT NOT NULL,
    "sshAuthModeRaw" TEXT NOT NULL,
    "sshKeyPath" TEXT NOT NULL,
    "sshKeyFileBookmark" BLOB,
    "sshSecretPersistenceRaw" TEXT NOT NULL,
    "group" INTEGER,
    "sortOrder" INTEGER NOT NULL,
    "themeID" TEXT NOT NULL,
    "exposeToAgents" INTEGER NOT NULL
);
CREATE UNIQUE INDEX "Connection_id" ON "Connection" ("id");
CREATE INDEX "Connection_group" ON "Connection" ("group");
CREATE TABLE "ConnectionGroup" (
    "_pk" INTEGER PRIMARY KEY,
    "id" TEXT NOT NULL,
    "name" TEXT NOT NULL,
    "sortOrder" INTEGER NOT NULL,
    "createdAt" INTEGER NOT NULL
);
CREATE UNIQUE INDEX "ConnectionGroup_id" ON "ConnectionGroup" ("id");
CREATE TABLE "LLMSettings" (
    "_pk" INTEGER PRIMARY KEY,
    "providerID" TEXT NOT NULL,
    "modelID" TEXT NOT NULL,
    "lastModelByProvider" TEXT NOT NULL,
    "autocompleteEnabled" INTEGER NOT NULL,
    "maxTokens" INTEGER NOT NULL,
    "temperature" REAL NOT NULL,
    "debounceMS" INTEGER NOT NULL,
    "contextLevelRaw" TEXT NOT NULL,
    "aiAutoRun" INTEGER NOT NULL,
    "aiReadResults" INTEGER NOT NULL
);
CREATE TABLE "SavedQuery" (
    "_pk" INTEGER PRIMARY KEY,
    "id" TEXT NOT NULL,
    "connectionID" TEXT NOT NULL,
    "name" TEXT NOT NULL,
    "shortcut" TEXT,
    "sql" TEXT NOT NULL,
    "createdAt" INTEGER NOT NULL,
    "updatedAt" INTEGER NOT NULL
);
CREATE UNIQUE INDEX "SavedQuery_id" ON "SavedQuery" ("id");
CREATE INDEX "SavedQuery_connectionID" ON "SavedQuery" ("connectionID");
CREATE TABLE "Board" (
    "_pk" INTEGER PRIMARY KEY,
    "id" TEXT NOT NULL,
    "connectionID" TEXT NOT NULL,
    "name" TEXT NOT NULL,
    "sortOrder" INTEGER NOT NULL,
    "createdAt" INTEGER NOT NULL,
    "updatedAt" INTEGER NOT NULL
);
CREATE UNIQUE INDEX "Board_id" ON "Board" ("id");
CREATE INDEX "Board_connectionID" ON "Board" ("connectionID");
CREATE TABLE "BoardTile" (
    "_pk" INTEGER PRIMARY KEY,
    "id" TEXT NOT NULL,
    "board" INTEGER,
    "name" TEXT NOT NULL,
    "sql" TEXT NOT NULL,
    "renderRaw" TEXT NOT NULL,
    "chartSpecJSON" TEXT,
    "sortOrder" INTEGER NOT NULL,
    "columnSpan" INTEGER NOT NULL,
    "createdAt" INTEGER NOT NULL
);
CREATE UNIQUE INDEX "BoardTile_id" ON "BoardTile" ("id");
CREATE INDEX "BoardTile_board" ON "BoardTile" ("board");
)SQL";

} // namespace

// Steps must stand in ascending order of number: migrateStore walks the list as it is and records
// each number in turn.
const QList<StoreMigration> &storeMigrations()
{
    static const QList<StoreMigration> migrations {{1, QString::fromUtf8(kMigration1)}};
    return migrations;
}

// A store at version 0 takes step 1; a store at version 1 skips it, since 1 <= 1, and nothing is
// executed. When a later step fails, the earlier ones stay committed and user_version names the
// last complete one, so another run resumes from there.
void migrateStore(StoreDatabase &db, int fromVersion)
{
    for (const StoreMigration &migration : storeMigrations()) {
        if (migration.number <= fromVersion)
            continue;
        // IMMEDIATE takes the write lock now instead of at the first write, so a competing writer
        // is met before any table changes. It stands outside the try because a transaction that
        // did not begin has nothing to roll back.
        db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            db.exec(migration.sql);
            db.exec(QStringLiteral("PRAGMA user_version = %1").arg(migration.number));
            db.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            try {
                // SQLite may already have rolled back by itself, for example on a full disk, and
                // then this statement fails too. That second failure is swallowed so that the
                // caller gets the first one.
                db.exec(QStringLiteral("ROLLBACK"));
            } catch (...) { }
            throw;
        }
    }
}

QString columnType(FieldKind kind)
{
    switch (kind) {
    case FieldKind::int64:
    case FieldKind::boolean:
    case FieldKind::dateTime:
    // A to-one relationship holds the "_pk" of the row it refers to, so it is an integer like the
    // key.
    case FieldKind::toOne:
        return QStringLiteral("INTEGER");
    case FieldKind::real:
        return QStringLiteral("REAL");
    case FieldKind::bytes:
        return QStringLiteral("BLOB");
    case FieldKind::uuid:
    case FieldKind::text:
    case FieldKind::stringMap:
    case FieldKind::toMany:
        break;
    }
    return QStringLiteral("TEXT");
}

// The comparison covers names, types and order, so an extra, missing, renamed or moved column
// gives false. NOT NULL, indexes and tables outside the schema are not looked at. A missing table
// returns no rows, which differs from the expected list because that holds at least "_pk INTEGER".
bool storeMatchesSchema(StoreDatabase &db, const ModelSchema &schema)
{
    for (const ModelClass *modelClass : schema.classes()) {
        QStringList expected {QStringLiteral("_pk INTEGER")};
        for (const FieldDescriptor &field : modelClass->fields()) {
            if (field.hasColumn())
                expected.append(field.name + QLatin1Char(' ') + columnType(field.kind));
        }
        QStringList actual;
        sqlite3_stmt *stmt = db.statement(
            QStringLiteral("SELECT name, type FROM pragma_table_info(?1) ORDER BY cid"));
        bindField(stmt, 1, FieldKind::text, modelClass->name());
        while (db.step(stmt)) {
            actual.append(readField(stmt, 0, FieldKind::text, false).toString() + QLatin1Char(' ')
                          + readField(stmt, 1, FieldKind::text, false).toString());
        }
        if (actual != expected)
            return false;
    }
    return true;
}

} // namespace vantorel::detail
