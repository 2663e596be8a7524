/*
 * Turns the values of a MySQL binary-protocol row into the text shown for them, and type codes
 * into names. Each function works from its arguments alone, so calls need no order and share no
 * changing state. Numbers are formatted without regard to locale, dates and times are laid out by
 * type code, and raw bytes become hex, a decimal number or valid UTF-8 depending on which function
 * the caller picks. catalogueTypeName builds on typeName and then maps the result to the
 * catalogue's spelling.
 */
#include "MySQLCellText.h"
#include "core/database/CatalogueIdentifiers.h"
#include "core/platform/Utf8Text.h"

#include <QUtf8StringView>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantorel {

QString MySQLCellText::typeName(int typeCode)
{
    // Several codes share a name: 7 and 17 both give timestamp, 0 and 246 decimal, 15 and 253
    // varchar. The name therefore cannot be turned back into a code. An unlisted code such as 20
    // keeps its number in the text.
    switch (typeCode) {
    case 0:
        return QStringLiteral("decimal");
    case 1:
        return QStringLiteral("tinyint");
    case 2:
        return QStringLiteral("smallint");
    case 3:
        return QStringLiteral("int");
    case 4:
        return QStringLiteral("float");
    case 5:
        return QStringLiteral("double");
    case 6:
        return QStringLiteral("null");
    case 7:
        return QStringLiteral("timestamp");
    case 8:
        return QStringLiteral("bigint");
    case 9:
        return QStringLiteral("mediumint");
    case 10:
        return QStringLiteral("date");
    case 11:
        return QStringLiteral("time");
    case 12:
        return QStringLiteral("datetime");
    case 13:
        return QStringLiteral("year");
    case 14:
        return QStringLiteral("date");
    case 15:
        return QStringLiteral("varchar");
    case 16:
        return QStringLiteral("bit");
    case 17:
        return QStringLiteral("timestamp");
    case 18:
        return QStringLiteral("datetime");
    case 19:
        return QStringLiteral("time");
    case 245:
        return QStringLiteral("json");
    case 246:
        return QStringLiteral("decimal");
    case 247:
        return QStringLiteral("enum");
    case 248:
        return QStringLiteral("set");
    case 249:
        return QStringLiteral("tinyblob");
    case 250:
        return QStringLiteral("mediumblob");
    case 251:
        return QStringLiteral("longblob");
    case 252:
        return QStringLiteral("blob");
    case 253:
        return QStringLiteral("varchar");
    case 254:
        return QStringLiteral("char");
    case 255:
        return QStringLiteral("geometry");
    default:
        return QStringLiteral("MYSQL_TYPE_UNKNOWN (%1)").arg(typeCode);
    }
}

QString MySQLCellText::catalogueTypeName(int typeCode)
{
    // This range test relies on the four blob codes, 249 to 252, being consecutive.
    if (typeCode >= MYSQL_TYPE_TINY_BLOB && typeCode <= MYSQL_TYPE_BLOB)
        return {};
    return canonicalTypeName(typeName(typeCode));
}

QByteArray MySQLCellText::integerText(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray MySQLCellText::unsignedText(quint64 value)
{
    return QByteArray::number(value);
}

QByteArray MySQLCellText::doubleText(double value)
{
    // NaN and the infinities have no digits or exponent, so they must leave before the parsing
    // below.
    if (std::isnan(value))
        return QByteArrayLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QByteArrayLiteral("-inf") : QByteArrayLiteral("inf");
    // The shortest round-trip digits, then laid out ourselves: plain form for exponents in
    // [-4, 16), exponent form outside, always with a fractional part in plain form.
    char buffer[64];
    // Scientific form always yields a mantissa, an 'e' and a signed exponent, so 1234.5 arrives as
    // 1.2345e+03 and can be split at the 'e'.
    const auto [end, ec]
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc())
        return QByteArray::number(value, 'g', 17);
    const QByteArray scientific(buffer, int(end - buffer));
    const qsizetype ePos = scientific.indexOf('e');
    QByteArray mantissa = scientific.left(ePos);
    const int exponent = std::atoi(scientific.constData() + ePos + 1);
    const bool negative = mantissa.startsWith('-');
    if (negative)
        mantissa.remove(0, 1);
    // Without its point the mantissa is a bare run of digits, and the exponent alone decides where
    // the point goes back.
    QByteArray digits = mantissa;
    digits.replace(".", "");
    QByteArray out;
    // 1e16 becomes "1e+16" and 0.000015 becomes "1.5e-05": the sign is always written and the
    // exponent padded to two digits.
    if (exponent >= 16 || exponent < -4) {
        out = mantissa;
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            out += '0';
        out += QByteArray::number(magnitude);
    } else if (exponent >= 0) {
        // The exponent is one less than the count of digits before the point. 1234.5 has digits
        // 12345 and exponent 3, so four go in front; 1500 has only 15, so two zeros and ".0" are
        // added.
        const int intDigits = exponent + 1;
        if (digits.size() <= intDigits) {
            out = digits + QByteArray(intDigits - digits.size(), '0') + ".0";
        } else {
            out = digits.left(intDigits) + '.' + digits.mid(intDigits);
        }
    } else {
        // For 0.00012 the digits are 12 and the exponent -4, so three zeros follow the point.
        out = "0." + QByteArray(-exponent - 1, '0') + digits;
    }
    // The sign was set aside earlier and is restored here; negative zero comes out as "-0.0".
    return negative ? '-' + out : out;
}

QByteArray MySQLCellText::dateTimeText(int typeCode, const MYSQL_TIME &value)
{
    char text[64];
    switch (typeCode) {
    case MYSQL_TYPE_DATE:
        std::snprintf(text, sizeof text, "%04u-%02u-%02u", value.year, value.month, value.day);
        return QByteArray(text);
    case MYSQL_TYPE_TIME: {
        // The client may leave whole days in `day` or fold them into `hour`; count both.
        const unsigned long long hours
            = static_cast<unsigned long long>(value.day) * 24ULL + value.hour;
        // Two digits are a minimum, not a limit: 34 days and 22 hours give 838. The returned
        // length is where the fraction is appended.
        int n = std::snprintf(text, sizeof text, "%s%02llu:%02u:%02u", value.neg ? "-" : "", hours,
                              value.minute, value.second);
        // second_part counts microseconds, so it is padded to six digits: 5000 must read .005000,
        // not .5000.
        if (value.second_part != 0)
            std::snprintf(text + n, sizeof text - n, ".%06lu", value.second_part);
        return QByteArray(text);
    }
    // DATETIME and TIMESTAMP land here, as does any code other than DATE and TIME.
    default: {
        int n = std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", value.year,
                              value.month, value.day, value.hour, value.minute, value.second);
        if (value.second_part != 0)
            std::snprintf(text + n, sizeof text - n, ".%06lu", value.second_part);
        return QByteArray(text);
    }
    }
}

QByteArray MySQLCellText::hexText(QByteArrayView bytes)
{
    static const char digits[] = "0123456789abcdef";
    // Sized exactly for the prefix and two digits per byte, all of which are filled below; empty
    // input gives just "0x".
    QByteArray out(2 + bytes.size() * 2, Qt::Uninitialized);
    char *p = out.data();
    *p++ = '0';
    *p++ = 'x';
    for (char c : bytes) {
        // char may be signed, and a byte such as 0xaf would then give a negative index into
        // digits.
        const auto b = static_cast<unsigned char>(c);
        *p++ = digits[b >> 4];
        *p++ = digits[b & 0x0f];
    }
    return out;
}

QByteArray MySQLCellText::bitText(QByteArrayView bytes)
{
    quint64 value = 0;
    // The first byte is the most significant: 01 02 gives 1 × 256 + 2 = 258. Eight bytes fill the
    // result, and no bytes give 0.
    for (char c : bytes)
        value = (value << 8) | static_cast<unsigned char>(c);
    return QByteArray::number(value);
}

QByteArray MySQLCellText::utf8Text(QByteArrayView bytes)
{
    // Well-formed input is copied as it is; only ill-formed bytes pay for the round trip through
    // QString that puts in the replacements.
    if (QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8())
        return bytes.toByteArray();
    return textFromUtf8(bytes).toUtf8();
}

} // namespace vantorel
