#pragma once

#include <QLoggingCategory>

// Every logging category of the app, declared once. All default to warnings; SQL text is
// logged only at debug level and bind values or secrets never.
namespace vantorel {
Q_DECLARE_LOGGING_CATEGORY(lcApp) // "com.vantorel"
Q_DECLARE_LOGGING_CATEGORY(lcStore) // "com.vantorel.store"
Q_DECLARE_LOGGING_CATEGORY(lcKeychain) // "com.vantorel.keychain"
Q_DECLARE_LOGGING_CATEGORY(lcMcp) // "com.vantorel.mcp"
Q_DECLARE_LOGGING_CATEGORY(lcCodex) // "com.vantorel.codex"
Q_DECLARE_LOGGING_CATEGORY(lcClaude) // "com.vantorel.claude"
Q_DECLARE_LOGGING_CATEGORY(lcAcp) // "com.vantorel.acp"
Q_DECLARE_LOGGING_CATEGORY(lcAI) // "com.vantorel.ai"
Q_DECLARE_LOGGING_CATEGORY(lcUpdates) // "com.vantorel.updates"
Q_DECLARE_LOGGING_CATEGORY(lcUsage) // "com.vantorel.usage"
Q_DECLARE_LOGGING_CATEGORY(lcQuery) // "vantorel.query"
Q_DECLARE_LOGGING_CATEGORY(lcPostgres) // "vantorel.postgres"
Q_DECLARE_LOGGING_CATEGORY(lcMySQL) // "vantorel.mysql"
Q_DECLARE_LOGGING_CATEGORY(lcSQLite) // "vantorel.sqlite"
Q_DECLARE_LOGGING_CATEGORY(lcSQLServer) // "vantorel.sqlserver"
Q_DECLARE_LOGGING_CATEGORY(lcSSH) // "vantorel.ssh"
} // namespace vantorel
