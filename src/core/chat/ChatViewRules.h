#pragma once

#include "core/kit/ConnectionTheme.h"

#include <QList>
#include <QUuid>

namespace vantorel {

class Connection;

// The theme of the first stored connection with that id; the default theme when none has it.
ConnectionTheme connectionThemeOf(const QList<Connection *> &connections, const QUuid &id);

} // namespace vantorel
