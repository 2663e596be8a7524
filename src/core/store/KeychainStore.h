#pragma once

#include "core/platform/UserFacingError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QThreadPool>
#include <map>
#include <memory>
#include <optional>

namespace vantorel {

// Where secrets live: generic-password items in the user's secret store, one per
// (service, account), holding the secret's UTF-8 bytes. Synchronous for callers; the secret
// service itself is driven on a helper thread, so the main thread never runs a nested loop.
class KeychainStore
{
public:
    // Status numbers of the platform keychain, kept so that messages stay the same everywhere.
    static constexpr qint32 kStatusSuccess = 0;
    static constexpr qint32 kStatusItemNotFound = -25300;
    static constexpr qint32 kStatusAuthFailed = -25293;
    static constexpr qint32 kStatusUserCanceled = -128;
    static constexpr qint32 kStatusNotAvailable = -25291;
    static constexpr qint32 kStatusUnimplemented = -4;
    static constexpr qint32 kStatusInternal = -2070;

    class KeychainError : public UserFacingError
    {
    public:
        enum class Kind { unexpectedStatus, encodingFailed };
        static KeychainError unexpectedStatus(qint32 status);
        static KeychainError encodingFailed();
        Kind kind() const { return m_kind; }
        qint32 status() const { return m_status; }

    private:
        KeychainError(Kind kind, qint32 status, const QString &message);
        Kind m_kind;
        qint32 m_status;
    };

    // What the store runs on: the desktop's secret service, or memory in tests. Each call
    // answers a keychain status; read fills data on success.
    class Backend
    {
    public:
        virtual ~Backend() = default;
        virtual qint32 read(const QString &service, const QString &account, QByteArray *data) = 0;
        virtual qint32 write(const QString &service, const QString &account, const QByteArray &data)
            = 0;
        virtual qint32 remove(const QString &service, const QString &account) = 0;
    };

    static std::optional<QString> readSecret(const QString &service, const QString &account);
    // readSecret on one of pool's threads, awaited from the main thread: a locked secret service
    // may keep a read waiting on its unlock prompt, and the windows keep working meanwhile.
    static QCoro::Task<std::optional<QString>>
    readSecretInBackground(QThreadPool &pool, QString service, QString account);
    // Whether an item of that service and account exists, whatever its data; a failing status
    // throws as readSecret does.
    static bool hasSecret(const QString &service, const QString &account);
    static void saveSecret(const QString &value, const QString &service, const QString &account);
    static void deleteSecret(const QString &service, const QString &account);

    // Replaces the backend (nullptr restores the secret service). Tests only.
    static void setBackend(std::shared_ptr<Backend> backend);
    static std::shared_ptr<Backend> secretServiceBackend();
};

// A keychain in memory, for tests and previews; can be told to fail its next call.
class InMemoryKeychainBackend : public KeychainStore::Backend
{
public:
    qint32 read(const QString &service, const QString &account, QByteArray *data) override;
    qint32 write(const QString &service, const QString &account, const QByteArray &data) override;
    qint32 remove(const QString &service, const QString &account) override;

    void failNextCall(qint32 status) { m_nextFailure = status; }
    int itemCount() const { return int(m_items.size()); }

private:
    qint32 takeFailure();
    std::map<std::pair<QString, QString>, QByteArray> m_items;
    qint32 m_nextFailure = 0;
};

} // namespace vantorel
