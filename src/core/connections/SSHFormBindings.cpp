/*
 * Lists the SSH sign-in choices, each label paired with its SSHAuthMode as an int.
 */
#include "SSHFormBindings.h"

namespace vantorel {

QList<KitOption> SSHFormBindings::authModeOptions()
{
    return {
        {QStringLiteral("Password"), int(SSHAuthMode::password)},
        {QStringLiteral("SSH key"), int(SSHAuthMode::key)},
        {QStringLiteral("OpenSSH config & agent"), int(SSHAuthMode::opensshConfig)},
    };
}

} // namespace vantorel
