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

// Reads one UTF-16 unit at a time; a position past the end reads as no character.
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
        qsizetype i = 0;
        while (i < m_size) {
            const char16_t c = at(i);
            if (isWhiteSpace(c)) {
                ++i;
                continue;
            }
            const SQLToken token = next(i, c);
            tokens.append(token);
            i = token.range.end();
        }
        return tokens;
    }

private:
    char16_t at(qsizetype i) const { return i < m_size ? m_text[i].unicode() : u'\0'; }
    bool has(qsizetype i, char16_t c) const { return i < m_size && m_text[i].unicode() == c; }

    static SQLToken make(SQLTokenKind kind, qsizetype start, qsizetype end)
    {
        return {kind, {start, end - start}};
    }

    SQLToken next(qsizetype i, char16_t c) const
    {
        switch (c) {
        case u'\'':
            return make(SQLTokenKind::string, i, quotedEnd(i));
        case u'"':
            return make(SQLTokenKind::identifier, i, quotedEnd(i));
        case u'`':
            if (m_rules.backquotedNames)
                return make(SQLTokenKind::identifier, i,
                            sqlQuotedLiteralEnd(m_text, i, SQLStringEscapes::none));
            break;
        case u'[':
            if (m_rules.bracketedNames)
                return make(SQLTokenKind::identifier, i, bracketEnd(i));
            break;
        case u'#':
            if (m_rules.hashComments)
                return make(SQLTokenKind::lineComment, i, lineEnd(i + 1));
            break;
        case u'-':
            if (has(i + 1, u'-')
                && (!m_rules.dashCommentNeedsBlank || i + 2 >= m_size
                    || isControlOrBlank(at(i + 2))))
                return make(SQLTokenKind::lineComment, i, lineEnd(i + 2));
            return make(SQLTokenKind::operator_, i, i + 1);
        case u'/':
            if (has(i + 1, u'*'))
                return make(SQLTokenKind::blockComment, i, blockCommentEnd(i + 2));
            return make(SQLTokenKind::operator_, i, i + 1);
        case u'$':
            return dollar(i);
        case u'E':
        case u'e':
            if (m_rules.escapeStringPrefix && has(i + 1, u'\''))
                return make(SQLTokenKind::string, i,
                            sqlQuotedLiteralEnd(m_text, i + 1, SQLStringEscapes::backslash));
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

    qsizetype quotedEnd(qsizetype open) const
    {
        return sqlQuotedLiteralEnd(m_text, open, m_rules.escapes);
    }

    // A "]" doubled stays inside the name.
    qsizetype bracketEnd(qsizetype open) const
    {
        qsizetype j = open + 1;
        while ((j = m_text.indexOf(u']', j)) >= 0) {
            if (!has(j + 1, u']'))
                return j + 1;
            j += 2;
        }
        return m_size;
    }

    qsizetype lineEnd(qsizetype j) const
    {
        const qsizetype lineFeed = m_text.indexOf(u'\n', j);
        return lineFeed < 0 ? m_size : lineFeed;
    }

    qsizetype blockCommentEnd(qsizetype j) const
    {
        int depth = 1;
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
    SQLToken dollar(qsizetype start) const
    {
        qsizetype j = start + 1;
        while (j < m_size && isWordCharacter(at(j)))
            ++j;
        const qsizetype tagLength = j - start - 1;
        if (m_rules.dollarQuotes && has(j, u'$')
            && (tagLength == 0 || isWordStart(at(start + 1)))) {
            const QStringView delimiter = m_text.sliced(start, tagLength + 2);
            const qsizetype close = m_text.indexOf(delimiter, j + 1);
            const qsizetype end = close < 0 ? m_size : close + delimiter.size();
            return make(SQLTokenKind::dollarString, start, end);
        }
        if (isDigit(at(start + 1)))
            return make(SQLTokenKind::placeholder, start, digitsEnd(start + 1));
        return make(SQLTokenKind::punctuation, start, start + 1);
    }

    QStringView m_text;
    qsizetype m_size;
    SQLLexicalRules m_rules;
};

} // namespace

SQLLexicalRules sqlLexicalRules(DatabaseEngine engine, SQLStringEscapes escapes)
{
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

qsizetype sqlQuotedLiteralEnd(QStringView text, qsizetype open, SQLStringEscapes escapes)
{
    const QChar quote = text[open];
    if (escapes == SQLStringEscapes::none) {
        qsizetype j = open + 1;
        while ((j = text.indexOf(quote, j)) >= 0) {
            if (j + 1 >= text.size() || text[j + 1] != quote)
                return j + 1;
            j += 2;
        }
        return text.size();
    }
    for (qsizetype j = open + 1; j < text.size(); ++j) {
        if (text[j] == u'\\') {
            ++j;
        } else if (text[j] == quote) {
            if (j + 1 >= text.size() || text[j + 1] != quote)
                return j + 1;
            ++j;
        }
    }
    return text.size();
}

} // namespace vantorel
