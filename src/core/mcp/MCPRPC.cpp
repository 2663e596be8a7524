#include "MCPRPC.h"

#include "MCPHttpResponse.h"
#include "core/platform/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vantorel {

namespace {

std::optional<QJsonValue> requestID(const QJsonObject &request)
{
    const auto id = request.constFind(QStringLiteral("id"));
    if (id == request.constEnd())
        return std::nullopt;
    return *id;
}

QJsonObject objectMember(const QJsonObject &object, const QString &key)
{
    return object.value(key).toObject();
}

QJsonObject initializeResult(const QJsonObject &params)
{
    const QString asked = params.value(QStringLiteral("protocolVersion")).toString();
    const QStringList &spoken = mcpProtocolVersions();
    return {{QStringLiteral("protocolVersion"), spoken.contains(asked) ? asked : spoken.first()},
            {QStringLiteral("capabilities"),
             QJsonObject {{QStringLiteral("tools"),
                           QJsonObject {{QStringLiteral("listChanged"), false}}}}},
            {QStringLiteral("serverInfo"),
             QJsonObject {{QStringLiteral("name"), QStringLiteral("Vantorel")},
                          {QStringLiteral("version"), QStringLiteral("0.1")}}}};
}

// A value as Qt writes it in compact JSON: inside an array whose brackets are then dropped.
QByteArray compactValue(const QJsonValue &value)
{
    const QByteArray inArray = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return inArray.sliced(1, inArray.size() - 2);
}

// A text as Qt writes it in compact JSON: UTF-8, with the quote, the backslash and the control
// characters escaped, and a surrogate without its other half as its \u escape.
void appendJSONString(QByteArray &out, QStringView text)
{
    constexpr char hex[] = "0123456789abcdef";
    const auto escaped = [&](char16_t c) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(c >> shift) & 0xf];
    };
    out += '"';
    const char16_t *at = text.utf16();
    const char16_t *const end = at + text.size();
    while (at != end) {
        const char16_t c = *at++;
        if (c < 0x80) {
            switch (c) {
            case u'"': out += "\\\""; break;
            case u'\\': out += "\\\\"; break;
            case u'\b': out += "\\b"; break;
            case u'\f': out += "\\f"; break;
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                    escaped(c);
                else
                    out += char(c);
            }
        } else if (c < 0x800) {
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && at != end && QChar::isLowSurrogate(*at)) {
            const char32_t code = QChar::surrogateToUcs4(c, *at++);
            out += char(0xf0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3f));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            escaped(c);
        } else {
            out += char(0xe0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        }
    }
    out += '"';
}

// The body mcpReplyBody writes for mcpRPCResult's reply, its result given as compact JSON.
// A compact object writes its members in key order: "id", "jsonrpc", "result".
QByteArray resultReplyBody(QByteArrayView result, const std::optional<QJsonValue> &id)
{
    const QByteArray idText = compactValue(id.value_or(QJsonValue::Null));
    QByteArray body;
    body.reserve(idText.size() + result.size() + 32);
    body += "{\"id\":";
    body += idText;
    body += ",\"jsonrpc\":\"2.0\",\"result\":";
    body += result;
    body += '}';
    return mcpEscapedSlashes(std::move(body));
}

QJsonObject methodNotFound(const QString &method, const QJsonValue &id)
{
    return mcpRPCError(-32601, QStringLiteral("method not found: ") + method, id);
}

} // namespace

const QStringList &mcpProtocolVersions()
{
    static const QStringList versions {QStringLiteral("2025-06-18"), QStringLiteral("2025-03-26")};
    return versions;
}

QJsonObject mcpRPCError(int code, const QString &message, const QJsonValue &id)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), id},
            {QStringLiteral("error"),
             QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

QJsonObject mcpRPCResult(const QJsonObject &result, const std::optional<QJsonValue> &id)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), id.value_or(QJsonValue::Null)},
            {QStringLiteral("result"), result}};
}

QJsonObject mcpToolCallResult(const MCPCallResult &call)
{
    return {{QStringLiteral("content"),
             QJsonArray {QJsonObject {{QStringLiteral("type"), QStringLiteral("text")},
                                      {QStringLiteral("text"), call.text}}}},
            {QStringLiteral("isError"), call.isError}};
}

std::optional<QByteArray> mcpToolsListReplyBody(const MCPToolbox &toolbox,
                                                const QJsonObject &request)
{
    const QJsonValue method = request.value(QStringLiteral("method"));
    if (!method.isString() || method.toString() != QLatin1String("tools/list"))
        return std::nullopt;
    return resultReplyBody(toolbox.toolsResultJSON(), requestID(request));
}

QByteArray mcpToolCallReplyBody(const MCPCallResult &call, const std::optional<QJsonValue> &id)
{
    QByteArray result;
    result.reserve(call.text.size() * 3 + 60);
    result += "{\"content\":[{\"text\":";
    appendJSONString(result, call.text);
    result += ",\"type\":\"text\"}],\"isError\":";
    result += call.isError ? "true}" : "false}";
    return resultReplyBody(result, id);
}

QCoro::Task<std::optional<QByteArray>> mcpDispatchRPC(MCPToolbox &toolbox, QJsonObject request,
                                                       CancellationToken token)
{
    const QJsonValue methodValue = request.value(QStringLiteral("method"));
    const QString method = methodValue.isString() ? methodValue.toString() : QString();
    const std::optional<QJsonValue> id = requestID(request);
    // Any other type of "params" counts as absent.
    const QJsonObject params = objectMember(request, QStringLiteral("params"));

    if (method == QLatin1String("initialize"))
        co_return mcpReplyBody(mcpRPCResult(initializeResult(params), id));
    if (method == QLatin1String("tools/list"))
        co_return mcpReplyBody(mcpRPCResult({{QStringLiteral("tools"), toolbox.tools()}}, id));
    // Agents ping often; the reply needs no object built.
    if (method == QLatin1String("ping"))
        co_return resultReplyBody("{}", id);
    if (method == QLatin1String("tools/call")) {
        const QJsonValue nameValue = params.value(QStringLiteral("name"));
        const QString name = nameValue.isString() ? nameValue.toString() : QString();
        qCDebug(lcMcp) << "tools/call" << name;
        auto calling = toolbox.call(name, objectMember(params, QStringLiteral("arguments")),
                                    std::move(token));
        const MCPCallResult result = co_await std::move(calling);
        co_return mcpToolCallReplyBody(result, id);
    }
    if (id)
        co_return mcpReplyBody(methodNotFound(method, *id));
    co_return std::nullopt;
}

} // namespace vantorel
