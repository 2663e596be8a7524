/*
 * Decides how a chat message, its tool calls and its statement cards are presented, without
 * drawing anything. bubbleKind chooses the overall form, and the other functions supply texts and
 * flags for the parts inside it. The answers depend on the arguments alone, so they can be asked
 * again whenever a message changes.
 */
#include "ChatBubbleRules.h"

#include <QHash>

namespace vantorel::ChatBubbleRules {

BubbleKind bubbleKind(const ChatMessage &message)
{
    if (message.manualSQL)
        return BubbleKind::manualSQL;
    if (message.role == ChatRole::assistant)
        return BubbleKind::assistant;
    return message.followUp == ChatMessage::FollowUp::none ? BubbleKind::user
                                                           : BubbleKind::followUp;
}

// Meant for messages bubbleKind classes as followUp: anything but failure, none included, gets the
// result note.
QString followUpNote(const ChatMessage &message)
{
    return message.followUp == ChatMessage::FollowUp::failure
        ? QStringLiteral("Sent the error to the assistant to fix the query.")
        : QStringLiteral("Sent the result to the assistant.");
}

QString toolActivityLabel(const QString &name)
{
    // Built once, on the first call, and only read afterwards.
    static const QHash<QString, QString> known {
        {QStringLiteral("list_tables"), QStringLiteral("Listing tables…")},
        {QStringLiteral("describe_table"), QStringLiteral("Describing table…")},
        {QStringLiteral("list_foreign_keys"), QStringLiteral("Reading foreign keys…")},
    };
    const auto found = known.constFind(name);
    if (found != known.constEnd())
        return *found;
    // An unlisted tool shows its raw name: "count_rows" gives "Running count_rows…".
    return QStringLiteral("Running ") + name + QStringLiteral("…");
}

ToolRowState toolRowState(const ToolActivity &activity)
{
    if (activity.failure)
        return ToolRowState::failed;
    return activity.done ? ToolRowState::done : ToolRowState::running;
}

bool showsReasoning(const ChatMessage &message) { return !message.reasoning.isEmpty(); }

bool showsTypingIndicator(const ChatMessage &message, bool isLast, bool isStreaming)
{
    if (!isLast || !isStreaming)
        return false;
    // A message with no segments, or only empty ones, falls through and keeps the indicator.
    for (const auto &segment : message.proseSegments()) {
        if (!segment->text().isEmpty())
            return false;
    }
    return true;
}

bool showsSetupButton(const ChatMessage &message, bool hasKey, bool isStreaming)
{
    return message.isDemo && !hasKey && !isStreaming;
}

CardFlags cardFlags(CardSource source, const QUuid &proposalID,
                    const std::optional<QUuid> &latestProposalID, bool compact)
{
    CardFlags flags;
    flags.compact = compact;
    flags.manual = source == CardSource::manual;
    flags.proposed = source == CardSource::sqlBlock;
    // The optional is tested before it is dereferenced; without a latest proposal no card is the
    // latest.
    flags.isLatest = flags.proposed && latestProposalID && *latestProposalID == proposalID;
    return flags;
}

QString chartPinName(const ChartSpec &spec)
{
    return spec.title ? *spec.title : QStringLiteral("Chart");
}

std::optional<ChartPinContext> chartPin(const ChartSpec &spec,
                                        const std::optional<QueryResult> &result,
                                        const QUuid &connectionID, const ConnectionTheme &theme)
{
    // Only the presence of a result counts, so one without rows can still be pinned.
    if (!result)
        return std::nullopt;
    return ChartPinContext {connectionID, result->sql, chartPinName(spec), theme};
}

} // namespace vantorel::ChatBubbleRules
