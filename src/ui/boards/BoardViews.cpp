#include "BoardViews.h"

#include "BoardsSheet.h"
#include "PinToBoardButton.h"
#include "ui/workspace/WorkspaceContentViews.h"

namespace vantorel {

void BoardViews::install()
{
    WorkspaceContentViews::setBoardsSheetFactory(
        [](WorkspaceStatePtr workspace, ModelContext *context, std::function<void()> dismiss,
           QWidget *parent) -> QWidget * {
            // Without the store there is nothing to list: the stand-in says so.
            if (!context)
                return nullptr;
            return new BoardsSheet(std::move(workspace), *context, std::move(dismiss), parent);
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
