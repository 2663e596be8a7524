/*
 * Guards the discovered models with one mutex and numbers each discovery so that a late result
 * cannot overwrite a newer one.
 */
#include "OllamaModelStore.h"

#include <QMutexLocker>
#include <algorithm>

namespace vantorel {

namespace {

LLMModel llmModel(const OllamaModelInfo &info)
{
    LLMModel model;
    model.id = info.name;
    model.displayName = info.name;
    if (const std::optional<QString> reason = info.incompatibilityReason()) {
        model.isCompatible = false;
        model.incompatibleReason = QStringLiteral("Not compatible — ") + *reason;
    }
    return model;
}

} // namespace

OllamaModelStore &OllamaModelStore::shared()
{
    // Allocated once and not deleted, so threads still running at exit do not meet a destroyed
    // store.
    static OllamaModelStore *store = new OllamaModelStore;
    return *store;
}

QList<OllamaModelInfo> OllamaModelStore::models() const
{
    QMutexLocker lock(&m_lock);
    return m_models;
}

QList<LLMModel> OllamaModelStore::llmModels() const
{
    QList<LLMModel> list;
    // models() takes the lock and returns a copy. Holding the lock here as well would deadlock,
    // since QMutex is not recursive.
    for (const OllamaModelInfo &info : models())
        list.append(llmModel(info));
    std::sort(list.begin(), list.end(), [](const LLMModel &a, const LLMModel &b) {
        if (a.isCompatible != b.isCompatible)
            return a.isCompatible;
        return a.displayName < b.displayName;
    });
    return list;
}

quint64 OllamaModelStore::beginDiscovery()
{
    QMutexLocker lock(&m_lock);
    return ++m_generation;
}

bool OllamaModelStore::replaceModels(quint64 generation, QList<OllamaModelInfo> models)
{
    QMutexLocker lock(&m_lock);
    // If discovery 2 begins while 1 is still running, the stored number is 2 and the result of 1
    // is refused.
    if (generation != m_generation)
        return false;
    m_models = std::move(models);
    return true;
}

} // namespace vantorel
