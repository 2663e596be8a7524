#pragma once

#include "MCPToolbox.h"

#include <QCoroTask>
#include <QJsonObject>
#include <optional>

namespace vantorel {

// The JSON-RPC side of an MCP server: the reply to one request object, or none for a
// notification. Only -32601 is ever an error; a tool's failure is a success reply whose
// result says so. Main thread; the toolbox must outlive the call.
QCoro::Task<std::optional<QJsonObject>> mcpDispatchRPC(MCPToolbox &toolbox, QJsonObject request,
                                                       CancellationToken token = {});

// The success reply for a request "id" (null when the request had none).
QJsonObject mcpRPCResult(const QJsonObject &result, const std::optional<QJsonValue> &id);
QJsonObject mcpToolCallResult(const MCPCallResult &call);

} // namespace vantorel
