#pragma once

#include "core/results/SQLTab.h"
#include "core/workspace/WorkspaceState.h"
#include "core/workspace/WorkspaceTab.h"
#include "ui/editor/SaveQuerySheet.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QSplitter;
class QToolButton;

namespace vantorel {

class ModelContext;
class SQLEditor;
class SQLResultPanel;
class SQLTabModel;
class UserDefaults;

// The body of an SQL tab: the tab's text in an editor over the result panel, drawn from the
// tab's model, and the save-query sheet while a save is pending. The model lives in the workspace; this
// view only watches it and starts runs through it.
class SQLTabView : public QWidget
{
    Q_OBJECT
public:
    // Without a model context the tab offers no save.
    SQLTabView(WorkspaceStatePtr workspace, const WorkspaceTab &tab, ModelContext *context,
               UserDefaults &defaults, QWidget *parent = nullptr);
    ~SQLTabView() override;

    SQLResultPanel *panel() const { return m_panel; }
    SQLEditor *editor() const { return m_editor; }
    QToolButton *saveButton() const { return m_saveButton; }
    // Shown while a save is pending.
    SaveQuerySheet *saveSheet() const { return m_sheet; }
    // None for a tab of another kind.
    SQLTab *sqlTab() { return m_tab ? &*m_tab : nullptr; }

    // Asks to save the tab's SQL; nothing while it is blank.
    void requestSave();
    // What the editable grid's refresh does: runs again only the statement behind the result
    // it shows, and leaves the tab's last batch as it was.
    void refreshShownResult();

private:
    void bindEditor(const std::shared_ptr<SQLTabModel> &model);
    void runFromEditor();
    void showPendingSave();
    void dismissSave();

    const WorkspaceStatePtr m_workspace;
    std::optional<SQLTab> m_tab;
    QPointer<ModelContext> m_context;
    QSplitter *m_split = nullptr;
    SQLEditor *m_editor = nullptr;
    SQLResultPanel *m_panel = nullptr;
    QToolButton *m_saveButton = nullptr;
    QPointer<SaveQuerySheet> m_sheet;
};

} // namespace vantorel
