#include "MCPToolbox.h"

#include "core/ai/GraphemeText.h"

#include <QJsonDocument>
#include <algorithm>

namespace vantorel {

namespace {

QString errorText(const QString &message)
{
    return compactJSONText({{QStringLiteral("error"), message}});
}

MCPCallResult errorResult(const QString &message)
{
    return {errorText(message), true};
}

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
    const QJsonValue value = arguments.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QJsonValue cellJSON(const CellText &cell, qsizetype maxCharacters)
{
    if (!cell)
        return QJsonValue::Null;
    return cutToGraphemes(*cell, maxCharacters);
}

QJsonObject ranJSON(const QueryResult &result, bool readResults, const MCPToolLimits &limits)
{
    const qint64 rowCount = result.rows.count();
    QJsonArray columns;
    for (const QueryColumn &column : result.columns)
        columns.append(column.name);
    QJsonObject json {{QStringLiteral("status"), QStringLiteral("ok")},
                      {QStringLiteral("rowCount"), rowCount},
                      {QStringLiteral("columns"), columns}};
    if (result.rowsAffected)
        json.insert(QStringLiteral("rowsAffected"), *result.rowsAffected);
    if (!readResults) {
        json.insert(QStringLiteral("note"), QStringLiteral("Result hidden: result reading is off."));
        return json;
    }
    // Only the leading rows are read, so a spilled result is never loaded whole.
    QJsonArray rows;
    for (const Row &row : result.rows.rowsInRange(0, std::min(rowCount, limits.maxRows))) {
        QJsonArray cells;
        for (const CellText &cell : row)
            cells.append(cellJSON(cell, limits.maxCellCharacters));
        rows.append(cells);
    }
    json.insert(QStringLiteral("rows"), rows);
    if (rowCount > limits.maxRows)
        json.insert(QStringLiteral("truncated"), true);
    return json;
}

QJsonObject statusJSON(const QString &status, const QString &message)
{
    return {{QStringLiteral("status"), status}, {QStringLiteral("message"), message}};
}

} // namespace

QString compactJSONText(const QJsonObject &object)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return bytes.isEmpty() ? QStringLiteral("{}") : QString::fromUtf8(bytes);
}

MCPToolbox::MCPToolbox(Source source, MCPToolLimits limits)
    : m_source(std::move(source)),
      m_limits(limits),
      m_tools(std::holds_alternative<Live>(m_source) ? QJsonArray() : fixedCatalogue(runBridge() != nullptr))
{ }

SQLRunBridgePtr MCPToolbox::runBridge() const
{
    const auto *fixed = std::get_if<Fixed>(&m_source);
    return fixed ? fixed->runBridge : nullptr;
}

QJsonArray MCPToolbox::tools() const
{
    return m_tools;
}

QCoro::Task<MCPCallResult> MCPToolbox::call(QString name, QJsonObject arguments,
                                            CancellationToken token)
{
    if (std::holds_alternative<Live>(m_source))
        co_return errorResult(QStringLiteral("unknown tool ") + name);
    co_return co_await callFixedTool(std::move(name), std::move(arguments), std::move(token));
}

QCoro::Task<MCPCallResult> MCPToolbox::callFixedTool(QString name, QJsonObject arguments,
                                                     CancellationToken token)
{
    if (name == QLatin1String("list_tables") || name == QLatin1String("describe_table")
        || name == QLatin1String("list_foreign_keys"))
        co_return errorResult(QStringLiteral("schema not loaded"));
    if (name == QLatin1String("run_sql"))
        co_return co_await runSQL(textArgument(arguments, QStringLiteral("sql")), std::move(token));
    co_return errorResult(QStringLiteral("unknown tool ") + name);
}

QCoro::Task<MCPCallResult> MCPToolbox::runSQL(std::optional<QString> sql, CancellationToken token)
{
    if (!sql || sql->isEmpty())
        co_return errorResult(QStringLiteral("missing `sql`"));
    // Held for the run, so a toolbox released mid-call still finishes its card.
    const SQLRunBridgePtr bridge = runBridge();
    if (!bridge)
        co_return errorResult(QStringLiteral("run_sql is not available"));
    const MCPToolLimits limits = m_limits;
    const SQLRunBridge::Outcome outcome = co_await bridge->run(*sql, std::move(token));
    co_return MCPCallResult {runResultJSON(outcome, bridge->readResults(), limits), false};
}

QString MCPToolbox::runResultJSON(const SQLRunBridge::Outcome &outcome, bool readResults,
                                  const MCPToolLimits &limits)
{
    using Kind = SQLRunBridge::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::ran:
        return compactJSONText(ranJSON(outcome.result, readResults, limits));
    case Kind::failed:
        return compactJSONText(statusJSON(QStringLiteral("error"), outcome.message));
    case Kind::refusedWrite:
        return compactJSONText(statusJSON(
            QStringLiteral("refused"),
            QStringLiteral("This is a write statement \u2014 only reads are allowed.")));
    case Kind::limitReached:
        break;
    }
    return compactJSONText(
        statusJSON(QStringLiteral("limit_reached"), QStringLiteral("Query limit reached.")));
}

} // namespace vantorel
