/*
 * Remembers for each provider whether the keychain holds a key, and signals when that answer
 * changes. request() starts a read only while the state is unknown and none is running; refresh()
 * always starts one. Reads end in set(), as does noteStored(), and a generation number per
 * provider decides whose answer counts.
 */
#include "ProviderKeyPresence.h"

#include "AIService.h"
#include "core/store/KeychainStore.h"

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
    // Counted before read() starts, since the coroutine runs at once and takes its own count off
    // at the end.
    ++m_reading[providerID];
    read(QPointer<ProviderKeyPresence>(this), providerID, generation);
}

void ProviderKeyPresence::request(const QString &providerID)
{
    if (state(providerID) == State::unknown && !isReading(providerID))
        refresh(providerID);
}

QCoro::Task<> ProviderKeyPresence::read(QPointer<ProviderKeyPresence> self, QString providerID,
                                        quint64 generation)
{
    std::optional<QString> key;
    try {
        key = co_await KeychainStore::readSecretInBackground(
            self->m_reads, AIService::kKeychainService, providerID);
    } catch (const std::exception &) {
        // A failed read counts as no key, so the state becomes absent rather than staying unknown.
        key.reset();
    }
    // Only "non-empty" is kept: the key's text lives no longer than this read.
    const bool present = key && !key->isEmpty();
    key.reset();
    if (!self)
        co_return;
    if (--self->m_reading[providerID] <= 0)
        self->m_reading.remove(providerID);
    // Only the newest generation may write: if a read starts as 1 and noteStored() raises the
    // number to 2, the read's late result is dropped.
    if (self->m_generations.value(providerID) == generation)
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
