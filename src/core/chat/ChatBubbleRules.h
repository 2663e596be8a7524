#pragma once

#include "core/ai/ChatMessage.h"
#include "core/ai/ToolActivity.h"
#include "core/boards/ChartPinContext.h"
#include "core/database/QueryResult.h"
#include "core/kit/ConnectionTheme.h"
#include "core/store/ChartSpec.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel::ChatBubbleRules {

// What one message of a transcript shows as.
enum class BubbleKind { manualSQL, assistant, user, followUp };
// A statement typed in SQL mode is its card whatever the role; a message the app sent for the
// user is a note of its own; else the role decides.
BubbleKind bubbleKind(const ChatMessage &message);
// The note a follow-up the app sent shows in place of its text.
QString followUpNote(const ChatMessage &message);

// The status text of a tool call; names are compared exactly.
QString toolActivityLabel(const QString &name);

enum class ToolRowState { failed, done, running };
// A failure wins over done: a call can finish and still have failed.
ToolRowState toolRowState(const ToolActivity &activity);

bool showsReasoning(const ChatMessage &message);
// The last answer, while a turn streams, until its first character of prose (a space counts;
// tool rows do not).
bool showsTypingIndicator(const ChatMessage &message, bool isLast, bool isStreaming);
// Under a demonstration answer while no backend is set up and nothing streams.
bool showsSetupButton(const ChatMessage &message, bool hasKey, bool isStreaming);

// Where a card's statement comes from.
enum class CardSource { manual, toolRun, sqlBlock };
struct CardFlags
{
    bool proposed = false;
    bool isLatest = false;
    bool manual = false;
    bool compact = false;

    friend bool operator==(const CardFlags &, const CardFlags &) = default;
};
// Only an answer's SQL block can be the latest, and only the one whose id is latestProposalID.
CardFlags cardFlags(CardSource source, const QUuid &proposalID,
                    const std::optional<QUuid> &latestProposalID, bool compact);

// The name a chart pins under: its title when it has one, even an empty one, else "Chart".
QString chartPinName(const ChartSpec &spec);
// Nothing to pin without a result; else the result's statement on the workspace's connection.
std::optional<ChartPinContext> chartPin(const ChartSpec &spec,
                                        const std::optional<QueryResult> &result,
                                        const QUuid &connectionID, const ConnectionTheme &theme);

} // namespace vantorel::ChatBubbleRules
