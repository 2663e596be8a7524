/*
 * Judges a model by tool support first, then by context size.
 */
#include "OllamaModelInfo.h"

namespace vantorel {

std::optional<QString> OllamaModelInfo::incompatibilityReason(qint64 minimumContext) const
{
    if (!supportsTools)
        return QStringLiteral("No tool calling");
    // Integer division drops the fraction: 2048 reads "2k", 4095 reads "3k".
    if (contextLength && *contextLength < minimumContext)
        return QStringLiteral("Context too small (%1k)").arg(*contextLength / 1024);
    return std::nullopt;
}

} // namespace vantorel
