#pragma once

#include "ColumnInfo.h"
#include "ExtensionInfo.h"
#include "ForeignKey.h"
#include "Loaded.h"
#include "RelationInfo.h"
#include "RoutineInfo.h"
#include "SchemaInfo.h"
#include "TypeInfo.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace vantorel {

// One snapshot of a whole catalogue. Each list carries its own load state, so one catalogue
// query that fails leaves the others usable; the last three are empty when there is nothing.
struct SchemaTopLevel
{
    Loaded<QList<SchemaInfo>> schemas;
    Loaded<QList<RelationInfo>> relations;
    Loaded<QList<RoutineInfo>> routines;
    Loaded<QList<TypeInfo>> types;
    Loaded<QList<ExtensionInfo>> extensions;
    // Labels of each enum type, keyed by "schema.type".
    QHash<QString, QStringList> enumValues;
    QList<ForeignKey> foreignKeys;
    // Columns of every relation the provider could read in one pass, by relation id.
    QHash<qint64, QList<ColumnInfo>> allColumns;

    bool operator==(const SchemaTopLevel &) const = default;
};

} // namespace vantorel
