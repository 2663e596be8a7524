/*
 * Gives MySQL catalogue data the numeric identifiers and type names that the rest of the catalogue
 * uses. Both functions are pure: the hash depends only on the text's bytes, and the type lookup
 * reads a table built once, on first use.
 */
#include "CatalogueIdentifiers.h"

#include <QHash>

namespace vantorel {

qint64 fnv1aHash(const QString &text)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        // Through unsigned char, since a byte from 0x80 up could otherwise sign-extend and flip
        // the upper 56 bits of the hash too.
        hash ^= quint64(static_cast<unsigned char>(c));
        hash *= 0x100000001b3ULL;
    }
    // Half of all hashes come out negative, the one for an empty text among them, so callers can't
    // take a negative identifier for an error.
    return static_cast<qint64>(hash);
}

QString canonicalTypeName(const QString &mysqlDataType)
{
    // Never destroyed: a driver's thread may still be reading a result's columns while the
    // process exits and tears down its statics.
    static const QHash<QString, QString> &names = *[] {
        auto *map = new QHash<QString, QString>;
        const auto add = [map](std::initializer_list<const char *> from, const char *to) {
            for (const char *name : from)
                map->insert(QString::fromLatin1(name), QString::fromLatin1(to));
        };
        add({"tinyint", "smallint"}, "int2");
        add({"mediumint", "int", "integer"}, "int4");
        add({"bigint"}, "int8");
        add({"decimal", "numeric", "dec", "fixed"}, "numeric");
        add({"float"}, "float4");
        add({"double", "double precision", "real"}, "float8");
        add({"date"}, "date");
        add({"time"}, "time");
        add({"datetime", "timestamp"}, "timestamp");
        add({"bool", "boolean"}, "bool");
        add({"blob", "tinyblob", "mediumblob", "longblob", "binary", "varbinary"}, "bytea");
        return map;
    }();
    // The match is exact: "int" gives "int4", while "INT" or "varchar" comes back as it went in.
    return names.value(mysqlDataType, mysqlDataType);
}

} // namespace vantorel
