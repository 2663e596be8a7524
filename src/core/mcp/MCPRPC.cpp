/*
 * Answers JSON-RPC requests for the MCP server. mcpDispatchRPC picks a branch by method:
 * initialize and tools/list build a reply object and serialise it, while ping and tools/call go
 * through resultReplyBody, which joins ready JSON text around the id. The hand-written bodies have
 * to keep the key order and slash escaping of mcpReplyBody, so that both ways give the same bytes.
 * mcpToolsListReplyBody is a shortcut for tools/list outside the coroutine.
 */
#include "MCPRPC.h"

#include "MCPHttpResponse.h"
#include "core/platform/Logging.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>

namespace vantorel {

namespace {

// Keeps an absent id apart from a null one: the first gives no value, the second a value holding
// null. mcpDispatchRPC needs the difference for unknown methods.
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

// A version that is missing or not text reads as an empty string, which is not in the list, so it
// is answered with the first entry just like an unknown version.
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
    // QJsonDocument takes only an array or an object at the top. A value of 1.5 becomes [1.5], and
    // dropping the first and last byte leaves 1.5.
    const QByteArray inArray = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return inArray.sliced(1, inArray.size() - 2);
}

// An id as Qt writes it in compact JSON. Texts and whole numbers, what clients send, are
// written here; any other value goes through Qt's writer.
void appendID(QByteArray &out, const std::optional<QJsonValue> &id)
{
    if (!id || id->isNull()) {
        out += "null";
        return;
    }
    if (id->isString()) {
        mcpAppendJSONString(out, id->toString());
        return;
    }
    // The conversion turns a whole number into an integer, so 7 is written here, while 1.5 goes on
    // to compactValue.
    if (const QCborValue value = QCborValue::fromJsonValue(*id); value.isInteger()) {
        out += QByteArray::number(value.toInteger());
        return;
    }
    out += compactValue(*id);
}

// The body mcpReplyBody writes for mcpRPCResult's reply, its result given as compact JSON.
// A compact object writes its members in key order: "id", "jsonrpc", "result".
QByteArray resultReplyBody(QByteArrayView result, const std::optional<QJsonValue> &id)
{
    QByteArray body;
    body.reserve(result.size() + 64);
    body += "{\"id\":";
    appendID(body, id);
    body += ",\"jsonrpc\":\"2.0\",\"result\":";
    body += result;
    body += '}';
    // The slashes of the result and of a text id are escaped together here, so result must arrive
    // with plain ones.
    return mcpEscapedSlashes(std::move(body));
}

QJsonObject methodNotFound(const QString &method, const QJsonValue &id)
{
    return mcpRPCError(-32601, QStringLiteral("method not found: ") + method, id);
}

} // namespace

// The order is a rule: initializeResult falls back on first(), so the newest stays in front and
// the list must not be empty.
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

// Members stand in key order, text before type and content before isError, as Qt would write
// mcpToolCallResult; a change to one of the two functions must be made in the other.
QByteArray mcpToolCallReplyBody(const MCPCallResult &call, const std::optional<QJsonValue> &id)
{
    QByteArray result = "{\"content\":[{\"text\":";
    mcpAppendJSONString(result, call.text);
    result += ",\"type\":\"text\"}],\"isError\":";
    result += call.isError ? "true}" : "false}";
    return resultReplyBody(result, id);
}

// request and token are taken by value, so the coroutine owns them while it waits for a tool;
// toolbox is only a reference.
QCoro::Task<std::optional<QByteArray>> mcpDispatchRPC(MCPToolbox &toolbox, QJsonObject request,
                                                       CancellationToken token)
{
    const QJsonValue methodValue = request.value(QStringLiteral("method"));
    // A method that is not text becomes an empty one, matches no branch and ends as an unknown
    // method.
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
    // Only here does a missing id mean no reply: the methods above answer without one too, with a
    // null id. An id given as null still counts as given and gets the error.
    if (id)
        co_return mcpReplyBody(methodNotFound(method, *id));
    co_return std::nullopt;
}

} // namespace vantorel
