#include "ChatEmbeddedViews.h"

#include "ui/ai/AISetupView.h"

namespace vantorel {

QDialog *ChatEmbeddedViews::aiSetupSheet(ModelContext &context, QWidget *parent,
                                         std::function<void()> dismiss)
{
    auto *sheet = new AISetupView(context, {}, parent, std::move(dismiss));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    return sheet;
}

} // namespace vantorel
