/*
 * Serves the model list straight from the injected store, so the default follows whatever list the
 * store holds at that moment.
 */
#include "OllamaProvider.h"

#include <algorithm>

namespace vantorel {

OllamaProvider::OllamaProvider(OllamaProviderOptions options) : m_options(std::move(options)) { }

QList<LLMModel> OllamaProvider::models() const
{
    return m_options.store->llmModels();
}

QString OllamaProvider::defaultModelID() const
{
    // Taken once, so the search and the fallback look at the same list.
    const QList<LLMModel> list = models();
    const auto compatible = std::find_if(list.begin(), list.end(),
                                         [](const LLMModel &model) { return model.isCompatible; });
    if (compatible != list.end())
        return compatible->id;
    return list.isEmpty() ? QString() : list.first().id;
}

} // namespace vantorel
