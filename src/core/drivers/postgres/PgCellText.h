#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace vantorel {

// The text shown for PostgreSQL values received in binary format, as UTF-8 bytes. Rows are
// converted on the worker straight into row storage, so nothing here makes a QString per cell.
namespace pgcell {

// Identifiers from here on belong to types created in the database.
inline constexpr quint32 FirstUserTypeOid = 16384;

// How the values of a type created in the database are read, as the catalogue tells.
struct UserType
{
    enum class Form {
        text, // its binary form is its text: enumerations, string types such as citext
        composite, // a row of fields, each with its own type
        array, // elements of inner
        domain, // read as its base type inner
    };
    Form form = Form::text;
    quint32 inner = 0;
};
// The user types known for a result, by identifier; a missing one is shown as unsupported.
using UserTypes = QHash<quint32, UserType>;

// The name shown for a data type identifier; "UNKNOWN <oid>" for one not in the table.
QString typeName(quint32 oid);
bool isKnownArrayType(quint32 oid);
// The catalogue's own name of a built-in type ("int4" for INTEGER); empty for other types.
QString catalogueTypeName(quint32 oid);

// Appends the text of one non-NULL value of type oid to out. A user type not in userTypes is
// shown as unsupported.
void appendText(QByteArray &out, quint32 oid, QByteArrayView value, const UserTypes &userTypes);
QByteArray text(quint32 oid, QByteArrayView value, const UserTypes &userTypes = {});

// Appends value decoded as UTF-8, each ill-formed sequence replaced by U+FFFD.
void appendUtf8(QByteArray &out, QByteArrayView value);
// Shortest text that reads back as the same double, always with a fraction or an exponent.
void appendDouble(QByteArray &out, double value);

} // namespace pgcell
} // namespace vantorel
