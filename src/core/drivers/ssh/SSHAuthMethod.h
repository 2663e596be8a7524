#pragma once

#include "SSHTunnelSpec.h"

#include <QByteArray>
#include <QString>
#include <memory>

struct ssh_key_struct;

namespace vantorel {

// How the tunnel logs in: a user name with a password or with a private key already read
// and decrypted. Made before any network work, so an unreadable key fails at once.
class SSHAuthMethod
{
public:
    enum class Kind { password, ed25519, rsa };

    // Throws SSHTunnelError(unsupportedKey) when the key text is not an OpenSSH Ed25519 or
    // RSA private key that the passphrase opens.
    static SSHAuthMethod make(const SSHTunnelSpec &spec);

    Kind kind() const { return m_kind; }
    QByteArray username() const { return m_username; }
    QByteArray password() const { return m_password; }
    // The private key (owned by this object); null for password logins.
    ssh_key_struct *key() const { return m_key.get(); }

private:
    struct KeyFree
    {
        void operator()(ssh_key_struct *key) const;
    };

    Kind m_kind = Kind::password;
    QByteArray m_username;
    QByteArray m_password;
    std::shared_ptr<ssh_key_struct> m_key;
};

} // namespace vantorel
