#include "MCPHttpHead.h"

#include "core/platform/BlankText.h"

#include <QByteArrayMatcher>
#include <QStringDecoder>
#include <limits>

namespace vantorel {

namespace {

constexpr QByteArrayView kHeadEnd = "\r\n\r\n";
const QByteArray kBadRequest = QByteArrayLiteral("400 Bad Request");
const QByteArray kHeadTooLarge = QByteArrayLiteral("431 Request Header Fields Too Large");
const QByteArray kBodyTooLarge = QByteArrayLiteral("413 Payload Too Large");

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The body length a "content-length" value gives: absent is none (0); anything but decimal
// digits, or any Transfer-Encoding, is refused, as the length a peer in between reads could
// differ from ours; a number too large for the limit (or for 64 bits) is refused as too large.
struct BodyLength
{
    qint64 length = 0;
    QByteArray refusal;
};

BodyLength bodyLength(const MCPHttpHead &head, const MCPServerLimits &limits)
{
    if (head.headers.contains(QStringLiteral("transfer-encoding")))
        return {0, kBadRequest};
    const auto value = head.headers.constFind(QStringLiteral("content-length"));
    if (value == head.headers.constEnd())
        return {};
    if (value->isEmpty())
        return {0, kBadRequest};
    qint64 length = 0;
    for (const QChar c : *value) {
        if (c < u'0' || c > u'9')
            return {0, kBadRequest};
        if (length > (std::numeric_limits<qint64>::max() - 9) / 10)
            return {0, kBodyTooLarge};
        length = length * 10 + (c.unicode() - u'0');
    }
    if (length > limits.maxBodyBytes)
        return {0, kBodyTooLarge};
    return {length, {}};
}

// A header given twice: two lengths that differ, or two hosts, leave the request's framing
// or its target open to reading; any other repeated header replaces the earlier one.
bool conflicts(const MCPHttpHead &head, const QString &name, const QString &value)
{
    const auto earlier = head.headers.constFind(name);
    if (earlier == head.headers.constEnd())
        return false;
    return name == QLatin1String("host")
        || (name == QLatin1String("content-length") && *earlier != value);
}

// The same as toLower(), without a round through the Unicode tables for the ASCII names
// every client sends.
QString lowerCasedName(QStringView name)
{
    QString lower(name.size(), Qt::Uninitialized);
    QChar *out = lower.data();
    for (const QChar c : name) {
        if (c.unicode() >= 0x80)
            return name.toString().toLower();
        *out++ = c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
    }
    return lower;
}

// The method when the request line has at least one word after it.
std::optional<QStringView> requestMethod(QStringView requestLine)
{
    qsizetype start = 0;
    while (start < requestLine.size() && requestLine[start] == u' ')
        ++start;
    const qsizetype stop = requestLine.indexOf(u' ', start);
    if (stop < 0)
        return std::nullopt;
    for (qsizetype i = stop; i < requestLine.size(); ++i) {
        if (requestLine[i] != u' ')
            return requestLine.sliced(start, stop - start);
    }
    return std::nullopt;
}

// Where the next "\r\n" at or after from begins, or -1. Looking for the line feed alone
// takes the quick single-character search.
qsizetype lineBreakAt(QStringView text, qsizetype from)
{
    for (qsizetype feed = text.indexOf(u'\n', from); feed >= 0;
         feed = text.indexOf(u'\n', feed + 1)) {
        if (feed > from && text[feed - 1] == u'\r')
            return feed - 1;
    }
    return -1;
}

// How many "\r\n" the bytes hold.
qsizetype lineBreaks(QByteArrayView bytes)
{
    qsizetype count = 0;
    for (qsizetype feed = bytes.indexOf('\n'); feed >= 0; feed = bytes.indexOf('\n', feed + 1)) {
        if (feed > 0 && bytes[feed - 1] == '\r')
            ++count;
    }
    return count;
}

} // namespace

MCPHeadCut cutHTTPHead(const QByteArray &buffer, const MCPServerLimits &limits)
{
    static constexpr auto kHeadEndMatcher = qMakeStaticByteArrayMatcher("\r\n\r\n");
    const qsizetype end = kHeadEndMatcher.indexIn(buffer);
    const qsizetype headBytes = end < 0 ? buffer.size() : end + kHeadEnd.size();
    if (headBytes > limits.maxHeadBytes)
        return MCPHeadCut::refused(kHeadTooLarge);
    const QByteArrayView headView = QByteArrayView(buffer).first(end < 0 ? buffer.size() : end);
    if (lineBreaks(headView) >= limits.maxHeadLines)
        return MCPHeadCut::refused(kHeadTooLarge);
    if (end < 0)
        return {};

    const std::optional<QString> text = strictUtf8(headView);
    if (!text)
        return MCPHeadCut::refused(kBadRequest);
    const QStringView whole(*text);
    qsizetype lineEnd = lineBreakAt(whole, 0);
    const std::optional<QStringView> method
        = requestMethod(lineEnd < 0 ? whole : whole.first(lineEnd));
    if (!method)
        return MCPHeadCut::refused(kBadRequest);

    MCPHeadCut cut;
    cut.state = MCPHeadCut::State::whole;
    cut.headBytes = headBytes;
    cut.head.method = method->toString();
    while (lineEnd >= 0) {
        const qsizetype start = lineEnd + 2;
        lineEnd = lineBreakAt(whole, start);
        const QStringView line
            = whole.sliced(start, (lineEnd < 0 ? whole.size() : lineEnd) - start);
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = lowerCasedName(trimmedOfBlanks(line.first(colon)));
        const QString value = trimmedOfBlanks(line.mid(colon + 1)).toString();
        if (conflicts(cut.head, name, value))
            return MCPHeadCut::refused(kBadRequest);
        cut.head.headers.insert(name, value);
    }
    const BodyLength length = bodyLength(cut.head, limits);
    if (!length.refusal.isEmpty())
        return MCPHeadCut::refused(length.refusal);
    cut.head.bodyLength = length.length;
    return cut;
}

} // namespace vantorel
