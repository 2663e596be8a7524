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
