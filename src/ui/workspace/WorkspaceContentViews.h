#pragma once

#include "core/tables/FilterClause.h"
#include "core/workspace/NewRowDraft.h"
#include "core/workspace/WorkspaceState.h"
#include "core/workspace/WorkspaceTab.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <functional>

namespace vantorel {

class ModelContext;

// The views the workspace shows but other areas make: the SQL tab, the table tab, the board
// canvas and sheet, the row inspector and insert panes, the workspace's full-size chat, the
// explorer drawer and the assistant chat of the chat column. Each area registers its factory;
// until it has, a plain placeholder named after the view stands in (the row panes, the table tab
// and the explorer drawer are built in; the assistant's stand-in has a composer field and its
// toggle). Main thread only.
class WorkspaceContentViews
{
public:
    using SQLTabFactory = std::function<QWidget *(WorkspaceStatePtr workspace,
                                                  const WorkspaceTab &tab, QWidget *parent)>;
    using TableDataTabFactory = std::function<QWidget *(
        WorkspaceStatePtr workspace, const WorkspaceTab &tab, const QString &schema,
        const QString &table, const QList<FilterClause> &initialFilter, QWidget *parent)>;
    using BoardCanvasViewFactory = std::function<QWidget *(
        WorkspaceStatePtr workspace, const QUuid &tabID, const QUuid &boardID, QWidget *parent)>;
    // dismiss closes the sheet; the sheet calls it itself. The context holds the boards; the
    // sheet is made before it has a parent to find it through.
    using BoardsSheetFactory
        = std::function<QWidget *(WorkspaceStatePtr workspace, ModelContext *context,
                                  std::function<void()> dismiss, QWidget *parent)>;
    using RowInspectorPaneFactory
        = std::function<QWidget *(WorkspaceStatePtr workspace, QWidget *parent)>;
    using RowInsertPaneFactory = std::function<QWidget *(
        WorkspaceStatePtr workspace, const NewRowDraft &draft, QWidget *parent)>;
    // The chat shown in place of the tab strip while the workspace has no open tab.
    using WorkspaceChatViewFactory
        = std::function<QWidget *(WorkspaceStatePtr workspace, QWidget *parent)>;
    // Made once per workspace and kept for its life; it shows itself while the workspace's
    // quickOpenActive is set. The context holds the saved queries and boards it lists.
    using ExplorerDrawerFactory = std::function<QWidget *(WorkspaceStatePtr workspace,
                                                          ModelContext *context, QWidget *parent)>;
    // The assistant chat of the chat column beside open tabs; kept alive while the column is
    // narrowed away, so its own state survives.
    using AIChatViewFactory
        = std::function<QWidget *(WorkspaceStatePtr workspace, QWidget *parent)>;

    static void setSQLTabFactory(SQLTabFactory factory);
    static void setTableDataTabFactory(TableDataTabFactory factory);
    static void setBoardCanvasViewFactory(BoardCanvasViewFactory factory);
    static void setBoardsSheetFactory(BoardsSheetFactory factory);
    static void setRowInspectorPaneFactory(RowInspectorPaneFactory factory);
    static void setRowInsertPaneFactory(RowInsertPaneFactory factory);
    static void setWorkspaceChatViewFactory(WorkspaceChatViewFactory factory);
    static void setExplorerDrawerFactory(ExplorerDrawerFactory factory);
    static void setAIChatViewFactory(AIChatViewFactory factory);

    static QWidget *makeSQLTab(WorkspaceStatePtr workspace, const WorkspaceTab &tab,
                               QWidget *parent = nullptr);
    static QWidget *makeTableDataTab(WorkspaceStatePtr workspace, const WorkspaceTab &tab,
                                     const QString &schema, const QString &table,
                                     const QList<FilterClause> &initialFilter,
                                     QWidget *parent = nullptr);
    static QWidget *makeBoardCanvasView(WorkspaceStatePtr workspace, const QUuid &tabID,
                                        const QUuid &boardID, QWidget *parent = nullptr);
    static QWidget *makeBoardsSheet(WorkspaceStatePtr workspace, ModelContext *context,
                                    std::function<void()> dismiss, QWidget *parent = nullptr);
    static QWidget *makeRowInspectorPane(WorkspaceStatePtr workspace, QWidget *parent = nullptr);
    static QWidget *makeRowInsertPane(WorkspaceStatePtr workspace, const NewRowDraft &draft,
                                      QWidget *parent = nullptr);
    static QWidget *makeWorkspaceChatView(WorkspaceStatePtr workspace, QWidget *parent = nullptr);
    static QWidget *makeExplorerDrawer(WorkspaceStatePtr workspace, ModelContext *context,
                                       QWidget *parent = nullptr);
    static QWidget *makeAIChatView(WorkspaceStatePtr workspace, QWidget *parent = nullptr);
};

} // namespace vantorel
