#include "LLMProvider.h"

#include "LLMError.h"

namespace vantorel {

QCoro::Task<LLMCompletion> LLMProvider::complete(LLMCompletionRequest, LLMModel, QString,
                                                 CancellationToken) const
{
    // Read before the first suspension: the provider need not outlive the call.
    const QString name = displayName();
    throw LLMError::providerMessage(name
                                    + QStringLiteral(" does not support one-shot completion."));
    co_return LLMCompletion {};
}

QString LLMProvider::requestBodyJSON(const LLMCompletionRequest &, const LLMModel &) const
{
    return QStringLiteral("{}");
}

} // namespace vantorel
