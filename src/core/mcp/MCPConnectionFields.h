#pragma once

#include "MCPSQLiteSpec.h"
#include "MCPSSHSpec.h"
#include "SnakeCaseDecoder.h"

namespace vantorel {

// Reads the fields a connection to create and a connection patch have alike, all optional
// (name and engine are read by each record itself).
template<typename Record>
void decodeConnectionFields(const SnakeCaseDecoder &decoder, Record &record)
{
    record.group = decoder.text(QStringLiteral("group"));
    record.readOnly = decoder.boolean(QStringLiteral("readOnly"));
    record.exposeToAgents = decoder.boolean(QStringLiteral("exposeToAgents"));
    record.host = decoder.text(QStringLiteral("host"));
    record.port = decoder.integer(QStringLiteral("port"));
    record.database = decoder.text(QStringLiteral("database"));
    record.username = decoder.text(QStringLiteral("username"));
    record.password = decoder.text(QStringLiteral("password"));
    record.sslMode = decoder.enumeration(QStringLiteral("sslMode"), &sslModeFromRaw, allSSLModes());
    record.filePath = decoder.text(QStringLiteral("filePath"));
    if (const auto sqlite = decoder.object(QStringLiteral("sqlite")))
        record.sqlite = MCPSQLiteSpec::decode(*sqlite);
    if (const auto ssh = decoder.object(QStringLiteral("ssh")))
        record.ssh = MCPSSHSpec::decode(*ssh);
}

inline bool isPortInRange(qint64 port)
{
    return port >= 1 && port <= 65535;
}

} // namespace vantorel
