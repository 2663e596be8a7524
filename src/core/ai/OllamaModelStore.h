#pragma once

#include "LLMModel.h"
#include "OllamaModelInfo.h"

#include <QList>
#include <QMutex>

namespace vantorel {

// The Ollama models found by the most recent discovery, in memory only. Written from the main
// thread and read from any thread (the model menu, the provider's default), always under the
// lock; readers get a copy.
class OllamaModelStore
{
public:
    // The one store of the process, empty at first.
    static OllamaModelStore &shared();

    OllamaModelStore() = default;
    OllamaModelStore(const OllamaModelStore &) = delete;
    OllamaModelStore &operator=(const OllamaModelStore &) = delete;

    // Sorted by name.
    QList<OllamaModelInfo> models() const;
    // The stored models as a provider's model list: compatible ones first, each group by name.
    QList<LLMModel> llmModels() const;

    // Marks the start of a discovery; its number is handed back to replaceModels().
    quint64 beginDiscovery();
    // Replaces the whole list with the result of discovery `generation`, unless a newer
    // discovery has started since: a late result of a superseded one is dropped. Answers
    // whether the list was replaced.
    bool replaceModels(quint64 generation, QList<OllamaModelInfo> models);

private:
    mutable QMutex m_lock;
    QList<OllamaModelInfo> m_models;
    quint64 m_generation = 0;
};

} // namespace vantorel
