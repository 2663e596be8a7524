/*
 * Compares texts by their NFC form; identical strings are settled first, without normalizing.
 */
#include "CanonicalText.h"

namespace vantorel {

QString canonicalText(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    return a == b || canonicalText(a) == canonicalText(b);
}

bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // NULL equals only NULL, not an empty text.
    if (!a || !b)
        return a.has_value() == b.has_value();
    return canonicallyEqual(*a, *b);
}

} // namespace vantorel
