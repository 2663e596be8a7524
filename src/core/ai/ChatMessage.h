#pragma once

#include "ChatRole.h"
#include "ChatSegment.h"
#include "SQLProposal.h"
#include "core/database/QueryResult.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace vantorel {

// One message of the transcript: a value, changed only by replacing it in the store's list.
// The proposals and prose segments it holds are shared objects.
struct ChatMessage
{
    QUuid id = QUuid::createUuid();
    ChatRole role = ChatRole::user;
    // A user message: the text sent to the model. An assistant message: the answer as it came.
    QString rawText;
    QString reasoning;
    // The assistant's body in display order; empty for user messages.
    QList<ChatSegment> segments;
    // Statements the model ran itself during this turn, in run order.
    QList<std::shared_ptr<SQLProposal>> toolRuns;
    // A statement the user sent in SQL mode; null when there is none.
    std::shared_ptr<SQLProposal> manualSQL;
    // The manual statement's result text once it ran, for the next history.
    std::optional<QString> resultDigest;
    bool isDemo = false;
    // A user message the app wrote itself: a card's result or failure handed to the model for
    // its next step. Sent as the user's turn, never drawn as the user's words.
    enum class FollowUp { none, result, failure };
    FollowUp followUp = FollowUp::none;
    // An answer whose turn ended on a failure: the line its bubble shows about it, either the
    // failure itself (nothing had arrived) or a note that the answer is incomplete.
    std::optional<QString> failure;
    // The failure is the set-up's to mend (a missing or refused key, an address that does not
    // answer): the bubble offers the set-up beside Retry.
    bool failureNeedsSetup = false;
    QDateTime createdAt = QDateTime::currentDateTime();

    // A new message made now: no reasoning, segments, tool runs or manual statement.
    static ChatMessage make(ChatRole role, QString rawText = QString());

    // The prose segments of the body, in order; tool rows are skipped.
    QList<std::shared_ptr<ProseSegment>> proseSegments() const;

    // The result of the most recent successful query of the message: SQL blocks win over the
    // model's own runs, and among them the last one. Charts draw their data from it.
    std::optional<QueryResult> latestSuccessfulResult() const;
    // The proposal that result comes from; null when none succeeded.
    SQLProposal *latestSuccessfulProposal() const;
};

} // namespace vantorel
