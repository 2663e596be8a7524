#include "SSHAuthMethod.h"

#include "SSHTunnelError.h"

#include <libssh/libssh.h>

namespace vantorel {

void SSHAuthMethod::KeyFree::operator()(ssh_key_struct *key) const
{
    ssh_key_free(key);
}

SSHAuthMethod SSHAuthMethod::make(const SSHTunnelSpec &spec)
{
    SSHAuthMethod method;
    method.m_username = spec.username.toUtf8();
    if (const auto *password = std::get_if<SSHTunnelSpec::Password>(&spec.auth)) {
        method.m_kind = Kind::password;
        method.m_password = password->password.toUtf8();
        return method;
    }
    const auto &privateKey = std::get<SSHTunnelSpec::PrivateKey>(spec.auth);
    // Only the OpenSSH container is accepted; libssh would also read PEM and PKCS#8 keys.
    const QByteArray text = privateKey.openSSH.trimmed().toUtf8();
    if (!text.startsWith("-----BEGIN OPENSSH PRIVATE KEY-----"))
        throw SSHTunnelError(SSHTunnelError::Kind::unsupportedKey);
    // An empty passphrase is still a passphrase; only an absent one means "not encrypted".
    const QByteArray passphrase
        = privateKey.passphrase ? privateKey.passphrase->toUtf8() : QByteArray();
    ssh_key key = nullptr;
    const int rc = ssh_pki_import_privkey_base64(
        text.constData(), privateKey.passphrase ? passphrase.constData() : nullptr, nullptr,
        nullptr, &key);
    if (rc != SSH_OK || key == nullptr)
        throw SSHTunnelError(SSHTunnelError::Kind::unsupportedKey);
    std::shared_ptr<ssh_key_struct> owned(key, KeyFree());
    switch (ssh_key_type(key)) {
    case SSH_KEYTYPE_ED25519:
        method.m_kind = Kind::ed25519;
        break;
    case SSH_KEYTYPE_RSA:
        method.m_kind = Kind::rsa;
        break;
    default:
        throw SSHTunnelError(SSHTunnelError::Kind::unsupportedKey);
    }
    method.m_key = std::move(owned);
    return method;
}

} // namespace vantorel
