#pragma once

#include "UpdateFeed.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace vantorel {

// The update channel, read by the feed request and written by each window's launch task.
class FeedParamsHolder
{
public:
    QString channel() const;
    void setChannel(const QString &channel);

private:
    mutable QMutex m_lock;
    QString m_channel = QStringLiteral("stable");
};

struct FeedParameter
{
    QString key;
    QString value;

    friend bool operator==(const FeedParameter &, const FeedParameter &) = default;
};

// The feed address this build was configured with; empty when it has none.
QUrl configuredUpdateFeedUrl();

struct AppUpdaterOptions
{
    // Empty turns checking off.
    QUrl feedUrl = configuredUpdateFeedUrl();
    // Defaults to the version of this build.
    QString currentVersion;
    // Defaults to the machine's identifier; tests give their own.
    std::function<std::optional<QString>()> deviceIdentifier;
    std::chrono::milliseconds requestTimeout {std::chrono::seconds(30)};
    std::chrono::milliseconds scheduledCheckInterval {std::chrono::hours(24)};
    qint64 maxFeedBytes = 1024 * 1024;
};

// Checks the update feed and tells the user about a newer version; it only ever offers the
// download page, never downloads or runs anything. The feed is asked with the "channel" and
// "deviceId" parameters. Checks run in the background (the launch task and a daily schedule,
// silent unless an update is found) or on the user's request (every outcome is reported).
class AppUpdater : public QObject
{
    Q_OBJECT
public:
    static inline const QString checkForUpdatesNotification
        = QStringLiteral("vantorel.checkForUpdates");

    explicit AppUpdater(QObject *parent = nullptr);
    explicit AppUpdater(AppUpdaterOptions options, QObject *parent = nullptr);
    ~AppUpdater() override;

    FeedParamsHolder &params() { return m_params; }
    // "channel" then "deviceId" (empty when the machine has no identifier), read afresh.
    QList<FeedParameter> feedParameters() const;

    bool canCheckForUpdates() const { return m_enabled; }
    bool isChecking() const { return m_checking; }
    QString currentVersion() const { return m_options.currentVersion; }

    void checkForUpdatesInBackground();
    void checkForUpdates();

Q_SIGNALS:
    void updateAvailable(const vantorel::AvailableUpdate &update);
    // Only for checks the user asked for.
    void upToDate(const QString &currentVersion);
    void checkFailed(const QString &message);

private:
    void requestCheck(bool userInitiated);
    QCoro::Task<> runCheck(CancellationToken token);
    QCoro::Task<std::optional<AvailableUpdate>> fetchNewest(CancellationToken token);

    AppUpdaterOptions m_options;
    FeedParamsHolder m_params;
    bool m_enabled = false;
    bool m_checking = false;
    bool m_userWaiting = false;
    CancellationToken m_lifetime;
    QNetworkAccessManager *m_network = nullptr;
    QTimer m_schedule;
};

} // namespace vantorel
