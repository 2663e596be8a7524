/*
 * Answers an agent's tool calls, matched by name, with JSON text and an error flag. The source
 * given at construction settles the road: a fixed source reads one schema index and may run SQL
 * through its run bridge, while the live source works through the shared agent-control bridge.
 * Schema tools that have to wait are written as attempts, which return a result once the matter is
 * settled, failure included, and nothing while it is still loading. One polling loop repeats such
 * an attempt up to a limit, for both sources.
 */
#include "MCPToolbox.h"

#include "AgentControlBridge.h"
#include "MCPConnectionRequests.h"
#include "MCPHttpResponse.h"
#include "MCPLiveCatalogue.h"
#include "SnakeCaseDecoder.h"
#include "core/schema/SchemaToolAnswers.h"

#include <QCoroTimer>
#include <QJsonDocument>
#include <algorithm>

namespace vantorel {

namespace {

QJsonObject textProperty()
{
    return {{QStringLiteral("type"), QStringLiteral("string")}};
}

QJsonObject descriptor(const QString &name, const QString &description, QJsonObject inputSchema)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("description"), description},
            {QStringLiteral("inputSchema"), inputSchema}};
}

QJsonObject tableInputSchema()
{
    // Shared by the two tools that look at a single table. Leaving `schema` out of the required
    // list matches describeTable and liveDescribeTable, which refuse a call only for a missing
    // `table`.
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"),
             QJsonObject {{QStringLiteral("schema"), textProperty()},
                          {QStringLiteral("table"), textProperty()}}},
            {QStringLiteral("required"), QJsonArray {QStringLiteral("table")}}};
}

QJsonObject sqlInputSchema()
{
    QJsonObject sql = textProperty();
    sql.insert(QStringLiteral("description"), QStringLiteral("A single SQL statement to run."));
    // The schema only tells a client what to send; nothing here enforces it, so runSQL checks for
    // a missing `sql` itself.
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"), QJsonObject {{QStringLiteral("sql"), sql}}},
            {QStringLiteral("required"), QJsonArray {QStringLiteral("sql")}}};
}

QJsonArray fixedCatalogue(bool withRunSQL)
{
    QJsonArray tools {
        descriptor(QStringLiteral("list_tables"),
                   QStringLiteral("List tables and views in the database. Optional `schema` "
                                  "filter."),
                   {{QStringLiteral("type"), QStringLiteral("object")},
                    {QStringLiteral("properties"),
                     QJsonObject {{QStringLiteral("schema"), textProperty()}}}}),
        descriptor(QStringLiteral("describe_table"),
                   QStringLiteral("Columns of a table: name, type, primary key, NOT NULL, and FK "
                                  "target."),
                   tableInputSchema()),
        descriptor(QStringLiteral("list_foreign_keys"),
                   QStringLiteral("Foreign keys declared on a table (source column \u2192 target "
                                  "table.column)."),
                   tableInputSchema()),
    };
    // Offered only with a run bridge at hand. runSQL tests for the bridge again, because a client
    // can call a name that was not listed.
    if (withRunSQL)
        tools.append(descriptor(
            QStringLiteral("run_sql"),
            QStringLiteral("Run a single SQL statement against the database and read its result "
                           "rows. Prefer SELECT with a LIMIT. Writes are blocked. Results may be "
                           "truncated."),
            sqlInputSchema()));
    return tools;
}

// Only a JSON string counts as an argument; anything else is as if it were absent.
std::optional<QString> textArgument(const QJsonObject &arguments, const QString &key)
{
    // An absent key gives an undefined value, which is not a string either. For {"table": 5} the
    // result is none, and the describe tools then answer with "missing `table`".
    const QJsonValue value = arguments.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QJsonObject ranJSON(const QueryResult &result, bool readResults, const MCPToolLimits &limits)
{
    const qint64 rowCount = result.rows.count();
    QJsonObject json = ranStatementJSON(result);
    // With result reading off, the agent still gets what ranStatementJSON wrote, plus the note.
    // The early return keeps both the rows and the truncated flag out of the answer.
    if (!readResults) {
        json.insert(QStringLiteral("note"), QStringLiteral("Result hidden: result reading is off."));
        return json;
    }
    json.insert(QStringLiteral("rows"),
                leadingRowsJSON(result.rows, limits.maxRows, limits.maxCellCharacters));
    // Compares the full row count, not the rows written. With maxRows at 50, a result of 50 rows
    // carries no flag and one of 51 does; the length of cells plays no part in it.
    if (rowCount > limits.maxRows)
        json.insert(QStringLiteral("truncated"), true);
    return json;
}

QJsonObject statusJSON(const QString &status, const QString &message)
{
    return {{QStringLiteral("status"), status}, {QStringLiteral("message"), message}};
}

MCPCallResult tableListResult(const QList<RelationInfo> &relations,
                              const std::optional<QString> &schema)
{
    // The closing false is the error flag: a list without entries is still a success.
    return {compactJSONText({{QStringLiteral("tables"), tableListEntries(relations, schema)}}),
            false};
}

// The relation's columns as the tool's answer; none while their load is on its way.
std::optional<MCPCallResult> columnStep(SchemaIndexStore &store, RelationInfo relation,
                                        bool foreignKeysOnly)
{
    const ColumnLook look = lookColumns(store, relation.id);
    if (look.columns)
        return MCPCallResult {foreignKeysOnly ? MCPToolbox::foreignKeysJSON(relation, *look.columns)
                                              : MCPToolbox::columnsJSON(relation, *look.columns),
                              false};
    // A failed load counts as an answer, so the agent reads its message at once instead of waiting
    // for the timeout.
    if (look.failure)
        return errorResult(*look.failure);
    return std::nullopt;
}

// The workspace of a live tool's connection, while it is open in the bridge's window and still
// exposed to agents.
SchemaIndexStore *liveSchemaStore(const AgentControlBridge &bridge, const QUuid &connectionID)
{
    const WorkspaceHub *hub = bridge.hub();
    // Looked up afresh on each attempt, so a workspace closed or no longer exposed during the wait
    // is noticed at the next one.
    const WorkspaceStatePtr workspace = hub ? hub->workspace(connectionID) : nullptr;
    if (!workspace || !bridge.isExposed(connectionID))
        return nullptr;
    // The raw pointer owns nothing and is meant for use within one attempt; neither caller keeps
    // it after returning.
    return workspace->schemaStore();
}

// Attempts until one answers; between them a pause on the main thread, skipped once the call
// is cancelled (the attempt still counts). After the last, the timeout's error.
QCoro::Task<MCPCallResult> attemptUntilAnswered(MCPToolbox::Attempt attempt, int attempts,
                                                std::chrono::milliseconds interval,
                                                CancellationToken token, QString timeout)
{
    // The count is compared after the pause, so at least one attempt is made whatever the limit,
    // and a pause also follows the last one that finds nothing. By default 200 attempts with 25 ms
    // pauses wait about 5 seconds in all, and 120 with 50 ms pauses about 6.
    for (int made = 1;; ++made) {
        if (std::optional<MCPCallResult> answer = attempt())
            co_return *answer;
        // Once the token is cancelled there is no suspension left in the loop: the remaining
        // attempts run back to back and end in an answer or the timeout's error.
        if (!token.isCancelled())
            co_await QCoro::sleepFor(interval);
        if (made >= attempts)
            co_return errorResult(timeout);
    }
}

// A live tool's road: the bridge opens its connection, then attempts on that connection until
// one answers.
using LiveAttempt
    = std::function<std::optional<MCPCallResult>(const AgentControlBridge &, const QUuid &)>;

// The parameters are taken by value because the coroutine can resume after the caller's own
// variables are gone.
QCoro::Task<MCPCallResult> attemptOnOpenedConnection(std::optional<QString> connection,
                                                     LiveAttempt attemptOn, int attempts,
                                                     std::chrono::milliseconds interval,
                                                     CancellationToken token, QString timeout)
{
    AgentControlBridge *bridge = &AgentControlBridge::shared();
    auto opening = bridge->ensureOpen(std::move(connection));
    const AgentControlBridge::Target target = co_await opening;
    // No attempt is made when opening fails; the bridge's message becomes the answer.
    if (!target.success)
        co_return errorResult(target.message);
    // Binding the bridge and the connection's id turns the two-argument attempt into the plain one
    // the polling loop takes, so both sources can share that loop.
    const MCPToolbox::Attempt attempt = [bridge, attemptOn, id = target.connectionID] {
        return attemptOn(*bridge, id);
    };
    auto waiting
        = attemptUntilAnswered(attempt, attempts, interval, std::move(token), std::move(timeout));
    co_return co_await waiting;
}

} // namespace

QString compactJSONText(const QJsonObject &object)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return bytes.isEmpty() ? QStringLiteral("{}") : QString::fromUtf8(bytes);
}

// Written directly, as compactJSONText would write {"error": message}: failing calls are
// common, and an object built only to be written out costs more than the rest of the answer.
MCPCallResult errorResult(const QString &message)
{
    // The literals here hold no quotes for the value, so mcpAppendJSONString has to write them
    // along with the escapes. The message "no such table" gives {"error":"no such table"}.
    QByteArray text = "{\"error\":";
    mcpAppendJSONString(text, message);
    text += '}';
    return {QString::fromUtf8(text), true};
}

// The initialisers depend on the order in which the members are declared: m_tools reads m_source,
// directly and through runBridge, and m_toolsResultJSON reads m_tools. Moving one of these
// declarations would read a member before it is built.
MCPToolbox::MCPToolbox(Source source, MCPToolLimits limits)
    : m_source(std::move(source)),
      m_limits(limits),
      m_tools(std::holds_alternative<Live>(m_source) ? liveToolCatalogue()
                                                     : fixedCatalogue(runBridge() != nullptr)),
      m_toolsResultJSON(QJsonDocument(QJsonObject {{QStringLiteral("tools"), m_tools}})
                            .toJson(QJsonDocument::Compact))
{ }

SQLRunBridgePtr MCPToolbox::runBridge() const
{
    const auto *fixed = std::get_if<Fixed>(&m_source);
    // Null for the live source as well as for a fixed one made without a bridge, so it does not
    // tell the two apart.
    return fixed ? fixed->runBridge : nullptr;
}

QJsonArray MCPToolbox::tools() const
{
    return m_tools;
}

QCoro::Task<MCPCallResult> MCPToolbox::call(QString name, QJsonObject arguments,
                                            CancellationToken token)
{
    // The two roads know different names: the live one answers run_sql with "unknown tool", and
    // the fixed one does the same for open_connection.
    if (std::holds_alternative<Live>(m_source))
        co_return co_await callLiveTool(std::move(name), std::move(arguments), std::move(token));
    co_return co_await callFixedTool(std::move(name), std::move(arguments), std::move(token));
}

QCoro::Task<MCPCallResult> MCPToolbox::callFixedTool(QString name, QJsonObject arguments,
                                                     CancellationToken token)
{
    // Capturing by reference works because arguments is a by-value parameter, kept in the
    // coroutine's frame until the call ends.
    const auto text = [&](const char *key) {
        return textArgument(arguments, QString::fromLatin1(key));
    };
    if (name == QLatin1String("list_tables"))
        co_return listTables(text("schema"));
    // Both tools load the same columns; the flag only decides which JSON is written from them.
    if (name == QLatin1String("describe_table") || name == QLatin1String("list_foreign_keys")) {
        auto describing
            = describeTable(text("schema"), text("table"),
                            name == QLatin1String("list_foreign_keys"), std::move(token));
        co_return co_await describing;
    }
    if (name == QLatin1String("run_sql"))
        co_return co_await runSQL(textArgument(arguments, QStringLiteral("sql")), std::move(token));
    co_return errorResult(QStringLiteral("unknown tool ") + name);
}

QCoro::Task<MCPCallResult> MCPToolbox::runSQL(std::optional<QString> sql, CancellationToken token)
{
    // An absent, non-string or empty `sql` gives the same error. A text of blanks is not caught
    // here and goes on to the run bridge.
    if (!sql || sql->isEmpty())
        co_return errorResult(QStringLiteral("missing `sql`"));
    // Held for the run, so a toolbox released mid-call still finishes its card.
    const SQLRunBridgePtr bridge = runBridge();
    if (!bridge)
        co_return errorResult(QStringLiteral("run_sql is not available"));
    // Copied before the suspension, since m_limits belongs to a toolbox that may be gone by the
    // time the run returns.
    const MCPToolLimits limits = m_limits;
    const SQLRunBridge::Outcome outcome = co_await bridge->run(*sql, std::move(token));
    // The error flag is false for every outcome: a failed, refused or cancelled statement is told
    // by the status in the JSON. The setting for reading results is asked for after the run, not
    // before it.
    co_return MCPCallResult {runResultJSON(outcome, bridge->readResults(), limits), false};
}

QCoro::Task<MCPCallResult> MCPToolbox::callLiveTool(QString name, QJsonObject arguments,
                                                    CancellationToken token)
{
    const auto text = [&](const char *key) {
        return textArgument(arguments, QString::fromLatin1(key));
    };
    // A call without a connection is no error at this point; none is passed on, and what to do
    // then is left to the bridge.
    const std::optional<QString> connection = text("connection");
    AgentControlBridge &bridge = AgentControlBridge::shared();
    if (name == QLatin1String("list_connections")) {
        auto listing = bridge.listConnections();
        const QString connections = co_await listing;
        co_return MCPCallResult {connections, false};
    }
    if (name == QLatin1String("open_connection")) {
        // This tool takes its connection under `name`, unlike the schema tools and propose_query,
        // which read `connection`.
        const std::optional<QString> connectionName = text("name");
        if (!connectionName || connectionName->isEmpty())
            co_return errorResult(QStringLiteral("missing `name`"));
        auto opening = bridge.openConnection(*connectionName);
        co_return co_await opening;
    }
    if (name == QLatin1String("propose_query")) {
        const std::optional<QString> sql = text("sql");
        if (!sql || sql->isEmpty())
            co_return errorResult(QStringLiteral("missing `sql`"));
        // Only `sql` is required here; the connection, request and message go on as none when they
        // are left out.
        auto proposing = bridge.proposeQuery(*sql, connection, text("request"), text("message"));
        co_return co_await proposing;
    }
    if (name == QLatin1String("list_tables")) {
        auto listing = liveListTables(connection, text("schema"), std::move(token));
        co_return co_await listing;
    }
    if (name == QLatin1String("describe_table") || name == QLatin1String("list_foreign_keys")) {
        auto describing
            = liveDescribeTable(connection, text("schema"), text("table"),
                                name == QLatin1String("list_foreign_keys"), std::move(token));
        co_return co_await describing;
    }
    // The token is not handed on to these tools, so cancelling the call does not reach a change
    // under way. Of the live tools only the schema ones receive it.
    if (name == QLatin1String("create_connections") || name == QLatin1String("update_connections")
        || name == QLatin1String("delete_connections")) {
        auto changing = callChangeTool(name, arguments);
        co_return co_await changing;
    }
    co_return errorResult(QStringLiteral("unknown tool ") + name);
}

QCoro::Task<MCPCallResult> MCPToolbox::callChangeTool(QString name, QJsonObject arguments)
{
    AgentControlBridge &bridge = AgentControlBridge::shared();
    QString decodingError;
    if (name == QLatin1String("create_connections")) {
        // Arguments that do not decode leave the request empty and the reason in decodingError.
        // The bridge is then not called, so a malformed request changes nothing.
        auto request
            = SnakeCaseDecoder::decode<CreateConnectionsRequest>(arguments, &decodingError);
        if (!request)
            co_return errorResult(decodingError);
        auto creating = bridge.createConnections(std::move(*request));
        co_return co_await creating;
    }
    if (name == QLatin1String("update_connections")) {
        auto request
            = SnakeCaseDecoder::decode<UpdateConnectionsRequest>(arguments, &decodingError);
        if (!request)
            co_return errorResult(decodingError);
        auto updating = bridge.updateConnections(std::move(*request));
        co_return co_await updating;
    }
    // Whatever name is left ends up here as a delete. The method relies on callLiveTool passing in
    // just the three change tools, so a new one needs its own branch above this line.
    auto request = SnakeCaseDecoder::decode<DeleteConnectionsRequest>(arguments, &decodingError);
    if (!request)
        co_return errorResult(decodingError);
    auto deleting = bridge.deleteConnections(std::move(*request));
    co_return co_await deleting;
}

SchemaIndexStore *MCPToolbox::schemaStore() const
{
    const auto *fixed = std::get_if<Fixed>(&m_source);
    // Null for the live source, and also once a fixed source's index has been destroyed, as a
    // QPointer clears itself.
    return fixed ? fixed->schemaStore.data() : nullptr;
}

MCPCallResult MCPToolbox::listTables(const std::optional<QString> &schema) const
{
    const SchemaIndexStore *store = schemaStore();
    const QList<RelationInfo> *relations = store ? store->relations().value() : nullptr;
    // A missing index and one without a loaded list share this message. The live list, by
    // contrast, polls and reports a failed load in its own words.
    if (!relations)
        return errorResult(QStringLiteral("schema not loaded"));
    return tableListResult(*relations, schema);
}

QCoro::Task<MCPCallResult> MCPToolbox::describeTable(std::optional<QString> schema,
                                                     std::optional<QString> table,
                                                     bool foreignKeysOnly, CancellationToken token)
{
    // Only an absent or non-string `table` is caught; an empty text goes on to the lookup by name.
    if (!table)
        co_return errorResult(QStringLiteral("missing `table`"));
    // Held weakly: a workspace closed mid-wait ends it with "schema not loaded".
    const QPointer<SchemaIndexStore> store = schemaStore();
    // The lambda holds its own copies and not the toolbox, so later attempts do not depend on the
    // toolbox still being there.
    const Attempt attempt = [store, schema, table = *table, foreignKeysOnly] {
        return describeOnce(store, schema, table, foreignKeysOnly);
    };
    auto waiting
        = attemptUntilAnswered(attempt, m_limits.describeAttempts, m_limits.describeInterval,
                               std::move(token), QStringLiteral("columns not loaded (timeout)"));
    co_return co_await waiting;
}

std::optional<MCPCallResult> MCPToolbox::describeOnce(SchemaIndexStore *store,
                                                      const std::optional<QString> &schema,
                                                      const QString &table, bool foreignKeysOnly)
{
    const QList<RelationInfo> *relations = store ? store->relations().value() : nullptr;
    // An index without a list ends the wait at once, because an error is an answer. Only the
    // columns are waited for here, whereas liveDescribeOnce waits for the list too.
    if (!relations)
        return errorResult(QStringLiteral("schema not loaded"));
    const RelationInfo *relation = findRelationNamed(*relations, table, schema);
    // With schema "sales" and table "orders" the message reads "table not found: sales.orders",
    // and without a schema "table not found: orders".
    if (!relation)
        return errorResult(QStringLiteral("table not found: ")
                           + (schema ? *schema + u'.' : QString()) + table);
    // The relation points into the store's list. columnStep takes a copy, so its answer does not
    // depend on that list staying unchanged while the columns are looked up.
    return columnStep(*store, *relation, foreignKeysOnly);
}

QCoro::Task<MCPCallResult> MCPToolbox::liveListTables(std::optional<QString> connection,
                                                      std::optional<QString> schema,
                                                      CancellationToken token)
{
    const LiveAttempt attempt = [schema](const AgentControlBridge &bridge, const QUuid &id) {
        return liveListTablesOnce(bridge, id, schema);
    };
    auto waiting = attemptOnOpenedConnection(std::move(connection), attempt, m_limits.listAttempts,
                                             m_limits.listInterval, std::move(token),
                                             QStringLiteral("schema not loaded (timeout)"));
    co_return co_await waiting;
}

std::optional<MCPCallResult> MCPToolbox::liveListTablesOnce(const AgentControlBridge &bridge,
                                                            const QUuid &connectionID,
                                                            const std::optional<QString> &schema)
{
    const SchemaIndexStore *store = liveSchemaStore(bridge, connectionID);
    // This ends the polling as well: a workspace that is closed or no longer exposed is not waited
    // for.
    if (!store)
        return errorResult(QStringLiteral("no active connection"));
    const Loaded<QList<RelationInfo>> &relations = store->relations();
    if (const QList<RelationInfo> *loaded = relations.value())
        return tableListResult(*loaded, schema);
    // A failed load stops the polling with its own message. Only a list that is neither loaded nor
    // failed gives none, and with it another attempt.
    if (relations.isFailed())
        return errorResult(relations.errorMessage());
    return std::nullopt;
}

QCoro::Task<MCPCallResult> MCPToolbox::liveDescribeTable(std::optional<QString> connection,
                                                         std::optional<QString> schema,
                                                         std::optional<QString> table,
                                                         bool foreignKeysOnly,
                                                         CancellationToken token)
{
    // Checked before the bridge is asked for anything, so a call without a table does not open a
    // connection.
    if (!table)
        co_return errorResult(QStringLiteral("missing `table`"));
    const LiveAttempt attempt = [schema, table = *table, foreignKeysOnly](
                                    const AgentControlBridge &bridge, const QUuid &id) {
        return liveDescribeOnce(bridge, id, schema, table, foreignKeysOnly);
    };
    auto waiting = attemptOnOpenedConnection(
        std::move(connection), attempt, m_limits.describeAttempts, m_limits.describeInterval,
        std::move(token), QStringLiteral("columns not loaded (timeout)"));
    co_return co_await waiting;
}

std::optional<MCPCallResult> MCPToolbox::liveDescribeOnce(const AgentControlBridge &bridge,
                                                          const QUuid &connectionID,
                                                          const std::optional<QString> &schema,
                                                          const QString &table,
                                                          bool foreignKeysOnly)
{
    SchemaIndexStore *store = liveSchemaStore(bridge, connectionID);
    if (!store)
        return errorResult(QStringLiteral("no active connection"));
    const QList<RelationInfo> *relations = store->relations().value();
    // The connection may have been opened just now, so its list of relations is waited for too.
    // Both waits draw on the same attempts: if the first 80 of 200 find no list, 120 are left for
    // the columns.
    if (!relations)
        return std::nullopt;
    const RelationInfo *relation = findRelationNamed(*relations, table, schema);
    if (!relation)
        return errorResult(QStringLiteral("table not found: ") + table);
    return columnStep(*store, *relation, foreignKeysOnly);
}

QString MCPToolbox::columnsJSON(const RelationInfo &relation, const QList<ColumnInfo> &columns)
{
    return compactJSONText(describeTableJSON(qualifiedRelationName(relation), columns));
}

QString MCPToolbox::foreignKeysJSON(const RelationInfo &relation, const QList<ColumnInfo> &columns)
{
    return compactJSONText(foreignKeyListJSON(qualifiedRelationName(relation), columns));
}

QString MCPToolbox::runResultJSON(const SQLRunBridge::Outcome &outcome, bool readResults,
                                  const MCPToolLimits &limits)
{
    using Kind = SQLRunBridge::Outcome::Kind;
    // Only a statement that ran uses the result, readResults and the limits. The other kinds
    // become a status and a message, and of these only a failure passes on the bridge's own text.
    switch (outcome.kind) {
    case Kind::ran:
        return compactJSONText(ranJSON(outcome.result, readResults, limits));
    case Kind::failed:
        return compactJSONText(statusJSON(QStringLiteral("error"), outcome.message));
    case Kind::refusedWrite:
        return compactJSONText(statusJSON(
            QStringLiteral("refused"),
            QStringLiteral("This is a write statement \u2014 only reads are allowed.")));
    case Kind::cancelled:
        return compactJSONText(
            statusJSON(QStringLiteral("cancelled"), QStringLiteral("Query cancelled.")));
    // Leaves the switch for the return below it, which also gives the function a result should the
    // kind match none of the cases.
    case Kind::limitReached:
        break;
    }
    return compactJSONText(
        statusJSON(QStringLiteral("limit_reached"), QStringLiteral("Query limit reached.")));
}

} // namespace vantorel
