#include "RunLoggedCompletion.h"

#include "LLMError.h"
#include "LLMLogger.h"
#include "core/platform/UserFacingError.h"

#include <QDateTime>
#include <exception>

namespace vantorel {

namespace {

// The HTTP status a failure is logged with: it comes from the error case, not the exchange.
std::optional<qint64> loggedStatus(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LLMError &e) {
        if (e.kind() == LLMError::Kind::unauthorized)
            return 401;
        if (e.kind() == LLMError::Kind::rateLimited)
            return 429;
    } catch (...) { }
    return std::nullopt;
}

} // namespace

MonotonicClock steadyClock()
{
    return [] {
        return std::chrono::steady_clock::now().time_since_epoch();
    };
}

QCoro::Task<LLMCompletion> runLoggedCompletion(LLMLogEntry::Source source,
                                               std::shared_ptr<const LLMProvider> provider,
                                               LLMModel model, QString apiKey,
                                               LLMCompletionRequest request,
                                               CancellationToken token, MonotonicClock clock)
{
    const std::chrono::nanoseconds start = clock();
    LLMLogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.source = source;
    entry.providerID = provider->id();
    entry.modelID = model.id;
    entry.systemPrompt = request.systemPrompt;
    entry.userPrompt = request.userPrompt;
    entry.rawRequestBody = provider->requestBodyJSON(request, model);

    std::optional<LLMCompletion> completion;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        completion = co_await provider->complete(request, model, apiKey, token);
        cancelled = token.isCancelled();
    } catch (const CancelledError &) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }

    entry.durationMS
        = std::chrono::duration_cast<std::chrono::milliseconds>(clock() - start).count();
    if (cancelled) {
        entry.status = LLMLogEntry::Cancelled {};
        LLMLogger::shared().record(entry);
        throw CancelledError();
    }
    if (failure) {
        entry.status = LLMLogEntry::Failure {errorDescription(failure)};
        entry.httpStatus = loggedStatus(failure);
        LLMLogger::shared().record(entry);
        std::rethrow_exception(failure);
    }
    entry.status = LLMLogEntry::Success {};
    entry.responseText = completion->text;
    entry.rawResponseBody = completion->rawResponseBody;
    entry.inputTokens = completion->inputTokens;
    entry.outputTokens = completion->outputTokens;
    entry.httpStatus = 200;
    LLMLogger::shared().record(entry);
    co_return *completion;
}

} // namespace vantorel
