// Drawing a long assistant answer (about 200 KB of headings, lists, paragraphs with inline
// markup and five tables) at 720 pixels: our prose view, from parse to laid-out views, beside
// Qt's own Markdown reader and layout of the same text in one QTextDocument, as a ratio of
// medians. Then the same answer streamed in 40-byte pieces as fast as the event loop takes
// them: the longest the main thread went without turning, and how often the view drew. Last,
// hostile answers (2 MB of nested quotes, 300 KB of asterisks, nested links) streamed in 2 KB
// pieces, with the same figures. Figures only; nothing is checked.
#include "core/platform/UserDefaults.h"
#include "ui/chat/MarkdownProse.h"
#include "ui/chat/ProseTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>
#include <QTimer>
#include <algorithm>

using namespace vantorel;

namespace {

constexpr int kWidth = 720;
constexpr int kRuns = 5;
constexpr qsizetype kPiece = 40;
constexpr qsizetype kTargetBytes = 200 * 1024;

QString table(int index)
{
    QString text = QStringLiteral("| id | region | orders | share |\n|---|:---|---:|:---:|\n");
    for (int row = 0; row < 20; ++row)
        text += QStringLiteral("| %1 | region %2 | %3 | %4%% |\n")
                    .arg(row)
                    .arg((row * 7 + index) % 13)
                    .arg(row * 37 % 1000)
                    .arg(row % 100);
    return text;
}

QString section(int index)
{
    return QStringLiteral(
               "## Section %1\n"
               "The orders of **week %1** rose by *%2%%* against the week before; most of them "
               "came "
               "from `region = 'north'` and the rest from the south. See [the board](https://"
               "example.com/boards/%1) for the ~~old~~ new figures and the notes below.\n"
               "Another line of the same paragraph carries on with more words, so that the "
               "paragraph wraps over several lines at this width.\n\n"
               "- First point, with a `code span` and **strong** text\n"
               "- Second point that runs long enough to wrap under its own text rather than "
               "under the bullet mark at the start of the line\n"
               "- Third point\n"
               "1. Check the late shipments\n"
               "2. Then the returns\n"
               "3. And the refunds\n\n"
               "### Details\n"
               "A closing paragraph for this section, with an autolink <https://example.com/%1> "
               "and an escaped \\*star\\*.\n\n")
        .arg(index)
        .arg(index % 17);
}

QString answer()
{
    QString text = QStringLiteral("# Weekly report\n\n");
    int index = 0;
    while (text.toUtf8().size() < kTargetBytes) {
        text += section(index);
        ++index;
    }
    // Five tables spread through the answer.
    const qsizetype step = text.size() / 6;
    for (int t = 5; t >= 1; --t) {
        const qsizetype at = text.indexOf(QStringLiteral("\n## "), step * t);
        text.insert(at < 0 ? text.size() : at + 1, table(t) + QLatin1Char('\n'));
    }
    return text;
}

// The prose in a transcript-like scroll area whose viewport is kWidth wide, so that only the
// visible part is ever painted.
struct Transcript
{
    QScrollArea area;
    MarkdownProse *prose;

    Transcript(UserDefaults &defaults, MarkdownProse::Options options)
        : prose(new MarkdownProse(defaults, nullptr, std::move(options)))
    {
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.setWidget(prose);
        area.resize(kWidth + area.verticalScrollBar()->sizeHint().width() + 2 * area.frameWidth(),
                    800);
        area.show();
        QApplication::processEvents();
    }
};

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Lays every text view out to its end, as drawing the whole answer needs.
void finishLayout(MarkdownProse &prose)
{
    QApplication::processEvents();
    for (QWidget *view : prose.blockViews()) {
        if (auto *text = qobject_cast<ProseTextView *>(view))
            text->document()->documentLayout()->documentSize();
    }
}

double oursOnce(UserDefaults &defaults, const QString &text)
{
    Transcript transcript(defaults, MarkdownProse::Options {std::chrono::milliseconds(0), {}, {}});
    MarkdownProse &prose = *transcript.prose;
    QElapsedTimer timer;
    timer.start();
    prose.setText(text);
    finishLayout(prose);
    return msSince(timer);
}

double peerOnce(const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    QTextDocument doc;
    doc.setTextWidth(kWidth);
    doc.setMarkdown(text);
    doc.documentLayout()->documentSize();
    return msSince(timer);
}

struct StreamFigures
{
    double totalMs = 0;
    double longestStallMs = 0;
    int renders = 0;
    // The most text that arrived between two draws, which the longer draw lays out.
    qsizetype largestStep = 0;
};

// Feeds the answer piece by piece from a zero timer and measures the gaps between its ticks.
StreamFigures stream(UserDefaults &defaults, const QString &text, qsizetype piece = kPiece)
{
    Transcript transcript(defaults, {});
    MarkdownProse &prose = *transcript.prose;
    StreamFigures figures;
    qsizetype drawnSize = 0;
    QObject::connect(&prose, &MarkdownProse::rendered, [&] {
        ++figures.renders;
        figures.largestStep = std::max(figures.largestStep, prose.text().size() - drawnSize);
        drawnSize = prose.text().size();
    });
    QEventLoop loop;
    QTimer feed;
    feed.setInterval(0);
    qsizetype sent = 0;
    QElapsedTimer total;
    QElapsedTimer sinceTick;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            figures.longestStallMs = std::max(figures.longestStallMs, msSince(sinceTick));
        sent = std::min(text.size(), sent + piece);
        prose.setText(text.left(sent));
        sinceTick.start();
        if (sent == text.size()) {
            feed.stop();
            loop.quit();
        }
    });
    total.start();
    feed.start();
    loop.exec();
    // The last text is drawn once the interval has passed.
    QElapsedTimer settle;
    settle.start();
    while (prose.blocks() != MarkdownBlocks::parse(text) && settle.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    finishLayout(prose);
    figures.totalMs = msSince(total);
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    QTextStream out(stdout);
    const QString text = answer();
    out << QStringLiteral("answer: %1 bytes, %2 blocks\n")
               .arg(text.toUtf8().size())
               .arg(MarkdownBlocks::parse(text).size());

    QList<double> ours;
    QList<double> peer;
    for (int run = 0; run < kRuns; ++run) {
        // In turn first, so that a busy machine slows both alike.
        if (run % 2 == 0) {
            ours.append(oursOnce(defaults, text));
            peer.append(peerOnce(text));
        } else {
            peer.append(peerOnce(text));
            ours.append(oursOnce(defaults, text));
        }
    }
    out << QStringLiteral("parse and lay out at %1 px: median %2 ms  (QTextDocument::setMarkdown "
                          "and layout %3 ms; ratio of medians %4)\n")
               .arg(kWidth)
               .arg(median(ours), 0, 'f', 1)
               .arg(median(peer), 0, 'f', 1)
               .arg(median(ours) / median(peer), 0, 'f', 2);
    out.flush();

    const StreamFigures streamed = stream(defaults, text);
    out << QStringLiteral("streamed in %1-byte pieces: %2 ms in all, %3 draws (at most %4 "
                          "characters new in one), longest main-thread stall %5 ms (a frame is "
                          "16.7 ms)\n")
               .arg(kPiece)
               .arg(streamed.totalMs, 0, 'f', 0)
               .arg(streamed.renders)
               .arg(streamed.largestStep)
               .arg(streamed.longestStallMs, 0, 'f', 1);
    out.flush();

    const QString quoteLine = QStringLiteral("> ").repeated(20) + QStringLiteral("quoted words\n");
    const QString nestedLink = QString(40, u'[') + QStringLiteral("[inner](http://example.org/i)")
        + QStringLiteral("](x)").repeated(40) + QStringLiteral("\n\n");
    const struct
    {
        const char *name;
        QString text;
    } hostile[] = {
        {"2 MB of nested quotes", quoteLine.repeated(2 * 1024 * 1024 / quoteLine.size())},
        {"300 KB of asterisks", QString(150000, u'*') + u'a' + QString(150000, u'*')},
        {"nested links", nestedLink.repeated(200)},
    };
    for (const auto &answer : hostile) {
        const StreamFigures figures = stream(defaults, answer.text, 2048);
        out << QStringLiteral("%1 streamed in 2 KB pieces: %2 ms in all, %3 draws, longest "
                              "main-thread stall %4 ms\n")
                   .arg(QString::fromLatin1(answer.name))
                   .arg(figures.totalMs, 0, 'f', 0)
                   .arg(figures.renders)
                   .arg(figures.longestStallMs, 0, 'f', 1);
        out.flush();
    }
    return 0;
}
