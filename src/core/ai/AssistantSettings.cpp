#include "AssistantSettings.h"

#include "core/store/LLMSettings.h"
#include "core/store/ModelContext.h"

namespace vantorel::AssistantSettings {

LLMSettings *current(ModelContext &context)
{
    // Stored rows come in row-id order, unsaved inserts after them.
    const QList<LLMSettings *> rows = context.fetch<LLMSettings>();
    return rows.isEmpty() ? nullptr : rows.first();
}

LLMSettings *currentForWriting(ModelContext &context)
{
    if (LLMSettings *row = current(context))
        return row;
    auto *row = new LLMSettings;
    context.insert(row);
    return row;
}

} // namespace vantorel::AssistantSettings
