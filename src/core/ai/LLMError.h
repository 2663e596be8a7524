#pragma once

#include "core/platform/UserFacingError.h"

#include <QString>

namespace vantorel {

// The failures of a one-shot completion that a provider reports itself; the message is the
// text the user sees.
class LLMError : public UserFacingError
{
public:
    enum class Kind {
        providerMessage,
        network,
        decoding,
        missingAPIKey,
        unauthorized,
        rateLimited
    };

    static LLMError providerMessage(const QString &message);
    static LLMError network(const QString &detail);
    static LLMError decoding(const QString &detail);
    static LLMError missingAPIKey();
    static LLMError unauthorized();
    static LLMError rateLimited();

    Kind kind() const { return m_kind; }
    // The text the case carries; empty for the cases without one.
    QString payload() const { return m_payload; }

private:
    LLMError(Kind kind, const QString &payload, const QString &message);

    Kind m_kind;
    QString m_payload;
};

} // namespace vantorel
