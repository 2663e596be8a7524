#pragma once

#include "MCPApprovalCenter.h"
#include "MCPConnectionPatch.h"
#include "MCPConnectionSpec.h"
#include "core/connections/SecretChangeSet.h"

#include <QList>
#include <QString>

namespace vantorel {

class Connection;
class ConnectionGroup;
class ModelContext;

// Connections created and changed by agents, once validated, and the texts the user approves
// them by. These change the store's objects but never save the store, and never touch the
// keychain themselves: they return the keychain writes and deletes to make after the save.
// No text they make holds a secret.
namespace MCPConnectionBuilders {

struct BuiltConnection
{
    // Not inserted, unless joining a group took it into the group's context.
    Connection *connection = nullptr;
    QList<SecretChangeSet::Change> secrets;
};

// The approval text of one connection to create, values as the agent gave them.
QString createSummary(const MCPConnectionSpec &spec);
BuiltConnection makeConnection(const MCPConnectionSpec &spec, ModelContext &context);
// The group of that name (case-insensitive, trimmed), else a new one inserted into context.
ConnectionGroup *findOrCreateGroup(const QString &name, ModelContext &context);

// The approval text of one patch, from the connection as it is before the patch.
QString changeSummary(const MCPConnectionPatch &patch, const Connection &connection);
QList<SecretChangeSet::Change> applyPatch(const MCPConnectionPatch &patch, Connection &connection,
                                          ModelContext &context);

// "Modify 1 connection", "Delete 3 connections".
QString approvalTitle(MCPApprovalCenter::Kind kind, qsizetype count);
// "• name  (engine, address)", one line of a delete's approval text.
QString deletionLine(const Connection &connection);

} // namespace MCPConnectionBuilders

} // namespace vantorel
