#include "AgentText.h"

#include "core/platform/BlankText.h"

namespace vantorel::AgentText {

bool isBlank(const std::optional<QString> &text)
{
    return !text || isBlankText(*text);
}

bool hasControlCharacters(const QString &text)
{
    for (const char32_t u : QStringView(text).toUcs4()) {
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            return true;
        // Format characters draw nothing or turn the text around it (U+200B to U+200F,
        // U+202A to U+202E, U+2066 to U+2069, U+FEFF, the tag characters), so a sheet could
        // show other words than the agent sent.
        if (QChar::category(u) == QChar::Other_Format)
            return true;
    }
    return false;
}

std::optional<QString> controlCharacterMessage(const QList<NamedText> &fields)
{
    for (const auto &[name, text] : fields) {
        if (*text && hasControlCharacters(**text))
            return name + QStringLiteral(" must not contain control characters");
    }
    return std::nullopt;
}

} // namespace vantorel::AgentText
