#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

namespace vantorel {

// The text shown for PostgreSQL values received in binary format, as UTF-8 bytes. Rows are
// converted on the worker straight into row storage, so nothing here makes a QString per cell.
namespace pgcell {

// Identifiers from here on belong to types created in the database.
inline constexpr quint32 FirstUserTypeOid = 16384;

// The name shown for a data type identifier; "UNKNOWN <oid>" for one not in the table.
QString typeName(quint32 oid);
bool isKnownArrayType(quint32 oid);

// Appends the text of one non-NULL value of type oid to out. enumTypes holds the user type
// identifiers known to be enumerations; any other user type is shown as unsupported.
void appendText(QByteArray &out, quint32 oid, QByteArrayView value, const QSet<quint32> &enumTypes);
QByteArray text(quint32 oid, QByteArrayView value, const QSet<quint32> &enumTypes = {});

// Appends value decoded as UTF-8, each ill-formed sequence replaced by U+FFFD.
void appendUtf8(QByteArray &out, QByteArrayView value);
// Shortest text that reads back as the same double, always with a fraction or an exponent.
void appendDouble(QByteArray &out, double value);

} // namespace pgcell
} // namespace vantorel
