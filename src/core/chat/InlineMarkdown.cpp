#include "InlineMarkdown.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace vantorel::InlineMarkdown {

// One pass from left to right over the text, the usual way: a bracket stack finds links at
// their closing "]", a delimiter stack pairs emphasis, and nothing is read twice, so the work
// stays linear in the text whatever it holds. The result is a flat list of nodes in which
// styles open and close as markers; no step recurses on the input's nesting.

namespace {

constexpr int kMaxDestinationParentheses = 32;

bool isAsciiPunctuation(QChar c)
{
    return c.unicode() < 128 && c.isPrint() && !c.isLetterOrNumber() && c != QLatin1Char(' ');
}

// ASCII, most of any text, is answered without the Unicode tables.
bool isMarkdownSpace(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128)
        return u == ' ' || u == '\t' || u == '\n' || u == '\f' || u == '\r';
    return c.category() == QChar::Separator_Space;
}

bool isMarkdownPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128)
        return u > ' ' && u < 127 && !(u >= '0' && u <= '9') && !(u >= 'A' && u <= 'Z')
            && !(u >= 'a' && u <= 'z');
    return c.isPunct() || c.isSymbol();
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128)
        return u < ' ' || u == 127;
    return c.category() == QChar::Other_Control;
}

bool isSpecial(QChar c)
{
    switch (c.unicode()) {
    case '\\':
    case '`':
    case '<':
    case '!':
    case '[':
    case ']':
    case '*':
    case '_':
    case '~':
        return true;
    default:
        return false;
    }
}

qsizetype runLength(QStringView s, qsizetype at, QChar c)
{
    qsizetype end = at;
    while (end < s.size() && s.at(end) == c)
        ++end;
    return end - at;
}

QString codeSpanText(QStringView content)
{
    QString text = content.toString();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool padded
        = text.size() >= 2 && text.startsWith(QLatin1Char(' ')) && text.endsWith(QLatin1Char(' '));
    if (padded && text.count(QLatin1Char(' ')) != text.size())
        return text.mid(1, text.size() - 2);
    return text;
}

QString unescaped(QStringView s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('\\') && i + 1 < s.size() && isAsciiPunctuation(s.at(i + 1)))
            ++i;
        out.append(s.at(i));
    }
    return out;
}

// The address of an autolink's text, or nothing when it is none.
std::optional<QString> autolinkTarget(QStringView content)
{
    static const QRegularExpression uri(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]{1,31}:[^\\s<>]*$"));
    static const QRegularExpression email(QStringLiteral(
        "^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
        "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    const QString text = content.toString();
    if (uri.match(text).hasMatch())
        return text;
    if (email.match(text).hasMatch())
        return QStringLiteral("mailto:") + text;
    return std::nullopt;
}

// Where each backtick run of the text starts, by length, found in one scan when the first
// code span opens. Openers come in text order, so each length's cursor only moves forward and
// an opener without a closer costs no new search.
class BacktickRuns
{
public:
    // The start of the first run of exactly `length` backticks at or after `from`; -1 if none.
    qsizetype closer(QStringView s, qsizetype from, qsizetype length)
    {
        if (!m_scanned)
            scan(s);
        auto it = m_starts.find(length);
        if (it == m_starts.end())
            return -1;
        Starts &starts = *it;
        while (starts.next < starts.at.size() && starts.at.at(starts.next) < from)
            ++starts.next;
        return starts.next < starts.at.size() ? starts.at.at(starts.next) : -1;
    }

private:
    struct Starts
    {
        QList<qsizetype> at;
        qsizetype next = 0;
    };

    void scan(QStringView s)
    {
        m_scanned = true;
        for (qsizetype i = s.indexOf(QLatin1Char('`')); i >= 0;) {
            const qsizetype run = runLength(s, i, QLatin1Char('`'));
            m_starts[run].at.append(i);
            i = s.indexOf(QLatin1Char('`'), i + run);
        }
    }

    bool m_scanned = false;
    QHash<qsizetype, Starts> m_starts;
};

// What follows a link's "]": "(target "title")", read without looking back at the label.
struct LinkTail
{
    QString target;
    // Just past the closing parenthesis.
    qsizetype end = 0;
};

class LinkTailReader
{
public:
    explicit LinkTailReader(QStringView s) : m_s(s) { }

    std::optional<LinkTail> read(qsizetype close)
    {
        if (close + 1 >= m_s.size() || m_s.at(close + 1) != QLatin1Char('('))
            return std::nullopt;
        m_at = close + 2;
        skipSpaces();
        std::optional<QString> target = destination();
        if (!target)
            return std::nullopt;
        skipSpaces();
        if (!title())
            return std::nullopt;
        skipSpaces();
        if (m_at >= m_s.size() || m_s.at(m_at) != QLatin1Char(')'))
            return std::nullopt;
        return LinkTail {*target, m_at + 1};
    }

private:
    void skipSpaces()
    {
        while (m_at < m_s.size() && isMarkdownSpace(m_s.at(m_at)))
            ++m_at;
    }

    // Every search below stops at a character that starts another search of its kind (a "<",
    // a quote, an opening parenthesis) or after a bounded nesting, so that many failed links
    // in a row never read the same text again and again.
    std::optional<QString> destination()
    {
        if (m_at < m_s.size() && m_s.at(m_at) == QLatin1Char('<')) {
            for (qsizetype i = m_at + 1; i < m_s.size(); ++i) {
                const QChar c = m_s.at(i);
                if (c == QLatin1Char('\\') && i + 1 < m_s.size()
                    && isAsciiPunctuation(m_s.at(i + 1))) {
                    ++i;
                } else if (c == QLatin1Char('>')) {
                    const QString target = unescaped(m_s.mid(m_at + 1, i - m_at - 1));
                    m_at = i + 1;
                    return target;
                } else if (c == QLatin1Char('<') || c == QLatin1Char('\n')) {
                    return std::nullopt;
                }
            }
            return std::nullopt;
        }
        const qsizetype start = m_at;
        int depth = 0;
        for (; m_at < m_s.size(); ++m_at) {
            const QChar c = m_s.at(m_at);
            if (c == QLatin1Char('\\') && m_at + 1 < m_s.size()) {
                ++m_at;
            } else if (isMarkdownSpace(c) || isControl(c)) {
                break;
            } else if (c == QLatin1Char('(')) {
                if (++depth > kMaxDestinationParentheses)
                    return std::nullopt;
            } else if (c == QLatin1Char(')') && depth-- == 0) {
                break;
            }
        }
        return unescaped(m_s.mid(start, m_at - start));
    }

    // An optional title; false when one starts and never ends.
    bool title()
    {
        if (m_at >= m_s.size())
            return true;
        const QChar open = m_s.at(m_at);
        const bool parenthesised = open == QLatin1Char('(');
        const QChar close = parenthesised ? QLatin1Char(')') : open;
        if (open != QLatin1Char('"') && open != QLatin1Char('\'') && !parenthesised)
            return true;
        for (qsizetype i = m_at + 1; i < m_s.size(); ++i) {
            const QChar c = m_s.at(i);
            if (c == QLatin1Char('\\')) {
                ++i;
            } else if (c == close) {
                m_at = i + 1;
                return true;
            } else if (parenthesised && c == QLatin1Char('(')) {
                return false;
            }
        }
        return false;
    }

    QStringView m_s;
    qsizetype m_at = 0;
};

enum class Style : quint8 { strong, emphasis, strike, link, image };

struct Node
{
    enum class Kind : quint8 { text, code, delimiter, open, close };

    Kind kind = Kind::text;
    Style style = Style::strong;
    char16_t mark = 0;
    // The characters a delimiter run still shows.
    int count = 0;
    // Text and code: a stretch of the reader's character buffer. An opening link: the index
    // of its address, -1 when it opens nothing.
    qsizetype start = 0;
    qsizetype length = 0;
    int prev = -1;
    int next = -1;
};

// A run of "*", "_" or "~~" that may still open or close emphasis.
struct Delimiter
{
    int node = -1;
    char16_t mark = 0;
    int originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
    int prev = -1;
    int next = -1;
};

struct Bracket
{
    int node = -1;
    bool image = false;
    // The delimiter on top of the stack when the bracket opened; those above it are the label's.
    int delimiterBottom = -1;
    // The inactive depth when it opened: a link in an image's text keeps the link around the
    // image, as the image shows only text.
    size_t activeFloor = 0;
};

struct RunStyle
{
    bool strong = false;
    bool emphasis = false;
    bool strikethrough = false;
    QString link;
};

void appendRun(QList<InlineRun> &runs, QStringView text, const RunStyle &style, bool code)
{
    if (text.isEmpty())
        return;
    if (!runs.isEmpty()) {
        InlineRun &last = runs.last();
        if (last.strong == style.strong && last.emphasis == style.emphasis
            && last.strikethrough == style.strikethrough && last.code == code
            && last.link == style.link) {
            last.text.append(text);
            return;
        }
    }
    runs.append(InlineRun {text.toString(), style.strong, style.emphasis, style.strikethrough,
                           code, style.link});
}

class Reader
{
public:
    explicit Reader(QStringView s) : m_s(s)
    {
        m_chars.reserve(s.size());
        m_nodes.reserve(std::min<qsizetype>(s.size() / 4 + 8, 1 << 16));
    }

    QList<InlineRun> read()
    {
        while (m_at < m_s.size())
            step();
        flushText();
        processEmphasis(-1);
        return runs();
    }

private:
    void step()
    {
        const QChar c = m_s.at(m_at);
        switch (c.unicode()) {
        case '\\':
            escape();
            return;
        case '`':
            codeSpan();
            return;
        case '<':
            autolink();
            return;
        case '!':
            if (m_at + 1 < m_s.size() && m_s.at(m_at + 1) == QLatin1Char('['))
                openBracket(true);
            else
                literal(1);
            return;
        case '[':
            openBracket(false);
            return;
        case ']':
            closeBracket();
            return;
        case '*':
        case '_':
        case '~':
            delimiterRun(c);
            return;
        default:
            plain();
        }
    }

    // Ordinary characters up to the next one that may start markup, in one piece.
    void plain()
    {
        qsizetype end = m_at + 1;
        while (end < m_s.size() && !isSpecial(m_s.at(end)))
            ++end;
        literal(end - m_at);
    }

    void literal(qsizetype length)
    {
        m_chars.append(m_s.mid(m_at, length));
        m_at += length;
    }

    // Links a new node in between two neighbours; -1 stands for either end of the list.
    int insertBetween(int prev, int next, Node node)
    {
        const int index = int(m_nodes.size());
        node.prev = prev;
        node.next = next;
        (prev >= 0 ? m_nodes[prev].next : m_head) = index;
        (next >= 0 ? m_nodes[next].prev : m_tail) = index;
        m_nodes.push_back(node);
        return index;
    }

    int append(Node node) { return insertBetween(m_tail, -1, node); }
    void insertAfter(int at, Node node) { insertBetween(at, m_nodes[at].next, node); }
    void insertBefore(int at, Node node) { insertBetween(m_nodes[at].prev, at, node); }

    void flushText()
    {
        if (m_chars.size() == m_textStart)
            return;
        Node node;
        node.start = m_textStart;
        node.length = m_chars.size() - m_textStart;
        m_textStart = m_chars.size();
        append(node);
    }

    // A node of its own for characters that a later step may turn into markup.
    int appendOwnText(QStringView text)
    {
        flushText();
        m_chars.append(text);
        Node node;
        node.start = m_textStart;
        node.length = text.size();
        m_textStart = m_chars.size();
        return append(node);
    }

    void escape()
    {
        if (m_at + 1 < m_s.size() && isAsciiPunctuation(m_s.at(m_at + 1))) {
            m_chars.append(m_s.at(m_at + 1));
            m_at += 2;
        } else {
            literal(1);
        }
    }

    void codeSpan()
    {
        const qsizetype run = runLength(m_s, m_at, QLatin1Char('`'));
        const qsizetype closing = m_backticks.closer(m_s, m_at + run, run);
        if (closing < 0) {
            literal(run);
            return;
        }
        flushText();
        m_chars.append(codeSpanText(m_s.mid(m_at + run, closing - m_at - run)));
        Node code;
        code.kind = Node::Kind::code;
        code.start = m_textStart;
        code.length = m_chars.size() - m_textStart;
        m_textStart = m_chars.size();
        append(code);
        m_at = closing + run;
    }

    // An autolink holds no space and no "<", so a lone "<" (as in "a < b") ends its search at
    // the next space rather than at the end of the text.
    qsizetype autolinkEnd() const
    {
        for (qsizetype i = m_at + 1; i < m_s.size(); ++i) {
            const QChar c = m_s.at(i);
            if (c == QLatin1Char('>'))
                return i;
            if (c == QLatin1Char('<') || isMarkdownSpace(c) || isControl(c))
                return -1;
        }
        return -1;
    }

    void autolink()
    {
        const qsizetype close = autolinkEnd();
        const std::optional<QString> target
            = close < 0 ? std::nullopt : autolinkTarget(m_s.mid(m_at + 1, close - m_at - 1));
        if (!target) {
            literal(1);
            return;
        }
        flushText();
        append(linkOpen(*target));
        m_at += 1;
        literal(close - m_at);
        flushText();
        append(closeMarker(Style::link));
        m_at = close + 1;
        // An autolink is a link too: the "[" around it cannot make another.
        m_activeFloor = m_brackets.size();
    }

    void openBracket(bool image)
    {
        const qsizetype length = image ? 2 : 1;
        const int node = appendOwnText(m_s.mid(m_at, length));
        m_brackets.push_back(Bracket {node, image, m_delimiterTop, m_activeFloor});
        m_at += length;
    }

    void popBracket()
    {
        m_brackets.pop_back();
        m_activeFloor = std::min(m_activeFloor, m_brackets.size());
    }

    void closeBracket()
    {
        if (m_brackets.empty()) {
            literal(1);
            return;
        }
        const Bracket bracket = m_brackets.back();
        // A link holds no other link: once one is made, the "[" before it stay text.
        const bool active = bracket.image || m_brackets.size() - 1 >= m_activeFloor;
        const std::optional<LinkTail> tail
            = active ? LinkTailReader(m_s).read(m_at) : std::nullopt;
        if (!tail) {
            popBracket();
            literal(1);
            return;
        }
        flushText();
        processEmphasis(bracket.delimiterBottom);
        if (bracket.image) {
            Node &open = m_nodes[bracket.node];
            open.kind = Node::Kind::open;
            open.style = Style::image;
            append(closeMarker(Style::image));
        } else {
            Node open = linkOpen(tail->target);
            open.prev = m_nodes[bracket.node].prev;
            open.next = m_nodes[bracket.node].next;
            m_nodes[bracket.node] = open;
            append(closeMarker(Style::link));
        }
        popBracket();
        m_activeFloor = bracket.image ? std::min(bracket.activeFloor, m_brackets.size())
                                      : m_brackets.size();
        m_at = tail->end;
    }

    Node linkOpen(const QString &target)
    {
        Node node;
        node.kind = Node::Kind::open;
        node.style = Style::link;
        node.start = -1;
        if (const std::optional<QUrl> url = openableLink(target)) {
            node.start = m_links.size();
            m_links.append(url->toString(QUrl::FullyEncoded));
        }
        return node;
    }

    static Node closeMarker(Style style)
    {
        Node node;
        node.kind = Node::Kind::close;
        node.style = style;
        return node;
    }

    void delimiterRun(QChar mark)
    {
        const qsizetype run = runLength(m_s, m_at, mark);
        // Strikethrough takes exactly two tildes; other runs of them are text.
        if (mark == QLatin1Char('~') && run != 2) {
            literal(run);
            return;
        }
        const QChar before = m_at > 0 ? m_s.at(m_at - 1) : QLatin1Char(' ');
        const QChar after = m_at + run < m_s.size() ? m_s.at(m_at + run) : QLatin1Char(' ');
        const bool left = !isMarkdownSpace(after)
            && (!isMarkdownPunctuation(after) || isMarkdownSpace(before)
                || isMarkdownPunctuation(before));
        const bool right = !isMarkdownSpace(before)
            && (!isMarkdownPunctuation(before) || isMarkdownSpace(after)
                || isMarkdownPunctuation(after));
        const bool underscore = mark == QLatin1Char('_');
        Delimiter delimiter;
        delimiter.mark = mark.unicode();
        delimiter.originalCount = int(std::min<qsizetype>(run, INT_MAX));
        delimiter.canOpen = left && (!underscore || !right || isMarkdownPunctuation(before));
        delimiter.canClose = right && (!underscore || !left || isMarkdownPunctuation(after));
        flushText();
        Node node;
        node.kind = Node::Kind::delimiter;
        node.mark = mark.unicode();
        node.count = delimiter.originalCount;
        delimiter.node = append(node);
        pushDelimiter(delimiter);
        m_at += run;
    }

    void pushDelimiter(Delimiter delimiter)
    {
        const int index = int(m_delimiters.size());
        delimiter.prev = m_delimiterTop;
        if (m_delimiterTop >= 0)
            m_delimiters[m_delimiterTop].next = index;
        m_delimiterTop = index;
        m_delimiters.push_back(delimiter);
    }

    void unlinkDelimiter(int index)
    {
        Delimiter &d = m_delimiters[index];
        if (d.prev >= 0)
            m_delimiters[d.prev].next = d.next;
        if (d.next >= 0)
            m_delimiters[d.next].prev = d.prev;
        else
            m_delimiterTop = d.prev;
    }

    bool matches(const Delimiter &opener, const Delimiter &closer) const
    {
        if (opener.mark != closer.mark || !opener.canOpen || m_nodes[opener.node].count == 0)
            return false;
        if (closer.mark == u'~')
            return m_nodes[opener.node].count == m_nodes[closer.node].count;
        // The rule of three keeps "*a**b*" from pairing the wrong runs.
        const bool either = opener.canClose || closer.canOpen;
        const int sum = opener.originalCount % 3 + closer.originalCount % 3;
        return !(either && sum % 3 == 0
                 && !(opener.originalCount % 3 == 0 && closer.originalCount % 3 == 0));
    }

    static int markIndex(char16_t mark) { return mark == u'*' ? 0 : mark == u'_' ? 1 : 2; }

    // Pairs the delimiter runs above `bottom`, the innermost closer first, and takes them off
    // the stack. A closer that finds no opener records how far down it looked, so the next
    // closer of its kind never looks there again.
    void processEmphasis(int bottom)
    {
        int closer = m_delimiterTop;
        if (closer <= bottom)
            return;
        while (m_delimiters[closer].prev > bottom)
            closer = m_delimiters[closer].prev;
        std::array<int, 18> openersBottom;
        openersBottom.fill(bottom);
        while (closer >= 0) {
            const Delimiter &c = m_delimiters[closer];
            if (!c.canClose || m_nodes[c.node].count == 0) {
                closer = c.next;
                continue;
            }
            int &floor = openersBottom[markIndex(c.mark) * 6 + (c.originalCount % 3) * 2
                                       + (c.canOpen ? 1 : 0)];
            int opener = c.prev;
            while (opener > bottom && opener > floor && !matches(m_delimiters[opener], c))
                opener = m_delimiters[opener].prev;
            if (opener <= bottom || opener <= floor) {
                floor = std::max(c.prev, bottom);
                const int next = c.next;
                if (!c.canOpen)
                    unlinkDelimiter(closer);
                closer = next;
                continue;
            }
            pair(opener, closer);
            if (m_nodes[m_delimiters[opener].node].count == 0)
                unlinkDelimiter(opener);
            if (m_nodes[m_delimiters[closer].node].count == 0) {
                const int next = m_delimiters[closer].next;
                unlinkDelimiter(closer);
                closer = next;
            }
        }
        // What is left above the bottom stays text.
        m_delimiterTop = bottom;
        if (bottom >= 0)
            m_delimiters[bottom].next = -1;
    }

    void pair(int opener, int closer)
    {
        Delimiter &o = m_delimiters[opener];
        Delimiter &c = m_delimiters[closer];
        Node &openNode = m_nodes[o.node];
        Node &closeNode = m_nodes[c.node];
        const int used = c.mark == u'~'                                  ? 2
            : (closeNode.count >= 2 && openNode.count >= 2) ? 2
                                                            : 1;
        openNode.count -= used;
        closeNode.count -= used;
        const Style style = c.mark == u'~' ? Style::strike
            : used == 2                    ? Style::strong
                                           : Style::emphasis;
        const int openAt = o.node;
        const int closeAt = c.node;
        // The runs between the pair stay text.
        o.next = closer;
        c.prev = opener;
        Node open;
        open.kind = Node::Kind::open;
        open.style = style;
        insertAfter(openAt, open);
        insertBefore(closeAt, closeMarker(style));
    }

    // The nodes in order as styled runs. Inside an image only its text counts: the styles
    // around it apply, its own markup does not.
    QList<InlineRun> runs() const
    {
        QList<InlineRun> runs;
        std::array<int, 3> depth {0, 0, 0};
        int imageDepth = 0;
        RunStyle live;
        RunStyle frozen;
        for (int i = m_head; i >= 0; i = m_nodes[i].next) {
            const Node &node = m_nodes[i];
            const RunStyle &style = imageDepth > 0 ? frozen : live;
            switch (node.kind) {
            case Node::Kind::text:
                appendRun(runs, QStringView(m_chars).mid(node.start, node.length), style, false);
                break;
            case Node::Kind::code:
                appendRun(runs, QStringView(m_chars).mid(node.start, node.length), style,
                          imageDepth == 0);
                break;
            case Node::Kind::delimiter:
                if (node.count > 0)
                    appendRun(runs, QString(node.count, QChar(node.mark)), style, false);
                break;
            case Node::Kind::open:
            case Node::Kind::close: {
                const int step = node.kind == Node::Kind::open ? 1 : -1;
                switch (node.style) {
                case Style::image:
                    if (step > 0 && imageDepth == 0)
                        frozen = live;
                    imageDepth += step;
                    break;
                case Style::link:
                    live.link = step > 0 && node.start >= 0 ? m_links.at(node.start) : QString();
                    break;
                default:
                    depth[int(node.style)] += step;
                    live.strong = depth[0] > 0;
                    live.emphasis = depth[1] > 0;
                    live.strikethrough = depth[2] > 0;
                }
                break;
            }
            }
        }
        return runs;
    }

    QStringView m_s;
    qsizetype m_at = 0;
    // Every character shown, in order; text and code nodes are stretches of it.
    QString m_chars;
    qsizetype m_textStart = 0;
    std::vector<Node> m_nodes;
    int m_head = -1;
    int m_tail = -1;
    std::vector<Delimiter> m_delimiters;
    int m_delimiterTop = -1;
    std::vector<Bracket> m_brackets;
    // Brackets below this depth of the stack are inactive for links (not for images).
    size_t m_activeFloor = 0;
    QStringList m_links;
    BacktickRuns m_backticks;
};

} // namespace

QList<InlineRun> parse(const QString &text)
{
    return Reader(text).read();
}

std::optional<QUrl> openableLink(const QString &target)
{
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
    const bool mail = scheme == QLatin1String("mailto") && !url.path().isEmpty();
    return web || mail ? std::optional<QUrl>(url) : std::nullopt;
}

} // namespace vantorel::InlineMarkdown
