#pragma once

#include "SQLServerLibrary.h"
#include "core/database/CellText.h"
#include "core/database/DatabaseDriver.h"
#include "core/database/QueryResult.h"
#include "core/database/RowCollector.h"
#include "core/store/ConnectionEnums.h"

#include <QCoroTask>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace vantorel {

class SerialQueue;

// One db-lib connection to one SQL Server. Operations are entered on the main thread; every
// db-lib call runs on the connection's serial queue (by default the one queue all SQL Server
// work of the process shares). Destroying the object does not close the handle.
class SQLServerConnection
{
public:
    struct Params
    {
        QString host;
        int port = 1433;
        QString username;
        QString password;
        QString database;
        QString appName;
        bool readOnly = false;
        qint32 loginTimeoutSeconds = 15;
        // 0 or less: no limit.
        qint32 queryTimeoutSeconds = 0;
        SSLMode sslMode = SSLMode::require;
    };

    explicit SQLServerConnection(SQLServerLibraryPtr library = SQLServerLibrary::freeTDS(),
                                 SerialQueue *queue = nullptr,
                                 RowCollectorLimits limits = RowCollectorLimits());
    ~SQLServerConnection();
    SQLServerConnection(const SQLServerConnection &) = delete;
    SQLServerConnection &operator=(const SQLServerConnection &) = delete;

    // Answers the server's version text; throws QueryRunError.
    QCoro::Task<QString> connect(Params params);
    // Values are sent as NVARCHAR parameters @p1, @p2, … of the text, never written into it.
    // rolledBack: the batch runs inside a transaction that is rolled back whatever it did, as
    // every batch of a read-only connection does.
    QCoro::Task<QueryResult> execute(QString sql, BindValues values = {}, bool rolledBack = false);
    // Never fails.
    QCoro::Task<> close();

    // The server process id, 0 until connected.
    qint32 spid() const;
    // A statement of this connection is on the server right now.
    bool isRunning() const;

    // The queue "vantorel.sqlserver" shared by every connection of the process.
    static SerialQueue &sharedQueue();

    // db-lib's handlers land here (on the thread that made the db-lib call). The first text
    // reported since the last reset is kept; server messages count from severity 11.
    static int messageHandler(int severity, const char *text);
    static int errorHandler(const char *text, int libraryError = 0);
    static std::optional<QString> lastError();
    static void resetLastError();

    // The current row's cell of column (from 1) as text; absent for NULL and for a value
    // that does not convert.
    static CellText columnText(SQLServerLibrary &library, SQLServerLibrary::Handle handle,
                               int column);
    // The data type name shown for a db-lib type code.
    static QString typeName(int code);
    // The first non-empty line of @@VERSION, trimmed.
    static QString versionText(const std::optional<QString> &value);

    struct State;

private:
    std::shared_ptr<State> m_state;
    SerialQueue *m_queue;
};

} // namespace vantorel
