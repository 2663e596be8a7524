// The descriptors of the three tools that create, update and delete saved connections, with the
// connection schemas they share. Agents build their arguments from these texts.

#include "MCPLiveCatalogue.h"

#include <QJsonObject>
#include <QStringList>

namespace vantorel {

namespace {

// The base of the property schemas here: takes the extra keywords by value and adds the two that
// every property carries. These are inserted last, so a "type" or "description" already among the
// members would be overwritten. For example, choice({"a", "b"}, "Pick") comes out as type
// "string", description "Pick" and enum ["a", "b"].
QJsonObject typed(const QString &type, const QString &description, QJsonObject members = {})
{
    members.insert(QStringLiteral("type"), type);
    members.insert(QStringLiteral("description"), description);
    return members;
}

QJsonObject text(const QString &description)
{
    return typed(QStringLiteral("string"), description);
}

// The cases are the exact, case-sensitive strings an agent sends, so renaming one changes the
// tool's interface, not just its wording.
QJsonObject choice(const QStringList &cases, const QString &description)
{
    return typed(QStringLiteral("string"), description,
                 {{QStringLiteral("enum"), QJsonArray::fromStringList(cases)}});
}

QJsonObject flag(const QString &description)
{
    return typed(QStringLiteral("boolean"), description);
}

// Both bounds are inclusive: 1 and 65535 pass, 0 and 65536 do not. The database port and the SSH
// port share this range. Their defaults stand only in the description, since no "default" keyword
// is set, so the schema itself supplies no value for an omitted port.
QJsonObject portNumber(const QString &description)
{
    return typed(QStringLiteral("integer"), description,
                 {{QStringLiteral("minimum"), 1}, {QStringLiteral("maximum"), 65535}});
}

// A nested object that admits only the listed properties, so a misspelt member is a schema error
// rather than silently ignored. It sets no "required" list: members that depend on each other are
// explained to the agent in the descriptions alone.
QJsonObject closedObject(const QString &description, const QJsonObject &properties)
{
    return typed(QStringLiteral("object"), description,
                 {{QStringLiteral("additionalProperties"), false},
                  {QStringLiteral("properties"), properties}});
}

// All members are optional to the schema. {"encrypted": true} alone satisfies it; that
// key_mode=passphrase goes with passphrase and key_mode=keyFile with key_path is said only in the
// texts, so those texts must change together with the cases of key_mode.
QJsonObject sqliteSchema()
{
    return closedObject(
        QStringLiteral("SQLite encryption. Omit entirely for a plain unencrypted file."),
        {{QStringLiteral("encrypted"),
          flag(QStringLiteral("File is an encrypted SQLite database."))},
         {QStringLiteral("cipher"),
          choice({QStringLiteral("sqlcipher"), QStringLiteral("chacha20")},
                 QStringLiteral("Cipher scheme (default sqlcipher)."))},
         {QStringLiteral("key_mode"),
          choice({QStringLiteral("passphrase"), QStringLiteral("keyFile")},
                 QStringLiteral("passphrase = a secret string; keyFile = a key file on disk."))},
         {QStringLiteral("passphrase"),
          text(QStringLiteral("SECRET (key_mode=passphrase). Stored in the system keyring; never "
                              "returned."))},
         {QStringLiteral("key_path"),
          text(QStringLiteral("Absolute path to the key file (key_mode=keyFile). The app creates "
                              "a bookmark from it; no Keychain secret is stored in this mode."))}});
}

// As with the SQLite object, the schema checks names, types and cases, not combinations:
// {"enabled": true} passes it although the description asks for host and auth_mode too. Each
// auth_mode case is referred to by name in the descriptions of the other members, so a renamed
// case has to be renamed there as well.
QJsonObject sshSchema()
{
    return closedObject(
        QStringLiteral("SSH tunnel for network engines (ignored for sqlite). Omit for a direct "
                       "connection. When enabled, `host` and `auth_mode` are required; "
                       "password/key auth also need `username`."),
        {{QStringLiteral("enabled"),
          flag(QStringLiteral("Route the DB connection through an SSH bastion."))},
         {QStringLiteral("host"),
          text(QStringLiteral("Bastion host, or an ~/.ssh/config Host alias (for "
                              "auth_mode=opensshConfig)."))},
         {QStringLiteral("port"), portNumber(QStringLiteral("SSH port (default 22)."))},
         {QStringLiteral("username"),
          text(QStringLiteral("SSH user. Not required for opensshConfig (taken from "
                              "~/.ssh/config)."))},
         {QStringLiteral("auth_mode"),
          choice(
              {QStringLiteral("password"), QStringLiteral("key"), QStringLiteral("opensshConfig")},
              QStringLiteral(
                  "password = SSH password (SECRET \u2192 Keychain). key = private key file at "
                  "key_path (app bookmarks it) + optional key_passphrase (SECRET \u2192 "
                  "Keychain). opensshConfig = delegate to /usr/bin/ssh honoring ~/.ssh/config "
                  "\u2014 this is how ProxyJump jump-hosts and AWS SSM (ProxyCommand aws ssm "
                  "start-session) work; needs no secret fields."))},
         {QStringLiteral("password"),
          text(QStringLiteral("SECRET (auth_mode=password). SSH bastion password; stored in "
                              "Keychain; never returned."))},
         {QStringLiteral("key_path"),
          text(QStringLiteral("Absolute path to an OpenSSH private key (auth_mode=key). ed25519 "
                              "or RSA."))},
         {QStringLiteral("key_passphrase"),
          text(QStringLiteral("SECRET (auth_mode=key, if the key is encrypted). Stored in "
                              "Keychain; never returned."))},
         {QStringLiteral("secret_persistence"),
          choice({QStringLiteral("keychain"), QStringLiteral("askEachTime")},
                 QStringLiteral("keychain = store the SSH secret (default). askEachTime = don't "
                                "store; Vantorel prompts at connect time."))}});
}

// Returns the bare map of properties, not a schema; the callers add the type, the closing and the
// required list. Creation and update both build on it, so a member added here appears in both
// tools. For the same reason, "Required" in these texts describes a complete connection: creation
// enforces it through its own lists, while an update may leave the member out.
QJsonObject connectionProperties()
{
    return {
        {QStringLiteral("name"),
         text(QStringLiteral("Display name in the Vantorel sidebar. Required."))},
        {QStringLiteral("engine"),
         choice({QStringLiteral("postgres"), QStringLiteral("mysql"), QStringLiteral("sqlserver"),
                 QStringLiteral("sqlite")},
                QStringLiteral("Engine. postgres/mysql/sqlserver are TCP engines (require "
                               "host+database+username). sqlite is a local file (requires "
                               "file_path; no network/SSH). ClickHouse is not yet supported."))},
        {QStringLiteral("group"),
         text(QStringLiteral("Group/folder name; found-or-created by name. Omit for Ungrouped."))},
        {QStringLiteral("read_only"),
         flag(QStringLiteral("Open read-only (default true). Enforcement: postgres & sqlite = "
                             "strong (hard guarantee); mysql = weak (session flag); sqlserver = "
                             "none (advisory only)."))},
        {QStringLiteral("expose_to_agents"),
         flag(QStringLiteral("Whether the MCP DATA tools (list_tables, propose_query\u2026) may "
                             "target this connection (default true). Does not affect these "
                             "management tools."))},
        {QStringLiteral("host"),
         text(QStringLiteral("Server hostname/IP. Required for network engines; ignored for "
                             "sqlite."))},
        {QStringLiteral("port"),
         portNumber(QStringLiteral("TCP port. Default when omitted: postgres 5432, mysql 3306, "
                                   "sqlserver 1433."))},
        {QStringLiteral("database"),
         text(QStringLiteral("Database/catalog name. Required for network engines."))},
        {QStringLiteral("username"),
         text(QStringLiteral("Login user. Required for network engines."))},
        {QStringLiteral("password"),
         text(QStringLiteral("SECRET. Login password; stored in the system keyring, never "
                             "returned. Omit if none."))},
        {QStringLiteral("ssl_mode"),
         choice({QStringLiteral("disable"), QStringLiteral("prefer"), QStringLiteral("require"),
                 QStringLiteral("verifyFull")},
                QStringLiteral("TLS policy (network engines). disable = no TLS. prefer = TLS if "
                               "offered, cert NOT verified (default). require = force TLS, cert "
                               "NOT verified. verifyFull = force TLS + verify cert & hostname."))},
        {QStringLiteral("file_path"),
         text(QStringLiteral("Absolute path to the .sqlite/.db file. Required for sqlite."))},
        {QStringLiteral("sqlite"), sqliteSchema()},
        {QStringLiteral("ssh"), sshSchema()},
    };
}

// One connection to create. Name and engine are needed whatever the engine is, and the two
// conditional rules add what the chosen engine needs. For example, {"name": "a", "engine":
// "sqlite"} meets the first list and does not trigger the network rule, but the second rule
// matches and the item fails until file_path is given. An engine added to the choice needs a place
// in one of these rules too, or only its name and engine would be demanded.
QJsonObject connectionItemSchema()
{
    // The engine argument is itself a small schema, an enum or a const, tested against the item's
    // engine. In JSON Schema "properties" says nothing about an absent member, so the condition
    // also holds for an item without an engine; the base required list refuses such an item
    // anyway.
    const auto rule = [](const QJsonObject &engine, const QStringList &required) {
        return QJsonObject {
            {QStringLiteral("if"),
             QJsonObject {
                 {QStringLiteral("properties"), QJsonObject {{QStringLiteral("engine"), engine}}}}},
            {QStringLiteral("then"),
             QJsonObject {{QStringLiteral("required"), QJsonArray::fromStringList(required)}}}};
    };
    return {
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("additionalProperties"), false},
        {QStringLiteral("required"), QJsonArray {QStringLiteral("name"), QStringLiteral("engine")}},
        {QStringLiteral("properties"), connectionProperties()},
        {QStringLiteral("allOf"),
         QJsonArray {
             rule({{QStringLiteral("enum"),
                    QJsonArray {QStringLiteral("postgres"), QStringLiteral("mysql"),
                                QStringLiteral("sqlserver")}}},
                  {QStringLiteral("host"), QStringLiteral("database"), QStringLiteral("username")}),
             rule({{QStringLiteral("const"), QStringLiteral("sqlite")}},
                  {QStringLiteral("file_path")})}},
    };
}

// One connection to change, where only the id is required. The engine rules of creation are left
// out on purpose of the partial form: a patch such as {"id": "x", "port": 5433} names no engine,
// so both conditions would hold and it would have to carry host, database, username and file_path
// as well.
QJsonObject connectionPatchSchema()
{
    // A copy of its own, so the members inserted below belong to updates only; creation, being
    // closed, refuses id and the clear flags.
    QJsonObject properties = connectionProperties();
    properties.insert(QStringLiteral("id"),
                      text(QStringLiteral("The connection to modify (from list_connections).")));
    // The update tool's text says that an omitted or empty secret keeps the stored one, so
    // removing a secret takes a flag of its own.
    properties.insert(QStringLiteral("clear_password"),
                      flag(QStringLiteral("Remove the stored DB password from the Keychain.")));
    properties.insert(QStringLiteral("clear_ssh_secret"),
                      flag(QStringLiteral("Remove the stored SSH secret from the Keychain.")));
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("additionalProperties"), false},
            {QStringLiteral("required"), QJsonArray {QStringLiteral("id")}},
            {QStringLiteral("properties"), properties}};
}

// An object whose one required member is a non-empty array of items.
QJsonObject batchSchema(const QString &member, const QJsonObject &items)
{
    // The member's name is used twice, as the required entry and as the property key, and the two
    // must agree because the object is closed. With "ids", {} fails on the required list, {"ids":
    // []} on minItems, and {"ids": ["a"]} passes. No upper limit and no uniqueness is set, so
    // repeated items pass the schema.
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("additionalProperties"), false},
            {QStringLiteral("required"), QJsonArray {member}},
            {QStringLiteral("properties"),
             QJsonObject {{member,
                           QJsonObject {{QStringLiteral("type"), QStringLiteral("array")},
                                        {QStringLiteral("minItems"), 1},
                                        {QStringLiteral("items"), items}}}}}};
}

// The three keys are the ones MCP defines for an entry of a tools/list result; clients look them
// up by these exact spellings.
QJsonObject descriptor(const QString &name, const QString &description,
                       const QJsonObject &inputSchema)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("description"), description},
            {QStringLiteral("inputSchema"), inputSchema}};
}

} // namespace

// Builds the whole tree anew on each call and keeps no state. Each description tells the agent
// which array to pass, so connections[], updates[] and ids[] in the texts must match the member
// names given to batchSchema. The items differ in kind: the first two arrays hold objects, the
// last plain id strings.
QJsonArray connectionChangeToolCatalogue()
{
    return {
        descriptor(
            QStringLiteral("create_connections"),
            QStringLiteral(
                "Create one or more database connections. BATCH: pass connections[]; the user "
                "approves the whole batch once. Comprehensive per-item schema covering all engines "
                "and direct/SSH/bastion auth. Secrets (passwords, SSH secrets, sqlite passphrases) "
                "are passed inline as strings, stored in the system keyring, and never returned by "
                "any tool. Invalid items reject the whole batch with per-item errors before any "
                "prompt."),
            batchSchema(QStringLiteral("connections"), connectionItemSchema())),
        descriptor(
            QStringLiteral("update_connections"),
            QStringLiteral(
                "Modify one or more existing connections by id. BATCH: pass updates[]; one "
                "approval "
                "for the whole batch. Only provided fields change; omitted fields are left as-is. "
                "A secret sent as \"\" is ignored (keeps the stored value) \u2014 use "
                "clear_password / clear_ssh_secret to remove a secret."),
            batchSchema(QStringLiteral("updates"), connectionPatchSchema())),
        descriptor(
            QStringLiteral("delete_connections"),
            QStringLiteral(
                "Delete one or more connections by id, including their stored Keychain secrets and "
                "saved queries. BATCH: pass ids[]; one approval for the whole batch. "
                "Irreversible."),
            batchSchema(QStringLiteral("ids"),
                        text(QStringLiteral("Connection id from list_connections.")))),
    };
}

} // namespace vantorel
