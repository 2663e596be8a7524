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
    // The post being delivered now, counted from 1 (0 between posts), so listeners can tell
    // one post from the next; a nested post has its own number and gives the outer one back
    // when it returns.
    quint64 currentPost() const { return m_current; }

Q_SIGNALS:
    void posted(const QString &name, const QVariantMap &payload);

private:
    AppNotifications() = default;

    quint64 m_serial = 0;
    quint64 m_current = 0;
};

} // namespace vantorel
