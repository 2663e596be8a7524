/*
 * Puts the widget that draws one chat message into a real window over a real chat store and checks
 * the views it builds. Most tests make a message with the helpers below, show it through
 * BubbleWindow, then change the store, a proposal or the bubble's own flags and look again. Many
 * compare the same pointers before and after, because updating in place rather than rebuilding is
 * part of what is checked. Tests with a pane column run once per chat style. The colour scheme and
 * the chart view factory are shared by the whole process, so both are reset around each test.
 */
#include "fixtures/GalleryShots.h"
#include "fixtures/IdleWorkspace.h"
#include "fixtures/TestSupport.h"

#include "core/ai/ChatStore.h"

#include "ui/boards/BoardViews.h"
#include "ui/boards/ChartView.h"
#include "ui/chat/ChatChartBlock.h"
#include "ui/chat/ChatEmbeddedViews.h"
#include "ui/chat/ChatFailureRow.h"
#include "ui/chat/ChatMessageBubble.h"
#include "ui/chat/ChatProseSegmentView.h"
#include "ui/chat/ChatToneLabel.h"
#include "ui/chat/ChatTypingIndicator.h"
#include "ui/chat/ChatUserBubble.h"
#include "ui/chat/ClickToCopy.h"
#include "ui/chat/ConfigureProviderButton.h"
#include "ui/chat/MarkdownProse.h"
#include "ui/chat/SQLResultCard.h"
#include "ui/chat/ThinkingDisclosure.h"
#include "ui/chat/ToolActivityRow.h"
#include "ui/chat/TypingDots.h"
#include "ui/chat/TypingIndicator.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantorel;

// Lets a ChatRole travel through a test's data table, whose cells are kept as variants and need a
// type known to Qt's meta-type system. The macro specialises a template of the global namespace,
// so it stands before the anonymous namespace and names the type in full.
Q_DECLARE_METATYPE(vantorel::ChatRole)

namespace {

// Upper limit in milliseconds for the waits. The QTRY macros poll and go on as soon as their
// condition holds, so a generous limit costs time only when a check is about to fail.
constexpr int kWait = 15000;

// One row, mon and 3, under a text column and an int4 column, which is enough for a chart with x
// day and y n. The statement is stored in the result so that a test can tell which of several runs
// a chart took its data from.
QueryResult resultOf(const QString &sql)
{
    QueryResult result;
    result.columns = {{QStringLiteral("day"), QStringLiteral("text")},
                      {QStringLiteral("n"), QStringLiteral("int4")}};
    result.rows = RowStore::fromRows({Row {QStringLiteral("mon"), QStringLiteral("3")}});
    result.fullRowCount = 1;
    result.sql = sql;
    return result;
}

// A proposal that shows and never runs by itself, so cards stay as they are made.
std::shared_ptr<SQLProposal> idleProposal(const QString &sql)
{
    auto proposal = SQLProposal::make(sql);
    proposal->setDemo(true);
    return proposal;
}

std::shared_ptr<ProseSegment> parsedSegment(QList<ChatBlock> blocks, const QString &text = {})
{
    auto segment = ProseSegment::make(text.isEmpty() ? QStringLiteral("parsed") : text);
    segment->setBlocks(std::move(blocks));
    return segment;
}

// The two defaults give a running call. Done without a failure is a success, and done with a
// failure is a failed call; the gallery shows one of each.
ToolActivity tool(const QString &name, bool done = false,
                  std::optional<QString> failure = std::nullopt)
{
    ToolActivity activity;
    activity.name = name;
    activity.done = done;
    activity.failure = std::move(failure);
    return activity;
}

// A window holding one bubble over a real chat store, as a transcript would.
class BubbleWindow
{
public:
    // The stretch sits at the end of the column and takes the spare height, so a bubble inserted
    // above it stays as tall as it asks to be. Checks that compare a bubble's height with its size
    // hint or with the space below its tint lean on this.
    explicit BubbleWindow(ChatBubbleStyle style = ChatBubbleStyle::fullSize()) : style(style)
    {
        window.resize(560, 700);
        column = new QVBoxLayout(&window);
        column->addStretch(1);
    }

    // Fills the store first, because the bubble is made for an index into its messages. Meant to
    // be called once per window: a second call would put another bubble on top and leave the first
    // one standing.
    ChatMessageBubble *show(const QList<ChatMessage> &messages, int index)
    {
        store.setMessages(messages);
        ChatBubbleContext context;
        context.workspace = workspace;
        context.connectionID = connectionID;
        // The window plays the chat view, so whatever a card attaches to the chat view can be
        // found among the window's children. The shortcut test counts on that.
        context.chatView = &window;
        bubble = new ChatMessageBubble(store, index, style, context,
                                       ConnectionTheme::defaultTheme(), &window);
        column->insertWidget(0, bubble);
        window.show();
        // A widget counts as visible only once its window is shown, so the callers' isVisible()
        // checks need this wait. Failure is passed on as null, since QVERIFY returns without a
        // value and cannot be used in a function that has a result; callers therefore verify the
        // pointer before using it.
        if (!QTest::qWaitForWindowExposed(&window))
            return nullptr;
        return bubble;
    }

    // A question and the empty answer its turn streams into, the answer's bubble shown.
    ChatMessageBubble *showStreamingAnswer();

    // Writes into the message at index as a turn does.
    ChatStore::TurnTarget target(int index) const
    {
        // The id goes along with the index, and the token is a fresh one that nothing here
        // cancels. The messages must already be set, as at() requires an index in range.
        return {index, store.messages().at(index).id, CancellationToken()};
    }

    ChatBubbleStyle style;
    WorkspaceStatePtr workspace = test::idleWorkspace();
    QUuid connectionID = QUuid::createUuid();
    // Members are destroyed from the last to the first, so window deletes its bubbles while the
    // store they refer to, and the workspace, still exist. Moving window above store would leave
    // the bubbles with a store that is already gone.
    ChatStore store;
    QWidget window;
    // Owned by window, like the bubble below: Qt deletes children with their parent, so neither is
    // deleted here.
    QVBoxLayout *column = nullptr;
    ChatMessageBubble *bubble = nullptr;
};

// For the _data function of a test that should hold in both styles: Qt Test then runs the test
// once per row, with full size first.
void addStyleRows()
{
    QTest::addColumn<bool>("pane");
    QTest::newRow("full size") << false;
    QTest::newRow("pane") << true;
}

// QFETCH looks a column up by the name of the variable, so pane here must match the column added
// by the data function. A test that calls this needs such a column, from addStyleRows() or
// declared by itself.
ChatBubbleStyle styleRow()
{
    QFETCH(bool, pane);
    return pane ? ChatBubbleStyle::pane() : ChatBubbleStyle::fullSize();
}

// Without segments this is the state an answer has before anything has streamed into it: no text,
// no tool rows, no reasoning.
ChatMessage answer(QList<ChatSegment> segments = {})
{
    ChatMessage message = ChatMessage::make(ChatRole::assistant);
    message.segments = std::move(segments);
    return message;
}

// Each shown view below the one before it, none empty: nothing overlaps.
bool stacked(const QList<QWidget *> &views)
{
    // Starts at -1 so that a first view at y 0 passes. QRect::bottom() is y + height - 1: a view
    // at 0 that is 20 high ends at 19, and the next may start at 20 but not at 19. Hidden views
    // are skipped, and a list with none visible passes. Positions are relative to the parent, so
    // the views compared must share one.
    int bottom = -1;
    for (QWidget *view : views) {
        if (!view->isVisible())
            continue;
        if (view->y() <= bottom || view->height() <= 0)
            return false;
        bottom = view->geometry().bottom();
    }
    return true;
}

// The answer is message 1, after the question at 0, so callers write through target(1). Both flags
// are set because the typing indicator needs the bubble to be the last and the chat to be
// streaming. A null from show() is passed on for the caller to verify.
ChatMessageBubble *BubbleWindow::showStreamingAnswer()
{
    ChatMessageBubble *shown
        = show({ChatMessage::make(ChatRole::user, QStringLiteral("q")), answer()}, 1);
    if (shown) {
        shown->setIsLast(true);
        shown->setIsStreaming(true);
    }
    return shown;
}

// The chart views a factory made, with what they were given.
struct RecordedChart
{
    // Copies of what the factory was called with, apart from fileWrites, which is just compared as
    // a pointer. The factory in the test fills the struct by position, so the order of these
    // fields must match the braces there.
    ChartSpec spec;
    std::optional<QueryResult> result;
    bool humanizeHeaders = false;
    std::optional<ChartPinContext> pin;
    ResultFileWrites *fileWrites = nullptr;
};

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data fills the rows for
// the test of the same name, and init() and cleanup() run around every row.
class UiMessageBubbleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A test may leave the application dark, as the one on tones does, while others compare
    // against light colours.
    void init() { KitStyle::apply(*qApp, KitStyle::Scheme::Light); }
    // An empty factory brings back the placeholder that the chart tests without a registered view
    // expect. It also drops the lambda of chartsAreTheRegisteredView(), which refers to a local
    // list that is gone once that test returns.
    void cleanup() { ChatEmbeddedViews::setChartViewFactory({}); }

    void symbolsAreInTheKit()
    {
        // The second argument of QVERIFY2 is printed on failure, so a miss tells which symbol is
        // absent.
        for (const char *name : {"bolt.fill", "exclamationmark.circle", "checkmark.circle.fill",
                                 "chevron.right", "chevron.down"})
            QVERIFY2(KitSymbols::has(QString::fromLatin1(name)), name);
    }

    void manualSQLShowsOnlyItsCard_data()
    {
        // The style column carries the name that styleRow() fetches. Both roles go through the
        // same test because a statement the user ran by hand must look the same whichever role its
        // message has.
        QTest::addColumn<ChatRole>("role");
        QTest::addColumn<bool>("pane");
        QTest::newRow("user") << ChatRole::user << false;
        QTest::newRow("assistant") << ChatRole::assistant << false;
        QTest::newRow("assistant, pane") << ChatRole::assistant << true;
    }

    void manualSQLShowsOnlyItsCard()
    {
        QFETCH(ChatRole, role);
        BubbleWindow f(styleRow());
        // Text, reasoning and a prose segment are all filled in, so that anything shown besides
        // the card would be caught by the checks on the column, the labels and the disclosure.
        ChatMessage message = ChatMessage::make(role, QStringLiteral("the typed text"));
        message.reasoning = QStringLiteral("hidden");
        message.segments = {ChatSegment::prose(ProseSegment::make(QStringLiteral("hidden")))};
        message.manualSQL = idleProposal(QStringLiteral("SELECT 1"));
        ChatMessageBubble *bubble = f.show({message}, 0);
        QVERIFY(bubble);
        // The card's id is the latest: a manual card never is.
        bubble->setLatestProposalID(message.manualSQL->id());
        QCOMPARE(bubble->kind(), ChatMessageBubble::Kind::manualSQL);
        QCOMPARE(bubble->columnViews().size(), 1);
        const QList<SQLResultCard *> cards = bubble->cards();
        QCOMPARE(cards.size(), 1);
        // The card's inputs tell how the bubble placed it: manual is set, proposed is not, and
        // isLatest stays off even though the latest id is this very proposal's.
        const SQLCardRun::Inputs &inputs = cards.first()->run().inputs();
        QCOMPARE(inputs.proposal, message.manualSQL);
        QVERIFY(inputs.manual);
        QVERIFY(!inputs.proposed);
        QVERIFY(!inputs.isLatest);
        QCOMPARE(inputs.compact, f.style.compactCards);
        for (QLabel *label : bubble->findChildren<QLabel *>())
            QVERIFY(!label->text().contains(QLatin1String("the typed text")));
        QVERIFY(!bubble->thinking());
    }

    void emptyAnswerIsAnEmptyColumn()
    {
        BubbleWindow f;
        ChatMessageBubble *bubble = f.show({answer()}, 0);
        QVERIFY(bubble);
        // Streaming alone brings no indicator: this bubble has not been told that it is the last
        // one. With nothing to show, the column asks for no height at all, so an empty answer
        // leaves no gap in the transcript.
        bubble->setIsStreaming(true);
        QCOMPARE(bubble->kind(), ChatMessageBubble::Kind::assistant);
        QVERIFY(bubble->columnViews().isEmpty());
        QCOMPARE(bubble->sizeHint().height(), 0);
    }

    void typingIndicatorUntilTheFirstCharacter_data() { addStyleRows(); }

    void typingIndicatorUntilTheFirstCharacter()
    {
        BubbleWindow f(styleRow());
        // Kept as a shared pointer so that the test can change the text directly on the segment;
        // the bubble has to follow without the store being told.
        auto prose = ProseSegment::make();
        ChatMessage message = answer({ChatSegment::tool(tool(QStringLiteral("list_tables"))),
                                      ChatSegment::tool(tool(QStringLiteral("describe_table"))),
                                      ChatSegment::prose(prose)});
        ChatMessageBubble *bubble = f.show({answer(), message}, 1);
        QVERIFY(bubble);
        bubble->setIsLast(true);
        bubble->setIsStreaming(true);

        QWidget *indicator = bubble->typingIndicator();
        QVERIFY(indicator);
        const bool pane = f.style.paneTypingIndicator;
        // The full-size indicator is a kind of TypingIndicator and the pane uses the plain one.
        // The first check holds for both, which is what makes the static_cast for the dots valid.
        QVERIFY(qobject_cast<TypingIndicator *>(indicator));
        QCOMPARE(qobject_cast<ChatTypingIndicator *>(indicator) != nullptr, !pane);
        const QPoint dots = static_cast<TypingIndicator *>(indicator)->dots()->pos();
        QCOMPARE(dots.x(), pane ? 12 : 4);
        // Rows first, the indicator below them; the empty prose takes no room.
        const QList<QWidget *> views = bubble->columnViews();
        // Two tool rows, the prose view and the indicator make 2 + 1 + 1. The prose view is in the
        // column from the start but hidden while its text is empty, so counting views is not the
        // same as counting what is seen.
        QCOMPARE(views.size(), 4);
        QCOMPARE(views.first(), bubble->toolRows().first());
        QCOMPARE(views.last(), indicator);
        QVERIFY(indicator->isVisible());
        QVERIFY(!bubble->proseViews().first()->isVisible());
        QVERIFY(indicator->y() > bubble->toolRows().last()->y());

        // A space is text.
        prose->appendText(QStringLiteral(" "));
        QVERIFY(!bubble->typingIndicator());

        // An earlier message never shows it, even while the chat streams.
        prose->setText(QString());
        // Emptying the text brings the indicator back: it depends on the text as it stands now,
        // not on whether a character has ever arrived. The steps after this switch off one flag at
        // a time to show that being last and streaming are both required.
        QVERIFY(bubble->typingIndicator());
        bubble->setIsLast(false);
        QVERIFY(!bubble->typingIndicator());
        bubble->setIsLast(true);
        bubble->setIsStreaming(false);
        QVERIFY(!bubble->typingIndicator());
    }

    void toolRowsFollowTheirCall()
    {
        BubbleWindow f;
        ChatMessageBubble *bubble = f.show({answer()}, 0);
        QVERIFY(bubble);
        const ChatStore::TurnTarget target = f.target(0);
        // The call id c1 ties the start of a call to its end. Folding the start adds a tool
        // segment to the message, and the bubble must have its row by the time foldEvent()
        // returns, since nothing here waits for the event loop.
        QVERIFY(f.store.foldEvent(target, ChatStreamEvent::toolStarted("c1", "run_sql")));
        QCOMPARE(bubble->toolRows().size(), 1);
        ToolActivityRow *row = bubble->toolRows().first();
        QCOMPARE(row->label()->fullText(), QStringLiteral("Running run_sql…"));
        QVERIFY(row->spinner()->isVisible());
        QVERIFY(!row->doneMark()->isVisible());

        QVERIFY(f.store.foldEvent(target, ChatStreamEvent::toolFinished("c1", "run_sql")));
        // The same row object is expected after the end event. Its wording stays as it was and
        // just the marks change, from the spinner to the done mark.
        QCOMPARE(bubble->toolRows(), QList {row});
        QCOMPARE(row->label()->fullText(), QStringLiteral("Running run_sql…"));
        QVERIFY(row->doneMark()->isVisible());
        QVERIFY(!row->spinner()->isVisible());
        QVERIFY(!row->failure()->isVisible());

        // Done and failed: the failure shows, on one line.
        const QString failure = QStringLiteral("relation \"orders\" does not exist\nLINE 1: …")
            + QString(200, QLatin1Char('x'));
        QVERIFY(f.store.foldEvent(target, ChatStreamEvent::toolStarted("c2", "list_tables")));
        QVERIFY(f.store.foldEvent(target,
                                  ChatStreamEvent::toolFailed("c2", "list_tables", failure)));
        QCOMPARE(bubble->toolRows().size(), 2);
        QCOMPARE(bubble->toolRows().first(), row);
        ToolActivityRow *failed = bubble->toolRows().last();
        QCOMPARE(failed->state(), ChatBubbleRules::ToolRowState::failed);
        QVERIFY(failed->failedMark()->isVisible());
        QVERIFY(!failed->doneMark()->isVisible());
        // This tool has wording of its own, while run_sql above is shown as Running followed by
        // its name.
        QCOMPARE(failed->label()->fullText(), QStringLiteral("Listing tables…"));
        QVERIFY(failed->failure()->isVisible());
        QCOMPARE(failed->failure()->fullText(), failure);
        QVERIFY(!failed->failure()->text().contains(QLatin1Char('\n')));
        QCOMPARE(failed->failure()->height(), failed->failure()->fontMetrics().height());
        QVERIFY(failed->failure()->geometry().right() <= failed->width());
    }

    void onlyTheLatestProposalsCardIsTheLatest_data() { addStyleRows(); }

    void onlyTheLatestProposalsCardIsTheLatest()
    {
        BubbleWindow f(styleRow());
        // One proposal for each way a card gets into an answer: run is the model's own and goes
        // into toolRuns, while first and second are SQL blocks inside two prose segments with a
        // tool row between them.
        auto run = idleProposal(QStringLiteral("SELECT run"));
        auto first = idleProposal(QStringLiteral("SELECT first"));
        auto second = idleProposal(QStringLiteral("SELECT second"));
        ChatMessage message = answer(
            {ChatSegment::prose(parsedSegment({ChatBlock::text(QStringLiteral("Two ways:")),
                                               ChatBlock::sql(first)})),
             ChatSegment::tool(tool(QStringLiteral("list_tables"), true)),
             ChatSegment::prose(parsedSegment({ChatBlock::sql(second)}))});
        message.toolRuns = {run};
        ChatMessageBubble *bubble = f.show({message}, 0);
        QVERIFY(bubble);

        // The model's own run stands above the segments.
        const QList<SQLResultCard *> cards = bubble->cards();
        // The expected order is the tool runs, then the SQL blocks in reading order across
        // segments: run, first, second. The flag lists further down use the same order.
        QCOMPARE(cards.size(), 3);
        QCOMPARE(bubble->columnViews().first(), cards.at(0));
        QCOMPARE(cards.at(0)->run().proposal(), run);
        QCOMPARE(cards.at(1)->run().proposal(), first);
        QCOMPARE(cards.at(2)->run().proposal(), second);
        QVERIFY(cards.at(0)->y() < bubble->proseViews().first()->y());
        // A run of the model's own is not a proposal to the user, and this flag records the
        // difference. It is why naming run as the latest id below marks no card.
        QVERIFY(!cards.at(0)->run().inputs().proposed);
        QVERIFY(cards.at(1)->run().inputs().proposed);
        for (SQLResultCard *card : cards) {
            QVERIFY(!card->run().inputs().isLatest);
            QCOMPARE(card->run().inputs().compact, f.style.compactCards);
        }

        // Reads the flags from the bubble's present cards on each call instead of from the list
        // taken earlier.
        const auto latest = [&] {
            QList<bool> flags;
            for (SQLResultCard *card : bubble->cards())
                flags.append(card->run().inputs().isLatest);
            return flags;
        };
        bubble->setLatestProposalID(second->id());
        QCOMPARE(latest(), (QList<bool> {false, false, true}));
        bubble->setLatestProposalID(first->id());
        QCOMPARE(latest(), (QList<bool> {false, true, false}));
        // The id matches the first card, yet all three flags stay off because that card is not a
        // proposed one. Setting no id at all gives the same list.
        bubble->setLatestProposalID(run->id());
        QCOMPARE(latest(), (QList<bool> {false, false, false}));
        bubble->setLatestProposalID(std::nullopt);
        QCOMPARE(latest(), (QList<bool> {false, false, false}));
        // Marked in place: the same cards throughout.
        QCOMPARE(bubble->cards(), cards);
    }

    void chartsDrawFromTheLatestSuccess()
    {
        BubbleWindow f;
        auto run = idleProposal(QStringLiteral("SELECT run"));
        auto block = idleProposal(QStringLiteral("SELECT block"));
        ChartSpec untitled;
        untitled.x = QStringLiteral("day");
        untitled.y = {QStringLiteral("n")};
        ChartSpec titled = untitled;
        // An optional that holds an empty string still holds a title. The untitled chart falls
        // back to the name Chart when pinned, while this one keeps its empty name.
        titled.title = QString();
        ChatMessage message = answer({ChatSegment::prose(parsedSegment(
            {ChatBlock::chart(untitled), ChatBlock::sql(block), ChatBlock::chart(titled)}))});
        message.toolRuns = {run};
        ChatMessageBubble *bubble = f.show({message}, 0);
        QVERIFY(bubble);

        const QList<ChatChartBlock *> charts = bubble->charts();
        QCOMPARE(charts.size(), 2);
        // No run has succeeded yet, so there is nothing to draw and nothing to pin, but the chart
        // still takes its place in the column.
        for (ChatChartBlock *chart : charts) {
            QVERIFY(chart->isPlaceholder());
            QVERIFY(chart->chart()->isVisible());
            QVERIFY(!chart->inputs().result);
            QVERIFY(!chart->inputs().pin);
            QVERIFY(chart->inputs().humanizeHeaders);
        }

        // Changes the proposal itself, not the store, so the bubble has to listen to the proposals
        // behind its charts. It hands the new result to the chart blocks it already has, as the
        // next comparison checks.
        run->setRun(RunState::success(resultOf(QStringLiteral("SELECT run")), 1));
        QCOMPARE(bubble->charts(), charts);
        ChatChartBlock *chart = charts.first();
        QVERIFY(chart->inputs().result);
        QCOMPARE(chart->inputs().result->sql, QStringLiteral("SELECT run"));
        QVERIFY(chart->inputs().pin);
        QCOMPARE(chart->inputs().pin->defaultName, QStringLiteral("Chart"));
        QCOMPARE(chart->inputs().pin->sql, QStringLiteral("SELECT run"));
        QCOMPARE(chart->inputs().pin->connectionID, f.connectionID);
        // A title that is there but empty is the name.
        QCOMPARE(charts.last()->inputs().pin->defaultName, QString());

        // A SQL block's success comes after every run of the model's own.
        block->setRun(RunState::success(resultOf(QStringLiteral("SELECT block")), 1));
        // This chart stands above the SQL block in the answer and still takes that block's result,
        // so reading order does not limit a chart to the runs before it. The pin carries the
        // statement of the same result, which keeps a pinned chart on the data it was drawn from.
        QCOMPARE(chart->inputs().result->sql, QStringLiteral("SELECT block"));
        QCOMPARE(chart->inputs().pin->sql, QStringLiteral("SELECT block"));
        // And when it runs again, the chart goes back to what still stands.
        block->setRun(RunState::running());
        // A running proposal no longer counts as a success, so of run and block just run is left,
        // and its result returns.
        QCOMPARE(chart->inputs().result->sql, QStringLiteral("SELECT run"));
        QCOMPARE(bubble->charts(), charts);
    }

    void chartsAreTheRegisteredView_data() { addStyleRows(); }

    void chartsAreTheRegisteredView()
    {
        BubbleWindow f(styleRow());
        // Grows by one for each call of the factory, so its size tells how often a chart view was
        // made. It is declared before the factory is set because the lambda refers to it.
        QList<RecordedChart> made;
        ChatEmbeddedViews::setChartViewFactory(
            [&](const ChartSpec &spec, const std::optional<QueryResult> &result,
                bool humanizeHeaders, const std::optional<ChartPinContext> &pin, UserDefaults &,
                ResultFileWrites *fileWrites, QWidget *parent) {
                made.append({spec, result, humanizeHeaders, pin, fileWrites});
                // Made with the given parent, so Qt deletes it along with the chart block. The
                // object name lets the test recognise the view inside the block.
                auto *view = new QLabel(QStringLiteral("chart"), parent);
                view->setObjectName(QStringLiteral("RegisteredChart"));
                return view;
            });
        auto run = idleProposal(QStringLiteral("SELECT run"));
        // Succeeds before the bubble exists, so the factory's first call already has a result and
        // a pin. That is why a single recorded call can be checked for everything.
        run->setRun(RunState::success(resultOf(QStringLiteral("SELECT run")), 1));
        ChartSpec spec;
        spec.x = QStringLiteral("day");
        spec.y = {QStringLiteral("n")};
        spec.title = QStringLiteral("Orders by day");
        ChatMessage message
            = answer({ChatSegment::prose(parsedSegment({ChatBlock::chart(spec)}))});
        message.toolRuns = {run};
        ChatMessageBubble *bubble = f.show({message}, 0);
        QVERIFY(bubble);
        QCOMPARE(made.size(), 1);
        ChatChartBlock *chart = bubble->charts().first();
        QVERIFY(!chart->isPlaceholder());
        QCOMPARE(chart->chart()->objectName(), QStringLiteral("RegisteredChart"));
        QCOMPARE(made.first().spec, spec);
        QCOMPARE(made.first().humanizeHeaders, f.style.humanizeChartHeaders);
        QCOMPARE(made.first().result->sql, QStringLiteral("SELECT run"));
        QCOMPARE(made.first().pin->defaultName, QStringLiteral("Orders by day"));
        // Its table's exports are the workspace's.
        QCOMPARE(made.first().fileWrites, f.workspace->fileWrites());

        // Streaming news elsewhere does not make the chart again.
        bubble->setIsStreaming(true);
        bubble->setLatestProposalID(QUuid::createUuid());
        QCOMPARE(made.size(), 1);
    }

    void chartsUseTheBoardsChartView()
    {
        // Registers the boards' real chart view in place of a recording factory; it must come
        // before show(), since the chart is made along with the bubble. cleanup() takes it out
        // again.
        BoardViews::install();
        BubbleWindow f;
        auto run = idleProposal(QStringLiteral("SELECT day, n FROM t"));
        run->setRun(RunState::success(resultOf(QStringLiteral("SELECT day, n FROM t")), 1));
        ChartSpec spec;
        spec.x = QStringLiteral("day");
        spec.y = {QStringLiteral("n")};
        // The title comes from the model's answer, so markup in it must appear as typed. Comparing
        // both the text and the text format rules out a label that would turn it bold.
        spec.title = QStringLiteral("<b>Orders</b>");
        ChatMessage message
            = answer({ChatSegment::prose(parsedSegment({ChatBlock::chart(spec)}))});
        message.toolRuns = {run};
        ChatMessageBubble *bubble = f.show({message}, 0);
        QVERIFY(bubble);
        auto *chart = qobject_cast<ChartView *>(bubble->charts().first()->chart());
        QVERIFY(chart);
        QVERIFY(!chart->isEmbedded());
        QVERIFY(chart->isVisible());
        QCOMPARE(chart->titleLabel()->text(), spec.title.value());
        QCOMPARE(chart->titleLabel()->textFormat(), Qt::PlainText);
        QVERIFY(chart->pinButton());
    }

    void setupButtonOnlyForADemoWithoutKey_data() { addStyleRows(); }

    void setupButtonOnlyForADemoWithoutKey()
    {
        BubbleWindow f(styleRow());
        ChatMessage demo = answer({ChatSegment::prose(ProseSegment::make(QStringLiteral("Hi")))});
        demo.isDemo = true;
        ChatMessage plain = answer({ChatSegment::prose(ProseSegment::make(QStringLiteral("Hi")))});
        ChatMessageBubble *bubble = f.show({plain, demo}, 1);
        QVERIFY(bubble);
        // A second bubble, for the plain answer at index 0, with an empty context and outside the
        // layout. It is asked for nothing but its set-up button, and the window deletes it.
        auto *other = new ChatMessageBubble(f.store, 0, f.style, {}, ConnectionTheme::defaultTheme(),
                                            &f.window);
        QVERIFY(!other->setupButton());

        ConfigureProviderButton *button = bubble->setupButton();
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Configure AI provider"));
        QCOMPARE(button->symbol(), QStringLiteral("bolt.fill"));
        // The button sits inside a holder widget, and that holder is the view in the column, hence
        // the comparison with the button's parent.
        QCOMPARE(bubble->columnViews().last(), button->parentWidget());
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), kWait);
        QSignalSpy settings(bubble, &ChatMessageBubble::showSettingsRequested);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(settings.count(), 1);

        // The button needs a demo answer, no streaming and no key. It is fetched again after each
        // change instead of reusing the pointer above, because the bubble reports no button at all
        // while it streams.
        bubble->setIsStreaming(true);
        QVERIFY(!bubble->setupButton());
        bubble->setIsStreaming(false);
        QVERIFY(bubble->setupButton());
        bubble->setHasKey(true);
        QVERIFY(!bubble->setupButton());
    }

    // A failed answer ends with its failure in one plain line: Retry on the last answer once
    // a turn could run, the set-up too when a key or an address is at fault.
    void failedAnswerSaysWhatToDo_data() { addStyleRows(); }
    void failedAnswerSaysWhatToDo()
    {
        BubbleWindow f(styleRow());
        // An answer that broke off half-way keeps the text it had, and the failure row follows
        // below it.
        ChatMessage failed = answer({ChatSegment::prose(ProseSegment::make(QStringLiteral("Half")))});
        failed.rawText = QStringLiteral("Half");
        failed.failure = QStringLiteral("This answer is incomplete: <b>network</b> error.");
        // Asks for the set-up button beside the failure. Retry depends on other things: a stored
        // turn configuration and being the last answer.
        failed.failureNeedsSetup = true;
        ChatMessageBubble *bubble
            = f.show({ChatMessage::make(ChatRole::user, QStringLiteral("Q")), failed}, 1);
        QVERIFY(bubble);
        bubble->setIsLast(true);
        ChatFailureRow *row = bubble->failureRow();
        QVERIFY(row);
        QCOMPARE(bubble->columnViews().last(), row);
        QCOMPARE(row->text(), QStringLiteral("⚠️ This answer is incomplete: <b>network</b> error."));
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("ChatFailureText"))->textFormat(),
                 Qt::PlainText);
        // No turn could run yet: no Retry.
        QVERIFY(row->retryButton()->isHidden());
        // isHidden() tells whether the button itself was hidden, whatever the state of its
        // parents, so it can be asked without waiting for the row to be laid out and shown.
        QVERIFY(!row->setupButton()->isHidden());
        QSignalSpy settings(bubble, &ChatMessageBubble::showSettingsRequested);
        QTest::mouseClick(row->setupButton(), Qt::LeftButton);
        QCOMPARE(settings.count(), 1);

        // Gives the store a configuration that a retry could use. Streaming is then switched on
        // and off, as at the end of a turn, so the test does not rely on the configuration alone
        // to refresh the row. The row pointer from before is used afterwards, so the row has to
        // survive those switches.
        f.store.setLastConfig(ChatStore::TurnConfig());
        bubble->setIsStreaming(true);
        bubble->setIsStreaming(false);
        QVERIFY(!row->retryButton()->isHidden());
        bubble->setIsLast(false);
        QVERIFY(row->retryButton()->isHidden());
    }

    // What the app hands the model after a card ran is a note, not the user's words.
    void followUpsAreNotTheUsersWords()
    {
        BubbleWindow f;
        ChatMessage followUp = ChatMessage::make(ChatRole::user, QStringLiteral("The previous query failed: secret"));
        // The role stays user, so this field alone turns the message into a note. Its failure
        // value picks the wording about an error, and none of the message's own text appears in
        // the note.
        followUp.followUp = ChatMessage::FollowUp::failure;
        ChatMessageBubble *bubble = f.show({followUp}, 0);
        QVERIFY(bubble);
        QCOMPARE(bubble->kind(), ChatMessageBubble::Kind::followUp);
        QVERIFY(!bubble->userBubble());
        const auto *note = bubble->findChild<QLabel *>(QStringLiteral("ChatFollowUpNote"));
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("Sent the error to the assistant to fix the query."));
    }

    void outsideTextIsPlain()
    {
        BubbleWindow f;
        const QString markup = QStringLiteral("<b>x</b> *not emphasis*");
        ChatMessage question = ChatMessage::make(ChatRole::user, markup);
        // The same markup is used as a tool name and as reasoning, with a failure in other tags,
        // so each place where text from the model or a tool is drawn gets something that would
        // show if it were read as rich text.
        ChatMessage reply = answer(
            {ChatSegment::tool(tool(markup, true, QStringLiteral("<i>failed</i>")))});
        reply.reasoning = markup;
        ChatMessageBubble *user = f.show({question, reply}, 0);
        QVERIFY(user);
        // show() makes one bubble, so the answer's is made by hand on the same store and placed
        // below the question's. It gets an empty context, as nothing here needs a workspace.
        auto *assistant = new ChatMessageBubble(f.store, 1, f.style, {},
                                                ConnectionTheme::defaultTheme(), &f.window);
        f.column->insertWidget(1, assistant);
        assistant->show();

        QLabel *text = user->userBubble()->label();
        QCOMPARE(text->text(), markup);
        QCOMPARE(text->textFormat(), Qt::PlainText);
        ToolActivityRow *row = assistant->toolRows().first();
        QCOMPARE(row->label()->fullText(), QStringLiteral("Running ") + markup + QStringLiteral("…"));
        assistant->thinking()->setOpen(true);
        QCOMPARE(assistant->thinking()->reasoningText()->fullText(), markup);
        // The whole failure as the one-line text's tooltip, shown as given.
        QCOMPARE(row->failure()->toolTip(), KitText::toolTip(QStringLiteral("<i>failed</i>")));
        // Tooltips have no text format to set: Qt decides from the text whether it is rich. The
        // markup therefore has to be escaped to be shown as given, and this checks for the escaped
        // form.
        QVERIFY(row->failure()->toolTip().contains(QLatin1String("&lt;i&gt;")));
        for (ChatMessageBubble *bubble : {user, assistant}) {
            for (QLabel *label : bubble->findChildren<QLabel *>())
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }

    void userBubbleCopiesAndKeepsRoomForTheBadge_data() { addStyleRows(); }

    void userBubbleCopiesAndKeepsRoomForTheBadge()
    {
        BubbleWindow f(styleRow());
        const QString typed = QStringLiteral("How many orders shipped last week?");
        ChatMessageBubble *bubble = f.show({ChatMessage::make(ChatRole::user, typed)}, 0);
        QVERIFY(bubble);
        ChatUserBubble *tinted = bubble->userBubble();
        QVERIFY(tinted);
        // The tolerance leaves room for an opacity rounded to 8 bits: half a step is 0.5 / 255,
        // about 0.00196.
        QVERIFY(qAbs(tinted->fill().alphaF() - f.style.userFillOpacity) < 0.002);
        // At the trailing edge, no wider than its text.
        QTRY_COMPARE_WITH_TIMEOUT(tinted->geometry().right(), bubble->rect().right(), kWait);
        // A loose bound that still tells a bubble fitted to its text from one stretched over the
        // column. For a column 540 wide it is 270 + 120 = 390.
        QVERIFY(tinted->width() < bubble->width() / 2 + 120);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. If the bubble
        // is 60 high and the tint ends at row 43, then 60 - 43 - 1 = 16 pixels are left for the
        // badge.
        QCOMPARE(bubble->height() - tinted->geometry().bottom() - 1, f.style.copiedBadgeSpace);

        // The test runs once per style and copies the same text both times, so without clearing,
        // the second run could pass on what the first had copied.
        QApplication::clipboard()->clear();
        QTest::mouseClick(tinted, Qt::LeftButton, {}, tinted->rect().center());
        QCOMPARE(QApplication::clipboard()->text(), typed);
        QWidget *badge = tinted->copier()->badge();
        QTRY_VERIFY_WITH_TIMEOUT(badge->isVisible(), kWait);
        // The badge belongs to the bubble and not to the tint, because a child widget is clipped
        // to its parent and the space kept for the badge lies below the tint.
        QCOMPARE(badge->parentWidget(), bubble);
        QVERIFY(bubble->rect().contains(badge->geometry()));
        QVERIFY(badge->geometry().top() > tinted->geometry().bottom());
    }

    // A long message wraps within the column, its whole text inside the tint.
    void longUserTextWraps_data() { addStyleRows(); }

    void longUserTextWraps()
    {
        BubbleWindow f(styleRow());
        QStringList words;
        // The words orders0 to orders79 are far too long for one line in a window 560 wide, and
        // the line break added after them checks that a break the user typed is kept as well.
        for (int i = 0; i < 80; ++i)
            words.append(QStringLiteral("orders%1").arg(i));
        const QString typed = words.join(QLatin1Char(' ')) + QStringLiteral("\nand a last line");
        ChatMessageBubble *bubble = f.show({ChatMessage::make(ChatRole::user, typed)}, 0);
        QVERIFY(bubble);
        ChatUserBubble *tinted = bubble->userBubble();
        QTRY_COMPARE_WITH_TIMEOUT(tinted->width(), bubble->width(), kWait);
        QLabel *label = tinted->label();
        // A label lower than the height its text needs at this width would cut off the last lines.
        // The next check makes sure the text really wrapped, to more than three lines.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(label->height() > 3 * label->fontMetrics().lineSpacing());
        QVERIFY(tinted->rect().contains(label->geometry()));
        QCOMPARE(bubble->height() - tinted->geometry().bottom() - 1, f.style.copiedBadgeSpace);

        // The heights the label keeps follow its text and font.
        const int wrapped = label->heightForWidth(200);
        tinted->setText(QStringLiteral("short"));
        const int single = label->heightForWidth(200);
        QVERIFY(single < wrapped);
        // A plain label with the same text, wrapping and font, made on the spot, so it cannot
        // carry a height over from an earlier text. If the bubble's label returned the height of
        // the long text, the two would differ.
        QLabel fresh(QStringLiteral("short"));
        fresh.setWordWrap(true);
        fresh.setFont(label->font());
        QCOMPARE(single, fresh.heightForWidth(200));
        tinted->setText(typed);
        // Going back to the long text must give the first height again, and doubling the font size
        // must then raise it, so neither a change of text nor one of font may leave an old height
        // behind.
        QCOMPARE(label->heightForWidth(200), wrapped);
        QFont larger = label->font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        label->setFont(larger);
        QVERIFY(label->heightForWidth(200) > wrapped);
    }

    void reasoningIsClosedAtFirst()
    {
        BubbleWindow f;
        ChatMessageBubble *bubble = f.show({answer()}, 0);
        QVERIFY(bubble);
        const ChatStore::TurnTarget target = f.target(0);
        // An answer without reasoning has no disclosure at all; the first reasoning event brings
        // it, at the top of the column.
        QVERIFY(!bubble->thinking());
        QVERIFY(f.store.foldEvent(target, ChatStreamEvent::reasoning(QStringLiteral("Look at"))));
        ThinkingDisclosure *thinking = bubble->thinking();
        QVERIFY(thinking);
        QCOMPARE(bubble->columnViews().first(), thinking);
        QVERIFY(!thinking->reasoningText()->isVisible());
        QCOMPARE(thinking->toggle()->text(), QStringLiteral("Thinking"));
        QTest::mouseClick(thinking->toggle(), Qt::LeftButton);
        QVERIFY(thinking->reasoningText()->isVisible());
        // The second piece arrives while the disclosure is open. It must join the first in the
        // same widget and leave it open, otherwise the text would close under the reader with each
        // piece.
        QVERIFY(f.store.foldEvent(target, ChatStreamEvent::reasoning(QStringLiteral(" orders."))));
        QCOMPARE(bubble->thinking(), thinking);
        QVERIFY(thinking->isOpen());
        QCOMPARE(thinking->reasoningText()->fullText(), QStringLiteral("Look at orders."));
    }

    // Streamed reasoning behind a closed disclosure is copied piece by piece only: the
    // message's text grows in place, moving to a larger buffer only as one runs out. Opened,
    // the disclosure shows all of it, and what comes after.
    void streamedReasoningGrowsInPlace()
    {
        BubbleWindow f;
        ChatMessageBubble *bubble = f.show({answer()}, 0);
        QVERIFY(bubble);
        const ChatStore::TurnTarget target = f.target(0);
        QString sent;
        // Address of the text's characters after the previous piece. It stays the same as long as
        // the text grows within its buffer, so a change means the text was moved.
        const QChar *seen = nullptr;
        int moves = 0;
        for (int piece = 0; piece < 3000; ++piece) {
            const QString text = QStringLiteral("step %1 of the plan, ").arg(piece);
            sent += text;
            QVERIFY(f.store.foldEvent(target, ChatStreamEvent::reasoning(text)));
            // constData() reads the address without detaching the string, so looking does not move
            // it. QString shares its buffer between copies: if anything, such as the closed
            // disclosure, held a copy while the next piece is appended, the append would have to
            // move to a new buffer, and the count would rise with nearly every piece.
            const QChar *now = f.store.messages().at(0).reasoning.constData();
            // The first round has no earlier address, so the first buffer is not counted as a
            // move.
            moves += seen && now != seen ? 1 : 0;
            seen = now;
        }
        // Growth by a factor each time takes a few dozen buffers; a copy per piece, thousands.
        QVERIFY2(moves < 40, qPrintable(QString::number(moves)));
        ThinkingDisclosure *thinking = bubble->thinking();
        QVERIFY(thinking && !thinking->isOpen());
        QCOMPARE(thinking->reasoning(), sent);
        thinking->setOpen(true);
        QCOMPARE(thinking->reasoningText()->fullText(), sent);
        QVERIFY(f.store.foldEvent(target, ChatStreamEvent::reasoning(QStringLiteral("done."))));
        QCOMPARE(thinking->reasoningText()->fullText(), sent + QStringLiteral("done."));
    }

    // A streamed piece reaches only the growing prose; parsing then swaps it for its blocks.
    void streamingTouchesOnlyTheGrowingProse()
    {
        BubbleWindow f;
        ChatMessageBubble *bubble = f.showStreamingAnswer();
        QVERIFY(bubble);
        const ChatStore::TurnTarget target = f.target(1);
        auto run = idleProposal(QStringLiteral("SELECT run"));
        f.store.appendToolRun(target, run);
        // A tool run adds a card but no text, so the indicator stays until the first piece of
        // prose.
        QVERIFY(bubble->typingIndicator());
        // Text, then a call that starts and ends: the call closes off the first prose segment, so
        // the text streamed later opens a second one below the tool row. That gives the test an
        // earlier segment that must stay untouched.
        QVERIFY(f.store.foldEvent(target, ChatStreamEvent::text(QStringLiteral("First part."))));
        QVERIFY(f.store.foldEvent(target, ChatStreamEvent::toolStarted("c1", "run_sql")));
        QVERIFY(f.store.foldEvent(target, ChatStreamEvent::toolFinished("c1", "run_sql")));
        // The earlier segment as parsed: text and a card.
        const std::shared_ptr<ProseSegment> earlier = f.store.messages().at(1).proseSegments().first();
        auto earlierCard = idleProposal(QStringLiteral("SELECT earlier"));
        earlier->setBlocks(QList {ChatBlock::text(QStringLiteral("First part.")),
                                  ChatBlock::sql(earlierCard)});

        const QList<SQLResultCard *> cards = bubble->cards();
        // The model's own run comes first and the card of the earlier segment second, so index 1
        // below is the card inside the prose.
        QCOMPARE(cards.size(), 2);
        ChatProseSegmentView *earlierView = bubble->proseViews().first();
        const QList<QWidget *> earlierBlocks = earlierView->column().views();
        QCOMPARE(earlierBlocks.size(), 2);
        auto *earlierText = qobject_cast<MarkdownProse *>(earlierBlocks.first());
        QVERIFY(earlierText);
        ToolActivityRow *row = bubble->toolRows().first();
        // Both spies are created after the earlier segment has settled, so whatever they count
        // would be caused by the streaming that follows.
        QSignalSpy earlierRendered(earlierText, &MarkdownProse::rendered);
        QSignalSpy cardChanged(&cards.at(1)->run(), &SQLCardRun::changed);

        QString streamed;
        MarkdownProse *growing = nullptr;
        for (int i = 0; i < 500; ++i) {
            // Halfway through, a whole SQL fence arrives, with a line break first so that it
            // starts a line of its own. While the text streams, it remains raw text in the growing
            // view; no card appears until the turn ends.
            const QString piece = i == 250 ? QStringLiteral("\n```sql\nSELECT 42;\n```\n")
                                           : QStringLiteral("w%1 ").arg(i);
            streamed += piece;
            QVERIFY(f.store.foldEvent(target, ChatStreamEvent::text(piece)));
            // The first piece creates the second prose view. From then on its raw view must be the
            // same object after each of the 500 pieces.
            if (i == 0) {
                QCOMPARE(bubble->proseViews().size(), 2);
                growing = bubble->proseViews().last()->rawProse();
                QVERIFY(growing);
            }
            QCOMPARE(bubble->proseViews().last()->rawProse(), growing);
        }
        // The view may take in streamed text a little after the event, so its content is waited
        // for, while the checks on which widgets exist are made at once.
        QTRY_COMPARE_WITH_TIMEOUT(growing->text(), streamed, kWait);
        QCOMPARE(bubble->cards(), cards);
        QCOMPARE(earlierView->column().views(), earlierBlocks);
        QCOMPARE(bubble->toolRows(), QList {row});
        QCOMPARE(earlierRendered.count(), 0);
        QCOMPARE(cardChanged.count(), 0);
        QCOMPARE(earlierText->text(), QStringLiteral("First part."));

        // The end of the turn parses the text: the raw view gives way to the blocks, carrying
        // on as the first text's, which so need not be drawn again from nothing.
        QPointer<MarkdownProse> raw = growing;
        // Parses the text straight away. The raw view is held by a QPointer, which turns null if
        // the widget is deleted, so a lost view shows up as a failed comparison and not as a
        // dangling pointer.
        f.store.finishTurn(target);
        ChatProseSegmentView *last = bubble->proseViews().last();
        QVERIFY(!last->rawProse());
        const QList<QWidget *> blocks = last->column().views();
        // The fence at piece 250 cuts the text in three: the words w0 to w249, the statement, and
        // the words w251 to w499.
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(blocks.at(0), raw.data());
        const QString firstText
            = std::get<ChatBlock::Text>(last->segment()->blocks()->constFirst().value).text;
        QCOMPARE(raw->text(), firstText);
        QTRY_COMPARE_WITH_TIMEOUT(raw->blocks(), MarkdownBlocks::parse(firstText), kWait);
        auto *proposed = qobject_cast<SQLResultCard *>(blocks.at(1));
        QVERIFY(proposed);
        QCOMPARE(proposed->run().proposal()->sql(), QStringLiteral("SELECT 42;"));
        QVERIFY(qobject_cast<MarkdownProse *>(blocks.at(2)));
        // The end parses every segment anew, so only the earlier blocks' views are new.
        QCOMPARE(bubble->cards().first(), cards.first());
        QCOMPARE(bubble->proseViews().first(), earlierView);
        QCOMPARE(bubble->toolRows(), QList {row});
        // Finding the carried-over view exactly once among the children confirms that it is still
        // held by this segment's view and was not moved elsewhere.
        QCOMPARE(last->findChildren<MarkdownProse *>().count(raw.data()), 1);
    }

    // An answer of many fences, parsed as its turn ends: the streamed text's view carries on
    // first and the other blocks' views come a few per turn of the event loop, always in
    // reading order, till every block has its own.
    void manyBlocksAreMadeOverTurns()
    {
        ChatBubbleStyle style;
        // With no time budget and a minimum of one, a turn of the event loop makes as little as
        // the style allows. The half-made state can then be observed however fast the machine is.
        style.makingBudget = std::chrono::milliseconds(0);
        style.makingAtLeast = 1;
        BubbleWindow f(style);
        ChatMessageBubble *bubble = f.showStreamingAnswer();
        QVERIFY(bubble);
        const ChatStore::TurnTarget target = f.target(1);
        QString sent = QStringLiteral("The statements:\n");
        // Each round adds a statement and the text after it, which holds a table. arg() replaces
        // all three %1 markers with the same number, so a view out of place can be told by its
        // content.
        for (int i = 0; i < 30; ++i)
            sent += QStringLiteral("```sql\nSELECT %1;\n```\nAfter statement %1:\n| n |\n|---|\n"
                                   "| %1 |\n\nand more words after its table.\n")
                        .arg(i);
        // Pieces of 40 characters cut the text anywhere, even inside a fence or a table. mid()
        // returns what is left for the last, shorter piece.
        for (qsizetype at = 0; at < sent.size(); at += 40)
            QVERIFY(f.store.foldEvent(target, ChatStreamEvent::text(sent.mid(at, 40))));
        MarkdownProse *raw = bubble->proseViews().last()->rawProse();
        QVERIFY(raw);
        QTRY_COMPARE_WITH_TIMEOUT(raw->text(), sent, kWait);

        f.store.finishTurn(target);
        ChatProseSegmentView *last = bubble->proseViews().last();
        const QList<ChatBlock> blocks = *last->segment()->blocks();
        // The opening line is one text, and each of the 30 rounds gives a card and a text: 1 + 30
        // * 2 = 61.
        QCOMPARE(blocks.size(), 61);
        // What each view shows: a text's text or a card's statement.
        auto shown = [](QWidget *view) {
            if (auto *prose = qobject_cast<MarkdownProse *>(view))
                return prose->text();
            if (auto *card = qobject_cast<SQLResultCard *>(view))
                return card->run().proposal()->sql();
            return QString();
        };
        auto expected = [&blocks](qsizetype index) {
            const ChatBlock &block = blocks.at(index);
            if (const auto *text = std::get_if<ChatBlock::Text>(&block.value))
                return text->text;
            return block.proposal()->sql();
        };
        QList<QWidget *> views = last->column().views();
        // Right after the end there must be more than the carried-over view, but not yet all 61,
        // or the loop below would have nothing to check.
        QVERIFY(views.size() >= 2 && views.size() < blocks.size());
        QCOMPARE(views.first(), raw);
        qsizetype seen = 0;
        QElapsedTimer waited;
        waited.start();
        // Compares the views made so far with the first blocks of the answer, then lets the event
        // loop make some more. The number of views may not shrink, and each must already be in its
        // final place. The time limit turns a stall into a failed comparison below instead of an
        // endless loop.
        while (views.size() < blocks.size() && waited.elapsed() < kWait) {
            QVERIFY(views.size() >= seen);
            seen = views.size();
            for (qsizetype i = 0; i < views.size(); ++i)
                QCOMPARE(shown(views.at(i)), expected(i));
            QApplication::processEvents();
            views = last->column().views();
        }
        QCOMPARE(views.size(), blocks.size());
        for (qsizetype i = 0; i < views.size(); ++i)
            QCOMPARE(shown(views.at(i)), expected(i));
        QCOMPARE(bubble->cards().size(), 30);
        // Laid out as made at once: every view below the one before, the bubble as tall as
        // it asks to be.
        QTRY_VERIFY_WITH_TIMEOUT(stacked(bubble->columnViews()) && stacked(views)
                                     && bubble->height() == bubble->sizeHint().height(),
                                 kWait);
        // as_const keeps the range-based loop from detaching the shared list. The table inside a
        // text is laid out by the prose view itself, so its inner views are checked for overlap
        // too.
        for (QWidget *view : std::as_const(views)) {
            if (auto *prose = qobject_cast<MarkdownProse *>(view))
                QTRY_VERIFY_WITH_TIMEOUT(prose->blockViews().size() >= 1
                                             && stacked(prose->blockViews()),
                                         kWait);
        }
    }

    // A dropped card takes its Ctrl+Return along: left enabled on the chat view, it would make
    // the key ambiguous for the next latest card.
    void droppedCardsLeaveNoShortcut()
    {
        BubbleWindow f;
        auto proposal = SQLProposal::make(QStringLiteral("SELECT 1"));
        ChatMessage message
            = answer({ChatSegment::prose(parsedSegment({ChatBlock::sql(proposal)}))});
        ChatMessageBubble *bubble = f.show({message}, 0);
        QVERIFY(bubble);
        bubble->setLatestProposalID(proposal->id());
        // Counts all shortcuts below the window. There must be exactly one while the card is the
        // latest, or the later count of zero would prove nothing.
        QCOMPARE(f.window.findChildren<QShortcut *>().size(), 1);
        f.store.newChat();
        QVERIFY(bubble->cards().isEmpty());
        // The card has already left the bubble at this point, but widgets are often deleted by a
        // later turn of the event loop, so the shortcut is given time to go.
        QTRY_COMPARE_WITH_TIMEOUT(f.window.findChildren<QShortcut *>().size(), 0, kWait);
    }

    // Texts and marks re-tint when the scheme turns, without the bubble being made again.
    void toneFollowsTheScheme()
    {
        BubbleWindow f;
        // A finished call with a failure shows both the label and the failure text, which are
        // drawn in two different tones.
        ChatMessage message = answer({ChatSegment::tool(
            tool(QStringLiteral("run_sql"), true, QStringLiteral("permission denied")))});
        message.reasoning = QStringLiteral("why");
        ChatMessageBubble *bubble = f.show({message}, 0);
        QVERIFY(bubble);
        ToolActivityRow *row = bubble->toolRows().first();
        const auto ink = [](QWidget *label) { return label->palette().color(QPalette::WindowText); };
        QCOMPARE(ink(row->label()), KitColors::secondary(false));
        QCOMPARE(ink(row->failure()), KitColors::tertiary(false));
        // Widgets learn of the new scheme through events, so the first colour is waited for and
        // the others are then read directly. The argument of the KitColors calls picks the light
        // shade with false and the dark one with true.
        KitStyle::apply(*qApp, KitStyle::Scheme::Dark);
        QTRY_COMPARE_WITH_TIMEOUT(ink(row->label()), KitColors::secondary(true), kWait);
        QCOMPARE(ink(row->failure()), KitColors::tertiary(true));
        QCOMPARE(ink(bubble->thinking()->reasoningText()), KitColors::secondary(true));
        QCOMPARE(bubble->toolRows().first(), row);
    }

    // The demonstration reply, as the store plays it: the indicator until the first word, the
    // intro typed into one view, the card, and the set-up button once it ends.
    void demoReplyPlaysInPlace_data() { addStyleRows(); }

    void demoReplyPlaysInPlace()
    {
        const ChatBubbleStyle style = styleRow();
        WorkspaceOptions options;
        // The pauses of the demo are cut to a few milliseconds so that the whole reply plays
        // within the test. Picking index 0 each time keeps the reply the same from run to run.
        options.chatLimits.demoFirstPause = std::chrono::milliseconds(20);
        options.chatLimits.demoCardPause = std::chrono::milliseconds(20);
        options.chatLimits.demoClosingPause = std::chrono::milliseconds(20);
        options.chatLimits.demoWordPause = std::chrono::milliseconds(1);
        options.chatServices.pickDemo = [](qsizetype) { return qsizetype(0); };
        // BubbleWindow is not used here, because the demo has to be played by the chat of a
        // workspace made with these options. The window is declared after the workspace and so is
        // destroyed first, with its bubble.
        const WorkspaceStatePtr workspace = test::idleWorkspace(options);
        ChatStore &store = *workspace->chat();
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        QVERIFY(store.sendDemo(QStringLiteral("How many orders?")));
        ChatBubbleContext context;
        context.workspace = workspace;
        context.chatView = &window;
        // sendDemo() has put the question at index 0 and the reply at 1.
        auto *bubble = new ChatMessageBubble(store, 1, style, context,
                                             ConnectionTheme::defaultTheme(), &window);
        column->addWidget(bubble);
        column->addStretch(1);
        bubble->setIsLast(true);
        bubble->setIsStreaming(store.isStreaming());
        // Passes the store's state on to the bubble, which the other tests do by hand. With the
        // bubble as context object the connection ends when the bubble is deleted.
        connect(&store, &ChatStore::isStreamingChanged, bubble,
                [&] { bubble->setIsStreaming(store.isStreaming()); });
        // Checked before the event loop has run, so the first pause cannot have ended and the
        // reply is still without text.
        QVERIFY(store.isStreaming());
        QVERIFY(bubble->typingIndicator());
        QVERIFY(!bubble->setupButton());
        window.resize(560, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTRY_VERIFY_WITH_TIMEOUT(!bubble->proseViews().isEmpty()
                                     && bubble->proseViews().first()->rawProse(),
                                 kWait);
        // Held by a QPointer because the rest of the reply plays while the test waits. The same
        // view must still be there afterwards: the intro of a demo keeps its raw view, unlike a
        // streamed answer, whose raw view gives way to blocks.
        const QPointer<MarkdownProse> intro = bubble->proseViews().first()->rawProse();
        QVERIFY(!bubble->typingIndicator());
        QTRY_VERIFY_WITH_TIMEOUT(!store.isStreaming(), kWait);
        const std::shared_ptr<ProseSegment> introSegment
            = store.messages().at(1).proseSegments().first();
        QCOMPARE(bubble->proseViews().first()->rawProse(), intro.data());
        QTRY_COMPARE_WITH_TIMEOUT(intro->text(), introSegment->text(), kWait);
        QCOMPARE(bubble->cards().size(), 1);
        QVERIFY(bubble->cards().first()->run().proposal()->demo());
        QCOMPARE(bubble->cards().first()->run().inputs().compact, style.compactCards);
        QVERIFY(!bubble->typingIndicator());
        ConfigureProviderButton *button = bubble->setupButton();
        QVERIFY(button);
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), kWait);
        QCOMPARE(bubble->columnViews().last(), button->parentWidget());
    }

    void followsItsMessageWhenTheListChanges()
    {
        BubbleWindow f;
        ChatMessage reply = answer({ChatSegment::prose(ProseSegment::make(QStringLiteral("Hi")))});
        ChatMessageBubble *bubble = f.show({ChatMessage::make(ChatRole::user, QStringLiteral("q")),
                                            reply},
                                           1);
        QVERIFY(bubble);
        QCOMPARE(bubble->proseViews().size(), 1);
        // Drops the question, so the reply moves from index 1 to 0. The bubble finds its message
        // by id; going by the old index, it would look past the end of the list.
        f.store.setMessages({reply});
        QCOMPARE(bubble->index(), 0);
        QCOMPARE(bubble->messageID(), reply.id);
        QCOMPARE(bubble->proseViews().size(), 1);
        // Now the message is gone altogether. The bubble itself lives on, but with no kind and an
        // empty column.
        f.store.newChat();
        QVERIFY(!bubble->kind());
        QVERIFY(bubble->columnViews().isEmpty());
    }
    // The three kinds of message in both styles, light and dark, to PNG files.
    void gallery_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<bool>("pane");
        // With the boards' chart view registered, as the application runs, or the stand-in.
        QTest::addColumn<bool>("realChart");
        // Two chart views, two styles and two schemes make 8 rows, named like "pane, dark, chart".
        // The real chart rows come last.
        for (const bool realChart : {false, true}) {
            for (const bool pane : {false, true}) {
                for (const bool dark : {false, true})
                    QTest::addRow("%s, %s%s", pane ? "pane" : "full size", dark ? "dark" : "light",
                                  realChart ? ", chart" : "")
                        << int(dark ? KitStyle::Scheme::Dark : KitStyle::Scheme::Light) << pane
                        << realChart;
            }
        }
    }

    void gallery()
    {
        // The scheme column is not fetched in this function; the helper applies that row's scheme
        // and reports whether it is dark. It runs before any widget is made, so that they are
        // built in the right colours.
        const bool dark = test::applySchemeRow();
        QFETCH(bool, pane);
        QFETCH(bool, realChart);
        // Must come before the bubbles are made, since a chart asks for its registered view at
        // that time.
        if (realChart)
            BoardViews::install();
        BubbleWindow f(pane ? ChatBubbleStyle::pane() : ChatBubbleStyle::fullSize());
        f.window.setAutoFillBackground(true);
        f.window.resize(pane ? 380 : 640, pane ? 1100 : 1000);
        f.column->setContentsMargins(pane ? 12 : 24, 16, pane ? 12 : 24, 16);
        f.column->setSpacing(pane ? 12 : 16);

        auto result = resultOf(QStringLiteral("SELECT day, n FROM orders_by_day"));
        // Replaces the single row of resultOf() with three, so the chart has more than one point.
        // fullRowCount has to be raised along with the rows, or the result would still claim a
        // single one.
        result.rows = RowStore::fromRows({Row {QStringLiteral("mon"), QStringLiteral("3")},
                                          Row {QStringLiteral("tue"), QStringLiteral("7")},
                                          Row {QStringLiteral("wed"), QStringLiteral("5")}});
        result.fullRowCount = 3;
        auto card = idleProposal(result.sql);
        card->setRun(RunState::success(result, 3));
        ChartSpec spec;
        spec.x = QStringLiteral("day");
        spec.y = {QStringLiteral("n")};
        spec.title = QStringLiteral("Orders by day");

        ChatMessage question = ChatMessage::make(ChatRole::user,
                                                 QStringLiteral("How many orders per day?"));
        // One answer with everything an assistant bubble can hold at once: a finished, a failed
        // and a running call, a formatted text, a card with its result, and a chart.
        ChatMessage reply = answer(
            {ChatSegment::tool(tool(QStringLiteral("list_tables"), true)),
             ChatSegment::tool(tool(QStringLiteral("describe_table"), true,
                                    QStringLiteral("relation \"order\" does not exist"))),
             ChatSegment::tool(tool(QStringLiteral("run_sql"))),
             ChatSegment::prose(parsedSegment(
                 {ChatBlock::text(QStringLiteral("### Orders\nThree days so far:\n- **Tuesday** "
                                                 "was busiest\n- Monday was quiet")),
                  ChatBlock::sql(card), ChatBlock::chart(spec)}))});
        reply.reasoning = QStringLiteral("The user wants counts per day.\norders has created_at.");
        ChatMessage demo = answer({ChatSegment::prose(ProseSegment::make(
            QStringLiteral("This is a demo answer. Set up a provider to ask your database.")))});
        demo.isDemo = true;
        ChatMessageBubble *user = f.show({question, reply, demo}, 0);
        QVERIFY(user);
        // The card keeps its table open, as the newest result of the workspace's chat.
        f.workspace->chat()->noteLatestResult(card->id());
        ChatBubbleContext context;
        context.workspace = f.workspace;
        context.connectionID = f.connectionID;
        // The index serves both as the message's place in the store and as the bubble's place in
        // the column, which puts these two below the question at 0 and above the stretch.
        for (int index : {1, 2}) {
            auto *bubble = new ChatMessageBubble(f.store, index, f.style, context,
                                                 ConnectionTheme::lookup(QStringLiteral("violet")),
                                                 &f.window);
            f.column->insertWidget(index, bubble);
            bubble->show();
            // Only message 1 has reasoning. The demo answer has no disclosure, so thinking() must
            // not be used on it.
            if (index == 1) {
                bubble->setIsStreaming(false);
                bubble->thinking()->setOpen(true);
            }
        }
        // The badge stays for the shot.
        ChatUserBubble *tinted = user->userBubble();
        // Replaces the badge's timer with a function that drops its callback, so the step that
        // would hide the badge does not run. It has to be set before the click that shows the
        // badge.
        tinted->copier()->setDelay([](int, std::function<void()>) { });
        QTest::mouseClick(tinted, Qt::LeftButton, {}, tinted->rect().center());
        // Waits until the badge is fully faded in, so that the picture does not depend on how far
        // the animation has come.
        QTRY_COMPARE_WITH_TIMEOUT(tinted->copier()->badgeOpacity(), 1.0, kWait);
        // Style and chart view give four file names, from chat-bubbles to chat-bubbles-pane-chart,
        // while the scheme is handed over separately as dark.
        QVERIFY(test::saveShot(f.window, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("chat-bubbles") + (pane ? "-pane" : "")
                                   + (realChart ? "-chart" : ""),
                               dark));
        // Keeps the window up for a screenshot of the whole display when asked.
        if (const int hold = qEnvironmentVariableIntValue("VANTOREL_GALLERY_HOLD_MS"))
            QTest::qWait(hold);
        // Reached only if the checks above pass, because a failed QVERIFY returns at once. In that
        // case init() sets the light scheme before the next test.
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
    }
};

// The class uses Q_OBJECT in a source file, so the code that moc generates for it is included by
// hand after this line. Without that include the test's meta-object would be missing when linking.
VANTOREL_WIDGET_TEST_MAIN(UiMessageBubbleTest)
#include "tst_ui_message_bubble.moc"
