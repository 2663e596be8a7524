#pragma once

#include "core/kit/ConnectionTheme.h"
#include "core/store/ChartSpec.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

class QWidget;

namespace vantorel {

class Board;
class PinToBoardButton;

// The board views other areas show: the workspace's boards sheet and the pin button of result
// cards and charts.
class BoardViews
{
public:
    // Registers the boards sheet with the workspace and the chart view with the chat views;
    // called once at start-up.
    static void install();

    // A pin button that stores through the workspace it is shown in.
    static PinToBoardButton *makePinToBoardButton(const QUuid &connectionID, const QString &sql,
                                                  const std::optional<ChartSpec> &chartSpec,
                                                  const QString &defaultName,
                                                  const ConnectionTheme &theme,
                                                  std::function<void(Board *)> onAdded,
                                                  QWidget *parent);
};

} // namespace vantorel
