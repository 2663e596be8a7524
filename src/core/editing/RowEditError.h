#pragma once

#include "core/platform/UserFacingError.h"

namespace vantorel {

// Why a row edit was refused or failed; the message reads on its own.
class RowEditError : public UserFacingError
{
public:
    enum class Kind { server, notConnected, noIdentity, noChanges, readOnly };

    // The server's or the driver's own description of the failure.
    static RowEditError server(const QString &description) { return {Kind::server, description}; }
    static RowEditError notConnected()
    {
        return {Kind::notConnected, QStringLiteral("Not connected.")};
    }
    static RowEditError noIdentity()
    {
        return {Kind::noIdentity,
                QStringLiteral("Row has no primary key or physical row id — cannot UPDATE.")};
    }
    // A key read from a query that rows of the table's inheritance children hold as well.
    static RowEditError sharedKey(const QString &table)
    {
        return {Kind::noIdentity,
                QStringLiteral("Several rows of %1 and the tables inheriting from it have this "
                               "key — edit the row in its table's tab.")
                    .arg(table)};
    }
    static RowEditError noChanges()
    {
        return {Kind::noChanges, QStringLiteral("No changes to save.")};
    }
    static RowEditError readOnly()
    {
        return {Kind::readOnly, QStringLiteral("Connection is read-only.")};
    }

    Kind kind() const { return m_kind; }
    QString errorDescription() const { return message(); }

private:
    RowEditError(Kind kind, const QString &description) : UserFacingError(description), m_kind(kind)
    { }

    Kind m_kind;
};

} // namespace vantorel
