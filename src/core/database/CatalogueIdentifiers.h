#pragma once

#include <QString>
#include <QtGlobal>

namespace vantorel {

// Stable 64-bit identifiers for catalogue objects of engines without numeric ones (MySQL,
// SQLite, SQL Server): the 64-bit FNV-1a hash of a key text's UTF-8 bytes, read as signed.
// No per-process seed, so an identifier survives reconnects while the object keeps its name.
qint64 fnv1aHash(const QString &text);

// Maps a MySQL DATA_TYPE (already lower case) onto the catalogue's PostgreSQL-style type name
// ("int" → "int4"), or returns it unchanged when there is no counterpart.
QString canonicalTypeName(const QString &mysqlDataType);

} // namespace vantorel
