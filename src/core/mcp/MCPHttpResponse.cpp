/*
 * Builds the bytes of HTTP answers and the JSON inside them. mcpReplyBody serialises a whole
 * object through Qt and then escapes its slashes; mcpAppendJSONString writes a single string by
 * hand and leaves slashes plain, so a body put together from it still needs one pass of
 * mcpEscapedSlashes. mcpHttpResponse puts the finished body behind its headers.
 */
#include "MCPHttpResponse.h"

#include <QJsonDocument>

namespace vantorel {

QByteArray mcpHttpResponse(const QByteArray &status, const std::optional<QByteArray> &body,
                           bool keepAlive)
{
    QByteArray bytes;
    // The fixed text takes at most 87 bytes, which leaves 13 of the 100 for the digits of the
    // length.
    bytes.reserve(status.size() + (body ? body->size() : 0) + 100);
    bytes += "HTTP/1.1 ";
    bytes += status;
    // A body that is present but empty still gets a Content-Type; only an absent one drops it.
    if (body) {
        bytes += "\r\nContent-Type: application/json\r\nContent-Length: ";
        bytes += QByteArray::number(body->size());
    } else {
        bytes += "\r\nContent-Length: 0";
    }
    bytes += keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
    if (body)
        bytes += *body;
    return bytes;
}

QByteArray mcpReplyBody(const QJsonObject &reply)
{
    QByteArray json = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    if (json.isEmpty())
        return QByteArrayLiteral("{}");
    return mcpEscapedSlashes(std::move(json));
}

QByteArray mcpEscapedSlashes(QByteArray json)
{
    // A slash only occurs inside strings in JSON, so every one can take the escape.
    if (!json.contains('/'))
        return json;
    // One pass only: a second would turn \/ into \\/, which reads as an escaped backslash followed
    // by a slash.
    return json.replace('/', QByteArrayLiteral("\\/"));
}

void mcpAppendJSONString(QByteArray &out, QStringView text)
{
    constexpr char hex[] = "0123456789abcdef";
    const qsizetype from = out.size();
    // Room for the worst case, six bytes for each UTF-16 unit, so the loop writes unchecked.
    out.resize(from + text.size() * 6 + 2);
    // Taken after the resize, which may move the buffer.
    char *to = out.data() + from;
    const auto escaped = [&](char16_t c) {
        *to++ = '\\';
        *to++ = 'u';
        for (int shift = 12; shift >= 0; shift -= 4)
            *to++ = hex[(c >> shift) & 0xf];
    };
    const auto pair = [&](char letter) {
        *to++ = '\\';
        *to++ = letter;
    };
    *to++ = '"';
    const char16_t *at = text.utf16();
    const char16_t *const end = at + text.size();
    while (at != end) {
        const char16_t c = *at++;
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            *to++ = char(c);
        } else if (c < 0x80) {
            switch (c) {
            case u'"': pair('"'); break;
            case u'\\': pair('\\'); break;
            case u'\b': pair('b'); break;
            case u'\f': pair('f'); break;
            case u'\n': pair('n'); break;
            case u'\r': pair('r'); break;
            case u'\t': pair('t'); break;
            default: escaped(c);
            }
        } else if (c < 0x800) {
            *to++ = char(0xc0 | (c >> 6));
            *to++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && at != end && QChar::isLowSurrogate(*at)) {
            // The pair takes two units and gives four bytes: D83D DE00 is U+1F600 and becomes F0
            // 9F 98 80.
            const char32_t code = QChar::surrogateToUcs4(c, *at++);
            *to++ = char(0xf0 | (code >> 18));
            *to++ = char(0x80 | ((code >> 12) & 0x3f));
            *to++ = char(0x80 | ((code >> 6) & 0x3f));
            *to++ = char(0x80 | (code & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            escaped(c);
        } else {
            *to++ = char(0xe0 | (c >> 12));
            *to++ = char(0x80 | ((c >> 6) & 0x3f));
            *to++ = char(0x80 | (c & 0x3f));
        }
    }
    *to++ = '"';
    // Cuts off the room not used: a text of two ASCII letters gets 14 bytes and keeps 4.
    out.truncate(to - out.constData());
}

} // namespace vantorel
