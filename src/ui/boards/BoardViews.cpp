#include "BoardViews.h"

#include "BoardCanvasView.h"
#include "BoardsSheet.h"
#include "ChartView.h"
#include "PinToBoardButton.h"
#include "ui/chat/ChatEmbeddedViews.h"
#include "core/platform/UserDefaults.h"
#include "core/results/ResultFileWrites.h"
#include "ui/workspace/WorkspaceContentViews.h"
#include "ui/workspace/WorkspaceView.h"

namespace vantorel {

namespace {

// The workspace view a board tab is placed in holds the store and the defaults.
WorkspaceView *enclosingWorkspaceView(QWidget *widget)
{
    for (; widget; widget = widget->parentWidget())
        if (auto *view = qobject_cast<WorkspaceView *>(widget))
            return view;
    return nullptr;
}

} // namespace

void BoardViews::install()
{
    WorkspaceContentViews::setBoardCanvasViewFactory(
        [](WorkspaceStatePtr workspace, const QUuid &tabID, const QUuid &boardID,
           QWidget *parent) -> QWidget * {
            WorkspaceView *view = enclosingWorkspaceView(parent);
            ModelContext *context = view ? view->modelContext() : nullptr;
            // Without the store there is no board to show: the stand-in says so.
            if (!context)
                return nullptr;
            UserDefaults *defaults = view->defaults();
            return new BoardCanvasView(std::move(workspace), tabID, boardID, *context,
                                       defaults ? *defaults : UserDefaults::standard(), parent);
        });
    WorkspaceContentViews::setBoardsSheetFactory(
        [](WorkspaceStatePtr workspace, ModelContext *context, std::function<void()> dismiss,
           QWidget *parent) -> QWidget * {
            // Without the store there is nothing to list: the stand-in says so.
            if (!context)
                return nullptr;
            return new BoardsSheet(std::move(workspace), *context, std::move(dismiss), parent);
        });
    // Without a store of its own the chart's pin button stores through its workspace.
    ChatEmbeddedViews::setChartViewFactory(
        [](const ChartSpec &spec, const std::optional<QueryResult> &result, bool humanizeHeaders,
           const std::optional<ChartPinContext> &pin, UserDefaults &defaults,
           ResultFileWrites *fileWrites, QWidget *parent) -> QWidget * {
            ChartViewOptions options;
            options.fileWrites = fileWrites;
            return new ChartView(spec, result, humanizeHeaders, pin, false, nullptr, defaults,
                                 parent, options);
        });
}

PinToBoardButton *BoardViews::makePinToBoardButton(const QUuid &connectionID, const QString &sql,
                                                   const std::optional<ChartSpec> &chartSpec,
                                                   const QString &defaultName,
                                                   const ConnectionTheme &theme,
                                                   std::function<void(Board *)> onAdded,
                                                   QWidget *parent)
{
    return new PinToBoardButton(nullptr, connectionID, sql, chartSpec, defaultName, theme,
                                std::move(onAdded), parent);
}

} // namespace vantorel
