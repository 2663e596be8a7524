#pragma once

#include "ReadOnlyGridState.h"
#include "SQLResultPanelState.h"
#include "SQLTabBatchInfo.h"
#include "core/editor/SQLStatement.h"
#include "core/editor/TextRange.h"
#include "core/platform/CancellationToken.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class EditableResultState;

// The state of one SQL tab, kept by its workspace under the tab's id so that it outlives the
// tab's view. Main thread only. The text, selection, batch information, batch and error
// ranges notify only on a change; the result state notifies on every assignment, since results
// have no cheap equality. The run task, backend id, spill file and dirty flag are plain
// storage that no view watches.
class SQLTabModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString sqlText READ sqlText WRITE setSQLText NOTIFY sqlTextChanged)
public:
    // The selection starts as a caret at the end of the text.
    explicit SQLTabModel(QString sqlText, QObject *parent = nullptr);
    ~SQLTabModel() override;

    const QString &sqlText() const { return m_sqlText; }
    void setSQLText(const QString &text);
    const TextRange &selection() const { return m_selection; }
    void setSelection(const TextRange &range);
    const SQLResultPanelState &resultState() const { return m_resultState; }
    // Releases the old state, and its rows with it.
    void setResultState(SQLResultPanelState state);
    // Lays rows saved from a grid over the rows of the result held now, so the tab shows them
    // when drawn again, and refuses them once another result (or a spill) replaced that one.
    // The grid that saved them already shows them: this tells it nothing.
    std::function<void(const QHash<qint64, Row> &)> resultRowsPatcher();
    // The editable grid's state (staged work, sort, selection) for the result held now, kept
    // under the grid's identity so that the tab's view, rebuilt on every tab switch, shows it
    // again. Every new result state drops it; saved patches do not.
    std::shared_ptr<EditableResultState> keptGrid(const QString &identity) const;
    // Nothing kept when the state is null (the result shows in another kind of grid).
    void keepGrid(const QString &identity, std::shared_ptr<EditableResultState> state);
    // The same for a read-only grid; keeping one drops the other kind.
    std::optional<ReadOnlyGridState> keptReadOnlyGrid(const QString &identity) const;
    void keepReadOnlyGrid(const QString &identity, const ReadOnlyGridState &state);
    // The progress of the current or last run of several statements; none for one statement.
    const std::optional<SQLTabBatchInfo> &batchInfo() const { return m_batchInfo; }
    void setBatchInfo(const std::optional<SQLTabBatchInfo> &info);
    // The statements of the last run.
    const QList<SQLStatement> &lastBatch() const { return m_lastBatch; }
    void setLastBatch(const QList<SQLStatement> &batch);
    // The ranges of the statements that failed in the last run.
    const QList<TextRange> &errorRanges() const { return m_errorRanges; }
    void setErrorRanges(const QList<TextRange> &ranges);

    // Cancelling it asks the running statements to stop.
    const std::optional<CancellationToken> &runTask() const { return m_runTask; }
    void setRunTask(std::optional<CancellationToken> task) { m_runTask = std::move(task); }
    const std::optional<qint32> &currentBackendPID() const { return m_currentBackendPID; }
    void setCurrentBackendPID(std::optional<qint32> pid) { m_currentBackendPID = pid; }
    // Safe from any thread: the id is stored on the model's thread, later.
    void noteBackendPID(qint32 pid);

    // Every run has a generation: starting one supersedes the run before it, whose late
    // outcome must then change nothing.
    quint64 beginRun() { return ++m_runGeneration; }
    bool isCurrentRun(quint64 generation) const { return generation == m_runGeneration; }
    // Moves on with every assignment of the result state, so work that read one state (a
    // hand-over, a spool save or restore) can tell whether it still stands when it ends.
    quint64 resultGeneration() const { return m_resultGeneration; }
    // A spool write of this tab's result is under way.
    bool spoolWritePending() const { return m_spoolWritePending; }
    void setSpoolWritePending(bool pending) { m_spoolWritePending = pending; }
    // The spool file of the last successful save.
    const std::optional<QString> &spillURL() const { return m_spillURL; }
    void setSpillURL(std::optional<QString> file) { m_spillURL = std::move(file); }
    // The result in memory changed since it was last spooled.
    bool dirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }

Q_SIGNALS:
    void sqlTextChanged();
    void selectionChanged();
    void resultStateChanged();
    // The held result's rows took saved patches; the result is otherwise the same.
    void resultRowsPatched();
    void batchInfoChanged();
    void lastBatchChanged();
    void errorRangesChanged();

private:
    void patchResultRows(const QHash<qint64, Row> &patches);

    QString m_sqlText;
    TextRange m_selection;
    SQLResultPanelState m_resultState;
    std::optional<SQLTabBatchInfo> m_batchInfo;
    QList<SQLStatement> m_lastBatch;
    QList<TextRange> m_errorRanges;
    std::optional<CancellationToken> m_runTask;
    std::optional<qint32> m_currentBackendPID;
    std::optional<QString> m_spillURL;
    bool m_dirty = false;
    QString m_keptGridIdentity;
    std::shared_ptr<EditableResultState> m_keptGrid;
    std::optional<ReadOnlyGridState> m_keptReadOnlyGrid;
    quint64 m_runGeneration = 0;
    quint64 m_resultGeneration = 0;
    bool m_spoolWritePending = false;
};

} // namespace vantorel
