/*
 * Turns the decoded arguments of a create, update or delete call into typed requests. Create and
 * update pass each object of their list to the item type's own decode, and validationFailures
 * later runs each item's validate through one shared template. Delete only carries a list of ids
 * and has no such check.
 */
#include "MCPConnectionRequests.h"

#include "SnakeCaseDecoder.h"

namespace vantorel {

namespace {

// With three items of which the first and last fail, the result holds indexes 0 and 2; an empty
// list gives no failures.
template<typename Item>
QList<MCPItemFailure> failuresOf(const QList<Item> &items)
{
    QList<MCPItemFailure> failures;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (const std::optional<QString> message = items.at(i).validate())
            failures.append({i, *message});
    }
    return failures;
}

} // namespace

CreateConnectionsRequest CreateConnectionsRequest::decode(const SnakeCaseDecoder &decoder)
{
    CreateConnectionsRequest request;
    for (const SnakeCaseDecoder &item : decoder.requiredObjects(QStringLiteral("connections")))
        request.connections.append(MCPConnectionSpec::decode(item));
    return request;
}

UpdateConnectionsRequest UpdateConnectionsRequest::decode(const SnakeCaseDecoder &decoder)
{
    UpdateConnectionsRequest request;
    for (const SnakeCaseDecoder &item : decoder.requiredObjects(QStringLiteral("updates")))
        request.updates.append(MCPConnectionPatch::decode(item));
    return request;
}

QList<MCPItemFailure> CreateConnectionsRequest::validationFailures() const
{
    return failuresOf(connections);
}

QList<MCPItemFailure> UpdateConnectionsRequest::validationFailures() const
{
    return failuresOf(updates);
}

DeleteConnectionsRequest DeleteConnectionsRequest::decode(const SnakeCaseDecoder &decoder)
{
    return {decoder.requiredTexts(QStringLiteral("ids"))};
}

} // namespace vantorel
