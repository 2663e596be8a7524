#pragma once

#include "RowEditor.h"
#include "RowFieldEdit.h"
#include "RowIdentity.h"

#include "core/database/CellText.h"
#include "core/database/ConsoleEntry.h"
#include "core/platform/CancellationToken.h"
#include "core/sessions/DatabaseSession.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vantorel {

// What staged work needs of its workspace, reached at every use: the session its commits run
// on (null without one), the console, and the read-only flag.
struct StagedRowWorkHost
{
    std::function<DatabaseSessionPtr()> session;
    ConsoleSink console;
    std::function<bool()> readOnly;
};

// One row of an edit commit as it stood when the commit began: the row, and per edited
// column its index in the host's columns, its new value and the value shown.
struct StagedRowUpdate
{
    RowIdentity identity;
    QList<std::pair<qint64, RowFieldEdit>> fields;
};

struct StagedEditOutcome
{
    bool committed = false;
    // The server's failure when nothing was written.
    QString error;
    // The rows sent, with what the server answered for each, in the order sent.
    QList<std::pair<RowIdentity, RowUpdateResult>> written;
};

struct StagedDeleteOutcome
{
    bool deleted = false;
    QString error;
    qint64 asked = 0;
    qint64 removed = 0;
};

// The cell edits and row deletions staged on one table's rows, keyed by the rows' identities
// so that a sort or a reload never moves them onto other rows; positions are the host's, for
// drawing. Staging is refused while the host replaces its rows. Commits run to their end
// (COMMIT or ROLLBACK) whatever happens to the view that started them: each holds the work
// until it ends, writes its outcome to the console and hands it to its callback. Main thread
// only.
class StagedRowWork : public QObject, public std::enable_shared_from_this<StagedRowWork>
{
    Q_OBJECT
public:
    using Cells = QHash<qint64, CellText>;

    StagedRowWork(StagedRowWorkHost host, QString schema, QString table);

    // Commits started later run with host.
    void setHost(StagedRowWorkHost host) { m_host = std::move(host); }
    const QString &schema() const { return m_schema; }
    const QString &table() const { return m_table; }

    const QHash<RowIdentity, Cells> &edits() const { return m_edits; }
    qsizetype editedCellCount() const;
    // The staged value of a cell, when one is staged (its text absent for NULL).
    std::optional<CellText> stagedValue(const RowIdentity &row, qint64 col) const;
    // values, the cells of the row with this identity, as the grid shows them: each staged
    // cell with its staged value.
    Row withStagedValues(const RowIdentity &row, Row values) const;
    const QList<RowIdentity> &deletes() const { return m_deletes; }
    bool isEmpty() const { return m_edits.isEmpty() && m_deletes.isEmpty(); }

    // The host's rows are being replaced (a page load, a sort): nothing can be staged until
    // the new rows are in.
    bool isReplacingRows() const { return m_replacing; }
    void beginReplacingRows();
    // The new rows are in: work on rows not among them is dropped, with a console line.
    void endReplacingRows(const std::function<bool(const RowIdentity &)> &isPresent);

    // Stages value on a cell that shows current; a value equal to current withdraws the
    // cell's edit. True when the staged work changed.
    bool stageEdit(const RowIdentity &row, qint64 col, const CellText &value,
                   const CellText &current);
    // Replaces the rows staged for deletion. True when they changed.
    bool stageDeletes(const QList<RowIdentity> &rows);
    // The user takes back every staged edit, or every staged deletion.
    void withdrawEdits();
    void withdrawDeletes();
    // The host puts staged work in place as it is, replacing what was staged.
    void replaceEdits(const QHash<RowIdentity, Cells> &edits);
    void replaceDeletes(const QList<RowIdentity> &rows);
    // The host empties everything (a new order, a new page); a running commit still sends
    // what it took.
    void clear();

    bool isCommittingEdits() const { return m_editCommit.has_value(); }
    bool isCommittingDeletes() const { return m_deleteCommit.has_value(); }

    // One UPDATE per row, in the order given, all in one transaction; readBack names the
    // columns each UPDATE returns. A cell withdrawn by the user before its row is sent is left
    // out, a row with none left is skipped. After COMMIT exactly the cells sent with the values
    // sent stop being staged. False (and nothing runs) while a commit of edits runs, when
    // read-only, or with no rows.
    bool commitEdits(QList<StagedRowUpdate> rows, ReadBackColumns readBack,
                     std::function<void(const StagedEditOutcome &)> done = {});
    // One DELETE for the rows; after it they stop being staged.
    bool commitDeletes(QList<RowIdentity> rows,
                       std::function<void(const StagedDeleteOutcome &)> done = {});
    // The workspace goes away: a running edit commit rolls back once its statement returns.
    void abandon();

Q_SIGNALS:
    // The staged work, the replacing state or a commit's running state changed.
    void changed();

private:
    QString label() const;
    bool readOnly() const;
    void log(ConsoleEntry::Kind kind, const QString &message) const;
    void recordWithdrawal(const RowIdentity &row, qint64 col);
    QList<RowFieldEdit> fieldsToSend(const StagedRowUpdate &row) const;
    void clearSent(const QList<std::pair<RowIdentity, QList<std::pair<qint64, CellText>>>> &sent);
    static QCoro::Task<> runEdits(std::shared_ptr<StagedRowWork> self, QList<StagedRowUpdate> rows,
                                  ReadBackColumns readBack, CancellationToken token,
                                  std::function<void(const StagedEditOutcome &)> done);
    static QCoro::Task<> runDeletes(std::shared_ptr<StagedRowWork> self, QList<RowIdentity> rows,
                                    std::function<void(const StagedDeleteOutcome &)> done);
    void endEditCommit(const StagedEditOutcome &outcome,
                       const std::function<void(const StagedEditOutcome &)> &done);

    StagedRowWorkHost m_host;
    QString m_schema;
    QString m_table;
    QHash<RowIdentity, Cells> m_edits;
    QList<RowIdentity> m_deletes;
    bool m_replacing = false;
    std::optional<CancellationToken> m_editCommit;
    std::optional<CancellationToken> m_deleteCommit;
    // Cells the user withdrew while the running edit commit had not sent them yet.
    QHash<RowIdentity, QSet<qint64>> m_withdrawn;
};

// The cell at col of row; NULL for a short row or a column outside it.
CellText cellOf(const Row &row, qint64 col);

using StagedRowWorkPtr = std::shared_ptr<StagedRowWork>;

} // namespace vantorel
