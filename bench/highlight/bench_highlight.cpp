// Highlights a generated 1 MB SQL script in an offscreen QScintilla editor and prints the time
// beside, in the same run, QScintilla's own SQL lexer styling the same document and our
// tokenizer alone, as ratios. Figures only; nothing is checked.

#include "core/editor/SQLTokenizer.h"
#include "ui/editor/SQLHighlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace vantorel;

namespace {

// Counted in UTF-8 bytes and in decimal megabytes, matching the division by 1e6 in the printed
// size.
constexpr qsizetype kScriptBytes = 1000 * 1000;
constexpr int kRounds = 5;

// Repeats the pieces in turn until the UTF-8 size reaches the target, so the script overshoots by
// less than one piece and may end between the two halves of the SELECT. The text mixes quoted
// names, comments, dollar quotes and parameters with characters whose UTF-8 and UTF-16 lengths
// differ.
QString makeScript()
{
    const QStringList pieces {
        QStringLiteral("SELECT o.id, c.\"Display Name\", o.total * 1.19 AS gross FROM orders o "
                       "JOIN customers c ON c.id = o.customer_id -- the join ünïcode\n"),
        QStringLiteral("WHERE o.created_at > now() - interval '7 days' AND o.region = :region "
                       "/* block comment */ AND o.id = $1;\n"),
        QStringLiteral("CREATE FUNCTION f() RETURNS int AS $$ SELECT 42 $$ LANGUAGE sql;\n"),
        QStringLiteral("INSERT INTO t (a, b) VALUES ('日本語のテキスト 😀', 12.5e-3);\n")};
    QString script;
    for (int i = 0; script.toUtf8().size() < kScriptBytes; ++i)
        script += pieces.at(i % pieces.size());
    return script;
}

// The best of a few rounds, in milliseconds.
double bestMs(const std::function<void()> &work)
{
    double best = 1e18;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt picks its platform plugin when the application is constructed, so this has to be set
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString script = makeScript();

    QsciScintilla ours;
    // The code page must be UTF-8 before the text goes in, or the Japanese text and the emoji
    // would not survive the conversion.
    ours.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
    ours.setText(script);
    const double highlight = bestMs([&] { SQLHighlighter::highlight(ours, false); });

    QsciScintilla peer;
    peer.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
    QsciLexerSQL lexer;
    peer.setLexer(&lexer);
    peer.setText(script);
    const double lexed = bestMs([&] {
        // Drops the styles of the round before, so each round starts from an unstyled document.
        peer.SendScintilla(QsciScintillaBase::SCI_CLEARDOCUMENTSTYLE);
        // The range 0 to -1 means the whole document, styled at once rather than as parts of it
        // are shown. The UL and L suffixes select the overload that takes numbers.
        peer.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    });

    const double tokens = bestMs([&] {
        // The volatile store keeps the compiler from dropping the result as unused.
        volatile qsizetype n = tokenizeSQL(script).size();
        (void)n;
    });

    std::printf("highlight of %.1f MB: %.1f ms\n", script.toUtf8().size() / 1e6, highlight);
    std::printf("QsciLexerSQL on the same document: %.1f ms\n", lexed);
    std::printf("tokenizeSQL alone: %.1f ms\n", tokens);
    std::printf("summary: highlight / QsciLexerSQL = %.2f, highlight / tokenizer = %.2f\n",
                highlight / lexed, highlight / tokens);
    return 0;
}
