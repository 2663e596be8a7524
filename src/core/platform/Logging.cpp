/*
 * Defines the app's logging categories, which stay silent below warning level until a logging rule
 * turns more on.
 */
#include "Logging.h"

namespace vantorel {
// Rules match these strings, and there are two prefixes: "com.vantorel.*.debug=true" turns on the
// store but not "vantorel.query", which "vantorel.*.debug=true" reaches. A renamed string no
// longer matches rules written for it.
Q_LOGGING_CATEGORY(lcApp, "com.vantorel", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStore, "com.vantorel.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcKeychain, "com.vantorel.keychain", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMcp, "com.vantorel.mcp", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCodex, "com.vantorel.codex", QtWarningMsg)
Q_LOGGING_CATEGORY(lcClaude, "com.vantorel.claude", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAcp, "com.vantorel.acp", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAI, "com.vantorel.ai", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpdates, "com.vantorel.updates", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUsage, "com.vantorel.usage", QtWarningMsg)
Q_LOGGING_CATEGORY(lcQuery, "vantorel.query", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPostgres, "vantorel.postgres", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMySQL, "vantorel.mysql", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSQLite, "vantorel.sqlite", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSQLServer, "vantorel.sqlserver", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSSH, "vantorel.ssh", QtWarningMsg)
} // namespace vantorel
