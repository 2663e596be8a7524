#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QString>

namespace vantorel {

// The fields of a stored record, read strictly: a missing field or one of the wrong kind
// throws DecodingError naming the record ("query result") and the key.
struct CborFields
{
    QCborMap map;
    const char *record;

    QCborValue required(const char *key) const;
    QString requiredText(const char *key) const;
    qint64 requiredInteger(const char *key) const;
    [[noreturn]] void wrongKind(const char *key) const;
};

} // namespace vantorel
