/*
 * Sizes a stream event by the in-memory bytes of its strings, whichever alternative the variant
 * holds.
 */
#include "ChatStreamEvent.h"

namespace vantorel {

namespace {
qsizetype bytesOf(const QString &text)
{
    // UTF-16 units are two bytes each, so "abc" counts 6, unlike the turn runner's UTF-8 caps.
    return text.size() * qsizetype(sizeof(QChar));
}
} // namespace

qsizetype ChatStreamEvent::textBytes() const
{
    return std::visit(
        [](const auto &event) -> qsizetype {
            using E = std::decay_t<decltype(event)>;
            // The last branch reads id and name, so a new alternative lacking either fails to
            // compile.
            if constexpr (std::is_same_v<E, Text> || std::is_same_v<E, Reasoning>)
                return bytesOf(event.text);
            else if constexpr (std::is_same_v<E, ToolFailed>)
                return bytesOf(event.id) + bytesOf(event.name) + bytesOf(event.message);
            else
                return bytesOf(event.id) + bytesOf(event.name);
        },
        value);
}

} // namespace vantorel
