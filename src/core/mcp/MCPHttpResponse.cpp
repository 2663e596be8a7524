#include "MCPHttpResponse.h"

#include <QJsonDocument>

namespace vantorel {

QByteArray mcpHttpResponse(const QByteArray &status, const std::optional<QByteArray> &body,
                           bool keepAlive)
{
    QByteArray bytes = "HTTP/1.1 " + status + "\r\n";
    if (body)
        bytes += "Content-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body->size()) + "\r\n";
    else
        bytes += "Content-Length: 0\r\n";
    bytes += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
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
    return json.replace('/', QByteArrayLiteral("\\/"));
}

} // namespace vantorel
