/*
 * Shows one message of the store as a column of keyed widgets and keeps it current. Store signals,
 * changed setters and news from watched proposals lead to refresh(), which repeats refreshOnce()
 * until no further request came in. A pass finds the message by its id, picks its kind, hands the
 * matching items to m_items and then watches the proposals the message holds now. The accessors
 * look views up in m_items at each call, so no pointer to a replaced view is kept here.
 */
#include "ChatMessageBubble.h"

#include "ChatChartBlock.h"
#include "ChatFailureRow.h"
#include "ChatProseSegmentView.h"
#include "ChatUserBubble.h"
#include "ConfigureProviderButton.h"
#include "SQLResultCard.h"
#include "ThinkingDisclosure.h"
#include "ToolActivityRow.h"

#include "core/ai/ChatStore.h"
#include "core/platform/UserDefaults.h"

#include <QScopeGuard>
#include <QVBoxLayout>

namespace vantorel {

ChatMessageBubble::ChatMessageBubble(ChatStore &store, int index, ChatBubbleStyle style,
                                     ChatBubbleContext context, ConnectionTheme theme,
                                     QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_index(index)
    , m_style(style)
    , m_context(std::move(context))
    , m_theme(std::move(theme))
    , m_column(new QVBoxLayout(this))
    , m_items(m_column, this)
{
    setObjectName(QStringLiteral("ChatMessageBubble"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(m_style.columnSpacing);
    // With an index outside the list the id stays null, and currentMessage() later takes the id of
    // the first message it finds at that index.
    if (index >= 0 && index < store.messages().size())
        m_messageID = store.messages().at(index).id;
    connect(&store, &ChatStore::messageChanged, this, [this](int changed) {
        if (changed == m_index)
            refresh();
    });
    // Edits come through messageChanged; a new list only matters when it moved the message.
    connect(&store, &ChatStore::messagesChanged, this, [this] {
        // Messages added after this one leave its index and id as they were, so growth at the end
        // of the list costs only this check.
        const QList<ChatMessage> &messages = m_store.messages();
        const bool inPlace = m_index >= 0 && m_index < messages.size()
            && messages.at(m_index).id == m_messageID;
        if (!inPlace)
            refresh();
    });
    // The width the column gives it, before its views are made: text is laid out once, not
    // first at a new widget's default width.
    if (parent && parent->width() > 0)
        resize(parent->width(), height());
    refresh();
}

ChatMessageBubble::~ChatMessageBubble()
{
    // These connections would otherwise last until the QObject base is destroyed, after this
    // class's members are gone, and a runChanged in between would call refresh() on them.
    for (const QMetaObject::Connection &watch : std::as_const(m_proposalWatches))
        disconnect(watch);
}

void ChatMessageBubble::setIsLast(bool last)
{
    // The transcript hands this flag to its made bubbles whenever the list changes; only those
    // whose value turned need a refresh.
    if (m_isLast == last)
        return;
    m_isLast = last;
    refresh();
}

void ChatMessageBubble::setIsStreaming(bool streaming)
{
    if (m_isStreaming == streaming)
        return;
    m_isStreaming = streaming;
    refresh();
}

void ChatMessageBubble::setHasKey(bool hasKey)
{
    if (m_hasKey == hasKey)
        return;
    m_hasKey = hasKey;
    refresh();
}

void ChatMessageBubble::setLatestProposalID(const std::optional<QUuid> &id)
{
    if (m_latestProposalID == id)
        return;
    m_latestProposalID = id;
    refresh();
}

void ChatMessageBubble::setTheme(const ConnectionTheme &theme)
{
    m_theme = theme;
    if (ChatUserBubble *bubble = userBubble())
        bubble->setTheme(theme);
    if (ConfigureProviderButton *button = setupButton())
        button->setTheme(theme);
    // Pins carry the theme: charts take it on their next refresh.
    refresh();
}

const ChatMessage *ChatMessageBubble::currentMessage()
{
    const QList<ChatMessage> &messages = m_store.messages();
    if (m_index >= 0 && m_index < messages.size()) {
        if (m_messageID.isNull())
            m_messageID = messages.at(m_index).id;
        if (messages.at(m_index).id == m_messageID)
            return &messages.at(m_index);
    }
    // The list changed under the bubble: it stays with its message, wherever that went.
    for (int i = 0; i < messages.size(); ++i) {
        // For a message that moved from 4 to 2, the check above fails at 4 and the scan stops at
        // 2. The new index must be stored, since the messageChanged slot compares against m_index.
        if (messages.at(i).id == m_messageID) {
            m_index = i;
            return &messages.at(i);
        }
    }
    // The id is kept, so a later refresh finds the message again should it return to the list.
    return nullptr;
}

void ChatMessageBubble::refresh()
{
    // Showing a card can start its statement, whose news comes back here at once.
    if (m_refreshing) {
        // A nested call must not set items while the outer pass is setting them. It only leaves a
        // request, and however many come in during one pass, the loop below answers them with a
        // single further pass.
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    do {
        // Cleared before the pass, since clearing it afterwards would lose a request made during
        // it.
        m_refreshAgain = false;
        refreshOnce();
    } while (m_refreshAgain);
    m_refreshing = false;
}

void ChatMessageBubble::refreshOnce()
{
    const ChatMessage *found = currentMessage();
    if (!found) {
        m_kind.reset();
        m_items.clear();
        // An empty message has no proposals, so this drops the watches left from the one that is
        // gone.
        observeProposals(ChatMessage());
        return;
    }
    const auto release = qScopeGuard([this] { m_message.reset(); });
    m_making = QDeadlineTimer(m_style.makingBudget);
    // The pass works on its own copy: found points into the store's list and would not survive a
    // change of that list while the items are set.
    const ChatMessage &message = m_message.emplace(*found);
    const Kind kind = ChatBubbleRules::bubbleKind(message);
    // Views of another kind are removed before the new items are set, so none is reused under a
    // key both kinds share. On the first refresh m_kind is empty and differs from every kind.
    if (m_kind != kind)
        m_items.clear();
    m_kind = kind;
    m_column->setContentsMargins(0, 0, 0, kind == Kind::user ? m_style.copiedBadgeSpace : 0);
    switch (kind) {
    case Kind::manualSQL:
        m_items.setItems(
            {cardItem(this, message.manualSQL, ChatBubbleRules::CardSource::manual)});
        break;
    case Kind::assistant:
        m_items.setItems(assistantItems(message));
        break;
    case Kind::user:
        m_items.setItems(userItems(message));
        break;
    case Kind::followUp:
        m_items.setItems(followUpItems(message));
        break;
    }
    observeProposals(message);
}

void ChatMessageBubble::observeProposals(const ChatMessage &message)
{
    // Charts draw from the message's latest successful run, so every run's outcome counts.
    QList<SQLProposal *> proposals;
    for (const auto &run : message.toolRuns)
        proposals.append(run.get());
    for (const auto &segment : message.proseSegments()) {
        for (const ChatBlock &block : segment->blocks().value_or(QList<ChatBlock>())) {
            if (SQLProposal *proposal = block.proposal())
                proposals.append(proposal);
        }
    }
    // The lengths count too: A, B against a watched A is a change. A watched proposal destroyed
    // meanwhile reads as null, so a new one at the same address is still noticed and gets its own
    // connection.
    const bool same = std::equal(proposals.cbegin(), proposals.cend(),
                                 m_watchedProposals.cbegin(), m_watchedProposals.cend(),
                                 [](SQLProposal *a, const QPointer<SQLProposal> &b) {
                                     return a == b.data();
                                 });
    if (same)
        return;
    for (const QMetaObject::Connection &watch : std::as_const(m_proposalWatches))
        disconnect(watch);
    m_proposalWatches.clear();
    m_watchedProposals.clear();
    for (SQLProposal *proposal : proposals) {
        m_proposalWatches.append(
            connect(proposal, &SQLProposal::runChanged, this, &ChatMessageBubble::refresh));
        m_watchedProposals.append(proposal);
    }
}

UserDefaults &ChatMessageBubble::defaults() const
{
    return m_context.host.defaults ? *m_context.host.defaults : UserDefaults::standard();
}

// Looks in two places: the column itself and, for views of another type, inside the prose
// segments, whose blocks hold cards and charts of their own. Results keep the column's order.
template<typename View>
QList<View *> ChatMessageBubble::collect() const
{
    QList<View *> found;
    for (QWidget *view : m_items.views()) {
        if (auto *direct = qobject_cast<View *>(view)) {
            found.append(direct);
            continue;
        }
        if (auto *prose = qobject_cast<ChatProseSegmentView *>(view))
            found.append(prose->column().viewsOf<View>());
    }
    return found;
}

void ChatMessageBubble::makeShortViewsNow()
{
    for (ChatProseSegmentView *view : proseViews())
        view->column().makeWholeNow();
}

ChatUserBubble *ChatMessageBubble::userBubble() const
{
    const QList<ChatUserBubble *> bubbles = collect<ChatUserBubble>();
    return bubbles.isEmpty() ? nullptr : bubbles.first();
}

ThinkingDisclosure *ChatMessageBubble::thinking() const
{
    return qobject_cast<ThinkingDisclosure *>(m_items.view(QStringLiteral("reasoning")));
}

QList<SQLResultCard *> ChatMessageBubble::cards() const { return collect<SQLResultCard>(); }

QList<ToolActivityRow *> ChatMessageBubble::toolRows() const
{
    return collect<ToolActivityRow>();
}

QList<ChatProseSegmentView *> ChatMessageBubble::proseViews() const
{
    return m_items.viewsOf<ChatProseSegmentView>();
}

QList<ChatChartBlock *> ChatMessageBubble::charts() const { return collect<ChatChartBlock>(); }

QWidget *ChatMessageBubble::typingIndicator() const
{
    return m_items.view(QStringLiteral("typing"));
}

ConfigureProviderButton *ChatMessageBubble::setupButton() const
{
    // The item's view is a holder around the button, hence the search among its children.
    QWidget *holder = m_items.view(QStringLiteral("setup"));
    return holder ? holder->findChild<ConfigureProviderButton *>() : nullptr;
}

ChatFailureRow *ChatMessageBubble::failureRow() const
{
    return qobject_cast<ChatFailureRow *>(m_items.view(QStringLiteral("failure")));
}

} // namespace vantorel
