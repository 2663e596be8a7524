/*
 * Plays the SQL Server side of the driver in memory: a command text is looked up in a table of
 * scripted replies, and the chosen reply is handed out result by result and row by row. A
 * statement comes in by cmd and sqlExec, or by rpcInit, rpcParam, rpcSend and sqlOk; both paths
 * meet in start(), which loads the reply that results(), nextRow() and data() then walk through.
 * Commands, logins and servers are recorded under one mutex, because a statement can block on one
 * thread while a test or a second session acts on another.
 */
#pragma once

#include "core/drivers/sqlserver/SQLServerConnection.h"
#include "core/drivers/sqlserver/SQLServerLibrary.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QWaitCondition>
#include <deque>
#include <map>
#include <optional>

namespace vantorel::test {

// A scripted stand-in for db-lib: each command text answers with the results scripted for it
// (or an empty success), server messages reach the connection's real handlers, and cells are
// converted by FreeTDS's own dbconvert.
class FakeSQLServerLibrary : public SQLServerLibrary
{
public:
    using Cell = std::optional<QByteArray>;
    // One statement's outcome. Names, types and the cells of a row run in parallel, since colName,
    // colType and data all index them with column - 1.
    struct ResultSet
    {
        QList<QByteArray> names; // empty: a statement without columns
        QList<int> types;
        QList<QList<Cell>> rows;
        // Not derived from the rows: a scripted select reports 0 here unless the test sets it.
        qint64 count = 0;
        bool fails = false; // dbresults fails here
        int rowFailsAt = -1; // dbnextrow fails at this row
    };
    // A default reply is a success without results: start() returns true and the first results()
    // call answers noMoreResults.
    struct Reply
    {
        QList<ResultSet> results;
        bool cmdFails = false;
        bool execFails = false;
        // Reported through the message handler before the failure (or the results).
        QList<QPair<int, QByteArray>> messages;
        // The statement runs until some other login sends KILL with this session's id; a
        // killed session runs nothing more, as on the server.
        bool blocksUntilKilled = false;
    };
    struct Rpc
    {
        QByteArray procedure;
        QList<QPair<QByteArray, Cell>> params;
    };
    struct Login
    {
        QHash<int, QByteArray> names;
        int version = 0;
    };

    // These switches are read at the moment of the call, so a test can flip them between two
    // logins.
    bool initializeFails = false;
    bool loginFails = false;
    bool openFails = false;
    QByteArray openMessage; // reported when the open fails
    // Taken and raised by each successful open, so sessions get 57, 58, 59; a failed open uses up
    // no number.
    int nextSpid = 57;

    // The reply isn't used up: take() keeps the last one in the queue, so the same text gets the
    // same answer every time it is sent.
    void script(const QString &sql, Reply reply)
    {
        QMutexLocker lock(&m_mutex);
        // A later script for the same text replaces the earlier one.
        m_replies[sql] = {std::move(reply)};
    }
    // Every command text sent, in order, by any session ("RPC sp_executesql" for an RPC).
    QStringList commands() const
    {
        QMutexLocker lock(&m_mutex);
        return m_commands;
    }
    QList<Rpc> rpcs() const
    {
        QMutexLocker lock(&m_mutex);
        return m_rpcs;
    }
    QList<Login> logins() const
    {
        QMutexLocker lock(&m_mutex);
        return m_logins;
    }
    QList<Server> servers() const
    {
        QMutexLocker lock(&m_mutex);
        return m_servers;
    }
    int loginTime() const { return m_loginTime; }
    int queryTime() const { return m_queryTime; }
    int cancels() const
    {
        QMutexLocker lock(&m_mutex);
        return m_cancels;
    }
    // A killed session still counts until close() is called on it.
    int openHandles() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_sessions.size());
    }
    // Waits until some session is blocked in a statement.
    bool waitUntilBlocked(int timeoutMs = 5000)
    {
        QMutexLocker lock(&m_mutex);
        // Checked before waiting, because a wake-up sent before the wait begins is not remembered.
        if (m_blocked)
            return true;
        m_changed.wait(&m_mutex, timeoutMs);
        return m_blocked;
    }

    bool initialize() override
    {
        // Real handlers must be in place before the real dbconvert reports anything.
        SQLServerLibrary::freeTDS()->initialize();
        return !initializeFails;
    }
    // The handle is the record's position counted from 1, cast to a pointer, so the first login is
    // 1 and can't be mistaken for the null that means failure.
    SQLServerLibrary::Login login() override
    {
        QMutexLocker lock(&m_mutex);
        if (loginFails)
            return nullptr;
        m_logins.append(Login());
        return reinterpret_cast<SQLServerLibrary::Login>(qintptr(m_logins.size()));
    }
    bool setLoginName(SQLServerLibrary::Login login, const QByteArray &value, int item) override
    {
        QMutexLocker lock(&m_mutex);
        // Turns the handle back into an index: handle 2 is entry 1.
        m_logins[int(qintptr(login)) - 1].names[item] = value;
        return true;
    }
    bool setLoginVersion(SQLServerLibrary::Login login, int version) override
    {
        QMutexLocker lock(&m_mutex);
        m_logins[int(qintptr(login)) - 1].version = version;
        return true;
    }
    bool setLoginTime(int seconds) override
    {
        m_loginTime = seconds;
        return true;
    }
    Handle open(SQLServerLibrary::Login, const Server &server) override
    {
        QMutexLocker lock(&m_mutex);
        // Recorded before the failure check, so refused attempts are listed too.
        m_servers.append(server);
        if (openFails) {
            // The server's message goes first and the library's error second, so a test can see
            // which of the two the connection reports.
            if (!openMessage.isEmpty())
                SQLServerConnection::messageHandler(14, openMessage.constData());
            SQLServerConnection::errorHandler("Unable to connect: Adaptive Server is unavailable");
            return nullptr;
        }
        auto *session = new Session;
        session->spid = nextSpid++;
        m_sessions[session] = true;
        return session;
    }
    // The record stays in the list, so tests can still read what a freed login contained.
    void freeLogin(SQLServerLibrary::Login) override { ++m_freedLogins; }
    int freedLogins() const { return m_freedLogins; }
    bool setTime(int seconds) override
    {
        m_queryTime = seconds;
        return true;
    }
    int spid(Handle handle) override { return session(handle).spid; }

    // Only looks at the reply to learn whether building the command fails; the reply is loaded
    // later, by start().
    bool cmd(Handle handle, const QByteArray &text) override
    {
        QMutexLocker lock(&m_mutex);
        Session &s = session(handle);
        s.text = QString::fromUtf8(text);
        s.isRpc = false;
        m_commands.append(s.text);
        return !peek(s.text).cmdFails;
    }
    bool sqlExec(Handle handle) override
    {
        QMutexLocker lock(&m_mutex);
        // The lock goes along because start() must release it while it blocks and before it calls
        // a handler.
        return start(session(handle), lock);
    }
    bool rpcInit(Handle handle, const QByteArray &procedure) override
    {
        QMutexLocker lock(&m_mutex);
        Session &s = session(handle);
        s.isRpc = true;
        m_rpcs.append(Rpc {procedure, {}});
        m_commands.append(QStringLiteral("RPC ") + QString::fromUtf8(procedure));
        return true;
    }
    bool rpcParam(Handle, const QByteArray &name, const Cell &value) override
    {
        QMutexLocker lock(&m_mutex);
        // Goes to the RPC begun last, whatever the handle, so RPCs of two sessions must not
        // interleave.
        m_rpcs.last().params.append({name, value});
        // The statement text is kept for rpcSend, so an RPC is answered by the script for its SQL
        // and not by its procedure name.
        if (name == "@stmt")
            m_stmt = QString::fromUtf8(*value);
        return true;
    }
    bool rpcSend(Handle handle) override
    {
        QMutexLocker lock(&m_mutex);
        session(handle).text = m_stmt;
        return true;
    }
    bool sqlOk(Handle handle) override
    {
        QMutexLocker lock(&m_mutex);
        return start(session(handle), lock);
    }

    int results(Handle handle) override
    {
        QMutexLocker lock(&m_mutex);
        Session &s = session(handle);
        // Steps to the next result; the row goes back to -1 so that the first nextRow() lands on
        // row 0. With two results the calls give succeed, succeed, noMoreResults.
        s.current = s.next++;
        s.row = -1;
        if (s.current >= s.reply.results.size())
            return noMoreResults;
        if (s.reply.results.at(s.current).fails)
            return fail;
        return succeed;
    }
    // This and the other readers of the current result need a results() call that succeeded first.
    int numCols(Handle handle) override { return int(result(handle).names.size()); }
    qint64 count(Handle handle) override { return result(handle).count; }
    const char *colName(Handle handle, int column) override
    {
        return result(handle).names.at(column - 1).constData();
    }
    int colType(Handle handle, int column) override { return result(handle).types.at(column - 1); }
    int nextRow(Handle handle) override
    {
        Session &s = session(handle);
        const ResultSet &r = result(handle);
        ++s.row;
        // Tested before the end of the rows: with two rows and rowFailsAt 1, the first call gives
        // a row and the second fails. The -1 below is db-lib's code for a regular row.
        if (r.rowFailsAt >= 0 && s.row >= r.rowFailsAt)
            return fail;
        return s.row < r.rows.size() ? -1 : noMoreRows;
    }
    const unsigned char *data(Handle handle, int column) override
    {
        const Cell &cell = result(handle).rows.at(session(handle).row).at(column - 1);
        // A null address is how a NULL cell shows; datLen() gives 0 for both NULL and an empty
        // value, so it can't tell them apart.
        if (!cell)
            return nullptr;
        // A zero-length value still has an address, as in db-lib.
        static const unsigned char empty = 0;
        return cell->isEmpty() ? &empty
                               : reinterpret_cast<const unsigned char *>(cell->constData());
    }
    int datLen(Handle handle, int column) override
    {
        const Cell &cell = result(handle).rows.at(session(handle).row).at(column - 1);
        return cell ? int(cell->size()) : 0;
    }
    int convert(Handle, int sourceType, const unsigned char *source, int sourceLength,
                int destinationType, unsigned char *destination, int destinationLength) override
    {
        // No handle is passed, since the fake's handle points to a Session and not to a db-lib
        // process.
        return SQLServerLibrary::freeTDS()->convert(nullptr, sourceType, source, sourceLength,
                                                    destinationType, destination,
                                                    destinationLength);
    }
    void cancel(Handle handle) override
    {
        QMutexLocker lock(&m_mutex);
        ++m_cancels;
        Session &s = session(handle);
        // With an empty reply the next results() call finds nothing pending.
        s.reply = Reply();
        s.next = 0;
    }
    void close(Handle handle) override
    {
        QMutexLocker lock(&m_mutex);
        auto *s = static_cast<Session *>(handle);
        m_sessions.erase(s);
        delete s;
    }

    ~FakeSQLServerLibrary() override
    {
        // Frees the sessions that were never closed.
        for (auto &[session, open] : m_sessions)
            delete session;
    }

private:
    struct Session
    {
        int spid = 0;
        QString text;
        bool isRpc = false;
        Reply reply;
        int next = 0;
        int current = -1;
        int row = -1;
        bool killed = false;
    };

    Session &session(Handle handle) { return *static_cast<Session *>(handle); }
    const ResultSet &result(Handle handle)
    {
        Session &s = session(handle);
        return s.reply.results.at(s.current);
    }
    // Returns a copy and takes no lock; the caller must hold the mutex.
    Reply peek(const QString &text) const
    {
        auto it = m_replies.find(text);
        if (it == m_replies.end() || it->second.empty())
            return Reply();
        return it->second.front();
    }
    Reply take(const QString &text)
    {
        auto it = m_replies.find(text);
        if (it == m_replies.end() || it->second.empty())
            return Reply();
        Reply reply = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
        return reply;
    }
    // Runs the current text: messages, a kill, a block, or the scripted results.
    bool start(Session &s, QMutexLocker<QMutex> &lock)
    {
        // KILL ends the server session: nothing more runs on it.
        if (s.killed) {
            // Released first, so the handler doesn't run with the mutex held.
            lock.unlock();
            SQLServerConnection::errorHandler("DBPROCESS is dead or not enabled");
            return false;
        }
        s.reply = take(s.text);
        s.next = 0;
        s.current = -1;
        if (s.text.startsWith(QStringLiteral("KILL "))) {
            // "KILL 57" gives 57; text that is no number gives 0.
            const int target = s.text.mid(5).toInt();
            for (auto &[other, open] : m_sessions)
                if (other->spid == target)
                    other->killed = true;
            m_changed.wakeAll();
        }
        if (s.reply.blocksUntilKilled) {
            m_blocked = true;
            m_changed.wakeAll();
            // A KILL of any session wakes every waiter, so each checks its own flag again. The
            // wait gives up the mutex, which lets the other login send its KILL.
            while (!s.killed)
                m_changed.wait(lock.mutex());
            m_blocked = false;
            lock.unlock();
            SQLServerConnection::messageHandler(11,
                                                "Cannot continue the execution because the "
                                                "session is in the kill state.");
            return false;
        }
        lock.unlock();
        for (const auto &[severity, text] : s.reply.messages)
            SQLServerConnection::messageHandler(severity, text.constData());
        return !s.reply.execFails;
    }

    // Mutable so that the const readers can lock it.
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    std::map<QString, std::deque<Reply>> m_replies;
    QStringList m_commands;
    QList<Rpc> m_rpcs;
    QList<Login> m_logins;
    QList<Server> m_servers;
    QString m_stmt;
    // The keys are the live sessions, owned here from open to close.
    std::map<Session *, bool> m_sessions;
    int m_loginTime = 0;
    int m_queryTime = 0;
    int m_cancels = 0;
    int m_freedLogins = 0;
    bool m_blocked = false;
};

} // namespace vantorel::test
