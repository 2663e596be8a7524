#pragma once

#include "LLMCompletion.h"
#include "LLMCompletionRequest.h"
#include "LLMModel.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

namespace vantorel {

// Everything that can power the assistant (a hosted provider, a local server, a coding
// agent) as the rest of the app sees it. Implementations are small immutable values; all
// operations run on the main thread.
class LLMProvider
{
public:
    virtual ~LLMProvider() = default;

    // Stable identifier; settings, routing and stored API keys key on it.
    virtual QString id() const = 0;
    virtual QString displayName() const = 0;
    // Brief brand label for the chat header.
    virtual QString shortLabel() const = 0;
    // The models offered, in display order.
    virtual QList<LLMModel> models() const = 0;
    // The model used when the user has not picked one.
    virtual QString defaultModelID() const = 0;
    // Where a key is obtained, or the product's page for keyless backends.
    virtual QUrl consoleKeyURL() const = 0;
    // How this provider's API keys begin; empty for keyless backends.
    virtual QString keyPrefix() const = 0;
    virtual QString keyHint() const = 0;
    virtual bool requiresAPIKey() const = 0;

    // One-shot completion. Tripping token ends the call with CancelledError. By default a
    // provider has none: it fails with a provider message and sends nothing.
    virtual QCoro::Task<LLMCompletion> complete(LLMCompletionRequest request, LLMModel model,
                                                QString apiKey, CancellationToken token = {}) const;
    // The request body complete() would send, for the call log; "{}" by default.
    virtual QString requestBodyJSON(const LLMCompletionRequest &request,
                                    const LLMModel &model) const;

protected:
    LLMProvider() = default;
    LLMProvider(const LLMProvider &) = default;
    LLMProvider &operator=(const LLMProvider &) = default;
};

} // namespace vantorel
