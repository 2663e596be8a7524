#pragma once

#include "core/platform/UserFacingError.h"

namespace vantorel {

class SSHTunnelError : public UserFacingError
{
public:
    enum class Kind { unsupportedKey, noPrivateKey, notStarted };

    explicit SSHTunnelError(Kind kind);

    Kind kind() const { return m_kind; }
    static QString messageFor(Kind kind);

private:
    Kind m_kind;
};

// A failure of the SSH connection itself (unreachable bastion, refused login, time-out, a
// refused forward), carrying the client library's or the system's own text.
class SSHConnectionError : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

} // namespace vantorel
