/*
 * Checks a server's host key against a known-hosts store. Validation hashes the raw key blob, asks
 * the store for its verdict on that fingerprint under the host id, and then remembers it, accepts
 * it or throws. The store is handed the fingerprint text and not the blob, so a change to how the
 * text is spelt would make keys remembered earlier look changed.
 */
#include "TOFUHostKeyValidator.h"

#include "HexDigest.h"
#include "SSHKnownHosts.h"

#include <openssl/sha.h>

namespace vantorel {

SSHHostKeyError::SSHHostKeyError(const QString &hostID)
    : UserFacingError(QStringLiteral("The SSH host key for %1 has changed since you last "
                                     "connected. This may be a legitimate server change — or a "
                                     "man-in-the-middle attack. Connection blocked for safety.")
                          .arg(hostID)),
      m_hostID(hostID)
{ }

TOFUHostKeyValidator::TOFUHostKeyValidator(const QString &hostID)
    : TOFUHostKeyValidator(hostID, SSHKnownHosts::shared())
{ }

// Held by reference, so the store must outlive the validator.
TOFUHostKeyValidator::TOFUHostKeyValidator(const QString &hostID, SSHKnownHosts &store)
    : m_hostID(hostID), m_store(store)
{ }

QString TOFUHostKeyValidator::fingerprint(const QByteArray &keyBlob)
{
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char *>(keyBlob.constData()), size_t(keyBlob.size()),
           reinterpret_cast<unsigned char *>(digest.data()));
    return hexDigest(digest).join(QString());
}

void TOFUHostKeyValidator::validateHostKey(const QByteArray &keyBlob) const
{
    const QString print = fingerprint(keyBlob);
    switch (m_store.check(m_hostID, print)) {
    case SSHKnownHosts::Verdict::absent:
        m_store.remember(m_hostID, print);
        return;
    case SSHKnownHosts::Verdict::match:
        return;
    case SSHKnownHosts::Verdict::mismatch:
        throw SSHHostKeyError(m_hostID);
    }
}

} // namespace vantorel
