#pragma once

#include "ChatBubbleStyle.h"
#include "SQLCardHost.h"

#include "core/kit/ConnectionTheme.h"
#include "core/workspace/WorkspaceState.h"

#include <QUuid>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace vantorel {

class ChatStore;

// What every bubble of one transcript shares.
struct ChatBubbleContext
{
    // Weakly: cards run through it and must not keep a closed workspace alive.
    std::weak_ptr<WorkspaceState> workspace;
    SQLCardHost host;
    // The connection charts pin their boards to.
    QUuid connectionID;
};

// One message of a chat transcript, in either chat view: the user's bubble, a manual
// statement's card, or an assistant answer (reasoning, tool rows, prose, cards, charts). It
// follows its message in the store and updates its child views in place.
class ChatMessageBubble : public QWidget
{
    Q_OBJECT
public:
    ChatMessageBubble(ChatStore &store, int index, ChatBubbleStyle style, ChatBubbleContext context,
                      ConnectionTheme theme, QWidget *parent = nullptr);
    ~ChatMessageBubble() override;

    // The message's position in the store and its identity.
    int index() const { return m_index; }
    QUuid messageID() const { return m_messageID; }

    void setIsLast(bool last);
    void setIsStreaming(bool streaming);
    void setHasKey(bool hasKey);
    void setLatestProposalID(const std::optional<QUuid> &id);
    void setTheme(const ConnectionTheme &theme);

signals:
    // The demo answer's set-up button was clicked.
    void showSettingsRequested();

private:
    void rebuild();

    ChatStore &m_store;
    int m_index;
    QUuid m_messageID;
    ChatBubbleStyle m_style;
    ChatBubbleContext m_context;
    ConnectionTheme m_theme;
    bool m_isLast = false;
    bool m_isStreaming = false;
    bool m_hasKey = false;
    std::optional<QUuid> m_latestProposalID;
    QVBoxLayout *m_column;
};

} // namespace vantorel
