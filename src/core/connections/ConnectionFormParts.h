#pragma once

#include "SQLiteEncryptionBindings.h"
#include "SSHFormBindings.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vantorel {

class ConnectionGroup;

// The optional parts a host gives a connection form, beside its values. A part left out is not
// shown (the group picker, "New group…", the SQLite encryption form, the SSH section) or not
// bound: without the engine the network block shows whatever the engine value, and without the
// file path a chosen file's path is not stored.
struct ConnectionFormParts
{
    QString passwordPlaceholder;
    // The groups offered, in their listed order; read when the form is built.
    QList<ConnectionGroup *> groups;
    bool bindsGroup = false;
    std::function<void()> onCreateGroup;
    bool bindsEngine = false;
    bool bindsFilePath = false;
    std::optional<SQLiteEncryptionBindings> encryption;
    std::optional<SSHFormBindings> ssh;
};

} // namespace vantorel
