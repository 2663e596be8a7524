/*
 * Turns a connection's id into its theme by a linear search of the list, and keeps the theme
 * already on screen when reading the store throws, so a failed read does not change the view.
 */
#include "ChatViewRules.h"

#include "core/platform/Logging.h"
#include "core/store/Connection.h"
#include "core/store/FetchObserver.h"
#include "core/store/StoreError.h"

namespace vantorel {

ConnectionTheme connectionThemeOf(const QList<Connection *> &connections, const QUuid &id)
{
    for (const Connection *connection : connections) {
        if (connection && connection->id() == id)
            return ConnectionTheme::lookup(connection->themeID());
    }
    return ConnectionTheme::lookup(QStringLiteral("default"));
}

ConnectionTheme storedConnectionTheme(const FetchObserver *connections, const QUuid &id,
                                      const ConnectionTheme &shown)
{
    try {
        // A null observer counts as an empty list, so it gives the default theme, not the shown
        // one.
        return connectionThemeOf(
            connections ? connections->typedResults<Connection>() : QList<Connection *> {}, id);
    } catch (const StoreError &error) {
        qCWarning(lcAI) << "Reading the connections for the chat's theme failed:"
                        << error.message();
    }
    return shown.id.isEmpty() ? connectionThemeOf({}, id) : shown;
}

} // namespace vantorel
