#pragma once

#include "MCPCallResult.h"
#include "core/ai/SQLRunBridge.h"
#include "core/platform/CancellationToken.h"
#include "core/schema/SchemaIndexStore.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <optional>
#include <variant>

namespace vantorel {

// Bounds of what run_sql hands an agent.
struct MCPToolLimits
{
    qint64 maxRows = 50;
    qsizetype maxCellCharacters = 300;
};

// The tools one MCP server offers. A fixed source is one chat turn's: its schema index and,
// when the turn may run SQL, its run bridge. The live source is the shared server's and has
// no tools here yet. Main thread only; nothing in it changes after it is made.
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
    // A failing tool answers an error object with isError set; it never throws. A cancelled
    // token ends a running statement.
    QCoro::Task<MCPCallResult> call(QString name, QJsonObject arguments,
                                    CancellationToken token = {});

    QCoro::Task<MCPCallResult> runSQL(std::optional<QString> sql, CancellationToken token = {});
    // The object an agent reads for one outcome of the bridge, as compact JSON.
    static QString runResultJSON(const SQLRunBridge::Outcome &outcome, bool readResults,
                                 const MCPToolLimits &limits = {});

private:
    QCoro::Task<MCPCallResult> callFixedTool(QString name, QJsonObject arguments,
                                             CancellationToken token);

    Source m_source;
    MCPToolLimits m_limits;
    // Made once: it never changes, and agents ask for it on every connect.
    QJsonArray m_tools;
};

using MCPToolboxPtr = std::shared_ptr<MCPToolbox>;

// An object as the compact JSON text every tool answers with ("{}" when it cannot be written).
QString compactJSONText(const QJsonObject &object);

} // namespace vantorel
