/*
 * Builds errors through named factories that fix the kind, the payload and the sentence the user
 * sees. The sentence goes to UserFacingError, while the payload is stored beside it without any
 * prefix.
 */
#include "LLMError.h"

namespace vantorel {

LLMError::LLMError(Kind kind, const QString &payload, const QString &message)
    : UserFacingError(message), m_kind(kind), m_payload(payload)
{ }

LLMError LLMError::providerMessage(const QString &message)
{
    return LLMError(Kind::providerMessage, message, message);
}

LLMError LLMError::network(const QString &detail)
{
    // With the detail "timed out" the message reads "Network error: timed out", while payload()
    // stays "timed out".
    return LLMError(Kind::network, detail, QStringLiteral("Network error: ") + detail);
}

LLMError LLMError::decoding(const QString &detail)
{
    return LLMError(Kind::decoding, detail,
                    QStringLiteral("Could not decode provider response: ") + detail);
}

LLMError LLMError::missingAPIKey()
{
    // No detail belongs to this case, so the payload is empty.
    return LLMError(Kind::missingAPIKey, QString(), QStringLiteral("Missing API key."));
}

LLMError LLMError::unauthorized()
{
    return LLMError(Kind::unauthorized, QString(),
                    QStringLiteral("Unauthorized \u2014 check your API key."));
}

LLMError LLMError::rateLimited()
{
    return LLMError(Kind::rateLimited, QString(),
                    QStringLiteral("Rate limited by provider. Try again shortly."));
}

} // namespace vantorel
