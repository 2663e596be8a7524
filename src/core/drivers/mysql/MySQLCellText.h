#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <mysql.h>

namespace vantorel {

// The text forms of MySQL values as the grids show them, built from the values the client
// library hands over for a binary-protocol row (integers, doubles, MYSQL_TIME, raw bytes).
// Texts are UTF-8; pure functions, safe on any thread.
class MySQLCellText
{
public:
    // The column type name shown for a MySQL type code.
    static QString typeName(int typeCode);
    // The catalogue's name for a type code, as the schema provider names the column's
    // DATA_TYPE ("int" → "int4"); empty for the blob codes, which TEXT columns share.
    static QString catalogueTypeName(int typeCode);

    static QByteArray integerText(qint64 value);
    static QByteArray unsignedText(quint64 value);
    // Shortest text that reads back as the same double, always with a fractional part (1.0),
    // in exponent form for very large and very small magnitudes.
    static QByteArray doubleText(double value);
    // DATE, TIME, DATETIME and TIMESTAMP values. TIME shows its sign, days × 24 + hours, and a
    // fraction when one is present; date-times show a fraction when it is not zero.
    static QByteArray dateTimeText(int typeCode, const MYSQL_TIME &value);
    // "0x" and each byte as two lower-case hex digits.
    static QByteArray hexText(QByteArrayView bytes);
    // A BIT value: all bytes as one unsigned big-endian integer, in decimal.
    static QByteArray bitText(QByteArrayView bytes);
    // The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
    static QByteArray utf8Text(QByteArrayView bytes);
};

} // namespace vantorel
