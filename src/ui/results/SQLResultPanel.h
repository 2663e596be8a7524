#pragma once

#include "core/results/EditableResultAnalysis.h"
#include "core/results/EditableResultState.h"
#include "core/results/SQLResultPanelRules.h"
#include "core/results/SQLResultPanelState.h"
#include "core/results/SQLTabBatchInfo.h"
#include "core/workspace/WorkspaceState.h"

#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vantorel {

class KitBusyIndicator;
class KitSymbolView;
class SQLTabModel;
class UserDefaults;

// The body of a SQL tab: a thin header bar summing up the last run (status, batch progress,
// re-run control) over the content for the state: an empty state, a spinner, the error, or
// the result in the editable or the read-only grid. Drawn again on every change of the state,
// the batch information, the workspace's read-only flag and the schema index, since the
// editable check reads them. The grid shown lasts while its kind and its result's identity
// stay the same, so redraws keep its sort, selection and staged work.
class SQLResultPanel : public QWidget
{
    Q_OBJECT
public:
    SQLResultPanel(SQLResultPanelState state, const QUuid &connectionID,
                   WorkspaceStatePtr workspace, std::optional<SQLTabBatchInfo> batchInfo,
                   std::function<void()> onRerun, UserDefaults &defaults,
                   QWidget *parent = nullptr, std::weak_ptr<SQLTabModel> tabModel = {});
    ~SQLResultPanel() override;

    void setState(SQLResultPanelState state);
    const SQLResultPanelState &state() const { return m_state; }
    void setBatchInfo(std::optional<SQLTabBatchInfo> batchInfo);
    // What the editable grid's refresh does after a commit; the re-run action unless set.
    void setOnRefresh(std::function<void()> onRefresh) { m_onRefresh = std::move(onRefresh); }
    // Gives each editable grid where its saves go beyond it, for the result it is drawn from.
    void setRowsPatcher(std::function<ResultRowsPatcher()> patcherForResult);
    // The shown result's rows with saves laid over them; nothing is drawn again.
    void keepRows(const RowStore &rows) { m_state.result.rows = rows; }

    // A control of the owner at the header's right end, kept across redraws.
    void setHeaderAccessory(QWidget *accessory);

    // Draws the content again from the current inputs.
    void render();

    QWidget *headerBar() const { return m_header; }
    KitSymbolView *statusSymbol() const { return m_symbol; }
    KitBusyIndicator *statusSpinner() const { return m_spinner; }
    QLabel *statusTitle() const { return m_title; }
    QLabel *statusDuration() const { return m_duration; }
    QLabel *batchSummary() const { return m_batch; }
    // Present only in the states that offer them.
    QToolButton *rerunTextButton() const { return m_rerunText; }
    QToolButton *rerunIconButton() const { return m_rerunIcon; }
    SQLResultPanelContent content() const { return m_content; }
    QWidget *contentWidget() const { return m_contentWidget; }
    // The result grid while one shows, else null.
    QWidget *grid() const { return m_grid ? m_contentWidget : nullptr; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeHeader();
    void renderHeader();
    void renderContent(bool stateChanged);
    QWidget *makeContent(SQLResultPanelContent content,
                         const std::optional<EditableResult> &editable);
    QWidget *makeCentred(QWidget *top, const QString &text, const QFont &font, int spacing,
                         bool secondary);
    QWidget *makeExecuted();
    QWidget *makeFailed();
    std::optional<EditableResult> editableResult() const;
    void refreshGrid();
    QWidget *makeEditableGrid(const EditableResult &editable);
    QWidget *makeReadOnlyGrid();
    void keepReadOnlyGrid();
    void replaceContent(QWidget *content);

    SQLResultPanelState m_state;
    const QUuid m_connectionID;
    const WorkspaceStatePtr m_workspace;
    std::optional<SQLTabBatchInfo> m_batchInfo;
    std::function<void()> m_onRerun;
    std::function<void()> m_onRefresh;
    std::function<ResultRowsPatcher()> m_rowsPatcher;
    UserDefaults &m_defaults;
    // Where a grid's state (staged work, sort, selection) outlives the panel, rebuilt with its
    // tab's view on every tab switch: the next panel of the same result takes it back.
    const std::weak_ptr<SQLTabModel> m_tabModel;
    bool m_rendering = false;
    bool m_renderAgain = false;

    QWidget *m_header = nullptr;
    KitSymbolView *m_symbol = nullptr;
    KitBusyIndicator *m_spinner = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_dot = nullptr;
    QLabel *m_duration = nullptr;
    QLabel *m_batchDot = nullptr;
    QLabel *m_batch = nullptr;
    QToolButton *m_rerunText = nullptr;
    QToolButton *m_rerunIcon = nullptr;
    QWidget *m_accessory = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_contentWidget = nullptr;
    SQLResultPanelContent m_content = SQLResultPanelContent::noResults;
    std::optional<SQLResultGridChoice> m_grid;
};

} // namespace vantorel
