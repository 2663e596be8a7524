#include "MCPHttpHead.h"

#include "core/platform/BlankText.h"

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

// Whether the request line has a method and at least one word after it.
std::optional<QStringView> requestMethod(QStringView requestLine)
{
    std::optional<QStringView> method;
    for (const QStringView word : requestLine.tokenize(u' ', Qt::SkipEmptyParts)) {
        if (method)
            return method;
        method = word;
    }
    return std::nullopt;
}

} // namespace

MCPHeadCut cutHTTPHead(const QByteArray &buffer, const MCPServerLimits &limits)
{
    const qsizetype end = buffer.indexOf(kHeadEnd);
    const qsizetype headBytes = end < 0 ? buffer.size() : end + kHeadEnd.size();
    if (headBytes > limits.maxHeadBytes)
        return MCPHeadCut::refused(kHeadTooLarge);
    const QByteArrayView headView = QByteArrayView(buffer).first(end < 0 ? buffer.size() : end);
    if (headView.count("\r\n") >= limits.maxHeadLines)
        return MCPHeadCut::refused(kHeadTooLarge);
    if (end < 0)
        return {};

    const std::optional<QString> text = strictUtf8(headView);
    if (!text)
        return MCPHeadCut::refused(kBadRequest);
    const QStringView whole(*text);
    constexpr QStringView kLineEnd = u"\r\n";
    qsizetype lineEnd = whole.indexOf(kLineEnd);
    const std::optional<QStringView> method
        = requestMethod(lineEnd < 0 ? whole : whole.first(lineEnd));
    if (!method)
        return MCPHeadCut::refused(kBadRequest);

    MCPHeadCut cut;
    cut.state = MCPHeadCut::State::whole;
    cut.headBytes = headBytes;
    cut.head.method = method->toString();
    while (lineEnd >= 0) {
        const qsizetype start = lineEnd + kLineEnd.size();
        lineEnd = whole.indexOf(kLineEnd, start);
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
