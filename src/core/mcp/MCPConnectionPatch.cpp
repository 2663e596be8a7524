/*
 * Reads an agent's change request into optional fields and checks it before it is applied. decode
 * keeps a field left out apart from one given empty, and validate relies on that: a field left out
 * passes, while a blank one is refused where the connection needs a value. The scan for control
 * characters comes last.
 */
#include "MCPConnectionPatch.h"

#include "AgentText.h"
#include "MCPConnectionFields.h"

namespace vantorel {

namespace {

// The first test lets a field that was not given pass.
bool givenBlank(const std::optional<QString> &text)
{
    return text && AgentText::isBlank(text);
}

} // namespace

MCPConnectionPatch MCPConnectionPatch::decode(const SnakeCaseDecoder &decoder)
{
    MCPConnectionPatch patch;
    patch.id = decoder.requiredText(QStringLiteral("id"));
    patch.name = decoder.text(QStringLiteral("name"));
    patch.engine = decoder.enumeration(QStringLiteral("engine"), &databaseEngineFromRawValue,
                                       allDatabaseEngines());
    decodeConnectionFields(decoder, patch);
    patch.clearPassword = decoder.boolean(QStringLiteral("clearPassword"));
    patch.clearSshSecret = decoder.boolean(QStringLiteral("clearSshSecret"));
    return patch;
}

std::optional<QString> MCPConnectionPatch::validate() const
{
    // A blank group is not refused here, because it asks for the connection to be ungrouped.
    if (givenBlank(name))
        return QStringLiteral("name cannot be empty");
    if (givenBlank(host))
        return QStringLiteral("host cannot be blanked");
    if (givenBlank(database))
        return QStringLiteral("database cannot be blanked");
    if (givenBlank(username))
        return QStringLiteral("username cannot be blanked");
    if (givenBlank(filePath))
        return QStringLiteral("file_path cannot be blanked");
    // An engine not given compares unequal, so this stops only a switch to clickhouse.
    if (engine == DatabaseEngine::clickhouse)
        return QStringLiteral("engine 'clickhouse' is not supported yet");
    if (port && !isPortInRange(*port))
        return QStringLiteral("port must be between 1 and 65535");
    if (ssh) {
        if (auto message = ssh->tunnelRules())
            return message;
    }
    return controlCharacterRule();
}

std::optional<QString> MCPConnectionPatch::controlCharacterRule() const
{
    // The list takes pointers to optionals, so the plain id is copied into one that lives through
    // the call.
    const std::optional<QString> idText = id;
    // Stands in for the key path when there is no SQLite object, so the pointer is never null.
    const std::optional<QString> noKeyPath;
    if (auto message = AgentText::controlCharacterMessage(
            {{QStringLiteral("id"), &idText},
             {QStringLiteral("name"), &name},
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
