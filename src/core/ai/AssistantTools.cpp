#include "AssistantTools.h"

#include "core/schema/SchemaIndexStore.h"
#include "core/schema/SchemaToolAnswers.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <optional>

namespace vantorel {

namespace {

using StorePointer = QPointer<SchemaIndexStore>;

QJsonObject errorAnswer(const QString &message)
{
    return {{QStringLiteral("error"), message}};
}

// A non-empty text under key of an object input; nothing for anything else.
std::optional<QString> textInput(const QJsonValue &input, const QString &key)
{
    const QJsonValue value = input.toObject().value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

QJsonObject schemaToolInputSchema(bool tableRequired)
{
    const QJsonObject text {{QStringLiteral("type"), QStringLiteral("string")}};
    QJsonArray required;
    if (tableRequired)
        required.append(QStringLiteral("table"));
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"),
             QJsonObject {{QStringLiteral("schema"), text}, {QStringLiteral("table"), text}}},
            {QStringLiteral("required"), required}};
}

QJsonObject sqlInputSchema()
{
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"),
             QJsonObject {{QStringLiteral("sql"),
                           QJsonObject {{QStringLiteral("type"), QStringLiteral("string")},
                                        {QStringLiteral("description"),
                                         QStringLiteral("A single SQL statement to run.")}}}}},
            {QStringLiteral("required"), QJsonArray {QStringLiteral("sql")}}};
}

using TableAnswer = QJsonObject (*)(const QString &table, const QList<ColumnInfo> &columns);

QJsonValue listTables(const StorePointer &store, const QJsonValue &input)
{
    const std::optional<QString> filter = textInput(input, QStringLiteral("schema"));
    const QList<RelationInfo> *relations = store ? store->relations().value() : nullptr;
    if (!relations)
        return errorAnswer(QStringLiteral("schema not loaded"));
    return tableListEntries(*relations, filter);
}

QCoro::Task<QJsonValue> listTablesTool(StorePointer store, QJsonValue input)
{
    co_return listTables(store, input);
}

// One look at the index: a final answer (with the name to record when it describes a
// relation), or nothing while the relation's columns are still on their way.
struct Lookup
{
    QJsonObject answer;
    std::optional<QString> inspected;
};

std::optional<Lookup> inspectRelation(const StorePointer &store, const QString &table,
                                      const std::optional<QString> &schema, TableAnswer build)
{
    const QList<RelationInfo> *relations = store ? store->relations().value() : nullptr;
    if (!relations)
        return Lookup {errorAnswer(QStringLiteral("schema not loaded")), std::nullopt};
    const RelationInfo *found = findRelationNamed(*relations, table, schema);
    if (!found)
        return Lookup {errorAnswer(QStringLiteral("table not found: ")
                                   + (schema ? *schema + u'.' : QString()) + table),
                       std::nullopt};
    const ColumnLook look = lookColumns(*store, found->id);
    if (look.columns)
        return Lookup {build(qualifiedRelationName(*found), *look.columns),
                       qualifiedRelationName(*found)};
    if (look.failure)
        return Lookup {errorAnswer(*look.failure), std::nullopt};
    return std::nullopt;
}

QCoro::Task<QJsonValue> inspectTable(StorePointer store, InspectedTablesPtr inspected,
                                     QJsonValue input, TableAnswer build,
                                     AssistantToolLimits limits)
{
    const std::optional<QString> table = textInput(input, QStringLiteral("table"));
    if (!table)
        co_return errorAnswer(QStringLiteral("missing `table`"));
    const std::optional<QString> schema = textInput(input, QStringLiteral("schema"));
    for (int look = 0; look < limits.columnLookups; ++look) {
        if (std::optional<Lookup> lookup = inspectRelation(store, *table, schema, build)) {
            if (lookup->inspected && inspected)
                inspected->insert(*lookup->inspected);
            co_return lookup->answer;
        }
        co_await QCoro::sleepFor(limits.columnWait);
    }
    co_return errorAnswer(QStringLiteral("columns not loaded (timeout)"));
}

QJsonObject ranJSON(const QueryResult &result, bool readResults, const AssistantToolLimits &limits)
{
    const qint64 rowCount = result.rows.count();
    QJsonObject json = ranStatementJSON(result);
    if (!readResults) {
        json.insert(QStringLiteral("note"),
                    QStringLiteral("Result hidden: the user has not enabled result reading. You "
                                   "know it ran, but not the data."));
        return json;
    }
    json.insert(QStringLiteral("rows"),
                leadingRowsJSON(result.rows, limits.maxRows, limits.maxCellCharacters));
    if (rowCount > limits.maxRows) {
        json.insert(QStringLiteral("truncated"), true);
        json.insert(QStringLiteral("note"),
                    QStringLiteral("Showing first %1 of %2 rows. Use aggregates or a tighter "
                                   "filter for a complete answer.")
                        .arg(limits.maxRows)
                        .arg(rowCount));
    }
    return json;
}

QJsonObject runSQLResultJSON(const SQLRunBridge::Outcome &outcome, bool readResults,
                             const AssistantToolLimits &limits)
{
    using Kind = SQLRunBridge::Outcome::Kind;
    const auto statusAnswer = [](const char *status, const QString &message) {
        return QJsonObject {{QStringLiteral("status"), QString::fromLatin1(status)},
                            {QStringLiteral("message"), message}};
    };
    switch (outcome.kind) {
    case Kind::ran:
        return ranJSON(outcome.result, readResults, limits);
    case Kind::failed:
        return statusAnswer("error", outcome.message);
    case Kind::refusedWrite:
        return statusAnswer("refused",
                            QStringLiteral("This is a write statement — the tool only runs reads. "
                                           "Propose it in a ```sql block so the user can review "
                                           "and run it."));
    case Kind::cancelled:
        return statusAnswer("cancelled",
                            QStringLiteral("The user cancelled this query before it finished."));
    case Kind::limitReached:
        break;
    }
    return statusAnswer("limit_reached",
                        QStringLiteral("Per-turn query limit reached; summarize or ask the user "
                                       "to continue."));
}

QCoro::Task<QJsonValue> runSQL(SQLRunBridgePtr bridge, QJsonValue input, AssistantToolLimits limits)
{
    const std::optional<QString> sql = textInput(input, QStringLiteral("sql"));
    if (!sql)
        co_return errorAnswer(QStringLiteral("missing `sql`"));
    auto running = bridge->run(*sql);
    const SQLRunBridge::Outcome outcome = co_await std::move(running);
    co_return runSQLResultJSON(outcome, bridge->readResults(), limits);
}

} // namespace

LLMToolSet makeAssistantTools(SchemaIndexStore *store, InspectedTablesPtr inspected,
                              SQLRunBridgePtr bridge, AssistantToolLimits limits)
{
    const StorePointer storePointer(store);
    LLMToolSet tools;
    tools.insert(
        QStringLiteral("list_tables"),
        {QStringLiteral("List tables and views in the database. Optional `schema` filter."),
         schemaToolInputSchema(false), [storePointer](QJsonValue input) {
             return listTablesTool(storePointer, std::move(input));
         }});
    const auto inspectTool = [&](TableAnswer build) {
        return [storePointer, inspected, build, limits](QJsonValue input) {
            return inspectTable(storePointer, inspected, std::move(input), build, limits);
        };
    };
    tools.insert(QStringLiteral("describe_table"),
                 {QStringLiteral("Columns of a table: name, type, primary key, NOT NULL, and FK "
                                 "target."),
                  schemaToolInputSchema(true), inspectTool(&describeTableJSON)});
    tools.insert(QStringLiteral("list_foreign_keys"),
                 {QStringLiteral("Foreign keys declared on a table (source column → target "
                                 "table.column)."),
                  schemaToolInputSchema(true), inspectTool(&foreignKeyListJSON)});
    if (bridge)
        tools.insert(QStringLiteral("run_sql"),
                     {QStringLiteral("Run a single SQL statement against the database and read "
                                     "its result rows. Prefer SELECT with a LIMIT. Writes require "
                                     "user confirmation and are blocked on read-only connections. "
                                     "Results may be truncated."),
                      sqlInputSchema(), [bridge, limits](QJsonValue input) {
                          return runSQL(bridge, std::move(input), limits);
                      }});
    return tools;
}

} // namespace vantorel
