#pragma once

#include "core/platform/UserFacingError.h"

#include <QHashFunctions>

namespace vantorel {

// The schema providers' own failure: there is no client or driver to read the catalogue with.
class IntrospectionError : public UserFacingError
{
public:
    enum class Kind { notConnected };

    static IntrospectionError notConnected()
    {
        return IntrospectionError(Kind::notConnected, QStringLiteral("Not connected."));
    }

    Kind kind() const { return m_kind; }

    bool operator==(const IntrospectionError &other) const { return m_kind == other.m_kind; }

private:
    IntrospectionError(Kind kind, const QString &message) : UserFacingError(message), m_kind(kind)
    { }

    Kind m_kind;
};

inline size_t qHash(const IntrospectionError &error, size_t seed = 0) noexcept
{
    return ::qHash(int(error.kind()), seed);
}

} // namespace vantorel
