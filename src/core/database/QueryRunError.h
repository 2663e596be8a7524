#pragma once

#include "core/platform/UserFacingError.h"

namespace vantorel {

// The error of a statement that could not run: a complete sentence, or "Not connected.".
class QueryRunError : public UserFacingError
{
public:
    enum class Kind { message, notConnected };

    static QueryRunError withMessage(const QString &text) { return {Kind::message, text}; }
    static QueryRunError notConnected()
    {
        return {Kind::notConnected, QStringLiteral("Not connected.")};
    }

    Kind kind() const { return m_kind; }

private:
    QueryRunError(Kind kind, const QString &text) : UserFacingError(text), m_kind(kind) { }

    Kind m_kind;
};

} // namespace vantorel
