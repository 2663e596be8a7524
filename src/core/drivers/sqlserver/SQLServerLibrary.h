#pragma once

#include "core/store/ConnectionEnums.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace vantorel {

// The db-lib calls the SQL Server connection makes, one virtual per library function, so the
// connection's logic can run against a scripted stand-in. Return codes are db-lib's own.
// The real library reports server messages and library errors through the connection's
// handlers (SQLServerConnection::onServerMessage / onLibraryError) from inside these calls,
// on the calling thread.
class SQLServerLibrary
{
public:
    using Handle = void *; // DBPROCESS *
    using Login = void *; // LOGINREC *

    // db-lib's codes.
    static constexpr int fail = 0;
    static constexpr int succeed = 1;
    static constexpr int noMoreResults = 2;
    static constexpr int noMoreRows = -2;
    static constexpr int charType = 47; // SYBCHAR
    static constexpr int loginUser = 2;
    static constexpr int loginPassword = 3;
    static constexpr int loginApp = 5;
    static constexpr int loginCharset = 10;
    static constexpr int tds74 = 8;

    // Where to log in and how to protect the login.
    struct Server
    {
        QString host;
        int port = 0;
        SSLMode sslMode = SSLMode::require;
    };

    virtual ~SQLServerLibrary();

    // Once per library: handlers first (db-lib's own error handler ends the process), then
    // dbinit. False when initialisation failed; the next call tries again.
    virtual bool initialize() = 0;

    virtual Login login() = 0;
    virtual bool setLoginName(Login login, const QByteArray &value, int item) = 0;
    virtual bool setLoginVersion(Login login, int version) = 0;
    virtual bool setLoginTime(int seconds) = 0;
    virtual Handle open(Login login, const Server &server) = 0;
    virtual void freeLogin(Login login) = 0;
    virtual bool setTime(int seconds) = 0;
    virtual int spid(Handle handle) = 0;

    virtual bool cmd(Handle handle, const QByteArray &text) = 0;
    virtual bool sqlExec(Handle handle) = 0;
    virtual bool rpcInit(Handle handle, const QByteArray &procedure) = 0;
    // An NVARCHAR input parameter; nullopt sends NULL.
    virtual bool rpcParam(Handle handle, const QByteArray &name,
                          const std::optional<QByteArray> &utf8Value)
        = 0;
    virtual bool rpcSend(Handle handle) = 0;
    virtual bool sqlOk(Handle handle) = 0;

    virtual int results(Handle handle) = 0;
    virtual int numCols(Handle handle) = 0;
    virtual qint64 count(Handle handle) = 0;
    virtual const char *colName(Handle handle, int column) = 0;
    virtual int colType(Handle handle, int column) = 0;
    virtual int nextRow(Handle handle) = 0;
    virtual const unsigned char *data(Handle handle, int column) = 0;
    virtual int datLen(Handle handle, int column) = 0;
    virtual int convert(Handle handle, int sourceType, const unsigned char *source,
                        int sourceLength, int destinationType, unsigned char *destination,
                        int destinationLength)
        = 0;

    // Drops the pending results of the current command.
    virtual void cancel(Handle handle) = 0;
    virtual void close(Handle handle) = 0;

    // FreeTDS db-lib itself, one per process.
    static std::shared_ptr<SQLServerLibrary> freeTDS();
};

using SQLServerLibraryPtr = std::shared_ptr<SQLServerLibrary>;

} // namespace vantorel
