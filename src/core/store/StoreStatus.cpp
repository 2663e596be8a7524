/*
 * Keeps the store's health, main file and banner flag, and announces each change by signal.
 */
#include "StoreStatus.h"

namespace vantorel {

StoreStatus::StoreStatus(QObject *parent) : QObject(parent) { }

StoreStatus &StoreStatus::shared()
{
    // Created on first use and not deleted, so references to it stay valid while other statics are
    // destroyed at exit.
    static StoreStatus *instance = new StoreStatus();
    return *instance;
}

void StoreStatus::setHealth(const StoreHealth &health)
{
    if (m_health == health)
        return;
    // Stored before the signal, so a slot that calls health() reads the new value.
    m_health = health;
    Q_EMIT healthChanged();
}

void StoreStatus::setURL(const std::optional<QString> &url)
{
    if (m_url == url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
}

void StoreStatus::setBannerDismissed(bool dismissed)
{
    if (m_bannerDismissed == dismissed)
        return;
    m_bannerDismissed = dismissed;
    Q_EMIT bannerDismissedChanged();
}

QString StoreStatus::locationText() const
{
    return m_url.value_or(QStringLiteral("In-memory (nothing is being saved)"));
}

} // namespace vantorel
