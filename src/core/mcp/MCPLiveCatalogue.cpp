/*
 * Builds the JSON array of tool descriptors that tools/list hands out. Small helpers make the
 * parts: a string property, an object schema, and a descriptor that joins a name, a description
 * and a schema. liveToolCatalogue writes the first six tools from them and then appends those of
 * connectionChangeToolCatalogue, so these come last. No state is kept; each call builds the array
 * anew.
 */
#include "MCPLiveCatalogue.h"

#include <QJsonObject>

namespace vantorel {

namespace {

// With no description the key is left out rather than written as an empty text, so textProperty()
// gives just a type of string.
QJsonObject textProperty(const QString &description = {})
{
    QJsonObject property {{QStringLiteral("type"), QStringLiteral("string")}};
    if (!description.isEmpty())
        property.insert(QStringLiteral("description"), description);
    return property;
}

// The tools here that take a connection share this property, and none of them lists it as
// required; the description's promise that it is optional relies on that.
QJsonObject connectionProperty()
{
    return textProperty(QStringLiteral(
        "Connection name as shown in Vantorel. Optional \u2014 omit to use the open one."));
}

// properties is written even when empty, as for list_connections, while required appears only when
// it holds a name. For open_connection the result has type object, one string property called
// name, and required holding name. The names in required must match keys of properties by hand, as
// nothing here compares them.
QJsonObject objectSchema(const QJsonObject &properties, const QStringList &required = {})
{
    QJsonObject schema {{QStringLiteral("type"), QStringLiteral("object")},
                        {QStringLiteral("properties"), properties}};
    if (!required.isEmpty())
        schema.insert(QStringLiteral("required"), QJsonArray::fromStringList(required));
    return schema;
}

QJsonObject descriptor(const QString &name, const QString &description,
                       const QJsonObject &inputSchema)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("description"), description},
            {QStringLiteral("inputSchema"), inputSchema}};
}

// describe_table and list_foreign_keys take the same arguments, so a change here alters both
// contracts; only table is required.
QJsonObject tableSchema()
{
    return objectSchema({{QStringLiteral("schema"), textProperty()},
                         {QStringLiteral("table"), textProperty()},
                         {QStringLiteral("connection"), connectionProperty()}},
                        {QStringLiteral("table")});
}

} // namespace

QJsonArray liveToolCatalogue()
{
    QJsonArray tools {
        descriptor(
            QStringLiteral("list_connections"),
            QStringLiteral("List ALL of the user's database connections with full non-secret "
                           "metadata (id, name, engine, group, host/port/database/username, "
                           "ssl_mode, read_only, expose_to_agents, SSH summary, "
                           "has_password/has_ssh_secret booleans, is_open, timestamps). Passwords "
                           "and keys are NEVER returned. Use the returned `id` to target "
                           "update_connections / delete_connections."),
            objectSchema({})),
        descriptor(
            QStringLiteral("open_connection"),
            QStringLiteral("Open (or switch to) a connection in the Vantorel app, by name."),
            objectSchema({{QStringLiteral("name"), textProperty()}}, {QStringLiteral("name")})),
        descriptor(
            QStringLiteral("propose_query"),
            QStringLiteral("Post a turn into Vantorel's chat for a connection: the user's request "
                           "and a RUNNABLE SQL card the user reviews and runs in the app. Does not "
                           "run it and returns no rows \u2014 the results appear in Vantorel, not "
                           "here."),
            objectSchema(
                {{QStringLiteral("sql"), textProperty()},
                 {QStringLiteral("request"),
                  textProperty(QStringLiteral("The user's original request, shown as their chat "
                                              "message."))},
                 {QStringLiteral("message"),
                  textProperty(QStringLiteral("Your explanation, shown as the assistant message "
                                              "above the card."))},
                 {QStringLiteral("connection"), connectionProperty()}},
                {QStringLiteral("sql")})),
        descriptor(QStringLiteral("list_tables"),
                   QStringLiteral("List tables/views for a connection (schema metadata only)."),
                   objectSchema({{QStringLiteral("schema"), textProperty()},
                                 {QStringLiteral("connection"), connectionProperty()}})),
        descriptor(QStringLiteral("describe_table"),
                   QStringLiteral("Columns of a table (schema metadata only)."), tableSchema()),
        descriptor(QStringLiteral("list_foreign_keys"),
                   QStringLiteral("Foreign keys of a table (schema metadata only)."),
                   tableSchema()),
    };
    // Appended one by one, since appending the array itself would add it as a single nested
    // element.
    for (const QJsonValue &tool : connectionChangeToolCatalogue())
        tools.append(tool);
    return tools;
}

} // namespace vantorel
