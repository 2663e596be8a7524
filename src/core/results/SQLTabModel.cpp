/*
 * Keeps an SQL tab's state and tells views about changes through signals. The result state, the
 * generation counter and the kept grids move together: a new result raises the counter and drops
 * the grids, while saved patches raise it and leave the grids alone. Work that noted an earlier
 * generation can thus see that its rows are no longer the held ones.
 */
#include "SQLTabModel.h"

#include "EditableResultState.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

namespace vantorel {

// The caret is taken from m_sqlText because the parameter has been moved from by then; this needs
// m_sqlText declared before m_selection.
SQLTabModel::SQLTabModel(QString sqlText, QObject *parent)
    : QObject(parent), m_sqlText(std::move(sqlText)), m_selection {m_sqlText.size(), 0}
{ }

SQLTabModel::~SQLTabModel() = default;

void SQLTabModel::setSQLText(const QString &text)
{
    // A view that writes back the text it was just told about stops here, so the two don't signal
    // each other endlessly.
    if (text == m_sqlText)
        return;
    m_sqlText = text;
    Q_EMIT sqlTextChanged();
}

void SQLTabModel::setSelection(const TextRange &range)
{
    if (range == m_selection)
        return;
    m_selection = range;
    Q_EMIT selectionChanged();
}

void SQLTabModel::setBatchInfo(const std::optional<SQLTabBatchInfo> &info)
{
    if (info == m_batchInfo)
        return;
    m_batchInfo = info;
    Q_EMIT batchInfoChanged();
}

void SQLTabModel::setLastBatch(const QList<SQLStatement> &batch)
{
    if (batch == m_lastBatch)
        return;
    m_lastBatch = batch;
    Q_EMIT lastBatchChanged();
}

void SQLTabModel::setErrorRanges(const QList<TextRange> &ranges)
{
    if (ranges == m_errorRanges)
        return;
    m_errorRanges = ranges;
    Q_EMIT errorRangesChanged();
}

void SQLTabModel::setResultState(SQLResultPanelState state)
{
    // Everything is replaced before the signal goes out, so a slot that reads the model sees the
    // new generation and no grid state belonging to the old rows.
    m_resultState = std::move(state);
    ++m_resultGeneration;
    m_keptGridIdentity.clear();
    m_keptGrid.reset();
    m_keptReadOnlyGrid.reset();
    Q_EMIT resultStateChanged();
}

std::function<void(const QHash<qint64, Row> &)> SQLTabModel::resultRowsPatcher()
{
    // The patcher may outlive the model, so it holds no owning pointer and does nothing once the
    // model is gone.
    const QPointer<SQLTabModel> self(this);
    // The patches move the generation on, which the patcher follows: its later saves still land.
    auto generation = std::make_shared<quint64>(m_resultGeneration);
    return [self, generation](const QHash<qint64, Row> &patches) {
        // Made at generation 5, a patcher's first save moves both counters to 6; a new result then
        // makes the model's 7, and later saves are refused.
        if (!self || self->m_resultGeneration != *generation)
            return;
        self->patchResultRows(patches);
        *generation = self->m_resultGeneration;
    };
}

std::shared_ptr<EditableResultState> SQLTabModel::keptGrid(const QString &identity) const
{
    // After a reset the stored identity is empty, and an empty argument would match it, but the
    // pointer is null then too.
    return identity == m_keptGridIdentity ? m_keptGrid : nullptr;
}

void SQLTabModel::keepGrid(const QString &identity, std::shared_ptr<EditableResultState> state)
{
    m_keptGridIdentity = state ? identity : QString();
    m_keptGrid = std::move(state);
    m_keptReadOnlyGrid.reset();
}

std::optional<ReadOnlyGridState> SQLTabModel::keptReadOnlyGrid(const QString &identity) const
{
    return identity == m_keptGridIdentity ? m_keptReadOnlyGrid : std::nullopt;
}

void SQLTabModel::keepReadOnlyGrid(const QString &identity, const ReadOnlyGridState &state)
{
    // Both kinds of grid share this one identity, so the other kind has to be dropped or it would
    // answer to the new name.
    m_keptGridIdentity = identity;
    m_keptGrid.reset();
    m_keptReadOnlyGrid = state;
}

void SQLTabModel::patchResultRows(const QHash<qint64, Row> &patches)
{
    if (m_resultState.kind != SQLResultPanelState::Kind::success || patches.isEmpty())
        return;
    // One overlay over the rows the run returned, however many grids saved into it.
    RowStore &rows = m_resultState.result.rows;
    const bool layered = rows.backing() == RowStore::Backing::overlay;
    QHash<qint64, Row> merged = layered ? rows.patches() : QHash<qint64, Row>();
    // Later saves win row by row: a patch for row 3 laid over older ones for 3 and 7 replaces the
    // first and keeps the second.
    merged.insert(patches);
    rows = RowStore::overlay(layered ? rows.base() : rows, std::move(merged));
    // A spool write under way or a file written before holds the old rows.
    ++m_resultGeneration;
    m_dirty = true;
    m_spillURL.reset();
    Q_EMIT resultRowsPatched();
}

void SQLTabModel::noteBackendPID(qint32 pid)
{
    // Drivers report the id from their own threads; the posted call is dropped with the model.
    QMetaObject::invokeMethod(
        this, [this, pid] { m_currentBackendPID = pid; }, Qt::QueuedConnection);
}

} // namespace vantorel
