#pragma once

#include "core/boards/ChartPinContext.h"
#include "core/database/QueryResult.h"
#include "core/kit/ConnectionTheme.h"
#include "core/store/ChartSpec.h"

#include <QDialog>
#include <QUuid>
#include <functional>
#include <optional>

namespace vantorel {

class Board;
class ModelContext;
class ResultFileWrites;
class UserDefaults;

// The views the chat views present but do not make themselves. Main thread only.
class ChatEmbeddedViews
{
public:
    using PinToBoardFactory = std::function<QWidget *(
        const QUuid &connectionID, const QString &sql, const std::optional<ChartSpec> &chartSpec,
        const QString &defaultName, const ConnectionTheme &theme,
        std::function<void(Board *)> onAdded, QWidget *parent)>;

    // The "Set up AI" sheet over the store of context, not yet shown: the presenter opens it
    // with open(). It stores the choice and ends itself; dismiss hears first.
    static QDialog *aiSetupSheet(ModelContext &context, QWidget *parent,
                                 std::function<void()> dismiss = {});

    using ChartViewFactory = std::function<QWidget *(
        const ChartSpec &spec, const std::optional<QueryResult> &result, bool humanizeHeaders,
        const std::optional<ChartPinContext> &pin, UserDefaults &defaults,
        ResultFileWrites *fileWrites, QWidget *parent)>;
    // The standalone chart of a chart block, its pin button storing through the workspace it
    // is shown in and its table's exports written by the workspace's writer (none when null);
    // null until the boards area registers its view.
    static QWidget *chartView(const ChartSpec &spec, const std::optional<QueryResult> &result,
                              bool humanizeHeaders, const std::optional<ChartPinContext> &pin,
                              UserDefaults &defaults, ResultFileWrites *fileWrites,
                              QWidget *parent);
    static void setChartViewFactory(ChartViewFactory factory);
    // The pin-to-board control of cards and charts; onAdded hears of the board only after the
    // tile was stored. The boards' own button unless another factory is set.
    static QWidget *pinToBoardButton(const QUuid &connectionID, const QString &sql,
                                     const std::optional<ChartSpec> &chartSpec,
                                     const QString &defaultName, const ConnectionTheme &theme,
                                     std::function<void(Board *)> onAdded, QWidget *parent);
    // An empty factory gives the boards' button back.
    static void setPinToBoardFactory(PinToBoardFactory factory);
};

} // namespace vantorel
