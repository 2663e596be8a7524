#pragma once

#include <QMutex>
#include <QString>
#include <QVariantMap>

namespace vantorel {

class UserDefaults;

// Host keys trusted on first use by the in-process tunnel: host id ("host:port", the host
// exactly as configured) → SHA-256 of the host key blob in lower-case hex, kept in the user
// defaults under one key. Entries are never removed by the app.
class SSHKnownHosts
{
public:
    enum class Verdict { match, absent, mismatch };

    static SSHKnownHosts &shared();
    explicit SSHKnownHosts(UserDefaults &defaults);

    QString defaultsKey() const { return QStringLiteral("ssh.knownHosts"); }

    Verdict check(const QString &hostID, const QString &fingerprint) const;
    void remember(const QString &hostID, const QString &fingerprint);

private:
    // A stored value that isn't a dictionary of texts counts as empty.
    QVariantMap readEntries() const;

    UserDefaults &m_defaults;
    mutable QMutex m_lock;
};

} // namespace vantorel
