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
