#include "ProviderKeyPresence.h"

#include "AIService.h"
#include "core/platform/Background.h"
#include "core/store/KeychainStore.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPointer>

namespace vantorel {

ProviderKeyPresence &ProviderKeyPresence::shared()
{
    static ProviderKeyPresence *instance = new ProviderKeyPresence;
    return *instance;
}

ProviderKeyPresence::ProviderKeyPresence(QObject *parent) : QObject(parent)
{
    // A locked keyring may keep a read waiting on its prompt; one at a time is plenty.
    m_reads.setMaxThreadCount(1);
}

ProviderKeyPresence::State ProviderKeyPresence::state(const QString &providerID) const
{
    return m_states.value(providerID, State::unknown);
}

void ProviderKeyPresence::refresh(const QString &providerID)
{
    const quint64 generation = ++m_generations[providerID];
    read(QPointer<ProviderKeyPresence>(this), providerID, generation);
}

QCoro::Task<> ProviderKeyPresence::read(QPointer<ProviderKeyPresence> self, QString providerID,
                                        quint64 generation)
{
    QFuture<bool> reading = runInBackground(self->m_reads, [providerID] {
        try {
            const std::optional<QString> key
                = KeychainStore::readSecret(AIService::kKeychainService, providerID);
            return key && !key->isEmpty();
        } catch (const std::exception &) {
            return false;
        }
    });
    const bool present = co_await reading;
    if (self && self->m_generations.value(providerID) == generation)
        self->set(providerID, present ? State::present : State::absent);
}

void ProviderKeyPresence::noteStored(const QString &providerID, bool present)
{
    ++m_generations[providerID];
    set(providerID, present ? State::present : State::absent);
}

void ProviderKeyPresence::set(const QString &providerID, State state)
{
    if (m_states.value(providerID, State::unknown) == state)
        return;
    m_states.insert(providerID, state);
    Q_EMIT changed(providerID);
}

} // namespace vantorel
