/*
 * Reads JSON text into a JSONValue tree by recursive descent. One cursor moves forward through the
 * text: parseValue picks a routine from the next character, and arrays and objects call back into
 * parseValue one level deeper. A false result at any level ends the whole parse, so a partly
 * filled value does not reach the caller. Whitespace is skipped around tokens by the routines that
 * expect them, not by parseValue itself.
 */
#include "JSONValue.h"

#include <QHash>

namespace vantorel {

namespace {

// Holds a view, not a copy, so the text must outlive the parser. The cursor is not put back after
// a failure, which makes an instance good for one parse.
class Parser
{
public:
    explicit Parser(QStringView text) : m_text(text) { }

    std::optional<JSONValue> document(JSONReader::TopLevel topLevel)
    {
        skipSpace();
        JSONValue value;
        if (!parseValue(value, 0))
            return std::nullopt;
        skipSpace();
        // The value must reach the end of the text, so "{} x" and "1 2" are refused.
        if (m_pos != m_text.size())
            return std::nullopt;
        if (topLevel == JSONReader::TopLevel::ContainersOnly && !value.isContainer())
            return std::nullopt;
        return value;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Reads as NUL at the end, which matches no JSON token, so callers can compare without testing
    // the bounds first.
    char16_t peek() const { return atEnd() ? u'\0' : m_text[m_pos].unicode(); }

    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                return;
            ++m_pos;
        }
    }

    // Moves the cursor only on a full match. What follows the word is left to the caller: in
    // "truex" the word matches and the x is then refused.
    bool literal(QLatin1StringView word)
    {
        if (m_text.mid(m_pos).startsWith(word)) {
            m_pos += word.size();
            return true;
        }
        return false;
    }

    bool parseValue(JSONValue &out, int depth)
    {
        // The top-level value has depth 0, so a value at depth 1000 is still read and one at 1001
        // fails the parse.
        if (depth > JSONReader::kMaxDepth)
            return false;
        switch (peek()) {
        case u'{':
            return parseObject(out, depth);
        case u'[':
            return parseArray(out, depth);
        case u'"':
            out.kind = JSONValue::Kind::String;
            return parseString(out.text);
        case u't':
            out.kind = JSONValue::Kind::Boolean;
            out.boolean = true;
            return literal(QLatin1StringView("true"));
        case u'f':
            out.kind = JSONValue::Kind::Boolean;
            out.boolean = false;
            return literal(QLatin1StringView("false"));
        case u'n':
            out.kind = JSONValue::Kind::Null;
            return literal(QLatin1StringView("null"));
        // Anything else is tried as a number; a stray character or the end of the text is refused
        // there.
        default:
            out.kind = JSONValue::Kind::Number;
            return parseNumber(out.text);
        }
    }

    bool digits()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && peek() >= u'0' && peek() <= u'9')
            ++m_pos;
        return m_pos > start;
    }

    bool parseNumber(QString &lexeme)
    {
        const qsizetype start = m_pos;
        if (peek() == u'-')
            ++m_pos;
        // A leading zero stands alone: from "012" the number takes "0", and the caller then
        // refuses the "12" left behind.
        if (peek() == u'0') {
            ++m_pos;
        } else if (peek() >= u'1' && peek() <= u'9') {
            digits();
        } else {
            return false;
        }
        // A point or an exponent needs at least one digit after it, so "1." and "1e+" fail.
        if (peek() == u'.') {
            ++m_pos;
            if (!digits())
                return false;
        }
        if (peek() == u'e' || peek() == u'E') {
            ++m_pos;
            if (peek() == u'+' || peek() == u'-')
                ++m_pos;
            if (!digits())
                return false;
        }
        lexeme = m_text.mid(start, m_pos - start).toString();
        return true;
    }

    // Reads four hex digits, shifting in four bits per digit: "00e9" becomes 0x00E9. The cursor
    // moves only when the four digits are good.
    bool hex4(char16_t &unit)
    {
        if (m_pos + 4 > m_text.size())
            return false;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char16_t c = m_text[m_pos + i].unicode();
            value <<= 4;
            if (c >= u'0' && c <= u'9')
                value |= c - u'0';
            else if (c >= u'a' && c <= u'f')
                value |= c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                value |= c - u'A' + 10;
            else
                return false;
        }
        m_pos += 4;
        unit = char16_t(value);
        return true;
    }

    // Expects the cursor on the opening quote. Plain stretches are copied in one piece from
    // runStart, at the next backslash or the closing quote, rather than unit by unit.
    bool parseString(QString &out)
    {
        ++m_pos; // opening quote
        out.clear();
        qsizetype runStart = m_pos;
        while (true) {
            if (atEnd())
                return false;
            const char16_t c = peek();
            if (c == u'"') {
                out += m_text.mid(runStart, m_pos - runStart);
                ++m_pos;
                return true;
            }
            // Raw control characters, line breaks and tabs included, must be written as escapes.
            if (c < 0x20)
                return false;
            if (c != u'\\') {
                ++m_pos;
                continue;
            }
            out += m_text.mid(runStart, m_pos - runStart);
            ++m_pos;
            if (atEnd())
                return false;
            const char16_t e = peek();
            ++m_pos;
            switch (e) {
            case u'"':
                out += u'"';
                break;
            case u'\\':
                out += u'\\';
                break;
            case u'/':
                out += u'/';
                break;
            case u'b':
                out += u'\b';
                break;
            case u'f':
                out += u'\f';
                break;
            case u'n':
                out += u'\n';
                break;
            case u'r':
                out += u'\r';
                break;
            case u't':
                out += u'\t';
                break;
            case u'u': {
                char16_t unit;
                if (!hex4(unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low;
                    if (!literal(QLatin1StringView("\\u")) || !hex4(low)
                        || !QChar::isLowSurrogate(low))
                        return false;
                    out += QChar(unit);
                    out += QChar(low);
                } else if (QChar::isLowSurrogate(unit)) {
                    return false;
                } else {
                    out += QChar(unit);
                }
                break;
            }
            default:
                return false;
            }
            // The next plain stretch begins after the escape; without this the escape's source
            // text would be copied too.
            runStart = m_pos;
        }
    }

    bool parseArray(JSONValue &out, int depth)
    {
        out.kind = JSONValue::Kind::Array;
        ++m_pos;
        skipSpace();
        // An empty array is settled here, so the loop can insist on a value after each comma and
        // "[1,]" fails.
        if (peek() == u']') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipSpace();
            JSONValue element;
            if (!parseValue(element, depth + 1))
                return false;
            out.items.push_back(std::move(element));
            skipSpace();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u']') {
                ++m_pos;
                return true;
            }
            return false;
        }
    }

    bool parseObject(JSONValue &out, int depth)
    {
        out.kind = JSONValue::Kind::Object;
        ++m_pos;
        skipSpace();
        if (peek() == u'}') {
            ++m_pos;
            return true;
        }
        // Maps a key to its index in keys and items, which saves searching the list for repeats.
        QHash<QString, qsizetype> seen;
        while (true) {
            skipSpace();
            // After a comma this refuses a closing brace, so a trailing comma fails.
            if (peek() != u'"')
                return false;
            QString key;
            if (!parseString(key))
                return false;
            skipSpace();
            if (peek() != u':')
                return false;
            ++m_pos;
            skipSpace();
            JSONValue value;
            if (!parseValue(value, depth + 1))
                return false;
            const auto found = seen.constFind(key);
            if (found != seen.constEnd()) {
                // A repeated key replaces the value but keeps its first position:
                // {"a":1,"b":2,"a":3} gives keys a, b with values 3, 2.
                out.items[size_t(*found)] = std::move(value);
            } else {
                seen.insert(key, out.keys.size());
                out.keys.append(key);
                out.items.push_back(std::move(value));
            }
            skipSpace();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u'}') {
                ++m_pos;
                return true;
            }
            return false;
        }
    }
};

} // namespace

std::optional<JSONValue> JSONReader::parse(QStringView text, TopLevel topLevel)
{
    return Parser(text).document(topLevel);
}

} // namespace vantorel
