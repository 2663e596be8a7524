/*
 * Looks up prose and results inside a message; the latest result is found by listing candidates
 * from weakest to strongest and searching that list from the back.
 */
#include "ChatMessage.h"

namespace vantorel {

ChatMessage ChatMessage::make(ChatRole role, QString rawText)
{
    ChatMessage message;
    message.role = role;
    message.rawText = std::move(rawText);
    return message;
}

QList<std::shared_ptr<ProseSegment>> ChatMessage::proseSegments() const
{
    QList<std::shared_ptr<ProseSegment>> prose;
    for (const ChatSegment &segment : segments) {
        if (const auto *shared = std::get_if<std::shared_ptr<ProseSegment>>(&segment.value))
            prose.append(*shared);
    }
    return prose;
}

std::optional<QueryResult> ChatMessage::latestSuccessfulResult() const
{
    // The proposal was picked because its run has a result, so the dereference needs no check of
    // its own.
    if (const SQLProposal *proposal = latestSuccessfulProposal())
        return *proposal->run().result();
    return std::nullopt;
}

SQLProposal *ChatMessage::latestSuccessfulProposal() const
{
    QList<SQLProposal *> candidates;
    for (const auto &run : toolRuns)
        candidates.append(run.get());
    for (const auto &segment : proseSegments()) {
        for (const ChatBlock &block : segment->blocks().value_or(QList<ChatBlock>())) {
            if (SQLProposal *proposal = block.proposal())
                candidates.append(proposal);
        }
    }
    // With tool runs A, B and blocks C, D the order tried is D, C, B, A; if D has no result, C is
    // the answer.
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        if ((*it)->run().result())
            return *it;
    }
    return nullptr;
}

} // namespace vantorel
