#include "SecretChangeSet.h"

#include "core/store/KeychainStore.h"

namespace vantorel {

namespace {

void write(const QString &service, const QString &account, const std::optional<QString> &value)
{
    if (value)
        KeychainStore::saveSecret(*value, service, account);
    else
        KeychainStore::deleteSecret(service, account);
}

void writeQuietly(const QString &service, const QString &account,
                  const std::optional<QString> &value)
{
    try {
        write(service, account, value);
    } catch (const std::exception &) {
        // The save's own error is the one to report; nothing more can be done here.
    }
}

} // namespace

void SecretChangeSet::apply()
{
    m_applied.clear();
    try {
        for (const Change &change : std::as_const(m_changes)) {
            // Read first: an item that cannot be read could not be put back.
            Prior prior {change.service, change.account,
                         KeychainStore::readSecret(change.service, change.account)};
            write(change.service, change.account, change.value);
            m_applied.append(std::move(prior));
        }
    } catch (...) {
        restore();
        throw;
    }
}

void SecretChangeSet::restore()
{
    // Last change first, so an item touched twice ends as it began.
    while (!m_applied.isEmpty()) {
        const Prior prior = m_applied.takeLast();
        writeQuietly(prior.service, prior.account, prior.value);
    }
}

void SecretChangeSet::removeApplied()
{
    while (!m_applied.isEmpty()) {
        const Prior prior = m_applied.takeLast();
        writeQuietly(prior.service, prior.account, std::nullopt);
    }
}

} // namespace vantorel
