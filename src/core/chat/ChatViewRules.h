#pragma once

#include "core/kit/ConnectionTheme.h"

#include <QList>
#include <QUuid>

namespace vantorel {

class Connection;
class FetchObserver;

// The theme of the first stored connection with that id; the default theme when none has it.
ConnectionTheme connectionThemeOf(const QList<Connection *> &connections, const QUuid &id);

// The same over the watched connections. A store that cannot be read (logged) leaves the
// theme a view shows, the default one before it showed any.
ConnectionTheme storedConnectionTheme(const FetchObserver *connections, const QUuid &id,
                                      const ConnectionTheme &shown);

} // namespace vantorel
