/*
 * Implements the db-lib interface by forwarding to FreeTDS, turning SUCCEED and FAIL into bool
 * where no other code matters. initialize must succeed before the other calls. Errors and messages
 * do not come back as return values: db-lib calls the two handlers, which pass the text to
 * SQLServerConnection. A parameterised call goes through rpcInit, rpcParam for each value, rpcSend
 * and sqlOk, and the parameter bytes are held per handle until the send.
 */
#include "SQLServerLibrary.h"

#include "FreeTDSConfig.h"
#include "SQLServerConnection.h"
#include "core/database/QueryRunError.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <list>

#include <sybdb.h>
#include <sybfront.h>

namespace vantorel {

SQLServerLibrary::~SQLServerLibrary() = default;

namespace {

// The returned value tells db-lib how to go on after the error, so that decision lies with the
// connection's handler.
int onError(DBPROCESS *, int, int libraryError, int, char *text, char *)
{
    return SQLServerConnection::errorHandler(text, libraryError);
}

int onMessage(DBPROCESS *, DBINT, int, int severity, char *text, char *, char *, int)
{
    return SQLServerConnection::messageHandler(severity, text);
}

DBPROCESS *proc(SQLServerLibrary::Handle handle)
{
    return static_cast<DBPROCESS *>(handle);
}

LOGINREC *rec(SQLServerLibrary::Login login)
{
    return static_cast<LOGINREC *>(login);
}

class FreeTDSLibrary final : public SQLServerLibrary
{
public:
    bool initialize() override
    {
        // Held through the whole setup, so a second thread waits for a finished dbinit and does
        // not start its own.
        QMutexLocker lock(&m_mutex);
        if (m_initialized)
            return true;
        // Our own configuration file carries each login's encryption settings.
        qputenv("FREETDSCONF", QFile::encodeName(FreeTDSConfig::shared().path()));
        // db-lib's default error handler ends the process. dbinit puts it back, so ours go in
        // before (for anything dbinit reports) and again after it.
        dberrhandle(onError);
        dbmsghandle(onMessage);
        if (dbinit() == FAIL)
            return false;
        dberrhandle(onError);
        dbmsghandle(onMessage);
        m_initialized = true;
        return true;
    }

    Login login() override { return dblogin(); }
    bool setLoginName(Login login, const QByteArray &value, int item) override
    {
        return dbsetlname(rec(login), value.constData(), item) == SUCCEED;
    }
    bool setLoginVersion(Login login, int version) override
    {
        return dbsetlversion(rec(login), BYTE(version)) == SUCCEED;
    }
    // db-lib takes no login here, so the value is not tied to one connection and also holds for
    // logins opened later.
    bool setLoginTime(int seconds) override { return dbsetlogintime(seconds) == SUCCEED; }
    // FreeTDS finds the server by the name of a configuration section, so one is added for this
    // login and removed after the attempt, whether or not it succeeded.
    Handle open(Login login, const Server &server) override
    {
        QString section;
        try {
            section = FreeTDSConfig::shared().add(server);
        } catch (const QueryRunError &e) {
            // Callers see a null handle for any failed open; the text goes the way of a db-lib
            // error so that it can be read from the same place.
            SQLServerConnection::errorHandler(e.message().toUtf8().constData());
            return nullptr;
        }
        DBPROCESS *handle = tdsdbopen(rec(login), section.toUtf8().constData(), 0);
        FreeTDSConfig::shared().remove(section);
        return handle;
    }
    void freeLogin(Login login) override { dbloginfree(rec(login)); }
    // Like the login time, this is a db-lib setting without a handle, not a property of one
    // connection.
    bool setTime(int seconds) override { return dbsettime(seconds) == SUCCEED; }
    int spid(Handle handle) override { return dbspid(proc(handle)); }

    // Only fills db-lib's command buffer; sqlExec sends it. The text is passed as a C string and
    // ends at its first zero byte.
    bool cmd(Handle handle, const QByteArray &text) override
    {
        return dbcmd(proc(handle), text.constData()) == SUCCEED;
    }
    bool sqlExec(Handle handle) override { return dbsqlexec(proc(handle)) == SUCCEED; }
    bool rpcInit(Handle handle, const QByteArray &procedure) override
    {
        return dbrpcinit(proc(handle), procedure.constData(), 0) == SUCCEED;
    }
    bool rpcParam(Handle handle, const QByteArray &name,
                  const std::optional<QByteArray> &utf8Value) override
    {
        // db-lib keeps the pointers until dbrpcsend, so the bytes are kept alive here, per
        // connection (the cancel's login runs on a thread of its own). A length of 0 is NULL
        // to db-lib, whatever the pointer.
        QMutexLocker lock(&m_mutex);
        // A list, because its elements keep their address when more parameters are added or when
        // the hash moves its entries. That is why bytes can still be used after the unlock, while
        // kept is touched only under the lock.
        std::list<QByteArray> &kept = m_rpcBytes[handle];
        kept.push_back(name);
        const char *paramName = kept.back().constData();
        kept.push_back(utf8Value.value_or(QByteArray()));
        QByteArray &bytes = kept.back();
        lock.unlock();
        // Counted in bytes, not characters: a value of "é" is two bytes of UTF-8 and gives 2,
        // nullopt gives 0.
        const DBINT length = utf8Value ? DBINT(bytes.size()) : 0;
        return dbrpcparam(proc(handle), paramName, 0, SYBVARCHAR, -1, length,
                          reinterpret_cast<BYTE *>(bytes.data()))
            == SUCCEED;
    }
    bool rpcSend(Handle handle) override
    {
        // Sent without the mutex, so a slow server does not hold up another connection. The bytes
        // are dropped only afterwards, also when the send failed.
        const bool ok = dbrpcsend(proc(handle)) == SUCCEED;
        QMutexLocker lock(&m_mutex);
        m_rpcBytes.remove(handle);
        return ok;
    }
    bool sqlOk(Handle handle) override { return dbsqlok(proc(handle)) == SUCCEED; }

    // Passed on as a raw code, because the caller must tell noMoreResults from fail.
    int results(Handle handle) override { return dbresults(proc(handle)); }
    int numCols(Handle handle) override { return dbnumcols(proc(handle)); }
    qint64 count(Handle handle) override { return dbcount(proc(handle)); }
    const char *colName(Handle handle, int column) override
    {
        return dbcolname(proc(handle), column);
    }
    int colType(Handle handle, int column) override { return dbcoltype(proc(handle), column); }
    int nextRow(Handle handle) override { return dbnextrow(proc(handle)); }
    // The pointer belongs to db-lib and is good only while this row is the current one; copy or
    // convert the value before nextRow.
    const unsigned char *data(Handle handle, int column) override
    {
        return dbdata(proc(handle), column);
    }
    int datLen(Handle handle, int column) override { return dbdatlen(proc(handle), column); }
    int convert(Handle handle, int sourceType, const unsigned char *source, int sourceLength,
                int destinationType, unsigned char *destination, int destinationLength) override
    {
        return dbconvert(proc(handle), sourceType, source, sourceLength, destinationType,
                         destination, destinationLength);
    }
    void cancel(Handle handle) override { dbcancel(proc(handle)); }
    void close(Handle handle) override
    {
        // Closed first, while the bytes of an unsent RPC still exist. They are then removed,
        // because a later connection may get the same address and would otherwise add to the old
        // list.
        dbclose(proc(handle));
        QMutexLocker lock(&m_mutex);
        m_rpcBytes.remove(handle);
    }

private:
    // Guards the flag and the hash. Apart from the setup in initialize, db-lib is called without
    // it, so a cancel can proceed while a statement runs.
    QMutex m_mutex;
    bool m_initialized = false;
    // Names and values of the RPC each connection is building.
    QHash<Handle, std::list<QByteArray>> m_rpcBytes;
};

} // namespace

std::shared_ptr<SQLServerLibrary> SQLServerLibrary::freeTDS()
{
    // One object for the process, so the handlers and dbinit are set up once however many
    // connections use it.
    static const std::shared_ptr<SQLServerLibrary> library = std::make_shared<FreeTDSLibrary>();
    return library;
}

} // namespace vantorel
