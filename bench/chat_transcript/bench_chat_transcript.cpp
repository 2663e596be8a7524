// The full-size chat's transcript with 1,000 messages (prose, Markdown tables, 50 SQL cards):
// opening it, scrolling it page by page to the end, and resizing it 720 -> 1200 -> 720 in
// steps, each step painted at once; the longest step against a 16.7 ms frame. Then an answer
// streamed in 40-byte pieces as fast as the event loop takes them: the longest the main thread
// went without turning, and how many gaps were longer than a frame. Last, a long answer of
// fences, headings and tables (1 MB) in a chat of its own: streamed in 40-byte pieces, the end
// of its turn, and the chat opened again with it; the longest stall of each. Each longest
// figure is also given as a ratio to the frame. Figures only; nothing is checked.
#include "core/ai/ChatStore.h"
#include "core/ai/ProseSegment.h"
#include "core/sessions/DatabaseSession.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/chat/ChatTranscript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>

using namespace vantorel;

namespace {

constexpr int kMessages = 1000;
constexpr int kCards = 50;
constexpr double kFrameMs = 16.7;
constexpr qsizetype kPiece = 40;

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

QString tableText(int index)
{
    QString text = QStringLiteral("| region | orders | share |\n|---|---:|---:|\n");
    for (int row = 0; row < 8; ++row)
        text += QStringLiteral("| region %1 | %2 | %3%% |\n")
                    .arg((row + index) % 13)
                    .arg(row * 37 % 1000)
                    .arg(row * 3 % 100);
    return text;
}

QString prose(int index)
{
    return QStringLiteral("The orders of **week %1** rose against the week before; most came from "
                          "`region = 'north'` and the rest from the south, which is why the "
                          "totals below look the way they do.\n\n- one point\n- another point "
                          "that runs long enough to wrap at this width\n")
        .arg(index);
}

// An answer whose prose is already parsed: paragraphs, every fifth with a table, and every
// tenth with a SQL card.
ChatMessage answer(int index, bool withCard)
{
    ChatMessage message = ChatMessage::make(ChatRole::assistant, prose(index));
    QList<ChatBlock> blocks {ChatBlock::text(prose(index))};
    if (index % 5 == 0)
        blocks.append(ChatBlock::text(tableText(index)));
    if (withCard)
        blocks.append(ChatBlock::sql(SQLProposal::make(
            QStringLiteral("SELECT region, count(*) FROM orders WHERE week = %1 GROUP BY 1")
                .arg(index))));
    auto segment = ProseSegment::make(prose(index));
    segment->setBlocks(blocks);
    message.segments.append(ChatSegment::prose(segment));
    return message;
}

QList<ChatMessage> transcript()
{
    QList<ChatMessage> messages;
    int cards = 0;
    for (int index = 0; index < kMessages; ++index) {
        if (index % 2 == 0) {
            messages.append(ChatMessage::make(
                ChatRole::user, QStringLiteral("How did week %1 go in the north?").arg(index)));
            continue;
        }
        const bool withCard = cards < kCards && index % 10 == 1;
        cards += withCard ? 1 : 0;
        messages.append(answer(index, withCard));
    }
    return messages;
}

// Lets the posted work of a change run, then paints the window at once.
void settleAndPaint(QWidget &window)
{
    QApplication::processEvents();
    QApplication::processEvents();
    window.repaint();
}

struct Frames
{
    double longest = 0;
    int late = 0;
    int count = 0;
    void add(double ms)
    {
        longest = std::max(longest, ms);
        late += ms > kFrameMs ? 1 : 0;
        ++count;
    }
};

// The longest step as a share of a frame: at most 1.00 keeps every frame.
QString frameRatio(double ms)
{
    return QStringLiteral("%1 x a %2 ms frame").arg(ms / kFrameMs, 0, 'f', 2).arg(kFrameMs);
}

QString describe(const Frames &frames)
{
    return QStringLiteral("%1 steps, longest %2 ms (%3), %4 over a frame")
        .arg(frames.count)
        .arg(frames.longest, 0, 'f', 1)
        .arg(frameRatio(frames.longest))
        .arg(frames.late);
}

Frames scrollPages(ChatTranscript &view, QWidget &window)
{
    Frames frames;
    QScrollBar *bar = view.verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        QElapsedTimer step;
        step.start();
        bar->setValue(bar->value() + bar->pageStep());
        settleAndPaint(window);
        frames.add(msSince(step));
    }
    return frames;
}

Frames resizeSteps(QWidget &window, int from, int to)
{
    Frames frames;
    const int stride = from < to ? 40 : -40;
    for (int width = from; from < to ? width <= to : width >= to; width += stride) {
        QElapsedTimer step;
        step.start();
        window.resize(width, window.height());
        settleAndPaint(window);
        frames.add(msSince(step));
    }
    return frames;
}

// Streams text into the turn's answer from a zero timer, each piece its own turn of the loop.
Frames streamInto(ChatStore &store, const ChatStore::TurnTarget &target, const QString &text)
{
    Frames gaps;
    QEventLoop loop;
    QTimer feed;
    feed.setInterval(0);
    qsizetype sent = 0;
    QElapsedTimer sinceTick;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            gaps.add(msSince(sinceTick));
        const QString piece = text.mid(sent, kPiece);
        sent += piece.size();
        store.foldEvent(target, ChatStreamEvent::text(piece));
        sinceTick.start();
        if (sent >= text.size()) {
            feed.stop();
            loop.quit();
        }
    });
    feed.start();
    loop.exec();
    return gaps;
}

// Streams a new answer whole, to the end of its turn.
Frames stream(ChatStore &store)
{
    QString text;
    for (int index = 0; text.size() < 40000; ++index)
        text += prose(index) + tableText(index) + QLatin1Char('\n');
    const CancellationToken task;
    const ChatStore::TurnTarget target = store.beginTurnMessage(task);
    store.setIsStreaming(true);
    const Frames gaps = streamInto(store, target, text);
    store.finishTurn(target);
    store.setIsStreaming(false);
    return gaps;
}

// A long answer as models write them: sections with a heading, prose, a list, now and then a
// table and a SQL fence.
QString longAnswer(qsizetype size)
{
    QString text;
    for (int index = 0; text.size() < size; ++index) {
        text += QStringLiteral("## Section %1\n").arg(index) + prose(index) + QLatin1Char('\n');
        if (index % 5 == 0)
            text += tableText(index) + QLatin1Char('\n');
        if (index % 7 == 0)
            text += QStringLiteral("```sql\nSELECT region, count(*) FROM orders WHERE week = %1 "
                                   "GROUP BY 1;\n```\n\n")
                        .arg(index);
    }
    return text;
}

// Turns the event loop from a zero timer for a while, start() in the first turn, and measures
// the gaps between the turns.
Frames turnsFor(std::chrono::milliseconds span, const std::function<void()> &start)
{
    Frames gaps;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(0);
    QElapsedTimer since;
    QElapsedTimer total;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (since.isValid()) {
            gaps.add(msSince(since));
            since.start();
        } else {
            total.start();
            since.start();
            start();
        }
        if (gaps.count > 0 && total.elapsed() >= span.count()) {
            tick.stop();
            loop.quit();
        }
    });
    tick.start();
    loop.exec();
    return gaps;
}

// A transcript of its own chat in a window.
struct ChatWindow
{
    WorkspaceStatePtr workspace;
    QWidget window;
    ChatTranscript *view = nullptr;

    explicit ChatWindow(const WorkspaceStatePtr &state) : workspace(state)
    {
        ChatBubbleContext context;
        context.workspace = workspace;
        view = new ChatTranscript(*workspace->chat(), ChatTranscriptStyle::fullSize(), context,
                                  ConnectionTheme::defaultTheme(), &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(720, 800);
        window.show();
        settleAndPaint(window);
    }
};

void longAnswerFigures(QTextStream &out, const DatabaseSessionPtr &session)
{
    const QString text = longAnswer(1024 * 1024);
    const WorkspaceStatePtr workspace
        = WorkspaceState::create(session->connectionID(), session, false);
    ChatStore &store = *workspace->chat();
    store.setMessages({ChatMessage::make(ChatRole::user, QStringLiteral("The long report?"))});
    auto window = std::make_unique<ChatWindow>(workspace);
    const CancellationToken task;
    const ChatStore::TurnTarget target = store.beginTurnMessage(task);
    store.setIsStreaming(true);
    const Frames streamed = streamInto(store, target, text);
    out << QStringLiteral("a %1 KB answer of fences, headings and tables streamed in %2-byte "
                          "pieces: %3\n")
               .arg(text.size() / 1024)
               .arg(kPiece)
               .arg(describe(streamed));
    out.flush();
    // The stream's last draws, then the end of the turn and what follows it.
    turnsFor(std::chrono::milliseconds(2000), [] {});
    const Frames ended = turnsFor(std::chrono::milliseconds(4000), [&] {
        store.finishTurn(target);
        store.setIsStreaming(false);
    });
    out << QStringLiteral("its turn ended (parsed into blocks): the 4 s after, %1\n")
               .arg(describe(ended));
    out.flush();
    window.reset();
    const Frames reopened = turnsFor(std::chrono::milliseconds(4000), [&] {
        window = std::make_unique<ChatWindow>(workspace);
        window->view->snapToBottom();
    });
    out << QStringLiteral("the chat opened again with it: the 4 s after, %1\n")
               .arg(describe(reopened));
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(),
                                                           DatabaseEngine::sqlite);
    // "long": only the long answer's figures.
    if (app.arguments().contains(QStringLiteral("long"))) {
        longAnswerFigures(out, session);
        return 0;
    }
    const WorkspaceStatePtr workspace
        = WorkspaceState::create(session->connectionID(), session, false);
    ChatStore &store = *workspace->chat();
    store.setMessages(transcript());

    QElapsedTimer open;
    open.start();
    ChatWindow chat(workspace);
    QWidget &window = chat.window;
    ChatTranscript *view = chat.view;
    const double opened = msSince(open);
    out << QStringLiteral("%1 messages opened and painted: %2 ms (%3; %4 bubbles made)\n")
               .arg(kMessages)
               .arg(opened, 0, 'f', 1)
               .arg(frameRatio(opened))
               .arg(view->madeBubbles().size());
    out.flush();

    out << QStringLiteral("scrolled page by page to the end: %1 (%2 bubbles made)\n")
               .arg(describe(scrollPages(*view, window)))
               .arg(view->madeBubbles().size());
    out.flush();
    Frames resized = resizeSteps(window, 720, 1200);
    const Frames back = resizeSteps(window, 1200, 720);
    resized.longest = std::max(resized.longest, back.longest);
    resized.late += back.late;
    resized.count += back.count;
    out << QStringLiteral("resized 720 -> 1200 -> 720 in 40 px steps: %1\n").arg(describe(resized));
    out.flush();

    const Frames streamed = stream(store);
    out << QStringLiteral("answer streamed in %1-byte pieces at the end of the transcript: %2 "
                          "pieces, longest main-thread stall %3 ms (%4), %5 gaps over a frame\n")
               .arg(kPiece)
               .arg(streamed.count)
               .arg(streamed.longest, 0, 'f', 1)
               .arg(frameRatio(streamed.longest))
               .arg(streamed.late);
    out.flush();
    // "transcript": only the figures of the 1,000 messages.
    if (!app.arguments().contains(QStringLiteral("transcript")))
        longAnswerFigures(out, session);
    return 0;
}
