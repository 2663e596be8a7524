#pragma once

#include "OllamaConfig.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace vantorel {

// One model installed on an Ollama server, as the server describes it; identified by name.
struct OllamaModelInfo
{
    // Exactly as the server lists it, with any ":" tag.
    QString name;
    // In tokens; absent when the server reported none.
    std::optional<qint64> contextLength;
    // The server lists the capability "tools".
    bool supportsTools = false;

    // Why the assistant cannot use the model; absent when it can. A context the server did
    // not report never makes a model incompatible.
    std::optional<QString> incompatibilityReason(qint64 minimumContext
                                                 = OllamaConfig::minimumContextLength) const;
    bool isCompatible() const { return !incompatibilityReason(); }

    friend bool operator==(const OllamaModelInfo &, const OllamaModelInfo &) = default;
};

inline size_t qHash(const OllamaModelInfo &info, size_t seed = 0)
{
    return qHashMulti(seed, info.name, info.contextLength.value_or(0),
                      info.contextLength.has_value(), info.supportsTools);
}

} // namespace vantorel
