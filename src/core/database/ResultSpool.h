#pragma once

#include "core/database/QueryResult.h"
#include "core/platform/UserFacingError.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

namespace vantorel {

// Where SQL tabs that are out of view keep their last result: one file per tab, one folder per
// connection, under the caches folder. Files are encrypted with the process's cache key (a
// damaged or foreign file fails to restore rather than giving wrong rows), private to the
// user and replaced atomically. Nothing here is of lasting value: start-up deletes it all.
class ResultSpool
{
public:
    class SpoolError : public UserFacingError
    {
    public:
        using UserFacingError::UserFacingError;
    };

    explicit ResultSpool(QString root);
    // The spool under the caches folder, made on first use.
    static ResultSpool &shared();

    QString root() const { return m_root; }
    // root / GROUP / TAB.plist, identifiers in upper-case canonical form.
    QString fileFor(const QUuid &group, const QUuid &tab) const;

    // Encodes and writes off the main thread; a spilled result is refused (it holds little
    // memory, and its rows live in their own file).
    QCoro::Task<> save(QueryResult result, QString file) const;
    // Reads and decodes off the main thread; the file stays.
    QCoro::Task<QueryResult> restore(QString file) const;

    // These never fail; a missing path is the normal case.
    void remove(const QUuid &group, const QUuid &tab) const;
    void removeGroup(const QUuid &group) const;
    void removeAll() const;

    // The blocking halves, for the worker threads.
    static void saveNow(const QueryResult &result, const QString &file);
    static QueryResult restoreNow(const QString &file);

private:
    QString m_root;
};

} // namespace vantorel
