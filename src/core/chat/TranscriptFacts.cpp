/*
 * Reads two facts off a chat transcript, both through one helper that joins a message's parsed
 * prose segments in order. Absent means nothing is parsed, which is kept apart from a parsed
 * message that holds no blocks.
 */
#include "TranscriptFacts.h"

#include "core/ai/ProseSegment.h"

namespace vantorel {

namespace {

// The message's parsed blocks in order; absent when none of its prose is parsed.
std::optional<QList<ChatBlock>> parsedBlocks(const ChatMessage &message)
{
    std::optional<QList<ChatBlock>> blocks;
    for (const std::shared_ptr<ProseSegment> &segment : message.proseSegments()) {
        if (!segment->blocks())
            continue;
        // The list is created by the first parsed segment, so parsed prose without blocks gives an
        // empty list, not an absent one.
        if (!blocks)
            blocks.emplace();
        blocks->append(*segment->blocks());
    }
    return blocks;
}

} // namespace

std::optional<QUuid> latestProposalID(const QList<ChatMessage> &messages)
{
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        const std::optional<QList<ChatBlock>> blocks = parsedBlocks(*message);
        if (!blocks)
            continue;
        for (auto block = blocks->crbegin(); block != blocks->crend(); ++block) {
            if (const SQLProposal *proposal = block->proposal())
                return proposal->id();
        }
    }
    return std::nullopt;
}

std::optional<qsizetype> lastMessageBlockCount(const QList<ChatMessage> &messages)
{
    if (messages.isEmpty())
        return std::nullopt;
    const std::optional<QList<ChatBlock>> blocks = parsedBlocks(messages.constLast());
    // Absent rather than 0, which would claim the prose was parsed.
    if (!blocks)
        return std::nullopt;
    return blocks->size();
}

} // namespace vantorel
