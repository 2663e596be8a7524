/*
 * Feeds text to the inline Markdown reader and compares the flat list of runs it returns. Nested
 * styles come back as flags on one run, and a link's target is repeated on each run of its label.
 * One table covers ordinary markup, a second holds shapes that are costly or deeply nested, and a
 * third decides which link targets may be opened. Two helpers build the expected runs and print
 * them when a comparison fails.
 */
#include "fixtures/TestSupport.h"

#include "core/chat/InlineMarkdown.h"

#include <QCoreApplication>

using namespace vantorel;

// Needed to use a list of runs as a column type of a test table. It stands outside the namespaces
// because it specialises a template of Qt.
Q_DECLARE_METATYPE(QList<vantorel::InlineRun>)

namespace {

// styles: s strong, e emphasis, x strikethrough, c code.
InlineRun run(const QString &text, const char *styles = "", const QString &link = {})
{
    const QByteArray s(styles);
    // Filled by position, so the order must match the fields of InlineRun. For example, "se" sets
    // the first two flags, strong and emphasis.
    return {text, s.contains('s'), s.contains('e'), s.contains('x'), s.contains('c'), link};
}

QString describe(const QList<InlineRun> &runs)
{
    QStringList parts;
    for (const InlineRun &r : runs) {
        QString styles;
        styles += r.strong ? QStringLiteral("s") : QString();
        styles += r.emphasis ? QStringLiteral("e") : QString();
        styles += r.strikethrough ? QStringLiteral("x") : QString();
        styles += r.code ? QStringLiteral("c") : QString();
        parts.append(QStringLiteral("[%1]%2%3")
                         .arg(r.text, styles, r.link.isEmpty() ? QString() : "→" + r.link));
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

class InlineMarkdownTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<InlineRun>>("expected");
        using L = QList<InlineRun>;
        QTest::newRow("plain") << "just text" << L {run("just text")};
        QTest::newRow("emphasis") << "a *b* _c_"
                                  << L {run("a "), run("b", "e"), run(" "), run("c", "e")};
        QTest::newRow("strong") << "**b** __c__" << L {run("b", "s"), run(" "), run("c", "s")};
        QTest::newRow("strikethrough") << "~~gone~~ kept" << L {run("gone", "x"), run(" kept")};
        QTest::newRow("code") << "run `select 1`" << L {run("run "), run("select 1", "c")};
        // The inner run carries the styles of both levels, so the nesting turns into three runs
        // side by side.
        QTest::newRow("strong inside emphasis")
            << "*a **b** c*" << L {run("a ", "e"), run("b", "se"), run(" c", "e")};
        QTest::newRow("both at once") << "***all***" << L {run("all", "se")};
        QTest::newRow("unclosed star") << "*open" << L {run("*open")};
        // An opener that finds no partner becomes plain text, and reading goes on behind it, so
        // *x* is still styled.
        QTest::newRow("unclosed strong") << "**open *x*" << L {run("**open "), run("x", "e")};
        QTest::newRow("unclosed strike") << "~~open" << L {run("~~open")};
        QTest::newRow("one tilde is text") << "~a~" << L {run("~a~")};
        QTest::newRow("unclosed code") << "`open *x*" << L {run("`open "), run("x", "e")};
        QTest::newRow("underscores inside words")
            << "snake_case_name" << L {run("snake_case_name")};
        QTest::newRow("spaced stars are text") << "a * b * c" << L {run("a * b * c")};
        QTest::newRow("code keeps spaces and markup")
            << "`a  *b*  [c](http://x.org)`" << L {run("a  *b*  [c](http://x.org)", "c")};
        // The longer fence allows a single backtick inside, and the one space next to each fence
        // is dropped.
        QTest::newRow("code with a backtick") << "`` a`b ``" << L {run("a`b", "c")};
        QTest::newRow("tags stay") << "<b>x</b>" << L {run("<b>x</b>")};
        QTest::newRow("comparisons stay") << "a < b and <x> > d" << L {run("a < b and <x> > d")};
        QTest::newRow("entities stay") << "&amp; &lt;" << L {run("&amp; &lt;")};
        // In the text itself these are single backslashes: \* gives a bare star, while \q is no
        // escape and keeps its backslash.
        QTest::newRow("escapes") << "\\*not\\* \\q" << L {run("*not* \\q")};
        // The quoted title is accepted but appears nowhere in the runs.
        QTest::newRow("http link")
            << "see [the docs](https://example.com/a?b=1 \"Title\")."
            << L {run("see "), run("the docs", "", "https://example.com/a?b=1"), run(".")};
        QTest::newRow("styled link text")
            << "[**bold** more](http://x.org)"
            << L {run("bold", "s", "http://x.org"), run(" more", "", "http://x.org")};
        QTest::newRow("mailto link")
            << "[mail](mailto:a@b.co)" << L {run("mail", "", "mailto:a@b.co")};
        // From here on, a target that may not be opened costs the link but not its label, which
        // stays as plain text.
        QTest::newRow("file target is text") << "[f](file:///etc/passwd)" << L {run("f")};
        QTest::newRow("javascript target is text") << "[j](javascript:alert(1))" << L {run("j")};
        QTest::newRow("data target is text") << "[d](data:text/html,x)" << L {run("d")};
        // Two dropped links and the space between them join into one run, as neighbours without
        // any difference in style.
        QTest::newRow("relative target is text") << "[r](/etc/hosts) [s](x.html)" << L {run("r s")};
        QTest::newRow("host-less http is text") << "[h](http:relative)" << L {run("h")};
        QTest::newRow("no target is text") << "[a] b" << L {run("[a] b")};
        QTest::newRow("autolink") << "<https://x.org/p>"
                                  << L {run("https://x.org/p", "", "https://x.org/p")};
        // The address gains its scheme in the target alone; the text shown stays as written.
        QTest::newRow("email autolink") << "<a@b.co>" << L {run("a@b.co", "", "mailto:a@b.co")};
        QTest::newRow("unsafe autolink is text") << "<file:///x>" << L {run("file:///x")};
        // No run refers to the image address. The alt text loses its emphasis and joins the words
        // after it.
        QTest::newRow("image shows its alt")
            << "![chart *of* sales](http://127.0.0.1/x.png) end" << L {run("chart of sales end")};
        // Links do not nest: the inner one wins, and the outer brackets and target come back as
        // characters.
        QTest::newRow("link inside a link")
            << "[a [b](http://x.org)](http://y.org)"
            << L {run("[a "), run("b", "", "http://x.org"), run("](http://y.org)")};
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QList<InlineRun>, expected);
        const QList<InlineRun> runs = InlineMarkdown::parse(text);
        // Whole lists are compared, so text split into two runs of the same style fails too.
        QVERIFY2(runs == expected,
                 qPrintable(describe(runs) + QStringLiteral("  ≠  ") + describe(expected)));
    }

    // Shapes that took exponential or quadratic time, or overflowed the stack, in a reader
    // that parsed labels again and recursed once per level. `runs` is checked when given,
    // else only the characters shown.
    void hostileShapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<InlineRun>>("runs");
        QTest::addColumn<QString>("shown");
        using L = QList<InlineRun>;
        const auto times = [](const QString &piece, int count) { return piece.repeated(count); };

        QTest::newRow("nested links give the innermost link and literal brackets")
            << times("[", 40) + "[a](http://b.org)" + times("](x)", 40)
            << L {run(times("[", 40)), run("a", "", "http://b.org"), run(times("](x)", 40))}
            << QString();
        QTest::newRow("link in a link in a link")
            << "[[[a](http://b.org) c](http://d.org) e](http://f.org)"
            << L {run("[["), run("a", "", "http://b.org"),
                  run(" c](http://d.org) e](http://f.org)")}
            << QString();
        QTest::newRow("unclosed brackets") << times("[", 20000) << L {run(times("[", 20000))}
                                           << QString();
        QTest::newRow("unclosed link targets")
            << times("[a](", 5000) << L {run(times("[a](", 5000))} << QString();
        QTest::newRow("unclosed pointed targets")
            << times("[a](<", 5000) << L {run(times("[a](<", 5000))} << QString();
        QTest::newRow("unclosed titles")
            << times("[a](b (", 3000) + times("[a](b \"", 3000)
            << L {run(times("[a](b (", 3000) + times("[a](b \"", 3000))} << QString();
        // Balanced parentheses belong to the target at a depth of 10. In the next row, at 40, the
        // target is given up and the whole shape stays text.
        QTest::newRow("target of nested parentheses")
            << "[a](http://x.org/" + times("(", 10) + times(")", 10) + ")"
            << L {run("a", "", "http://x.org/" + times("(", 10) + times(")", 10))} << QString();
        QTest::newRow("target nested too deep is text")
            << "[a](http://x.org/" + times("(", 40) + times(")", 40) + ")"
            << L {run("[a](http://x.org/" + times("(", 40) + times(")", 40) + ")")} << QString();
        // An underscore between a letter and a space can close emphasis but not open it, so 20000
        // closers look for an opener that is not there.
        QTest::newRow("closing underscores only") << times("a_ ", 20000)
                                                  << L {run(times("a_ ", 20000))} << QString();
        QTest::newRow("alternating runs") << times("*_", 20000) << L {} << QString();
        QTest::newRow("alternating runs around a word")
            << times("*_", 5000) + "a" + times("_*", 5000) << L {} << QString();
        // The count is even, so the markers pair off and vanish, leaving the 20000 letters.
        QTest::newRow("strikethrough openers")
            << times("~~a", 20000) << L {} << times("a", 20000);
        QTest::newRow("unmatched stars") << times("*a", 20000) << L {} << QString();
        // Each side has an odd number of stars: 100000 pairs make it strong and the one left over
        // adds emphasis, all in a single run.
        QTest::newRow("deep emphasis gives text, no crash")
            << times("*", 200001) + "a" + times("*", 200001) << L {run("a", "se")} << QString();
        QTest::newRow("deep strong in a link")
            << "[" + times("**", 50000) + "a" + times("**", 50000) + "](http://x.org)"
            << L {run("a", "s", "http://x.org")} << QString();
        QTest::newRow("bold words") << times("**word** ", 3000) << L {}
                                    << times("word ", 3000);
        // Fences of 1 to 300 backticks, with no two of the same length, so none finds its closer
        // and a search to the end for each would be slow. The lambda is called on the spot to
        // build the text.
        QTest::newRow("code spans of growing length")
            << [] {
                   QString text;
                   for (int length = 1; length <= 300; ++length)
                       text += QString(length, QLatin1Char('`')) + QLatin1Char('a');
                   return text;
               }()
            << L {} << QString();
        QTest::newRow("unclosed code spans")
            << "``" + times("a`b", 10000) << L {} << QString();
        // 20000 of the 20001 backslashes pair up into 10000, and the last one escapes the star, so
        // *a* is not emphasis.
        QTest::newRow("backslash runs")
            << times("\\", 20001) + "*a*" << L {run(times("\\", 10000) + "*a*")} << QString();
        // The last of the 20000 brackets opens the autolink and the 19999 before it are text.
        QTest::newRow("autolink openers")
            << times("<", 20000) + "http://x.org>"
            << L {run(times("<", 20000 - 1)), run("http://x.org", "", "http://x.org")}
            << QString();
        QTest::newRow("images in images")
            << times("![", 5000) + "a" + times("](http://x.org/i.png)", 5000) + " b"
            << L {run("a b")} << QString();
    }

    void hostileShapes()
    {
        QFETCH(QString, text);
        QFETCH(QList<InlineRun>, runs);
        QFETCH(QString, shown);
        const QList<InlineRun> parsed = InlineMarkdown::parse(text);
        // The message is cut to 300 characters because some of these lists hold thousands of
        // characters.
        if (!runs.isEmpty())
            QVERIFY2(parsed == runs, qPrintable(describe(parsed).left(300)));
        QString joined;
        for (const InlineRun &r : parsed)
            joined += r.text;
        // Tests for null and not for empty, since QString() in the table means that no text was
        // given. Rows with neither runs nor text are held to a looser rule: the result may not be
        // longer than the input.
        if (!shown.isNull())
            QCOMPARE(joined, shown);
        else if (runs.isEmpty())
            QVERIFY(joined.size() <= text.size());
    }

    void openableLinks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com" << true;
        // The case of the scheme does not matter.
        QTest::newRow("upper-case scheme") << "HTTP://example.com" << true;
        QTest::newRow("mailto") << "mailto:x@y.z" << true;
        // The scheme alone is not enough; there must be an address after it.
        QTest::newRow("mailto without address") << "mailto:" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://example.com" << false;
        QTest::newRow("relative") << "docs/page.html" << false;
        QTest::newRow("empty") << "" << false;
    }

    void openableLinks()
    {
        QFETCH(QString, target);
        QFETCH(bool, opens);
        QCOMPARE(InlineMarkdown::openableLink(target).has_value(), opens);
    }

    void anyTextGivesItsCharactersBack()
    {
        // Text without markup comes back whole, whatever odd characters it holds.
        const QString odd = QString::fromUtf8("a\u0001b <> \u2029 \\ ] ) \U0001F600 ((");
        QString joined;
        for (const InlineRun &r : InlineMarkdown::parse(odd))
            joined += r.text;
        QCOMPARE(joined, odd);
    }
};

VANTOREL_TEST_MAIN(InlineMarkdownTest)
#include "tst_inline_markdown.moc"
