/*
 * Turns a tunnel error kind into the fixed message its base class carries.
 */
#include "SSHTunnelError.h"

namespace vantorel {

SSHTunnelError::SSHTunnelError(Kind kind) : UserFacingError(messageFor(kind)), m_kind(kind) { }

QString SSHTunnelError::messageFor(Kind kind)
{
    switch (kind) {
    case Kind::unsupportedKey:
        return QStringLiteral("Unsupported SSH private key. Use an OpenSSH ed25519 or RSA key.");
    case Kind::noPrivateKey:
        return QStringLiteral("No SSH private key was selected.");
    case Kind::notStarted:
        return QStringLiteral("SSH tunnel is not running.");
    }
    // Only a value outside the enum gets here; its message is a null QString.
    return {};
}

} // namespace vantorel
