#pragma once

#include "ExportFormat.h"

#include "core/database/CellText.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/RowStore.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <functional>
#include <optional>

namespace vantorel {

// The rows an export fetched before it asks where they go.
struct FetchedExport
{
    QStringList columnNames;
    RowStore rows;
};

// The export files a workspace writes. They belong to the workspace, not to the grid that
// asked: a grid rebuilt meanwhile (a re-run, a refresh after a commit, a tab parked) leaves
// its write running to its end, and the outcome goes to the workspace's console. Going away
// (the workspace closing) cancels the writes still running and waits for them to stop, which
// leaves nothing behind. Main thread only; the writes run on a pool of its own.
class ResultFileWrites : public QObject
{
    Q_OBJECT
public:
    explicit ResultFileWrites(ConsoleSink console, QObject *parent = nullptr);
    ~ResultFileWrites() override;

    // The future carries the write's error; it finishes after the console entry is made.
    QFuture<void> start(const QString &path, ExportFormat format, const QStringList &columnNames,
                        const RowStore &rows);
    QFuture<void> start(const QString &path, ExportFormat format, const QStringList &columnNames,
                        const QList<Row> &rows);

    // An export whose rows are still being fetched (a whole table's, say). The fetch is the
    // writer's from now on and its rows go to then, which asks where to save them and starts
    // the write: whoever asked may go meanwhile. A fetch ends with nothing once it has told
    // the console why there is no file. The writer going away cancels stop, which must end
    // the fetch's statement on the server, and drops whatever rows still come.
    void keepFetch(QCoro::Task<std::optional<FetchedExport>> fetch,
                   std::function<void(const FetchedExport &)> then, CancellationToken stop);

    bool isWriting() const { return !m_running.isEmpty() || !m_fetches.isEmpty(); }
    // The pool the writes run on, one at a time in the order started.
    QThreadPool &pool() { return m_pool; }

    static QString writtenMessage(const QString &path);
    static QString failedMessage(const QString &path, const QString &description);

Q_SIGNALS:
    void written(const QString &path);
    void failed(const QString &path, const QString &description);

private:
    static QCoro::Task<> awaitFetch(QPointer<ResultFileWrites> self,
                                    QCoro::Task<std::optional<FetchedExport>> fetch,
                                    std::function<void(const FetchedExport &)> then,
                                    CancellationToken stop);
    QFuture<void> watch(QFuture<void> future, const QString &path, const CancellationToken &token);
    void log(const ConsoleEntry &entry) const;

    QThreadPool m_pool;
    ConsoleSink m_console;
    QList<CancellationToken> m_running;
    QList<CancellationToken> m_fetches;
};

} // namespace vantorel
