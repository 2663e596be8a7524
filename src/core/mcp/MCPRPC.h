#pragma once

#include "MCPToolbox.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QStringList>
#include <optional>

namespace vantorel {

// The JSON-RPC side of an MCP server: the reply body (as mcpReplyBody writes it) to one
// request object, or none for a notification. Only -32601 is ever an error here (the
// connection answers bodies that are not one request object); a tool's failure is a success
// reply whose result says so. Main thread; the toolbox must outlive the call.
QCoro::Task<std::optional<QByteArray>> mcpDispatchRPC(MCPToolbox &toolbox, QJsonObject request,
                                                      CancellationToken token = {});

// The reply body mcpDispatchRPC's reply would give (as mcpReplyBody writes it) when request
// is a "tools/list", made from the toolbox's catalogue written once instead of writing the
// whole catalogue again for every request; nothing for any other request.
std::optional<QByteArray> mcpToolsListReplyBody(const MCPToolbox &toolbox,
                                                const QJsonObject &request);

// The protocol versions the server speaks, newest first; initialize answers the one asked
// for when it is among them, else the newest.
const QStringList &mcpProtocolVersions();

// The JSON-RPC error codes for a body that is not JSON, and for JSON that is not a request.
constexpr int kMCPParseError = -32700;
constexpr int kMCPInvalidRequest = -32600;
QJsonObject mcpRPCError(int code, const QString &message, const QJsonValue &id = QJsonValue::Null);

// The success reply for a request "id" (null when the request had none).
QJsonObject mcpRPCResult(const QJsonObject &result, const std::optional<QJsonValue> &id);
QJsonObject mcpToolCallResult(const MCPCallResult &call);
// The body mcpReplyBody gives for the reply to a tool call, written without building the
// reply object: agents call tools far more often than anything else.
QByteArray mcpToolCallReplyBody(const MCPCallResult &call, const std::optional<QJsonValue> &id);

} // namespace vantorel
