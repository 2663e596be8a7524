#pragma once

#include "AIService.h"
#include "RunLoggedCompletion.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QString>

namespace vantorel {

class OllamaService;

struct KeyValidatorOptions
{
    // Where the provider is looked up; the app's own hosted and local providers when empty.
    ProviderLookup providers;
    // Whose health a keyless provider's check reads; the process's own when null.
    const OllamaService *ollama = nullptr;
    // Stops the probe; a stopped probe reads "Cancelled.".
    CancellationToken token;
    MonotonicClock clock = steadyClock();
};

// The live check of a backend before the user commits to it: one tiny completion with the key
// as typed for a hosted provider, the health check for the local server. The key is used for
// that one request and kept nowhere.
class KeyValidator
{
public:
    struct Result
    {
        enum class Kind { ok, invalid };

        static Result ok(QString text) { return {Kind::ok, std::move(text)}; }
        static Result invalid(QString text) { return {Kind::invalid, std::move(text)}; }

        Kind kind = Kind::invalid;
        // Shown to the user as it is: what works, or why not.
        QString text;

        bool isOK() const { return kind == Kind::ok; }
        friend bool operator==(const Result &, const Result &) = default;
    };

    static inline const QString kProbeSystemPrompt
        = QStringLiteral("Reply with the single word: ok");
    static inline const QString kProbeUserPrompt = QStringLiteral("ping");
    static constexpr qint64 kProbeMaxTokens = 8;

    KeyValidator() = delete;

    // Never fails. modelID may be empty or stale; apiKey is ignored for a keyless provider.
    // Main thread.
    static QCoro::Task<Result> validate(QString providerID, QString modelID, QString apiKey,
                                        KeyValidatorOptions options = {});

    // The model the probe uses: modelID, else the provider's default, else its first.
    static std::optional<LLMModel> probeModel(const LLMProvider &provider, const QString &modelID);
};

} // namespace vantorel
