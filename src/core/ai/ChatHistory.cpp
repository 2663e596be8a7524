/*
 * Builds the history in two passes: the first collects the indexes of messages that carry a
 * digest, the second writes each message's text and gives the full digest just to the newest of
 * those indexes.
 */
#include "ChatHistory.h"

#include <algorithm>

namespace vantorel {

namespace {

const QString kOmittedResult
    = QStringLiteral("[earlier result omitted to save context — re-run the query to inspect it]");
// Results whose digests go to the model whole; older ones are replaced by the note.
constexpr qsizetype kKeptDigests = 3;

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QString manualRunText(const QString &sql)
{
    return QStringLiteral("I ran this SQL:\n```sql\n") + sql + QStringLiteral("\n```");
}

} // namespace

QList<ChatTurn> compactedChatHistory(const QList<ChatMessage> &messages, qsizetype end)
{
    end = std::clamp<qsizetype>(end, 0, messages.size());
    QList<qsizetype> withDigest;
    for (qsizetype i = 0; i < end; ++i) {
        if (messages.at(i).resultDigest)
            withDigest.append(i);
    }
    // With digests at indexes 1, 4, 6 and 9, mid(1) keeps 4, 6 and 9; with three or fewer, max
    // holds the start at 0 and all stay whole.
    const QList<qsizetype> kept
        = withDigest.mid(std::max<qsizetype>(0, withDigest.size() - kKeptDigests));

    QList<ChatTurn> history;
    for (qsizetype i = 0; i < end; ++i) {
        const ChatMessage &message = messages.at(i);
        QString text = message.rawText;
        if (isBlank(message.rawText) && message.manualSQL)
            text = manualRunText(message.manualSQL->sql());
        if (message.resultDigest)
            text += QStringLiteral("\n\n")
                + (kept.contains(i) ? *message.resultDigest : kOmittedResult);
        // Tested after the digest is added, so a message blank but for its digest still gets a
        // turn.
        if (!isBlank(text))
            history.append({message.role, text});
    }
    return history;
}

} // namespace vantorel
