/*
 * Turns values in PostgreSQL's binary wire form into the text shown in a cell, choosing the
 * decoding by type identifier. appendText is the hub: it checks the byte count for fixed-size
 * types, hands the bytes to a helper and, when nothing fits, writes an unsupported-value marker
 * with the type's name. Text is added to the end of a buffer that may already hold other output,
 * so a rejected value must leave no partial text behind. Arrays, rows and domains come back to
 * appendText for their inner values, carrying the same map of user types down.
 */
#include "PgCellText.h"
#include "core/database/UnsupportedValueText.h"
#include "core/platform/Utf8Text.h"

#include <QHash>
#include <QtEndian>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vantorel::pgcell {

namespace {

struct TypeEntry
{
    quint32 oid;
    const char *name;
};

// Data type identifiers and the names shown for them, in identifier order.
// clang-format off
constexpr TypeEntry typeTable[] = {
    {0, "NULL"},
    {16, "BOOLEAN"},
    {17, "BYTEA"},
    {18, "CHAR"},
    {19, "NAME"},
    {20, "BIGINT"},
    {21, "SMALLINT"},
    {22, "INT2VECTOR"},
    {23, "INTEGER"},
    {24, "REGPROC"},
    {25, "TEXT"},
    {26, "OID"},
    {27, "TID"},
    {28, "XID"},
    {29, "CID"},
    {30, "OIDVECTOR"},
    {32, "PG_DDL_COMMAND"},
    {114, "JSON"},
    {142, "XML"},
    {143, "XML[]"},
    {199, "JSON[]"},
    {269, "TABLE_AM_HANDLER"},
    {271, "XID8[]"},
    {325, "INDEX_AM_HANDLER"},
    {600, "POINT"},
    {601, "LSEG"},
    {602, "PATH"},
    {603, "BOX"},
    {604, "POLYGON"},
    {628, "LINE"},
    {629, "LINE[]"},
    {650, "CIDR"},
    {651, "CIDR[]"},
    {700, "REAL"},
    {701, "DOUBLE PRECISION"},
    {718, "CIRCLE"},
    {719, "CIRCLE[]"},
    {774, "MACADDR8"},
    {775, "MACADDR8[]"},
    {790, "MONEY"},
    {791, "MONEY[]"},
    {829, "MACADDR"},
    {869, "INET"},
    {1000, "BOOLEAN[]"},
    {1001, "BYTEA[]"},
    {1002, "CHAR[]"},
    {1003, "NAME[]"},
    {1005, "SMALLINT[]"},
    {1006, "INT2VECTOR[]"},
    {1007, "INTEGER[]"},
    {1008, "REGPROC[]"},
    {1009, "TEXT[]"},
    {1010, "TID[]"},
    {1011, "XID[]"},
    {1012, "CID[]"},
    {1013, "OIDVECTOR[]"},
    {1014, "CHARACTER[]"},
    {1015, "VARCHAR[]"},
    {1016, "BIGINT[]"},
    {1017, "POINT[]"},
    {1018, "LSEG[]"},
    {1019, "PATH[]"},
    {1020, "BOX[]"},
    {1021, "REAL[]"},
    {1022, "DOUBLE PRECISION[]"},
    {1027, "POLYGON[]"},
    {1033, "ACLITEM"},
    {1034, "ACLITEM[]"},
    {1040, "MACADDR[]"},
    {1041, "INET[]"},
    {1042, "CHARACTER"},
    {1043, "VARCHAR"},
    {1082, "DATE"},
    {1083, "TIME"},
    {1114, "TIMESTAMP"},
    {1115, "TIMESTAMP[]"},
    {1182, "DATE[]"},
    {1183, "TIME[]"},
    {1184, "TIMESTAMPTZ"},
    {1185, "TIMESTAMPTZ[]"},
    {1186, "INTERVAL"},
    {1187, "INTERVAL[]"},
    {1231, "NUMERIC[]"},
    {1263, "CSTRING[]"},
    {1266, "TIMETZ"},
    {1270, "TIMETZ[]"},
    {1560, "BIT"},
    {1561, "BIT[]"},
    {1562, "VARBIT"},
    {1563, "VARBIT[]"},
    {1700, "NUMERIC"},
    {1790, "REFCURSOR"},
    {2201, "REFCURSOR[]"},
    {2202, "REGPROCEDURE"},
    {2203, "REGOPER"},
    {2204, "REGOPERATOR"},
    {2205, "REGCLASS"},
    {2206, "REGTYPE"},
    {2207, "REGPROCEDURE[]"},
    {2208, "REGOPER[]"},
    {2209, "REGOPERATOR[]"},
    {2210, "REGCLASS[]"},
    {2211, "REGTYPE[]"},
    {2249, "RECORD"},
    {2275, "CSTRING"},
    {2276, "ANY"},
    {2277, "ANYARRAY"},
    {2278, "VOID"},
    {2279, "TRIGGER"},
    {2280, "LANGUAGE_HANDLER"},
    {2281, "INTERNAL"},
    {2283, "ANYELEMENT"},
    {2287, "RECORD[]"},
    {2776, "ANYNONARRAY"},
    {2950, "UUID"},
    {2951, "UUID[]"},
    {3115, "FDW_HANDLER"},
    {3220, "PG_LSN"},
    {3221, "PG_LSN[]"},
    {3310, "TSM_HANDLER"},
    {3500, "ANYENUM"},
    {3614, "TSVECTOR"},
    {3615, "TSQUERY"},
    {3642, "GTSVECTOR"},
    {3643, "TSVECTOR[]"},
    {3644, "GTSVECTOR[]"},
    {3645, "TSQUERY[]"},
    {3734, "REGCONFIG"},
    {3735, "REGCONFIG[]"},
    {3769, "REGDICTIONARY"},
    {3770, "REGDICTIONARY[]"},
    {3802, "JSONB"},
    {3807, "JSONB[]"},
    {3831, "ANYRANGE"},
    {3838, "EVENT_TRIGGER"},
    {3904, "INT4RANGE"},
    {3905, "INT4RANGE[]"},
    {3906, "NUMRANGE"},
    {3907, "NUMRANGE[]"},
    {3908, "TSRANGE"},
    {3909, "TSRANGE[]"},
    {3910, "TSTZRANGE"},
    {3911, "TSTZRANGE[]"},
    {3912, "DATERANGE"},
    {3913, "DATERANGE[]"},
    {3926, "INT8RANGE"},
    {3927, "INT8RANGE[]"},
    {4072, "JSONPATH"},
    {4073, "JSONPATH[]"},
    {4089, "REGNAMESPACE"},
    {4090, "REGNAMESPACE[]"},
    {4096, "REGROLE"},
    {4097, "REGROLE[]"},
    {4191, "REGCOLLATION"},
    {4192, "REGCOLLATION[]"},
    {4451, "INT4MULTIRANGE"},
    {4532, "NUMMULTIRANGE"},
    {4533, "TSMULTIRANGE"},
    {4534, "TSTZMULTIRANGE"},
    {4535, "DATEMULTIRANGE"},
    {4536, "INT8MULTIRANGE"},
    {4537, "ANYMULTIRANGE"},
    {4538, "ANYCOMPATIBLEMULTIRANGE"},
    {5069, "XID8"},
    {5077, "ANYCOMPATIBLE"},
    {5078, "ANYCOMPATIBLEARRAY"},
    {5079, "ANYCOMPATIBLENONARRAY"},
    {5080, "ANYCOMPATIBLERANG"},
    {6150, "INT4MULTIRANGE[]"},
    {6151, "NUMMULTIRANGE[]"},
    {6152, "TSMULTIRANGE[]"},
    {6153, "TSTZMULTIRANGE[]"},
    {6155, "DATEMULTIRANGE[]"},
    {6157, "INT8MULTIRANGE[]"},
};
// clang-format on

const QHash<quint32, const char *> &typeNames()
{
    // Built from typeTable on the first call and only read afterwards. The map holds pointers to
    // string literals, which live as long as the program, so nothing has to be freed or copied.
    static const QHash<quint32, const char *> names = [] {
        QHash<quint32, const char *> map;
        for (const auto &entry : typeTable)
            map.insert(entry.oid, entry.name);
        return map;
    }();
    return names;
}

// The types that have a case of their own in appendText. An identifier found only in typeTable has
// a name but no decoder, so its values end as the unsupported marker unless the name marks it as
// an array.
enum : quint32 {
    BoolOid = 16,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    NameOid = 19,
    TextOid = 25,
    BpcharOid = 1042,
    VarcharOid = 1043,
    Float4Oid = 700,
    Float8Oid = 701,
    MoneyOid = 790,
    DateOid = 1082,
    TimestampOid = 1114,
    TimestamptzOid = 1184,
    NumericOid = 1700,
    UuidOid = 2950,
    JsonOid = 114,
    JsonbOid = 3802,
    ByteaOid = 17,
    OidOid = 26,
    TimeOid = 1083,
    TimetzOid = 1266,
    IntervalOid = 1186,
    InetOid = 869,
    CidrOid = 650,
    MacaddrOid = 829,
    Macaddr8Oid = 774,
};

// Reads one big-endian number from the wire. The caller must have made sure that sizeof(T) bytes
// are there. The copy through memcpy is needed because fields can start at any address, where a
// direct load through a cast pointer might be misaligned.
template<typename T>
T readBig(const char *p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return qFromBigEndian(value);
}

void appendInt(QByteArray &out, qint64 value)
{
    // The longest qint64, the smallest one with its sign, takes 20 characters, so 24 are enough.
    // to_chars writes no terminator, hence the length taken from the returned pointer.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

// The width counts digits only and the sign comes on top: -5 at width 4 gives "-0005". Longer
// numbers are written in full, not cut. The smallest qint64 must not be passed, since its negation
// does not fit.
void appendPadded(QByteArray &out, qint64 value, int width)
{
    char buffer[24];
    const bool negative = value < 0;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, negative ? -value : value);
    const int length = int(result.ptr - buffer);
    if (negative)
        out.append('-');
    for (int i = length; i < width; ++i)
        out.append('0');
    out.append(buffer, length);
}

// Days since 1970-01-01 to a proleptic Gregorian date (valid far beyond PostgreSQL's range).
void civilFromDays(qint64 z, qint64 &year, int &month, int &day)
{
    // Moves day zero to 1 March of year 0. With years starting in March the leap day falls at the
    // very end, so month lengths follow one formula. Day 0 (1970-01-01) becomes 719468.
    z += 719468;
    // An era is 400 years or 146097 days. The adjustment for negative z rounds down instead of
    // towards zero: z = -1 gives era -1, and the day within the era stays in 0 to 146096.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. For 1970-01-01 the day of the era is 135080,
    // so this is (135080 - 92 + 3 - 0) / 365 = 369, and the day of the year comes out as 306.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Counts months from March as 0, using the fact that five months in a row from March span 153
    // days. Day 306 gives month 10, and the next two lines turn that into day 1 of January.
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year:
    // 369 + 4 * 400 + 1 = 1970.
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// The wire counts days from 2000-01-01 while civilFromDays counts from 1970-01-01. The gap is 30
// years of 365 days plus 7 leap days.
constexpr qint64 DaysFrom1970To2000 = 10957;
constexpr qint64 MicrosPerDay = 86400LL * 1000000LL;

// Expects microsOfDay from 0 up to, but not including, a full day; callers with negative
// timestamps must borrow a day first. Dates come through here too, with a time of zero, so day 0
// reads "2000-01-01 00:00:00 +0000". Years are numbered with a year 0, so 1 BC shows as 0000.
void appendDateTime(QByteArray &out, qint64 days, qint64 microsOfDay)
{
    qint64 year;
    int month, day;
    civilFromDays(days + DaysFrom1970To2000, year, month, day);
    appendPadded(out, year, 4);
    out.append('-');
    appendPadded(out, month, 2);
    out.append('-');
    appendPadded(out, day, 2);
    out.append(' ');
    const qint64 seconds = microsOfDay / 1000000;
    appendPadded(out, seconds / 3600, 2);
    out.append(':');
    appendPadded(out, (seconds / 60) % 60, 2);
    out.append(':');
    appendPadded(out, seconds % 60, 2);
    qint64 fraction = microsOfDay % 1000000;
    if (fraction != 0) {
        // Six digits, trailing zeros dropped, as the server writes them.
        int digits = 6;
        // The test for zero above is what lets this loop end. 500000 shrinks to 5 with one digit,
        // ".5"; 1500 shrinks to 15 with four digits, and the padding restores the leading zeros as
        // ".0015".
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        out.append('.');
        appendPadded(out, fraction, digits);
    }
    // The suffix is the same for dates, TIMESTAMP and TIMESTAMPTZ, as no conversion to another
    // zone takes place.
    out.append(" +0000");
}

// The value counts hundredths, so the last two digits go behind the point: 12345 gives "123.45"
// and -5 gives "-0.05". No currency sign is written.
void appendMoney(QByteArray &out, qint64 value)
{
    const bool negative = value < 0;
    // The magnitude of the most negative value still fits in an unsigned 64-bit integer.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    const int length = int(result.ptr - buffer);
    if (negative)
        out.append('-');
    // One or two digits leave nothing in front of the point, so the leading zeros are supplied
    // here.
    if (length == 1) {
        out.append("0.0");
        out.append(buffer, 1);
    } else if (length == 2) {
        out.append("0.");
        out.append(buffer, 2);
    } else {
        out.append(buffer, length - 2);
        out.append('.');
        out.append(buffer + length - 2, 2);
    }
}

// A group is one base-10000 digit of a NUMERIC. Every group but the leading one stands for exactly
// four decimal places and needs its zeros: 1 followed by 23 is 10023, not 123.
void appendGroup(QByteArray &out, int group, bool padded)
{
    if (padded)
        appendPadded(out, group, 4);
    else
        appendInt(out, group);
}

// The header holds the group count, the weight (the power of 10000 of the first group), the sign
// and the number of decimals to show. 12345.678 arrives as groups 1, 2345, 6780 with weight 1 and
// scale 3: groups 0 and 1 form "12345", and "6780" is cut to "678". False means the bytes were
// rejected.
bool appendNumeric(QByteArray &out, QByteArrayView value)
{
    if (value.size() < 8)
        return false;
    const char *p = value.data();
    const int ndigits = readBig<qint16>(p);
    const int weight = readBig<qint16>(p + 2);
    const quint16 sign = readBig<quint16>(p + 4);
    const int dscale = readBig<qint16>(p + 6);
    // The size must match the group count exactly, which lets the digit lambda below read a group
    // without checking the buffer again.
    if (ndigits < 0 || value.size() != 8 + 2 * qsizetype(ndigits))
        return false;
    // NaN and the infinities are told apart by the sign field alone. A sign that is not listed
    // rejects the value.
    switch (sign) {
    case 0xC000:
        out.append("NaN");
        return true;
    case 0xD000:
        out.append("Infinity");
        return true;
    case 0xF000:
        out.append("-Infinity");
        return true;
    case 0x0000:
    case 0x4000:
        break;
    default:
        return false;
    }
    // Zero is sent without any groups and shows as a bare "0", whatever its scale.
    if (ndigits == 0) {
        out.append('0');
        return true;
    }
    // Trailing zero groups are not sent, so an index past the last one reads as 0. 10000 arrives
    // as the single group 1 with weight 1, and the missing group supplies its "0000".
    auto digit = [&](int i) {
        return i < ndigits ? int(readBig<qint16>(p + 8 + 2 * i)) : 0;
    };
    if (sign == 0x4000)
        out.append('-');
    if (weight < 0) {
        out.append('0');
    } else {
        for (int i = 0; i <= weight; ++i)
            appendGroup(out, digit(i), i > 0);
    }
    QByteArray fraction;
    // A weight below -1 means whole groups of zeros between the point and the first one sent.
    // 0.00000012 is the group 12 with weight -2: one "0000" here, then "0012" from the next loop.
    for (int i = weight; i < -1; ++i)
        fraction.append("0000");
    // Starts with the first group behind the point, or with group 0 when the whole value is a
    // fraction and weight + 1 would be negative or zero.
    for (int i = std::max(weight + 1, 0); i < ndigits; ++i)
        appendPadded(fraction, digit(i), 4);
    // Groups come in fours, so the last one can carry more digits than the scale asks for. The
    // text is only shortened: 1.50 keeps "50" out of "5000", while 5.00, sent without a fraction
    // group, shows as "5".
    if (fraction.size() > dscale)
        fraction.truncate(std::max(dscale, 0));
    if (!fraction.isEmpty()) {
        out.append('.');
        out.append(fraction);
    }
    return true;
}

// Reads 16 bytes without checking, so the caller tests the size first. The hyphens before bytes 4,
// 6, 8 and 10 give the usual 8-4-4-4-12 grouping, in upper-case digits.
void appendUuid(QByteArray &out, QByteArrayView value)
{
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.append('-');
        const auto byte = static_cast<unsigned char>(value[i]);
        out.append(hex[byte >> 4]);
        out.append(hex[byte & 0xF]);
    }
}

constexpr char lowerHex[] = "0123456789abcdef";

// A separator of 0 means none, as BYTEA needs. MAC addresses pass a colon, which goes between
// bytes and not before the first.
void appendLowerHex(QByteArray &out, QByteArrayView bytes, char separator = 0)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (separator && i > 0)
            out.append(separator);
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out.append(lowerHex[byte >> 4]);
        out.append(lowerHex[byte & 0xF]);
    }
}

// Seconds as two digits, then the microseconds with their trailing zeros dropped, as the
// server writes the seconds of times and intervals.
void appendSeconds(QByteArray &out, qint64 seconds, qint64 micros)
{
    appendPadded(out, seconds, 2);
    // Besides leaving out an empty fraction, this return keeps zero away from the loop below,
    // which would not end on it.
    if (micros == 0)
        return;
    int digits = 6;
    while (micros % 10 == 0) {
        micros /= 10;
        --digits;
    }
    out.append('.');
    appendPadded(out, micros, digits);
}

constexpr qint64 MicrosPerHour = 3600LL * 1000000LL;
constexpr qint64 MicrosPerMinute = 60LL * 1000000LL;

// A time of day in microseconds, 00:00:00 to 24:00:00 as the server allows.
bool appendTimeOfDay(QByteArray &out, qint64 micros)
{
    // Tested before anything is written, so a false result leaves out unchanged. The upper bound
    // is included because "24:00:00" is a valid time.
    if (micros < 0 || micros > MicrosPerDay)
        return false;
    appendPadded(out, micros / MicrosPerHour, 2);
    out.append(':');
    // The operators bind from left to right: first the rest after whole hours, then the minutes in
    // it.
    appendPadded(out, micros % MicrosPerHour / MicrosPerMinute, 2);
    out.append(':');
    appendSeconds(out, micros % MicrosPerMinute / 1000000, micros % 1000000);
    return true;
}

// The zone of a TIMETZ is kept in seconds west of UTC; it is written as the offset east,
// minutes and seconds only when they are not zero ("+02", "-05:30").
void appendZoneOffset(QByteArray &out, qint32 secondsWest)
{
    // Widened to 64 bits before abs, as the magnitude of the smallest qint32 does not fit in 32.
    const qint64 magnitude = std::abs(qint64(secondsWest));
    // West is positive on the wire but negative in the text, so the sign flips: -7200 gives "+02"
    // and 19800 gives "-05:30".
    out.append(secondsWest <= 0 ? '+' : '-');
    appendPadded(out, magnitude / 3600, 2);
    const qint64 minutes = magnitude / 60 % 60;
    const qint64 seconds = magnitude % 60;
    // Zero minutes are still written when seconds follow. Without them -3630 would read "+01:30"
    // instead of "+01:00:30".
    if (minutes != 0 || seconds != 0) {
        out.append(':');
        appendPadded(out, minutes, 2);
    }
    if (seconds != 0) {
        out.append(':');
        appendPadded(out, seconds, 2);
    }
}

// One field of an interval ("3 days", "1 mon"): fields after the first are set off by a
// blank, and a positive one after a negative one is signed, so "-1 days +02:00:00" reads
// back as it was.
void appendIntervalField(QByteArray &out, qint64 value, const char *unit, bool &empty,
                         bool &afterNegative)
{
    // A zero field leaves both flags as they were, so the sign of the last field actually written
    // still decides whether the next one needs a plus.
    if (value == 0)
        return;
    if (!empty)
        out.append(' ');
    if (afterNegative && value > 0)
        out.append('+');
    appendInt(out, value);
    out.append(' ');
    out.append(unit);
    // Only exactly 1 is singular; -1 takes the plural, as in "-1 days".
    if (value != 1)
        out.append('s');
    afterNegative = value < 0;
    empty = false;
}

// An interval as the server's default output style writes it ("1 year 2 mons 3 days
// 04:05:06.5"): months, days and microseconds are kept apart, each with its own sign.
void appendInterval(QByteArray &out, qint64 micros, qint32 days, qint32 months)
{
    constexpr auto maxInt = std::numeric_limits<qint32>::max();
    constexpr auto minInt = std::numeric_limits<qint32>::min();
    // The infinities are marked by all three parts being at their limit together. One part at its
    // limit is an ordinary interval and is written out below.
    if (months == maxInt && days == maxInt && micros == std::numeric_limits<qint64>::max()) {
        out.append("infinity");
        return;
    }
    if (months == minInt && days == minInt && micros == std::numeric_limits<qint64>::min()) {
        out.append("-infinity");
        return;
    }
    bool empty = true;
    bool afterNegative = false;
    // Division and remainder both round towards zero, so years and months share a sign: -14 months
    // gives "-1 years -2 mons".
    appendIntervalField(out, months / 12, "year", empty, afterNegative);
    appendIntervalField(out, months % 12, "mon", empty, afterNegative);
    appendIntervalField(out, days, "day", empty, afterNegative);
    // A zero time is dropped once another field has been written. An interval that is zero
    // throughout goes on and shows as "00:00:00".
    if (!empty && micros == 0)
        return;
    if (!empty)
        out.append(' ');
    // The sign is written once for the whole time, since the hours may be zero and could not carry
    // it: minus 30 minutes is "-00:30:00".
    if (micros < 0)
        out.append('-');
    else if (afterNegative)
        out.append('+');
    // Each part keeps the sign of the whole, so the magnitudes are written.
    const qint64 hours = micros / MicrosPerHour;
    appendPadded(out, hours < 0 ? -hours : hours, 2);
    out.append(':');
    const qint64 minutes = micros % MicrosPerHour / MicrosPerMinute;
    appendPadded(out, minutes < 0 ? -minutes : minutes, 2);
    out.append(':');
    const qint64 seconds = micros % MicrosPerMinute / 1000000;
    const qint64 fraction = micros % 1000000;
    appendSeconds(out, seconds < 0 ? -seconds : seconds, fraction < 0 ? -fraction : fraction);
}

// The server's own spelling of an IPv6 address: the longest run of two or more zero groups
// becomes "::", and an IPv4-compatible or -mapped address ends in dotted decimal.
void appendIPv6(QByteArray &out, const unsigned char *bytes)
{
    quint32 words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = quint32(bytes[2 * i]) << 8 | bytes[2 * i + 1];
    // Finds the longest run of zero words. The strict comparison below keeps the first of two
    // equally long runs, and setting i to j continues the scan behind the run.
    int bestBase = -1, bestLength = 0;
    for (int i = 0; i < 8;) {
        if (words[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && words[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestBase = i;
            bestLength = j - i;
        }
        i = j;
    }
    // A single zero group is not shortened; it is written as "0".
    if (bestLength < 2)
        bestBase = -1;
    for (int i = 0; i < 8; ++i) {
        if (bestBase != -1 && i >= bestBase && i < bestBase + bestLength) {
            // The run itself adds one colon. The second comes from the group after it or, when the
            // run reaches the end, from the check behind the loop. Words 1, six zeros and 2 give
            // "1::2"; eight zeros give "::".
            if (i == bestBase)
                out.append(':');
            continue;
        }
        if (i != 0)
            out.append(':');
        // With six leading zero words, or five followed by ffff, the last two words are written as
        // four decimal numbers. Bytes 12 to 15 cover both words, so the function returns from
        // here.
        if (i == 6 && bestBase == 0
            && (bestLength == 6 || (bestLength == 7 && words[7] != 1)
                || (bestLength == 5 && words[5] == 0xffff))) {
            for (int b = 12; b < 16; ++b) {
                if (b > 12)
                    out.append('.');
                appendInt(out, bytes[b]);
            }
            return;
        }
        char buffer[8];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, words[i], 16);
        out.append(buffer, result.ptr - buffer);
    }
    if (bestBase != -1 && bestBase + bestLength == 8)
        out.append(':');
}

// INET and CIDR: family, bits, a CIDR flag and the address bytes. The bits are left out for
// a single-host INET, as the server does; a CIDR always names them.
bool appendNetwork(QByteArray &out, QByteArrayView value, bool cidr)
{
    if (value.size() < 4)
        return false;
    // Unsigned bytes are needed here: as plain char, an address byte or prefix length of 128 or
    // more could turn negative.
    const auto *p = reinterpret_cast<const unsigned char *>(value.data());
    const int family = p[0];
    const int bits = p[1];
    const int length = p[3];
    const int hostBits = family == 2 ? 32 : family == 3 ? 128 : -1;
    // Everything is validated before the first character is written. Byte 2, the CIDR flag, is not
    // consulted; the type identifier passed in as cidr decides instead.
    if (hostBits < 0 || length != hostBits / 8 || value.size() != 4 + length || bits > hostBits)
        return false;
    if (family == 2) {
        for (int b = 0; b < 4; ++b) {
            if (b > 0)
                out.append('.');
            appendInt(out, p[4 + b]);
        }
    } else {
        appendIPv6(out, p + 4);
    }
    if (cidr || bits != hostBits) {
        out.append('/');
        appendInt(out, bits);
    }
    return true;
}

// An empty element would vanish between its commas, and a text spelling NULL in any case would
// read as a missing value, so both need quotes just like the delimiters below.
bool needsArrayQuotes(QByteArrayView element)
{
    if (element.isEmpty() || element.compare("NULL", Qt::CaseInsensitive) == 0)
        return true;
    for (char c : element) {
        switch (c) {
        case '"':
        case '\\':
        case '{':
        case '}':
        case ',':
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '\v':
        case '\f':
            return true;
        default:
            break;
        }
    }
    return false;
}

// Walks the elements of one array in a single pass. The levels share the cursor p, and since
// elements are sent with the last dimension varying fastest, no index has to be computed. It
// refers to the caller's type map and must not outlive it.
struct ArrayReader
{
    const char *p;
    const char *end;
    quint32 elementType;
    const UserTypes &userTypes;
    QList<int> lengths;

    // Writes one brace level and calls itself for the next; only the innermost level reads
    // elements. Lengths 2 and 3 give "{{1,2,3},{4,5,6}}". On false, out holds partial text that
    // the caller has to drop.
    bool appendLevel(QByteArray &out, int level)
    {
        out.append('{');
        for (int i = 0; i < lengths[level]; ++i) {
            if (i > 0)
                out.append(',');
            if (level + 1 < lengths.size()) {
                if (!appendLevel(out, level + 1))
                    return false;
                continue;
            }
            // Also bounds the loops. Dimensions of length zero do not get this far, so each pass
            // leads to an element that uses at least four bytes, and a huge declared length stops
            // here once the data runs out.
            if (end - p < 4)
                return false;
            const qint32 length = readBig<qint32>(p);
            p += 4;
            // A negative length stands for NULL and has no bytes after it. The word stays
            // unquoted, which sets it apart from a text element "NULL".
            if (length < 0) {
                out.append("NULL");
                continue;
            }
            // Compares lengths instead of computing p + length, which could point far beyond the
            // buffer.
            if (end - p < length)
                return false;
            // The element is decoded on its own first, because whether it needs quotes depends on
            // the finished text. Nested user types take the same way through appendText.
            QByteArray element;
            appendText(element, elementType, QByteArrayView(p, length), userTypes);
            p += length;
            if (needsArrayQuotes(element)) {
                out.append('"');
                for (char c : std::as_const(element)) {
                    if (c == '"' || c == '\\')
                        out.append('\\');
                    out.append(c);
                }
                out.append('"');
            } else {
                out.append(element);
            }
        }
        out.append('}');
        return true;
    }
};

// The header is the dimension count, a flags word that is not read, the element type, and then a
// length and a lower bound per dimension. The element type comes from the value itself, not from
// the array's identifier, and lower bounds are not shown.
bool appendArray(QByteArray &out, QByteArrayView value, const UserTypes &userTypes)
{
    if (value.size() < 12)
        return false;
    const char *p = value.data();
    const qint32 dimensions = readBig<qint32>(p);
    const quint32 elementType = readBig<quint32>(p + 8);
    if (dimensions == 0) {
        out.append("{}");
        return true;
    }
    // The server allows at most six dimensions.
    if (dimensions < 0 || dimensions > 6 || value.size() < 12 + 8 * qsizetype(dimensions))
        return false;
    // The elements start behind the 12 fixed bytes and the 8 bytes of each dimension, whose
    // presence was checked above.
    ArrayReader reader {
        p + 12 + 8 * dimensions, value.data() + value.size(), elementType, userTypes, {}};
    for (int d = 0; d < dimensions; ++d) {
        const qint32 length = readBig<qint32>(p + 12 + 8 * d);
        if (length < 0)
            return false;
        if (length == 0) {
            out.append("{}");
            return true;
        }
        reader.lengths.append(length);
    }
    // Built aside so that an array that breaks off halfway adds nothing to out.
    QByteArray text;
    if (!reader.appendLevel(text, 0))
        return false;
    out.append(text);
    return true;
}

// A field of a row as the server writes it: quoted when empty or holding a delimiter, a
// quote, a backslash or a blank, quotes and backslashes doubled inside.
void appendRecordField(QByteArray &out, const QByteArray &field)
{
    // An empty field must be quoted because a NULL is written as nothing at all: (1,) holds a
    // NULL, (1,"") an empty text.
    bool quote = field.isEmpty();
    for (char c : field)
        quote = quote || c == '"' || c == '\\' || c == '(' || c == ')' || c == ','
            || std::isspace(static_cast<unsigned char>(c));
    if (!quote) {
        out.append(field);
        return;
    }
    out.append('"');
    // Quotes and backslashes are doubled here, unlike in arrays, where a backslash goes in front
    // of both.
    for (char c : field) {
        if (c == '"' || c == '\\')
            out.append(c);
        out.append(c);
    }
    out.append('"');
}

// A composite value in binary form: the field count, then per field its type, its length
// (-1 for NULL) and its bytes. Shown as the server's own text form, "(1,x)".
bool appendRecord(QByteArray &out, QByteArrayView value, const UserTypes &userTypes)
{
    const char *p = value.data();
    const char *end = p + value.size();
    if (end - p < 4)
        return false;
    const qint32 fields = readBig<qint32>(p);
    p += 4;
    if (fields < 0)
        return false;
    QByteArray text("(");
    for (qint32 i = 0; i < fields; ++i) {
        // Each field needs at least its type and length. This stops the loop early when the
        // declared count is larger than the data can hold.
        if (end - p < 8)
            return false;
        const quint32 type = readBig<quint32>(p);
        const qint32 length = readBig<qint32>(p + 4);
        p += 8;
        if (i > 0)
            text.append(',');
        if (length < 0)
            continue; // NULL: nothing between the commas
        if (end - p < length)
            return false;
        QByteArray field;
        appendText(field, type, QByteArrayView(p, length), userTypes);
        p += length;
        appendRecordField(text, field);
    }
    // Bytes left over mean the count or a length did not describe the value, so the row is
    // rejected rather than shown in part.
    if (p != end)
        return false;
    text.append(')');
    out.append(text);
    return true;
}

} // namespace

// An identifier missing from typeTable gives "UNKNOWN" and its number. User types are not looked
// up, so they get that form too.
QString typeName(quint32 oid)
{
    const auto &names = typeNames();
    auto it = names.constFind(oid);
    if (it != names.constEnd())
        return QString::fromLatin1(it.value());
    return QStringLiteral("UNKNOWN %1").arg(oid);
}

// Lower-case names as the server's catalogue spells them: int4 here where typeName says INTEGER.
// An identifier not listed, array types included, gives an empty string.
QString catalogueTypeName(quint32 oid)
{
    // clang-format off
    static const QHash<quint32, QString> names = {
        {16, QStringLiteral("bool")},      {17, QStringLiteral("bytea")},
        {18, QStringLiteral("char")},      {19, QStringLiteral("name")},
        {20, QStringLiteral("int8")},      {21, QStringLiteral("int2")},
        {23, QStringLiteral("int4")},      {25, QStringLiteral("text")},
        {26, QStringLiteral("oid")},       {114, QStringLiteral("json")},
        {142, QStringLiteral("xml")},      {650, QStringLiteral("cidr")},
        {700, QStringLiteral("float4")},   {701, QStringLiteral("float8")},
        {790, QStringLiteral("money")},    {829, QStringLiteral("macaddr")},
        {869, QStringLiteral("inet")},     {1042, QStringLiteral("bpchar")},
        {1043, QStringLiteral("varchar")}, {1082, QStringLiteral("date")},
        {1083, QStringLiteral("time")},    {1114, QStringLiteral("timestamp")},
        {1184, QStringLiteral("timestamptz")}, {1186, QStringLiteral("interval")},
        {1266, QStringLiteral("timetz")},  {1560, QStringLiteral("bit")},
        {1562, QStringLiteral("varbit")},  {1700, QStringLiteral("numeric")},
        {2950, QStringLiteral("uuid")},    {3802, QStringLiteral("jsonb")},
    };
    // clang-format on
    return names.value(oid);
}

// Decided by the displayed name: a typeTable entry counts as an array when its name contains "[]".
// Renaming an entry can therefore change how appendText decodes its values.
bool isKnownArrayType(quint32 oid)
{
    const auto &names = typeNames();
    auto it = names.constFind(oid);
    return it != names.constEnd() && std::strstr(it.value(), "[]") != nullptr;
}

// Valid bytes are copied as they are, without a detour through QString. Other bytes are converted
// to a string and encoded again, so the result is valid UTF-8 either way.
void appendUtf8(QByteArray &out, QByteArrayView value)
{
    if (value.isValidUtf8()) {
        out.append(value.data(), value.size());
        return;
    }
    out.append(textFromUtf8(value).toUtf8());
}

void appendDouble(QByteArray &out, double value)
{
    if (std::isnan(value)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value > 0 ? "Infinity" : "-Infinity");
        return;
    }
    char buffer[64];
    // Exponent form below 1e-4 and from 1e16 on, plain decimal in between.
    const double magnitude = std::fabs(value);
    // The switch also keeps the text within the buffer: 1e300 in plain decimal would need 301
    // characters. Zero is excluded by hand, as it is below 1e-4 but should read "0.0".
    const bool exponent = magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16);
    auto result
        = std::to_chars(buffer, buffer + sizeof buffer, value,
                        exponent ? std::chars_format::scientific : std::chars_format::fixed);
    const QByteArrayView written(buffer, result.ptr - buffer);
    out.append(written.data(), written.size());
    // Marks whole numbers as floating point: 3 is written as "3.0". The exponent form is
    // recognisable without it.
    if (!exponent && !written.contains('.'))
        out.append(".0");
}

// A case that succeeds returns; a break means the bytes do not fit the type and leads to the
// marker at the end. There is no error result, so callers can rely on getting text for malformed
// input as well.
void appendText(QByteArray &out, quint32 oid, QByteArrayView value, const UserTypes &userTypes)
{
    const char *p = value.data();
    const qsizetype n = value.size();
    switch (oid) {
    case BoolOid:
        if (n == 1 && (p[0] == 0 || p[0] == 1)) {
            out.append(p[0] ? "true" : "false");
            return;
        }
        break;
    case Int8Oid:
        if (n == 8) {
            appendInt(out, readBig<qint64>(p));
            return;
        }
        break;
    case Int2Oid:
        if (n == 2) {
            appendInt(out, readBig<qint16>(p));
            return;
        }
        break;
    case Int4Oid:
        if (n == 4) {
            appendInt(out, readBig<qint32>(p));
            return;
        }
        break;
    // For these types the binary form is the text itself, so any length is accepted, including
    // zero.
    case NameOid:
    case TextOid:
    case BpcharOid:
    case VarcharOid:
    case JsonOid:
        appendUtf8(out, value);
        return;
    case Float4Oid:
        if (n == 4) {
            const quint32 bits = readBig<quint32>(p);
            // Copies the bit pattern, after the byte order has been put right as an integer. A
            // cast would convert the number instead.
            float f;
            std::memcpy(&f, &bits, 4);
            appendDouble(out, double(f));
            return;
        }
        break;
    case Float8Oid:
        if (n == 8) {
            const quint64 bits = readBig<quint64>(p);
            double d;
            std::memcpy(&d, &bits, 8);
            appendDouble(out, d);
            return;
        }
        break;
    case MoneyOid:
        if (n == 8) {
            appendMoney(out, readBig<qint64>(p));
            return;
        }
        break;
    case DateOid:
        if (n == 4) {
            // The two limits of the range stand for the infinities and must be picked out before
            // any calendar arithmetic.
            const qint32 days = readBig<qint32>(p);
            if (days == std::numeric_limits<qint32>::max())
                out.append("infinity");
            else if (days == std::numeric_limits<qint32>::min())
                out.append("-infinity");
            else
                appendDateTime(out, days, 0);
            return;
        }
        break;
    case TimestampOid:
    case TimestamptzOid:
        if (n == 8) {
            const qint64 micros = readBig<qint64>(p);
            if (micros == std::numeric_limits<qint64>::max()) {
                out.append("infinity");
            } else if (micros == std::numeric_limits<qint64>::min()) {
                out.append("-infinity");
            } else {
                qint64 days = micros / MicrosPerDay;
                qint64 rest = micros % MicrosPerDay;
                // Division rounds towards zero, so a moment before 2000 leaves a negative rest.
                // Borrowing a day mends it: -1 becomes day -1 with 86399999999 microseconds, which
                // shows as 1999-12-31 23:59:59.999999.
                if (rest < 0) {
                    rest += MicrosPerDay;
                    --days;
                }
                appendDateTime(out, days, rest);
            }
            return;
        }
        break;
    case NumericOid: {
        // The buffer may hold the caller's earlier text, so a rejected value is cut back to this
        // point and not to empty.
        const qsizetype before = out.size();
        if (appendNumeric(out, value))
            return;
        out.truncate(before);
        break;
    }
    case UuidOid:
        if (n == 16) {
            appendUuid(out, value);
            return;
        }
        break;
    case JsonbOid:
        // The first byte of a JSONB is a format version, not text. Without this return, slicing it
        // off an empty value would be out of range.
        if (n == 0)
            return;
        appendUtf8(out, value.sliced(1));
        return;
    case ByteaOid:
        out.append("\\x");
        appendLowerHex(out, value);
        return;
    case OidOid:
        if (n == 4) {
            // Read as unsigned, so identifiers from 2147483648 on do not come out negative.
            appendInt(out, readBig<quint32>(p));
            return;
        }
        break;
    case TimeOid:
        if (n == 8 && appendTimeOfDay(out, readBig<qint64>(p)))
            return;
        break;
    case TimetzOid:
        if (n == 12) {
            const qsizetype before = out.size();
            if (appendTimeOfDay(out, readBig<qint64>(p))) {
                // The zone follows the 8 bytes of the time and is not applied to it; the time
                // shown is the local one.
                appendZoneOffset(out, readBig<qint32>(p + 8));
                return;
            }
            out.truncate(before);
        }
        break;
    case IntervalOid:
        if (n == 16) {
            // The wire order is microseconds, days, months, the reverse of the order in which they
            // are written.
            appendInterval(out, readBig<qint64>(p), readBig<qint32>(p + 8),
                           readBig<qint32>(p + 12));
            return;
        }
        break;
    case InetOid:
    case CidrOid: {
        const qsizetype before = out.size();
        if (appendNetwork(out, value, oid == CidrOid))
            return;
        out.truncate(before);
        break;
    }
    case MacaddrOid:
    case Macaddr8Oid:
        if (n == (oid == MacaddrOid ? 6 : 8)) {
            appendLowerHex(out, value, ':');
            return;
        }
        break;
    default:
        break;
    }
    if (oid >= FirstUserTypeOid) {
        // The binary form is text only for the kinds the catalogue named; anything else
        // (hstore, geometry, ...) would show as garbage, so it stays unsupported.
        const auto it = userTypes.constFind(oid);
        // A user type missing from the map skips the switch and gets the marker.
        if (it != userTypes.constEnd()) {
            const qsizetype before = out.size();
            switch (it->form) {
            case UserType::Form::text:
                appendUtf8(out, value);
                return;
            case UserType::Form::domain:
                // A domain's bytes are those of the type beneath it, so they are decoded under
                // that identifier. An entry naming itself would recurse without end and gets the
                // marker instead.
                if (it->inner != oid) {
                    appendText(out, it->inner, value, userTypes);
                    return;
                }
                break;
            case UserType::Form::array:
                if (appendArray(out, value, userTypes))
                    return;
                break;
            case UserType::Form::composite:
                if (appendRecord(out, value, userTypes))
                    return;
                break;
            }
            // Reached by the forms that broke out of the switch; whatever they added is removed
            // before the marker goes in.
            out.truncate(before);
        }
    } else if (isKnownArrayType(oid)) {
        const qsizetype before = out.size();
        if (appendArray(out, value, userTypes))
            return;
        out.truncate(before);
    }
    // The closing parenthesis is added separately, so the prefix constant has to supply the
    // opening one. The prefix is shared with other code, so cells can be recognised by it.
    out.append(kUnsupportedValuePrefix);
    out.append(typeName(oid).toLatin1());
    out.append(')');
}

// For callers without a buffer of their own. A NULL has to be handled before the call, since an
// empty view is decoded as a value of length zero.
QByteArray text(quint32 oid, QByteArrayView value, const UserTypes &userTypes)
{
    QByteArray out;
    appendText(out, oid, value, userTypes);
    return out;
}

} // namespace vantorel::pgcell
