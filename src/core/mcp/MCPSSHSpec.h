#pragma once

#include "core/store/ConnectionEnums.h"

#include <QString>
#include <optional>

namespace vantorel {

class SnakeCaseDecoder;

// The SSH tunnel an agent asks for; only network engines use it.
struct MCPSSHSpec
{
    std::optional<bool> enabled;
    std::optional<QString> host;
    std::optional<qint64> port;
    std::optional<QString> username;
    std::optional<SSHAuthMode> authMode;
    std::optional<QString> password; // secret
    std::optional<QString> keyPath;
    std::optional<QString> keyPassphrase; // secret
    std::optional<SSHSecretPersistence> secretPersistence;

    static MCPSSHSpec decode(const SnakeCaseDecoder &decoder);

    // The first broken rule of an enabled tunnel (a disabled one is not looked at), then any
    // text holding control characters; none when the object passes.
    std::optional<QString> validate() const;
    // The tunnel rules alone, without the control-character check.
    std::optional<QString> tunnelRules() const;
    std::optional<QString> controlCharacterRule() const;
};

} // namespace vantorel
