/*
 * Named constructors fill just the fields that belong to their kind of identity, and the hash
 * covers those fields.
 */
#include "RowIdentity.h"

namespace vantorel {

RowIdentity RowIdentity::primaryKey(QList<PKValue> values, std::optional<QString> tableOID)
{
    RowIdentity identity;
    identity.m_kind = Kind::primaryKey;
    identity.m_values = std::move(values);
    identity.m_tableOID = std::move(tableOID);
    return identity;
}

RowIdentity RowIdentity::queriedKey(QList<PKValue> values)
{
    // Sets no table oid; its absence together with the flag is what makes RowEditor check the key
    // for duplicates.
    RowIdentity identity = primaryKey(std::move(values));
    identity.m_queried = true;
    return identity;
}

RowIdentity RowIdentity::ctid(QString rowID, std::optional<QString> tableOID)
{
    RowIdentity identity;
    identity.m_kind = Kind::ctid;
    identity.m_rowID = std::move(rowID);
    identity.m_tableOID = std::move(tableOID);
    return identity;
}

size_t qHash(const RowIdentity &identity, size_t seed) noexcept
{
    if (identity.kind() == RowIdentity::Kind::primaryKey) {
        // The 0 here and the 1 below keep the two kinds apart. The queried flag is not hashed
        // although equality compares it, which costs at most a collision.
        seed = qHashMulti(seed, 0);
        for (const PKValue &value : identity.values())
            seed = qHash(value, seed);
        return qHashOptional(identity.tableOID(), seed);
    }
    seed = qHashMulti(seed, 1, identity.rowID());
    return qHashOptional(identity.tableOID(), seed);
}

} // namespace vantorel
