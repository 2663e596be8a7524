#include "AppNotifications.h"

namespace vantorel {

AppNotifications &AppNotifications::instance()
{
    static AppNotifications *center = new AppNotifications;
    return *center;
}

void AppNotifications::post(const QString &name, const QVariantMap &payload)
{
    Q_EMIT posted(name, payload);
}

} // namespace vantorel
