/*
 * Turns SQL text into a flat list of tokens, whole or one line at a time, under rules that differ
 * by server. A Scanner skips white space, and next() picks the kind of token from its first units
 * and asks an end-finding method how far it reaches. A token never closed runs to the end of the
 * text and records itself in m_open; tokenizeSQLLine returns that state, and passing it in with
 * the next line takes the token up again. The remaining functions find the end of a single quoted
 * literal and take the quotes off names.
 */
#include "SQLTokenizer.h"

#include "SQLKeywords.h"

#include <string_view>

namespace vantorel {

namespace {

constexpr bool isASCIILetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

constexpr bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

constexpr bool isWordStart(char16_t c)
{
    return isASCIILetter(c) || c == u'_';
}

constexpr bool isWordCharacter(char16_t c)
{
    return isWordStart(c) || isDigit(c);
}

constexpr bool isControlOrBlank(char16_t c)
{
    return c <= u' ';
}

constexpr bool isWhiteSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

constexpr bool isOperatorCharacter(char16_t c)
{
    return std::u16string_view(u"!#%&*+<=>@^|~").find(c) != std::u16string_view::npos;
}

// Just after the quote that closes a quoted text whose body starts at from (the quote doubled
// stays inside), or -1 when it is never closed.
qsizetype quotedClose(QStringView text, qsizetype from, QChar quote, SQLStringEscapes escapes)
{
    // Without escapes the search can jump from quote to quote: 'a''b' from 1 finds 2, sees the
    // double at 3, goes on from 4 and returns 6.
    if (escapes == SQLStringEscapes::none) {
        qsizetype j = from;
        while ((j = text.indexOf(quote, j)) >= 0) {
            if (j + 1 >= text.size() || text[j + 1] != quote)
                return j + 1;
            j += 2;
        }
        return -1;
    }
    // With escapes each unit must be looked at, since a backslash hides the one after it: 'a\'b'
    // from 1 closes at 5 and returns 6, where the reading without escapes returns 4.
    for (qsizetype j = from; j < text.size(); ++j) {
        if (text[j] == u'\\') {
            ++j;
        } else if (text[j] == quote) {
            if (j + 1 >= text.size() || text[j + 1] != quote)
                return j + 1;
            ++j;
        }
    }
    return -1;
}

// Reads one UTF-16 unit at a time; a position past the end reads as no character. A token
// still open at the end of the text runs to it and leaves its state in m_open, for a reader
// that goes on with the next line.
class Scanner
{
public:
    Scanner(QStringView text, const SQLLexicalRules &rules)
        : m_text(text), m_size(text.size()), m_rules(rules)
    { }

    QList<SQLToken> run()
    {
        QList<SQLToken> tokens;
        tokens.reserve(m_size < 96 ? 16 : m_size / 6);
        scan(0, tokens);
        return tokens;
    }

    SQLLexState runLine(const SQLLexState &from, QList<SQLToken> &tokens)
    {
        m_open = {};
        qsizetype i = 0;
        if (from.open != SQLLexState::Open::nothing) {
            // Zero means that the open token has no unit in this line, and no token is added: the
            // line is empty, or a line comment meets the line feed at 0.
            i = resume(from);
            if (i > 0)
                tokens.append(make(from.kind, 0, i));
        }
        scan(i, tokens);
        return m_open;
    }

private:
    void scan(qsizetype i, QList<SQLToken> &tokens)
    {
        while (i < m_size) {
            const char16_t c = at(i);
            if (isWhiteSpace(c)) {
                ++i;
                continue;
            }
            // Each token must cover at least one unit, or this loop would never advance.
            const SQLToken token = next(i, c);
            tokens.append(token);
            i = token.range.end();
        }
    }

    // The end of a token left open by an earlier line.
    qsizetype resume(const SQLLexState &from)
    {
        switch (from.open) {
        case SQLLexState::Open::quoted:
            return quotedEnd(0, from.quote, from.escapes, from.kind);
        case SQLLexState::Open::bracketedName:
            return bracketEnd(0);
        case SQLLexState::Open::lineComment:
            return lineCommentEnd(0);
        case SQLLexState::Open::blockComment:
            return blockCommentEnd(0, from.depth);
        case SQLLexState::Open::dollarBody:
            return dollarEnd(0, from.delimiter);
        case SQLLexState::Open::nothing:
            break;
        }
        return 0;
    }

    // The token runs to the end of the text, still open.
    qsizetype leaveOpen(SQLLexState::Open open, SQLTokenKind kind)
    {
        // Cleared first so that nothing from an earlier state stays behind; callers must therefore
        // set quote, depth or delimiter after this call. Only the last token can get here, as it
        // takes the rest of the text.
        m_open = {};
        m_open.open = open;
        m_open.kind = kind;
        return m_size;
    }

    // The zero unit past the end is no digit or word character, so loops over those need no bounds
    // check.
    char16_t at(qsizetype i) const { return i < m_size ? m_text[i].unicode() : u'\0'; }
    bool has(qsizetype i, char16_t c) const { return i < m_size && m_text[i].unicode() == c; }

    static SQLToken make(SQLTokenKind kind, qsizetype start, qsizetype end)
    {
        return {kind, {start, end - start}};
    }

    // Cases that break because their rule is off fall to the tests below the switch: "#" is then
    // an operator, while a backquote or "[" is punctuation.
    SQLToken next(qsizetype i, char16_t c)
    {
        switch (c) {
        case u'\'':
            return make(SQLTokenKind::string, i,
                        quotedEnd(i + 1, c, m_rules.escapes, SQLTokenKind::string));
        case u'"':
            return make(SQLTokenKind::identifier, i,
                        quotedEnd(i + 1, c, m_rules.escapes, SQLTokenKind::identifier));
        case u'`':
            if (m_rules.backquotedNames)
                return make(SQLTokenKind::identifier, i,
                            quotedEnd(i + 1, c, SQLStringEscapes::none, SQLTokenKind::identifier));
            break;
        case u'[':
            if (m_rules.bracketedNames)
                return make(SQLTokenKind::identifier, i, bracketEnd(i + 1));
            break;
        case u'#':
            if (m_rules.hashComments)
                return make(SQLTokenKind::lineComment, i, lineCommentEnd(i + 1));
            break;
        case u'-':
            // Under MySQL's rule "5--1" holds no comment but two operators between numbers; a "--"
            // that ends the text does start one.
            if (has(i + 1, u'-')
                && (!m_rules.dashCommentNeedsBlank || i + 2 >= m_size
                    || isControlOrBlank(at(i + 2))))
                return make(SQLTokenKind::lineComment, i, lineCommentEnd(i + 2));
            return make(SQLTokenKind::operator_, i, i + 1);
        case u'/':
            if (has(i + 1, u'*'))
                return make(SQLTokenKind::blockComment, i, blockCommentEnd(i + 2, 1));
            return make(SQLTokenKind::operator_, i, i + 1);
        case u'$':
            return dollar(i);
        case u'E':
        case u'e':
            // A word is read whole, so an "E" seen here starts one: the end of "typE'a'" is not
            // taken for a prefix. The body starts two units on, and backslashes escape whatever
            // m_rules.escapes says.
            if (m_rules.escapeStringPrefix && has(i + 1, u'\''))
                return make(
                    SQLTokenKind::string, i,
                    quotedEnd(i + 2, u'\'', SQLStringEscapes::backslash, SQLTokenKind::string));
            break;
        case u'.':
            if (isDigit(at(i + 1)))
                return make(SQLTokenKind::number, i, numberEnd(i));
            return make(SQLTokenKind::punctuation, i, i + 1);
        case u':':
            // The second colon of a "::int" cast starts no named parameter.
            if (isWordStart(at(i + 1)) && !(i > 0 && m_text[i - 1] == u':'))
                return make(SQLTokenKind::placeholder, i, wordEnd(i + 1));
            return make(SQLTokenKind::punctuation, i, i + 1);
        default:
            break;
        }
        if (isDigit(c))
            return make(SQLTokenKind::number, i, numberEnd(i));
        if (isWordStart(c))
            return word(i);
        if (isOperatorCharacter(c))
            return make(SQLTokenKind::operator_, i, i + 1);
        return make(SQLTokenKind::punctuation, i, i + 1);
    }

    qsizetype quotedEnd(qsizetype bodyStart, char16_t quote, SQLStringEscapes escapes,
                        SQLTokenKind kind)
    {
        const qsizetype close = quotedClose(m_text, bodyStart, QChar(quote), escapes);
        if (close >= 0)
            return close;
        leaveOpen(SQLLexState::Open::quoted, kind);
        // Quote and reading go into the state because the rules alone cannot give them back: an
        // E'' string escapes with backslashes even when the other strings do not.
        m_open.quote = quote;
        m_open.escapes = escapes;
        return m_size;
    }

    // A "]" doubled stays inside the name.
    qsizetype bracketEnd(qsizetype bodyStart)
    {
        qsizetype j = bodyStart;
        while ((j = m_text.indexOf(u']', j)) >= 0) {
            if (!has(j + 1, u']'))
                return j + 1;
            j += 2;
        }
        return leaveOpen(SQLLexState::Open::bracketedName, SQLTokenKind::identifier);
    }

    // A line comment read line by line stays open only past a lone carriage return, which
    // breaks the editor's lines but not the comment.
    qsizetype lineCommentEnd(qsizetype j)
    {
        const qsizetype lineFeed = m_text.indexOf(u'\n', j);
        if (lineFeed >= 0)
            return lineFeed;
        return leaveOpen(SQLLexState::Open::lineComment, SQLTokenKind::lineComment);
    }

    qsizetype blockCommentEnd(qsizetype j, int depth)
    {
        while (j < m_size) {
            if (m_rules.nestedBlockComments && at(j) == u'/' && has(j + 1, u'*')) {
                ++depth;
                j += 2;
            } else if (at(j) == u'*' && has(j + 1, u'/')) {
                j += 2;
                if (--depth == 0)
                    return j;
            } else {
                ++j;
            }
        }
        leaveOpen(SQLLexState::Open::blockComment, SQLTokenKind::blockComment);
        m_open.depth = depth;
        return m_size;
    }

    qsizetype dollarEnd(qsizetype j, QStringView delimiter)
    {
        // The delimiter holds only dollars and word characters, so a line break never splits it
        // and searching each line by itself is enough.
        const qsizetype close = m_text.indexOf(delimiter, j);
        if (close >= 0)
            return close + delimiter.size();
        leaveOpen(SQLLexState::Open::dollarBody, SQLTokenKind::dollarString);
        // A copy, since the view may point into a line that is gone when the next one is read.
        m_open.delimiter = delimiter.toString();
        return m_size;
    }

    qsizetype digitsEnd(qsizetype j) const
    {
        while (isDigit(at(j)))
            ++j;
        return j;
    }

    // Digits, an optional fraction, an optional exponent whose letter and sign count even
    // without digits after them.
    qsizetype numberEnd(qsizetype j) const
    {
        j = digitsEnd(j);
        if (has(j, u'.'))
            j = digitsEnd(j + 1);
        if (has(j, u'e') || has(j, u'E')) {
            ++j;
            if (has(j, u'+') || has(j, u'-'))
                ++j;
            j = digitsEnd(j);
        }
        return j;
    }

    // "a$b$" is one word when dollars may continue it; otherwise the word is "a" and "$b$" can
    // open a body.
    qsizetype wordEnd(qsizetype j) const
    {
        while (isWordCharacter(at(j)) || (m_rules.dollarInWords && at(j) == u'$'))
            ++j;
        return j;
    }

    SQLToken word(qsizetype start) const
    {
        const qsizetype end = wordEnd(start + 1);
        const qsizetype length = end - start;
        // Also keeps the loop below inside upper, which has room for longestWord units.
        if (length > SQLKeywords::longestWord)
            return make(SQLTokenKind::identifier, start, end);
        char16_t upper[SQLKeywords::longestWord];
        for (qsizetype k = 0; k < length; ++k) {
            const char16_t c = at(start + k);
            upper[k] = (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
        }
        const bool keyword = SQLKeywords::contains(QStringView(upper, length));
        return make(keyword ? SQLTokenKind::keyword : SQLTokenKind::identifier, start, end);
    }

    // A dollar-quoted body when a valid tag follows, else a "$1" placeholder or a lone "$".
    SQLToken dollar(qsizetype start)
    {
        qsizetype j = start + 1;
        while (j < m_size && isWordCharacter(at(j)))
            ++j;
        const qsizetype tagLength = j - start - 1;
        // "$1$" opens no body, as its tag starts with a digit, and gives the placeholder "$1"
        // instead.
        if (m_rules.dollarQuotes && has(j, u'$')
            && (tagLength == 0 || isWordStart(at(start + 1)))) {
            const QStringView delimiter = m_text.sliced(start, tagLength + 2);
            return make(SQLTokenKind::dollarString, start, dollarEnd(j + 1, delimiter));
        }
        if (isDigit(at(start + 1)))
            return make(SQLTokenKind::placeholder, start, digitsEnd(start + 1));
        return make(SQLTokenKind::punctuation, start, start + 1);
    }

    QStringView m_text;
    qsizetype m_size;
    SQLLexicalRules m_rules;
    SQLLexState m_open;
};

} // namespace

SQLLexicalRules sqlLexicalRules(DatabaseEngine engine, SQLStringEscapes escapes)
{
    // Starts from the defaults, with nested comments and dollar quotes on, so each engine below
    // only sets where it differs; SQL Server keeps the nesting. escapes comes from the caller and
    // is not derived from the engine.
    SQLLexicalRules rules;
    rules.escapes = escapes;
    rules.dollarInWords = true;
    switch (engine) {
    case DatabaseEngine::postgres:
        rules.escapeStringPrefix = true;
        break;
    case DatabaseEngine::mysql:
        rules.nestedBlockComments = false;
        rules.dollarQuotes = false;
        rules.dashCommentNeedsBlank = true;
        rules.hashComments = true;
        rules.backquotedNames = true;
        break;
    case DatabaseEngine::sqlite:
    case DatabaseEngine::clickhouse:
        rules.nestedBlockComments = false;
        rules.dollarQuotes = false;
        rules.backquotedNames = true;
        rules.bracketedNames = true;
        break;
    case DatabaseEngine::sqlserver:
        rules.dollarQuotes = false;
        rules.bracketedNames = true;
        break;
    }
    return rules;
}

// Default rules apart from escapes, so "$" does not continue a word here as it does under the
// rules sqlLexicalRules gives.
QList<SQLToken> tokenizeSQL(QStringView text, SQLStringEscapes escapes)
{
    SQLLexicalRules rules;
    rules.escapes = escapes;
    return Scanner(text, rules).run();
}

QList<SQLToken> tokenizeSQL(QStringView text, const SQLLexicalRules &rules)
{
    return Scanner(text, rules).run();
}

// Ranges count from the start of line, not of the whole text. from is only read and the result is
// a separate state, so a caller may assign it back to the same variable.
SQLLexState tokenizeSQLLine(QStringView line, const SQLLexState &from, const SQLLexicalRules &rules,
                            QList<SQLToken> &tokens)
{
    tokens.clear();
    return Scanner(line, rules).runLine(from, tokens);
}

// open must be a valid index, as the unit there is read as the quote. The same unit is taken to
// close the literal, so [name] cannot be measured this way.
qsizetype sqlQuotedLiteralEnd(QStringView text, qsizetype open, SQLStringEscapes escapes)
{
    const qsizetype close = quotedClose(text, open + 1, text[open], escapes);
    return close < 0 ? text.size() : close;
}

// Looks at the first unit only, so a name the text left unclosed counts as quoted too.
bool isQuotedName(QStringView identifier)
{
    return !identifier.isEmpty()
        && (identifier.front() == u'"' || identifier.front() == u'`' || identifier.front() == u'[');
}

QString unquotedName(QStringView identifier)
{
    if (!isQuotedName(identifier))
        return identifier.toString();
    const QChar close = identifier.front() == u'[' ? QChar(u']') : identifier.front();
    QString name = identifier.mid(1).toString();
    // An unclosed name (the text ended inside it) has no closing quote to take off.
    if (name.endsWith(close))
        name.chop(1);
    // Only pairs of the closing unit are joined: [a]]b] gives a]b, while [a[[b] keeps both inner
    // opening brackets.
    return name.replace(QString(2, close), QString(close));
}

} // namespace vantorel
