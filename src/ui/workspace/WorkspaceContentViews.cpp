/*
 * Builds the workspace's views through replaceable factories held in one process-wide table. A set
 * function overwrites its entry in that table, and the matching make function reads it at the
 * moment of the call, so a replacement affects views made later and not ones that already exist.
 * The make functions all go through the make template, which falls back to a label when the entry
 * is empty or yields null, so callers get a widget either way. The table has no locking, which is
 * why all of this has to stay on one thread.
 */
#include "WorkspaceContentViews.h"

#include "AIChatViewPlaceholder.h"
#include "WorkspaceView.h"
#include "core/platform/UserDefaults.h"
#include "ui/explorer/ExplorerDrawer.h"
#include "ui/results/SQLTabView.h"
#include "ui/tables/RowInsertPane.h"
#include "ui/tables/RowInspectorPane.h"
#include "ui/tables/TableDataTab.h"

#include <QLabel>

namespace vantorel {

namespace {

// The workspace view a tab's body is placed in, for the saved queries and defaults it holds.
WorkspaceView *enclosingWorkspaceView(QWidget *widget)
{
    // The search starts at widget itself, so passing the workspace view returns it; a null widget
    // skips the loop and gives null.
    for (; widget; widget = widget->parentWidget()) {
        if (auto *view = qobject_cast<WorkspaceView *>(widget))
            return view;
    }
    return nullptr;
}

// One entry per view, with the built-in maker as its initial value where there is one. Setting an
// entry discards that initial value: a later empty function leads to the placeholder, not back to
// the built-in view.
struct Factories
{
    // Until the chat area registers its view, a stand-in with a composer field and the toggle.
    WorkspaceContentViews::AIChatViewFactory aiChatView
        = [](WorkspaceStatePtr workspace, QWidget *parent) -> QWidget * {
        return new AIChatViewPlaceholder(std::move(workspace), parent);
    };
    WorkspaceContentViews::SQLTabFactory sqlTab
        = [](WorkspaceStatePtr workspace, const WorkspaceTab &tab, QWidget *parent) -> QWidget * {
        // The ancestors are searched once, while the tab is being made, so parent has to sit
        // inside its workspace view already. Outside one the tab gets a null model context and the
        // standard defaults.
        WorkspaceView *view = enclosingWorkspaceView(parent);
        UserDefaults *defaults = view ? view->defaults() : nullptr;
        return new SQLTabView(std::move(workspace), tab, view ? view->modelContext() : nullptr,
                              defaults ? *defaults : UserDefaults::standard(), parent);
    };
    WorkspaceContentViews::TableDataTabFactory tableDataTab
        = [](WorkspaceStatePtr workspace, const WorkspaceTab &tab, const QString &schema,
             const QString &table, const QList<FilterClause> &initialFilter,
             QWidget *parent) -> QWidget * {
        return new TableDataTab(std::move(workspace), tab, schema, table, initialFilter, parent);
    };
    // Left empty, so make answers with the placeholder until a factory is set; the same goes for
    // boardsSheet and workspaceChatView.
    WorkspaceContentViews::BoardCanvasViewFactory boardCanvasView;
    WorkspaceContentViews::BoardsSheetFactory boardsSheet;
    WorkspaceContentViews::RowInspectorPaneFactory rowInspectorPane
        = [](WorkspaceStatePtr workspace, QWidget *parent) -> QWidget * {
        return new RowInspectorPane(std::move(workspace), std::chrono::seconds(2), parent);
    };
    WorkspaceContentViews::RowInsertPaneFactory rowInsertPane
        = [](WorkspaceStatePtr workspace, const NewRowDraft &draft, QWidget *parent) -> QWidget * {
        return new RowInsertPane(std::move(workspace), draft, std::chrono::seconds(3), parent);
    };
    WorkspaceContentViews::WorkspaceChatViewFactory workspaceChatView;
    WorkspaceContentViews::ExplorerDrawerFactory explorerDrawer
        = [](WorkspaceStatePtr workspace, ModelContext *context, QWidget *parent) -> QWidget * {
        return new ExplorerDrawer(std::move(workspace), context, {}, parent);
    };
};

Factories &factories()
{
    // Built on the first call, whether from a set or a make function, so even an early
    // registration finds the built-in entries in place and then overrides just its own.
    static Factories registered;
    return registered;
}

// Stands in for a view whose area has not registered it; found in tests by its object name,
// the view's name followed by "Placeholder".
QWidget *placeholder(const QString &view, QWidget *parent)
{
    auto *label = new QLabel(view, parent);
    label->setObjectName(view + QStringLiteral("Placeholder"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Calls factory with args followed by parent, which is why parent comes before the pack here but
// last in the factory signatures. For instance, makeSQLTab passes workspace and tab after parent,
// and the factory receives (workspace, tab, parent). The fallback needs only view and parent, so
// it still works after a factory has taken over the moved arguments and returned null.
template<typename Factory, typename... Args>
QWidget *make(const Factory &factory, const QString &view, QWidget *parent, Args &&...args)
{
    QWidget *made = factory ? factory(std::forward<Args>(args)..., parent) : nullptr;
    return made ? made : placeholder(view, parent);
}

} // namespace

void WorkspaceContentViews::setAIChatViewFactory(AIChatViewFactory factory)
{
    factories().aiChatView = std::move(factory);
}

QWidget *WorkspaceContentViews::makeAIChatView(WorkspaceStatePtr workspace, QWidget *parent)
{
    return make(factories().aiChatView, QStringLiteral("AIChatView"), parent, std::move(workspace));
}

void WorkspaceContentViews::setSQLTabFactory(SQLTabFactory factory)
{
    factories().sqlTab = std::move(factory);
}

void WorkspaceContentViews::setTableDataTabFactory(TableDataTabFactory factory)
{
    factories().tableDataTab = std::move(factory);
}

void WorkspaceContentViews::setBoardCanvasViewFactory(BoardCanvasViewFactory factory)
{
    factories().boardCanvasView = std::move(factory);
}

void WorkspaceContentViews::setBoardsSheetFactory(BoardsSheetFactory factory)
{
    factories().boardsSheet = std::move(factory);
}

void WorkspaceContentViews::setRowInspectorPaneFactory(RowInspectorPaneFactory factory)
{
    factories().rowInspectorPane = std::move(factory);
}

void WorkspaceContentViews::setRowInsertPaneFactory(RowInsertPaneFactory factory)
{
    factories().rowInsertPane = std::move(factory);
}

void WorkspaceContentViews::setWorkspaceChatViewFactory(WorkspaceChatViewFactory factory)
{
    factories().workspaceChatView = std::move(factory);
}

void WorkspaceContentViews::setExplorerDrawerFactory(ExplorerDrawerFactory factory)
{
    factories().explorerDrawer = std::move(factory);
}

QWidget *WorkspaceContentViews::makeSQLTab(WorkspaceStatePtr workspace, const WorkspaceTab &tab,
                                           QWidget *parent)
{
    return make(factories().sqlTab, QStringLiteral("SQLTab"), parent, std::move(workspace), tab);
}

QWidget *WorkspaceContentViews::makeTableDataTab(WorkspaceStatePtr workspace,
                                                 const WorkspaceTab &tab, const QString &schema,
                                                 const QString &table,
                                                 const QList<FilterClause> &initialFilter,
                                                 QWidget *parent)
{
    return make(factories().tableDataTab, QStringLiteral("TableDataTab"), parent,
                std::move(workspace), tab, schema, table, initialFilter);
}

QWidget *WorkspaceContentViews::makeBoardCanvasView(WorkspaceStatePtr workspace, const QUuid &tabID,
                                                    const QUuid &boardID, QWidget *parent)
{
    // With no factory set this gives a label reading BoardCanvasView, with the object name
    // BoardCanvasViewPlaceholder; the workspace and both ids then go unused.
    return make(factories().boardCanvasView, QStringLiteral("BoardCanvasView"), parent,
                std::move(workspace), tabID, boardID);
}

QWidget *WorkspaceContentViews::makeBoardsSheet(WorkspaceStatePtr workspace, ModelContext *context,
                                                std::function<void()> dismiss, QWidget *parent)
{
    // dismiss is handed over to the factory's view; the fallback label does not receive it and so
    // cannot call it.
    return make(factories().boardsSheet, QStringLiteral("BoardsSheet"), parent,
                std::move(workspace), context, std::move(dismiss));
}

QWidget *WorkspaceContentViews::makeRowInspectorPane(WorkspaceStatePtr workspace, QWidget *parent)
{
    return make(factories().rowInspectorPane, QStringLiteral("RowInspectorPane"), parent,
                std::move(workspace));
}

QWidget *WorkspaceContentViews::makeRowInsertPane(WorkspaceStatePtr workspace,
                                                  const NewRowDraft &draft, QWidget *parent)
{
    return make(factories().rowInsertPane, QStringLiteral("RowInsertPane"), parent,
                std::move(workspace), draft);
}

QWidget *WorkspaceContentViews::makeWorkspaceChatView(WorkspaceStatePtr workspace, QWidget *parent)
{
    return make(factories().workspaceChatView, QStringLiteral("WorkspaceChatView"), parent,
                std::move(workspace));
}

QWidget *WorkspaceContentViews::makeExplorerDrawer(WorkspaceStatePtr workspace,
                                                   ModelContext *context, QWidget *parent)
{
    return make(factories().explorerDrawer, QStringLiteral("ExplorerDrawer"), parent,
                std::move(workspace), context);
}

} // namespace vantorel
