#pragma once

#include "LLMCompletion.h"
#include "LLMCompletionRequest.h"
#include "LLMLogEntry.h"
#include "LLMModel.h"
#include "LLMProvider.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>

namespace vantorel {

// Time since an arbitrary fixed point; only differences are used.
using MonotonicClock = std::function<std::chrono::nanoseconds()>;

// The system's steady clock.
MonotonicClock steadyClock();

// A one-shot completion that is timed and recorded in the shared call log: exactly one entry
// per call, whatever the outcome. Failures are rethrown; a cancellation (token tripped, also
// when the provider answered anyway) ends with a fresh CancelledError. Main thread only.
QCoro::Task<LLMCompletion>
runLoggedCompletion(LLMLogEntry::Source source, std::shared_ptr<const LLMProvider> provider,
                    LLMModel model, QString apiKey, LLMCompletionRequest request,
                    CancellationToken token = {}, MonotonicClock clock = steadyClock());

} // namespace vantorel
