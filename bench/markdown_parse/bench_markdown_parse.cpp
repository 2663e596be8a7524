// Reading hostile answers: for each shape, an answer of about 1 MB read the way the chat draws
// it (answer blocks, then the Markdown blocks of each text block, then the inline runs of
// each block), as a ratio of medians to plain prose of the same length, and the ratio of twice
// that size to once (about 2 when the reading is linear). Figures only; nothing is checked.
#include "core/ai/ChatBlockParser.h"
#include "core/chat/InlineMarkdown.h"
#include "core/chat/MarkdownBlocks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <functional>

using namespace vantorel;

namespace {

// main times plain prose first, then each shape from shapes() at kSize and at twice that, and
// divides by the prose figure. Each text is made before medianMs starts a timer, so only
// readAnswer is measured. Sizes count QString characters, not bytes, and several shapes come out
// slightly over or under the size asked for.
constexpr qsizetype kSize = 1 << 20;
constexpr int kRuns = 5;

// piece repeated until the text is `size` characters long.
QString filled(const QString &piece, qsizetype size)
{
    // One copy more than the whole quotient covers the remainder: a piece of 3 for size 10 gives 4
    // copies, 12 characters, cut to 10. The piece must not be empty, as its size is the divisor.
    return piece.repeated(size / piece.size() + 1).left(size);
}

struct Shape
{
    const char *name;
    std::function<QString(qsizetype)> make;
};

QString prose(qsizetype size)
{
    static const QString line = QStringLiteral(
        "The orders of the week rose against the week before, most of them from the north.\n");
    QString text;
    // Every eighth step adds a blank line, which makes paragraphs of seven lines.
    for (int i = 0; text.size() < size; ++i)
        text += i % 8 == 7 ? QStringLiteral("\n") : line;
    return text.left(size);
}

QString nestedLinks(qsizetype size)
{
    // A level costs 5 characters, one opening bracket and the four of "](x)". The innermost link
    // has 17, so the result lands within a few characters of size.
    const qsizetype levels = (size - 16) / 5;
    return QString(levels, u'[') + QStringLiteral("[a](http://b.org)")
        + QStringLiteral("](x)").repeated(levels);
}

QString growingBackticks(qsizetype size)
{
    QString text;
    // Runs of 1, 2, 3 and more backticks are each followed by a letter. A code span closes only on
    // a run of equal length, so before the final cut no run finds a partner. A run of k costs k +
    // 1 characters, which gives about 1,446 lengths in 1 MB.
    for (int length = 1; text.size() < size; ++length)
        text += QString(length, u'`') + u'a';
    return text.left(size);
}

QString deepEmphasis(qsizetype size)
{
    return QString(size / 2, u'*') + u'a' + QString(size / 2, u'*');
}

QString wideTable(qsizetype size)
{
    QStringList cells;
    for (int i = 0; i < 200; ++i)
        cells.append(QString::number(i));
    const QString row = u'|' + cells.join(u'|') + QStringLiteral("|\n");
    // The delimiter row needs as many columns as the header, 200, for the text to count as a
    // table. Both rows come on top of size, and the last body row may be cut short.
    return row + QStringLiteral("|-").repeated(200) + QStringLiteral("|\n") + filled(row, size);
}

const QList<Shape> &shapes()
{
    static const QList<Shape> list {
        {"nested links", nestedLinks},
        {"unclosed [", [](qsizetype n) { return QString(n, u'['); }},
        {"[a]( repeated", [](qsizetype n) { return filled(QStringLiteral("[a]("), n); }},
        {"[a](< repeated", [](qsizetype n) { return filled(QStringLiteral("[a](<"), n); }},
        {"[a](b ( repeated", [](qsizetype n) { return filled(QStringLiteral("[a](b ("), n); }},
        {"target of nested ()", [](qsizetype n) { return filled(QStringLiteral("[a](x(y)"), n); }},
        {"a_ repeated", [](qsizetype n) { return filled(QStringLiteral("a_ "), n); }},
        {"*_ alternating", [](qsizetype n) { return filled(QStringLiteral("*_"), n); }},
        {"~~a repeated", [](qsizetype n) { return filled(QStringLiteral("~~a"), n); }},
        {"*a repeated", [](qsizetype n) { return filled(QStringLiteral("*a"), n); }},
        {"bold words", [](qsizetype n) { return filled(QStringLiteral("**word** "), n); }},
        {"deep emphasis", deepEmphasis},
        {"growing backticks", growingBackticks},
        {"unclosed code spans", [](qsizetype n) { return "``" + filled(QStringLiteral("a`"), n); }},
        {"backslash runs", [](qsizetype n) { return QString(n, u'\\'); }},
        {"autolink openers", [](qsizetype n) { return QString(n, u'<'); }},
        {"images in images",
         [](qsizetype n) {
             // A level takes 23 characters, 2 to open and 21 for the target, so dividing by 24
             // keeps the text a little below n.
             const qsizetype levels = n / 24;
             return QStringLiteral("![").repeated(levels) + u'a'
                 + QStringLiteral("](http://x.org/i.png)").repeated(levels);
         }},
        {"nested quotes", [](qsizetype n) { return filled(QStringLiteral("> > > > > > > a\n"), n); }},
        {"deep list", [](qsizetype n) { return QString(n - 1, u'-').replace(u'-', "- ").left(n) + u'a'; }},
        {"wide table", wideTable},
        {"unclosed fence", [](qsizetype n) { return "```sql\n" + filled(QStringLiteral("select 1;\n"), n); }},
        {"chart openers", [](qsizetype n) { return filled(QStringLiteral("```chart {"), n); }},
    };
    return list;
}

// What drawing an answer reads, table cells aside (the grid shows them as they are).
qsizetype readAnswer(const QString &answer)
{
    qsizetype runs = 0;
    for (const ChatBlock &block : parseChatBlocks(answer)) {
        // Blocks of other kinds hold no Markdown to read here and are passed over.
        const auto *text = std::get_if<ChatBlock::Text>(&block.value);
        if (!text)
            continue;
        for (const MarkdownBlocks::Block &md : MarkdownBlocks::parse(text->text)) {
            std::visit(
                [&](const auto &b) {
                    // The test must be made at compile time, because visit instantiates the lambda
                    // for each alternative, and the discarded branch need not compile for Table.
                    // Every other kind of block has to offer a text member, so a new kind without
                    // one stops the build here.
                    if constexpr (!std::is_same_v<std::decay_t<decltype(b)>, MarkdownBlocks::Table>)
                        runs += InlineMarkdown::parse(b.text).size();
                },
                md);
        }
    }
    return runs;
}

double medianMs(const QString &text)
{
    QList<double> times;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        readAnswer(text);
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With five runs this is the third smallest time, so up to two slow outliers leave it unmoved.
    // An even kRuns would pick the upper of the two middle values.
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const double plain = medianMs(prose(kSize));
    const double plainTwice = medianMs(prose(2 * kSize));
    out << QStringLiteral("plain prose, %1 characters: %2 ms (twice the size: %3x)\n")
               .arg(kSize)
               .arg(plain, 0, 'f', 1)
               .arg(plainTwice / plain, 0, 'f', 2);
    double worst = 0;
    for (const Shape &shape : shapes()) {
        const double once = medianMs(shape.make(kSize));
        // Set against once, this shows growth: a ratio near 4 points to quadratic reading.
        const double twice = medianMs(shape.make(2 * kSize));
        // Only the ratio at the single size enters the summary; poor growth shows in the shape's
        // own line alone.
        worst = std::max(worst, once / plain);
        out << QStringLiteral("%1 %2 ms, %3x plain, twice the size %4x\n")
                   .arg(QString::fromLatin1(shape.name) + u':', -22)
                   .arg(once, 7, 'f', 1)
                   .arg(once / plain, 5, 'f', 1)
                   .arg(twice / once, 0, 'f', 2);
        // A slow shape may take long, so each line is pushed out before the next begins.
        out.flush();
    }
    out << QStringLiteral("slowest shape: %1x plain prose\n").arg(worst, 0, 'f', 1);
    return 0;
}
