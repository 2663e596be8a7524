#pragma once

#include "core/platform/UserFacingError.h"

#include <QByteArray>
#include <QString>

namespace vantorel {

class SSHKnownHosts;

// A bastion presented a key other than the one remembered for its host id.
class SSHHostKeyError : public UserFacingError
{
public:
    enum class Kind { changed };

    explicit SSHHostKeyError(const QString &hostID);

    Kind kind() const { return Kind::changed; }
    QString hostID() const { return m_hostID; }

private:
    QString m_hostID;
};

// Trust on first use for one connection attempt: the first key a host id presents is
// remembered, later connections must present the same key.
class TOFUHostKeyValidator
{
public:
    explicit TOFUHostKeyValidator(const QString &hostID);
    TOFUHostKeyValidator(const QString &hostID, SSHKnownHosts &store);

    QString hostID() const { return m_hostID; }

    // keyBlob is the server's public host key in the SSH wire encoding. Returns normally when
    // the key is accepted; throws SSHHostKeyError when it differs from the remembered one
    // (nothing is written then).
    void validateHostKey(const QByteArray &keyBlob) const;

    // SHA-256 of the key blob as 64 lower-case hex digits.
    static QString fingerprint(const QByteArray &keyBlob);

private:
    QString m_hostID;
    SSHKnownHosts &m_store;
};

} // namespace vantorel
