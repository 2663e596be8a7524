#pragma once

#include "StoreHealth.h"

#include <QObject>
#include <QString>
#include <optional>

namespace vantorel {

// The outcome of opening the store, kept for the health banner, the storage settings and
// save-failure texts. Main thread only. Setters notify only when the value changes.
class StoreStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool bannerDismissed READ bannerDismissed WRITE setBannerDismissed NOTIFY
                   bannerDismissedChanged)
public:
    explicit StoreStatus(QObject *parent = nullptr);

    // The one instance of the process.
    static StoreStatus &shared();

    const StoreHealth &health() const { return m_health; }
    void setHealth(const StoreHealth &health);
    // The store's main file; absent until set, and for a store in memory.
    const std::optional<QString> &url() const { return m_url; }
    void setURL(const std::optional<QString> &url);
    bool bannerDismissed() const { return m_bannerDismissed; }
    void setBannerDismissed(bool dismissed);

    // The store's path, or "In-memory (nothing is being saved)".
    QString locationText() const;

Q_SIGNALS:
    void healthChanged();
    void urlChanged();
    void bannerDismissedChanged();

private:
    StoreHealth m_health;
    std::optional<QString> m_url;
    bool m_bannerDismissed = false;
};

} // namespace vantorel
