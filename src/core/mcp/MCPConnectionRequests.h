#pragma once

#include "MCPConnectionPatch.h"
#include "MCPConnectionSpec.h"

#include <QList>
#include <QStringList>

namespace vantorel {

class SnakeCaseDecoder;

// One item of a batch that failed validation, by its position in the request.
struct MCPItemFailure
{
    qsizetype index = 0;
    QString message;
    bool operator==(const MCPItemFailure &) const = default;
};

// The arguments of the three connection-change tools. The lists may be empty here; the tools
// refuse an empty one.
struct CreateConnectionsRequest
{
    QList<MCPConnectionSpec> connections;
    static CreateConnectionsRequest decode(const SnakeCaseDecoder &decoder);
    // Every failing item in request order; a failure does not stop the others being checked.
    QList<MCPItemFailure> validationFailures() const;
};

struct UpdateConnectionsRequest
{
    QList<MCPConnectionPatch> updates;
    static UpdateConnectionsRequest decode(const SnakeCaseDecoder &decoder);
    QList<MCPItemFailure> validationFailures() const;
};

struct DeleteConnectionsRequest
{
    QStringList ids; // as list_connections gives them
    static DeleteConnectionsRequest decode(const SnakeCaseDecoder &decoder);
};

} // namespace vantorel
