#pragma once

#include <QString>
#include <optional>

namespace vantorel {

// Texts that differ only in how their characters are composed (é as one code point or as e
// and a combining accent) are the same text to the user, so they compare in NFC.
QString canonicalText(const QString &text);
bool canonicallyEqual(const QString &a, const QString &b);
bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b);

} // namespace vantorel
