#pragma once

#include "MCPCallResult.h"
#include "core/ai/SQLRunBridge.h"
#include "core/platform/CancellationToken.h"
#include "core/schema/SchemaIndexStore.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace vantorel {

class AgentControlBridge;

// Bounds of what run_sql hands an agent and of how long the schema tools wait for the index.
struct MCPToolLimits
{
    qint64 maxRows = 50;
    qsizetype maxCellCharacters = 300;
    // A describe looks at the index this often while the table's columns are on their way…
    std::chrono::milliseconds describeInterval {25};
    int describeAttempts = 200;
    // …and the live table list this often while the connection's catalogue loads.
    std::chrono::milliseconds listInterval {50};
    int listAttempts = 120;
};

// The tools one MCP server offers. A fixed source is one chat turn's: its schema index and,
// when the turn may run SQL, its run bridge. The live source is the shared server's: its
// schema tools work through the agent-control bridge on the connections exposed to agents.
// Main thread only; nothing in it changes after it is made.
class MCPToolbox
{
public:
    struct Fixed
    {
        QPointer<SchemaIndexStore> schemaStore;
        SQLRunBridgePtr runBridge;
    };
    struct Live
    { };
    using Source = std::variant<Fixed, Live>;

    explicit MCPToolbox(Source source, MCPToolLimits limits = {});

    const Source &source() const { return m_source; }
    SQLRunBridgePtr runBridge() const;

    // The descriptors "tools/list" answers with, in order.
    QJsonArray tools() const;
    // The result of "tools/list" as compact JSON, written once.
    const QByteArray &toolsResultJSON() const { return m_toolsResultJSON; }
    // A failing tool answers an error object with isError set; it never throws. A cancelled
    // token ends a running statement.
    QCoro::Task<MCPCallResult> call(QString name, QJsonObject arguments,
                                    CancellationToken token = {});

    QCoro::Task<MCPCallResult> runSQL(std::optional<QString> sql, CancellationToken token = {});

    // The shared server's tools, carried out through the agent-control bridge; the tool name
    // is matched exactly, letter case included.
    QCoro::Task<MCPCallResult> callLiveTool(QString name, QJsonObject arguments,
                                            CancellationToken token = {});

    // One attempt, or none yet while the index is still loading what the tool needs.
    using Attempt = std::function<std::optional<MCPCallResult>()>;

    // The per-chat schema tools over the toolbox's index. Listing never waits; a describe
    // waits for the table's columns (a cancelled token only skips the pauses).
    MCPCallResult listTables(const std::optional<QString> &schema) const;
    QCoro::Task<MCPCallResult> describeTable(std::optional<QString> schema,
                                             std::optional<QString> table, bool foreignKeysOnly,
                                             CancellationToken token = {});
    static std::optional<MCPCallResult> describeOnce(SchemaIndexStore *store,
                                                     const std::optional<QString> &schema,
                                                     const QString &table, bool foreignKeysOnly);

    // The live schema tools: the bridge resolves and opens the connection, and every attempt
    // then reads that connection's workspace in the bridge's window, so switching workspaces
    // meanwhile never answers from another database.
    QCoro::Task<MCPCallResult> liveListTables(std::optional<QString> connection,
                                              std::optional<QString> schema,
                                              CancellationToken token = {});
    static std::optional<MCPCallResult> liveListTablesOnce(const AgentControlBridge &bridge,
                                                           const QUuid &connectionID,
                                                           const std::optional<QString> &schema);
    QCoro::Task<MCPCallResult> liveDescribeTable(std::optional<QString> connection,
                                                 std::optional<QString> schema,
                                                 std::optional<QString> table, bool foreignKeysOnly,
                                                 CancellationToken token = {});
    static std::optional<MCPCallResult> liveDescribeOnce(const AgentControlBridge &bridge,
                                                         const QUuid &connectionID,
                                                         const std::optional<QString> &schema,
                                                         const QString &table,
                                                         bool foreignKeysOnly);

    // A relation's columns and its foreign keys as an agent reads them, as compact JSON.
    static QString columnsJSON(const RelationInfo &relation, const QList<ColumnInfo> &columns);
    static QString foreignKeysJSON(const RelationInfo &relation, const QList<ColumnInfo> &columns);
    // The object an agent reads for one outcome of the bridge, as compact JSON.
    static QString runResultJSON(const SQLRunBridge::Outcome &outcome, bool readResults,
                                 const MCPToolLimits &limits = {});

private:
    // The tools that create, update and delete saved connections: the arguments decoded, then
    // the bridge's operation, which asks the user.
    static QCoro::Task<MCPCallResult> callChangeTool(QString name, QJsonObject arguments);
    QCoro::Task<MCPCallResult> callFixedTool(QString name, QJsonObject arguments,
                                             CancellationToken token);

    SchemaIndexStore *schemaStore() const;

    Source m_source;
    MCPToolLimits m_limits;
    // Made once: it never changes, and agents ask for it on every connect.
    QJsonArray m_tools;
    QByteArray m_toolsResultJSON;
};

using MCPToolboxPtr = std::shared_ptr<MCPToolbox>;

// An object as the compact JSON text every tool answers with ("{}" when it cannot be written).
QString compactJSONText(const QJsonObject &object);
// What a failed tool answers: {"error": message}.
MCPCallResult errorResult(const QString &message);

} // namespace vantorel
