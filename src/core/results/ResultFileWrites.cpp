/*
 * Runs file exports on a pool of one thread and reports how each ended, to the console and by
 * signals. A start overload hands the rows to ResultFileExport::start, adds a step that tells of
 * unsupported values, and passes the future to watch, which logs the outcome and settles the
 * future the caller holds. keepFetch covers the stage before, when the rows are still being
 * fetched. m_running and m_fetches hold the tokens of work under way, so that the destructor can
 * cancel it.
 */
#include "ResultFileWrites.h"

#include "ResultFileExport.h"

#include "core/platform/UserFacingError.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPromise>
#include <memory>

namespace vantorel {

ResultFileWrites::ResultFileWrites(ConsoleSink console, QObject *parent)
    : QObject(parent), m_console(std::move(console))
{
    m_pool.setObjectName(QStringLiteral("Result export"));
    // Files are written one after another: two large exports at once only compete for the disk.
    m_pool.setMaxThreadCount(1);
}

ResultFileWrites::~ResultFileWrites()
{
    // Everything is cancelled before the wait below, which would otherwise last until the running
    // and queued writes were complete. The wait also matters because the step added in startWrite
    // uses a plain pointer to this object from the worker.
    for (const CancellationToken &token : std::as_const(m_fetches))
        token.cancel();
    for (const CancellationToken &token : std::as_const(m_running))
        token.cancel();
    // A cancelled write stops within a few rows and removes its temporary file.
    m_pool.waitForDone();
}

namespace {

// A written file that holds a driver's text for unreadable values is told to the console
// first, from the worker, before the write counts as ended.
template<typename Rows>
QFuture<void> startWrite(ResultFileWrites *writes, QThreadPool &pool, const QString &path,
                         ExportFormat format, const QStringList &columnNames, const Rows &rows,
                         const CancellationToken &token, const ConsoleSink &console)
{
    // This step runs only after a write that succeeded; an exception skips it and passes into the
    // returned future.
    return ResultFileExport::start(pool, path, format, columnNames, rows, token)
        .then(QtFuture::Launch::Sync, [writes, path, console](const QStringList &unsupported) {
            if (unsupported.isEmpty() || !console)
                return;
            const ConsoleEntry entry(ConsoleEntry::Kind::error,
                                     ResultFileExport::unsupportedValuesMessage(path, unsupported));
            // Called from the worker, this queues the entry to the thread of writes. It is posted
            // before the future finishes, so it comes ahead of the outcome that watch logs.
            QMetaObject::invokeMethod(writes, [console, entry] { console(entry); });
        });
}

} // namespace

QFuture<void> ResultFileWrites::start(const QString &path, ExportFormat format,
                                      const QStringList &columnNames, const RowStore &rows)
{
    // Each write has its own token; the copy that watch keeps in m_running is the one the
    // destructor cancels.
    const CancellationToken token;
    return watch(startWrite(this, m_pool, path, format, columnNames, rows, token, m_console), path,
                 token);
}

QFuture<void> ResultFileWrites::start(const QString &path, ExportFormat format,
                                      const QStringList &columnNames, const QList<Row> &rows)
{
    const CancellationToken token;
    return watch(startWrite(this, m_pool, path, format, columnNames, rows, token, m_console), path,
                 token);
}

void ResultFileWrites::keepFetch(QCoro::Task<std::optional<FetchedExport>> fetch,
                                 std::function<void(const FetchedExport &)> then,
                                 CancellationToken stop)
{
    m_fetches.append(stop);
    // The coroutine can outlive this object, so it gets a QPointer and takes everything else by
    // value.
    awaitFetch(QPointer<ResultFileWrites>(this), std::move(fetch), std::move(then),
               std::move(stop));
}

QCoro::Task<> ResultFileWrites::awaitFetch(QPointer<ResultFileWrites> self,
                                           QCoro::Task<std::optional<FetchedExport>> fetch,
                                           std::function<void(const FetchedExport &)> then,
                                           CancellationToken stop)
{
    std::optional<FetchedExport> fetched;
    try {
        fetched = co_await std::move(fetch);
    } catch (...) {
        // A fetch tells its own failure; there is nothing to save.
    }
    // Has to come before m_fetches is touched, as the object may have been destroyed during the
    // wait. The callback is then dropped as well.
    if (!self)
        co_return;
    self->m_fetches.removeOne(stop);
    // Empty both when the fetch threw and when it ended without a result.
    if (fetched && then)
        then(*fetched);
}

QString ResultFileWrites::writtenMessage(const QString &path)
{
    return QStringLiteral("Exported to ") + QDir::toNativeSeparators(path);
}

QString ResultFileWrites::failedMessage(const QString &path, const QString &description)
{
    return QStringLiteral("Export to %1 failed: %2")
        .arg(QDir::toNativeSeparators(path), description);
}

QFuture<void> ResultFileWrites::watch(QFuture<void> future, const QString &path,
                                      const CancellationToken &token)
{
    m_running.append(token);
    // Settled once the outcome is logged, so whoever waits on it sees the console entry.
    auto outcome = std::make_shared<QPromise<void>>();
    // If this object is destroyed before the write is reported, the promise goes with the
    // connection below, and QPromise then cancels the caller's future.
    outcome->start();
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, token, outcome] {
        // Deleted later rather than now, because this runs inside the watcher's own signal and its
        // future is still read below.
        watcher->deleteLater();
        m_running.removeAll(token);
        try {
            // The future has already finished, so this does not block; it is called to rethrow the
            // exception the write ended with, if there is one.
            watcher->future().waitForFinished();
            log(ConsoleEntry(ConsoleEntry::Kind::notice, writtenMessage(path)));
            Q_EMIT written(path);
        } catch (const CancelledError &) {
            // A cancelled write is neither logged nor signalled; only the holder of the future
            // learns of it.
            outcome->setException(std::current_exception());
        } catch (...) {
            const QString description = errorDescription(std::current_exception());
            log(ConsoleEntry(ConsoleEntry::Kind::error, failedMessage(path, description)));
            outcome->setException(std::current_exception());
            Q_EMIT failed(path, description);
        }
        // Reached from all three branches, after the signals, so direct receivers have run before
        // the future counts as finished.
        outcome->finish();
    });
    // Set only after the connection is made, so the end of a write that has already finished is
    // not missed.
    watcher->setFuture(future);
    return outcome->future();
}

void ResultFileWrites::log(const ConsoleEntry &entry) const
{
    if (m_console)
        m_console(entry);
}

} // namespace vantorel
