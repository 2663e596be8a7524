#include "InlineMarkdown.h"

#include <QRegularExpression>

namespace vantorel::InlineMarkdown {

namespace {

struct Node
{
    enum class Kind { text, code, delimiter, emphasis, strong, strike, link };

    Kind kind = Kind::text;
    // The text of a text or code node; the openable address of a link (empty when none).
    QString text;
    QList<Node> children;
    QChar mark;
    int count = 0;
    int originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
};

bool isAsciiPunctuation(QChar c)
{
    return c.unicode() < 128 && c.isPrint() && !c.isLetterOrNumber() && c != QLatin1Char(' ');
}

bool isMarkdownSpace(QChar c)
{
    return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\f')
        || c == QLatin1Char('\r') || c.category() == QChar::Separator_Space;
}

bool isMarkdownPunctuation(QChar c)
{
    return c.isPunct() || c.isSymbol();
}

qsizetype runLength(QStringView s, qsizetype at, QChar c)
{
    qsizetype end = at;
    while (end < s.size() && s.at(end) == c)
        ++end;
    return end - at;
}

// Where the backtick run of exactly `length` that closes a code span starts, searching from
// `from`; -1 when none does.
qsizetype closingBackticks(QStringView s, qsizetype from, qsizetype length)
{
    qsizetype at = s.indexOf(QLatin1Char('`'), from);
    while (at >= 0) {
        const qsizetype run = runLength(s, at, QLatin1Char('`'));
        if (run == length)
            return at;
        at = s.indexOf(QLatin1Char('`'), at + run);
    }
    return -1;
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

QString plainText(const QList<Node> &nodes)
{
    QString out;
    for (const Node &node : nodes) {
        if (node.kind == Node::Kind::delimiter)
            out.append(QString(node.count, node.mark));
        else
            out.append(node.text.isEmpty() || node.kind == Node::Kind::link
                           ? plainText(node.children)
                           : node.text);
    }
    return out;
}

bool containsLink(const QList<Node> &nodes)
{
    return std::any_of(nodes.begin(), nodes.end(), [](const Node &node) {
        return node.kind == Node::Kind::link || containsLink(node.children);
    });
}

struct LinkSyntax
{
    QStringView label;
    QString target;
    // Just past the closing parenthesis.
    qsizetype end = 0;
};

// Reads `[label](target "title")` from the bracket at `open`.
class LinkReader
{
public:
    explicit LinkReader(QStringView s) : m_s(s) { }

    std::optional<LinkSyntax> read(qsizetype open)
    {
        const qsizetype close = matchingBracket(open + 1);
        if (close < 0 || close + 1 >= m_s.size() || m_s.at(close + 1) != QLatin1Char('('))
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
        return LinkSyntax {m_s.mid(open + 1, close - open - 1), *target, m_at + 1};
    }

private:
    // Code spans and escapes hide brackets; nested pairs are part of the label.
    qsizetype matchingBracket(qsizetype from) const
    {
        int depth = 0;
        for (qsizetype i = from; i < m_s.size(); ++i) {
            const QChar c = m_s.at(i);
            if (c == QLatin1Char('\\')) {
                ++i;
            } else if (c == QLatin1Char('`')) {
                const qsizetype run = runLength(m_s, i, c);
                const qsizetype closing = closingBackticks(m_s, i + run, run);
                i = closing < 0 ? i + run - 1 : closing + run - 1;
            } else if (c == QLatin1Char('[')) {
                ++depth;
            } else if (c == QLatin1Char(']') && depth-- == 0) {
                return i;
            }
        }
        return -1;
    }

    void skipSpaces()
    {
        while (m_at < m_s.size() && isMarkdownSpace(m_s.at(m_at)))
            ++m_at;
    }

    std::optional<QString> destination()
    {
        if (m_at < m_s.size() && m_s.at(m_at) == QLatin1Char('<')) {
            const qsizetype close = m_s.indexOf(QLatin1Char('>'), m_at + 1);
            if (close < 0 || m_s.mid(m_at + 1, close - m_at - 1).contains(QLatin1Char('<')))
                return std::nullopt;
            const QString target = unescaped(m_s.mid(m_at + 1, close - m_at - 1));
            m_at = close + 1;
            return target;
        }
        const qsizetype start = m_at;
        int depth = 0;
        for (; m_at < m_s.size(); ++m_at) {
            const QChar c = m_s.at(m_at);
            if (c == QLatin1Char('\\') && m_at + 1 < m_s.size())
                ++m_at;
            else if (isMarkdownSpace(c) || c.category() == QChar::Other_Control)
                break;
            else if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')') && depth-- == 0)
                break;
        }
        return unescaped(m_s.mid(start, m_at - start));
    }

    // An optional title; false when one starts and never ends.
    bool title()
    {
        if (m_at >= m_s.size())
            return true;
        const QChar open = m_s.at(m_at);
        const QChar close = open == QLatin1Char('(') ? QLatin1Char(')') : open;
        if (open != QLatin1Char('"') && open != QLatin1Char('\'') && open != QLatin1Char('('))
            return true;
        for (qsizetype i = m_at + 1; i < m_s.size(); ++i) {
            if (m_s.at(i) == QLatin1Char('\\'))
                ++i;
            else if (m_s.at(i) == close) {
                m_at = i + 1;
                return true;
            }
        }
        return false;
    }

    QStringView m_s;
    qsizetype m_at = 0;
};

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

void processEmphasis(QList<Node> &nodes);

// One level of inline text: the nodes in order, emphasis still as delimiter runs.
class NodeReader
{
public:
    explicit NodeReader(QStringView s) : m_s(s) { }

    QList<Node> read()
    {
        while (m_at < m_s.size())
            step();
        flushText();
        return std::move(m_nodes);
    }

private:
    void step()
    {
        const QChar c = m_s.at(m_at);
        if (c == QLatin1Char('\\'))
            escape();
        else if (c == QLatin1Char('`'))
            codeSpan();
        else if (c == QLatin1Char('<'))
            autolink();
        else if (c == QLatin1Char('!') && m_at + 1 < m_s.size()
                 && m_s.at(m_at + 1) == QLatin1Char('['))
            link(true);
        else if (c == QLatin1Char('['))
            link(false);
        else if (c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~'))
            delimiterRun(c);
        else
            literal(1);
    }

    void literal(qsizetype length)
    {
        m_text.append(m_s.mid(m_at, length));
        m_at += length;
    }

    void flushText()
    {
        if (m_text.isEmpty())
            return;
        m_nodes.append(
            Node {Node::Kind::text, std::exchange(m_text, {}), {}, {}, 0, 0, false, false});
    }

    void append(Node node)
    {
        flushText();
        m_nodes.append(std::move(node));
    }

    void escape()
    {
        if (m_at + 1 < m_s.size() && isAsciiPunctuation(m_s.at(m_at + 1))) {
            m_text.append(m_s.at(m_at + 1));
            m_at += 2;
        } else {
            literal(1);
        }
    }

    void codeSpan()
    {
        const qsizetype run = runLength(m_s, m_at, QLatin1Char('`'));
        const qsizetype closing = closingBackticks(m_s, m_at + run, run);
        if (closing < 0) {
            literal(run);
            return;
        }
        Node code;
        code.kind = Node::Kind::code;
        code.text = codeSpanText(m_s.mid(m_at + run, closing - m_at - run));
        append(std::move(code));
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
            if (c == QLatin1Char('<') || isMarkdownSpace(c) || c.category() == QChar::Other_Control)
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
        const QString shown = m_s.mid(m_at + 1, close - m_at - 1).toString();
        append(linkNode(*target, {Node {Node::Kind::text, shown, {}, {}, 0, 0, false, false}}));
        m_at = close + 1;
    }

    void link(bool image)
    {
        const qsizetype open = image ? m_at + 1 : m_at;
        const std::optional<LinkSyntax> syntax = LinkReader(m_s).read(open);
        QList<Node> label;
        if (syntax) {
            label = NodeReader(syntax->label).read();
            processEmphasis(label);
        }
        // A link may hold an image but never another link.
        if (!syntax || (!image && containsLink(label))) {
            literal(open - m_at + 1);
            return;
        }
        if (image)
            append(Node {Node::Kind::text, plainText(label), {}, {}, 0, 0, false, false});
        else
            append(linkNode(syntax->target, std::move(label)));
        m_at = syntax->end;
    }

    static Node linkNode(const QString &target, QList<Node> label)
    {
        Node node;
        node.kind = Node::Kind::link;
        if (const std::optional<QUrl> url = openableLink(target))
            node.text = url->toString(QUrl::FullyEncoded);
        node.children = std::move(label);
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
        Node node;
        node.kind = Node::Kind::delimiter;
        node.mark = mark;
        node.count = node.originalCount = int(run);
        const bool underscore = mark == QLatin1Char('_');
        node.canOpen = left && (!underscore || !right || isMarkdownPunctuation(before));
        node.canClose = right && (!underscore || !left || isMarkdownPunctuation(after));
        append(std::move(node));
        m_at += run;
    }

    QStringView m_s;
    qsizetype m_at = 0;
    QString m_text;
    QList<Node> m_nodes;
};

bool matches(const Node &opener, const Node &closer)
{
    if (opener.kind != Node::Kind::delimiter || opener.mark != closer.mark || !opener.canOpen
        || opener.count == 0)
        return false;
    if (closer.mark == QLatin1Char('~'))
        return opener.count == closer.count;
    // The rule of three keeps "*a**b*" from pairing the wrong runs.
    const bool either = opener.canClose || closer.canOpen;
    const int sum = opener.originalCount + closer.originalCount;
    return !(either && sum % 3 == 0
             && !(opener.originalCount % 3 == 0 && closer.originalCount % 3 == 0));
}

qsizetype openerFor(const QList<Node> &nodes, qsizetype closer)
{
    for (qsizetype i = closer - 1; i >= 0; --i) {
        if (matches(nodes.at(i), nodes.at(closer)))
            return i;
    }
    return -1;
}

// Pairs delimiter runs from the left, the innermost closer first; the nodes between a pair
// move into the emphasis node that replaces them.
void processEmphasis(QList<Node> &nodes)
{
    qsizetype i = 0;
    while (i < nodes.size()) {
        const Node &closer = nodes.at(i);
        const qsizetype opener
            = closer.kind == Node::Kind::delimiter && closer.canClose && closer.count > 0
            ? openerFor(nodes, i)
            : -1;
        if (opener < 0) {
            ++i;
            continue;
        }
        const int used = closer.mark == QLatin1Char('~')         ? 2
            : (closer.count >= 2 && nodes.at(opener).count >= 2) ? 2
                                                                 : 1;
        Node wrapped;
        wrapped.kind = closer.mark == QLatin1Char('~') ? Node::Kind::strike
            : used == 2                                ? Node::Kind::strong
                                                       : Node::Kind::emphasis;
        wrapped.children = nodes.mid(opener + 1, i - opener - 1);
        nodes.remove(opener + 1, i - opener - 1);
        nodes.insert(opener + 1, std::move(wrapped));
        i = opener + 2;
        nodes[opener].count -= used;
        nodes[i].count -= used;
        if (nodes.at(opener).count == 0) {
            nodes.removeAt(opener);
            --i;
        }
        if (nodes.at(i).count == 0)
            nodes.removeAt(i);
    }
}

struct RunStyle
{
    bool strong = false;
    bool emphasis = false;
    bool strikethrough = false;
    QString link;
};

void appendRun(QList<InlineRun> &runs, const QString &text, const RunStyle &style, bool code)
{
    if (text.isEmpty())
        return;
    InlineRun run {text, style.strong, style.emphasis, style.strikethrough, code, style.link};
    if (!runs.isEmpty()) {
        InlineRun &last = runs.last();
        InlineRun probe = run;
        probe.text = last.text;
        if (probe == last) {
            last.text.append(text);
            return;
        }
    }
    runs.append(std::move(run));
}

void flatten(const QList<Node> &nodes, const RunStyle &style, QList<InlineRun> &runs)
{
    for (const Node &node : nodes) {
        RunStyle inner = style;
        switch (node.kind) {
        case Node::Kind::text:
            appendRun(runs, node.text, style, false);
            break;
        case Node::Kind::code:
            appendRun(runs, node.text, style, true);
            break;
        case Node::Kind::delimiter:
            appendRun(runs, QString(node.count, node.mark), style, false);
            break;
        case Node::Kind::emphasis:
            inner.emphasis = true;
            flatten(node.children, inner, runs);
            break;
        case Node::Kind::strong:
            inner.strong = true;
            flatten(node.children, inner, runs);
            break;
        case Node::Kind::strike:
            inner.strikethrough = true;
            flatten(node.children, inner, runs);
            break;
        case Node::Kind::link:
            if (!node.text.isEmpty())
                inner.link = node.text;
            flatten(node.children, inner, runs);
            break;
        }
    }
}

} // namespace

QList<InlineRun> parse(const QString &text)
{
    QList<Node> nodes = NodeReader(text).read();
    processEmphasis(nodes);
    QList<InlineRun> runs;
    flatten(nodes, {}, runs);
    return runs;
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
