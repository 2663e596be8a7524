#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

namespace vantorel {

// One call to a language-model backend as the call log keeps it; identified by id.
// Equality covers every field.
struct LLMLogEntry
{
    // Which feature made the call; the raw values are the case names.
    enum class Source { testConnection, autocomplete, chat, generate };

    struct Success
    {
        friend bool operator==(const Success &, const Success &) = default;
    };
    struct Cancelled
    {
        friend bool operator==(const Cancelled &, const Cancelled &) = default;
    };
    // Carries the error's user-facing message.
    struct Failure
    {
        QString message;
        friend bool operator==(const Failure &, const Failure &) = default;
    };
    using Status = std::variant<Success, Cancelled, Failure>;

    static QString rawValue(Source source);
    // Exact match of a raw value; any other text gives nothing.
    static std::optional<Source> sourceFromRaw(const QString &raw);

    QUuid id;
    // When the call started.
    QDateTime timestamp;
    Source source = Source::chat;
    QString providerID;
    QString modelID;
    QString systemPrompt;
    QString userPrompt;
    std::optional<QString> rawRequestBody;
    std::optional<QString> responseText;
    std::optional<QString> rawResponseBody;
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<qint64> durationMS;
    std::optional<qint64> httpStatus;
    Status status;

    bool isFailure() const { return std::holds_alternative<Failure>(status); }

    friend bool operator==(const LLMLogEntry &, const LLMLogEntry &) = default;
};

size_t qHash(const LLMLogEntry &entry, size_t seed = 0);

} // namespace vantorel
