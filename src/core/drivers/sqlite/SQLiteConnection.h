#pragma once

#include "core/database/QueryResult.h"
#include "core/database/RowCollector.h"
#include "core/platform/CancellationToken.h"
#include "core/store/SQLiteCipher.h"
#include "core/store/SQLiteCipherParams.h"
#include "core/store/SQLiteKey.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace vantorel {

class SerialQueue;

// One SQLite3 Multiple Ciphers handle and the serial queue ("vantorel.sqlite") on which every
// engine call for it runs, so statements of one connection never overlap while separate
// connections run in parallel. Created and used on the main thread; the asynchronous
// operations suspend the caller until their work item on the queue has finished.
class SQLiteConnection
{
public:
    struct Limits
    {
        // Row cap and spill thresholds, the same as the network drivers', so a large result
        // goes to a row file instead of exhausting memory.
        RowCollectorLimits rows;
        // How long a locked database is retried before a statement fails.
        int busyTimeoutMS = 3000;
        // Virtual-machine steps between two looks at the cancellation token.
        int progressInterval = 1000;
    };

    SQLiteConnection();
    explicit SQLiteConnection(Limits limits);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection &) = delete;
    SQLiteConnection &operator=(const SQLiteConnection &) = delete;

    // Opens (a read-write open creates a missing file only when asked to), keys the file when
    // a key is given and proves it readable; returns "SQLite <library version>". A missing
    // file that is not to be created fails with a message naming its path. Throws
    // QueryRunError.
    QCoro::Task<QString> open(QString path, bool readOnly, std::optional<SQLiteCipher> cipher,
                              std::optional<SQLiteKey> key, SQLiteCipherParams params,
                              bool createIfMissing = true);
    // Runs one statement; binds fill ?1…?n in order (absent values bind NULL). A cancelled token
    // or interrupt() ends it with "Query cancelled.". Throws QueryRunError.
    QCoro::Task<QueryResult> run(QString sql, QList<std::optional<QString>> binds,
                                 CancellationToken token = CancellationToken());
    // Runs one statement only when the engine sees that it cannot write.
    QCoro::Task<QueryResult> runReadOnly(QString sql,
                                         CancellationToken token = CancellationToken());
    // Closes the handle when there is one; never fails.
    QCoro::Task<> close();

    // Interrupts the statement stepping on the queue, from the main thread. A handle that is
    // being closed or is already closed is never touched.
    void interrupt();
    bool hasHandle() const;

    // Probes for the connection editor, on the caller's thread with a temporary handle.
    static bool canOpenWithoutKey(const QString &path);
    static bool looksEncrypted(const QString &path);

    struct State;

private:
    Limits m_limits;
    std::shared_ptr<State> m_state;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace vantorel
