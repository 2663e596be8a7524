#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace vantorel {

// The process-wide notification centre: named notifications ("workspaceRefresh",
// "vantorel.checkForUpdates" …) with an optional payload, delivered to every listener.
class AppNotifications : public QObject
{
    Q_OBJECT
public:
    static AppNotifications &instance();

    void post(const QString &name, const QVariantMap &payload = {});

Q_SIGNALS:
    void posted(const QString &name, const QVariantMap &payload);

private:
    AppNotifications() = default;
};

} // namespace vantorel
