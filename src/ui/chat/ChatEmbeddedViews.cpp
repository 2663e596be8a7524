/*
 * Supplies the AI set-up sheet, the chart view and the pin button that chat views embed, so that
 * they need not know the classes behind them. Charts and pin buttons can come from factories set
 * at run time; each setter changes what later calls make and leaves existing widgets alone.
 * Without a factory, the pin button falls back to the boards' own, while the chart has no
 * fallback.
 */
#include "ChatEmbeddedViews.h"

#include "ui/ai/AISetupView.h"
#include "ui/boards/BoardViews.h"
#include "ui/boards/PinToBoardButton.h"

namespace vantorel {

namespace {

ChatEmbeddedViews::ChartViewFactory &chartViewFactory()
{
    // Created empty on first use, and returned by reference so that the setter can replace it in
    // place.
    static ChatEmbeddedViews::ChartViewFactory factory;
    return factory;
}

ChatEmbeddedViews::PinToBoardFactory &pinFactory()
{
    static ChatEmbeddedViews::PinToBoardFactory factory;
    return factory;
}

} // namespace

QDialog *ChatEmbeddedViews::aiSetupSheet(ModelContext &context, QWidget *parent,
                                         std::function<void()> dismiss)
{
    auto *sheet = new AISetupView(context, {}, parent, std::move(dismiss));
    // Closing the sheet deletes it, so a caller must not use the pointer after that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    return sheet;
}

QWidget *ChatEmbeddedViews::pinToBoardButton(const QUuid &connectionID, const QString &sql,
                                             const std::optional<ChartSpec> &chartSpec,
                                             const QString &defaultName,
                                             const ConnectionTheme &theme,
                                             std::function<void(Board *)> onAdded, QWidget *parent)
{
    // Just one of the two calls runs, so onAdded is moved from only once.
    if (pinFactory())
        return pinFactory()(connectionID, sql, chartSpec, defaultName, theme, std::move(onAdded),
                            parent);
    return BoardViews::makePinToBoardButton(connectionID, sql, chartSpec, defaultName, theme,
                                            std::move(onAdded), parent);
}

void ChatEmbeddedViews::setPinToBoardFactory(PinToBoardFactory factory)
{
    pinFactory() = std::move(factory);
}

} // namespace vantorel

namespace vantorel {

QWidget *ChatEmbeddedViews::chartView(const ChartSpec &spec,
                                      const std::optional<QueryResult> &result,
                                      bool humanizeHeaders,
                                      const std::optional<ChartPinContext> &pin,
                                      UserDefaults &defaults, ResultFileWrites *fileWrites,
                                      QWidget *parent)
{
    const ChartViewFactory &factory = chartViewFactory();
    // Calling an empty std::function would throw, so callers get null and have to check for it.
    return factory ? factory(spec, result, humanizeHeaders, pin, defaults, fileWrites, parent)
                   : nullptr;
}

void ChatEmbeddedViews::setChartViewFactory(ChartViewFactory factory)
{
    chartViewFactory() = std::move(factory);
}

} // namespace vantorel
