#include "SSHKnownHosts.h"

#include "core/platform/UserDefaults.h"

#include <QMutexLocker>

namespace vantorel {

SSHKnownHosts &SSHKnownHosts::shared()
{
    static SSHKnownHosts *instance = new SSHKnownHosts(UserDefaults::standard());
    return *instance;
}

SSHKnownHosts::SSHKnownHosts(UserDefaults &defaults) : m_defaults(defaults) { }

QVariantMap SSHKnownHosts::readEntries() const
{
    const QVariant stored = m_defaults.value(defaultsKey());
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap entries = stored.toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
    }
    return entries;
}

SSHKnownHosts::Verdict SSHKnownHosts::check(const QString &hostID, const QString &fingerprint) const
{
    QMutexLocker lock(&m_lock);
    const QVariantMap entries = readEntries();
    const auto it = entries.constFind(hostID);
    if (it == entries.cend())
        return Verdict::absent;
    return it.value().toString() == fingerprint ? Verdict::match : Verdict::mismatch;
}

void SSHKnownHosts::remember(const QString &hostID, const QString &fingerprint)
{
    QMutexLocker lock(&m_lock);
    QVariantMap entries = readEntries();
    entries.insert(hostID, fingerprint);
    m_defaults.setValue(defaultsKey(), entries);
    m_defaults.sync();
}

} // namespace vantorel
