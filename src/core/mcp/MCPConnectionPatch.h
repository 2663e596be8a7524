#pragma once

#include "MCPSQLiteSpec.h"
#include "MCPSSHSpec.h"
#include "core/database/DatabaseEngine.h"
#include "core/store/ConnectionEnums.h"

#include <QString>
#include <optional>

namespace vantorel {

class SnakeCaseDecoder;

// The changes an agent asks for on one saved connection; a field not given leaves the
// connection's value as it is.
struct MCPConnectionPatch
{
    QString id;
    std::optional<QString> name;
    std::optional<DatabaseEngine> engine;
    std::optional<QString> group;
    std::optional<bool> readOnly;
    std::optional<bool> exposeToAgents;
    std::optional<QString> host;
    std::optional<qint64> port;
    std::optional<QString> database;
    std::optional<QString> username;
    std::optional<QString> password; // secret
    std::optional<SSLMode> sslMode;
    std::optional<QString> filePath;
    std::optional<MCPSQLiteSpec> sqlite;
    std::optional<MCPSSHSpec> ssh;
    std::optional<bool> clearPassword;
    std::optional<bool> clearSshSecret;

    static MCPConnectionPatch decode(const SnakeCaseDecoder &decoder);

    // The first broken rule, or none. Judges the patch alone, never the connection it changes.
    std::optional<QString> validate() const;

private:
    std::optional<QString> controlCharacterRule() const;
};

} // namespace vantorel
