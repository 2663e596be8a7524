#pragma once

#include <QString>
#include <optional>

namespace vantorel {

// Who wrote a message of the transcript.
enum class ChatRole { user, assistant };

QString rawValue(ChatRole role);
std::optional<ChatRole> chatRoleFromRaw(const QString &raw);

// One item of the conversation history handed to a backend, oldest first.
struct ChatTurn
{
    ChatRole role = ChatRole::user;
    QString text;

    friend bool operator==(const ChatTurn &, const ChatTurn &) = default;
};

} // namespace vantorel
