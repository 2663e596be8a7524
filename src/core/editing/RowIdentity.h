#pragma once

#include "PKValue.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// How an edit finds its row: the values of the table's primary-key columns, or the engine's
// physical row id for a table without a key. A PostgreSQL ctid is unique only within one
// physical table, so it also carries the row's tableoid when the page query read it.
class RowIdentity
{
public:
    enum class Kind { primaryKey, ctid };

    // An empty key: it addresses no row, and every statement refuses it.
    RowIdentity() = default;
    static RowIdentity primaryKey(QList<PKValue> values);
    static RowIdentity ctid(QString rowID, std::optional<QString> tableOID = std::nullopt);

    Kind kind() const { return m_kind; }
    // primaryKey: one value per key column, in the caller's order.
    const QList<PKValue> &values() const { return m_values; }
    // ctid: the row id as the dialect's row-identity expression gave it.
    const QString &rowID() const { return m_rowID; }
    const std::optional<QString> &tableOID() const { return m_tableOID; }

    bool operator==(const RowIdentity &other) const = default;

private:
    Kind m_kind = Kind::primaryKey;
    QList<PKValue> m_values;
    QString m_rowID;
    std::optional<QString> m_tableOID;
};

size_t qHash(const RowIdentity &identity, size_t seed = 0) noexcept;

} // namespace vantorel
