#pragma once

#include "ChatEventStream.h"
#include "ChatRole.h"
#include "LLMProvider.h"
#include "RunLoggedCompletion.h"
#include "core/platform/UserFacingError.h"
#include "llm/LLMStreamLimits.h"
#include "llm/LLMStreamRequest.h"
#include "llm/LLMTool.h"
#include "llm/LanguageModel.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class OllamaService;

// The streaming service's own failures; the message is the text the user sees.
class AIServiceError : public UserFacingError
{
public:
    enum class Kind { unknownProvider, missingKey };

    static AIServiceError unknownProvider(const QString &providerID);
    static AIServiceError missingKey();

    Kind kind() const { return m_kind; }
    // The identifier of unknownProvider; empty for missingKey.
    QString providerID() const { return m_providerID; }

private:
    AIServiceError(Kind kind, const QString &providerID, const QString &message);

    Kind m_kind;
    QString m_providerID;
};

// The provider of an identifier, or null when no provider has it.
using ProviderLookup = std::function<std::shared_ptr<const LLMProvider>(const QString &id)>;

// The hosted and local providers the app itself holds (Anthropic, OpenAI, Ollama) by id;
// null for any other.
std::shared_ptr<const LLMProvider> inAppProvider(const QString &id);

struct AIServiceOptions
{
    // Where a provider's key requirement is read. Without one, the hosted and local providers
    // the app itself holds (the coding agents never stream through this service).
    ProviderLookup providers;
    QUrl anthropicBaseURL {QStringLiteral("https://api.anthropic.com")};
    QUrl openAIBaseURL {QStringLiteral("https://api.openai.com")};
    // Whose address the Ollama turns go to, read at every turn; the process's own when null.
    const OllamaService *ollama = nullptr;
    LLMStreamLimits modelLimits;
    ChatEventStreamLimits streamLimits;
    MonotonicClock clock = steadyClock();
};

// Runs one chat turn against a hosted provider or the local Ollama server through the
// language-model client: the key from the keychain, the conversation, the tools and the turn's
// settings in; the client's parts out as chat events, and one call-log entry per turn. Holds
// no state; its turns outlive it. Main thread.
class AIService final
{
public:
    // The keychain service of the hosted providers' keys; the account is the provider id.
    static inline const QString kKeychainService = QStringLiteral("com.vantorel.llm");
    static constexpr int kMaxStepsWithTools = 6;

    explicit AIService(AIServiceOptions options = {});

    // The client's model for the provider. The key is read off the main thread, so a keyring
    // that asks to be unlocked never blocks the windows. Throws AIServiceError.
    QCoro::Task<std::shared_ptr<const LanguageModel>> makeModel(QString providerID,
                                                                QString modelID) const;

    // Starts the turn at once. The stream ends normally when the answer is complete or the
    // turn was cancelled, and with the error otherwise; dropping or cancelling it stops the
    // turn and aborts its request.
    ChatEventStream stream(QString providerID, QString modelID, QString systemPrompt,
                           QList<ChatTurn> history, std::optional<LLMToolSet> tools, int maxTokens,
                           double temperature) const;

    // The generation a turn asks of the client.
    static LLMStreamRequest generationRequest(const QString &providerID, const QString &systemPrompt,
                                              const QList<ChatTurn> &history,
                                              std::optional<LLMToolSet> tools, int maxTokens,
                                              double temperature);

private:
    std::shared_ptr<const AIServiceOptions> m_options;
};

// The Ollama turns' per-step hook, so that a step never sends earlier steps' reasoning back:
// assistant messages made of parts lose their reasoning parts; text-only messages and other
// roles stay as they are. Nothing when no message changed.
std::optional<QList<LLMMessage>> stripReasoningParts(const LLMStepContext &context);

} // namespace vantorel
