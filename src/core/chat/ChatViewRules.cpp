#include "ChatViewRules.h"

#include "core/ai/ProseSegment.h"
#include "core/store/Connection.h"

namespace vantorel {

namespace {

std::optional<QUuid> lastProposalOf(const ChatMessage &message)
{
    const QList<std::shared_ptr<ProseSegment>> segments = message.proseSegments();
    for (auto segment = segments.crbegin(); segment != segments.crend(); ++segment) {
        const std::optional<QList<ChatBlock>> &blocks = (*segment)->blocks();
        if (!blocks)
            continue;
        for (auto block = blocks->crbegin(); block != blocks->crend(); ++block) {
            if (const auto *sql = std::get_if<ChatBlock::SQL>(&block->value); sql && sql->proposal)
                return sql->proposal->id();
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QUuid> latestProposalID(const QList<ChatMessage> &messages)
{
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (const std::optional<QUuid> id = lastProposalOf(*message))
            return id;
    }
    return std::nullopt;
}

ConnectionTheme connectionThemeOf(const QList<Connection *> &connections, const QUuid &id)
{
    for (const Connection *connection : connections) {
        if (connection && connection->id() == id)
            return ConnectionTheme::lookup(connection->themeID());
    }
    return ConnectionTheme::lookup(QStringLiteral("default"));
}

} // namespace vantorel
