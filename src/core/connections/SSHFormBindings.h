#pragma once

#include "ConnectionFormValues.h"
#include "core/kit/KitOption.h"

#include <QList>
#include <QString>
#include <functional>

namespace vantorel {

// What the SSH tunnel section edits: the host's values, the action that picks a private key,
// and the placeholder of its secret fields ("Unchanged if blank" when editing).
struct SSHFormBindings
{
    ConnectionFormValues *values = nullptr;
    std::function<void()> onChooseKey;
    QString secretPlaceholder;

    // "Password", "SSH key", "OpenSSH config & agent", valued with their SSHAuthMode as int.
    static QList<KitOption> authModeOptions();
};

} // namespace vantorel
