#pragma once

#include "MCPSQLiteSpec.h"
#include "MCPSSHSpec.h"
#include "core/database/DatabaseEngine.h"
#include "core/store/ConnectionEnums.h"

#include <QString>
#include <optional>

namespace vantorel {

class SnakeCaseDecoder;

// One connection an agent asks to create, as it gave it: texts untrimmed, defaults not yet
// applied (that happens when the connection is built).
struct MCPConnectionSpec
{
    QString name;
    DatabaseEngine engine = DatabaseEngine::postgres;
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

    static MCPConnectionSpec decode(const SnakeCaseDecoder &decoder);

    // The first broken rule, or none. Pure: reads no saved connection.
    std::optional<QString> validate() const;

private:
    std::optional<QString> sqliteRules() const;
    std::optional<QString> networkRules() const;
    std::optional<QString> controlCharacterRule() const;
};

} // namespace vantorel
