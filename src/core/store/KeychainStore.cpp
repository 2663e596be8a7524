/*
 * Stores, reads and deletes text secrets through a replaceable backend and turns its status
 * numbers into optionals or KeychainError. Operations fetch the backend through currentBackend()
 * when called, so an override installed by setBackend() applies from the next call on. The default
 * backend posts a QtKeychain job to its own thread, waits there in a nested event loop and wakes
 * the blocked caller through a promise. The in-memory backend answers with the same status
 * numbers, so the store's own code is the same for both.
 */
#include "KeychainStore.h"

#include "core/platform/Background.h"
#include "core/platform/Logging.h"

#include <QCoroFuture>
#include <QEventLoop>
#include <QFuture>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace vantorel {

namespace {

// How long one job's event loop waits before it is told to quit; if the job has not finished by
// then, the caller gets kStatusNotAvailable.
constexpr int kSecretServiceTimeoutMs = 30000;

qint32 statusOf(QKeychain::Error error)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points out a
    // new QtKeychain error. Values without a case of their own end as kStatusInternal.
    switch (error) {
    case QKeychain::NoError:
        return KeychainStore::kStatusSuccess;
    case QKeychain::EntryNotFound:
        return KeychainStore::kStatusItemNotFound;
    case QKeychain::AccessDeniedByUser:
        return KeychainStore::kStatusUserCanceled;
    case QKeychain::AccessDenied:
        return KeychainStore::kStatusAuthFailed;
    case QKeychain::NoBackendAvailable:
        return KeychainStore::kStatusNotAvailable;
    case QKeychain::NotImplemented:
        return KeychainStore::kStatusUnimplemented;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return KeychainStore::kStatusInternal;
}

// Runs QtKeychain jobs on a thread of their own with its own event loop; callers block on
// the answer. Secrets only ever pass through memory here, never a log.
class SecretServiceBackend : public KeychainStore::Backend
{
public:
    // The context object moves before the thread starts, so functors posted to it run on m_thread
    // and not on the constructing thread.
    SecretServiceBackend()
    {
        m_thread.setObjectName(QStringLiteral("vantorel.keychain"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    // quit() only asks the event loop to end; wait() is needed because a QThread must not be
    // destroyed while it still runs.
    ~SecretServiceBackend() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    qint32 read(const QString &service, const QString &account, QByteArray *data) override
    {
        // The closure copies service and account, as it runs on the worker. The job is also
        // created there, so that it belongs to the thread whose event loop serves it.
        return run(
            [=](QKeychain::Job *&job) {
                auto *read = new QKeychain::ReadPasswordJob(service);
                read->setKey(account);
                job = read;
            },
            data);
    }

    qint32 write(const QString &service, const QString &account, const QByteArray &data) override
    {
        return run(
            [=](QKeychain::Job *&job) {
                auto *write = new QKeychain::WritePasswordJob(service);
                write->setKey(account);
                // Binary data keeps the encoded bytes exactly as saveSecret() made them.
                write->setBinaryData(data);
                job = write;
            },
            nullptr);
    }

    qint32 remove(const QString &service, const QString &account) override
    {
        return run(
            [=](QKeychain::Job *&job) {
                auto *remove = new QKeychain::DeletePasswordJob(service);
                remove->setKey(account);
                job = remove;
            },
            nullptr);
    }

private:
    // Runs one job on the worker and blocks the caller until its answer is there. makeJob must set
    // its argument to a new job that has not been started; data may be null when the caller wants
    // only the status.
    template<typename MakeJob>
    qint32 run(MakeJob makeJob, QByteArray *data)
    {
        struct Answer
        {
            qint32 status = KeychainStore::kStatusNotAvailable;
            QByteArray data;
        };
        // Shared, because the worker still touches the promise after the waiter wakes.
        auto promise = std::make_shared<QPromise<Answer>>();
        QFuture<Answer> future = promise->future();
        promise->start();
        QMetaObject::invokeMethod(&m_context, [promise, makeJob]() {
            QKeychain::Job *job = nullptr;
            makeJob(job);
            job->setAutoDelete(true);
            // QtKeychain could otherwise fall back to storing the secret in plain text when it
            // finds no keychain.
            job->setInsecureFallback(false);
            QEventLoop loop;
            // Connected before start(), so that an early finish is not missed.
            QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(kSecretServiceTimeoutMs, &loop, &QEventLoop::quit);
            // Both the finished job and the timer end the loop; this flag tells which of them it
            // was.
            bool finished = false;
            QObject::connect(job, &QKeychain::Job::finished, &loop,
                             [&finished] { finished = true; });
            job->start();
            loop.exec();
            Answer answer;
            if (!finished) {
                qCWarning(lcKeychain) << "the secret service did not answer in time";
                answer.status = KeychainStore::kStatusNotAvailable;
                // The job may still finish later, when the local loop and flag are gone. It then
                // deletes itself, being set to auto-delete.
                job->disconnect(&loop);
            } else {
                answer.status = statusOf(job->error());
                // A missing entry is an ordinary answer to a read, so it is not logged.
                if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
                    qCWarning(lcKeychain) << "secret service error" << job->error();
                // The cast gives null for write and delete jobs, whose answer carries no data.
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
                    answer.data = read->binaryData();
            }
            // The result goes in before finish(), because finish() is what lets the caller go on
            // to result().
            promise->addResult(answer);
            promise->finish();
        });
        future.waitForFinished();
        const Answer answer = future.result();
        if (data)
            *data = answer.data;
        return answer.status;
    }

    QThread m_thread;
    QObject m_context;
};

struct BackendSlot
{
    QMutex mutex;
    // Null means that the secret service is used.
    std::shared_ptr<KeychainStore::Backend> override;
};

BackendSlot &slot()
{
    static BackendSlot instance;
    return instance;
}

// Returns a shared pointer, so a backend replaced during a call lives until that call ends. The
// lock is released before the caller starts its possibly long wait.
std::shared_ptr<KeychainStore::Backend> currentBackend()
{
    {
        QMutexLocker lock(&slot().mutex);
        if (slot().override)
            return slot().override;
    }
    return KeychainStore::secretServiceBackend();
}

} // namespace

KeychainStore::KeychainError::KeychainError(Kind kind, qint32 status, const QString &message)
    : UserFacingError(message), m_kind(kind), m_status(status)
{ }

KeychainStore::KeychainError KeychainStore::KeychainError::unexpectedStatus(qint32 status)
{
    return KeychainError(Kind::unexpectedStatus, status,
                         QStringLiteral("Keychain error (status %1).").arg(status));
}

KeychainStore::KeychainError KeychainStore::KeychainError::encodingFailed()
{
    // No backend was asked, so the status is 0, the same as success; callers must look at kind().
    return KeychainError(Kind::encodingFailed, 0, QStringLiteral("Could not encode value."));
}

// Gives nullopt both for a missing item and for bytes that are not valid UTF-8; in the second case
// hasSecret() still answers true.
std::optional<QString> KeychainStore::readSecret(const QString &service, const QString &account)
{
    QByteArray data;
    const qint32 status = currentBackend()->read(service, account, &data);
    if (status == kStatusItemNotFound)
        return std::nullopt;
    if (status != kStatusSuccess)
        throw KeychainError::unexpectedStatus(status);
    // Stateless makes a sequence cut off at the end an error: the bytes E2 82, a euro sign without
    // its last byte, are refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy and the conversion to QString does the work, so hasError() has to come
    // after it.
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The strings are taken by value because a coroutine can outlive the caller's arguments.
QCoro::Task<std::optional<QString>>
KeychainStore::readSecretInBackground(QThreadPool &pool, QString service, QString account)
{
    QFuture<std::optional<QString>> read
        = runInBackground(pool, [service = std::move(service), account = std::move(account)] {
              return readSecret(service, account);
          });
    co_return co_await read;
}

bool KeychainStore::hasSecret(const QString &service, const QString &account)
{
    QByteArray data;
    const qint32 status = currentBackend()->read(service, account, &data);
    if (status == kStatusItemNotFound)
        return false;
    if (status != kStatusSuccess)
        throw KeychainError::unexpectedStatus(status);
    return true;
}

void KeychainStore::saveSecret(const QString &value, const QString &service, const QString &account)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray data = encoder.encode(value);
    // An unpaired surrogate has no UTF-8 form. Throwing before the write leaves an earlier secret
    // in place.
    if (encoder.hasError())
        throw KeychainError::encodingFailed();
    const qint32 status = currentBackend()->write(service, account, data);
    if (status != kStatusSuccess)
        throw KeychainError::unexpectedStatus(status);
}

void KeychainStore::deleteSecret(const QString &service, const QString &account)
{
    const qint32 status = currentBackend()->remove(service, account);
    // Deleting an item that does not exist counts as done, so the call can be repeated.
    if (status != kStatusSuccess && status != kStatusItemNotFound)
        throw KeychainError::unexpectedStatus(status);
}

void KeychainStore::setBackend(std::shared_ptr<Backend> backend)
{
    QMutexLocker lock(&slot().mutex);
    slot().override = std::move(backend);
}

std::shared_ptr<KeychainStore::Backend> KeychainStore::secretServiceBackend()
{
    // Made on first request, so the worker thread does not start while an override serves all
    // calls.
    static std::shared_ptr<Backend> backend = std::make_shared<SecretServiceBackend>();
    return backend;
}

// Takes the planned failure and clears it, so it hits one call only. Zero means none is planned,
// and a failing call leaves the items and the caller's buffer untouched.
qint32 InMemoryKeychainBackend::takeFailure()
{
    const qint32 failure = m_nextFailure;
    m_nextFailure = 0;
    return failure;
}

qint32 InMemoryKeychainBackend::read(const QString &service, const QString &account,
                                     QByteArray *data)
{
    if (const qint32 failure = takeFailure())
        return failure;
    const auto it = m_items.find({service, account});
    if (it == m_items.end())
        return KeychainStore::kStatusItemNotFound;
    *data = it->second;
    return KeychainStore::kStatusSuccess;
}

qint32 InMemoryKeychainBackend::write(const QString &service, const QString &account,
                                      const QByteArray &data)
{
    if (const qint32 failure = takeFailure())
        return failure;
    m_items[{service, account}] = data;
    return KeychainStore::kStatusSuccess;
}

qint32 InMemoryKeychainBackend::remove(const QString &service, const QString &account)
{
    if (const qint32 failure = takeFailure())
        return failure;
    return m_items.erase({service, account}) ? KeychainStore::kStatusSuccess
                                             : KeychainStore::kStatusItemNotFound;
}

} // namespace vantorel
