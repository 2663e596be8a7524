#pragma once

#include "PKValue.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// How an edit finds its row: the values of the table's primary-key columns, or the engine's
// physical row id for a table without a key. A PostgreSQL ctid is unique only within one
// physical table, and a key only within its own table of an inheritance hierarchy, so either
// also carries the row's tableoid when the page query read it.
class RowIdentity
{
public:
    enum class Kind { primaryKey, ctid };

    // An empty key: it addresses no row, and every statement refuses it.
    RowIdentity() = default;
    static RowIdentity primaryKey(QList<PKValue> values,
                                  std::optional<QString> tableOID = std::nullopt);
    static RowIdentity ctid(QString rowID, std::optional<QString> tableOID = std::nullopt);
    // A key read from a query's result: on PostgreSQL its row may live in any table of an
    // inheritance hierarchy, so a write checks that the key names one row only.
    static RowIdentity queriedKey(QList<PKValue> values);

    Kind kind() const { return m_kind; }
    // primaryKey: one value per key column, in the caller's order.
    const QList<PKValue> &values() const { return m_values; }
    // ctid: the row id as the dialect's row-identity expression gave it.
    const QString &rowID() const { return m_rowID; }
    // PostgreSQL: the oid of the table the row lives in, when known.
    const std::optional<QString> &tableOID() const { return m_tableOID; }
    bool isQueriedKey() const { return m_queried; }

    bool operator==(const RowIdentity &other) const = default;

private:
    Kind m_kind = Kind::primaryKey;
    QList<PKValue> m_values;
    QString m_rowID;
    std::optional<QString> m_tableOID;
    bool m_queried = false;
};

size_t qHash(const RowIdentity &identity, size_t seed = 0) noexcept;

} // namespace vantorel
