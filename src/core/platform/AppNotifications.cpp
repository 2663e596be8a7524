/*
 * Emits each notification under a fresh serial number, from a centre that is created on first use
 * and never deleted.
 */
#include "AppNotifications.h"

namespace vantorel {

AppNotifications &AppNotifications::instance()
{
    static AppNotifications *center = new AppNotifications;
    return *center;
}

void AppNotifications::post(const QString &name, const QVariantMap &payload)
{
    const quint64 outer = m_current;
    m_current = ++m_serial;
    Q_EMIT posted(name, payload);
    m_current = outer;
}

} // namespace vantorel
