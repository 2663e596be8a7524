// The transcript's bubbles as they are made, parked and brought back: what shows stays the
// same whenever and however a bubble came to be made.
#include "fixtures/IdleWorkspace.h"

#include "core/ai/ChatBlockParser.h"
#include "core/ai/ChatStore.h"
#include "ui/chat/ChatProseSegmentView.h"
#include "ui/chat/ChatTranscript.h"
#include "ui/chat/MarkdownProse.h"
#include "ui/chat/ProseTextView.h"
#include "ui/chat/ResultGridView.h"
#include "ui/chat/SQLResultCard.h"

#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <functional>

using namespace vantorel;

namespace {

constexpr int kWait = 20000;
// Laying out megabytes of text takes seconds, more under a sanitizer and a loaded machine.
constexpr int kLayoutWait = 120000;

QString answerText(int index)
{
    return QStringLiteral("Week **%1** rose against the week before; most orders came from the "
                          "north and the rest from the south, which is why the totals look the "
                          "way they do.\n\n- one point\n- another point that runs long enough "
                          "to wrap at a narrow width\n\n| region | orders |\n|---|---:|\n"
                          "| north | %2 |\n| south | %3 |\n")
        .arg(index)
        .arg(index * 7)
        .arg(index * 3);
}

QList<ChatMessage> conversation(int count)
{
    QList<ChatMessage> messages;
    for (int index = 0; index < count; ++index) {
        messages.append(index % 2 == 0
                            ? ChatMessage::make(ChatRole::user,
                                                QStringLiteral("How did week %1 go?").arg(index))
                            : ChatMessage::make(ChatRole::assistant, answerText(index)));
    }
    return messages;
}

// A transcript of its own chat in a window of the given size.
struct TranscriptWindow
{
    WorkspaceStatePtr workspace = test::idleWorkspace();
    QWidget window;
    ChatTranscript *view = nullptr;

    TranscriptWindow(const QList<ChatMessage> &messages, QSize size)
    {
        chat().setMessages(messages);
        ChatBubbleContext context;
        context.workspace = workspace;
        view = new ChatTranscript(chat(), ChatTranscriptStyle::fullSize(), context,
                                  ConnectionTheme::defaultTheme(), &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(size);
        window.show();
    }
    ChatStore &chat() { return *workspace->chat(); }
    QScrollBar *bar() { return view->verticalScrollBar(); }

    // Every bubble with a part on screen is made, shown and laid out.
    bool onScreenShown()
    {
        const QRect seen(QPoint(0, bar()->value()), view->viewport()->size());
        bool any = false;
        for (ChatMessageBubble *bubble : view->madeBubbles()) {
            if (bubble->isVisible()
                && seen.intersects(QRect(bubble->mapTo(view->widget(), QPoint(0, 0)),
                                         bubble->size())))
                any = true;
        }
        return any && !view->widget()->layout()->geometry().isEmpty();
    }

    // The first shown bubble not below the shown one before it, or -1.
    int firstOutOfOrder()
    {
        int lastBottom = -1;
        for (int index = 0; index < chat().messages().size(); ++index) {
            ChatMessageBubble *bubble = view->bubbleAt(index);
            if (!bubble || !bubble->isVisible())
                continue;
            if (bubble->y() <= lastBottom)
                return index;
            lastBottom = bubble->geometry().bottom();
        }
        return -1;
    }
};

// Rows of the image that hold a pixel other than the most common one of the image.
int inkedRows(const QImage &image)
{
    const QImage shot = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    int rows = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        rows += std::any_of(line, line + shot.width(),
                            [background](QRgb pixel) { return pixel != background; })
            ? 1
            : 0;
    }
    return rows;
}

// An answer of many blocks as a model writes it: sections of prose and a table, every other
// one closed by a SQL fence.
QString blockyAnswer(int sections)
{
    QString text;
    for (int index = 0; index < sections; ++index) {
        text += QStringLiteral("## Section %1\nThe orders of **week %1** rose against the week "
                               "before, most of them from the north.\n\n- one point\n- another "
                               "point\n\n| region | orders |\n|---|---:|\n| north | %2 |\n\n")
                    .arg(index)
                    .arg(index * 7);
        if (index % 2 == 0)
            text += QStringLiteral("```sql\nSELECT %1 AS week;\n```\n\n").arg(index);
    }
    return text + QStringLiteral("The last line of the answer.");
}

ChatMessage parsedAnswer(const QString &text)
{
    ChatMessage answer = ChatMessage::make(ChatRole::assistant, text);
    auto prose = ProseSegment::make(text);
    prose->setBlocks(parseChatBlocks(text));
    answer.segments = {ChatSegment::prose(prose)};
    return answer;
}

// The conversation with its answers parsed, as a chat reopened from the history has them:
// prose, a list and a table each.
QList<ChatMessage> parsedConversation(int count)
{
    QList<ChatMessage> messages = conversation(count);
    for (ChatMessage &message : messages) {
        if (message.role == ChatRole::assistant)
            message = parsedAnswer(message.rawText);
    }
    return messages;
}

// What a block's view shows: a text's text or a card's statement.
QString shownBy(QWidget *view)
{
    if (auto *prose = qobject_cast<MarkdownProse *>(view))
        return prose->text();
    if (auto *card = qobject_cast<SQLResultCard *>(view))
        return card->run().proposal()->sql();
    return {};
}

QString textOf(const ChatBlock &block)
{
    if (const auto *text = std::get_if<ChatBlock::Text>(&block.value))
        return text->text;
    return block.proposal() ? block.proposal()->sql() : QString();
}

// Why the views of a segment do not read right, or nothing: each shown view at its place, as
// tall as it asks to be, none over another, all within the segment; the same for the parts of
// the texts' views.
QString misplaced(ChatProseSegmentView *segment)
{
    int lastBottom = -1;
    for (qsizetype index = 0; index < segment->count(); ++index) {
        QWidget *view = segment->viewAt(index);
        if (!view || view->isHidden())
            continue;
        const QRect placed = view->geometry();
        if (placed != segment->placeOf(index))
            return QStringLiteral("block %1 is not at its place").arg(index);
        if (placed.top() <= lastBottom)
            return QStringLiteral("block %1 overlaps the one before").arg(index);
        const QWidgetItem asked(view);
        const int wanted = asked.hasHeightForWidth() ? asked.heightForWidth(placed.width())
                                                     : asked.sizeHint().height();
        if (placed.height() != wanted)
            return QStringLiteral("block %1 (%4) is %2 px, wants %3")
                .arg(index)
                .arg(placed.height())
                .arg(wanted)
                .arg(QString::fromLatin1(view->metaObject()->className()));
        lastBottom = placed.bottom();
        if (auto *prose = qobject_cast<MarkdownProse *>(view)) {
            int partBottom = -1;
            for (QWidget *part : prose->blockViews()) {
                const QRect inside = part->geometry();
                if (inside.top() <= partBottom || inside.bottom() >= prose->height())
                    return QStringLiteral("a part of block %1 is cut off or overlaps").arg(index);
                partBottom = inside.bottom();
            }
        }
    }
    return {};
}

// Why a place on screen shows no view, or nothing: every block of the column whose place is in
// the viewport has its view shown, and so on within the views that are columns too.
QString blankOnScreen(const LazyBlockColumn *column, const QWidget *viewport)
{
    for (qsizetype index = 0; index < column->count(); ++index) {
        const QRect place = column->placeOf(index);
        const QRect onScreen(column->mapTo(viewport, place.topLeft()), place.size());
        if (place.height() <= 0 || !onScreen.intersects(viewport->rect()))
            continue;
        const QWidget *view = column->viewAt(index);
        if (!view || !view->isVisible())
            return QStringLiteral("%1 %2 has no view on screen")
                .arg(QString::fromLatin1(column->metaObject()->className()))
                .arg(index);
        if (const auto *inner = qobject_cast<const LazyBlockColumn *>(view)) {
            const QString blank = blankOnScreen(inner, viewport);
            if (!blank.isEmpty())
                return blank;
        }
    }
    return {};
}

} // namespace

class UiChatTranscriptTest : public QObject
{
    Q_OBJECT

private slots:
    // An answer much taller than the viewport, the messages before it parked: while it streams
    // it is the only bubble near the view, and the view stays at its end, never thrown back to
    // the top. Its prose ends showing exactly the text that arrived.
    void aLongStreamedAnswerKeepsTheEndInView()
    {
        TranscriptWindow w(conversation(40), QSize(720, 500));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTRY_VERIFY_WITH_TIMEOUT(w.view->bubbleAt(0) != nullptr, kWait);

        const CancellationToken task;
        const ChatStore::TurnTarget target = w.chat().beginTurnMessage(task);
        QTRY_VERIFY_WITH_TIMEOUT(w.view->isAtBottom() && w.bar()->value() > 0, kWait);
        QString sent;
        for (int piece = 0; piece < 900; ++piece) {
            const QString text = piece % 6 == 5 ? QStringLiteral("\n\n")
                                                  : QStringLiteral("word %1 and more, ").arg(piece);
            sent += text;
            QVERIFY(w.chat().foldEvent(target, ChatStreamEvent::text(text)));
            QApplication::processEvents();
            QVERIFY2(w.bar()->value() > 0, qPrintable(QString::number(piece)));
        }
        ChatMessageBubble *streamed = w.view->bubbleAt(int(w.chat().messages().size()) - 1);
        QVERIFY(streamed);
        QTRY_VERIFY_WITH_TIMEOUT(w.view->isAtBottom() && w.bar()->value() > 0, kWait);
        QVERIFY(streamed->isVisible());
        // The first messages are far above: parked, so the answer was alone near the view.
        QTRY_VERIFY_WITH_TIMEOUT(w.view->bubbleAt(0)->isHidden(), kWait);
        QTest::qWait(200);
        QVERIFY(w.view->isAtBottom());
        QVERIFY(w.view->bubbleAt(0)->isHidden());

        const QList<ChatProseSegmentView *> prose = streamed->proseViews();
        QCOMPARE(prose.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(prose.first()->rawProse()->text(), sent, kWait);
        w.chat().finishTurn(target);
    }

    // A streamed answer is copied only piece by piece: the store's text, its segment's and
    // the prose view's each grow in place and move to a larger buffer only as one runs out,
    // however often the views look at them in between.
    void aStreamedAnswerGrowsItsTextsInPlace()
    {
        TranscriptWindow w({ChatMessage::make(ChatRole::user, QStringLiteral("How did it go?"))},
                           QSize(720, 500));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const CancellationToken task;
        const ChatStore::TurnTarget target = w.chat().beginTurnMessage(task);
        w.chat().setIsStreaming(true);
        QTRY_VERIFY_WITH_TIMEOUT(w.view->bubbleAt(1) != nullptr, kWait);
        ChatMessageBubble *bubble = w.view->bubbleAt(1);

        struct Watched
        {
            const char *name;
            std::function<const QString *()> text;
            const QChar *seen = nullptr;
            int moves = 0;
        };
        auto rawProse = [bubble]() -> const QString * {
            const QList<ChatProseSegmentView *> views = bubble->proseViews();
            MarkdownProse *raw = views.isEmpty() ? nullptr : views.first()->rawProse();
            return raw ? &raw->text() : nullptr;
        };
        Watched watched[] = {
            {"message", [&w] { return &w.chat().messages().constLast().rawText; }},
            {"segment",
             [&w] { return &w.chat().messages().constLast().proseSegments().first()->text(); }},
            {"prose view", rawProse},
        };
        QString sent;
        const int pieces = 3000;
        for (int piece = 0; piece < pieces; ++piece) {
            const QString text = piece % 9 == 8 ? QStringLiteral("\n\n")
                                                : QStringLiteral("word %1 and more, ").arg(piece);
            sent += text;
            QVERIFY(w.chat().foldEvent(target, ChatStreamEvent::text(text)));
            // Draws and bubble refreshes in between, as in the app.
            if (piece % 200 == 0)
                QTest::qWait(50);
            else
                QApplication::processEvents();
            for (Watched &one : watched) {
                const QString *text = one.text();
                if (!text)
                    continue;
                if (one.seen && text->constData() != one.seen)
                    ++one.moves;
                one.seen = text->constData();
            }
        }
        // Growth by a factor each time takes a few dozen buffers; a copy per piece, thousands.
        for (const Watched &one : watched)
            QVERIFY2(one.seen && one.moves < 40,
                     qPrintable(QStringLiteral("%1: %2").arg(one.name).arg(one.moves)));
        QCOMPARE(w.chat().messages().constLast().rawText, sent);
        QTRY_COMPARE_WITH_TIMEOUT(*rawProse(), sent, kWait);
        MarkdownProse *raw = bubble->proseViews().first()->rawProse();
        QTRY_COMPARE_WITH_TIMEOUT(raw->blocks(), MarkdownBlocks::parse(sent), kWait);
        w.chat().finishTurn(target);
        w.chat().setIsStreaming(false);
    }

    // An answer that grows taller than its text may be scrolls within its own box; while it
    // streams with the transcript at its end, that box shows the newest text too, till the
    // reader scrolls the box away from its end.
    void aTallStreamedAnswerShowsItsNewestText()
    {
        TranscriptWindow w({ChatMessage::make(ChatRole::user, QStringLiteral("How did it go?"))},
                           QSize(720, 600));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const CancellationToken task;
        const ChatStore::TurnTarget target = w.chat().beginTurnMessage(task);
        w.chat().setIsStreaming(true);
        int paragraph = 0;
        QString sent;
        auto streamSome = [&](int pieces) {
            for (int piece = 0; piece < pieces; ++piece) {
                QString text;
                for (int i = 0; i < 50; ++i, ++paragraph)
                    text += QStringLiteral("Paragraph %1: the totals rose in the north.\n\n")
                                .arg(paragraph);
                sent += text;
                if (!w.chat().foldEvent(target, ChatStreamEvent::text(text)))
                    return false;
                QApplication::processEvents();
            }
            return true;
        };
        auto drawnText = [&]() -> ProseTextView * {
            ChatMessageBubble *bubble = w.view->bubbleAt(1);
            MarkdownProse *raw = bubble && !bubble->proseViews().isEmpty()
                ? bubble->proseViews().first()->rawProse()
                : nullptr;
            if (!raw || raw->text() != sent || raw->blocks() != MarkdownBlocks::parse(sent))
                return nullptr;
            return qobject_cast<ProseTextView *>(raw->blockViews().value(0));
        };
        // On till the text scrolls on its own.
        ProseTextView *shown = nullptr;
        while (!shown || shown->verticalScrollBar()->maximum() == 0) {
            QVERIFY(sent.size() < 3'000'000);
            QVERIFY(streamSome(10));
            QTRY_VERIFY_WITH_TIMEOUT((shown = drawnText()) != nullptr, kLayoutWait);
        }
        QVERIFY(streamSome(10));
        QTRY_VERIFY_WITH_TIMEOUT((shown = drawnText()) != nullptr, kLayoutWait);
        QTRY_VERIFY_WITH_TIMEOUT(w.view->isAtBottom(), kWait);
        QScrollBar *own = shown->verticalScrollBar();
        QTRY_COMPARE_WITH_TIMEOUT(own->value(), own->maximum(), kWait);
        const QString last = QStringLiteral("Paragraph %1: the totals rose in the north.")
                                 .arg(paragraph - 1);
        QTRY_COMPARE_WITH_TIMEOUT(
            shown->cursorForPosition(QPoint(10, shown->viewport()->height() - 5)).block().text(),
            last, kWait);

        // A reader who scrolls the box keeps their place as more comes.
        const int readAt = own->maximum() / 2;
        own->setValue(readAt);
        QVERIFY(streamSome(5));
        QTRY_VERIFY_WITH_TIMEOUT(drawnText() != nullptr, kLayoutWait);
        QVERIFY(own->maximum() > readAt * 2);
        QCOMPARE(own->value(), readAt);
        w.chat().finishTurn(target);
        w.chat().setIsStreaming(false);
    }

    // Bubbles made late, a slice at a time, or parked and brought back after a resize, show
    // what bubbles made at once at that width show: same heights, in message order, no
    // overlap, and the same objects as before.
    void bubblesMadeLateOrAfterAResizeMatchFreshOnes_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrower") << 420;
        QTest::newRow("wider") << 1100;
    }

    void bubblesMadeLateOrAfterAResizeMatchFreshOnes()
    {
        QFETCH(int, width);
        const QList<ChatMessage> messages = conversation(60);
        TranscriptWindow resized(messages, QSize(720, 600));
        QVERIFY(QTest::qWaitForWindowExposed(&resized.window));
        QTRY_VERIFY_WITH_TIMEOUT(resized.onScreenShown(), kWait);
        // Page to the end and back, as a reader does, so that bubbles are made at the first
        // width; those skipped on the way are made late, at the second.
        while (!resized.view->isAtBottom()) {
            resized.bar()->setValue(resized.bar()->value() + resized.bar()->pageStep() / 2);
            QTRY_VERIFY_WITH_TIMEOUT(resized.onScreenShown(), kWait);
        }
        QVERIFY(resized.view->madeBubbles().size() > messages.size() / 2);
        QPointer<ChatMessageBubble> first = resized.view->bubbleAt(0);
        resized.bar()->setValue(0);
        QTRY_VERIFY_WITH_TIMEOUT(first && first->isVisible(), kWait);
        resized.window.resize(width, 600);

        TranscriptWindow fresh(messages, QSize(width, 600));
        QVERIFY(QTest::qWaitForWindowExposed(&fresh.window));
        for (int index = 0; index < messages.size(); index += 7) {
            for (TranscriptWindow *w : {&resized, &fresh}) {
                QTRY_VERIFY_WITH_TIMEOUT(
                    (w->bar()->setValue(w->bar()->maximum() * index / int(messages.size())),
                     w->view->bubbleAt(index) && w->view->bubbleAt(index)->isVisible()
                         && w->onScreenShown()),
                    kWait);
            }
            QTRY_COMPARE_WITH_TIMEOUT(resized.view->bubbleAt(index)->height(),
                                      fresh.view->bubbleAt(index)->height(), kWait);
        }
        QCOMPARE(resized.view->bubbleAt(0), first.data());

        // Shown bubbles sit in message order, apart; the made ones need not be the first.
        QCOMPARE(resized.firstOutOfOrder(), -1);
    }

    // Paging down and back, a page or a part of one at a time: once each step settled, what
    // the window shows is what a fresh paint of it shows (no stale or blank part left where
    // bubbles were made, moved or parked), and the bubbles in view sit in message order, apart.
    void pagingShowsWhatAFreshPaintShows_data()
    {
        QTest::addColumn<int>("parts");
        QTest::newRow("a page") << 1;
        QTest::newRow("a third of a page") << 3;
    }

    void pagingShowsWhatAFreshPaintShows()
    {
        QFETCH(int, parts);
        TranscriptWindow w(parsedConversation(60), QSize(720, 500));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTRY_VERIFY_WITH_TIMEOUT(w.onScreenShown(), kWait);
        const auto settled = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!w.view->isMakingBubbles() && w.onScreenShown(), kWait);
            // The last paint reaches the window.
            QTest::qWait(30);
            QCoreApplication::processEvents();
        };
        const auto differingFromFresh = [&] {
            const QImage shown = w.window.screen()->grabWindow(w.window.winId()).toImage();
            const QImage fresh = w.window.grab().toImage();
            if (shown.size() != fresh.size())
                return -1;
            int differing = 0;
            for (int y = 0; y < fresh.height(); y += 3) {
                for (int x = 0; x < fresh.width(); x += 5) {
                    const QColor a = shown.pixelColor(x, y);
                    const QColor b = fresh.pixelColor(x, y);
                    differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                            + std::abs(a.blue() - b.blue())
                        > 6;
                }
            }
            return differing;
        };
        // A paint still on its way on a loaded machine reaches the window soon; stale paint
        // stays until something repaints it, which nothing here does.
        const auto showsFresh = [&](const QString &where) {
            int differing = differingFromFresh();
            if (differing != 0)
                (void)QTest::qWaitFor([&] { return (differing = differingFromFresh()) == 0; }, 3000);
            QVERIFY2(differing == 0,
                     qPrintable(QStringLiteral("%1: %2").arg(where).arg(differing)));
            QCOMPARE(w.firstOutOfOrder(), -1);
        };
        QScrollBar *bar = w.bar();
        const int step = bar->pageStep() / parts;
        int steps = 0;
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + step);
            settled();
            showsFresh(QStringLiteral("down at %1").arg(bar->value()));
            if (QTest::currentTestFailed())
                return;
            ++steps;
        }
        QVERIFY(steps > 5);
        while (bar->value() > 0) {
            bar->setValue(bar->value() - step);
            settled();
            showsFresh(QStringLiteral("up at %1").arg(bar->value()));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Jumped to a part of the transcript never shown, the bubbles that scroll made on screen
    // show their blocks before the event loop turns (the paint it asked for comes first); the
    // columns of the answers parked meanwhile stay idle, however far the reader scrolls.
    void aJumpShowsItsBubblesWholeAndLeavesParkedOnesIdle()
    {
        TranscriptWindow w(parsedConversation(80), QSize(720, 500));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTRY_VERIFY_WITH_TIMEOUT(w.onScreenShown() && !w.view->isMakingBubbles(), kWait);
        const auto columnsOf = [](ChatMessageBubble *bubble) {
            QList<LazyBlockColumn *> columns;
            for (ChatProseSegmentView *segment : bubble->proseViews()) {
                columns.append(segment);
                for (MarkdownProse *prose : segment->column().viewsOf<MarkdownProse>())
                    columns.append(prose);
            }
            return columns;
        };
        const QRect seen = w.view->viewport()->rect();
        for (const int part : {2, 1}) {
            w.bar()->setValue(w.bar()->maximum() / part);
            int shown = 0;
            for (ChatMessageBubble *bubble : w.view->madeBubbles()) {
                const QRect placed(bubble->mapTo(w.view->viewport(), QPoint(0, 0)),
                                   bubble->size());
                if (!bubble->isVisible() || !placed.intersects(seen))
                    continue;
                ++shown;
                for (LazyBlockColumn *column : columnsOf(bubble)) {
                    const QString blank = blankOnScreen(column, w.view->viewport());
                    QVERIFY2(blank.isEmpty(), qPrintable(blank));
                }
            }
            QVERIFY(shown > 0);
            QTRY_VERIFY_WITH_TIMEOUT(w.onScreenShown() && !w.view->isMakingBubbles(), kWait);
        }
        int parked = 0;
        w.bar()->setValue(w.bar()->value() - 40);
        for (ChatMessageBubble *bubble : w.view->madeBubbles()) {
            if (bubble->isVisible())
                continue;
            ++parked;
            for (LazyBlockColumn *column : columnsOf(bubble))
                QVERIFY2(!column->isMaking(), qPrintable(QString::number(bubble->index())));
        }
        QVERIFY(parked > 0);
    }

    // After the end of a turn, and when the chat is opened again, the views of a long answer
    // come over many turns of the event loop, only near the view: at every turn those shown
    // sit at their places, each as tall as it asks, none over another.
    void theViewsOfALongAnswerReadRightWhileTheyCome_data()
    {
        QTest::addColumn<bool>("reopened");
        QTest::newRow("end of the turn") << false;
        QTest::newRow("reopened") << true;
    }

    void theViewsOfALongAnswerReadRightWhileTheyCome()
    {
        QFETCH(bool, reopened);
        const QString text = blockyAnswer(300);
        const ChatMessage question = ChatMessage::make(ChatRole::user, QStringLiteral("Report?"));
        TranscriptWindow w(reopened ? QList<ChatMessage> {question, parsedAnswer(text)}
                                    : QList<ChatMessage> {question},
                           QSize(720, 600));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        if (!reopened) {
            const CancellationToken task;
            const ChatStore::TurnTarget target = w.chat().beginTurnMessage(task);
            w.chat().setIsStreaming(true);
            for (qsizetype at = 0; at < text.size(); at += 4000)
                QVERIFY(w.chat().foldEvent(target, ChatStreamEvent::text(text.mid(at, 4000))));
            QTRY_VERIFY_WITH_TIMEOUT(w.view->bubbleAt(1) != nullptr, kWait);
            w.chat().finishTurn(target);
            w.chat().setIsStreaming(false);
        }
        w.view->snapToBottom();
        QTRY_VERIFY_WITH_TIMEOUT(w.view->bubbleAt(1) && !w.view->bubbleAt(1)->proseViews().isEmpty(),
                                 kWait);
        ChatProseSegmentView *segment = w.view->bubbleAt(1)->proseViews().first();
        const QList<ChatBlock> blocks = *segment->segment()->blocks();
        QVERIFY(blocks.size() > 300);
        QElapsedTimer waited;
        waited.start();
        int quiet = 0;
        while (quiet < 20 && waited.elapsed() < kLayoutWait) {
            QApplication::processEvents();
            const QString wrong = misplaced(segment);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            quiet = segment->isMaking() || w.view->isMakingBubbles() ? 0 : quiet + 1;
        }
        QCOMPARE(segment->count(), blocks.size());
        // The end is in view and made; the views made are those near it, not the whole answer.
        QTRY_VERIFY_WITH_TIMEOUT(w.view->isAtBottom(), kWait);
        QCOMPARE(shownBy(segment->viewAt(blocks.size() - 1)), textOf(blocks.constLast()));
        QVERIFY2(segment->views().size() < blocks.size() / 4,
                 qPrintable(QString::number(segment->views().size())));
        QCOMPARE(segment->height(), segment->contentHeight());
        QCOMPARE(w.view->bubbleAt(1)->height(), w.view->bubbleAt(1)->sizeHint().height());
    }

    // An answer streamed in pieces that split its lines, line ends and characters, then parsed
    // at the end of its turn, shows what a fresh parse of its whole text shows, block for
    // block, down to each text's parts; also when the text is replaced just before the end.
    // Nothing of the streamed text's views is left showing.
    void anEndedTurnShowsWhatAFreshParseShows_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("replacement");
        QTest::newRow("as streamed") << QString() << QString();
        QTest::newRow("replaced at the end")
            << QString()
            << QStringLiteral("Another start.\n\n```sql\nSELECT 2;\n```\n| a |\n|---|\n| 1 |\n");
        QTest::newRow("ends inside a fence")
            << QStringLiteral("```sql\r\nSELECT 'still open'\r\n") << QString();
        QTest::newRow("ends inside a chart fence")
            << QStringLiteral("Last: ```chart {\"type\":\"bar\"} \r\n``") << QString();
    }

    void anEndedTurnShowsWhatAFreshParseShows()
    {
        QFETCH(QString, ending);
        QFETCH(QString, replacement);
        QString text;
        for (int index = 0; index < 8; ++index) {
            text += QStringLiteral("## Part %1 \U0001F600\r\nSome *words* on part %1.\r\n\r\n"
                                   "| region | orders |\r\n|---|---:|\r\n| north | %2 |\r\n\r\n")
                        .arg(index)
                        .arg(index * 7);
            if (index % 3 == 0)
                text += QStringLiteral("```sql\r\nSELECT %1 AS part;\r\n```\r\n").arg(index);
        }
        text += ending;
        TranscriptWindow w({ChatMessage::make(ChatRole::user, QStringLiteral("Report?"))},
                           QSize(720, 600));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const CancellationToken task;
        const ChatStore::TurnTarget target = w.chat().beginTurnMessage(task);
        w.chat().setIsStreaming(true);
        // Pieces of an odd size, so that they end inside lines, line ends and characters.
        for (qsizetype at = 0; at < text.size(); at += 37) {
            QVERIFY(w.chat().foldEvent(target, ChatStreamEvent::text(text.mid(at, 37))));
            QApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(w.view->bubbleAt(1) && !w.view->bubbleAt(1)->proseViews().isEmpty()
                                     && w.view->bubbleAt(1)->proseViews().first()->rawProse(),
                                 kWait);
        ChatProseSegmentView *segment = w.view->bubbleAt(1)->proseViews().first();
        MarkdownProse *raw = segment->rawProse();
        QTRY_COMPARE_WITH_TIMEOUT(raw->blocks(), MarkdownBlocks::parse(text), kWait);
        if (!replacement.isEmpty()) {
            segment->segment()->setText(replacement);
            text = replacement;
        }
        w.chat().finishTurn(target);
        w.chat().setIsStreaming(false);
        // The first card becomes the latest while it has no view yet: it is made as the latest.
        const QList<ChatBlock> expected = parseChatBlocks(text);
        std::optional<QUuid> latest;
        QVERIFY(segment->segment()->blocks());
        for (const ChatBlock &block : *segment->segment()->blocks()) {
            if (block.proposal() && !latest)
                latest = block.proposal()->id();
        }
        w.view->setLatestProposalID(latest);
        // The streamed text's view now shows the first block: its other parts show no more.
        const QList<QWidget *> kept = raw->blockViews();
        for (QWidget *part : raw->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<ProseTextView *>(part) || qobject_cast<ResultGridView *>(part))
                QVERIFY(kept.contains(part) || part->isHidden());
        }

        QCOMPARE(segment->count(), expected.size());
        for (qsizetype index = 0; index < expected.size(); ++index) {
            // Its view is made once its place comes into view.
            QTRY_VERIFY_WITH_TIMEOUT(
                (w.bar()->setValue(
                     segment->mapTo(w.view->widget(), segment->placeOf(index).topLeft()).y()),
                 segment->viewAt(index) && segment->viewAt(index)->isVisible()),
                kWait);
            QWidget *view = segment->viewAt(index);
            QCOMPARE(shownBy(view), textOf(expected.at(index)));
            if (auto *card = qobject_cast<SQLResultCard *>(view))
                QCOMPARE(card->run().inputs().isLatest, card->run().proposal()->id() == latest);
            auto *prose = qobject_cast<MarkdownProse *>(view);
            if (!prose)
                continue;
            QTRY_COMPARE_WITH_TIMEOUT(prose->blocks(), MarkdownBlocks::parse(prose->text()), kWait);
            QTRY_VERIFY_WITH_TIMEOUT(!prose->isMaking(), kWait);
            // Its parts hold its blocks in order, each text reading as a view made afresh for
            // its blocks.
            QList<MarkdownBlocks::Block> inParts;
            for (QWidget *part : prose->blockViews()) {
                if (auto *grid = qobject_cast<ResultGridView *>(part)) {
                    inParts.append(MarkdownBlocks::Table {grid->content().columns, {}});
                    continue;
                }
                auto *partText = qobject_cast<ProseTextView *>(part);
                QVERIFY(partText);
                inParts.append(partText->blocks());
                ProseTextView fresh({});
                fresh.setBlocks(partText->blocks());
                QCOMPARE(partText->document()->toPlainText(), fresh.document()->toPlainText());
            }
            QList<MarkdownBlocks::Block> headersOnly = prose->blocks();
            for (MarkdownBlocks::Block &block : headersOnly) {
                if (auto *table = std::get_if<MarkdownBlocks::Table>(&block))
                    table->rows.clear();
            }
            QCOMPARE(inParts, headersOnly);
            const QList<QWidget *> parts = prose->blockViews();
            QTRY_COMPARE_WITH_TIMEOUT(prose->findChildren<ProseTextView *>().size()
                                          + prose->findChildren<ResultGridView *>().size(),
                                      parts.size(), kWait);
        }
        const QString wrong = misplaced(segment);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Scrolled to a block far from where the answer was read, its view is made there and
    // shows that block; the views far away are hidden again.
    void scrollingToAFarBlockMakesItsView()
    {
        const QString text = blockyAnswer(300);
        TranscriptWindow w({ChatMessage::make(ChatRole::user, QStringLiteral("Report?")),
                            parsedAnswer(text)},
                           QSize(720, 600));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.view->snapToBottom();
        QTRY_VERIFY_WITH_TIMEOUT(w.view->bubbleAt(1) && !w.view->bubbleAt(1)->proseViews().isEmpty()
                                     && w.view->isAtBottom(),
                                 kWait);
        ChatProseSegmentView *segment = w.view->bubbleAt(1)->proseViews().first();
        const QList<ChatBlock> blocks = *segment->segment()->blocks();
        QTRY_VERIFY_WITH_TIMEOUT(segment->viewAt(blocks.size() - 1) != nullptr, kWait);
        QPointer<QWidget> last = segment->viewAt(blocks.size() - 1);
        for (const qsizetype far : {blocks.size() / 3, qsizetype(2)}) {
            QTRY_VERIFY_WITH_TIMEOUT(
                (w.bar()->setValue(segment->mapTo(w.view->widget(), segment->placeOf(far).topLeft())
                                       .y()),
                 segment->viewAt(far) && segment->viewAt(far)->isVisible()
                     && !segment->isMaking()),
                kWait);
            QCOMPARE(shownBy(segment->viewAt(far)), textOf(blocks.at(far)));
            const QString wrong = misplaced(segment);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            QTRY_VERIFY2_WITH_TIMEOUT(blankOnScreen(segment, w.view->viewport()).isEmpty(),
                                      qPrintable(blankOnScreen(segment, w.view->viewport())),
                                      kWait);
            // On screen, where the block is.
            const QRect onScreen(segment->viewAt(far)->mapTo(w.view->viewport(), QPoint(0, 0)),
                                 segment->viewAt(far)->size());
            QVERIFY(onScreen.intersects(w.view->viewport()->rect()));
        }
        // The end's views are kept, hidden while far away.
        QVERIFY(last);
        QVERIFY(last->isHidden());
        QVERIFY2(segment->views().size() < blocks.size() / 2,
                 qPrintable(QString::number(segment->views().size())));
    }

    // An answer of more blocks than a layout can hold (over 524,287 px) keeps a bubble within
    // it: its blocks scroll within their box, none over another, to the last line.
    void anAnswerTallerThanALayoutScrollsItsBlocks()
    {
        const QString text = blockyAnswer(2400);
        TranscriptWindow w({ChatMessage::make(ChatRole::user, QStringLiteral("Report?")),
                            parsedAnswer(text)},
                           QSize(720, 600));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.view->snapToBottom();
        QTRY_VERIFY_WITH_TIMEOUT(w.view->bubbleAt(1) && !w.view->bubbleAt(1)->proseViews().isEmpty(),
                                 kWait);
        ChatMessageBubble *bubble = w.view->bubbleAt(1);
        ChatProseSegmentView *segment = bubble->proseViews().first();
        const QList<ChatBlock> blocks = *segment->segment()->blocks();
        QTRY_VERIFY_WITH_TIMEOUT(segment->contentHeight() > QLAYOUTSIZE_MAX, kLayoutWait);
        QTRY_COMPARE_WITH_TIMEOUT(segment->height(), int(LazyBlockColumn::kTallest), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(bubble->height(), bubble->sizeHint().height(), kWait);
        QVERIFY(bubble->height() < QLAYOUTSIZE_MAX);
        QTRY_VERIFY_WITH_TIMEOUT(w.view->isAtBottom() && !segment->isMaking(), kWait);
        // Opened at the end: the box shows the end of its blocks.
        QScrollBar *own = segment->ownScrollBar();
        QVERIFY(own->isVisible());
        QCOMPARE(own->value(), own->maximum());
        QWidget *end = segment->viewAt(blocks.size() - 1);
        QVERIFY(end && end->isVisible());
        QCOMPARE(shownBy(end), textOf(blocks.constLast()));
        QVERIFY(QRect(end->mapTo(w.view->viewport(), QPoint(0, 0)), end->size())
                    .intersects(w.view->viewport()->rect()));
        QString wrong = misplaced(segment);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // Up through it within the box, a part of a screen at a time: what comes into view
        // shows, the views made further down included.
        for (int step = 0; step < 12; ++step) {
            own->setValue(own->value() - w.view->viewport()->height() / 2);
            QTRY_VERIFY2_WITH_TIMEOUT(blankOnScreen(segment, w.view->viewport()).isEmpty(),
                                      qPrintable(blankOnScreen(segment, w.view->viewport())),
                                      kWait);
            wrong = misplaced(segment);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }

        // Its beginning, with the transcript at the box's top.
        w.bar()->setValue(segment->mapTo(w.view->widget(), QPoint(0, 0)).y());
        own->setValue(0);
        QTRY_VERIFY_WITH_TIMEOUT(segment->viewAt(0) && segment->viewAt(0)->isVisible()
                                     && !segment->isMaking(),
                                 kWait);
        QCOMPARE(segment->viewAt(0)->y(), 0);
        QCOMPARE(shownBy(segment->viewAt(0)), textOf(blocks.constFirst()));
        wrong = misplaced(segment);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY2(segment->views().size() < blocks.size() / 10,
                 qPrintable(QString::number(segment->views().size())));
    }

    // An answer near the length cap lays out far taller than a window can be: the question
    // above it and both ends of the answer still show text, while it streams (raw text) and
    // once parsed.
    void anAnswerOfMegabytesShowsItsQuestionAndBothEnds_data()
    {
        QTest::addColumn<bool>("parsed");
        QTest::newRow("streaming") << false;
        QTest::newRow("parsed") << true;
    }

    void anAnswerOfMegabytesShowsItsQuestionAndBothEnds()
    {
        QFETCH(bool, parsed);
        QString text;
        text.reserve(4'200'000);
        for (int paragraph = 0; text.size() < 4'000'000; ++paragraph) {
            text += QStringLiteral("Paragraph %1: the totals rose in the north and fell in "
                                   "the south, as the rows above show.\n\n")
                        .arg(paragraph);
        }
        text += QStringLiteral("The last line of the answer.");
        ChatMessage answer = ChatMessage::make(ChatRole::assistant, text);
        auto prose = ProseSegment::make(text);
        if (parsed)
            prose->setBlocks(parseChatBlocks(text));
        answer.segments = {ChatSegment::prose(prose)};
        TranscriptWindow w({ChatMessage::make(ChatRole::user, QStringLiteral("How did it go?")),
                            answer},
                           QSize(720, 600));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTRY_VERIFY_WITH_TIMEOUT(w.view->bubbleAt(1) && w.view->bubbleAt(1)->isVisible(),
                                 kLayoutWait);
        QTRY_VERIFY_WITH_TIMEOUT(w.onScreenShown(), kLayoutWait);
        ChatMessageBubble *bubble = w.view->bubbleAt(1);
        // Its view is made once the bubble is placed, at the next turn.
        QTRY_COMPARE_WITH_TIMEOUT(bubble->findChildren<ProseTextView *>().size(), 1, kWait);
        const QList<ProseTextView *> texts = bubble->findChildren<ProseTextView *>();
        ProseTextView *shown = texts.first();
        // Drawn to its end, in steps.
        QTRY_COMPARE_WITH_TIMEOUT(shown->document()->lastBlock().text(),
                                  QStringLiteral("The last line of the answer."), kLayoutWait);
        // Laid out whole, within what a layout can give: nothing of the bubble is cut off.
        QTRY_VERIFY_WITH_TIMEOUT(shown->height() > 10'000 && bubble->height() >= shown->height(),
                                 kLayoutWait);
        QVERIFY2(bubble->height() < QLAYOUTSIZE_MAX,
                 qPrintable(QString::number(bubble->height())));
        QTRY_COMPARE_WITH_TIMEOUT(bubble->height(), bubble->sizeHint().height(),
                                  kLayoutWait);
        QTRY_COMPARE_WITH_TIMEOUT(w.view->widget()->height(),
                                  w.view->widget()->sizeHint().height(), kLayoutWait);

        w.bar()->setValue(0);
        QTRY_VERIFY_WITH_TIMEOUT(w.view->bubbleAt(0) && w.view->bubbleAt(0)->isVisible(),
                                 kLayoutWait);
        QTest::qWait(50);
        const int atStart = inkedRows(w.view->viewport()->grab().toImage());
        QVERIFY2(atStart > 40, qPrintable(QString::number(atStart)));

        // The end of the transcript, then the end of the text within it.
        w.view->snapToBottom();
        QTRY_VERIFY_WITH_TIMEOUT(w.view->isAtBottom() && w.bar()->value() > 10'000,
                                 kLayoutWait);
        QScrollBar *own = shown->verticalScrollBar();
        QVERIFY(own->maximum() > 0);
        own->setValue(own->maximum());
        QTest::qWait(50);
        const QRect textOnScreen = QRect(shown->mapTo(w.view->viewport(), QPoint(0, 0)),
                                         shown->size())
                                       .intersected(w.view->viewport()->rect());
        QVERIFY(textOnScreen.height() > 40);
        const int atEnd = inkedRows(w.view->viewport()->grab(textOnScreen).toImage());
        QVERIFY2(atEnd > 10, qPrintable(QString::number(atEnd)));
        const QTextCursor last = shown->cursorForPosition(
            QPoint(10, shown->viewport()->height() - 10));
        QCOMPARE(last.block().text(), QStringLiteral("The last line of the answer."));
    }
};

QTEST_MAIN(UiChatTranscriptTest)
#include "tst_ui_chat_transcript.moc"
