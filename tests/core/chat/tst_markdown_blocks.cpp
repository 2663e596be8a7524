/*
 * Checks the block parser for chat Markdown, which cuts a text into headings, bullets, numbered
 * items, paragraphs and tables. The table-driven cases pair a text with the exact list of blocks,
 * and describe() turns both lists into readable text when they differ. The incremental parser has
 * no expectations of its own: it is compared with a full parse of the same text, so the parse()
 * cases are what fix the meaning of both. The last test calls the single-line helpers directly,
 * where a line has not yet been trimmed or joined by the parser.
 */
#include "fixtures/TestSupport.h"

#include "core/chat/MarkdownBlocks.h"

#include <QCoreApplication>

using namespace vantorel;
using namespace vantorel::MarkdownBlocks;

// QTest stores column values as metatypes, so the list type is declared here for the "expected"
// column. The macro specialises a template in the global namespace and must stay outside the
// namespaces below.
Q_DECLARE_METATYPE(QList<vantorel::MarkdownBlocks::Block>)

namespace {

// Visits the variant and picks the format at compile time. The last branch takes whatever
// alternative is left and reads its header and rows, so a new block type without those members
// stops the build here instead of printing wrongly.
QString describe(const Block &block)
{
    return std::visit(
        [](const auto &b) -> QString {
            using T = std::decay_t<decltype(b)>;
            // Chained arg() calls do no harm here because the level is a number and cannot bring
            // in a new place marker. The formats with two strings pass both in one call, so a "%2"
            // inside the first string is not replaced.
            if constexpr (std::is_same_v<T, Heading>)
                return QStringLiteral("heading(%1, [%2])").arg(b.level).arg(b.text);
            else if constexpr (std::is_same_v<T, Bullet>)
                return QStringLiteral("bullet([%1])").arg(b.text);
            else if constexpr (std::is_same_v<T, Ordered>)
                return QStringLiteral("ordered([%1], [%2])").arg(b.number, b.text);
            else if constexpr (std::is_same_v<T, Paragraph>)
                return QStringLiteral("paragraph([%1])").arg(b.text);
            else {
                QStringList rows;
                for (const QStringList &row : b.rows)
                    rows.append(row.join(QLatin1Char('|')));
                // Header cells and row cells are joined by a pipe and rows by a semicolon: header
                // a, b with the row 1, 2 gives "table([a|b]; 1|2)".
                return QStringLiteral("table([%1]; %2)")
                    .arg(b.header.join(QLatin1Char('|')), rows.join(QStringLiteral("; ")));
            }
        },
        block);
}

// An empty list gives an empty string, so in a failure message one side of the ≠ sign is then
// blank.
QString describe(const QList<Block> &blocks)
{
    QStringList parts;
    for (const Block &block : blocks)
        parts.append(describe(block));
    return parts.join(QStringLiteral(", "));
}

Block para(const QString &text)
{
    return Paragraph {text};
}

} // namespace

class MarkdownBlocksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Block>>("expected");
        using L = QList<Block>;
        // Streams the values in the order of the two columns above. The typed parameters let a
        // case pass a plain literal for the text and a braced list for the blocks.
        const auto row = [](const char *name, const QString &text, const L &blocks) {
            QTest::newRow(name) << text << blocks;
        };
        // Headings.
        row("level 1", "# word", L {Heading {1, "word"}});
        row("level 6", "###### word", L {Heading {6, "word"}});
        // Six hashes are the deepest heading; the seventh turns the whole line, hashes included,
        // into paragraph text.
        row("level 7 is text", "####### word", L {para("####### word")});
        row("hash and letter is text", "#word", L {para("#word")});
        // A space has to follow the hashes. A tab does not count, although trimming treats it as
        // blank elsewhere.
        row("hash and tab is text", "#\tword", L {para("#\tword")});
        row("hashes alone are text", "####", L {para("####")});
        row("spaces around the text go", "##  word  ", L {Heading {2, "word"}});
        // Bullets.
        row("dash item", "- word", L {Bullet {"word"}});
        row("star item", "* word", L {Bullet {"word"}});
        row("plus item", "+ word", L {Bullet {"word"}});
        // One space belongs to the marker and is dropped; of the three here, two stay in the
        // item's text. Headings differ, as their text is trimmed on both sides.
        row("further spaces stay", "-   word", L {Bullet {"  word"}});
        // Indentation is dropped without recording a depth, so a nested list comes out flat.
        row("indented item is top level", "    - word", L {Bullet {"word"}});
        row("dash and word is text", "-word", L {para("-word")});
        // The trailing space is gone from the result, and a marker with nothing after it makes no
        // empty bullet.
        row("lone dash is text", "- ", L {para("-")});
        row("bold line is text", "**bold** start", L {para("**bold** start")});
        // Numbered items.
        row("numbered", "1. word", L {Ordered {"1", "word"}});
        row("two spaces keep one", "1.  word", L {Ordered {"1", " word"}});
        row("many digits", "42. word", L {Ordered {"42", "word"}});
        row("parenthesis is text", "1) word", L {para("1) word")});
        row("decimal is text", "1.5 word", L {para("1.5 word")});
        row("period at the end is text", "1.", L {para("1.")});
        row("nothing before the period", ". word", L {para(". word")});
        row("letter before the period", "a. word", L {para("a. word")});
        // The number is kept as the characters written, not converted to an integer, so the item
        // comes back with the same digit.
        row("arabic-indic digit", QString::fromUtf8("١. word"),
            L {Ordered {QString::fromUtf8("١"), "word"}});
        // The numeral is the single character U+216B, which Unicode classes as a letter number and
        // not as a decimal digit. A check for decimal digits alone would fail this case.
        row("roman numeral", QString::fromUtf8("Ⅻ. word"),
            L {Ordered {QString::fromUtf8("Ⅻ"), "word"}});
        // This digit takes two UTF-16 units, so looking at one QChar at a time would see two
        // surrogates and no digit.
        row("digit outside the basic plane", QString::fromUtf8("𝟙. word"),
            L {Ordered {QString::fromUtf8("𝟙"), "word"}});
        // Paragraphs.
        row("lines join", "one\ntwo", L {para("one two")});
        row("lines are trimmed", "  one  \n\ttwo", L {para("one two")});
        row("blank line separates", "one\n\ntwo", L {para("one"), para("two")});
        row("spaces and tabs separate", "one\n \t \ntwo", L {para("one"), para("two")});
        // Code fences, quotes and rules have no block type here. The five lines simply join with
        // single spaces into one paragraph.
        row("fence and quote are text", "```\nselect 1\n```\n> quoted\n---",
            L {para("``` select 1 ``` > quoted ---")});
        // Lines are split at the line feed alone and trimming leaves the carriage return, so
        // "one\r" and "two\r" join as "one\r two\r".
        row("carriage return stays", "one\r\ntwo\r", L {para("one\r two\r")});
        row("carriage return in a heading", "# Title\r\nbody",
            L {Heading {1, "Title\r"}, para("body")});
        // Flushing before blocks.
        row("before a heading", "intro\n## Next", L {para("intro"), Heading {2, "Next"}});
        row("before an item", "intro\n- item\n2. two",
            L {para("intro"), Bullet {"item"}, Ordered {"2", "two"}});
        // The header line has to end the open paragraph, which takes a look at the line after it:
        // the separator is what tells a table from text.
        row("before a table", "intro\n| a | b |\n|---|---|\n| 1 | 2 |",
            L {para("intro"), Table {{"a", "b"}, {{"1", "2"}}}});
        // Tables.
        row("colons in the separator", "| a | b |\n| --- | :---: |\n| 1 | 2 |\n\nafter",
            L {Table {{"a", "b"}, {{"1", "2"}}}, para("after")});
        // Two pipes in the header are enough without outer ones. The colons mark alignment in the
        // separator, but the block has no trace of them.
        row("no outer pipes", "a | b | c\n--|:-:|--:\n1|2|3",
            L {Table {{"a", "b", "c"}, {{"1", "2", "3"}}}});
        row("header alone", "| a | b |\n|---|---|", L {Table {{"a", "b"}, {}}});
        // The header has one pipe and fails as a table row, though its second line would pass as a
        // separator. Both lines become one paragraph.
        row("one pipe is no table", "a | b\n--- | ---", L {para("a | b --- | ---")});
        // With no line after it the header cannot start a table, so it joins the paragraph before
        // it.
        row("header on the last line", "intro\n| a | b |", L {para("intro | a | b |")});
        row("header without separator", "| a | b |\ntext", L {para("| a | b | text")});
        row("ended by a heading", "|a|b|\n|-|-|\n|1|2|\n# Next",
            L {Table {{"a", "b"}, {{"1", "2"}}}, Heading {1, "Next"}});
        row("ended by a plain line", "|a|b|\n|-|-|\n|1|2|\nafter",
            L {Table {{"a", "b"}, {{"1", "2"}}}, para("after")});
        // Rows are neither padded nor cut to the header's two columns: they keep one, three and
        // three cells, and the gap between two pipes is an empty cell.
        row("ragged rows", "|a|b|\n|-|-|\n|1|\n|1|2|3|\n| x || z |",
            L {Table {{"a", "b"}, {{"1"}, {"1", "2", "3"}, {"x", "", "z"}}}});
        // Neither a backslash nor backticks protect a pipe, so this row gives four cells, with the
        // backslash and the backticks left in their text.
        row("escaped and coded pipes split", "|a|b|\n|-|-|\n|x \\| y|`p|q`|",
            L {Table {{"a", "b"}, {{"x \\", "y", "`p", "q`"}}}});
        // Hostile shapes: each line is read once, whatever its nesting.
        row("deep list", QStringLiteral("- ").repeated(5000) + "a",
            L {Bullet {QStringLiteral("- ").repeated(4999) + "a"}});
        row("nested quotes", QStringLiteral(">").repeated(50000) + " a\n> > b",
            L {para(QStringLiteral(">").repeated(50000) + " a > > b")});
        row("unclosed fence", "```sql\nselect 1\n" + QStringLiteral("|").repeated(3),
            L {para("```sql select 1 |||")});
        const QStringList wide = [] {
            QStringList cells;
            for (int i = 0; i < 300; ++i)
                cells.append(QString::number(i));
            return cells;
        }();
        // Header and separator have 300 cells each, and the 2000 rows repeat the header's cells,
        // 600,000 in all.
        row("table of many rows and columns",
            "|" + wide.join('|') + "|\n" + QStringLiteral("|-").repeated(300) + "|\n"
                + ("|" + wide.join('|') + "|\n").repeated(2000),
            L {Table {wide, QList<QStringList>(2000, wide)}});
        // Nothing.
        row("empty", "", L {});
        row("blank lines only", "\n \n\t\n", L {});
    }

    // The parser is called by its qualified name because this slot, also named parse, hides it
    // inside the class.
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QList<Block>, expected);
        const QList<Block> blocks = MarkdownBlocks::parse(text);
        QVERIFY2(blocks == expected,
                 qPrintable(describe(blocks) + QStringLiteral("  ≠  ") + describe(expected)));
    }

    // A text streamed in, cut at every character or in larger pieces, reads as the whole
    // text does at every step, whichever lines could still change.
    void growingParseMatchesAFullParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("piece");
        // Holds each kind of block plus awkward neighbours: a short table row, a heading with two
        // pipes followed by a separator line, and a line of blanks only.
        const QString mixed
            = QStringLiteral("# Report\n\nintro line\nsecond line\n- one\n* two\n3. three\n"
                             "| a | b |\n|---|:-:|\n| 1 | 2 |\n|3|\nafter the table\n\n"
                             "# a | b |\n|-|-|\n|x|y|\n## Next\r\n  \t\nlast words");
        QTest::newRow("mixed, by character") << mixed << 1;
        QTest::newRow("mixed, by three") << mixed << 3;
        // Cut at every character, a last line such as "|" or "|-" may still become a row, a
        // separator or text once more arrives.
        QTest::newRow("table rows and headers on their last line")
            << QStringLiteral("|a|b|\n|\n|-\n|-|-|\n|1|2|\n|x|y|\ntext\n|c|d|\n- |e|f|\n|-|-|")
            << 1;
        // A line is 23 characters long and a piece is 7, so the cuts fall at shifting places
        // within the lines.
        QTest::newRow("one long paragraph")
            << (QStringLiteral("> ").repeated(5) + QStringLiteral("quoted words\n")).repeated(40)
            << 7;
        QTest::newRow("items and paragraphs without blank lines")
            << QStringLiteral("- a\nb\n1. c\nd\n# e\nf\n").repeated(10) << 2;
    }

    void growingParseMatchesAFullParse()
    {
        QFETCH(QString, text);
        QFETCH(int, piece);
        // One object sees all the prefixes in turn. Made anew inside the loop, it would have no
        // earlier text to grow from.
        GrowingParse growing;
        // The end is clamped to the text's length, so the last step covers the whole text: 10
        // characters by 3 give 0, 3, 6, 9 and 10.
        for (qsizetype end = 0; end <= text.size();
             end = std::min<qsizetype>(end + piece, text.size())) {
            const QString prefix = text.left(end);
            const QList<Block> expected = MarkdownBlocks::parse(prefix);
            const QList<Block> blocks = growing.parse(prefix);
            QVERIFY2(blocks == expected,
                     qPrintable(QStringLiteral("at %1: ").arg(end) + describe(blocks)
                                + QStringLiteral("  ≠  ") + describe(expected)));
            // This ends the loop. The clamped end stays at the text's length, for which the loop
            // condition holds for good.
            if (end == text.size())
                break;
        }
    }

    // A text that does not begin with the last one (an edit, a new answer) is read afresh.
    void growingParseFollowsOtherTexts()
    {
        GrowingParse growing;
        // The second text is longer than the first but differs in the middle, so comparing lengths
        // would not notice the edit. The last one is a shortened form of the text before it.
        const QStringList texts {"# one\n\npara\n- item\n", "# one\n\nPARA\n- item\nmore",
                                 "| a | b |\n|-|-|\n",      "",
                                 "- x\n- y\n\nz",           "- x\n"};
        for (const QString &text : texts)
            QVERIFY2(growing.parse(text) == MarkdownBlocks::parse(text), qPrintable(text));
    }

    // These helpers look at one line without its neighbours, so their answers can differ from what
    // parse() makes of the same line.
    void lineTests()
    {
        QVERIFY(isTableRow(QStringLiteral("a | b | c")));
        QVERIFY(!isTableRow(QStringLiteral(" a | b ")));
        QVERIFY(isTableSeparator(QStringLiteral("  |:--|--:|  ")));
        // One pipe is enough for a separator, while a table row needs two. A separator also needs
        // a dash, and a letter spoils it.
        QVERIFY(isTableSeparator(QStringLiteral("-|-")));
        QVERIFY(!isTableSeparator(QStringLiteral("| |")));
        QVERIFY(!isTableSeparator(QStringLiteral("---")));
        QVERIFY(!isTableSeparator(QStringLiteral("|-x-|")));
        QCOMPARE(tableCells(QStringLiteral(" |  a | b\t| ")), (QStringList {"a", "b"}));
        QCOMPARE(headingLine(QStringLiteral("### x y ")), (std::optional<Heading> {{3, "x y"}}));
        // Given the untrimmed line, the helper accepts an empty title, while parse() reads hashes
        // alone as text.
        QCOMPARE(headingLine(QStringLiteral("# ")), (std::optional<Heading> {{1, ""}}));
        QCOMPARE(headingLine(QStringLiteral("x # y")), std::nullopt);
        QCOMPARE(orderedItemLine(QStringLiteral("3. ")), (std::optional<Ordered> {{"3", ""}}));
        // The fraction is neither a decimal digit nor a letter number but Unicode's third class of
        // numbers, and it is accepted as well.
        QCOMPARE(orderedItemLine(QStringLiteral("½. half")),
                 (std::optional<Ordered> {{QStringLiteral("½"), "half"}}));
        // Unicode space separators are trimmed; line ends are not.
        QCOMPARE(trim(QString::fromUtf8("\u00a0\u2003x\t\u3000")), QStringLiteral("x"));
        QCOMPARE(trim(QStringLiteral("\rx\n")), QStringLiteral("\rx\n"));
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it.
VANTOREL_TEST_MAIN(MarkdownBlocksTest)
#include "tst_markdown_blocks.moc"
