#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace vantorel {

// One model a provider offers; identified by its id.
struct LLMModel
{
    // The identifier sent to the backend.
    QString id;
    QString displayName;
    // False only for local models the assistant cannot drive (no tool calling, small context).
    bool isCompatible = true;
    // Shown when the model is not compatible; absent otherwise.
    std::optional<QString> incompatibleReason;

    friend bool operator==(const LLMModel &, const LLMModel &) = default;
};

inline size_t qHash(const LLMModel &model, size_t seed = 0)
{
    return qHashMulti(seed, model.id, model.displayName, model.isCompatible,
                      model.incompatibleReason.value_or(QString()),
                      model.incompatibleReason.has_value());
}

} // namespace vantorel
