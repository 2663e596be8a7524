/*
 * Reads the SSH tunnel an agent asks for and checks it in a separate step. Decoding only copies
 * the fields, so a spec may hold an incomplete tunnel until it is validated. Validation tries the
 * tunnel rules first and the control-character rule second, and stops at the first message it
 * finds.
 */
#include "MCPSSHSpec.h"

#include "AgentText.h"
#include "MCPConnectionFields.h"
#include "SnakeCaseDecoder.h"

namespace vantorel {

MCPSSHSpec MCPSSHSpec::decode(const SnakeCaseDecoder &decoder)
{
    MCPSSHSpec spec;
    spec.enabled = decoder.boolean(QStringLiteral("enabled"));
    spec.host = decoder.text(QStringLiteral("host"));
    spec.port = decoder.integer(QStringLiteral("port"));
    spec.username = decoder.text(QStringLiteral("username"));
    spec.authMode
        = decoder.enumeration(QStringLiteral("authMode"), &sshAuthModeFromRaw, allSSHAuthModes());
    spec.password = decoder.text(QStringLiteral("password"));
    spec.keyPath = decoder.text(QStringLiteral("keyPath"));
    spec.keyPassphrase = decoder.text(QStringLiteral("keyPassphrase"));
    spec.secretPersistence
        = decoder.enumeration(QStringLiteral("secretPersistence"), &sshSecretPersistenceFromRaw,
                              allSSHSecretPersistences());
    return spec;
}

std::optional<QString> MCPSSHSpec::validate() const
{
    if (auto message = tunnelRules())
        return message;
    return controlCharacterRule();
}

std::optional<QString> MCPSSHSpec::tunnelRules() const
{
    // An absent flag is unequal to true as well, so a tunnel left out passes just as one set to
    // false does.
    if (enabled != true)
        return std::nullopt;
    if (AgentText::isBlank(host))
        return QStringLiteral("ssh.host is required when ssh.enabled is true");
    // A port left out passes; only a given one is checked for its range.
    if (port && !isPortInRange(*port))
        return QStringLiteral("ssh.port must be between 1 and 65535");
    // This return has to come before the checks below: with opensshConfig neither a username nor a
    // key path is asked for.
    if (authMode == SSHAuthMode::opensshConfig)
        return std::nullopt;
    if (!authMode)
        return QStringLiteral("ssh.auth_mode is required when ssh.enabled is true");
    // From here on authMode holds a value, which the message below relies on when it dereferences
    // it.
    if (AgentText::isBlank(username))
        return QStringLiteral("ssh.username is required for ") + rawValue(*authMode)
            + QStringLiteral(" auth");
    if (authMode == SSHAuthMode::key && AgentText::isBlank(keyPath))
        return QStringLiteral("ssh.key_path is required for key auth");
    return std::nullopt;
}

std::optional<QString> MCPSSHSpec::controlCharacterRule() const
{
    // Checked whether or not the tunnel is enabled: the fields are stored either way.
    return AgentText::controlCharacterMessage({{QStringLiteral("ssh.host"), &host},
                                               {QStringLiteral("ssh.username"), &username},
                                               {QStringLiteral("ssh.key_path"), &keyPath}});
}

} // namespace vantorel
