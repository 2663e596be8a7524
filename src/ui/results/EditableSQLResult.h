#pragma once

#include "core/results/DataTableInputs.h"
#include "core/results/EditableResultAnalysis.h"
#include "core/results/EditableResultState.h"
#include "ui/results/StagedWorkBarContent.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace vantorel {

class DataTableView;
class KitBusyIndicator;
class KitSymbolView;
class ResultExportMenu;
class SortStatusLabel;
class UserDefaults;
class WorkspaceState;

// The grid of a SQL result that is a plain selection from one table with its whole key: cell
// edits and row deletions are staged here and committed through the row editor. A header bar
// (sort, export), the deletes and edits bars while work is staged, and the shared grid. The
// staged work lives in an EditableResultState that outlives the view while a commit runs, and
// while its tab's model keeps it for the next view of the same result.
class EditableSQLResult : public QWidget
{
    Q_OBJECT
public:
    EditableSQLResult(QueryResult result, EditableResult editable,
                      std::shared_ptr<WorkspaceState> workspace, std::function<void()> onRefresh,
                      UserDefaults &defaults, QWidget *parent = nullptr);
    // Shows a state an earlier view of the same result left: its staged work, sort, order and
    // selection as they were.
    EditableSQLResult(EditableResultStatePtr kept, std::shared_ptr<WorkspaceState> workspace,
                      UserDefaults &defaults, QWidget *parent = nullptr);
    ~EditableSQLResult() override;

    const EditableResultStatePtr &state() const { return m_state; }
    DataTableView *grid() const { return m_grid; }
    QWidget *pendingDeletesBar() const { return m_deletesBar; }
    QWidget *pendingEditsBar() const { return m_editsBar; }
    QLabel *loadedRowsOnlyLabel() const { return m_loadedOnly; }

    void rowSelected(std::optional<qint64> position);
    void selectionChanged(const QSet<qint64> &positions);
    void followForeignKey(int col, qint64 row);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeHeaderBar();
    QWidget *makeBar(StagedWorkBarContent::Kind kind, const QString &symbolName, QLabel **summary,
                     KitSymbolView **symbol, QPushButton **cancel, QPushButton **confirm);
    void applyColors();
    void refresh();
    bool showsInspectedTable() const;
    // Shows the inspected row as this grid holds it now, or no row once the grid lost it.
    void followInspectedRow();
    DataTableInputs gridInputs();

    std::weak_ptr<WorkspaceState> m_workspace;
    UserDefaults &m_defaults;
    EditableResultStatePtr m_state;
    bool m_shown = false;

    SortStatusLabel *m_sortLabel = nullptr;
    QLabel *m_loadedOnly = nullptr;
    KitBusyIndicator *m_spinner = nullptr;
    ResultExportMenu *m_export = nullptr;
    QWidget *m_deletesBar = nullptr;
    QLabel *m_deletesText = nullptr;
    KitSymbolView *m_deletesSymbol = nullptr;
    QPushButton *m_deletesCancel = nullptr;
    QPushButton *m_deletesConfirm = nullptr;
    QWidget *m_editsBar = nullptr;
    QLabel *m_editsText = nullptr;
    KitSymbolView *m_editsSymbol = nullptr;
    QPushButton *m_editsCancel = nullptr;
    QPushButton *m_editsConfirm = nullptr;
    DataTableView *m_grid = nullptr;
};

} // namespace vantorel
