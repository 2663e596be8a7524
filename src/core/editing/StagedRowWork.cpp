/*
 * Keeps cell edits and row deletions in memory until a commit sends them to the server. Edits live
 * in a hash from row identity to column and value, deletions in a list, and changed tells
 * listeners to read both again. An edit commit is a coroutine that begins a transaction, sends one
 * update per row and commits, then unstages exactly what it sent; after a failure the edits stay
 * staged. Editing can go on while it runs, so cells taken back meanwhile are noted in m_withdrawn
 * and left out of rows not yet sent. Deletions go through a single deleteRows call.
 */
#include "StagedRowWork.h"

#include "RowEditError.h"

#include "core/platform/UserFacingError.h"
#include "core/sessions/SessionTransaction.h"

namespace vantorel {

namespace {

QString rowsText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(count);
}

} // namespace

CellText cellOf(const Row &row, qint64 col)
{
    return col >= 0 && col < row.size() ? row.at(col) : CellText();
}

StagedRowWork::StagedRowWork(StagedRowWorkHost host, QString schema, QString table)
    : m_host(std::move(host)), m_schema(std::move(schema)), m_table(std::move(table))
{ }

qsizetype StagedRowWork::editedCellCount() const
{
    qsizetype count = 0;
    for (const Cells &cells : m_edits)
        count += cells.size();
    return count;
}

// An empty optional means nothing is staged on the cell, which differs from a staged NULL, so test
// the optional before reading its content.
std::optional<CellText> StagedRowWork::stagedValue(const RowIdentity &row, qint64 col) const
{
    const auto cells = m_edits.constFind(row);
    if (cells == m_edits.cend())
        return std::nullopt;
    const auto cell = cells->constFind(col);
    if (cell == cells->cend())
        return std::nullopt;
    return *cell;
}

Row StagedRowWork::withStagedValues(const RowIdentity &row, Row values) const
{
    const auto cells = m_edits.constFind(row);
    if (cells == m_edits.cend())
        return values;
    for (auto cell = cells->cbegin(); cell != cells->cend(); ++cell) {
        // A staged column beyond the row is skipped, not appended: with three cells, an edit on
        // column 3 leaves values unchanged.
        if (cell.key() >= 0 && cell.key() < values.size())
            values[cell.key()] = cell.value();
    }
    return values;
}

QString StagedRowWork::label() const
{
    return m_schema.isEmpty() ? m_table : m_schema + QLatin1Char('.') + m_table;
}

bool StagedRowWork::readOnly() const
{
    return m_host.readOnly && m_host.readOnly();
}

void StagedRowWork::log(ConsoleEntry::Kind kind, const QString &message) const
{
    if (m_host.console)
        m_host.console(ConsoleEntry(kind, message));
}

// From here stageEdit and stageDeletes return false until endReplacingRows runs. Calls are not
// counted, so one end closes any number of begins.
void StagedRowWork::beginReplacingRows()
{
    if (m_replacing)
        return;
    m_replacing = true;
    Q_EMIT changed();
}

void StagedRowWork::endReplacingRows(const std::function<bool(const RowIdentity &)> &isPresent)
{
    qsizetype dropped = 0;
    // Erasing returns the next iterator, so only the branch that keeps a row may advance it.
    for (auto it = m_edits.begin(); it != m_edits.end();) {
        if (isPresent(it.key())) {
            ++it;
        } else {
            it = m_edits.erase(it);
            ++dropped;
        }
    }
    dropped += m_deletes.removeIf([&isPresent](const RowIdentity &row) { return !isPresent(row); });
    if (dropped > 0)
        log(ConsoleEntry::Kind::notice,
            QStringLiteral("Staged work on %1 of %2 is no longer shown \u2014 dropped.")
                .arg(rowsText(dropped), label()));
    // Without a begin before it, the call still prunes, but it emits only if something was
    // dropped.
    if (!m_replacing && dropped == 0)
        return;
    m_replacing = false;
    Q_EMIT changed();
}

// A running edit commit works on its own copy of the rows, so removing a cell from m_edits alone
// would not stop it from being sent. With no commit running there is nothing to tell, and nothing
// is recorded.
void StagedRowWork::recordWithdrawal(const RowIdentity &row, qint64 col)
{
    if (m_editCommit)
        m_withdrawn[row].insert(col);
}

bool StagedRowWork::stageEdit(const RowIdentity &row, qint64 col, const CellText &value,
                              const CellText &current)
{
    if (m_replacing)
        return false;
    // Going back to the shown value is a withdrawal, not an edit. If the cell shows 5 and 7 is
    // staged, passing 5 removes the 7 and returns true; with nothing staged it returns false.
    if (value == current) {
        auto cells = m_edits.find(row);
        if (cells == m_edits.end() || cells->remove(col) == 0)
            return false;
        // A row must not stay in m_edits without cells, because isEmpty looks only at whether the
        // outer hash has keys.
        if (cells->isEmpty())
            m_edits.erase(cells);
        recordWithdrawal(row, col);
        Q_EMIT changed();
        return true;
    }
    // This creates the row's entry if it is missing. The early return below cannot leave a new
    // entry empty, since it needs a cell that already exists.
    Cells &cells = m_edits[row];
    const auto existing = cells.constFind(col);
    if (existing != cells.cend() && *existing == value)
        return false;
    cells.insert(col, value);
    // Staged again: the running commit may send it after all.
    if (const auto withdrawn = m_withdrawn.find(row); withdrawn != m_withdrawn.end())
        withdrawn->remove(col);
    Q_EMIT changed();
    return true;
}

// The list is replaced as a whole, not added to. The comparison includes order, so the same rows
// in another order count as a change.
bool StagedRowWork::stageDeletes(const QList<RowIdentity> &rows)
{
    if (m_replacing || rows == m_deletes)
        return false;
    m_deletes = rows;
    Q_EMIT changed();
    return true;
}

void StagedRowWork::withdrawEdits()
{
    if (m_edits.isEmpty())
        return;
    // Each cell is recorded before the hash is cleared, so a running commit leaves out those it
    // has not sent yet.
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
        for (auto cell = it->cbegin(); cell != it->cend(); ++cell)
            recordWithdrawal(it.key(), cell.key());
    }
    m_edits.clear();
    Q_EMIT changed();
}

void StagedRowWork::withdrawDeletes()
{
    if (m_deletes.isEmpty())
        return;
    m_deletes.clear();
    Q_EMIT changed();
}

// Rows without cells are filtered out before comparing, which keeps the rule that each key in
// m_edits has at least one cell. Unlike withdrawEdits, this records no withdrawals.
void StagedRowWork::replaceEdits(const QHash<RowIdentity, Cells> &edits)
{
    QHash<RowIdentity, Cells> kept;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        if (!it->isEmpty())
            kept.insert(it.key(), it.value());
    }
    if (kept == m_edits)
        return;
    m_edits = kept;
    Q_EMIT changed();
}

void StagedRowWork::replaceDeletes(const QList<RowIdentity> &rows)
{
    if (rows == m_deletes)
        return;
    m_deletes = rows;
    Q_EMIT changed();
}

void StagedRowWork::clear()
{
    if (isEmpty())
        return;
    m_edits.clear();
    m_deletes.clear();
    Q_EMIT changed();
}

// The object must be owned by a shared_ptr, as shared_from_this needs one. The commit state is set
// before the coroutine starts, because a QCoro task runs at once up to its first suspension:
// without a session, done is called before this function returns true.
bool StagedRowWork::commitEdits(QList<StagedRowUpdate> rows, ReadBackColumns readBack,
                                std::function<void(const StagedEditOutcome &)> done)
{
    if (m_editCommit || rows.isEmpty() || readOnly())
        return false;
    m_editCommit = CancellationToken();
    m_withdrawn.clear();
    Q_EMIT changed();
    // Runs on by itself; the task holds the work until it ends.
    runEdits(shared_from_this(), std::move(rows), std::move(readBack), *m_editCommit,
             std::move(done));
    return true;
}

// Evaluated just before each row is sent, so late withdrawals count. With columns 1 and 4 edited
// and 4 withdrawn, only the field of column 1 remains, provided it is a real change.
QList<RowFieldEdit> StagedRowWork::fieldsToSend(const StagedRowUpdate &row) const
{
    const QSet<qint64> withdrawn = m_withdrawn.value(row.identity);
    QList<RowFieldEdit> fields;
    for (const auto &[col, field] : row.fields) {
        if (!withdrawn.contains(col) && field.isChange())
            fields.append(field);
    }
    return fields;
}

// Called only after COMMIT. If 7 was sent and the user staged 9 in the meantime, the values differ
// and 9 stays staged for the next commit.
void StagedRowWork::clearSent(
    const QList<std::pair<RowIdentity, QList<std::pair<qint64, CellText>>>> &sent)
{
    for (const auto &[row, cells] : sent) {
        auto staged = m_edits.find(row);
        if (staged == m_edits.end())
            continue;
        // A cell edited again meanwhile keeps its newer value.
        for (const auto &[col, value] : cells) {
            const auto cell = staged->constFind(col);
            if (cell != staged->cend() && *cell == value)
                staged->remove(col);
        }
        if (staged->isEmpty())
            m_edits.erase(staged);
    }
}

// Static with parameters by value, so the coroutine frame owns all it needs across suspensions;
// self keeps the object alive even if its view is gone.
QCoro::Task<> StagedRowWork::runEdits(std::shared_ptr<StagedRowWork> self,
                                      QList<StagedRowUpdate> rows, ReadBackColumns readBack,
                                      CancellationToken token,
                                      std::function<void(const StagedEditOutcome &)> done)
{
    const DatabaseSessionPtr session = self->m_host.session ? self->m_host.session() : nullptr;
    const RowEditor editor = makeRowEditor(session, self->m_host.console, self->m_host.readOnly);
    StagedEditOutcome outcome;
    SessionTransactionPtr transaction;
    try {
        if (!session)
            throw RowEditError::notConnected();
        transaction = co_await session->beginTransaction();
    } catch (...) {
        outcome.error = errorDescription(std::current_exception());
        self->log(ConsoleEntry::Kind::error,
                  QStringLiteral("BEGIN %1: %2").arg(self->label(), outcome.error));
        self->endEditCommit(outcome, done);
        co_return;
    }

    const RowEditor inTransaction = editor.runningOn(transaction);
    QList<std::pair<RowIdentity, QList<std::pair<qint64, CellText>>>> sent;
    std::exception_ptr failure;
    try {
        for (const StagedRowUpdate &row : std::as_const(rows)) {
            // Cancellation is noticed only between statements; throwing here leads to the rollback
            // below.
            if (token.isCancelled())
                throw UserFacingError(QStringLiteral("the workspace closed"));
            const QList<RowFieldEdit> fields = self->fieldsToSend(row);
            // Every edit of the row was withdrawn meanwhile: nothing to send.
            if (fields.isEmpty())
                continue;
            QList<std::pair<qint64, CellText>> cells;
            // fieldsToSend drops the column indexes, so the pairs of column and value that
            // clearSent compares are rebuilt here.
            for (const auto &[col, field] : row.fields) {
                if (fields.contains(field))
                    cells.append({col, field.value});
            }
            const RowUpdateResult updated = co_await inTransaction.update(
                self->m_schema, self->m_table, fields, row.identity, readBack, self->readOnly());
            sent.append({row.identity, cells});
            outcome.written.append({row.identity, updated});
        }
        // Catches a cancellation that came during the last update. Once COMMIT has been issued,
        // the token is no longer looked at.
        if (token.isCancelled())
            throw UserFacingError(QStringLiteral("the workspace closed"));
    } catch (...) {
        failure = std::current_exception();
    }
    // C++ does not allow co_await inside a catch handler, so the exception is kept and the
    // rollback is awaited here.
    if (failure) {
        // Nothing of this commit stays written; every edit stays staged.
        co_await transaction->rollback();
        outcome.error = errorDescription(failure);
        outcome.written.clear();
        self->log(
            ConsoleEntry::Kind::error,
            QStringLiteral("Rolled back the edits of %1: %2").arg(self->label(), outcome.error));
        self->endEditCommit(outcome, done);
        co_return;
    }
    try {
        co_await transaction->commit();
    } catch (...) {
        outcome.error = errorDescription(std::current_exception());
        outcome.written.clear();
        self->log(ConsoleEntry::Kind::error,
                  QStringLiteral("COMMIT %1: %2").arg(self->label(), outcome.error));
        self->endEditCommit(outcome, done);
        co_return;
    }
    outcome.committed = true;
    // Unstaging waits until COMMIT has succeeded; doing it per row would lose edits when a later
    // row fails.
    self->clearSent(sent);
    self->log(ConsoleEntry::Kind::system,
              QStringLiteral("Committed %1 of %2.").arg(rowsText(sent.size()), self->label()));
    self->endEditCommit(outcome, done);
}

// Each path out of runEdits that reports an outcome ends here. The commit state is reset before
// done runs, so the callback may start the next commit, and clearing m_withdrawn later would wipe
// that commit's withdrawals.
void StagedRowWork::endEditCommit(const StagedEditOutcome &outcome,
                                  const std::function<void(const StagedEditOutcome &)> &done)
{
    m_editCommit.reset();
    m_withdrawn.clear();
    if (done)
        done(outcome);
    Q_EMIT changed();
}

bool StagedRowWork::commitDeletes(QList<RowIdentity> rows,
                                  std::function<void(const StagedDeleteOutcome &)> done)
{
    if (m_deleteCommit || rows.isEmpty())
        return false;
    m_deleteCommit = CancellationToken();
    Q_EMIT changed();
    runDeletes(shared_from_this(), std::move(rows), std::move(done));
    return true;
}

QCoro::Task<> StagedRowWork::runDeletes(std::shared_ptr<StagedRowWork> self,
                                        QList<RowIdentity> rows,
                                        std::function<void(const StagedDeleteOutcome &)> done)
{
    const DatabaseSessionPtr session = self->m_host.session ? self->m_host.session() : nullptr;
    const RowEditor editor = makeRowEditor(session, self->m_host.console, self->m_host.readOnly);
    StagedDeleteOutcome outcome;
    outcome.asked = rows.size();
    try {
        outcome.removed
            = co_await editor.deleteRows(self->m_schema, self->m_table, rows, self->readOnly());
        outcome.deleted = true;
    } catch (...) {
        // The row editor logged the statement's failure; the rows stay staged for another try.
        outcome.error = errorDescription(std::current_exception());
    }
    if (outcome.deleted) {
        // Only the rows of this commit are unstaged; rows staged while the statement ran stay in
        // the list.
        self->m_deletes.removeIf([&rows](const RowIdentity &row) { return rows.contains(row); });
        self->log(
            ConsoleEntry::Kind::system,
            QStringLiteral("Deleted %1 from %2.").arg(rowsText(outcome.removed), self->label()));
    }
    // Reset before the callback, so that done can start another delete commit.
    self->m_deleteCommit.reset();
    if (done)
        done(outcome);
    Q_EMIT self->changed();
}

// Only marks the token; runEdits does the rollback when it next checks. A running delete commit is
// not cancelled.
void StagedRowWork::abandon()
{
    if (m_editCommit)
        m_editCommit->cancel();
}

} // namespace vantorel
