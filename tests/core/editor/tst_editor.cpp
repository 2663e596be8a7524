/*
 * Checks the SQL text functions behind an editor: cutting text into tokens and statements, finding
 * the statement at a caret, telling reads from writes, masking passwords, toggling comments and
 * deciding when completion opens. Most tests are tables, where a data slot fills rows and the slot
 * of the same name runs once per row. Token lists are compared as short strings and comment edits
 * as text with the selection marked in it, so a row reads as plain input and output. Two further
 * tests feed random texts from fixed seeds: one checks that results stay inside the text, the
 * other that reading line by line gives the same tokens as reading the whole text. The helpers
 * that check tokens and statements serve both the tables and the random texts.
 */
#include "fixtures/MarkedText.h"
#include "fixtures/TestSupport.h"

#include "core/editor/CommentCommands.h"
#include "core/editor/ConsoleSecrets.h"
#include "core/editor/EditorTyping.h"
#include "core/editor/ReadOnlyStatement.h"
#include "core/editor/SQLKeywords.h"
#include "core/editor/SQLStatement.h"
#include "core/editor/SQLTokenizer.h"
#include "core/editor/SavedQuerySummary.h"
#include "core/editor/StatementRangeAtCaret.h"
#include "core/editor/TextRange.h"
#include "core/store/SavedQuery.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace vantorel;
using namespace Qt::StringLiterals;

// Test columns carry their values through Qt's meta-type system, which these declarations serve.
// The macro specializes a global template, so it has to stay outside any namespace.
Q_DECLARE_METATYPE(TextRange)
Q_DECLARE_METATYPE(std::optional<TextRange>)
Q_DECLARE_METATYPE(SavedQuerySummary)

namespace vantorel {

// Readable failure messages for QCOMPARE (found by argument-dependent lookup).
char *toString(const TextRange &range)
{
    // QTest::toString returns a newly allocated character array, and QCOMPARE frees it after
    // printing. Returning a pointer into a temporary QString or QByteArray here would break that
    // contract.
    return QTest::toString(QStringLiteral("{%1, %2}").arg(range.location).arg(range.length));
}

// Prints the range before the text, for example "{9, 9} SELECT 2", so a wrong range shows even
// when the trimmed SQL is right.
char *toString(const SQLStatement &statement)
{
    return QTest::toString(QStringLiteral("{%1, %2} %3")
                               .arg(statement.range.location)
                               .arg(statement.range.length)
                               .arg(statement.sql));
}

} // namespace vantorel

namespace {

// These names are the vocabulary of the expected token columns below, so changing one means
// changing the rows that use it. The enumerator operator_ is written without its underscore.
QString kindName(SQLTokenKind kind)
{
    // There is no default label, which lets a compiler warn when a new token kind is not handled
    // here. The "?" after the switch covers a value outside the list.
    switch (kind) {
    case SQLTokenKind::keyword:
        return QStringLiteral("keyword");
    case SQLTokenKind::identifier:
        return QStringLiteral("identifier");
    case SQLTokenKind::number:
        return QStringLiteral("number");
    case SQLTokenKind::string:
        return QStringLiteral("string");
    case SQLTokenKind::lineComment:
        return QStringLiteral("lineComment");
    case SQLTokenKind::blockComment:
        return QStringLiteral("blockComment");
    case SQLTokenKind::dollarString:
        return QStringLiteral("dollarString");
    case SQLTokenKind::operator_:
        return QStringLiteral("operator");
    case SQLTokenKind::punctuation:
        return QStringLiteral("punctuation");
    case SQLTokenKind::placeholder:
        return QStringLiteral("placeholder");
    }
    return QStringLiteral("?");
}

// "kind@location+length", space-separated, so a failing comparison shows every token.
QString describe(const QList<SQLToken> &tokens)
{
    // For "SELECT a" this gives "keyword@0+6 identifier@7+1". No tokens give an empty string,
    // which is what the rows for empty and blank texts expect.
    QStringList parts;
    for (const SQLToken &token : tokens)
        parts << QStringLiteral("%1@%2+%3")
                     .arg(kindName(token.kind))
                     .arg(token.range.location)
                     .arg(token.range.length);
    return parts.join(QLatin1Char(' '));
}

// Just these four characters may lie outside a token. Form feed and vertical tab are missing on
// purpose of the check: the tokenizer table expects them as punctuation tokens.
bool isSkippedWhiteSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Tokens lie in the text, in order, without overlap, each at least one unit long, and every
// unit between them is skipped white space.
void verifyTokensCover(const QString &text, const QList<SQLToken> &tokens)
{
    // Everything before this position is accounted for, either by a token or as skipped white
    // space. For "a  b" it goes from 0 to 1 after the first token, over the two blanks to 3, and
    // to 4 after the second.
    qsizetype position = 0;
    for (const SQLToken &token : tokens) {
        // A location before the current position means overlap or wrong order. This check has to
        // come before the loop below, which indexes the text up to the token's location and would
        // read past the end for a range outside it. QFAIL returns from this helper only, so the
        // calling test goes on unless it asks whether it has failed.
        if (token.range.length < 1 || token.range.location < position
            || token.range.end() > text.size())
            QFAIL(qPrintable(QStringLiteral("bad token range: ") + describe(tokens)));
        for (; position < token.range.location; ++position)
            if (!isSkippedWhiteSpace(text[position]))
                QFAIL(qPrintable(QStringLiteral("unit %1 is in no token").arg(position)));
        position = token.range.end();
    }
    // What follows the last token needs the same check. With no tokens at all, this loop checks
    // the whole text.
    for (; position < text.size(); ++position)
        if (!isSkippedWhiteSpace(text[position]))
            QFAIL(qPrintable(QStringLiteral("unit %1 is in no token").arg(position)));
}

// Each range is the whole untrimmed piece between semicolons (or the text's ends), and its
// trimmed text is the statement's sql.
void verifyStatementRanges(const QString &text, const QList<SQLStatement> &statements)
{
    // End of the last accepted range. Blank pieces yield no statement, so the next range may begin
    // well after this point rather than one unit later.
    qsizetype previousEnd = 0;
    for (const SQLStatement &statement : statements) {
        const TextRange range = statement.range;
        QVERIFY(range.location >= previousEnd);
        // Bounds are checked before the two lines below index the text next to the range.
        QVERIFY(range.end() <= text.size());
        // In "SELECT 1; SELECT 2;" the ranges are {0, 8} and {9, 9}. Unit 8, just before the
        // second, and unit 18, just after it, are semicolons, which belong to neither range.
        QVERIFY(range.location == 0 || text[range.location - 1] == u';');
        QVERIFY(range.end() == text.size() || text[range.end()] == u';');
        QCOMPARE(text.mid(range.location, range.length).trimmed(), statement.sql);
        previousEnd = range.end();
    }
}

QStringList sqlOf(const QList<SQLStatement> &statements)
{
    QStringList sql;
    for (const SQLStatement &statement : statements)
        sql << statement.sql;
    return sql;
}

// Builds a summary for the equality rows. The shortcut is optional because no shortcut and an
// empty one have to stay distinct.
SavedQuerySummary summary(const char *name, std::optional<QString> shortcut,
                          const char *sql = "SELECT 1")
{
    // One fixed id is shared by all summaries made here, so two of them differ just in the
    // arguments given. The row about ids has to replace it explicitly.
    static const QUuid id = QUuid::fromString(u"{6c1d3f9e-2b7a-4d1e-9a55-0f3c2e8b7a11}");
    return {id, QString::fromUtf8(name), std::move(shortcut), QString::fromUtf8(sql)};
}

// Texts made to hit the scanners' edges: quotes, dollars, comment openers and closers, lone
// surrogates, NUL, form feeds and non-ASCII letters, sometimes in long runs.
QString randomText(QRandomGenerator &random)
{
    // The texts drawn from a seed depend on this list and on the order of the draws below. Adding
    // or moving a piece therefore changes what the random tests see, and an earlier failing text
    // may no longer come up.
    static const QList<QString> pieces = {
        QStringLiteral("'"),      QStringLiteral("\""),       QStringLiteral("\\"),
        QStringLiteral("$"),      QStringLiteral("$$"),       QStringLiteral("$a$"),
        QStringLiteral("$é$"),    QStringLiteral("$1"),       QStringLiteral(";"),
        QStringLiteral("-"),      QStringLiteral("--"),       QStringLiteral("/*"),
        QStringLiteral("*/"),     QStringLiteral("/"),        QStringLiteral("*"),
        QStringLiteral("\n"),     QStringLiteral("\r\n"),     QStringLiteral(" "),
        QStringLiteral("\f"),     QStringLiteral(":"),        QStringLiteral(":x"),
        QStringLiteral("."),      QStringLiteral("1"),        QStringLiteral("e"),
        QStringLiteral("select"), QStringLiteral("PASSWORD"), QStringLiteral("IDENTIFIED"),
        QStringLiteral("BY"),     QStringLiteral("="),        QStringLiteral("("),
        QStringLiteral("ï"),      QStringLiteral("😀"),        QString(QChar(0xD800)),
        QString(QChar(0xDC00)),   QString(QChar(0)),
    };
    QString text;
    // The upper bound is exclusive, so a text has 0 to 59 pieces and the empty text is among the
    // inputs.
    const int parts = int(random.bounded(60));
    for (int p = 0; p < parts; ++p) {
        const QString &piece = pieces[random.bounded(pieces.size())];
        // On average one piece in eight is repeated 1 to 29 times. Such runs give deep comment
        // nesting, long rows of quotes and many dollars next to each other.
        const int repeat = random.bounded(8) == 0 ? int(random.bounded(1, 30)) : 1;
        for (int r = 0; r < repeat; ++r)
            text += piece;
    }
    return text;
}

} // namespace

// Qt Test calls the private slots as tests and pairs each slot with the one named like it plus
// _data, so the two names must change together. The class is defined in a source file, which is
// why the generated moc file is included at the very end, after the definition it needs.
class TestEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textRangeArithmetic_data();
    void textRangeArithmetic();
    void tokenizer_data();
    void tokenizer();
    void tokenizerWithBackslashEscapes_data();
    void tokenizerWithBackslashEscapes();
    void keywordsAreUpperCaseWordsOfAnyCase();
    void splitter_data();
    void splitter();
    void splitterRangeOfSecondStatement();
    void statementAtCaret_data();
    void statementAtCaret();
    void commentOnlyStatements_data();
    void commentOnlyStatements();
    void readOnlyStatements_data();
    void readOnlyStatements();
    void maskingConsoleSecrets_data();
    void maskingConsoleSecrets();
    void maskingBeforeCuttingHidesTheWholeSecret();
    void summaryEquality_data();
    void summaryEquality();
    void summaryOfStoredQuery();
    void lineComments_data();
    void lineComments();
    void blockComments_data();
    void blockComments();
    void aCaretLineTogglesBackAndForth();
    void triggerWords_data();
    void triggerWords();
    void randomTextsStayInBounds();
    void readingLineByLineCutsTheTokensAtLineBreaks();
};

void TestEditor::textRangeArithmetic_data()
{
    // A row holds two ranges as {location, length}, their common part, a text length, the first
    // range clamped to that length, and whether the first contains the second.
    QTest::addColumn<TextRange>("range");
    QTest::addColumn<TextRange>("other");
    QTest::addColumn<std::optional<TextRange>>("intersection");
    QTest::addColumn<qsizetype>("textLength");
    QTest::addColumn<TextRange>("clamped");
    QTest::addColumn<bool>("containsOther");

    // The ranges cover units 2 to 6 and 4 to 13, so they share 4, 5 and 6, which is {4, 3}. The
    // second runs past the first, so it is not contained.
    QTest::newRow("overlapping") << TextRange {2, 5} << TextRange {4, 10}
                                 << std::optional(TextRange {4, 3}) << qsizetype(20)
                                 << TextRange {2, 5} << false;
    // The first range ends at 5, where the second begins. The end is exclusive, so the result is
    // no range at all rather than an empty one.
    QTest::newRow("touching ranges share nothing")
        << TextRange {2, 3} << TextRange {5, 2} << std::optional<TextRange>() << qsizetype(20)
        << TextRange {2, 3} << false;
    QTest::newRow("one inside the other")
        << TextRange {0, 10} << TextRange {3, 2} << std::optional(TextRange {3, 2}) << qsizetype(6)
        << TextRange {0, 6} << true;
    // An empty range can be contained, yet it has no common part with the range around it. Code
    // that wants to know whether a caret lies inside must not ask for the intersection.
    QTest::newRow("empty range inside")
        << TextRange {0, 10} << TextRange {3, 0} << std::optional<TextRange>() << qsizetype(10)
        << TextRange {0, 10} << true;
    // The range starts at 8, behind a text of 5 units. Clamping moves it to the end of the text
    // with length 0 and never leaves a negative length.
    QTest::newRow("past a shortened text")
        << TextRange {8, 4} << TextRange {0, 9} << std::optional(TextRange {8, 1}) << qsizetype(5)
        << TextRange {5, 0} << false;
    // {-3, 5} ends at 2. Clamping cuts off the three units before the text and keeps that end,
    // giving {0, 2}, where moving the start alone would give {0, 5}.
    QTest::newRow("negative location")
        << TextRange {-3, 5} << TextRange {0, 1} << std::optional(TextRange {0, 1}) << qsizetype(10)
        << TextRange {0, 2} << true;
}

void TestEditor::textRangeArithmetic()
{
    QFETCH(TextRange, range);
    QFETCH(TextRange, other);
    QFETCH(std::optional<TextRange>, intersection);
    QFETCH(qsizetype, textLength);
    QFETCH(TextRange, clamped);
    QFETCH(bool, containsOther);

    QCOMPARE(range.intersection(other), intersection);
    // The common part must not depend on which range is asked.
    QCOMPARE(other.intersection(range), intersection);
    QCOMPARE(range.clamped(textLength), clamped);
    // Ranges are half open: the start belongs to the range unless it is empty, and the end never
    // does.
    QVERIFY(range.contains(range.location) == !range.isEmpty());
    QVERIFY(!range.contains(range.end()));
    QCOMPARE(range.contains(other), containsOther);
}

void TestEditor::tokenizer_data()
{
    // Expected tokens use the notation of describe(), with locations and lengths counted in UTF-16
    // units. These rows use the default reading, in which a backslash is an ordinary character.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tokens");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only white space") << QStringLiteral(" \t\r\n  ") << QString();
    // The string token includes its quotes, and <> comes out as two operator tokens because
    // operators are not joined.
    QTest::newRow("statement") << QStringLiteral("SELECT a FROM t WHERE x <> 'y';")
                               << QStringLiteral("keyword@0+6 identifier@7+1 keyword@9+4 "
                                                 "identifier@14+1 keyword@16+5 identifier@22+1 "
                                                 "operator@24+1 operator@25+1 string@27+3 "
                                                 "punctuation@30+1");
    QTest::newRow("lower-case keyword")
        << QStringLiteral("select") << QStringLiteral("keyword@0+6");
    QTest::newRow("mixed-case keyword")
        << QStringLiteral("SeLeCt") << QStringLiteral("keyword@0+6");
    QTest::newRow("quoted keyword is an identifier")
        << QStringLiteral("\"select\"") << QStringLiteral("identifier@0+8");
    QTest::newRow("keyword prefix is an identifier")
        << QStringLiteral("selected") << QStringLiteral("identifier@0+8");
    QTest::newRow("word longer than any keyword")
        << QStringLiteral("concurrently_x") << QStringLiteral("identifier@0+14");
    QTest::newRow("doubled quote inside a string")
        << QStringLiteral("'it''s'") << QStringLiteral("string@0+7");
    QTest::newRow("doubled quote inside an identifier")
        << QStringLiteral("\"a\"\"b\" x") << QStringLiteral("identifier@0+6 identifier@7+1");
    // The text is 'a\' b. The backslash escapes nothing here, so the quote after it closes the
    // string at four units and b is a word of its own. The table for backslash escapes expects the
    // opposite for similar input.
    QTest::newRow("backslash is plain")
        << QStringLiteral("'a\\' b") << QStringLiteral("string@0+4 identifier@5+1");
    // A string without a closing quote runs to the end of the text, here over the semicolon as
    // well: it starts at 2 and takes the remaining 7 units.
    QTest::newRow("unterminated string")
        << QStringLiteral("x 'abc; y") << QStringLiteral("identifier@0+1 string@2+7");
    // Comments nest. The first closing pair, ending at unit 12, closes the inner comment only, and
    // the outer one ends at 17.
    QTest::newRow("nested block comment") << QStringLiteral("/* a /* b */ c */x")
                                          << QStringLiteral("blockComment@0+17 identifier@17+1");
    QTest::newRow("stray closing pair")
        << QStringLiteral("/* a */*/")
        << QStringLiteral("blockComment@0+7 operator@7+1 operator@8+1");
    // One closing pair for two openers leaves the depth at one, so the comment takes all 10 units,
    // including the x.
    QTest::newRow("unterminated nested block comment")
        << QStringLiteral("/* /* */ x") << QStringLiteral("blockComment@0+10");
    QTest::newRow("line comment at the very end")
        << QStringLiteral("--x") << QStringLiteral("lineComment@0+3");
    QTest::newRow("hyphens apart")
        << QStringLiteral("- -x") << QStringLiteral("operator@0+1 operator@2+1 identifier@3+1");
    // The comment stops before the line feed but keeps the carriage return, so it has 5 units and
    // b follows at 6. Code that looks at the end of a comment token must expect that extra unit.
    QTest::newRow("line comment keeps the carriage return")
        << QStringLiteral("-- a\r\nb") << QStringLiteral("lineComment@0+5 identifier@6+1");
    QTest::newRow("empty-tag body")
        << QStringLiteral("$$a; 'b$$ x") << QStringLiteral("dollarString@0+9 identifier@10+1");
    // The empty tag $$ inside the body does not close it, since the closing tag must equal the
    // opening one. The body ends at 14 and the last semicolon is a separate token.
    QTest::newRow("tagged body") << QStringLiteral("$fn$ $$ ; $fn$;")
                                 << QStringLiteral("dollarString@0+14 punctuation@14+1");
    QTest::newRow("tag is case-sensitive")
        << QStringLiteral("$fn$ x $FN$") << QStringLiteral("dollarString@0+11");
    QTest::newRow("placeholder") << QStringLiteral("$1") << QStringLiteral("placeholder@0+2");
    // A digit after the dollar makes a placeholder, never the start of a tag, so the second dollar
    // stands alone.
    QTest::newRow("placeholder then dollar")
        << QStringLiteral("$1$") << QStringLiteral("placeholder@0+2 punctuation@2+1");
    QTest::newRow("lone dollar") << QStringLiteral("$") << QStringLiteral("punctuation@0+1");
    // Without a second dollar the word is no tag. The dollar becomes punctuation and the word is
    // read normally.
    QTest::newRow("dollar and word at the end")
        << QStringLiteral("$ab") << QStringLiteral("punctuation@0+1 identifier@1+2");
    QTest::newRow("named placeholder")
        << QStringLiteral(":name") << QStringLiteral("placeholder@0+5");
    QTest::newRow("underscore placeholder")
        << QStringLiteral(":_x1") << QStringLiteral("placeholder@0+4");
    QTest::newRow("cast") << QStringLiteral("::int")
                          << QStringLiteral("punctuation@0+1 punctuation@1+1 identifier@2+3");
    // A single colon before a letter starts a placeholder, but a doubled colon is a cast. Both
    // colons at 2 and 3 must be taken as punctuation, otherwise the second one and b would form
    // the placeholder ":b".
    QTest::newRow("cast after a value")
        << QStringLiteral(":a::b")
        << QStringLiteral("placeholder@0+2 punctuation@2+1 punctuation@3+1 identifier@4+1");
    QTest::newRow("assignment") << QStringLiteral(":=")
                                << QStringLiteral("punctuation@0+1 operator@1+1");
    QTest::newRow("question mark") << QStringLiteral("?") << QStringLiteral("punctuation@0+1");
    QTest::newRow("operators are one unit")
        << QStringLiteral("->>||")
        << QStringLiteral("operator@0+1 operator@1+1 operator@2+1 operator@3+1 operator@4+1");
    QTest::newRow("exponent with sign") << QStringLiteral("1.5e-3") << QStringLiteral("number@0+6");
    QTest::newRow("leading dot") << QStringLiteral(".5") << QStringLiteral("number@0+2");
    QTest::newRow("trailing dot") << QStringLiteral("1.") << QStringLiteral("number@0+2");
    // The e is taken into the number even though no digits follow.
    QTest::newRow("exponent without digits")
        << QStringLiteral("12e") << QStringLiteral("number@0+3");
    // A number has at most one dot. The second dot ends 1.2 and starts .3, a number with a leading
    // dot.
    QTest::newRow("two dots") << QStringLiteral("1.2.3") << QStringLiteral("number@0+3 number@3+2");
    QTest::newRow("hex is not a number")
        << QStringLiteral("0x1F") << QStringLiteral("number@0+1 identifier@1+3");
    QTest::newRow("qualified name")
        << QStringLiteral("s.t") << QStringLiteral("identifier@0+1 punctuation@1+1 identifier@2+1");
    // Words are made of ASCII letters, so ï is punctuation and splits the word into "na" and "ve".
    // Dollar tags are wider: the splitter table has one with é.
    QTest::newRow("non-ASCII letter ends a word")
        << QStringLiteral("naïve")
        << QStringLiteral("identifier@0+2 punctuation@2+1 identifier@3+2");
    // The emoji is a surrogate pair, and each half becomes a token of one unit. A token boundary
    // can thus fall inside a character.
    QTest::newRow("emoji is two units")
        << QStringLiteral("😀x") << QStringLiteral("punctuation@0+1 punctuation@1+1 identifier@2+1");
    QTest::newRow("form feed and vertical tab")
        << QStringLiteral("\f\v") << QStringLiteral("punctuation@0+1 punctuation@1+1");
}

void TestEditor::tokenizer()
{
    QFETCH(QString, text);
    QFETCH(QString, tokens);

    const QList<SQLToken> result = tokenizeSQL(text);
    QCOMPARE(describe(result), tokens);
    // The table proves the expected tokens, and this call proves that nothing but skipped white
    // space lies between them, which also guards against a wrong location in a row.
    verifyTokensCover(text, result);
}

void TestEditor::tokenizerWithBackslashEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tokens");

    // The text is 'a\'b' x. With escapes on, the quote at unit 3 is part of the string, which ends
    // at 6. In the default reading it would already end at 4.
    QTest::newRow("escaped quote")
        << QStringLiteral("'a\\'b' x") << QStringLiteral("string@0+6 identifier@7+1");
    // The first backslash escapes the second, so the quote after them closes the string. Looking
    // only at the unit before a quote would get this wrong.
    QTest::newRow("escaped backslash before the closing quote")
        << QStringLiteral("'a\\\\' x") << QStringLiteral("string@0+5 identifier@6+1");
    QTest::newRow("doubled quote still doubles")
        << QStringLiteral("'a''b'") << QStringLiteral("string@0+6");
    QTest::newRow("double quotes too")
        << QStringLiteral("\"a\\\"b\" x") << QStringLiteral("identifier@0+6 identifier@7+1");
    // The backslash is the last unit, so there is nothing for it to escape. The token must stop at
    // the end of the text and not one unit behind it.
    QTest::newRow("trailing backslash")
        << QStringLiteral("x 'a\\") << QStringLiteral("identifier@0+1 string@2+3");
}

void TestEditor::tokenizerWithBackslashEscapes()
{
    QFETCH(QString, text);
    QFETCH(QString, tokens);

    const QList<SQLToken> result = tokenizeSQL(text, SQLStringEscapes::backslash);
    QCOMPARE(describe(result), tokens);
    verifyTokensCover(text, result);
}

void TestEditor::keywordsAreUpperCaseWordsOfAnyCase()
{
    for (const QString &word : SQLKeywords::words()) {
        // The word list has to be in upper case. The next check lower-cases each word and expects
        // one keyword token over its whole length, so a word with a character the tokenizer does
        // not read as part of a word would fail.
        QCOMPARE(word, word.toUpper());
        QCOMPARE(describe(tokenizeSQL(word.toLower())),
                 QStringLiteral("keyword@0+%1").arg(word.size()));
    }
    QVERIFY(SQLKeywords::contains(u"SELECT"));
    // The lookup itself is case-sensitive. A caller with text as typed has to convert it to upper
    // case first.
    QVERIFY(!SQLKeywords::contains(u"select"));
}

void TestEditor::splitter_data()
{
    // Expected statements are trimmed and come without their semicolon. Pieces that hold nothing
    // but white space yield no entry, so ";;;" gives an empty list.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("statements");

    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("blank") << QStringLiteral(" \n\t \r\n") << QStringList();
    QTest::newRow("only semicolons") << QStringLiteral(";;;") << QStringList();
    QTest::newRow("two terminated")
        << QStringLiteral("SELECT 1; SELECT 2;") << QStringList {u"SELECT 1"_s, u"SELECT 2"_s};
    QTest::newRow("last without semicolon")
        << QStringLiteral("SELECT 1; SELECT 2") << QStringList {u"SELECT 1"_s, u"SELECT 2"_s};
    QTest::newRow("blank pieces between")
        << QStringLiteral("SELECT 1;  ;\n;SELECT 2") << QStringList {u"SELECT 1"_s, u"SELECT 2"_s};
    QTest::newRow("semicolon in a string")
        << QStringLiteral("SELECT ';'; SELECT 2") << QStringList {u"SELECT ';'"_s, u"SELECT 2"_s};
    QTest::newRow("semicolon in a quoted identifier")
        << QStringLiteral("SELECT 1 AS \"a;b\"; SELECT 2")
        << QStringList {u"SELECT 1 AS \"a;b\""_s, u"SELECT 2"_s};
    QTest::newRow("semicolon in a line comment")
        << QStringLiteral("SELECT 1 -- a;b\n; SELECT 2")
        << QStringList {u"SELECT 1 -- a;b"_s, u"SELECT 2"_s};
    // A semicolon ends the statement, so a comment after it on the same line belongs to the next
    // one: "-- two" becomes the start of the second statement.
    QTest::newRow("line comment ends at its line break")
        << QStringLiteral("SELECT 1 -- one\n; -- two\nSELECT 2")
        << QStringList {u"SELECT 1 -- one"_s, u"-- two\nSELECT 2"_s};
    QTest::newRow("semicolon in a nested block comment")
        << QStringLiteral("SELECT /* a /* ; */ ; */ 1; SELECT 2")
        << QStringList {u"SELECT /* a /* ; */ ; */ 1"_s, u"SELECT 2"_s};
    QTest::newRow("doubled quote and semicolon in a string")
        << QStringLiteral("SELECT 'it''s; here'; SELECT 2")
        << QStringList {u"SELECT 'it''s; here'"_s, u"SELECT 2"_s};
    QTest::newRow("tagged function body")
        << QStringLiteral("CREATE FUNCTION f() RETURNS int AS $body$ BEGIN RETURN 1; END; $body$ "
                          "LANGUAGE plpgsql; SELECT 2")
        << QStringList {u"CREATE FUNCTION f() RETURNS int AS $body$ BEGIN RETURN 1; END; $body$ "
                        "LANGUAGE plpgsql"_s,
                        u"SELECT 2"_s};
    QTest::newRow("empty-tag body")
        << QStringLiteral("DO $$ BEGIN PERFORM 1; END $$; SELECT 2")
        << QStringList {u"DO $$ BEGIN PERFORM 1; END $$"_s, u"SELECT 2"_s};
    // Between the two $a$ tags both $b$ and $A$ are plain body text, the latter because tags are
    // compared with their case. The three semicolons up to the closing tag, of which none may
    // split, stay inside.
    QTest::newRow("only the same tag closes")
        << QStringLiteral("DO $a$ $b$; $A$; $a$; SELECT 2")
        << QStringList {u"DO $a$ $b$; $A$; $a$"_s, u"SELECT 2"_s};
    QTest::newRow("non-ASCII tag") << QStringLiteral("DO $é1$ x; $é1$; SELECT 2")
                                   << QStringList {u"DO $é1$ x; $é1$"_s, u"SELECT 2"_s};
    QTest::newRow("placeholder opens no body")
        << QStringLiteral("SELECT $1; SELECT $2") << QStringList {u"SELECT $1"_s, u"SELECT $2"_s};
    QTest::newRow("digit-first tag opens no body")
        << QStringLiteral("SELECT $1$; SELECT 2") << QStringList {u"SELECT $1$"_s, u"SELECT 2"_s};
    // A comment after the last semicolon is returned as a statement of its own. isCommentOnly() is
    // what tells such an entry from one with code in it.
    QTest::newRow("trailing comment is kept") << QStringLiteral("SELECT * FROM t; -- done")
                                              << QStringList {u"SELECT * FROM t"_s, u"-- done"_s};
    // An open quote hides later semicolons, so everything from SELECT 'abc onwards is a single
    // statement. The statement before it is not affected.
    QTest::newRow("unterminated quote swallows the rest")
        << QStringLiteral("SELECT 1; SELECT 'abc; SELECT 2")
        << QStringList {u"SELECT 1"_s, u"SELECT 'abc; SELECT 2"_s};
    QTest::newRow("unterminated block comment swallows the rest")
        << QStringLiteral("SELECT 1 /* ; SELECT 2") << QStringList {u"SELECT 1 /* ; SELECT 2"_s};
    QTest::newRow("unterminated body swallows the rest")
        << QStringLiteral("DO $$ a; b") << QStringList {u"DO $$ a; b"_s};
    QTest::newRow("quote at the very end")
        << QStringLiteral("SELECT 1; '") << QStringList {u"SELECT 1"_s, u"'"_s};
    QTest::newRow("emoji and CRLF") << QStringLiteral("SELECT '😀';\r\nSELECT \"ü😀\";\r\n")
                                    << QStringList {u"SELECT '😀'"_s, u"SELECT \"ü😀\""_s};
    // Trimming removes form feeds, although the tokenizer treats them as punctuation. The two
    // notions of white space differ.
    QTest::newRow("form feed is trimmed")
        << QStringLiteral("\fSELECT 1\f;") << QStringList {u"SELECT 1"_s};
}

void TestEditor::splitter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, statements);

    const QList<SQLStatement> result = splitSQLStatements(text);
    QCOMPARE(sqlOf(result), statements);
    verifyStatementRanges(text, result);
}

void TestEditor::splitterRangeOfSecondStatement()
{
    const QList<SQLStatement> statements = splitSQLStatements(u"SELECT 1; SELECT 2;");
    QCOMPARE(statements.size(), 2);
    QCOMPARE(statements[0], (SQLStatement {{0, 8}, u"SELECT 1"_s}));
    // The second range starts right behind the semicolon at 8 and so includes the blank at 9,
    // while its sql is trimmed. An offset within sql cannot simply be added to the location.
    QCOMPARE(statements[1], (SQLStatement {{9, 9}, u"SELECT 2"_s}));
}

void TestEditor::statementAtCaret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<QString>("statement");

    // The semicolons are at 8 and 22, and the text has 32 units. A caret at 8 stands before the
    // first semicolon and belongs to SELECT 1, while one at 9 stands after it and belongs to
    // SELECT 2.
    const QString two = u"SELECT 1;\n  SELECT 2  ;\nSELECT 3"_s;
    QTest::newRow("no semicolon") << u"  SELECT 1\n"_s << qsizetype(4) << u"SELECT 1"_s;
    QTest::newRow("between semicolons") << two << qsizetype(14) << u"SELECT 2"_s;
    QTest::newRow("caret just after a semicolon") << two << qsizetype(9) << u"SELECT 2"_s;
    QTest::newRow("caret on the semicolon ends the statement")
        << two << qsizetype(8) << u"SELECT 1"_s;
    QTest::newRow("caret at the start") << two << qsizetype(0) << u"SELECT 1"_s;
    QTest::newRow("caret at the end") << two << qsizetype(two.size()) << u"SELECT 3"_s;
    QTest::newRow("caret beyond the end is clamped") << two << qsizetype(500) << u"SELECT 3"_s;
    QTest::newRow("negative caret is clamped") << two << qsizetype(-3) << u"SELECT 1"_s;
    // The caret lies between two semicolons with only blanks around it. The result is an empty
    // range, not the nearest statement.
    QTest::newRow("only white space between") << u"a;\t\r\n ;b"_s << qsizetype(4) << u""_s;
    // This lookup counts plain semicolons and knows nothing of quotes. The one at unit 8, inside
    // the literal, therefore starts a new piece, and the caret at 13 gets the text behind it. The
    // splitter keeps the same text whole.
    QTest::newRow("semicolon in a literal counts")
        << u"SELECT ';' AS x"_s << qsizetype(13) << u"' AS x"_s;
    QTest::newRow("empty text") << u""_s << qsizetype(0) << u""_s;
}

void TestEditor::statementAtCaret()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, caret);
    QFETCH(QString, statement);

    const TextRange range = statementRangeAtCaret(text, caret);
    // The range has to be valid before it is applied to the text below. It is already trimmed,
    // unlike the ranges the splitter returns.
    QVERIFY(range.location >= 0 && range.length >= 0 && range.end() <= text.size());
    QCOMPARE(range.in(text).toString(), statement);
}

void TestEditor::commentOnlyStatements_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("commentOnly");

    QTest::newRow("line comment") << QStringLiteral("-- done") << true;
    QTest::newRow("block and line comments") << QStringLiteral("/* a */\n-- b") << true;
    // The open comment runs to the end, so the semicolon and the b are part of it and no code
    // remains.
    QTest::newRow("unterminated block comment") << QStringLiteral("/* a ; b") << true;
    QTest::newRow("statement with a comment") << QStringLiteral("-- note\nSELECT 1") << false;
    QTest::newRow("comment-like string") << QStringLiteral("'-- x'") << false;
}

void TestEditor::commentOnlyStatements()
{
    QFETCH(QString, sql);
    QFETCH(bool, commentOnly);

    QCOMPARE(isCommentOnly(SQLStatement {{0, sql.size()}, sql}), commentOnly);
}

void TestEditor::readOnlyStatements_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("readOnly");

    QTest::newRow("select") << QStringLiteral("select * from t") << true;
    QTest::newRow("with") << QStringLiteral("WITH a AS (SELECT 1) SELECT * FROM a") << true;
    QTest::newRow("explain") << QStringLiteral("Explain select 1") << true;
    QTest::newRow("show") << QStringLiteral("SHOW search_path") << true;
    QTest::newRow("values") << QStringLiteral("vAlUeS (1), (2)") << true;
    QTest::newRow("table") << QStringLiteral("table t") << true;
    QTest::newRow("after blanks and comments")
        << QStringLiteral("\n  -- first\n/* second */ SELECT 1;") << true;
    // Only words outside strings, quoted identifiers and comments count, as this row and the next
    // two show.
    QTest::newRow("write word in a string") << QStringLiteral("select 'update'") << true;
    QTest::newRow("write word as a quoted identifier")
        << QStringLiteral("select \"delete\" from t") << true;
    QTest::newRow("write word in a comment") << QStringLiteral("SELECT 1 -- then delete") << true;
    QTest::newRow("update") << QStringLiteral("update t set a = 1") << false;
    QTest::newRow("delete after a comment") << QStringLiteral("-- x\ndelete from t") << false;
    // A reading first word is not enough: a write word further on, here inside the WITH part,
    // makes the whole statement a write.
    QTest::newRow("data-changing CTE")
        << QStringLiteral("WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d") << false;
    // EXPLAIN ANALYZE runs the statement it explains, so the answer depends on what follows. The
    // same goes for the next two rows, where CREATE and EXECUTE take the place of DELETE.
    QTest::newRow("explain analyze of a write")
        << QStringLiteral("EXPLAIN ANALYZE DELETE FROM t") << false;
    QTest::newRow("explain analyze of create table as")
        << QStringLiteral("EXPLAIN ANALYZE CREATE TABLE t2 AS SELECT 1") << false;
    QTest::newRow("explain analyze of a prepared statement")
        << QStringLiteral("EXPLAIN ANALYZE EXECUTE p(1)") << false;
    QTest::newRow("select into") << QStringLiteral("SELECT * INTO t2 FROM t") << false;
    QTest::newRow("for update") << QStringLiteral("SELECT * FROM t FOR UPDATE") << false;
    QTest::newRow("second statement") << QStringLiteral("SELECT 1; DROP TABLE t") << false;
    QTest::newRow("quoted first word") << QStringLiteral("\"select\" 1") << false;
    // With plain backslashes both strings close normally. With escapes, 'C:\' stays open and
    // swallows the rest. No write word appears in either reading, so the statement still counts as
    // a read.
    QTest::newRow("backslashes in a read")
        << QStringLiteral("select '\\d+' ~ 'x', 'C:\\' from t") << true;
    QTest::newRow("write hidden by an escaped quote")
        << QStringLiteral("select 'a\\'' into outfile '/tmp/x' -- '") << false;
    // The same with double quotes: in the plain reading the whole rest is one quoted identifier,
    // while with escapes the DELETE stands in the open.
    QTest::newRow("statement hidden by an escaped quote")
        << QStringLiteral("select \"a\\\"\", 1; delete from t; -- \"") << false;
    QTest::newRow("empty") << QString() << false;
    // Without a first word there is nothing to recognize as a read, so empty and comment-only
    // texts are not read-only.
    QTest::newRow("only a comment") << QStringLiteral("-- select") << false;
}

void TestEditor::readOnlyStatements()
{
    QFETCH(QString, sql);
    QFETCH(bool, readOnly);

    QCOMPARE(isReadOnlyStatement(sql), readOnly);
}

void TestEditor::maskingConsoleSecrets_data()
{
    // Each row gives the text to show and the secret values found, in the order they occur. The
    // mask has the same width whatever the length of the value.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("masked");
    QTest::addColumn<QStringList>("secrets");

    QTest::newRow("password") << QStringLiteral("ALTER USER bob PASSWORD 'x1'")
                              << QStringLiteral("ALTER USER bob PASSWORD '********'")
                              << QStringList {u"x1"_s};
    // The secret is the value and not its spelling: the doubled quote in 'it''s' becomes a single
    // one. The literal after VALID UNTIL stays, because masking applies just to the literal that
    // belongs to the password.
    QTest::newRow("encrypted password, later literal untouched")
        << QStringLiteral("CREATE ROLE bob LOGIN ENCRYPTED PASSWORD 'it''s' VALID UNTIL '2030'")
        << QStringLiteral("CREATE ROLE bob LOGIN ENCRYPTED PASSWORD '********' VALID UNTIL '2030'")
        << QStringList {u"it's"_s};
    // The whole dollar-quoted literal, delimiters included, is replaced by a single-quoted mask.
    // The single dollar inside does not end the body, so the value is x$y.
    QTest::newRow("dollar-quoted password")
        << QStringLiteral("alter role bob password $$x$y$$;")
        << QStringLiteral("alter role bob password '********';") << QStringList {u"x$y"_s};
    QTest::newRow("tagged dollar-quoted password")
        << QStringLiteral("ALTER ROLE bob PASSWORD $p$x$p$")
        << QStringLiteral("ALTER ROLE bob PASSWORD '********'") << QStringList {u"x"_s};
    QTest::newRow("identified by")
        << QStringLiteral("CREATE USER 'bob'@'%' IDENTIFIED BY 'x1'")
        << QStringLiteral("CREATE USER 'bob'@'%' IDENTIFIED BY '********'")
        << QStringList {u"x1"_s};
    QTest::newRow("identified with plugin by")
        << QStringLiteral("CREATE USER bob IDENTIFIED WITH mysql_native_password BY 'x1'")
        << QStringLiteral("CREATE USER bob IDENTIFIED WITH mysql_native_password BY '********'")
        << QStringList {u"x1"_s};
    QTest::newRow("identified with plugin as hash")
        << QStringLiteral("ALTER USER bob IDENTIFIED WITH caching_sha2_password AS '$A$005$h'")
        << QStringLiteral("ALTER USER bob IDENTIFIED WITH caching_sha2_password AS '********'")
        << QStringList {u"$A$005$h"_s};
    QTest::newRow("identified by double-quoted string")
        << QStringLiteral("CREATE USER bob IDENTIFIED BY \"x1\"")
        << QStringLiteral("CREATE USER bob IDENTIFIED BY '********'") << QStringList {u"x1"_s};
    QTest::newRow("identified by password hash")
        << QStringLiteral("CREATE USER bob IDENTIFIED BY PASSWORD '*AB12'")
        << QStringLiteral("CREATE USER bob IDENTIFIED BY PASSWORD '********'")
        << QStringList {u"*AB12"_s};
    QTest::newRow("with password =")
        << QStringLiteral("CREATE USER bob WITH PASSWORD = 'x1'")
        << QStringLiteral("CREATE USER bob WITH PASSWORD = '********'") << QStringList {u"x1"_s};
    QTest::newRow("password function")
        << QStringLiteral("SET PASSWORD = PASSWORD('x1')")
        << QStringLiteral("SET PASSWORD = PASSWORD('********')") << QStringList {u"x1"_s};
    QTest::newRow("password for an account")
        << QStringLiteral("SET PASSWORD FOR 'bob'@'localhost' = 'x1'")
        << QStringLiteral("SET PASSWORD FOR 'bob'@'localhost' = '********'")
        << QStringList {u"x1"_s};
    QTest::newRow("escape string")
        << QStringLiteral("ALTER ROLE bob PASSWORD E'x1'")
        << QStringLiteral("ALTER ROLE bob PASSWORD E'********'") << QStringList {u"x1"_s};
    QTest::newRow("backslash-escaped quote")
        << QStringLiteral("CREATE USER bob IDENTIFIED BY 'a\\'b'; SELECT 1")
        << QStringLiteral("CREATE USER bob IDENTIFIED BY '********'; SELECT 1")
        << QStringList {u"a\\"_s, u"a'b"_s};
    // With plain backslashes the first string runs up to the quote before x1, so no password is
    // seen at all. It is found in the reading with escapes, which is why one reading alone would
    // not do.
    QTest::newRow("password hidden in a string by an escaped quote")
        << QStringLiteral("SELECT 'a\\''; SET PASSWORD = 'x1' -- '")
        << QStringLiteral("SELECT 'a\\''; SET PASSWORD = '********' -- '") << QStringList {u"x1"_s};
    // With escapes the literal goes on to the quote before 2030, and that longer span is masked.
    // The result is no longer valid SQL, so it serves for display and not for running.
    QTest::newRow("standard string ending in a backslash hides more")
        << QStringLiteral("ALTER ROLE bob PASSWORD 'x\\' VALID UNTIL '2030'")
        << QStringLiteral("ALTER ROLE bob PASSWORD '********'2030'")
        << QStringList {u"x\\"_s, u"x' VALID UNTIL "_s};
    QTest::newRow("comment between")
        << QStringLiteral("ALTER USER bob PASSWORD /* new */ 'x1'")
        << QStringLiteral("ALTER USER bob PASSWORD /* new */ '********'") << QStringList {u"x1"_s};
    // The mask brings its own closing quote, so the output ends in one even though the input did
    // not.
    QTest::newRow("unterminated literal")
        << QStringLiteral("ALTER USER bob PASSWORD 'x1")
        << QStringLiteral("ALTER USER bob PASSWORD '********'") << QStringList {u"x1"_s};
    QTest::newRow("two statements")
        << QStringLiteral("ALTER USER a PASSWORD 'p1'; ALTER USER b PASSWORD 'p2'")
        << QStringLiteral("ALTER USER a PASSWORD '********'; ALTER USER b PASSWORD '********'")
        << QStringList {u"p1"_s, u"p2"_s};
    QTest::newRow("other literals untouched")
        << QStringLiteral("SELECT 'password', 'identified by' FROM t WHERE name = 'x1'")
        << QStringLiteral("SELECT 'password', 'identified by' FROM t WHERE name = 'x1'")
        << QStringList();
    QTest::newRow("password in a comment")
        << QStringLiteral("-- PASSWORD 'x1'\nSELECT 'x1'")
        << QStringLiteral("-- PASSWORD 'x1'\nSELECT 'x1'") << QStringList();
    // The search for a literal must stop at the semicolon. Otherwise 'x1' in the next statement
    // would be taken for the password of the first.
    QTest::newRow("identified without a literal")
        << QStringLiteral("CREATE USER a IDENTIFIED WITH auth_socket; SELECT 'x1' AS b")
        << QStringLiteral("CREATE USER a IDENTIFIED WITH auth_socket; SELECT 'x1' AS b")
        << QStringList();
    QTest::newRow("password null")
        << QStringLiteral("ALTER ROLE bob PASSWORD NULL")
        << QStringLiteral("ALTER ROLE bob PASSWORD NULL") << QStringList();
}

void TestEditor::maskingConsoleSecrets()
{
    QFETCH(QString, sql);
    QFETCH(QString, masked);
    QFETCH(QStringList, secrets);

    const MaskedSQL result = maskConsoleSecrets(sql);
    QCOMPARE(result.text, masked);
    QCOMPARE(result.secrets, secrets);
}

void TestEditor::maskingBeforeCuttingHidesTheWholeSecret()
{
    const QString secret = QStringLiteral("s3cr3t-value-1234");
    const QString sql = QStringLiteral("ALTER USER %1 PASSWORD '%2'")
                            .arg(QString(56, u'u'), secret); // the literal straddles unit 80
    // The secret starts at unit 78 (11 + 56 + 11) and ends at 95. This guards the setup: if the
    // wording above changed and the secret no longer crossed unit 80, the test would prove
    // nothing.
    QVERIFY(sql.indexOf(secret) < 80 && sql.indexOf(secret) + secret.size() > 80);

    // The order matters. Cutting the raw text to 80 units first would leave "s3" of the value
    // behind an open quote, whereas masking first leaves only asterisks there.
    const MaskedSQL masked = maskConsoleSecrets(sql);
    const QString shown = masked.text.left(80);
    // Even a short beginning of the value must not show. The loop starts with two units, which is
    // what a cut at 80 would have left.
    for (qsizetype n = 2; n <= secret.size(); ++n)
        QVERIFY2(!shown.contains(secret.left(n)), qPrintable(shown));

    // The secrets found in a statement are also used to mask other text that repeats them. Only
    // the value is replaced here, so the double quotes around it stay.
    const QString error = QStringLiteral("password \"%1\" is too short").arg(secret);
    QCOMPARE(maskSecretValues(error, masked.secrets),
             QStringLiteral("password \"********\" is too short"));
}

void TestEditor::summaryEquality_data()
{
    QTest::addColumn<SavedQuerySummary>("a");
    QTest::addColumn<SavedQuerySummary>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << summary("Orders", u"ord"_s) << summary("Orders", u"ord"_s) << true;
    QTest::newRow("both without shortcut")
        << summary("Orders", std::nullopt) << summary("Orders", std::nullopt) << true;
    QTest::newRow("renamed") << summary("Orders", u"ord"_s) << summary("Open orders", u"ord"_s)
                             << false;
    // A shortcut that is set but empty differs from one that is not set, so the comparison must
    // not treat the two as the same.
    QTest::newRow("empty shortcut is not none")
        << summary("Orders", QString()) << summary("Orders", std::nullopt) << false;
    QTest::newRow("other shortcut")
        << summary("Orders", u"ord"_s) << summary("Orders", u"o"_s) << false;
    QTest::newRow("other sql") << summary("Orders", u"ord"_s)
                               << summary("Orders", u"ord"_s, "SELECT 2") << false;
    SavedQuerySummary otherId = summary("Orders", u"ord"_s);
    // Replaces the shared id by a new one, leaving the other fields equal, so the id alone makes
    // the difference.
    otherId.id = QUuid::createUuid();
    QTest::newRow("other id") << summary("Orders", u"ord"_s) << otherId << false;
}

void TestEditor::summaryEquality()
{
    QFETCH(SavedQuerySummary, a);
    QFETCH(SavedQuerySummary, b);
    QFETCH(bool, equal);

    QCOMPARE(a == b, equal);
    // The set uses both qHash and ==, so it holds one entry for equal summaries and two for
    // different ones.
    QCOMPARE(QSet<SavedQuerySummary>({a, b}).size(), equal ? 1 : 2);
    // Equal summaries must hash alike under the same seed. Different ones may collide, so nothing
    // is asked of their hashes.
    if (equal)
        QCOMPARE(qHash(a, 7), qHash(b, 7));
}

void TestEditor::summaryOfStoredQuery()
{
    SavedQuery query(QUuid::createUuid(), u"Orders"_s, std::nullopt, u"SELECT * FROM o"_s);
    // This must be taken before the setters run. The comparison further down then shows that
    // changing the query gives a new, different summary while the earlier one keeps the old
    // values.
    const SavedQuerySummary before = SavedQuerySummary::of(query);
    QCOMPARE(before,
             (SavedQuerySummary {query.id(), u"Orders"_s, std::nullopt, u"SELECT * FROM o"_s}));

    query.setName(u"Open orders"_s);
    query.setShortcut(u"open"_s);
    const SavedQuerySummary after = SavedQuerySummary::of(query);
    QVERIFY(after != before);
    QCOMPARE(after,
             (SavedQuerySummary {query.id(), u"Open orders"_s, u"open"_s, u"SELECT * FROM o"_s}));
}

void TestEditor::lineComments_data()
{
    // Square brackets mark the selection in the text, and ‸ stands for a caret, which is a
    // selection of length 0.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("a caret at the line's start") << u"‸SELECT 1"_s << u"[-- ]SELECT 1"_s;
    // The selection keeps its location and grows by the marker, wherever the caret was.
    QTest::newRow("a caret at the line's end") << u"SELECT 1‸"_s << u"-- SELEC[T 1]"_s;
    // Markers go in at the smallest indentation of the lines that are not blank, here two units,
    // so they line up. The blank line gets none and does not count towards the indentation.
    QTest::newRow("markers at the common indentation")
        << u"[  a\n\n    b]"_s << u"[  -- a\n\n  --   b]"_s;
    // Markers come off only when all lines that are not blank have one. One plain line is enough
    // to add a marker to each of them, so toggling again restores the text.
    QTest::newRow("a commented line above a plain one gets a second marker")
        << u"[-- a\nb]"_s << u"[-- -- a\n-- b]"_s;
    QTest::newRow("a marker without a space") << u"[--a]"_s << u"[a]"_s;
    QTest::newRow("one space goes with the marker") << u"[--  a]"_s << u"[ a]"_s;
    QTest::newRow("indented markers come off") << u"[  -- a\n  -- b]"_s << u"[  a\n  b]"_s;
    // The common indentation is 2, but the second marker stands at 4. It does not count as a
    // marker at the common column, so both lines are commented once more.
    QTest::newRow("a marker deeper than the indentation is not one")
        << u"[  -- a\n    -- b]"_s << u"[  -- -- a\n  --   -- b]"_s;
    QTest::newRow("blank lines only") << u"x\n[  \n\t\n]y"_s << u"x\n[  \n\t\n]y"_s;
    QTest::newRow("a trailing line feed stays") << u"[a\nb\n]c"_s << u"[-- a\n-- b\n]c"_s;
    // The selection starts at 3 and keeps that location, which now lies right behind the first
    // marker. Three markers of 3 units lengthen it from 22 to 31 units.
    QTest::newRow("three lines touched, the start kept")
        << u"SEL[ECT *\nFROM users\nWHERE] id = 1\nORDER BY 1"_s
        << u"-- [SELECT *\n-- FROM users\n-- WHERE] id = 1\nORDER BY 1"_s;
    QTest::newRow("a caret on an empty last line") << u"a\n‸"_s << u"a\n‸"_s;
    QTest::newRow("CRLF lines") << u"[a\r\nb]\r\nc"_s << u"[-- a\r\n-- b]\r\nc"_s;
    QTest::newRow("lone CR lines") << u"a\r[b]\rc"_s << u"a\r[-- b]\rc"_s;
    QTest::newRow("a selection ending after a line end leaves the next line")
        << u"[a\n]b"_s << u"[-- a\n]b"_s;
}

void TestEditor::lineComments()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    // The marks are taken out before the toggle and put back after it, so one string comparison
    // covers both the text and the selection.
    const test::MarkedText input = test::parseMarkedText(before);
    const CommentEdit edit = toggleLineComment(input.text, input.selection);
    QCOMPARE(test::markedText(edit.text, edit.selection), after);
}

void TestEditor::blockComments_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("a selected x is wrapped") << u"[x]"_s << u"[/* x */]"_s;
    QTest::newRow("and unwrapped") << u"[/* x */]"_s << u"[x]"_s;
    // Unwrapping removes the blanks outside the comment as well as the padding inside it, leaving
    // the bare x selected.
    QTest::newRow("blanks around the comment go too") << u"a[ \n /*  x\t*/ \n]b"_s << u"a[x]b"_s;
    QTest::newRow("an empty comment") << u"[/**/]"_s << u"‸"_s;
    QTest::newRow("slash, asterisk, slash is wrapped") << u"[/*/]"_s << u"[/* /*/ */]"_s;
    // A caret stands for its whole line without the line break, so the closing mark stays on the
    // same line.
    QTest::newRow("a caret wraps its line, not the line feed")
        << u"SEL‸ECT 1\nSELECT 2"_s << u"[/* SELECT 1 */]\nSELECT 2"_s;
    QTest::newRow("a caret line ending in CRLF")
        << u"a\r\nSELECT‸ 1\r\nb"_s << u"a\r\n[/* SELECT 1 */]\r\nb"_s;
    QTest::newRow("a caret on a commented line unwraps it")
        << u"/* SELECT 1 */‸\nx"_s << u"[SELECT 1]\nx"_s;
    // The padding blank on each side is added even around nothing, which makes the two blanks in
    // the middle.
    QTest::newRow("a caret in an empty text") << u"‸"_s << u"[/*  */]"_s;
}

void TestEditor::blockComments()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    const test::MarkedText input = test::parseMarkedText(before);
    const CommentEdit edit = toggleBlockComment(input.text, input.selection);
    QCOMPARE(test::markedText(edit.text, edit.selection), after);
}

void TestEditor::aCaretLineTogglesBackAndForth()
{
    const QString text = u"SELECT 1\nSELECT 2"_s;
    const CommentEdit once = toggleLineComment(text, {3, 0});
    QCOMPARE(once.text, u"-- SELECT 1\nSELECT 2"_s);
    // The caret at 3 became a selection of 3 units, the width of the marker. It must be passed on
    // as it is: removing the marker takes the same 3 units off again and gives back the caret at
    // 3.
    QCOMPARE(once.selection, (TextRange {3, 3}));
    const CommentEdit twice = toggleLineComment(once.text, once.selection);
    QCOMPARE(twice.text, text);
    QCOMPARE(twice.selection, (TextRange {3, 0}));

    const CommentEdit wrapped = toggleBlockComment(u"x"_s, {0, 1});
    const CommentEdit unwrapped = toggleBlockComment(wrapped.text, wrapped.selection);
    QCOMPARE(unwrapped.text, u"x"_s);
    QCOMPARE(unwrapped.selection, (TextRange {0, 1}));

    // A selection beyond the text is cut to it first.
    QCOMPARE(toggleLineComment(u"SELECT 1"_s, {-4, 100}),
             (CommentEdit {u"-- SELECT 1"_s, {0, 11}}));
}

void TestEditor::triggerWords_data()
{
    // Each text ends where the caret stands, after the blank just typed.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opens");
    QTest::newRow("FROM and a space") << u"SELECT * FROM "_s << true;
    QTest::newRow("any case") << u"select * from "_s << true;
    QTest::newRow("the last of the words") << u"INSERT INTO t VALUES (1) RETURNING "_s << true;
    QTest::newRow("a digit ends the word") << u"x1 "_s << false;
    QTest::newRow("not a trigger word") << u"SELECT a "_s << false;
    // The whole word before the blank is compared, so "aon" does not count just because it ends in
    // "on".
    QTest::newRow("a trigger word inside a longer one") << u"SELECT aon "_s << false;
    QTest::newRow("an underscore is part of the word") << u"x_on "_s << false;
    // The word must stand directly before the last blank. A second blank separates them, and
    // completion does not open again.
    QTest::newRow("two spaces") << u"FROM  "_s << false;
    QTest::newRow("only a space") << u" "_s << false;
}

void TestEditor::triggerWords()
{
    QFETCH(QString, text);
    QFETCH(bool, opens);
    // Both calls must agree for these rows, where the typed text is a single blank.
    QCOMPARE(EditorTyping::opensCompletion(text, text.size(), u" "), opens);
    QCOMPARE(EditorTyping::followsTriggerWord(text, text.size()), opens);
}

void TestEditor::randomTextsStayInBounds()
{
    // The fixed seed repeats the same texts from run to run, so a failing text can be reproduced.
    QRandomGenerator random(20261219);
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(random);
        verifyTokensCover(text, tokenizeSQL(text));
        verifyTokensCover(text, tokenizeSQL(text, SQLStringEscapes::backslash));
        // The helpers report a failure but return only to this loop. Asking here stops the test at
        // the first bad text and adds that text to the output.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("tokens of %1").arg(text)));
        verifyStatementRanges(text, splitSQLStatements(text));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("statements of %1").arg(text)));
        // Neither may crash or read outside the text (the sanitizers watch).
        maskConsoleSecrets(text);
        isReadOnlyStatement(text);
        // The bound is exclusive, so adding 1 allows a position at the very end and keeps the
        // bound above zero for an empty text.
        const auto a = qsizetype(random.bounded(int(text.size()) + 1));
        const auto b = qsizetype(random.bounded(int(text.size()) + 1));
        // Turns two points in any order into a range: 7 and 3 give {3, 4}. Equal points give a
        // caret.
        const TextRange selection {std::min(a, b), std::abs(a - b)};
        for (const CommentEdit &edit :
             {toggleLineComment(text, selection), toggleBlockComment(text, selection)}) {
            // The returned selection has to fit the edited text, not the original one, because a
            // toggle changes the length. A negative length is tested on its own, as the containing
            // test concerns the range's place.
            if (!(TextRange {0, edit.text.size()}).contains(edit.selection)
                || edit.selection.length < 0)
                QFAIL(qPrintable(QStringLiteral("comment toggle of %1").arg(text)));
        }
        EditorTyping::opensCompletion(text, selection.location, text);
    }
}

// The class is complete at this point, so the last slot, declared in it, can still be defined
// further down along with its helpers.
VANTOREL_TEST_MAIN(TestEditor)
namespace {

// Where an editor breaks lines: after a line feed, a carriage return and line feed, or a lone
// carriage return.
QList<TextRange> editorLines(const QString &text)
{
    // The lines cover the text without gaps, and each includes its own line break. "a\r\nb" gives
    // {0, 3} and {3, 1}.
    QList<TextRange> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The carriage return of a pair does not end the line; the line feed after it does, so the
        // pair is never split. The length test keeps a carriage return at the very end from
        // reading past the text.
        const bool crlf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        if (text[i] == u'\n' || (text[i] == u'\r' && !crlf)) {
            lines.append({start, i + 1 - start});
            start = i + 1;
        }
    }
    // The last line is added even when it is empty: "a\n" gives {0, 2} and {2, 0}, and an empty
    // text gives {0, 0}. There is therefore always at least one line.
    lines.append({start, text.size() - start});
    return lines;
}

// Gives what a reader of single lines should find. A token over several lines becomes one piece
// per line with the same kind: a block comment {0, 7} with a line feed at 3 becomes {0, 4} and {4,
// 3}. Lines it does not touch, and an empty last line, have no common part with it and add
// nothing.
QList<SQLToken> cutAtLines(const QList<SQLToken> &tokens, const QList<TextRange> &lines)
{
    QList<SQLToken> cut;
    for (const SQLToken &token : tokens) {
        for (const TextRange &line : lines) {
            if (const auto piece = token.range.intersection(line))
                cut.append({token.kind, *piece});
        }
    }
    return cut;
}

QList<SQLToken> readLineByLine(const QString &text, const SQLLexicalRules &rules)
{
    QList<SQLToken> all;
    QList<SQLToken> tokens;
    // Carries what is still open, such as a string or a comment, from the end of one line to the
    // start of the next. The default value stands for the start of the text.
    SQLLexState state;
    for (const TextRange &line : editorLines(text)) {
        // The list is reused for every line, and all of it is appended below. This relies on the
        // call replacing its contents, since tokens left from the previous line would otherwise be
        // added twice.
        state = tokenizeSQLLine(line.in(text), state, rules, tokens);
        for (SQLToken token : std::as_const(tokens)) {
            // Tokens come back relative to their line. Each is copied and moved by the line's
            // start, so that it can be compared with tokens of the whole text.
            token.range.location += line.location;
            all.append(token);
        }
    }
    return all;
}

} // namespace

void TestEditor::readingLineByLineCutsTheTokensAtLineBreaks()
{
    // Each text is read under the default rules and under those of each database engine, in both
    // cases with and without forcing backslash escapes.
    QList<SQLLexicalRules> readings = {SQLLexicalRules {}};
    readings.append(SQLLexicalRules {});
    readings.last().escapes = SQLStringEscapes::backslash;
    for (const DatabaseEngine engine : allDatabaseEngines()) {
        readings.append(sqlLexicalRules(engine));
        readings.append(sqlLexicalRules(engine, SQLStringEscapes::backslash));
    }
    // What the shared pieces lack: lone carriage returns and the quotes of other servers.
    static const QStringList extra
        = {u"\r"_s, u"["_s,   u"]]"_s,    u"]"_s,     u"`"_s,       u"#"_s,
           u"E'"_s, u"\\'"_s, u"/* /*"_s, u"*/ */"_s, u"$a$ $$\n"_s};
    QRandomGenerator random(20261220);
    for (int round = 0; round < 1500; ++round) {
        QString text = randomText(random);
        // Inserts up to seven extra pieces at any unit, the end included. They may land between a
        // carriage return and its line feed or inside a surrogate pair, which makes further edge
        // cases.
        for (int i = int(random.bounded(8)); i > 0; --i)
            text.insert(random.bounded(int(text.size()) + 1), extra[random.bounded(extra.size())]);
        for (const SQLLexicalRules &rules : std::as_const(readings)) {
            // The whole text is read at once and its tokens are then cut at the line breaks.
            // Reading line by line must give the same list, which holds only if the carried state
            // remembers everything that can stay open over a break. For the string 'a, a line feed
            // and b', both ways must give string pieces {0, 3} and {3, 2}.
            const QList<SQLToken> expected
                = cutAtLines(tokenizeSQL(text, rules), editorLines(text));
            if (readLineByLine(text, rules) != expected)
                QFAIL(qPrintable(u"lines of %1"_s.arg(text)));
        }
    }
}

#include "tst_editor.moc"
