#include "AgentText.h"

namespace vantorel::AgentText {

bool isBlankCharacter(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || trimmed(*text).isEmpty();
}

QString trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankCharacter(text.at(start)))
        ++start;
    while (end > start && isBlankCharacter(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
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
