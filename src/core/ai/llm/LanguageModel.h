#pragma once

#include "LLMStepRequest.h"
#include "LLMStreamPart.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace vantorel {

// The parts of one model call, read one at a time. The call's own last part is a stepFinish.
// A failure that ends the call (a status, the transport, a cut stream, cancellation) is
// thrown; a failure the provider reports inside the stream is an error part.
class LLMStepStream
{
public:
    virtual ~LLMStepStream() = default;
    // Nothing once the call is over.
    virtual QCoro::Task<std::optional<LLMStreamPart>> next() = 0;
};

// A model that can be called: a provider's wire format at an address with a key, or a
// scripted stand-in. Immutable; all calls run on the main thread.
class LanguageModel
{
public:
    virtual ~LanguageModel() = default;
    virtual QString providerName() const = 0;
    virtual QString modelID() const = 0;
    // Starts one call; nothing is sent before the first next(). A tripped token ends it.
    virtual std::unique_ptr<LLMStepStream> stream(LLMStepRequest request,
                                                  CancellationToken token) const = 0;
};

} // namespace vantorel
