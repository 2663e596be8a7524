#pragma once

#include "core/database/DatabaseEngine.h"
#include "core/sessions/DatabaseSession.h"

#include <QList>
#include <QString>

namespace vantorel {

// "PostgreSQL 16.2 on x86_64…" as "Postgres 16.2"; any other text unchanged, and so is one
// that ends at "PostgreSQL " or has no space after the version.
QString shortVersion(const QString &version);

// One element of the workspace's status bar, left to right.
struct WorkspaceStatusItem
{
    enum class Kind { stateDot, stateWord, separator, text, lock };
    enum class Tint { primary, secondary, tertiary, green, red, orange };

    Kind kind = Kind::text;
    QString text;
    Tint tint = Tint::primary;
    bool monospaced = false;

    bool operator==(const WorkspaceStatusItem &) const = default;
};

// What the bar shows for the session's state and the connection: state dot and word, the
// location (the file for SQLite; else database, then address), "tx: idle", the read-only lock
// and the short server version of a connected session that reported one.
struct WorkspaceStatusInputs
{
    DatabaseSession::State state;
    DatabaseEngine engine = DatabaseEngine::postgres;
    QString database;
    QString displayAddress;
    bool readOnly = false;
};

QList<WorkspaceStatusItem> workspaceStatusItems(const WorkspaceStatusInputs &inputs);

} // namespace vantorel
