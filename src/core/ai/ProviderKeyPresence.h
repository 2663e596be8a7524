#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

namespace vantorel {

// Whether a hosted provider's API key is in the keyring, cached so that views never read the
// keyring while they draw. Only "a non-empty key exists" is kept; the key itself is dropped as
// soon as it is read and never logged. Main thread.
class ProviderKeyPresence : public QObject
{
    Q_OBJECT
public:
    enum class State { unknown, present, absent };

    // The map of the process.
    static ProviderKeyPresence &shared();

    explicit ProviderKeyPresence(QObject *parent = nullptr);

    State state(const QString &providerID) const;
    // Reads the provider's item off the main thread; a failed read counts as absent. A note
    // made while the read runs wins over its answer.
    void refresh(const QString &providerID);
    // A read only while the answer is unknown and none is under way: callers that merely need
    // an answer ask as often as they like.
    void request(const QString &providerID);
    bool isReading(const QString &providerID) const { return m_reading.contains(providerID); }
    // What a writer of the key knows at once: it stored (or removed) the key.
    void noteStored(const QString &providerID, bool present);

Q_SIGNALS:
    void changed(const QString &providerID);

private:
    static QCoro::Task<> read(QPointer<ProviderKeyPresence> self, QString providerID,
                              quint64 generation);
    void set(const QString &providerID, State state);

    QHash<QString, State> m_states;
    // Per provider: bumped by every note and read, so an older read's answer is dropped.
    QHash<QString, quint64> m_generations;
    // Providers with a read under way, however many.
    QHash<QString, int> m_reading;
    QThreadPool m_reads;
};

} // namespace vantorel
