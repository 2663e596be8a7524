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
    // A compact object writes its members in key order: "id", "jsonrpc", "result". The id is
    // written as Qt writes any value, inside an array whose brackets are then dropped.
    const QJsonValue id = requestID(request).value_or(QJsonValue::Null);
    const QByteArray idInArray = QJsonDocument(QJsonArray {id}).toJson(QJsonDocument::Compact);
    QByteArray body;
    body.reserve(toolbox.toolsResultJSON().size() + idInArray.size() + 40);
    body += "{\"id\":";
    body += QByteArrayView(idInArray).sliced(1, idInArray.size() - 2);
    body += ",\"jsonrpc\":\"2.0\",\"result\":";
    body += toolbox.toolsResultJSON();
    body += '}';
    return mcpEscapedSlashes(std::move(body));
}

QCoro::Task<std::optional<QJsonObject>> mcpDispatchRPC(MCPToolbox &toolbox, QJsonObject request,
                                                       CancellationToken token)
{
    const QJsonValue methodValue = request.value(QStringLiteral("method"));
    const QString method = methodValue.isString() ? methodValue.toString() : QString();
    const std::optional<QJsonValue> id = requestID(request);
    // Any other type of "params" counts as absent.
    const QJsonObject params = objectMember(request, QStringLiteral("params"));

    if (method == QLatin1String("initialize"))
        co_return mcpRPCResult(initializeResult(params), id);
    if (method == QLatin1String("tools/list"))
        co_return mcpRPCResult({{QStringLiteral("tools"), toolbox.tools()}}, id);
    if (method == QLatin1String("ping"))
        co_return mcpRPCResult({}, id);
    if (method == QLatin1String("tools/call")) {
        const QJsonValue nameValue = params.value(QStringLiteral("name"));
        const QString name = nameValue.isString() ? nameValue.toString() : QString();
        qCDebug(lcMcp) << "tools/call" << name;
        auto calling = toolbox.call(name, objectMember(params, QStringLiteral("arguments")),
                                    std::move(token));
        const MCPCallResult result = co_await std::move(calling);
        co_return mcpRPCResult(mcpToolCallResult(result), id);
    }
    if (id)
        co_return methodNotFound(method, *id);
    co_return std::nullopt;
}

} // namespace vantorel
