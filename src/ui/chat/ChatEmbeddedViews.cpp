#include "ChatEmbeddedViews.h"

#include "ui/ai/AISetupView.h"

namespace vantorel {

namespace {

ChatEmbeddedViews::ChartViewFactory &chartViewFactory()
{
    static ChatEmbeddedViews::ChartViewFactory factory;
    return factory;
}

} // namespace

QDialog *ChatEmbeddedViews::aiSetupSheet(ModelContext &context, QWidget *parent,
                                         std::function<void()> dismiss)
{
    auto *sheet = new AISetupView(context, {}, parent, std::move(dismiss));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    return sheet;
}

} // namespace vantorel

namespace vantorel {

QWidget *ChatEmbeddedViews::chartView(const ChartSpec &spec,
                                      const std::optional<QueryResult> &result,
                                      bool humanizeHeaders,
                                      const std::optional<ChartPinContext> &pin,
                                      UserDefaults &defaults, QWidget *parent)
{
    const ChartViewFactory &factory = chartViewFactory();
    return factory ? factory(spec, result, humanizeHeaders, pin, defaults, parent) : nullptr;
}

void ChatEmbeddedViews::setChartViewFactory(ChartViewFactory factory)
{
    chartViewFactory() = std::move(factory);
}

} // namespace vantorel
