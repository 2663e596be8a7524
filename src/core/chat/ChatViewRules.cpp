#include "ChatViewRules.h"

#include "core/store/Connection.h"

namespace vantorel {

ConnectionTheme connectionThemeOf(const QList<Connection *> &connections, const QUuid &id)
{
    for (const Connection *connection : connections) {
        if (connection && connection->id() == id)
            return ConnectionTheme::lookup(connection->themeID());
    }
    return ConnectionTheme::lookup(QStringLiteral("default"));
}

} // namespace vantorel
