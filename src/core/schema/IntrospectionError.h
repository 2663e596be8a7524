#pragma once

#include "core/platform/UserFacingError.h"

namespace vantorel {

// Thrown by a schema provider that has no driver or client to query.
class IntrospectionError : public UserFacingError
{
public:
    enum class Kind { notConnected };

    static IntrospectionError notConnected()
    {
        return IntrospectionError(Kind::notConnected, QStringLiteral("Not connected."));
    }

    Kind kind() const { return m_kind; }

private:
    IntrospectionError(Kind kind, const QString &text) : UserFacingError(text), m_kind(kind) { }

    Kind m_kind;
};

} // namespace vantorel
