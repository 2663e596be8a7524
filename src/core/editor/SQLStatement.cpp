/*
 * Cuts SQL scripts into statements at their semicolons and tells whether a piece holds only
 * comments. Without an engine, Splitter walks the text once as a small state machine with its own
 * reading of quotes, comments and dollar bodies; with an engine, the text goes through tokenizeSQL
 * under that server's rules and the cuts fall at semicolon tokens. Both ways hand their pieces to
 * appendStatement, which drops blank ones. The comment test relies on the tokenizer in both of its
 * forms.
 */
#include "SQLStatement.h"

#include "SQLTokenizer.h"

#include <QChar>

#include <algorithm>

namespace vantorel {

namespace {

bool isTagCharacter(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

bool isTagStart(char32_t c)
{
    return c == U'_' || QChar::isLetter(c);
}

// The statement over text from start to end (exclusive), unless it is blank.
void appendStatement(QList<SQLStatement> &statements, QStringView text, qsizetype start,
                     qsizetype end)
{
    if (start >= end)
        return;
    const QStringView piece = text.sliced(start, end - start);
    const QStringView trimmed = piece.trimmed();
    // The range keeps the blanks and sql does not: for "a; b" the second piece starts at 2 with
    // length 2, and its sql is "b".
    if (!trimmed.isEmpty())
        statements.append({{start, piece.size()}, trimmed.toString()});
}

// Holds views into the caller's text, which must stay alive while it runs. The state and the
// pieces found pile up in the members, so one object serves one run().
class Splitter
{
public:
    explicit Splitter(QStringView text) : m_text(text), m_size(text.size()) { }

    QList<SQLStatement> run()
    {
        qsizetype i = 0;
        while (i < m_size)
            i = step(i);
        end(m_size);
        return m_statements;
    }

private:
    enum class State { normal, singleQuote, doubleQuote, lineComment, blockComment, dollarBody };

    bool has(qsizetype i, char16_t c) const { return i < m_size && m_text[i].unicode() == c; }

    // The next position of c at or after i, or the end of the text.
    qsizetype next(qsizetype i, char16_t c) const
    {
        const qsizetype found = m_text.indexOf(QChar(c), i);
        return found < 0 ? m_size : found;
    }

    // Must name every unit that normal() has a case for: the plain-text run there stops only at
    // these, so one left out would be passed over unseen.
    static constexpr bool opensSomething(char16_t c)
    {
        return c == u';' || c == u'\'' || c == u'"' || c == u'-' || c == u'/' || c == u'$';
    }

    // Consumes the text at i in the current state (a run of units that change nothing at once)
    // and returns the next position.
    qsizetype step(qsizetype i)
    {
        const char16_t c = m_text[i].unicode();
        switch (m_state) {
        case State::normal:
            return normal(i, c);
        case State::singleQuote:
            return quoted(i, c, u'\'');
        case State::doubleQuote:
            return quoted(i, c, u'"');
        case State::lineComment:
            if (c == u'\n') {
                m_state = State::normal;
                return i + 1;
            }
            return next(i, u'\n');
        case State::blockComment:
            return blockComment(i, c);
        case State::dollarBody:
            if (c == u'$') {
                const std::optional<QStringView> tag = tagAt(i);
                if (tag && *tag == m_tag) {
                    m_state = State::normal;
                    return i + tag->size() + 2;
                }
                // Moves on by one unit only, since the next "$" may open the real closing tag: in
                // a body opened by $a$, the text "x$$a$" first yields an empty tag, then $a$.
                return i + 1;
            }
            return next(i, u'$');
        }
        return i + 1;
    }

    qsizetype normal(qsizetype i, char16_t c)
    {
        switch (c) {
        case u';':
            end(i);
            m_start = i + 1;
            return i + 1;
        case u'\'':
            m_state = State::singleQuote;
            return i + 1;
        case u'"':
            m_state = State::doubleQuote;
            return i + 1;
        case u'-':
            if (has(i + 1, u'-')) {
                m_state = State::lineComment;
                return i + 2;
            }
            return i + 1;
        case u'/':
            if (has(i + 1, u'*')) {
                m_state = State::blockComment;
                m_depth = 1;
                return i + 2;
            }
            return i + 1;
        case u'$':
            if (const std::optional<QStringView> tag = tagAt(i)) {
                m_state = State::dollarBody;
                m_tag = *tag;
                return i + tag->size() + 2;
            }
            return i + 1;
        default:
            break;
        }
        // Most of a script is plain text: pass over it in one go.
        qsizetype j = i + 1;
        while (j < m_size && !opensSomething(m_text[j].unicode()))
            ++j;
        return j;
    }

    qsizetype quoted(qsizetype i, char16_t c, char16_t quote)
    {
        if (c != quote)
            return next(i, quote);
        // A doubled quote stays inside: in 'it''s' the quote at 3 is followed by another, so
        // reading goes on at 5 and the literal closes at 6. A backslash means nothing here.
        if (has(i + 1, quote))
            return i + 2;
        m_state = State::normal;
        return i + 1;
    }

    qsizetype blockComment(qsizetype i, char16_t c)
    {
        if (c == u'/' && has(i + 1, u'*')) {
            ++m_depth;
            return i + 2;
        }
        if (c == u'*' && has(i + 1, u'/')) {
            if (--m_depth == 0)
                m_state = State::normal;
            return i + 2;
        }
        qsizetype j = i + 1;
        while (j < m_size && m_text[j] != u'/' && m_text[j] != u'*')
            ++j;
        return j;
    }

    // The tag of a "$tag$" delimiter opening at p: letters, numbers (Unicode classes, by code
    // point) and underscores up to the next "$", not starting with a number. None otherwise.
    std::optional<QStringView> tagAt(qsizetype p) const
    {
        qsizetype j = p + 1;
        while (j < m_size && m_text[j].unicode() != u'$') {
            const char32_t c = codePointAt(j);
            if (!isTagCharacter(c))
                return std::nullopt;
            j += QChar::requiresSurrogates(c) ? 2 : 1;
        }
        if (j >= m_size)
            return std::nullopt;
        const QStringView tag = m_text.sliced(p + 1, j - p - 1);
        // An empty tag is valid ("$$"), but "$1$" is refused, so a numbered parameter opens no
        // body.
        if (!tag.isEmpty() && !isTagStart(codePointAt(p + 1)))
            return std::nullopt;
        return tag;
    }

    // The code point at j; a lone surrogate stands for itself (and is no letter).
    char32_t codePointAt(qsizetype j) const
    {
        const QChar c = m_text[j];
        if (c.isHighSurrogate() && j + 1 < m_size && m_text[j + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, m_text[j + 1]);
        return c.unicode();
    }

    void end(qsizetype e) { appendStatement(m_statements, m_text, m_start, e); }

    QStringView m_text;
    qsizetype m_size;
    State m_state = State::normal;
    int m_depth = 0;
    // The tag of the open dollar body, without its dollars; empty for "$$".
    QStringView m_tag;
    qsizetype m_start = 0;
    QList<SQLStatement> m_statements;
};

// MySQL's default mode (and ClickHouse) let a backslash escape a quote.
SQLLexicalRules serverReading(DatabaseEngine engine)
{
    // sqlLexicalRules leaves the reading of backslashes to its caller. In 'a\';b' the semicolon
    // lies inside the string when they escape, and ends a statement when they do not.
    const bool backslashes
        = engine == DatabaseEngine::mysql || engine == DatabaseEngine::clickhouse;
    return sqlLexicalRules(engine,
                           backslashes ? SQLStringEscapes::backslash : SQLStringEscapes::none);
}

bool isCommentOnly(const SQLStatement &statement, const SQLLexicalRules &rules)
{
    // A statement without tokens counts as comment-only too, as all_of is true for an empty list.
    const QList<SQLToken> tokens = tokenizeSQL(statement.sql, rules);
    return std::all_of(tokens.cbegin(), tokens.cend(),
                       [](const SQLToken &token) { return token.isComment(); });
}

} // namespace

QList<SQLStatement> splitSQLStatements(QStringView text)
{
    return Splitter(text).run();
}

QList<SQLStatement> splitSQLStatements(QStringView text, DatabaseEngine engine)
{
    const SQLLexicalRules rules = serverReading(engine);
    QList<SQLStatement> statements;
    qsizetype start = 0;
    for (const SQLToken &token : tokenizeSQL(text, rules)) {
        // Punctuation covers other units as well, so the text is checked too. Such a token is one
        // unit long, so its end is where the next piece starts.
        if (token.kind != SQLTokenKind::punctuation || text[token.range.location] != u';')
            continue;
        appendStatement(statements, text, start, token.range.location);
        start = token.range.end();
    }
    appendStatement(statements, text, start, text.size());
    return statements;
}

bool isCommentOnly(const SQLStatement &statement)
{
    // The default rules apply: a piece "# note" is then an operator and a word, not a comment,
    // whereas MySQL's rules make it one.
    return isCommentOnly(statement, SQLLexicalRules {});
}

bool isCommentOnly(const SQLStatement &statement, DatabaseEngine engine)
{
    return isCommentOnly(statement, serverReading(engine));
}

} // namespace vantorel
