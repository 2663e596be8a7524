/*
 * Checks a backend by one of two routes that both end in a Result with text for the user. A
 * provider that needs no key is judged by the Ollama health check alone. One that needs a key gets
 * a single logged completion with the typed key, on a model picked by probeModel(). An exception
 * from that completion becomes an invalid result.
 */
#include "KeyValidator.h"

#include "OllamaConfig.h"
#include "OllamaService.h"
#include "core/platform/UserFacingError.h"

namespace vantorel {

namespace {

using Result = KeyValidator::Result;

QString pullHint(const QString &lead)
{
    // value(0) yields a default-constructed entry when there are no suggestions, where indexing
    // would be out of range.
    const QString model = OllamaConfig::recommended().value(0).name;
    return lead + QStringLiteral("Try `") + OllamaConfig::pullCommand(model) + QStringLiteral("`.");
}

Result fromHealth(const LLMProvider &provider, const OllamaService::Health &health)
{
    using Kind = OllamaService::Health::Kind;
    switch (health.kind) {
    case Kind::ok:
        // The plural follows the total, not the capable count: 1 of 1 gives "1 of 1 model ready",
        // 1 of 3 gives "1 of 3 models ready".
        return Result::ok(QStringLiteral("%1 · %2 of %3 model%4 ready")
                              .arg(provider.displayName())
                              .arg(health.capableCount)
                              .arg(health.total)
                              .arg(health.total == 1 ? QString() : QStringLiteral("s")));
    case Kind::unreachable:
        return Result::invalid(health.message);
    case Kind::noModels:
        return Result::invalid(pullHint(QStringLiteral("Ollama is running but has no models. ")));
    case Kind::noCapableModels:
        return Result::invalid(pullHint(QStringLiteral("No compatible model detected. ")));
    }
    // Reached only by a value outside the cases above. The switch has no default label, so a
    // compiler can warn when a new kind is left out.
    return Result::invalid(health.message);
}

} // namespace

std::optional<LLMModel> KeyValidator::probeModel(const LLMProvider &provider,
                                                 const QString &modelID)
{
    const QList<LLMModel> models = provider.models();
    // The order sets the priority. An empty or stale modelID matches no model, and the search
    // moves on to the default.
    for (const QString &wanted : {modelID, provider.defaultModelID()}) {
        for (const LLMModel &model : models) {
            if (model.id == wanted)
                return model;
        }
    }
    if (models.isEmpty())
        return std::nullopt;
    return models.first();
}

QCoro::Task<KeyValidator::Result> KeyValidator::validate(QString providerID, QString modelID,
                                                         QString apiKey,
                                                         KeyValidatorOptions options)
{
    // Held as a shared pointer so that the provider stays alive across the suspensions below.
    const std::shared_ptr<const LLMProvider> provider
        = options.providers ? options.providers(providerID) : inAppProvider(providerID);
    if (!provider)
        co_return Result::invalid(QStringLiteral("Unknown provider."));

    if (!provider->requiresAPIKey()) {
        const OllamaService &ollama = options.ollama ? *options.ollama : OllamaService::shared();
        const OllamaService::Health health = co_await ollama.checkHealth();
        co_return fromHealth(*provider, health);
    }

    // A key of nothing but white space trims to empty and is refused before any request is built.
    const QString key = apiKey.trimmed();
    apiKey.clear();
    if (key.isEmpty())
        co_return Result::invalid(QStringLiteral("No API key entered."));
    const std::optional<LLMModel> model = probeModel(*provider, modelID);
    if (!model)
        co_return Result::invalid(QStringLiteral("No model available for this provider."));

    LLMCompletionRequest request;
    request.systemPrompt = kProbeSystemPrompt;
    request.userPrompt = kProbeUserPrompt;
    request.maxTokens = kProbeMaxTokens;
    request.temperature = 1.0;
    try {
        // The reply itself is not read: any answer means the key and the model work.
        QCoro::Task<LLMCompletion> probe
            = runLoggedCompletion(LLMLogEntry::Source::testConnection, provider, *model, key,
                                  request, options.token, options.clock);
        // A failure of the probe is rethrown here, so the await must stay inside the try.
        // CancelledError is caught ahead of the catch-all, since handlers are tried in order.
        co_await std::move(probe);
    } catch (const CancelledError &) {
        co_return Result::invalid(QStringLiteral("Cancelled."));
    } catch (...) {
        co_return Result::invalid(errorDescription(std::current_exception()));
    }
    co_return Result::ok(provider->displayName() + QStringLiteral(" · ") + model->displayName);
}

} // namespace vantorel
