#pragma once

#include "RowFieldEdit.h"
#include "RowIdentity.h"
#include "core/database/CellText.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/SQLDialect.h"
#include "core/database/StatementRunner.h"
#include "core/sessions/DatabaseSession.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vantorel {

// What a saved row looks like now: its values for the read-back columns (absent when none
// were asked for or no row came back) and where it is to be found for the next save.
struct RowUpdateResult
{
    std::optional<Row> values;
    std::optional<RowIdentity> identity;
};

// The one place where edits of table data become SQL: one UPDATE per edited row, one DELETE
// for any number of rows, one INSERT per new row, run on the workspace's session and logged
// to its console. Main thread only. Each operation stands alone, with no retry; statements go
// to the runner it is handed: the session, or a transaction that a caller holds open across
// several operations.
// Refusals (read-only, nothing to save, no usable key) throw RowEditError before anything
// runs and log nothing; a failed statement logs one error entry and throws
// RowEditError::server with the failure's description.
class RowEditor
{
public:
    // The workspace's own read-only setting, read at every write.
    using ReadOnlyState = std::function<bool()>;

    RowEditor(DatabaseSessionPtr session, ConsoleSink console, SQLDialectPtr dialect,
              ReadOnlyState workspaceReadOnly = {});

    const SQLDialectPtr &dialect() const { return m_dialect; }
    // The same editor with its statements run by runner (a transaction of the session).
    RowEditor runningOn(StatementRunnerPtr runner) const;

    // Writes the edits whose value differs from their original, then reads back readBack.
    QCoro::Task<RowUpdateResult> update(QString schema, QString table, QList<RowFieldEdit> edits,
                                        RowIdentity identity, ReadBackColumns readBack,
                                        bool readOnly) const;
    // Removes the rows in one statement; answers the number of rows the server removed (the
    // number of identities when the driver reports no count).
    QCoro::Task<qint64> deleteRows(QString schema, QString table, QList<RowIdentity> identities,
                                   bool readOnly) const;
    // Every field given becomes a column of the INSERT; none inserts a row of defaults.
    QCoro::Task<std::optional<Row>> insert(QString schema, QString table,
                                           QList<RowFieldEdit> fields, ReadBackColumns readBack,
                                           bool readOnly) const;
    // The predicate selecting identity's row of schema.table; appends its binds. Throws
    // RowEditError.
    QString whereClause(const QString &schema, const QString &table, const RowIdentity &identity,
                        BindValues &binds) const;
    // The first row of the SELECT of columns by identity, whole; logs nothing and passes
    // failures on unchanged.
    QCoro::Task<std::optional<Row>> fetchRow(QString schema, QString table, ReadBackColumns columns,
                                             RowIdentity identity) const;

private:
    bool refusesWrites(bool readOnly) const;

    static QCoro::Task<RowUpdateResult> runUpdate(RowEditor self, QString schema, QString table,
                                                  QList<RowFieldEdit> edits, RowIdentity identity,
                                                  ReadBackColumns readBack, bool readOnly);
    static QCoro::Task<qint64> runDelete(RowEditor self, QString schema, QString table,
                                         QList<RowIdentity> identities, bool readOnly);
    static QCoro::Task<std::optional<Row>> runInsert(RowEditor self, QString schema, QString table,
                                                     QList<RowFieldEdit> fields,
                                                     ReadBackColumns readBack, bool readOnly);
    static QCoro::Task<std::optional<Row>> runFetch(RowEditor self, QString schema, QString table,
                                                    ReadBackColumns columns, RowIdentity identity);

    // The session, unless the editor was made to run on something else; null without one.
    StatementRunnerPtr m_runner;
    ConsoleSink m_console;
    SQLDialectPtr m_dialect;
    ReadOnlyState m_workspaceReadOnly;
};

// An editor for session, logging to console; its dialect is the one given or else the
// session's, read once now, so a later change of driver does not reach it. Without a session
// a dialect must be given, and every statement fails as not connected.
RowEditor makeRowEditor(DatabaseSessionPtr session, ConsoleSink console,
                        RowEditor::ReadOnlyState workspaceReadOnly,
                        SQLDialectPtr dialect = nullptr);

} // namespace vantorel
