/*
 * Supplies the fixed texts and picture of each engine's card, and the title of the TablePlus
 * import. A card fills either the image or the symbol and leaves the other empty.
 */
#include "DriverCardContent.h"

namespace vantorel {

DriverCardContent DriverCardContent::of(DatabaseEngine engine)
{
    // The switch has no default, so a compiler that checks enum switches can point out an engine
    // added without a card.
    switch (engine) {
    case DatabaseEngine::postgres:
        return {QStringLiteral("postgresql-icon"),
                {},
                QStringLiteral("PostgreSQL"),
                QStringLiteral("Connect to a Postgres server"),
                true,
                {}};
    case DatabaseEngine::mysql:
        return {QStringLiteral("mysql-icon"),
                {},
                QStringLiteral("MySQL"),
                QStringLiteral("Connect to a MySQL server"),
                true,
                {}};
    case DatabaseEngine::sqlite:
        return {QStringLiteral("sqlite-icon"),
                {},
                QStringLiteral("SQLite"),
                QStringLiteral("Open a local database file"),
                true,
                {}};
    // The one card here that cannot be clicked: it has a symbol in place of an image, and a badge.
    case DatabaseEngine::clickhouse:
        return {{},
                QStringLiteral("bolt.horizontal.circle"),
                QStringLiteral("ClickHouse"),
                QStringLiteral("Coming soon"),
                false,
                QStringLiteral("Soon")};
    case DatabaseEngine::sqlserver:
        return {QStringLiteral("sqlserver-icon"),
                {},
                QStringLiteral("Microsoft SQL Server"),
                QStringLiteral("Connect to a SQL Server database"),
                true,
                {}};
    }
    return {};
}

QString DriverCardContent::tablePlusTitle(std::optional<qint64> count)
{
    // No count, zero and a negative count all give the plain title.
    if (!count || *count < 1)
        return QStringLiteral("Import from TablePlus");
    // A count of 1 gives "Import 1 connection from TablePlus", and 3 gives "Import 3 connections
    // from TablePlus".
    return QStringLiteral("Import %1 connection%2 from TablePlus")
        .arg(*count)
        .arg(*count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace vantorel
