#pragma once

#include "core/platform/UserFacingError.h"

namespace vantorel {

// No candidate port of an MCP server could be bound; agent runners report it as a failed
// launch.
class MCPBindError : public UserFacingError
{
public:
    MCPBindError() : UserFacingError(QStringLiteral("MCP server couldn\u2019t bind a port")) { }
    explicit MCPBindError(const QString &message) : UserFacingError(message) { }
};

} // namespace vantorel
