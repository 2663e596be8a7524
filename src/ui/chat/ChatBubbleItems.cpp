// The views of a message bubble's column: what each item is, how it is made and kept current.
#include "ChatMessageBubble.h"

#include "ChatChartBlock.h"
#include "ChatFailureRow.h"
#include "ChatProseSegmentView.h"
#include "ChatToneLabel.h"
#include "ChatTypingIndicator.h"
#include "ChatUserBubble.h"
#include "ConfigureProviderButton.h"
#include "MarkdownProse.h"
#include "SQLResultCard.h"
#include "ThinkingDisclosure.h"
#include "ToolActivityRow.h"
#include "TypingIndicator.h"
#include "core/results/ResultFileWrites.h"

#include "ui/kit/KitFonts.h"

#include <QHBoxLayout>

namespace vantorel {

using ChatBubbleRules::CardSource;
using Item = KeyedWidgetColumn::Item;

namespace {

// The kind in front keeps one id apart in two roles: a proposal shown as a tool run and as an SQL
// block gets a "run:" key and a "card:" key.
QString keyOf(const char *kind, const QUuid &id)
{
    return QLatin1String(kind) + QLatin1Char(':') + id.toString(QUuid::WithoutBraces);
}

// Rough heights of an answer's blocks before their views are made, close enough that the
// places after them move little when they are.
constexpr int kLineHeight = 20;
constexpr int kCharWidth = 7;
constexpr int kTableRowHeight = 26;
constexpr int kCardHeight = 260;
constexpr int kCardLineHeight = 16;
constexpr int kChartHeight = 320;

int estimatedTextHeight(const QString &text, int width)
{
    // The floor of 20 characters keeps a zero or tiny width from dividing by zero or blowing up
    // the estimate.
    const int perLine = std::max(20, width / kCharWidth);
    int height = 0;
    for (const QStringView line : QStringView(text).tokenize(QLatin1Char('\n'))) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty())
            height += kLineHeight / 3;
        else if (trimmed.startsWith(QLatin1Char('|')))
            height += kTableRowHeight;
        else
            height += kLineHeight * (1 + int(trimmed.size() - 1) / perLine);
    }
    return height;
}

} // namespace

QList<Item> ChatMessageBubble::userItems(const ChatMessage &message)
{
    Item item;
    item.key = QStringLiteral("user");
    item.alignment = Qt::AlignTrailing;
    item.make = [this] { return new ChatUserBubble(m_style, m_theme, this); };
    // The text is captured by value, as the item can be used after the message reference has gone.
    item.update = [text = message.rawText](QWidget *view) {
        static_cast<ChatUserBubble *>(view)->setText(text);
    };
    return {item};
}

QList<Item> ChatMessageBubble::followUpItems(const ChatMessage &message)
{
    Item item;
    item.key = QStringLiteral("followUp");
    item.make = [this] {
        auto *note = new ChatToneLabel(ChatToneLabel::Tone::tertiary,
                                       KitFonts::system(KitFonts::kCaption), this);
        note->setObjectName(QStringLiteral("ChatFollowUpNote"));
        note->setSingleLine(false);
        return note;
    };
    // What went to the model stays in the history; the note says only that it went.
    item.update = [note = ChatBubbleRules::followUpNote(message)](QWidget *view) {
        static_cast<ChatToneLabel *>(view)->setFullText(note);
    };
    return {item};
}

// The order of the appends is the order of the parts in the list: reasoning, tool runs, segments,
// failure, typing, setup. A part that does not apply is left out, so the list can be empty.
QList<Item> ChatMessageBubble::assistantItems(const ChatMessage &message)
{
    QList<Item> items;
    if (ChatBubbleRules::showsReasoning(message)) {
        Item reasoning;
        reasoning.key = QStringLiteral("reasoning");
        reasoning.make = [this] { return new ThinkingDisclosure(this); };
        reasoning.update = [text = message.reasoning](QWidget *view) {
            static_cast<ThinkingDisclosure *>(view)->setReasoning(text);
        };
        items.append(reasoning);
    }
    // These cards get the bubble as their owner; the cards of SQL blocks get the segment's view
    // instead, in refreshSegment.
    for (const auto &run : message.toolRuns)
        items.append(cardItem(this, run, CardSource::toolRun));
    for (const ChatSegment &segment : message.segments)
        items.append(segmentItem(segment));
    if (message.failure)
        items.append(failureItem(message));
    if (ChatBubbleRules::showsTypingIndicator(message, m_isLast, m_isStreaming))
        items.append(typingItem());
    if (ChatBubbleRules::showsSetupButton(message, m_hasKey, m_isStreaming))
        items.append(setupItem());
    return items;
}

// The make lambda shares ownership of the proposal but holds owner as a plain pointer, so owner
// must still exist when the card is made.
Item ChatMessageBubble::cardItem(QWidget *owner, std::shared_ptr<SQLProposal> proposal,
                                 CardSource source)
{
    Item item;
    item.key = keyOf(source == CardSource::toolRun ? "run" : "card", proposal->id());
    // Which card is the latest is read when the card is made or updated, not when its item
    // is: a new latest proposal updates the cards made, not every block of the answer.
    item.make = [this, owner, proposal, source] {
        const ChatBubbleRules::CardFlags flags = ChatBubbleRules::cardFlags(
            source, proposal->id(), m_latestProposalID, m_style.compactCards);
        SQLCardRun::Inputs inputs;
        inputs.proposal = proposal;
        inputs.state = m_context.workspace;
        inputs.proposed = flags.proposed;
        inputs.isLatest = flags.isLatest;
        inputs.manual = flags.manual;
        inputs.compact = flags.compact;
        // A copy, so that setting the workspace's writer changes the host of this card alone. When
        // the workspace has gone, the writer already in the host stays.
        SQLCardHost host = m_context.host;
        if (const WorkspaceStatePtr workspace = m_context.workspace.lock())
            host.fileWrites = workspace->fileWrites();
        auto *card = new SQLResultCard(std::move(inputs), m_theme, host, owner);
        if (m_context.chatView)
            card->attachShortcut(m_context.chatView);
        return card;
    };
    item.update = [this, source](QWidget *view) {
        updateCard(static_cast<SQLResultCard *>(view), source);
    };
    // A query with three line breaks is estimated at 260 + 3 * 16 = 308; the width plays no part.
    item.estimate = [lines = int(proposal->sql().count(QLatin1Char('\n')))](int) {
        return kCardHeight + lines * kCardLineHeight;
    };
    return item;
}

// Passes just the latest flag on to a card already made; the proposed, manual and compact flags
// are handed over when cardItem makes it.
void ChatMessageBubble::updateCard(SQLResultCard *card, CardSource source)
{
    const std::shared_ptr<SQLProposal> &proposal = card->run().proposal();
    card->run().setIsLatest(ChatBubbleRules::cardFlags(source, proposal->id(), m_latestProposalID,
                                                       m_style.compactCards)
                                .isLatest);
}

Item ChatMessageBubble::segmentItem(const ChatSegment &segment)
{
    if (const auto *prose = std::get_if<std::shared_ptr<ProseSegment>>(&segment.value))
        return proseItem(*prose);
    // A segment that is not prose must hold a tool activity here, since the result is
    // dereferenced.
    return toolItem(*segment.toolActivity());
}

Item ChatMessageBubble::proseItem(std::shared_ptr<ProseSegment> segment)
{
    Item item;
    item.key = keyOf("segment", segment->id());
    item.make = [this, segment] {
        auto *view = new ChatProseSegmentView(segment, m_style.columnSpacing, this);
        view->setMakingPace(m_style.makingBudget, m_style.makingAtLeast);
        // A change inside the segment goes through the bubble's refresh, not straight to
        // refreshSegment.
        connect(view, &ChatProseSegmentView::segmentChanged, this, &ChatMessageBubble::refresh);
        return view;
    };
    item.update = [this](QWidget *view) {
        refreshSegment(static_cast<ChatProseSegmentView *>(view));
    };
    return item;
}

// Fills a segment's column from its blocks when it has them, else from its raw text, else with
// nothing. The early returns leave the list of items as it stands. Blocks win even when their list
// is empty: the raw text is then not used and the view is hidden.
void ChatMessageBubble::refreshSegment(ChatProseSegmentView *view)
{
    const ProseSegment &segment = *view->segment();
    // The bubble refreshes for its streaming flag, the latest proposal and the rest: a long
    // answer's thousand blocks are set again only for new blocks; its cards made learn which
    // is the latest.
    if (view->showsCurrentBlocks()) {
        for (SQLResultCard *card : view->column().viewsOf<SQLResultCard>())
            updateCard(card, CardSource::sqlBlock);
        return;
    }
    // Each segment before the newest one is set again at every event of the turn: with
    // thousands of tool calls between texts, those passes held the window for minutes.
    if (view->showsCurrentRaw())
        return;
    const int version = view->blocksVersion();
    QList<Item> items;
    // Charts draw from the runs, which change without the blocks.
    bool charts = false;
    if (const auto &blocks = segment.blocks()) {
        // The streamed text's view carries on as the first text block's: drawing a long
        // answer again from nothing held the window up for seconds at the end of the turn.
        if (!blocks->isEmpty()) {
            // This has to come before setItems, so that the column finds the existing view under
            // its new key. When the first block is a card or a chart, nothing is rekeyed.
            if (const auto *first = std::get_if<ChatBlock::Text>(&blocks->constFirst().value))
                view->column().rekey(ChatProseSegmentView::kRawKey, keyOf("text", first->id));
        }
        for (const ChatBlock &block : *blocks) {
            if (const auto *text = std::get_if<ChatBlock::Text>(&block.value))
                items.append(textItem(view, keyOf("text", text->id), text->text));
            else if (const auto *sql = std::get_if<ChatBlock::SQL>(&block.value))
                items.append(cardItem(view, sql->proposal, CardSource::sqlBlock));
            else if (const auto *chart = std::get_if<ChatBlock::Chart>(&block.value))
                items.append(chartItem(view, chart->id, chart->spec));
            charts = charts || std::holds_alternative<ChatBlock::Chart>(block.value);
        }
    } else if (!segment.text().isEmpty()) {
        Item raw = markdownItem(view, ChatProseSegmentView::kRawKey);
        raw.update = [view](QWidget *widget) {
            auto *prose = static_cast<MarkdownProse *>(widget);
            prose->setFollowsEnd(true);
            view->feedRaw(*prose);
        };
        items.append(raw);
    }
    view->column().setItems(items, m_making);
    // Nothing to show takes no room, not even the column's spacing.
    view->setVisible(!items.isEmpty());
    // At version 4, blocks without a chart are noted as 4. With a chart -1 is noted, so that the
    // next refresh does not take them for current and builds the chart's inputs again.
    view->noteBlocksShown(segment.blocks() && !charts ? version : -1);
}

Item ChatMessageBubble::textItem(QWidget *owner, const QString &key, const QString &text)
{
    Item item = markdownItem(owner, key);
    item.update = [text](QWidget *view) {
        auto *prose = static_cast<MarkdownProse *>(view);
        // The view may be the one that showed the streamed text, rekeyed by refreshSegment, and
        // still be set to follow the end.
        prose->setFollowsEnd(false);
        // A segment with a chart can pass here again with the same text, which is then not set a
        // second time.
        if (prose->text() != text)
            prose->setText(text);
    };
    item.estimate = [text](int width) { return estimatedTextHeight(text, width); };
    return item;
}

// The common part of streamed and finished text. It sets neither update nor estimate, which the
// callers add as they need.
Item ChatMessageBubble::markdownItem(QWidget *owner, const QString &key)
{
    Item item;
    item.key = key;
    item.make = [this, owner] {
        auto *prose = new MarkdownProse(defaults(), owner);
        // Exports of its tables finish even when the answer goes.
        if (const WorkspaceStatePtr workspace = m_context.workspace.lock())
            prose->setFileWrites(workspace->fileWrites());
        return prose;
    };
    return item;
}

// Gathers the inputs when the item is built, not when the view is made, so a new result reaches
// the chart through another pass of refreshSegment.
Item ChatMessageBubble::chartItem(QWidget *owner, const QUuid &id, const ChartSpec &spec)
{
    ChatChartBlock::Inputs inputs;
    inputs.spec = spec;
    // The charts of one answer draw from the same proposal, the message's latest successful one,
    // which must have a result because it is dereferenced below. Without a message or such a
    // proposal, source stays null and the result empty.
    inputs.source = m_message ? m_message->latestSuccessfulProposal() : nullptr;
    if (inputs.source)
        inputs.result = *inputs.source->run().result();
    inputs.humanizeHeaders = m_style.humanizeChartHeaders;
    inputs.pin = ChatBubbleRules::chartPin(spec, inputs.result, m_context.connectionID, m_theme);
    if (const WorkspaceStatePtr workspace = m_context.workspace.lock())
        inputs.fileWrites = workspace->fileWrites();
    Item item;
    item.key = keyOf("chart", id);
    item.make = [this, owner] { return new ChatChartBlock(defaults(), owner); };
    // The lambda carries its own copy of the inputs; setInputs returns early when the chart would
    // be the same.
    item.update = [inputs](QWidget *view) { static_cast<ChatChartBlock *>(view)->setInputs(inputs); };
    item.estimate = [](int) { return kChartHeight; };
    return item;
}

// Shares the "segment" prefix with the prose items, so the ids of activities and prose segments
// must differ within one answer.
Item ChatMessageBubble::toolItem(const ToolActivity &activity)
{
    Item item;
    item.key = keyOf("segment", activity.id);
    item.make = [this] { return new ToolActivityRow(this); };
    item.update = [activity](QWidget *view) {
        static_cast<ToolActivityRow *>(view)->setActivity(activity);
    };
    return item;
}

// Call it only for a message with a failure, as the line is dereferenced. Whether a retry is
// offered is worked out when the item is built; the click itself goes to the store at that moment.
Item ChatMessageBubble::failureItem(const ChatMessage &message)
{
    Item item;
    item.key = QStringLiteral("failure");
    item.make = [this] {
        auto *row = new ChatFailureRow(this);
        connect(row, &ChatFailureRow::retryRequested, this, [this] { m_store.retry(); });
        connect(row, &ChatFailureRow::setupRequested, this,
                &ChatMessageBubble::showSettingsRequested);
        return row;
    };
    // Only the last answer can run again, once nothing streams.
    const bool retry = m_isLast && !m_isStreaming && m_store.canRetry();
    item.update = [line = *message.failure, retry, setup = message.failureNeedsSetup](QWidget *view) {
        static_cast<ChatFailureRow *>(view)->setFailure(line, retry, setup);
    };
    return item;
}

Item ChatMessageBubble::typingItem()
{
    Item item;
    item.key = QStringLiteral("typing");
    // The return type is spelled out because the two branches return different widget types.
    item.make = [this]() -> QWidget * {
        if (m_style.paneTypingIndicator)
            return new TypingIndicator(this);
        return new ChatTypingIndicator(this);
    };
    return item;
}

Item ChatMessageBubble::setupItem()
{
    Item item;
    item.key = QStringLiteral("setup");
    item.make = [this] {
        // The button sits in a holder with a stretch after it, so it keeps its own width instead
        // of filling the column, and the top padding belongs to the holder.
        auto *holder = new QWidget(this);
        holder->setObjectName(QStringLiteral("ChatConfigureProviderRow"));
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, m_style.setupTopPadding, 0, 0);
        ConfigureProviderButton::Metrics metrics;
        metrics.fontPoints = m_style.setupFontPoints;
        metrics.paddingH = m_style.setupPaddingH;
        metrics.paddingV = m_style.setupPaddingV;
        metrics.spacing = m_style.setupSpacing;
        auto *button = new ConfigureProviderButton(m_theme, metrics, holder);
        connect(button, &QAbstractButton::clicked, this, &ChatMessageBubble::showSettingsRequested);
        row->addWidget(button);
        row->addStretch(1);
        return holder;
    };
    return item;
}

} // namespace vantorel
