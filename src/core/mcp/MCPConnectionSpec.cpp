/*
 * Reads one connection to create from its decoder and checks it without changing it. decode only
 * fills the fields; validate then applies the rules in a fixed order and returns the first
 * message: name, engine, the rules for a file or for a network engine, and last the control
 * characters in the texts and the SSH part.
 */
#include "MCPConnectionSpec.h"

#include "AgentText.h"
#include "MCPConnectionFields.h"

namespace vantorel {

MCPConnectionSpec MCPConnectionSpec::decode(const SnakeCaseDecoder &decoder)
{
    MCPConnectionSpec spec;
    spec.name = decoder.requiredText(QStringLiteral("name"));
    spec.engine = decoder.requiredEnumeration(QStringLiteral("engine"), &databaseEngineFromRawValue,
                                              allDatabaseEngines());
    decodeConnectionFields(decoder, spec);
    return spec;
}

std::optional<QString> MCPConnectionSpec::validate() const
{
    if (AgentText::isBlank(name))
        return QStringLiteral("name is required");
    // Must come before the split below, which sends each engine but sqlite to networkRules and
    // would let a complete clickhouse spec through.
    if (engine == DatabaseEngine::clickhouse)
        return QStringLiteral("engine 'clickhouse' is not supported yet");
    if (auto message = engine == DatabaseEngine::sqlite ? sqliteRules() : networkRules())
        return message;
    return controlCharacterRule();
}

std::optional<QString> MCPConnectionSpec::sqliteRules() const
{
    if (AgentText::isBlank(filePath))
        return QStringLiteral("file_path is required for sqlite");
    // Key details matter only when encrypted is true; otherwise a file path is enough here,
    // whatever else the sqlite part holds.
    if (!sqlite || sqlite->encrypted != true)
        return std::nullopt;
    if (sqlite->keyMode == SQLiteKey::Mode::keyFile) {
        if (AgentText::isBlank(sqlite->keyPath))
            return QStringLiteral("sqlite.key_path is required for keyFile mode");
    } else if (!sqlite->passphrase || sqlite->passphrase->isEmpty()) {
        // A passphrase of spaces is a passphrase: secrets are never trimmed.
        return QStringLiteral("sqlite.passphrase is required for an encrypted sqlite file");
    }
    return std::nullopt;
}

std::optional<QString> MCPConnectionSpec::networkRules() const
{
    const QString engineText = rawValue(engine);
    if (AgentText::isBlank(host))
        return QStringLiteral("host is required for ") + engineText;
    if (AgentText::isBlank(database))
        return QStringLiteral("database is required for ") + engineText;
    if (AgentText::isBlank(username))
        return QStringLiteral("username is required for ") + engineText;
    // A port left out passes; one that was given, such as 0 or 70000, is refused when out of
    // range.
    if (port && !isPortInRange(*port))
        return QStringLiteral("port must be between 1 and 65535");
    return ssh ? ssh->tunnelRules() : std::nullopt;
}

std::optional<QString> MCPConnectionSpec::controlCharacterRule() const
{
    // The check takes pointers to optional texts, so the plain name is copied into one, and
    // noKeyPath stands in when there is no sqlite part. Both are locals so that the pointers stay
    // valid during the call.
    const std::optional<QString> nameText = name;
    const std::optional<QString> noKeyPath;
    if (auto message = AgentText::controlCharacterMessage(
            {{QStringLiteral("name"), &nameText},
             {QStringLiteral("group"), &group},
             {QStringLiteral("host"), &host},
             {QStringLiteral("database"), &database},
             {QStringLiteral("username"), &username},
             {QStringLiteral("file_path"), &filePath},
             {QStringLiteral("sqlite.key_path"), sqlite ? &sqlite->keyPath : &noKeyPath}}))
        return message;
    return ssh ? ssh->controlCharacterRule() : std::nullopt;
}

} // namespace vantorel
